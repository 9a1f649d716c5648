// One generated area: heights from the terrain function and the application's callback, the
// collision part, the height image of absolute heights, the material list and the scatter.
// Heights in the heightmap are divided by the area size; the images hold world units. The job's
// resolution R may differ from the heightmap's rounded one n: the callback and the images use
// R x R vertices, and those beyond the heightmap read height 0.
#include "Game/ProcGen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Game/AreaData.h"
#include "Game/ProcGenScatter.h"
#include "Game/ProcGenTerrain.h"
#include "Mesh/Heightmap/Heightmap.h"
#include "Mesh/Mesh.h"
#include "Mesh/MeshRender.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshSimplify.h"
#include "Misc/Noise.h"
#include "Misc/Text.h"
#include "File/Cache.h"
#include "Physics/PhysBody.h"

namespace TG::ProcGen {

void (*buildStageHook)(Int check) = nullptr;

void canonicalPartMaterials(MeshPart &part)
{
   Bool extra = false;
   for(const MaterialPtr &m : part.extraMaterials) extra |= m.is();
   if(!extra) return;
   MaterialPtr slot[5] = {part.variation.material, part.extraMaterials[0], part.extraMaterials[1], part.extraMaterials[2], part.extraMaterials[3]};
   Str8 name[5];
   for(Int i = 0; i < 5; i++) if(slot[i]) name[i] = Str8(Materials.name(slot[i].get()));
   Int order[5] = {0, 1, 2, 3, 4};         // order[k]: the old slot now in slot k; stable for equal names
   for(Int i = 1; i < 5; i++)
      for(Int j = i; j > 0 && Compare(name[order[j]], name[order[j - 1]]) < 0; j--) std::swap(order[j], order[j - 1]);
   Bool same = true;
   for(Int k = 0; k < 5; k++) same &= order[k] == k;
   if(same) return;

   part.variation.material = slot[order[0]];
   for(Int k = 1; k < 5; k++) part.extraMaterials[k - 1] = slot[order[k]];
   part.variation.updateDrawMaterial();
   // new weight k = old weight of the material now in slot k; slot 4's is the implicit rest
   const auto permute = [&order](Byte *b) {
      Int w[5];
      for(Int i = 0; i < 4; i++) w[i] = b[i];
      w[4] = std::max(0, 255 - (w[0] + w[1] + w[2] + w[3]));
      for(Int k = 0; k < 4; k++) b[k] = Byte(w[order[k]]);
   };
   MeshGeometry &g = part.geometry;
   if(VecB4 *b = g.blend()) for(Int v = 0; v < g.vtxs(); v++) permute(b[v].c);
   MeshRender &r = part.render;
   const Int ofs = r.vb.vtxs() ? r.vtxOffset(VERTEX_MATERIAL_BLEND) : -1;
   if(ofs >= 0 && ofs + 4 <= r.vb.vtxSize())
      if(Byte *d = r.vb.lock(BUF_LOCK_READ_WRITE))
      {
         for(Int v = 0; v < r.vb.vtxs(); v++) permute(d + Long(v) * r.vb.vtxSize() + ofs);
         r.vb.unlock();
      }
   part.setMultiMaterial();
}

void groupPartsByMaterials(Mems<MeshPart> &parts)
{
   const auto mats = [](const MeshPart &p, Int i) -> const Material * { return i ? p.extraMaterials[i - 1].get() : p.variation.material.get(); };
   for(Int i = 0; i + 2 < parts.elms(); i++)
   {
      Int best = -1, bestCount = -1;
      for(Int j = i + 1; j < parts.elms(); j++)
      {
         Int count = 0;
         for(Int a = 0; a < 5; a++)
         {
            const Material *m = mats(parts[i], a);
            if(!m) continue;
            for(Int b = 0; b < 5; b++) if(mats(parts[j], b) == m) { count++; break; }
         }
         if(count > bestCount) { best = j; bestCount = count; }
      }
      if(best != i + 1)                    // parts hold no pointers into themselves: their bytes swap
      {
         alignas(MeshPart) Byte tmp[sizeof(MeshPart)];
         std::memcpy(tmp, static_cast<void *>(&parts[i + 1]), sizeof(MeshPart));
         std::memcpy(static_cast<void *>(&parts[i + 1]), static_cast<void *>(&parts[best]), sizeof(MeshPart));
         std::memcpy(static_cast<void *>(&parts[best]), tmp, sizeof(MeshPart));
      }
   }
}

namespace {

struct Stopper {
   const std::atomic<Byte> *flag;
   Int                      next = 0;

   Bool operator()()                       // one check between stages
   {
      if(buildStageHook) buildStageHook(next);
      next++;
      return flag && flag->load(std::memory_order_acquire);
   }
};

Flt *HeightRow(Heightmap &hm, Int r) { return reinterpret_cast<Flt *>(hm.heights.lockData + Long(hm.heights.pitch) * r); }

Flt HeightAt(Heightmap &hm, Int c, Int r) // in heightmap units; 0 outside
{
   const Int n = hm.res();
   return (c < n && r < n) ? HeightRow(hm, r)[c] : 0.0f;
}

SimplifySettings AreaSimplify()
{
   SimplifySettings s;
   s.lockBorders = true;
   s.intensity   = 1.0f;
   s.maxError    = 0.05f;                  // world units: the geometry is simplified after scaling
   return s;
}

// The R x R grid of the collision-only build, simplified, welded and cooked into one more part.
void CollisionGrid(Game::Area::Data &data, Heightmap &hm, Int R, Flt step, Flt areaSize)
{
   if(R < 2) return;
   MeshGeometry g;
   g.create(R * R, 0, 2 * (R - 1) * (R - 1), 0, VERTEX_POSITION | TRI_VERTICES);
   Vec *pos = g.pos();
   for(Int r = 0; r < R; r++)
      for(Int c = 0; c < R; c++) pos[r * R + c] = Vec(Flt(c) * step, HeightAt(hm, c, r) * areaSize, Flt(r) * step);
   VecI3 *tri = g.triVtx();
   Int t = 0;
   for(Int r = 0; r + 1 < R; r++)
      for(Int c = 0; c + 1 < R; c++)
      {
         const Int v = r * R + c;
         tri[t++] = VecI3{{v, v + R, v + 1}};
         tri[t++] = VecI3{{v + 1, v + R, v + R + 1}};
      }
   g.simplify(AreaSimplify());
   // positions alone: no tangents to recompute before the weld
   g.weldVertices(VERTEX_ALL, 1.0f / 32768, -1);
   if(!g.tris()) return;
   data.phys.parts.New().createMeshFrom(g);
   data.phys.setBox();
}

// The slot of a vertex's largest weight, the first of equal ones; the fifth weight is the rest.
Int DominantSlot(const Heightmap &hm, Int x, Int y)
{
   Flt w[5] = {};
   const Image &img = hm.weights;
   if(img.type == IMAGE_R8G8B8A8)
   {
      const Byte *p = img.lockData + Long(img.pitch) * y + x * 4;
      for(Int i = 0; i < 4; i++) w[i] = p[i] / 255.0f;
      w[4] = std::max(0.0f, Flt(255 - (p[0] + p[1] + p[2] + p[3])) / 255.0f);
   }
   else if(img.type == IMAGE_F32_4)
   {
      const Flt *p = reinterpret_cast<const Flt *>(img.lockData + Long(img.pitch) * y) + x * 4;
      for(Int i = 0; i < 4; i++) w[i] = p[i];
      w[4] = 1 - (p[0] + p[1] + p[2] + p[3]);
   }
   Int best = 0;
   for(Int i = 1; i < 5; i++) if(w[i] > w[best]) best = i;
   return best;
}

// The painted heightmap's render mesh, scaled to world units, its collision part and its place in
// the data's mesh list. False when stopping was seen.
Bool RenderMesh(Game::Area::Data &data, Heightmap &hm, Flt areaSize, Int flags, Mems<Byte> &scratch, Stopper &stop)
{
   if(scratch.elms() != AreaBuildScratchBytes) { scratch.del(); scratch.setNum(AreaBuildScratchBytes); }
   const Int at = data.mesh.meshes.elms();
   Mesh &mesh = data.mesh.meshes.New();    // built in its place; removed again when stopped
   if(hm.res() > 0 && !hm.buildMesh(mesh, scratch.data())) mesh.del();
   for(Int level = mesh.lodCount() - 1; level >= 0; level--)
   {
      Mems<MeshPart> &parts = mesh.lod(level).parts;
      for(Int i = 0; i < parts.elms(); i++) canonicalPartMaterials(parts[i]);
   }
   for(Int level = 0; level < mesh.lodCount(); level++) groupPartsByMaterials(mesh.lod(level).parts);
   mesh.scaleMove(Vec(areaSize, areaSize, areaSize), Vec(0, 0, 0));
   const auto drop = [&] { data.mesh.meshes.setNum(at); return false; };
   if(stop()) return drop();

   const SimplifySettings settings = AreaSimplify();
   if(flags & Game::PROCGEN_PHYS)
   {
      MeshGeometry g;
      g.createFromAllParts(mesh, VERTEX_POSITION | TRI_VERTICES | QUAD_VERTICES);
      g.weldVertices(VERTEX_POSITION, 0.01f, -1);
      g.simplify(settings);
      if(g.tris() || g.quads())
      {
         data.phys.parts.New().createMeshFrom(g);
         data.phys.setBox();
      }
      if(stop()) return drop();
   }
   mesh.simplify(settings);
   mesh.optimizeFaces();
   mesh.setBox();
   data.mesh.setBox();
   return !stop();
}

} // namespace

Bool buildArea(Game::Area::Data &data, const Int seed, AreaJob &job, const Flt areaSize, const Int resolution,
               const MaterialPtr (&materials)[4], const Int flags, Mems<Byte> &scratch, const std::atomic<Byte> *stopping)
{
   Stopper stop{stopping};
   Heightmap hm;
   hm.create(resolution, materials[0]);
   const Int n = hm.res();

   if(n >= 2 && areaSize > 0)
   {
      const PerlinNoise noise{UInt(seed)};
      const Dbl cx = Dbl(job.key.x) * areaSize, cz = Dbl(job.key.y) * areaSize, s = Dbl(areaSize) / Dbl(n - 1);
      for(Int r = 0; r < n; r++)
      {
         Flt *row = HeightRow(hm, r);
         for(Int c = 0; c < n; c++) row[c] = Flt(Dbl(terrainHeight(noise, cx + Dbl(c) * s, cz + Dbl(r) * s)) / Dbl(areaSize));
      }
   }
   if(stop()) return false;

   const Int R    = resolution > 0 ? resolution : 0;
   const Flt step = R > 1 ? areaSize / Flt(R - 1) : 0.0f;
   if(heightCallback && areaSize > 0)
   {
      const Dbl cx = Dbl(job.key.x) * areaSize, cz = Dbl(job.key.y) * areaSize;
      for(Int r = R - 1; r >= 0; r--)
         for(Int c = R - 1; c >= 0; c--)
         {
            const Flt x = Flt(cx + Dbl(Flt(c) * step)), z = Flt(cz + Dbl(Flt(r) * step));
            const Flt h = HeightAt(hm, c, r) * areaSize;
            const Flt to = heightCallback(x, z, h);
            if(!std::isnan(to) && to != h && c < n && r < n) HeightRow(hm, r)[c] = to / areaSize;
         }
   }
   if(stop()) return false;

   const Bool withMesh = flags & Game::PROCGEN_MESH;
   if(withMesh)
   {
      // painting needs a base material and one of the other three
      if(materials[0] && (materials[1] || materials[2] || materials[3]))
         paintHeightmap(hm, seed, Dbl(job.key.x) * areaSize, Dbl(job.key.y) * areaSize, areaSize, materials[0], materials[1], materials[2], materials[3]);
      if(stop()) return false;
      if(!RenderMesh(data, hm, areaSize, flags, scratch, stop)) return false;
   }
   else if(flags & Game::PROCGEN_PHYS) CollisionGrid(data, hm, R, step, areaSize);

   if(R > 0 && data.heights.createMemory(R, R, IMAGE_F32) && data.heights.lockData)
      for(Int r = 0; r < R; r++)
      {
         Flt *row = reinterpret_cast<Flt *>(data.heights.lockData + Long(data.heights.pitch) * r);
         for(Int c = 0; c < R; c++) row[c] = HeightAt(hm, c, r) * areaSize;
      }

   if(withMesh)
   {
      const Int p = hm.palette.elms();
      data.materials.setNum(p);
      for(Int k = 0; k < p; k++) data.materials[k] = hm.palette[k].material;
      if(R > 0 && data.materialImage.createMemory(R, R, IMAGE_I8) && data.materialImage.lockData)
         for(Int r = 0; r < R; r++)
         {
            Byte *row = data.materialImage.lockData + Long(data.materialImage.pitch) * r;
            for(Int c = 0; c < R; c++)
            {
               Byte index = 0;
               if(c < n && r < n)
               {
                  const MaterialCell &cell = hm.cells[c + r * n];
                  const Byte slots[5] = {cell.m0, cell.m1, cell.m2, cell.m3, cell.m4};
                  index = slots[DominantSlot(hm, c, r)];
               }
               row[c] = index;
            }
         }
   }
   else
   {
      Int count = 0;
      for(const MaterialPtr &m : materials) if(m) count++;
      Int k = data.materials.elms();
      data.materials.setNum(k + count);
      for(const MaterialPtr &m : materials) if(m) data.materials[k++] = m;
   }
   if(stop()) return false;

   if(areaSize > 0) scatterArea(data, seed, job.key, areaSize, hm);
   data.procedural = 1;
   return true;
}

} // namespace TG::ProcGen
