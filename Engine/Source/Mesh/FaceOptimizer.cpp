#include "Mesh/FaceOptimizer.h"

#include "Mesh/MeshComponents.h"
#include "Memory/Mem.h"
#include "Memory/Memt.h"

#include <cstdint>
#include <cstring>

namespace TG {

namespace {

constexpr UInt None      = 0xFFFFFFFFu;
constexpr Int  CacheSize = 64;

// Faces kept in one of four lists by their number of unprocessed neighbours; picks and moves are O(1).
struct Buckets {
   UInt *prev, *next;
   Byte *bucket;
   UInt  head[4] = {None, None, None, None};

   void pushFront(UInt f, Int b)
   {
      bucket[f] = Byte(b);
      prev[f] = None;
      next[f] = head[b];
      if(head[b] != None) prev[head[b]] = f;
      head[b] = f;
   }
   void unlink(UInt f)
   {
      const Int b = bucket[f];
      if(prev[f] != None) next[prev[f]] = next[f]; else head[b] = next[f];
      if(next[f] != None) prev[next[f]] = prev[f];
   }
   UInt first()const
   {
      for(const UInt h : head) if(h != None) return h;
      return None;
   }
};

struct StripBuilder {
   const UInt *indices;
   size_t      faces;
   UInt       *neighbour;                          // three per face: the adjacency that survived the checks
   Byte       *processed;
   UInt       *order;                              // output position, None while unplaced
   Buckets     buckets;
   UInt        cache[CacheSize];
   Int         cacheWrite = 0;
   Int         misses = 0;
   UInt        placed = 0;

   Bool valid(UInt f)const
   {
      const UInt *const c = indices + size_t(f) * 3;
      return c[0] != None && c[1] != None && c[2] != None && c[0] != c[1] && c[1] != c[2] && c[0] != c[2];
   }
   Bool open(UInt f)const { return f != None && !processed[f]; }
   // The side of g across which it lists f, 3 when it does not.
   Int entryOf(UInt g, UInt f)const
   {
      for(Int k = 0; k < 3; k++) if(neighbour[size_t(g) * 3 + k] == f) return k;
      return 3;
   }
   UInt neighbourOf(UInt f, Int side)const { return neighbour[size_t(f) * 3 + side % 3]; }

   void use(UInt v)
   {
      for(const UInt c : cache) if(c == v) return;
      cache[cacheWrite] = v;
      cacheWrite = (cacheWrite + 1) % CacheSize;
      misses++;
   }

   void emit(UInt t)
   {
      processed[t] = 1;
      buckets.unlink(t);
      for(Int k = 0; k < 3; k++) {
         const UInt n = neighbourOf(t, k);
         if(!open(n)) continue;
         buckets.unlink(n);
         const Int count = buckets.bucket[n];
         buckets.pushFront(n, count > 0 ? count - 1 : 0); // a one-sided link from bad adjacency must not go below 0
      }
      order[t] = placed++;
      for(Int k = 0; k < 3; k++) use(indices[size_t(t) * 3 + k]);
   }

   void run()
   {
      UInt saved = None;
      Int savedEntry = -1;
      for(UInt t = buckets.first(); t != None; t = buckets.first()) {
         Int c = open(neighbourOf(t, 0)) ? 1 : open(neighbourOf(t, 1)) ? 2 : 0;
         for(;;) {
            emit(t);
            const UInt w = neighbourOf(t, c + 2);
            UInt x = neighbourOf(t, c + 1);
            const Bool canW = open(w), canX = open(x);
            if(canW) {
               if(canX && saved == None) { saved = x; savedEntry = entryOf(x, t); misses = 0; }
               c = entryOf(w, t);
               t = w;
               continue;
            }
            if(canX) {
               Int ex = entryOf(x, t);
               if(saved != None) {
                  // Only whether any unprocessed face lies ahead of X matters, so one step of the walk suffices.
                  const Bool ahead = open(neighbourOf(x, ex + 2));
                  if(ahead || misses) {
                     if(!processed[saved]) { x = saved; ex = savedEntry; }
                     saved = None;
                  }
               }
               c = ex;
               t = x;
               continue;
            }
            const UInt restart = saved;
            saved = None;
            if(!open(restart)) break;
            c = savedEntry;
            t = restart;
         }
      }
   }
};

} // namespace

HRESULT OptimizeFaces(const UInt *indices, size_t faceCount, const UInt *adjacency, UInt *faceRemap)
{
   if(!indices || !adjacency || !faceCount) return E_INVALIDARG;
   if(faceCount >= 0xFFFFFFFFu) return E_ARITHMETIC_OVERFLOW;
   constexpr size_t PerFace = 3 * 4 + 1 + 4 + 2 * 4 + 1; // neighbours, processed, order, bucket links, bucket
   if(faceCount > SIZE_MAX / PerFace) return E_OUTOFMEMORY;

   Ptr block = MemAlloc(Long(faceCount * PerFace));
   Byte *const work = static_cast<Byte *>(block);
   StripBuilder s;
   s.indices    = indices;
   s.faces      = faceCount;
   s.neighbour  = reinterpret_cast<UInt *>(work);
   s.order      = s.neighbour + faceCount * 3;
   s.buckets.prev = s.order + faceCount;
   s.buckets.next = s.buckets.prev + faceCount;
   s.processed  = reinterpret_cast<Byte *>(s.buckets.next + faceCount);
   s.buckets.bucket = s.processed + faceCount;
   std::memset(s.processed, 0, faceCount);
   std::memset(s.cache, 0xFF, sizeof(s.cache));

   const UInt n = UInt(faceCount);
   for(UInt f = 0; f < n; f++) {
      const UInt *const adj = adjacency + size_t(f) * 3, *const fc = indices + size_t(f) * 3;
      UInt *const kept = s.neighbour + size_t(f) * 3;
      s.order[f] = None;
      const Bool own = s.valid(f);
      for(Int k = 0; k < 3; k++) {
         kept[k] = None;
         const UInt g = adj[k];
         if(!own) {
            if(g != None && g >= n) { MemFree(block); return E_UNEXPECTED; }
            continue;
         }
         if(g == None || g >= n || g == adj[(k + 1) % 3] || g == adj[(k + 2) % 3] || !s.valid(g)) continue;
         const UInt *const gAdj = adjacency + size_t(g) * 3, *const gc = indices + size_t(g) * 3;
         for(Int t = 0; t < 3; t++)
            if(gAdj[t] == f && fc[k] == gc[(t + 1) % 3] && fc[(k + 1) % 3] == gc[t]) { kept[k] = g; break; }
      }
   }
   for(UInt f = 0; f < n; f++) {
      const UInt *const fc = indices + size_t(f) * 3;
      if(fc[0] == None || fc[1] == None || fc[2] == None) continue;
      const UInt *const kept = s.neighbour + size_t(f) * 3;
      s.buckets.pushFront(f, (kept[0] != None) + (kept[1] != None) + (kept[2] != None));
   }
   s.run();

   for(UInt i = 0; i < n; i++) faceRemap[i] = None;
   for(UInt f = 0; f < n; f++) if(s.order[f] != None) faceRemap[s.order[f]] = f;
   MemFree(block);
   return S_OK;
}

MeshGeometry &MeshGeometry::optimizeFaces()
{
   quadToTri(2);
   exclude(ADJACENCY_ALL);
   setFaceAdjacency();
   const Int t = tris();
   Memt<UInt, 16384> remap;
   remap.setNum(t);
   const HRESULT status = Long(t) * 3 >= 0xFFFFFFFFLL ? E_ARITHMETIC_OVERFLOW
      : OptimizeFaces(reinterpret_cast<const UInt *>(triVtx()), size_t(t), reinterpret_cast<const UInt *>(triFace()), remap.data());
   if(status == S_OK) {
      // Triangles that could not be placed (a corner of -1) follow the placed ones in their old order.
      Memt<Byte, 16384> used;
      used.setNumZero(t);
      Int placed = 0;
      for(; placed < t && remap[placed] != 0xFFFFFFFFu; placed++) used[remap[placed]] = 1;
      for(Int i = 0, at = placed; i < t; i++) if(!used[i]) remap[at++] = UInt(i);
      MeshGeometry out;
      out.create(0, 0, t, 0, TRI_VERTICES);
      for(Int i = 0; i < t; i++) out.triVtx()[i] = triVtx()[remap[i]];
      takeKind(GEOM_TRI, out);
   }
   renumberByFirstUse();
   return *this;
}

void MeshGeometry::renumberByFirstUse()
{
   const Int n = vtxs();
   Memt<Int, 16384> table;
   table.setNum(n);
   for(Int i = 0; i < n; i++) table[i] = -1;
   Int next = 0;
   const auto see = [&](const Int *corners, Int count) {
      for(Int k = 0; k < count; k++) {
         if(UInt(corners[k]) >= UInt(n)) return false;
         if(table[corners[k]] < 0) table[corners[k]] = next++;
      }
      return true;
   };
   for(Int i = 0; triVtx () && i < tris (); i++) if(!see(triVtx ()[i].c, 3)) return;
   for(Int i = 0; quadVtx() && i < quads(); i++) if(!see(quadVtx()[i].c, 4)) return;
   Bool identity = true;
   for(Int i = 0; i < n; i++) {
      if(table[i] < 0) table[i] = next++;
      identity &= table[i] == i;
   }
   if(identity) return;
   MeshGeometry out;
   out.create(n, 0, 0, 0, components() & VERTEX_ALL);
   for(Int i = 0; i < n; i++) CopyNeutralVertex(*this, i, out, table[i]);
   takeKind(GEOM_VERTEX, out);
   RemapIndices(triVtx (), tris (), table);
   RemapIndices(quadVtx(), quads(), table);
   RemapIndices(edgeVtx(), edges(), table);         // edges keep joining the same two points
}

} // namespace TG
