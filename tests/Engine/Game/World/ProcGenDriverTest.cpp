// The generation driver and the navigation tile jobs over a real world manager. The engine clock
// is frozen for every test and moved by hand, so the timing lines, the ages and the delayed
// rebuilds never depend on how fast the machine is.
#include <gtest/gtest.h>

#include "../../Physics/ActorScene.h"
#include "Engine/TempFolder.h"
#include "Game/AreaData.h"
#include "Game/ProcGen.h"
#include "Game/ProcGenWorld.h"
#include "Game/World.h"
#include "Graphics/Lighting/EnvState.h"
#include "Memory/Mem.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Cpu.h"
#include "Misc/Log.h"
#include "Misc/Time.h"
#include "Physics/PhysBody.h"

#include <DetourNavMesh.h>

#include <pthread.h>

#include <algorithm>
#include <climits>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using namespace TG::Game;

namespace {

Long FrozenNs() { return Time.startCount; } // the engine clock reads the offset alone

std::mutex               LogMutex;
std::vector<std::string> Logged;
void Capture(const Str &line)
{
   std::lock_guard<std::mutex> hold(LogMutex);
   std::string s;
   for(Int i = 0; i < line.length(); i++) s += Char8(line[i]);
   while(!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
   Logged.push_back(s);
}
std::vector<std::string> Lines(const std::string &prefix)
{
   std::lock_guard<std::mutex> hold(LogMutex);
   std::vector<std::string> out;
   for(const std::string &l : Logged) if(l.rfind(prefix, 0) == 0) out.push_back(l);
   return out;
}

// One environment variable set for a scope and put back afterwards.
struct EnvVar {
   std::string name; bool had; std::string old;
   EnvVar(const char *n, const char *value) : name(n)
   {
      const char *v = std::getenv(n);
      had = v != nullptr;
      if(had) old = v;
      if(value) setenv(n, value, 1); else unsetenv(n);
   }
  ~EnvVar() { if(had) setenv(name.c_str(), old.c_str(), 1); else unsetenv(name.c_str()); }
};

std::string ThreadName()
{
   char name[32] = {};
   pthread_getname_np(pthread_self(), name, sizeof(name));
   return name;
}

// Builds that wait at their first stopping check until released; they count who got there.
std::atomic<Int>  Arrived{0};
std::atomic<bool> Hold{false};
std::atomic<const std::atomic<Byte> *> HoldUntilStopping{nullptr};
Dbl               StageAdvance = 0;        // seconds the clock moves at the first check
void HoldingHook(const Int check)
{
   if(check != 0) return;
   if(StageAdvance) SetTimeOffset(TimeOffset() + StageAdvance);
   Arrived.fetch_add(1);
   while(Hold.load()) std::this_thread::yield();
   if(const std::atomic<Byte> *s = HoldUntilStopping.load()) while(!s->load()) std::this_thread::yield();
}

struct ProcGenWorld : testing::Test {
   Fixture::TempFolder tmp;
   WorldManager        w;
   TimeCounter         savedCounter = nullptr;
   Dbl                 savedOffset  = 0;
   LogHookFunc         savedHook    = nullptr;
   Str                 savedLogName;
   Int                 savedThreads = 0;

   void SetUp() override
   {
      savedCounter = SetTimeCounter(FrozenNs);
      savedOffset  = TimeOffset();
      SetTimeOffset(0);
      savedHook    = LogHook.exchange(Capture);
      savedLogName = GetLogName();
      SetLogName("");
      savedThreads = CPU.threads;
      Logged.clear();
      Arrived = 0; Hold = false; HoldUntilStopping = nullptr; StageAdvance = 0;
      w.name   = "Test";
      w.folder = Str((tmp.path.string() + "/").c_str());
      w.gen.flags = 0;                      // heights and scatter only: cheap builds
   }
   void TearDown() override
   {
      Hold = false;
      HoldUntilStopping = nullptr;
      w.name = "Test";
      w.del();
      ProcGen::buildStageHook          = nullptr;
      ProcGen::navmeshGeometryCallback = nullptr;
      ProcGen::heightCallback          = nullptr;
      ProcGen::terrainGridHook         = nullptr;
      LogHook.store(savedHook);
      SetLogName(savedLogName);
      SetTimeCounter(savedCounter);
      SetTimeOffset(savedOffset);
      CPU.threads = savedThreads;
      Logged.clear();
   }

   Area &area(Int x, Int y) { return *static_cast<Area *>(w.cells.get(x, y)->data); }
   Area &withData(Int x, Int y)
   {
      Area &a = area(x, y);
      if(!a.data) a.data = new Area::Data(&a);
      return a;
   }
   void advance(Dbl seconds) { SetTimeOffset(TimeOffset() + seconds); }
   std::vector<Vec2i> queuedKeys()
   {
      std::vector<Vec2i> k;
      for(Int i = 0; i < w.gen.areaJobs.elms(); i++) k.push_back(w.gen.areaJobs[i]->key);
      return k;
   }
};

bool Same(const Vec2i &a, const Vec2i &b) { return a.x == b.x && a.y == b.y; }

TEST_F(ProcGenWorld, theWorkerCountFollowsTheSwitchOrTheProcessorAndIsAtLeastOne)
{
   const struct { const char *value; Int cpu, expect; } rows[] = {
      {"0", 16, 1}, {"-3", 16, 1}, {"5", 16, 5}, {"x", 16, 1}, {nullptr, 2, 1}, {nullptr, 1, 1}, {nullptr, 8, 6},
   };
   for(const auto &row : rows)
   {
      EnvVar threads("TG_PROCGEN_THREADS", row.value);
      CPU.threads = row.cpu;
      EXPECT_EQ(ProcGen::workerCount(), row.expect) << (row.value ? row.value : "unset") << " cpu " << row.cpu;
   }
   // the pool takes the count once, named "ProcGen"
   EnvVar threads("TG_PROCGEN_THREADS", "-3");
   ProcGen::queueArea(w, area(0, 0));
   EXPECT_TRUE(w.gen.pool.created());
   EXPECT_EQ(w.gen.pool.threads(), 1);
}

// Three idle workers, five area jobs and two tile jobs: the three nearest areas go, the tiles wait.
TEST_F(ProcGenWorld, dispatchHandsOutTheNearestAreasFirstAndCancelsWhatIsNoLongerWanted)
{
   if(CPU.threads < 3) GTEST_SKIP() << "needs three logical threads";
   EnvVar threads("TG_PROCGEN_THREADS", "3");
   ProcGen::buildStageHook = HoldingHook;
   Hold = true;
   const Vec2i keys[] = {{3, 0}, {0, 1}, {-4, -1}, {1, 1}, {0, -2}}; // distances 9, 1, 17, 2, 4
   for(const Vec2i &k : keys) ProcGen::queueArea(w, area(k.x, k.y));
   for(const Vec2i &k : {Vec2i{0, 0}, Vec2i{1, 0}})
   {
      ProcGen::NavmeshJob *job = new ProcGen::NavmeshJob;
      job->key = k;
      w.gen.navmeshJobs.add(job);
   }
   ASSERT_EQ(w.gen.pool.threads(), 3);
   ProcGen::dispatch(w);
   while(Arrived.load() < 3) std::this_thread::yield();
   std::vector<Vec2i> left = queuedKeys();
   ASSERT_EQ(left.size(), 2u);
   EXPECT_TRUE(Same(left[0], {3, 0}) && Same(left[1], {-4, -1}));
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 2);
   Int queued = 0, running = 0;
   w.gen.pool.load(queued, running);
   EXPECT_EQ(queued, 0);
   EXPECT_EQ(running, 3);

   // nothing is idle: a second dispatch hands out nothing; a pending key is not queued again
   ProcGen::dispatch(w);
   ProcGen::queueArea(w, area(3, 0));
   ProcGen::queueArea(w, area(0, 1));
   EXPECT_EQ(w.gen.areaJobs.elms(), 2);
   EXPECT_EQ(w.gen.results.elms(), 5);

   // the centre moves away: waiting jobs go with their entries and data, running ones finish
   w.centre = {100, 100};
   ProcGen::dispatch(w);
   EXPECT_EQ(w.gen.areaJobs.elms(), 0);
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
   EXPECT_EQ(w.gen.results.elms(), 3);
   EXPECT_EQ(w.gen.results.find({3, 0}), nullptr);
   EXPECT_EQ(w.gen.results.find({-4, -1}), nullptr);
   Hold = false;
   w.gen.pool.wait();
   for(const Vec2i &k : {Vec2i{0, 1}, Vec2i{1, 1}, Vec2i{0, -2}})
   {
      const ProcGenResult *r = w.gen.results.find(k);
      ASSERT_NE(r, nullptr);
      EXPECT_EQ(r->ready, 1);
      EXPECT_EQ(r->fromCache, 0);
      EXPECT_EQ(static_cast<Area::Data *>(r->data)->procedural, 1);
   }
}

// The clock is moved by the build itself; without TG_PROCGEN_LOG only slow areas are logged.
TEST_F(ProcGenWorld, onlyAreasSlowerThanHalfASecondAreLoggedWithoutTheSwitch)
{
   if(std::getenv("TG_PROCGEN_LOG")) GTEST_SKIP() << "the switch is on in this process";
   ProcGen::buildStageHook = HoldingHook;
   const auto run = [&](Dbl seconds) {
      SetTimeOffset(0);
      StageAdvance = seconds;
      ProcGen::queueArea(w, area(-3, 7));
      ProcGen::AreaJob *job = w.gen.areaJobs[0];
      w.gen.areaJobs.remove(0, true);
      ProcGen::areaJob(job, &w, 0);
      EXPECT_EQ(w.gen.results.find({-3, 7})->ready, 1);
      w.gen.stop();
   };
   run(0.501);
   run(0.500);
   const std::vector<std::string> lines = Lines("[ProcGen]");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[ProcGen] area -3,7 built in 501 ms (thread 0)");
}

// TG_PROCGEN_LOG=0 runs in a process of its own (ctest): presence turns every line on.
using ProcGenLogApart = ProcGenWorld;
TEST_F(ProcGenLogApart, withTheSwitchEveryAreaIsLoggedAndACacheHitSaysSo)
{
   if(!std::getenv("TG_PROCGEN_LOG")) GTEST_SKIP() << "needs TG_PROCGEN_LOG in the environment";
   w.gen.cache.enabled = 1;
   w.gen.cache.folder  = Str((tmp.path.string() + "/cache/").c_str());
   const auto run = [&] {
      ProcGen::queueArea(w, area(-3, 7));
      ProcGen::AreaJob *job = w.gen.areaJobs[0];
      w.gen.areaJobs.remove(0, true);
      ProcGen::areaJob(job, &w, 2);
      const Byte fromCache = w.gen.results.find({-3, 7})->fromCache;
      Area::Data *d = static_cast<Area::Data *>(w.gen.results.find({-3, 7})->data);
      EXPECT_TRUE(d->heights.w > 0);
      w.gen.resultsLock.lock();
      delete d;
      w.gen.results.remove({-3, 7});
      w.gen.resultsLock.unlock();
      return fromCache;
   };
   EXPECT_EQ(run(), 0);                     // built, and without PROCGEN_PATH cached at once
   EXPECT_TRUE(std::filesystem::exists(tmp.path / "cache" / "-1, 0" / "-3, 7"));
   EXPECT_EQ(run(), 1);
   const std::vector<std::string> lines = Lines("[ProcGen]");
   ASSERT_EQ(lines.size(), 2u);
   EXPECT_EQ(lines[0], "[ProcGen] area -3,7 built in 0 ms (thread 2)");
   EXPECT_EQ(lines[1], "[ProcGen] area -3,7 cache-loaded in 0 ms (thread 2)");
}

// A cache file cut short fails after part of the data was read: the area is built into fresh data.
TEST_F(ProcGenWorld, aCacheFileThatFailsPartWayIsBuiltIntoFreshData)
{
   w.gen.cache.enabled = 1;
   w.gen.cache.folder  = Str((tmp.path.string() + "/cache/").c_str());
   const auto run = [&] {
      ProcGen::queueArea(w, area(2, 3));
      ProcGen::AreaJob *job = w.gen.areaJobs[0];
      Area::Data *const queued = job->data;
      w.gen.areaJobs.remove(0, true);
      ProcGen::areaJob(job, &w, 0);
      ProcGenResult &r = *w.gen.results.find({2, 3});
      EXPECT_EQ(r.ready, 1);
      const std::pair<bool, bool> out{r.fromCache != 0, r.data == queued};
      Area::Data &d = *static_cast<Area::Data *>(r.data);
      EXPECT_EQ(d.heights.w, 65);
      EXPECT_EQ(d.procedural, 1);
      w.gen.stop();
      w.gen.cache.enabled = 1;
      w.gen.cache.folder  = Str((tmp.path.string() + "/cache/").c_str());
      return out;
   };
   EXPECT_EQ(run(), std::make_pair(false, true));  // built into the queued data, and cached
   const std::filesystem::path file = tmp.path / "cache" / "0, 0" / "2, 3";
   ASSERT_TRUE(std::filesystem::exists(file));
   EXPECT_EQ(run(), std::make_pair(true, true));   // read back whole
   std::filesystem::resize_file(file, std::filesystem::file_size(file) - 3);
   EXPECT_EQ(run(), std::make_pair(false, false)); // read in part, then built into new data
}

// Run twice: the first run leaves the one-time state of the pool and the process.
TEST_F(ProcGenWorld, theResetStopsRunningJobsAndFreesEveryJobEntryAndDataObject)
{
   EnvVar threads("TG_PROCGEN_THREADS", "2");
   if(CPU.threads < 2) GTEST_SKIP() << "needs two logical threads";
   ProcGen::buildStageHook = HoldingHook;
   HoldUntilStopping = &w.gen.stopping;
   const auto run = [&] {
      Arrived = 0;
      for(Int i = 0; i < 5; i++) ProcGen::queueArea(w, area(i - 2, 0));
      for(Int i = 0; i < 2; i++) w.gen.navmeshJobs.add(new ProcGen::NavmeshJob);
      w.gen.resultsLock.lock();
      w.gen.navPending.get({0, 0});
      w.gen.resultsLock.unlock();
      ProcGen::dispatch(w);
      while(Arrived.load() < 2) std::this_thread::yield();
      w.del();                              // the world's clear stops generation first
      w.name = "Test";
      EnvDirtyAreas.del();
      EXPECT_EQ(w.gen.results.elms(), 0);
      EXPECT_EQ(w.gen.areaJobs.elms() + w.gen.navmeshJobs.elms() + w.gen.navPending.elms(), 0);
      EXPECT_EQ(w.gen.stopping.load(), 0);
      Int queued = -1, running = -1;
      w.gen.pool.load(queued, running);
      EXPECT_EQ(queued + running, 0);
   };
   run();
   const Int start = LiveAllocationsNow();
   run();
   EXPECT_EQ(LiveAllocationsNow(), start);
}

// tiles

PhysBody *BoxBody()
{
   static PhysBody body;
   if(!body.parts.elms())
   {
      PhysPart &p = body.parts.New();
      p.type = PHYS_SHAPE;
      p.shape.type = SHAPE_BOX;
      p.shape.aabox.min = Vec(-1, 0, -1);
      p.shape.aabox.max = Vec(1, 2, 1);
   }
   return &body;
}

struct ProcGenTiles : ProcGenWorld {
   dtNavMesh *detour = nullptr;
   void SetUp() override
   {
      ProcGenWorld::SetUp();
      w.gen.flags = PROCGEN_PATH;
      // the procedural terrain near the origin is steeper than the walkable slope: flattened here
      ProcGen::heightCallback = [](Flt, Flt, Flt h) { return h * 0.02f; };
      detour = dtAllocNavMesh();
      dtNavMeshParams p{};
      p.tileWidth = p.tileHeight = w.procGen.areaSize;
      p.maxTiles = 64; p.maxPolys = 1 << 14;
      ASSERT_TRUE(dtStatusSucceed(detour->init(&p)));
      w.navMesh.detour = detour;
   }
   void TearDown() override
   {
      ProcGenWorld::TearDown();
      w.navMesh.del();
      w.navMesh.detour = nullptr;
      dtFreeNavMesh(detour);
      ProcGen::scatterTypes.del();
      ProcGen::scatterBodies.del();
      w.scatterBody[0] = w.scatterBody[1] = nullptr;
   }
   // the queued job run here, as a worker would, then the world's install pass
   void runQueued()
   {
      while(w.gen.navmeshJobs.elms())
      {
         ProcGen::NavmeshJob *job = w.gen.navmeshJobs[0];
         w.gen.navmeshJobs.remove(0, true);
         ProcGen::navmeshJob(job, &w, 0);
      }
   }
   bool tileAt(const Vec2i &k) { return detour->getTileAt(k.x, k.y, 0) != nullptr; }
};

TEST_F(ProcGenTiles, theTerrainGridReachesFourCellsBeyondTheArea)
{
   struct Seen { Int vtxs = -1, tris = -1; Vec lo{0, 0, 0}, hi{0, 0, 0}; };
   static Seen seen;
   seen = Seen();
   ProcGen::terrainGridHook = [](const MeshGeometry &g) {
      seen.vtxs = g.vtxs(); seen.tris = g.tris();
      seen.lo = seen.hi = g.pos()[0];
      for(Int i = 0; i < g.vtxs(); i++) { seen.lo.x = std::min(seen.lo.x, g.pos()[i].x); seen.hi.x = std::max(seen.hi.x, g.pos()[i].x); }
   };
   ProcGen::NavmeshJob job;
   job.key = {1, -1};
   Int faces = -1;
   NavMeshCell *cell = ProcGen::buildTerrainMesh(5, job, 32, 65, nullptr, nullptr, ProcGen::defaultNavmeshParams(), &faces);
   EXPECT_EQ(seen.vtxs, 73 * 73);
   EXPECT_EQ(seen.tris, 10368);
   EXPECT_FLOAT_EQ(seen.lo.x, 32 - 4 * 0.5f);  // step 32 / 64
   EXPECT_FLOAT_EQ(seen.hi.x, 64 + 4 * 0.5f);
   EXPECT_EQ(faces, 0);
   ASSERT_NE(cell, nullptr);
   EXPECT_EQ(cell->x, 1);
   EXPECT_EQ(cell->y, -1);
   NavMeshCell::del(&cell);

   // resolution 1: no grid at all, an empty cell
   seen = Seen();
   cell = ProcGen::buildTerrainMesh(5, job, 32, 1, nullptr, nullptr, ProcGen::defaultNavmeshParams(), &faces);
   EXPECT_EQ(seen.vtxs, -1);
   ASSERT_NE(cell, nullptr);
   EXPECT_EQ(cell->tileData.elms(), 0);
   NavMeshCell::del(&cell);
}

TEST_F(ProcGenTiles, queueingFollowsTheCellTheGeometryAndTheForce)
{
   // no area or no data: nothing, and a wait is forgotten
   w.gen.navWaiting.get({9, 9});
   area(9, 9);
   ProcGen::queueNavmesh(w, {9, 9});
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
   EXPECT_EQ(w.gen.navWaiting.elms(), 0);

   // data read with a cell and no application geometry: only a forced call builds
   Area &a = withData(0, 0);
   a.data->pathMesh = new NavMeshCell;
   ProcGen::queueNavmesh(w, {0, 0});
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
   ProcGen::queueNavmesh(w, {0, 0}, true);
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 1);
   EXPECT_NE(w.gen.navPending.find({0, 0}), nullptr);

   // scatter solids: a registered type's body; type 255 has none, nor has a body without parts
   static PhysBody empty;
   static Mesh *const fakeType = reinterpret_cast<Mesh *>(0x10); // only counted, never read
   ProcGen::scatterTypes.add(fakeType); ProcGen::scatterTypes.add(fakeType);
   ProcGen::scatterBodies.add(BoxBody()); ProcGen::scatterBodies.add(&empty);
   Area &b = withData(1, 0);
   for(Byte type : {Byte(0), Byte(255), Byte(1), Byte(0)}) b.data->scatter.New().type = type;
   b.data->scatter[3].pos = {3, 4, 5};
   ProcGen::queueNavmesh(w, {1, 0});
   ASSERT_EQ(w.gen.navmeshJobs.elms(), 2);
   const ProcGen::NavmeshJob &job = *w.gen.navmeshJobs[1];
   ASSERT_EQ(job.solids.elms(), 2);
   EXPECT_EQ(job.solids[1].pos.z, 5);
   EXPECT_EQ(job.seed, w.procGen.seed);
   EXPECT_EQ(job.resolution, 65);
   EXPECT_FLOAT_EQ(job.params.cellSize, 0.75f);

   // the built-in bodies when no type is registered: types 0 and 1 only
   ProcGen::scatterTypes.del(); ProcGen::scatterBodies.del();
   w.scatterBody[1] = BoxBody();
   Area &c = withData(2, 0);
   for(Byte type : {Byte(0), Byte(1), Byte(2)}) c.data->scatter.New().type = type;
   ProcGen::queueNavmesh(w, {2, 0});
   ASSERT_EQ(w.gen.navmeshJobs.elms(), 3);
   EXPECT_EQ(w.gen.navmeshJobs[2]->solids.elms(), 1);
}

TEST_F(ProcGenTiles, aCallbackThatIsNotReadySeesAgesFromItsFirstAttempt)
{
   static std::vector<Flt> ages;
   ages.clear();
   ProcGen::navmeshGeometryCallback = [](const Vec2i &, Flt areaSize, Flt age, MeshGeometry &, NavMeshBuildParams &params) {
      EXPECT_FLOAT_EQ(areaSize, 32);
      EXPECT_FLOAT_EQ(params.tileSize, 32);
      ages.push_back(age);
      params.cellSize = 0.5f;
      return ages.size() > 3;
   };
   withData(0, 0);
   ProcGen::queueNavmesh(w, {0, 0});
   for(Int i = 0; i < 3; i++)
   {
      EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
      EXPECT_EQ(w.gen.navWaiting.elms(), 1);
      advance(0.25);
      ProcGen::updateNavmeshBuilds(w);
   }
   ASSERT_EQ(ages.size(), 4u);
   const Flt expect[] = {0, 0.25f, 0.5f, 0.75f};
   for(Int i = 0; i < 4; i++) EXPECT_NEAR(ages[i], expect[i], 1e-4f) << i;
   EXPECT_EQ(w.gen.navWaiting.elms(), 0);
   ASSERT_EQ(w.gen.navmeshJobs.elms(), 1);
   EXPECT_FLOAT_EQ(w.gen.navmeshJobs[0]->params.cellSize, 0.5f); // as the callback left them
}

TEST_F(ProcGenTiles, aForcedCallWhileTheJobRunsBuildsOnceMoreAfterTheInstall)
{
   Area &a = withData(0, 0);
   ProcGen::queueNavmesh(w, {0, 0});
   ASSERT_EQ(w.gen.navmeshJobs.elms(), 1);
   ProcGen::NavmeshJob *job = w.gen.navmeshJobs[0];
   w.gen.navmeshJobs.remove(0, true);       // handed to a worker
   ProcGen::queueNavmesh(w, {0, 0}, true);
   ProcGen::queueNavmesh(w, {0, 0}, true);
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
   ProcGen::navmeshJob(job, &w, 0);
   ProcGen::updateNavmeshBuilds(w);
   ASSERT_NE(a.data->pathMesh, nullptr);
   EXPECT_GT(a.data->pathMesh->tileData.elms(), 0);
   EXPECT_TRUE(tileAt({0, 0}));
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 1);  // exactly one more
   NavMeshCell *first = a.data->pathMesh;
   runQueued();
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_NE(a.data->pathMesh, first);
   EXPECT_TRUE(tileAt({0, 0}));
   EXPECT_EQ(w.gen.navmeshJobs.elms() + w.gen.navPending.elms(), 0);

   // a delayed rebuild waits half a second
   w.gen.navDelayed.get({0, 0})->time = Time.curTime();
   advance(0.25);
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 0);
   advance(0.25);
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_EQ(w.gen.navDelayed.elms(), 0);
   EXPECT_EQ(w.gen.navmeshJobs.elms(), 1);
}

// A build with the application's geometry is never cached; a failed one removes the tile; an
// area unloaded meanwhile gets nothing.
TEST_F(ProcGenTiles, finishedTilesAreInstalledOrDroppedAsTheirAreaNeeds)
{
   static Int mode = 0;                     // 0 no geometry, 1 a ground quad, 2 a triangle naming a missing vertex
   mode = 0;
   ProcGen::navmeshGeometryCallback = [](const Vec2i &key, Flt areaSize, Flt, MeshGeometry &extra, NavMeshBuildParams &) {
      if(mode == 1)
      {
         extra.create(4, 0, 0, 1, VERTEX_POSITION | QUAD_VERTICES);
         const Flt x = key.x * areaSize, z = key.y * areaSize;
         extra.pos()[0] = Vec(x, 50, z); extra.pos()[1] = Vec(x, 50, z + 8); extra.pos()[2] = Vec(x + 8, 50, z + 8); extra.pos()[3] = Vec(x + 8, 50, z);
         extra.quadVtx()[0] = VecI4{{0, 1, 2, 3}};
      }
      if(mode == 2)
      {
         extra.create(3, 0, 1, 0, VERTEX_POSITION | TRI_VERTICES);
         for(Int i = 0; i < 3; i++) extra.pos()[i] = Vec(Flt(i), 0, 0);
         extra.triVtx()[0] = VecI3{{0, 1, 1 << 20}};
      }
      return true;
   };
   Area &a = withData(0, 0);
   w.gen.toWrite.add({0, 0}); w.gen.toWrite.add({1, 0}); w.gen.toWrite.add({0, 0});
   mode = 1;
   ProcGen::queueNavmesh(w, {0, 0});
   ASSERT_EQ(w.gen.navmeshJobs.elms(), 1);
   ProcGen::terrainGridHook = [](const MeshGeometry &) { SetTimeOffset(TimeOffset() + 0.6); };
   runQueued();
   ProcGen::terrainGridHook = nullptr;
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_TRUE(tileAt({0, 0}));
   ASSERT_EQ(w.gen.toWrite.elms(), 1);
   EXPECT_TRUE(Same(w.gen.toWrite[0], {1, 0}));
   const std::vector<std::string> lines = Lines("[ProcGen] navmesh");
   ASSERT_EQ(lines.size(), 1u);
   EXPECT_EQ(lines[0], "[ProcGen] navmesh 0,0 built in 600 ms (thread 0, app geometry 1 faces, cell 0.750 m)");

   mode = 2;                                // fails: the tile goes, the cell with it
   ProcGen::queueNavmesh(w, {0, 0}, true);
   runQueued();
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_EQ(a.data->pathMesh, nullptr);
   EXPECT_FALSE(tileAt({0, 0}));

   mode = 0;                                // unloaded before its tile arrives
   Area &b = withData(1, 0);
   ProcGen::queueNavmesh(w, {1, 0});
   runQueued();
   delete b.data;
   b.data = nullptr;
   ProcGen::updateNavmeshBuilds(w);
   EXPECT_FALSE(tileAt({1, 0}));
   EXPECT_EQ(w.gen.navPending.elms(), 0);
}

// Scatter solids in the log line: in a process with TG_PROCGEN_LOG, and with
// TG_PROCGEN_SCATTER_PHYS=0 in another that must never name them.
using ProcGenTilesLogApart = ProcGenTiles;
TEST_F(ProcGenTilesLogApart, scatterSolidsAreNamedInTheLogUnlessSwitchedOff)
{
   if(!std::getenv("TG_PROCGEN_LOG")) GTEST_SKIP() << "needs TG_PROCGEN_LOG in the environment";
   const char *phys = std::getenv("TG_PROCGEN_SCATTER_PHYS");
   const bool off = phys && std::string(phys) == "0";
   w.scatterBody[0] = BoxBody();
   Area &a = withData(0, 0);
   a.data->scatter.New().pos = {10, 0, 10};
   a.data->scatter.New().pos = {20, 0, 20};
   ProcGen::queueNavmesh(w, {0, 0});
   runQueued();
   ProcGen::updateNavmeshBuilds(w);
   const std::vector<std::string> lines = Lines("[ProcGen] navmesh 0,0 built in 0 ms (thread 0");
   ASSERT_EQ(lines.size(), 1u);
   if(off) EXPECT_EQ(lines[0].find(", scatter "), std::string::npos) << lines[0];
   else
   {
      MeshGeometry box;
      box.createFromPhysPart(BoxBody()->parts[0]);
      const Int faces = box.tris() + box.quads();
      EXPECT_GT(faces, 0);
      EXPECT_EQ(lines[0], "[ProcGen] navmesh 0,0 built in 0 ms (thread 0, scatter 2 solids/" + std::to_string(2 * faces) + " faces)");
   }
}

// End to end on the pool, with cooking: a mode-0 world generates, caches and paths its areas.
struct ProcGenThreads : Fixture::ActorScene {
   Fixture::TempFolder tmp;
   dtNavMesh *detour = nullptr;
   TimeCounter savedCounter = nullptr;
   LogHookFunc savedHook    = nullptr;
   Str         savedLogName;

   void SetUp() override
   {
      Fixture::ActorScene::SetUp();
      savedCounter = SetTimeCounter(FrozenNs);
      savedHook    = LogHook.exchange(Capture);
      savedLogName = GetLogName();
      SetLogName("");
      Logged.clear();
      detour = dtAllocNavMesh();
      dtNavMeshParams p{};
      p.tileWidth = p.tileHeight = 256;
      p.maxTiles = 256; p.maxPolys = 1 << 12;
      ASSERT_TRUE(dtStatusSucceed(detour->init(&p)));
   }
   void TearDown() override
   {
      ProcGen::navmeshGeometryCallback = nullptr;
      ProcGen::heightCallback = nullptr;
      dtFreeNavMesh(detour);
      LogHook.store(savedHook);
      SetLogName(savedLogName);
      Logged.clear();
      SetTimeCounter(savedCounter);
      Fixture::ActorScene::TearDown();
   }
};

std::mutex                 StartedMutex;
std::vector<Vec2i>         Started;         // areas in the order a worker first sampled them
std::set<std::string>      Names;
std::set<std::pair<int, int>> StartedSet;

TEST_F(ProcGenThreads, aModeZeroWorldGeneratesCachesAndPathsItsAreas)
{
   EnvVar threads("TG_PROCGEN_THREADS", "2");
   ProcGen::navmeshGeometryCallback = [](const Vec2i &, Flt, Flt, MeshGeometry &, NavMeshBuildParams &params) {
      params.cellSize = 8;                  // few voxels: the test is about the pipeline
      params.maxSlope = 1.5f;               // the procedural terrain here is steep, and coarse voxels
      params.agentMaxClimb = 100;           // else every slope is a ledge to them
      return true;
   };
   ProcGen::heightCallback = [](Flt x, Flt z, Flt h) {
      if(ThreadName().rfind("ProcGen", 0) != 0) return h;
      // the area build samples from its far corner, which lies on the next area's edge
      const Vec2i key{Int(std::floor((x - 0.5f) / 256)), Int(std::floor((z - 0.5f) / 256))};
      std::lock_guard<std::mutex> hold(StartedMutex);
      Names.insert(ThreadName());
      if(StartedSet.insert({key.x, key.y}).second) Started.push_back(key);
      return h;                             // unchanged: the areas stay cacheable
   };
   Started.clear(); StartedSet.clear(); Names.clear();

   const auto open = [&](WorldManager &w) {
      w.name   = "Test";
      w.folder = Str((tmp.path.string() + "/").c_str());
      w.procGen.areaSize     = 256;         // radius 2
      w.procGen.heightmapRes = 9;
      w.procGen.procGenOn    = 1;
      w.procGen.seed         = 11;
      w.gen.flags            = PROCGEN_PHYS | PROCGEN_PATH;
      w.gen.cache.enabled    = 1;
      w.gen.cache.folder     = Str((tmp.path.string() + "/cache/").c_str());
      w.navMesh.detour       = detour;
      w.viewRange            = 0;           // the radius again, for the new area size
      w.updateRadius();
      ASSERT_EQ(w.radius, 2);
   };
   const auto loadedAreas = [](WorldManager &w) {
      Int loaded = 0;
      for(Memc<Area *> *l : {&w.activeAreas, &w.inactiveAreas}) for(Int i = 0; i < l->elms(); i++) loaded += (*l)[i]->data != nullptr;
      return loaded;
   };
   const auto settle = [&](WorldManager &w) {
      Int before = loadedAreas(w);
      for(Int pass = 0; pass < 200; pass++)
      {
         w.update();
         const Int loaded = loadedAreas(w);
         EXPECT_LE(loaded - before, 8);    // at most eight results taken per update
         before = loaded;
         w.gen.pool.wait();
         if(!w.gen.areaJobs.elms() && !w.gen.navmeshJobs.elms() && !w.gen.results.elms() && !w.gen.navPending.elms() && !w.pendingAreas
            && !w.gen.toWrite.elms())
            return;
      }
      ADD_FAILURE() << "the world did not settle";
   };

   {
      WorldManager w;
      open(w);
      // nearest first: what the first pass handed to the two workers lies no farther than what waits
      w.update();
      ASSERT_GT(w.gen.areaJobs.elms(), 2);
      Long waitingMin = LONG_MAX, handedMax = -1;
      for(Int i = 0; i < w.gen.areaJobs.elms(); i++)
         waitingMin = std::min<Long>(waitingMin, Long(w.gen.areaJobs[i]->key.x) * w.gen.areaJobs[i]->key.x + Long(w.gen.areaJobs[i]->key.y) * w.gen.areaJobs[i]->key.y);
      w.gen.resultsLock.lock();
      Int handed = 0;
      for(Int i = 0; i < w.gen.results.elms(); i++)
      {
         const Vec2i k = w.gen.results.key(i);
         bool waiting = false;
         for(Int j = 0; j < w.gen.areaJobs.elms(); j++) waiting |= Same(w.gen.areaJobs[j]->key, k);
         if(waiting) continue;
         handed++;
         handedMax = std::max<Long>(handedMax, Long(k.x) * k.x + Long(k.y) * k.y);
      }
      w.gen.resultsLock.unlock();
      EXPECT_EQ(handed, 2);
      EXPECT_LE(handedMax, 1);
      EXPECT_LE(handedMax, waitingMin);
      settle(w);
      ASSERT_GT(Started.size(), 8u);
      EXPECT_TRUE(Names.count("ProcGen0") || Names.count("ProcGen1"));
      for(const std::string &n : Names) EXPECT_TRUE(n == "ProcGen0" || n == "ProcGen1") << n;
      Int withTile = 0;
      for(Memc<Area *> *l : {&w.activeAreas, &w.inactiveAreas})
         for(Int i = 0; i < l->elms(); i++)
         {
            const Area &a = *(*l)[i];
            ASSERT_NE(a.data, nullptr);
            ASSERT_NE(a.data->pathMesh, nullptr);
            EXPECT_GT(a.data->pathMesh->tileData.elms(), 0) << a.key.x << "," << a.key.y;
            EXPECT_NE(detour->getTileAt(a.key.x, a.key.y, 0), nullptr) << a.key.x << "," << a.key.y;
            withTile += a.data->pathMesh->tileData.elms() > 0;
            const std::string sector = std::to_string(a.key.x >> 5) + ", " + std::to_string(a.key.y >> 5);
            EXPECT_TRUE(std::filesystem::exists(tmp.path / "cache" / sector / (std::to_string(a.key.x) + ", " + std::to_string(a.key.y))));
         }
      EXPECT_GT(withTile, 0);
      EXPECT_EQ(w.gen.fromCacheCount, 0);
      const Int built = w.gen.builtCount;
      EXPECT_GT(built, 8);

      // the centre moves three areas east: the western column leaves, nothing of it stays pending
      w.centre = {3, 0};
      settle(w);
      for(Int y = -2; y <= 2; y++)
      {
         const _Cell *cell = w.cells.find(-2, y);
         const Area *gone = cell ? static_cast<const Area *>(cell->data) : nullptr;
         EXPECT_TRUE(!gone || (gone->state == 0 && !gone->data)) << y << " state " << (gone ? gone->state : -1);
      }
      w.navMesh.del();
      w.del();
   }
   {
      Started.clear(); StartedSet.clear();
      WorldManager w;
      open(w);
      settle(w);
      EXPECT_GT(w.gen.fromCacheCount, 8);  // the second run reads the cache
      EXPECT_EQ(w.gen.builtCount, 0);
      for(const std::string &l : Lines("[ProcGen] area")) EXPECT_EQ(l.find(" built in "), std::string::npos) << l;
      w.navMesh.del();
      w.del();
   }
}

} // namespace
