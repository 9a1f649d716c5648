// The generator's driver: area jobs queued by area loading, handed to the "ProcGen" pool nearest
// first, built or read from the disk cache and parked in the world's results; and the navigation
// tile jobs that follow a generated area's load, installed by the world update.
//
// Ownership: a job record belongs to its queue until dispatch hands it to the pool, then to the
// job function, which frees it. A results entry owns its data object until the world takes it.
// Locks: resultsLock guards results, the pending tiles and the reading of the stopping flag at job
// start; it is never held while something is built nor together with the pool's locks.
#include "Game/ProcGen.h"

#include "Application/Error.h"
#include "Game/AreaData.h"
#include "Game/ProcGenTerrain.h"
#include "Game/World.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshSimplify.h"
#include "Misc/Cpu.h"
#include "Misc/Log.h"
#include "Misc/Noise.h"
#include "Misc/Number.h"
#include "Misc/Time.h"
#include "Physics/PhysBody.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace TG::ProcGen {

// Null unless set. buildTerrainMesh calls it on the thread running the tile job, after the grid's
// positions and triangles are filled in.
void (*terrainGridHook)(const MeshGeometry &grid) = nullptr;

namespace {

constexpr Dbl SlowJobMs       = 500;       // a job above this is logged without TG_PROCGEN_LOG
constexpr Dbl RebuildDelay    = 0.5;       // seconds a delayed rebuild waits
// Used twice in buildTerrainMesh: as the weld distance for the terrain and as the lower bound of
// the tile size.
constexpr Flt MinTileSize     = 1.0f / 32768;
constexpr Int MaxQueue        = INT_MAX;   // 2^31 - 1 elements

// Present counts, whatever the value ("0" included); the function-local static makes the one
// look-up thread-safe.
Bool LogOn()
{
   static const Bool on = Platform::GetEnv("TG_PROCGEN_LOG") != nullptr;
   return on;
}

Long RoundMs(Dbl ms) { return Long(std::round(ms)); } // half away from zero

// The queue takes over the job pointer. The size is tested before the add, so a full queue ends
// the program before it could grow past MaxQueue.
template<typename T> void Append(Memc<T *> &queue, T *job)
{
   if(queue.elms() >= MaxQueue) FatalExit("'Memc.addNum' size too big");
   queue.add(job);
}

// The second created() test, made under the pool's lock, keeps a caller that waited for the lock
// from creating the pool again.
void EnsurePool(Game::ProcGenState &gen)
{
   if(gen.pool.created()) return;
   gen.pool.lock().lock();
   if(!gen.pool.created()) gen.pool.create(workerCount(), 0, "ProcGen");
   gen.pool.lock().unlock();
}

// Null both when the grid has no cell at the key and when the cell holds no area, so callers need
// a single test.
Game::Area *AreaAt(Game::WorldManager &world, const Vec2i &key)
{
   const _Cell *const cell = world.cells.find(key.x, key.y);
   return cell ? static_cast<Game::Area *>(cell->data) : nullptr;
}

// Squared distance, enough for ordering: (3,-2) to (0,2) gives 9 + 16 = 25. The coordinates are
// widened to Long before they are subtracted.
Long Dist2(const Vec2i &a, const Vec2i &b)
{
   const Long dx = Long(a.x) - b.x, dy = Long(a.y) - b.y;
   return dx * dx + dy * dy;
}

// These two restore the types the pool carries as plain pointers. The user pointer has to be the
// world, as dispatch passes it.
void AreaJobFunc   (Ptr data, Ptr user, Int thread) { areaJob   (static_cast<AreaJob    *>(data), static_cast<Game::WorldManager *>(user), thread); }
void NavmeshJobFunc(Ptr data, Ptr user, Int thread) { navmeshJob(static_cast<NavmeshJob *>(data), static_cast<Game::WorldManager *>(user), thread); }

// Geometry that has vertices but no triangles or quads counts as empty.
Bool HasFaces(const MeshGeometry &g) { return g.tris() > 0 || g.quads() > 0; }

// A missing flag array is created and zeroed first, so with onlyUnset every face of such a mesh
// receives the flag. Flags already there survive when not 0: {0, 3, 0} with flag 1 becomes {1, 3,
// 1}.
void SetFaceFlags(MeshGeometry &g, Byte flag, Bool onlyUnset)
{
   if(g.tris())  { if(!g.triFlags())  { g.include(TRI_FLAGS);  std::fill_n(g.triFlags(),  g.tris(),  Byte(0)); } }
   if(g.quads()) { if(!g.quadFlags()) { g.include(QUAD_FLAGS); std::fill_n(g.quadFlags(), g.quads(), Byte(0)); } }
   for(Int i = 0; i < g.tris();  i++) if(!onlyUnset || !g.triFlags()[i])  g.triFlags()[i]  = flag;
   for(Int i = 0; i < g.quads(); i++) if(!onlyUnset || !g.quadFlags()[i]) g.quadFlags()[i] = flag;
}

SimplifySettings TerrainSimplify()         // as the area build's
{
   SimplifySettings s;
   s.lockBorders = true;
   s.intensity   = 1.0f;
   s.maxError    = 0.05f;
   return s;
}

} // namespace

Bool scatterPhysicsOn()
{
   static const Bool on = [] {
      CChar8 *const v = Platform::GetEnv("TG_PROCGEN_SCATTER_PHYS");
      return !(v && TextToInt(v) == 0);
   }();
   return on;
}

// With 8 logical threads the result is 6, with 2 it is 1. A setting of 0 or below also ends as 1,
// so the pool has at least one worker to run queued jobs.
Int workerCount()
{
   Int n;
   if(CChar8 *const v = Platform::GetEnv("TG_PROCGEN_THREADS")) n = TextToInt(v);
   else n = CPU.threads - 2;
   return std::max(1, n);
}

NavMeshBuildParams defaultNavmeshParams()
{
   // The values fill the fields by position, so they depend on the order in which the struct
   // declares them. Whatever tile size is given here, buildTerrainMesh replaces it with the area
   // size.
   return NavMeshBuildParams{32.0f, 0.33f, 2.0f, 0.7f, 0.7853982f, 0.75f, 0.25f};
}

// area jobs

void queueArea(Game::WorldManager &world, Game::Area &area)
{
   // The results entry doubles as the mark that the area has been asked for: it is made before the
   // job is queued, and a later call for the same key finds it and returns, whether or not the
   // build has finished.
   Game::ProcGenState &gen = world.gen;
   EnsurePool(gen);
   gen.resultsLock.lock();
   if(gen.results.find(area.key)) { gen.resultsLock.unlock(); return; }
   // The lock is held from the search to the filled entry, so a thread that takes it cannot meet
   // an entry without its data.
   Game::Area::Data *const data = world.dataFactory(&area);
   Game::ProcGenResult &entry = *gen.results.get(area.key);
   entry.data      = data;
   entry.ready     = 0;
   entry.fromCache = 0;
   gen.resultsLock.unlock();

   // The settings are copied into the job, so a change to the world's settings after this point
   // does not alter the values an already queued area is built with.
   AreaJob *const job = new AreaJob;
   job->key        = area.key;
   job->data       = data;
   job->seed       = world.procGen.seed;
   job->areaSize   = world.procGen.areaSize;
   job->resolution = world.procGen.heightmapRes;
   job->flags      = gen.flags;
   for(Int i = 0; i < 4; i++) job->materials[i] = world.procGen.materials[i];
   Append(gen.areaJobs, job);
}

// Drops queued jobs whose area is no longer wanted, sorts the rest by distance to the world's
// centre, and hands over no more than the pool has idle threads for. The remainder stays here, so
// the next call can drop or reorder it after the centre has moved.
void dispatch(Game::WorldManager &world)
{
   Game::ProcGenState &gen = world.gen;
   if(!gen.areaJobs.elms() && !gen.navmeshJobs.elms()) return;
   EnsurePool(gen);

   // Walked from the end, so a removal moves no element that is still to be visited.
   for(Int i = gen.areaJobs.elms(); i-- > 0; )
   {
      AreaJob *const job = gen.areaJobs[i];
      if(world.areaWantedState(job->key) != 0) continue;
      gen.resultsLock.lock();
      // The job only borrows the data; the entry owns it. Both go together, and with the entry
      // gone queueArea can accept the area again.
      if(Game::ProcGenResult *const r = gen.results.find(job->key))
      {
         delete static_cast<Game::Area::Data *>(r->data);
         r->data = nullptr;
         gen.results.remove(job->key);
      }
      gen.resultsLock.unlock();
      delete job;
      gen.areaJobs.remove(i, true);
   }
   for(Int i = gen.navmeshJobs.elms(); i-- > 0; )
   {
      NavmeshJob *const job = gen.navmeshJobs[i];
      if(world.areaWantedState(job->key) != 0) continue;
      gen.resultsLock.lock();
      // Without its pending entry the key is free again for queueNavmesh, which would otherwise
      // take the dropped build for one still under way.
      if(Game::ProcGenNavPending *const p = gen.navPending.find(job->key)) NavMeshCell::del(&p->cell);
      gen.navPending.remove(job->key);
      gen.resultsLock.unlock();
      delete job;
      gen.navmeshJobs.remove(i, true);
   }

   const Vec2i centre = world.centre;
   const auto nearer = [&centre](const auto *a, const auto *b) { return Dist2(a->key, centre) < Dist2(b->key, centre); };
   // Stable, so jobs at equal distance keep the order they had in the queue.
   std::stable_sort(gen.areaJobs.data(),    gen.areaJobs.data()    + gen.areaJobs.elms(),    nearer);
   std::stable_sort(gen.navmeshJobs.data(), gen.navmeshJobs.data() + gen.navmeshJobs.elms(), nearer);

   Int queued = 0, running = 0;
   gen.pool.load(queued, running);
   // Jobs the pool holds but has not started count as busy threads: 6 threads with 1 queued and 3
   // running leave room for 2.
   Int idle = gen.pool.threads() - (queued + running);
   if(idle <= 0) return;

   // Areas are served first and navigation tiles get what is left: with 2 idle threads and 1 area
   // job, one tile job goes out as well.
   const Int areas = std::min(idle, gen.areaJobs.elms());
   for(Int i = 0; i < areas; i++) gen.pool.queue(gen.areaJobs[i], AreaJobFunc, &world);
   // A worker may already have freed these jobs, so from here on the pointers may be removed from
   // the list but not followed.
   for(Int i = areas; i-- > 0; ) gen.areaJobs.remove(i, true);
   idle -= areas;
   if(idle <= 0) return;

   const Int navs = std::min(idle, gen.navmeshJobs.elms());
   for(Int i = 0; i < navs; i++) gen.pool.queue(gen.navmeshJobs[i], NavmeshJobFunc, &world);
   for(Int i = navs; i-- > 0; ) gen.navmeshJobs.remove(i, true);
}

// Runs on a pool worker and owns the job record: each way out deletes it. The area counts as
// finished only when the entry's ready byte is set at the end.
void areaJob(AreaJob *job, Game::WorldManager *world, const Int threadIndex)
{
   Game::ProcGenState &gen = world->gen;
   gen.resultsLock.lock();
   // stop() sets the flag under the same lock. A job that sees it leaves its results entry alone,
   // since stop() frees the entries once the pool is idle.
   const Bool stopped = gen.stopping.load(std::memory_order_acquire);
   gen.resultsLock.unlock();
   if(stopped) { delete job; return; }

   const Dbl start = Time.curTime();
   Bool fromCache = false;
   if(gen.cache.enabled && readCache(gen.cache, job->key, job->flags, *job->data, job->seed, job->areaSize))
   {
      fromCache = true;
      job->data->procedural = 1;            // generated all the same; the byte is never stored
   }
   else
   {
      // A file that failed part-way leaves what it read in the data: the build starts from fresh data.
      if(!job->data->empty() || job->data->scatter.elms())
      {
         Game::Area::Data *const fresh = world->dataFactory(job->data->area);
         gen.resultsLock.lock();
         Game::ProcGenResult *const r = gen.results.find(job->key);
         if(r && r->data == job->data) r->data = fresh;
         gen.resultsLock.unlock();
         if(!r || r->data != fresh) { delete fresh; delete job; return; } // the entry went: nobody waits for the area
         delete job->data;
         job->data = fresh;
      }
      Mems<Byte> scratch;
      if(!buildArea(*job->data, job->seed, *job, job->areaSize, job->resolution, job->materials, job->flags, scratch, &gen.stopping))
      {
         delete job;                       // the entry stays for the reset that stopped the build
         return;
      }
      // The default flags 15 contain PROCGEN_PATH (4), so such a job writes no file here, while
      // flags 11 would. The write comes before ready is set, because after that the world may take
      // the data.
      if(gen.cache.enabled && !gen.cache.readOnly && !(job->flags & Game::PROCGEN_PATH) && !appEditsArea(job->key, job->areaSize, job->resolution))
         writeCache(gen.cache, job->key, job->flags, *job->data);
   }

   // The time covers the whole job, including a cache read that failed and the cache write.
   const Dbl ms = (Time.curTime() - start) * 1000;
   if(LogOn() || ms > SlowJobMs)
   {
      // Reads, for example, "[ProcGen] area 3,-2 built in 612 ms (thread 1)".
      Str line = "[ProcGen] area ";
      line += job->key.x; line += ","; line += job->key.y;
      line += fromCache ? " cache-loaded in " : " built in ";
      line += RoundMs(ms);
      line += " ms (thread "; line += threadIndex; line += ")";
      LogLine(line);
   }

   gen.resultsLock.lock();
   // Setting ready under the lock, after the data is complete, means that a thread which sees it
   // under the lock also sees the finished content. If the entry is gone there is nobody to tell,
   // and only the job is freed.
   if(Game::ProcGenResult *const r = gen.results.find(job->key))
   {
      r->ready     = 1;
      r->fromCache = fromCache;
   }
   gen.resultsLock.unlock();
   delete job;
}

// navigation tiles

void queueNavmesh(Game::WorldManager &world, const Vec2i &key, const Bool force)
{
   // Goes through the reasons not to build before it makes a job: no loaded data, a build already
   // pending, the application not ready, or a mesh that will do. An area that has gone also loses
   // its waiting entry, so updateNavmeshBuilds stops asking for it.
   Game::ProcGenState &gen = world.gen;
   Game::Area *const area = AreaAt(world, key);
   if(!area || !area->data) { gen.navWaiting.remove(key); return; }

   gen.resultsLock.lock();
   if(Game::ProcGenNavPending *const p = gen.navPending.find(key))
   {
      // One build per key at a time. A forced request is remembered and queued again once the
      // current tile is installed; an unforced one is dropped, as the running build answers it.
      if(force) p->again = 1;
      gen.resultsLock.unlock();
      return;
   }
   gen.resultsLock.unlock();

   NavMeshBuildParams params = defaultNavmeshParams();
   MeshGeometry extra;
   const Dbl now = Time.curTime();
   if(navmeshGeometryCallback)
   {
      Game::ProcGenNavWait *const wait = gen.navWaiting.find(key);
      // The age tells the callback how long the area has waited: refused first at 100.0 s and
      // asked again at 100.5 s, it sees 0 and then 0.5.
      const Flt age = wait ? Flt(now - wait->time) : 0.0f;
      if(!navmeshGeometryCallback(key, world.procGen.areaSize, age, extra, params))
      {
         // A repeated refusal keeps the first time, so the age goes on growing, and a force given
         // once stays until the build is made.
         if(wait) wait->force |= Byte(force);
         else { Game::ProcGenNavWait &w = *gen.navWaiting.get(key); w.time = now; w.force = Byte(force); }
         return;
      }
   }
   gen.navWaiting.remove(key);
   const Bool hasApp = HasFaces(extra);
   Game::Area::Data &data = *area->data;
   // A mesh the data already carries is enough, unless the caller forces a rebuild or the
   // application has faces to add to it.
   if(!force && data.pathMesh && !hasApp) return;

   gen.resultsLock.lock();
   // The entry is in place before the job is queued, because navmeshJob hands its tile in only
   // where it finds one.
   Game::ProcGenNavPending &pending = *gen.navPending.get(key);
   NavMeshCell::del(&pending.cell);
   pending.ready = 0; pending.hasAppGeometry = hasApp; pending.again = 0;
   gen.resultsLock.unlock();

   NavmeshJob *const job = new NavmeshJob;
   job->key        = key;
   job->seed       = world.procGen.seed;
   job->areaSize   = world.procGen.areaSize;
   job->resolution = world.procGen.heightmapRes;
   // Swapped rather than copied; the local geometry is left with the job's empty one.
   job->extra.swap(extra);
   job->params     = params;

   if(scatterPhysicsOn())
      for(Int i = 0; i < data.scatter.elms(); i++)
      {
         const Game::Area::Data::ScatterItem &item = data.scatter[i];
         PhysBody *body = nullptr;
         // With application scatter types the item's type indexes scatterBodies, and a type beyond
         // that list has no body. Without them types 0 and 1 select the world's own two bodies.
         // Items without a body, or whose body has no parts, add nothing to the mesh.
         if(scatterTypes.elms()) { if(item.type < scatterBodies.elms()) body = scatterBodies[item.type]; }
         else if(item.type < 2) body = world.scatterBody[item.type];
         if(!body || !body->parts.elms()) continue;
         ScatterSolid &s = job->solids.New();
         // The body is borrowed, so it has to outlive the job that reads it on a worker.
         s.pos = item.pos; s.scale = item.scale; s.rotation = item.rotation; s.body = body;
      }
   Append(gen.navmeshJobs, job);
}

// Runs on a pool worker and frees the job on both ways out. The tile is built without the lock,
// which is taken again only to hand it in.
void navmeshJob(NavmeshJob *job, Game::WorldManager *world, const Int threadIndex)
{
   Game::ProcGenState &gen = world->gen;
   gen.resultsLock.lock();
   const Bool stopped = gen.stopping.load(std::memory_order_acquire);
   gen.resultsLock.unlock();
   if(stopped) { delete job; return; }

   const Dbl  start  = Time.curTime();
   const Bool hasApp = HasFaces(job->extra);
   Int solidFaces = 0;
   NavMeshCell *cell = buildTerrainMesh(job->seed, *job, job->areaSize, job->resolution, &job->extra, &job->solids, job->params, &solidFaces);

   const Dbl ms = (Time.curTime() - start) * 1000;
   if(LogOn() || ms > SlowJobMs)
   {
      Str line = "[ProcGen] navmesh ";
      line += job->key.x; line += ","; line += job->key.y;
      line += " built in "; line += RoundMs(ms);
      line += " ms (thread "; line += threadIndex;
      if(hasApp)
      {
         line += ", app geometry "; line += job->extra.tris() + job->extra.quads();
         line += " faces, cell "; line += job->params.cellSize; line += " m";
      }
      if(job->solids.elms())
      {
         line += ", scatter "; line += job->solids.elms();
         line += " solids/"; line += solidFaces; line += " faces";
      }
      line += ")";
      LogLine(line);
   }

   gen.resultsLock.lock();
   // A failed build is handed in too, as a null cell with ready set; otherwise the key would stay
   // pending and block later requests.
   if(Game::ProcGenNavPending *const p = gen.navPending.find(job->key))
   {
      NavMeshCell::del(&p->cell);
      p->cell  = cell;
      p->ready = 1;
      cell = nullptr;
   }
   gen.resultsLock.unlock();
   // Frees the tile when no entry was left to take it; after a hand-over the pointer is null.
   NavMeshCell::del(&cell);
   delete job;
}

// Works in world coordinates: the terrain grid, the extra geometry and the placed bodies are
// joined into one mesh, from which the tile is built. May run on several workers at once, each
// with its own job.
NavMeshCell *buildTerrainMesh(const Int seed, const NavmeshJob &job, const Flt areaSize, const Int resolution, MeshGeometry *extra,
                              Memc<ScatterSolid> *solids, const NavMeshBuildParams &params, Int *solidFaces)
{
   Int faces = 0;
   const Dbl cornerX = Dbl(job.key.x) * areaSize, cornerZ = Dbl(job.key.y) * areaSize;
   MeshGeometry terrain;
   // Resolution 1 would give a zero divisor: such an area has no terrain grid, only its extra
   // geometry and solids.
   if(resolution >= 2)
   {
      const PerlinNoise noise{UInt(seed)};
      // Four more vertices on each side. Resolution 65 and area size 32 give N = 73 and a step of
      // 0.5: column 4 lies on the area's near edge, column 68 on its far edge, and the grid
      // reaches 2 units beyond both.
      const Int N    = resolution + 8;
      const Dbl step = Dbl(areaSize) / Dbl(resolution - 1);
      terrain.create(N * N, 0, 2 * (N - 1) * (N - 1), 0, VERTEX_POSITION | TRI_VERTICES);
      Vec *const pos = terrain.pos();
      for(Int r = N - 1; r >= 0; r--)
         for(Int c = N - 1; c >= 0; c--)
         {
            const Dbl x = cornerX + Dbl(c - 4) * step, z = cornerZ + Dbl(r - 4) * step;
            Flt y = terrainHeight(noise, x, z);
            // Called for each grid vertex on the thread that builds the tile, so the callback must
            // allow that. It gets the generated height, and what it returns replaces it.
            if(heightCallback) y = heightCallback(Flt(x), Flt(z), y);
            pos[r * N + c] = Vec(Flt(x), y, Flt(z));
         }
      VecI3 *const tri = terrain.triVtx();
      Int t = 0;
      for(Int r = 0; r + 1 < N; r++)
         for(Int c = 0; c + 1 < N; c++)
         {
            const Int v = r * N + c;
            // Both triangles of a grid square are wound the same way, with (b - a) x (c - a)
            // pointing up. For N = 73 the first square gives (0, 73, 1) and (1, 73, 74).
            tri[t++] = VecI3{{v, v + N, v + 1}};
            tri[t++] = VecI3{{v + 1, v + N, v + N + 1}};
         }
      if(terrainGridHook) terrainGridHook(terrain);
      terrain.simplify(TerrainSimplify());
      // positions alone: nothing to recompute before the weld
      terrain.weldVertices(VERTEX_ALL, MinTileSize, -1);
      // Done after the simplification, when the number of faces is final.
      SetFaceFlags(terrain, 1, false);
   }

   const Bool withExtra = extra && HasFaces(*extra);
   // Flags the application has set itself are kept; only its faces with flag 0 get 1.
   if(withExtra) SetFaceFlags(*extra, 1, true);
   Memc<MeshGeometry> bodies;              // the solids' parts, in the order they join
   if(solids)
      for(Int s = solids->elms(); s-- > 0; )
      {
         const ScatterSolid &solid = (*solids)[s];
         if(!solid.body) continue;
         // The scale goes into the sine and cosine, so the matrix turns and scales at once: a
         // quarter turn at scale 2 gives x = (0, 0, -2) and z = (2, 0, 0), up to rounding.
         const Flt c = std::cos(solid.rotation) * solid.scale, sn = std::sin(solid.rotation) * solid.scale;
         Matrix m;
         m.x   = Vec(c, 0, -sn);
         m.y   = Vec(0, solid.scale, 0);
         m.z   = Vec(sn, 0, c);
         // The item's x and z are relative to the area's corner and are moved to the world; its
         // height is absolute already.
         m.pos = Vec(Flt(cornerX + solid.pos.x), solid.pos.y, Flt(cornerZ + solid.pos.z));
         for(Int p = solid.body->parts.elms(); p-- > 0; )
         {
            MeshGeometry g;
            g.createFromPhysPart(solid.body->parts[p]);
            if(!HasFaces(g)) continue;
            g.transform(m);
            SetFaceFlags(g, 1, false);
            faces += g.tris() + g.quads();
            bodies.New().swap(g);
         }
      }

   MeshGeometry joined;
   if(withExtra || bodies.elms())
   {
      Memc<const MeshGeometry *> list;
      list.add(&terrain);
      if(withExtra) list.add(extra);
      // The list points into the bodies array, which therefore must not grow between here and the
      // join.
      for(Int i = 0; i < bodies.elms(); i++) list.add(&bodies[i]);
      joined.join(list.data(), list.elms(), COMPONENTS_ALL);
   }
   else joined.swap(terrain);

   // Changed on a copy, as the caller's parameters are const. The tile has to span exactly one
   // area, whatever size the parameters came with.
   NavMeshBuildParams p = params;
   p.tileSize = std::max(areaSize, MinTileSize);
   NavMeshCell *cell = new NavMeshCell;
   // On failure the cell is freed and null returned; the face count is reported all the same.
   if(!RecastTile::buildFromGeometry(*cell, joined, job.key, p)) NavMeshCell::del(&cell);
   if(solidFaces) *solidFaces = faces;
   return cell;
}

// Runs on the world-update thread: first the delayed rebuilds that are due, then the builds
// waiting for the application, then the finished tiles.
void updateNavmeshBuilds(Game::WorldManager &world)
{
   Game::ProcGenState &gen = world.gen;
   const Dbl now = Time.curTime();

   if(gen.navDelayed.elms())
   {
      Memc<Vec2i> taken;
      // A rebuild asked for at 10.0 s is taken by the first update at 10.5 s or later, and is
      // forced, so an existing mesh does not hold it back.
      for(Int i = gen.navDelayed.elms(); i-- > 0; )
         if(now - gen.navDelayed[i].time >= RebuildDelay)
         {
            taken.add(gen.navDelayed.key(i));
            gen.navDelayed.removeAt(i);
         }
      for(Int i = 0; i < taken.elms(); i++) queueNavmesh(world, taken[i], true);
   }

   {
      struct Wait { Vec2i key; Byte force; };
      Memc<Wait> waits;
      // Copied first, because queueNavmesh adds and removes entries of navWaiting while the
      // requests are made.
      for(Int i = gen.navWaiting.elms(); i-- > 0; ) waits.add(Wait{gen.navWaiting.key(i), gen.navWaiting[i].force});
      for(Int i = 0; i < waits.elms(); i++) queueNavmesh(world, waits[i].key, waits[i].force != 0);
   }

   struct Done { Vec2i key; NavMeshCell *cell; Byte hasApp, again; };
   Memc<Done> done;
   gen.resultsLock.lock();
   for(Int i = gen.navPending.elms(); i-- > 0; )
   {
      Game::ProcGenNavPending &p = gen.navPending[i];
      if(!p.ready) continue;
      // Collected under the lock and installed outside it, so workers can hand in results
      // meanwhile. The entries stay in place until their tile is dealt with.
      done.add(Done{gen.navPending.key(i), p.cell, p.hasAppGeometry, p.again});
      p.cell = nullptr;                    // handed over below
   }
   gen.resultsLock.unlock();

   for(Int i = 0; i < done.elms(); i++)
   {
      Done &d = done[i];
      Game::Area *const area = AreaAt(world, d.key);
      if(area && area->data)
      {
         NavMeshCell::del(&area->data->pathMesh);
         // The area's data holds the tile from here on. After a failed build d.cell is null, so
         // the area is left without a mesh.
         area->data->pathMesh = d.cell;
         world.navMesh.setCellTile(d.cell, d.key, true);
         // A tile that contains the application's geometry must not reach the disk cache, so the
         // key is taken off the list of areas still to be written.
         if(d.hasApp)
            for(Int k = gen.toWrite.elms(); k-- > 0; ) if(gen.toWrite[k] == d.key) gen.toWrite.remove(k, true);
      }
      else NavMeshCell::del(&d.cell);
      gen.resultsLock.lock();
      // Has to come before the repeat below: queueNavmesh returns early while the key is pending
      // and would lose the rebuild.
      gen.navPending.remove(d.key);
      gen.resultsLock.unlock();
      if(d.again) queueNavmesh(world, d.key, true);
   }
}

// Stays true for a finished tile until updateNavmeshBuilds has dealt with it, not just while the
// build runs.
Bool navmeshPending(Game::WorldManager &world, const Vec2i &key) { return world.gen.navPending.find(key) != nullptr; }

} // namespace TG::ProcGen
