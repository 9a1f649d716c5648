#pragma once
// MeshPtr: one counted reference on an element of the "Mesh" cache, or none.
#include "File/Caches.h"
#include "File/Cache.h"

namespace TG {

struct Mesh;

struct MeshPtr {
   Mesh *mesh = nullptr;

   MeshPtr() = default;
  ~MeshPtr() { clear(); }
   MeshPtr(const MeshPtr &) = delete;
   MeshPtr &operator=(const MeshPtr &) = delete;

   void  clear() { if(mesh) { MeshCache.decRef(mesh); mesh = nullptr; } }
   void  take (Mesh *counted) { Mesh *const old = mesh; mesh = counted; if(old) MeshCache.decRef(old); } // adopts a reference already counted; the old one dropped after
   Mesh *get  ()const { return mesh; }
   Mesh *operator->()const { return mesh; }
   explicit operator bool()const { return mesh != nullptr; }
};

} // namespace TG
