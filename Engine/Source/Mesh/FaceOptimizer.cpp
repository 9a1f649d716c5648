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

// Everything the walk reads and writes about one face, in one cache line's half: the walk jumps between
// faces far apart in memory, and each jump then costs one miss instead of one per array.
struct FaceState {
   UInt neighbour[3];                              // the adjacency that survived the checks
   UInt prev, next;                                // links in its bucket's list
   UInt order;                                     // output position, None while unplaced
   Byte bucket;                                    // number of unprocessed neighbours, 0 to 3
   Byte processed;
   Byte unused[6];
};
static_assert(sizeof(FaceState) == 32);

// Faces kept in one of four lists by their number of unprocessed neighbours; picks and moves are O(1).
struct Buckets {
   FaceState *face;
   UInt       head[4] = {None, None, None, None};

   void pushFront(UInt f, Int b)
   {
      FaceState &s = face[f];
      s.bucket = Byte(b);
      s.prev = None;
      s.next = head[b];
      if(head[b] != None) face[head[b]].prev = f;
      head[b] = f;
   }
   void unlink(UInt f)
   {
      const FaceState &s = face[f];
      if(s.prev != None) face[s.prev].next = s.next; else head[s.bucket] = s.next;
      if(s.next != None) face[s.next].prev = s.prev;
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
   FaceState  *face;
   Buckets     buckets;
   alignas(16) UInt cache[CacheSize];
   Int         cacheWrite = 0;
   Int         misses = 0;
   UInt        placed = 0;

   Bool valid(UInt f)const
   {
      const UInt *const c = indices + size_t(f) * 3;
      return c[0] != None && c[1] != None && c[2] != None && c[0] != c[1] && c[1] != c[2] && c[0] != c[2];
   }
   Bool open(UInt f)const { return f != None && !face[f].processed; }
   // The side of g across which it lists f, 3 when it does not.
   Int entryOf(UInt g, UInt f)const
   {
      for(Int k = 0; k < 3; k++) if(face[g].neighbour[k] == f) return k;
      return 3;
   }
   UInt neighbourOf(UInt f, Int side)const { return face[f].neighbour[side % 3]; }

   void use(UInt v)
   {
      // The whole cache compared lane by lane: most uses hit, and an early-out scan mispredicts where.
      using Lanes = UInt __attribute__((vector_size(16)));
      using Mask  = Int  __attribute__((vector_size(16)));
      Mask hit = {0, 0, 0, 0};
      for(Int i = 0; i < CacheSize; i += 4) {
         Lanes lanes;
         std::memcpy(&lanes, cache + i, sizeof(lanes));
         hit |= lanes == v;
      }
      if(hit[0] | hit[1] | hit[2] | hit[3]) return;
      cache[cacheWrite] = v;
      cacheWrite = (cacheWrite + 1) % CacheSize;
      misses++;
   }

   void emit(UInt t)
   {
      FaceState &s = face[t];
      // The walk goes on to one of these faces next; fetch them while this one is placed.
      for(Int k = 0; k < 3; k++)
         if(s.neighbour[k] != None) {
            __builtin_prefetch(face + s.neighbour[k]);
            __builtin_prefetch(indices + size_t(s.neighbour[k]) * 3);
         }
      s.processed = 1;
      buckets.unlink(t);
      for(Int k = 0; k < 3; k++) {
         const UInt n = s.neighbour[k];
         if(!open(n)) continue;
         buckets.unlink(n);
         const Int count = face[n].bucket;
         buckets.pushFront(n, count > 0 ? count - 1 : 0); // a one-sided link from bad adjacency must not go below 0
      }
      s.order = placed++;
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
                     if(!face[saved].processed) { x = saved; ex = savedEntry; }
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
   if(faceCount > SIZE_MAX / sizeof(FaceState) - 1) return E_OUTOFMEMORY;

   // One state more than needed, so that the states can start on a 32-byte boundary and none spans two lines.
   Ptr block = MemAlloc(Long((faceCount + 1) * sizeof(FaceState)));
   StripBuilder s;
   s.indices = indices;
   s.faces   = faceCount;
   s.face    = reinterpret_cast<FaceState *>((reinterpret_cast<uintptr_t>(block) + 31) & ~uintptr_t(31));
   s.buckets.face = s.face;
   std::memset(s.cache, 0xFF, sizeof(s.cache));

   const UInt n = UInt(faceCount);
   constexpr UInt Ahead = 8;                       // faces ahead whose neighbours are fetched
   for(UInt f = 0; f < n; f++) {
      if(f + Ahead < n)
         for(Int k = 0; k < 3; k++) {
            const UInt g = adjacency[size_t(f + Ahead) * 3 + k];
            if(g < n) { __builtin_prefetch(adjacency + size_t(g) * 3); __builtin_prefetch(indices + size_t(g) * 3); }
         }
      const UInt *const adj = adjacency + size_t(f) * 3, *const fc = indices + size_t(f) * 3;
      FaceState &state = s.face[f];
      UInt *const kept = state.neighbour;
      state.order = None;
      state.processed = 0;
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
      const UInt *const kept = s.face[f].neighbour;
      s.buckets.pushFront(f, (kept[0] != None) + (kept[1] != None) + (kept[2] != None));
   }
   s.run();

   for(UInt i = 0; i < n; i++) faceRemap[i] = None;
   for(UInt f = 0; f < n; f++) if(s.face[f].order != None) faceRemap[s.face[f].order] = f;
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
