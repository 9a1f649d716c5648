// The generated-area cache: file names per sector and stamp, the header and flags rules, the round
// trip with the scatter rebuilt, read-only use, failed replaces and the height callback probe.
#include "WorldFixture.h"

#include "Engine/TempFolder.h"
#include "Game/ProcGen.h"
#include "Game/ProcGenScatter.h"
#include "Mesh/Heightmap/Heightmap.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace fs = std::filesystem;

std::string Text(const Str &s) { const Str8 t(s); return t.data() ? std::string(t.data()) : std::string(); }

struct AreaCacheTest : WorldFixture::World {
   Fixture::TempFolder dir;
   ProcGen::AreaCache  cache;

   void SetUp() override
   {
      cache.enabled = 1;
      cache.folder  = Str((dir.path.string() + "/").c_str());
      for(Int i = 0; i < 16; i++) cache.signature[i] = Byte(i * 7 + 1);
   }
   void TearDown() override
   {
      ProcGen::stampSignature = 0;
      ProcGen::stampAreaSize  = 0;
      ProcGen::heightCallback = nullptr;
      World::TearDown();
   }
   std::string path(const Vec2i &key) { return Text(ProcGen::cacheFileName(cache, key)); }
   std::string disk(const Vec2i &key)                  // the same name as the file layer opens it
   {
      std::string p = path(key);
      for(char &c : p) if(c == '\\') c = '/';
      return p;
   }

   // absolute heights: 40 + x + 2y, so some lie above the default sea level
   static void fillHeights(Game::Area::Data &d, Int w)
   {
      d.heights.mustCreateMemory(w, w, IMAGE_F32);
      for(Int y = 0; y < w; y++)
         for(Int x = 0; x < w; x++) reinterpret_cast<Flt *>(d.heights.lockData + y * d.heights.pitch)[x] = 40.0f + Flt(x) + 2.0f * Flt(y);
   }
   Bool write(const Vec2i &key, Int flags, Int w = 9)
   {
      Game::Area::Data d;
      fillHeights(d, w);
      return ProcGen::writeCache(cache, key, flags, d);
   }
   std::vector<char> bytes(const std::string &p)
   {
      std::ifstream in(p, std::ios::binary);
      return std::vector<char>(std::istreambuf_iterator<char>(in), {});
   }
   void put(const std::string &p, const std::vector<char> &b)
   {
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(b.data(), std::streamsize(b.size()));
   }
   Bool anyTemporary()
   {
      for(const auto &e : fs::recursive_directory_iterator(dir.path))
         if(e.path().filename().string().find("@new") != std::string::npos) return true;
      return false;
   }
};

TEST_F(AreaCacheTest, FileNamesBySectorFolder)
{
   const std::string base = dir.path.string() + "/";
   const struct { Vec2i key; const char *name; } cases[] = {
      {{0, 0}, "0, 0\\0, 0"},   {{31, 31}, "0, 0\\31, 31"}, {{32, 0}, "1, 0\\32, 0"},
      {{-1, -1}, "-1, -1\\-1, -1"}, {{-32, 5}, "-1, 0\\-32, 5"}, {{-33, 0}, "-2, 0\\-33, 0"},
   };
   for(const auto &c : cases) EXPECT_EQ(path(c.key), base + c.name) << c.key.x << "," << c.key.y;

   cache.folder = "C:\\Cache\\";
   EXPECT_EQ(path({37, -5}), "C:\\Cache\\1, -1\\37, -5");
   cache.folder = "";
   EXPECT_EQ(path({3, 4}), "0, 0\\3, 4");
}

TEST_F(AreaCacheTest, StampSuffixOnlyWhereAStampTouchesTheArea)
{
   HeightStamp &s = ProcGen::stamps.New();
   s.minX = 20; s.maxX = 30; s.minZ = 0; s.maxZ = 5;       // area (1, 0) of size 10 ends at x = 20 exactly
   ProcGen::stampSignature = 0x1A2B;
   ProcGen::stampAreaSize  = 10;
   const std::string touched = path({1, 0});
   ASSERT_GE(touched.size(), 17u);
   EXPECT_EQ(touched.substr(touched.size() - 17), "~0000000000001A2B");
   EXPECT_EQ(path({4, 0}).find('~'), std::string::npos);  // x from 40: clear of the stamp
   EXPECT_EQ(path({1, 1}).find('~'), std::string::npos);  // z from 10: clear of it

   ProcGen::stampAreaSize = 0;                             // no size, no suffix
   EXPECT_EQ(path({1, 0}).find('~'), std::string::npos);
}

TEST_F(AreaCacheTest, FlagsTheFileMustCarry)
{
   const struct { Int written, job; Bool accepted; } cases[] = {
      {15, 15, true}, {15, 14, true}, {15, 7, true}, {15, 6, true},
      {6, 15, false}, {6, 14, true}, {6, 6, true}, {7, 15, true}, {8, 1, false},
   };
   for(const auto &c : cases)
   {
      ASSERT_TRUE(write({2, 3}, c.written));
      Game::Area::Data d;
      EXPECT_EQ(ProcGen::readCache(cache, {2, 3}, c.job, d, 1, 16.0f), c.accepted) << c.written << " for " << c.job;
   }
}

TEST_F(AreaCacheTest, RoundTripRebuildsTheScatterAndKeepsWaterOut)
{
   const Vec2i key{-3, 2};
   const Flt   size = 16.0f;
   Game::Area::Data src;
   fillHeights(src, 9);
   src.tileRel = 1;
   src.water.New().value = 7;
   ASSERT_TRUE(ProcGen::writeCache(cache, key, 15, src));
   EXPECT_EQ(src.water.elms(), 1);                           // put back after the save
   EXPECT_EQ(cache.filesWritten, 1);
   const auto first = bytes(disk(key));
   ASSERT_GT(first.size(), 28u);
   EXPECT_EQ(std::string(first.data(), 4), "PCAC");
   EXPECT_EQ(first[4], 10);
   EXPECT_EQ(cache.bytesWritten, first.size());

   Game::Area::Data back;
   ASSERT_TRUE(ProcGen::readCache(cache, key, 15, back, 5, size));
   EXPECT_EQ(back.water.elms(), 0);
   EXPECT_EQ(back.tileRel, 1);
   ASSERT_EQ(back.heights.w, 9);
   EXPECT_EQ(back.heights.pixelF(8, 8), 64.0f);
   EXPECT_EQ(back.heights.pixelF(3, 1), 45.0f);

   // the same placements as a scatter over those heights made directly
   Heightmap hm;
   hm.create(9, MaterialPtr());
   for(Int y = 0; y < 9; y++)
      for(Int x = 0; x < 9; x++) reinterpret_cast<Flt *>(hm.heights.lockData + y * hm.heights.pitch)[x] = (40.0f + Flt(x) + 2.0f * Flt(y)) / size;
   Game::Area::Data ref;
   ProcGen::scatterArea(ref, 5, key, size, hm);
   ASSERT_GT(ref.scatter.elms(), 0);
   ASSERT_EQ(back.scatter.elms(), ref.scatter.elms());
   for(Int i = 0; i < ref.scatter.elms(); i++) {
      EXPECT_EQ(back.scatter[i].pos.x, ref.scatter[i].pos.x);
      EXPECT_EQ(back.scatter[i].pos.y, ref.scatter[i].pos.y);
      EXPECT_EQ(back.scatter[i].type,  ref.scatter[i].type);
   }

   // a second write of the same data is byte-identical and counts again
   ASSERT_TRUE(ProcGen::writeCache(cache, key, 15, src));
   EXPECT_EQ(bytes(disk(key)), first);
   EXPECT_EQ(cache.filesWritten, 2);
   EXPECT_EQ(cache.bytesWritten, 2 * first.size());
   EXPECT_FALSE(anyTemporary());
}

TEST_F(AreaCacheTest, NoScatterFromAWidthThatIsNoResolution)
{
   ASSERT_TRUE(write({0, 0}, 15, 8));
   Game::Area::Data back;
   ASSERT_TRUE(ProcGen::readCache(cache, {0, 0}, 15, back, 5, 16.0f));
   EXPECT_EQ(back.heights.w, 8);
   EXPECT_EQ(back.scatter.elms(), 0);
}

TEST_F(AreaCacheTest, BadHeadersAreRefused)
{
   ASSERT_TRUE(write({1, 1}, 15));
   const std::string p = disk({1, 1});
   const auto good = bytes(p);
   Game::Area::Data plain;
   ASSERT_TRUE(ProcGen::readCache(cache, {1, 1}, 15, plain, 1, 0));
   EXPECT_EQ(plain.scatter.elms(), 0);                       // area size 0: no scatter

   const struct { const char *what; Int at; char value; Int cut; } cases[] = {
      {"magic", 0, 'X', -1}, {"version", 4, 11, -1}, {"signature", 8 + 15, 0, -1},
      {"short header", 0, 0, 20}, {"no area data", 0, 0, 28}, {"cut data", 0, 0, Int(good.size()) - 3},
   };
   for(const auto &c : cases)
   {
      auto b = good;
      if(c.cut >= 0) b.resize(size_t(c.cut)); else b[size_t(c.at)] = c.value;
      put(p, b);
      Game::Area::Data d;
      EXPECT_FALSE(ProcGen::readCache(cache, {1, 1}, 15, d, 1, 16.0f)) << c.what;
   }
   Game::Area::Data d;
   EXPECT_FALSE(ProcGen::readCache(cache, {9, 9}, 15, d, 1, 16.0f)); // no file
}

TEST_F(AreaCacheTest, ReadOnlyReadsAndNeverWrites)
{
   ASSERT_TRUE(write({4, 4}, 15));
   cache.readOnly = 1;
   EXPECT_FALSE(write({5, 5}, 15));
   EXPECT_FALSE(fs::exists(disk({5, 5})));
   Game::Area::Data d;
   EXPECT_TRUE(ProcGen::readCache(cache, {4, 4}, 15, d, 1, 16.0f));
   EXPECT_FALSE(anyTemporary());
   EXPECT_EQ(cache.filesWritten, 1);

   cache.readOnly = 0;
   cache.enabled  = 0;
   EXPECT_FALSE(write({5, 5}, 15));
   EXPECT_FALSE(fs::exists(disk({5, 5})));
}

TEST_F(AreaCacheTest, FailedReplaceLeavesNoTemporaryAndTheOldEntry)
{
   // a folder where the file belongs
   fs::create_directories(disk({6, 6}) + "/inside");
   EXPECT_FALSE(write({6, 6}, 15));
   EXPECT_TRUE(fs::is_directory(disk({6, 6}) + "/inside"));
   EXPECT_FALSE(anyTemporary());

   // an old file whose temporary cannot be made stays as it was
   ASSERT_TRUE(write({7, 7}, 6));
   const auto old = bytes(disk({7, 7}));
   fs::create_directories(disk({7, 7}) + "@new/x");
   EXPECT_FALSE(write({7, 7}, 15));
   EXPECT_EQ(bytes(disk({7, 7})), old);
   EXPECT_EQ(cache.filesWritten, 1);
}

Flt Unchanged(Flt, Flt, Flt h) { return h; }
Flt NotANumber(Flt, Flt, Flt) { return std::numeric_limits<Flt>::quiet_NaN(); }
Flt OneSample(Flt x, Flt z, Flt h) { return x == 12.0f && z == 20.0f ? h + 1 : h; } // key (1, 2), size 8, res 5: column 2, row 2

TEST_F(AreaCacheTest, AppEditsAreaProbesEverySample)
{
   const struct { Flt (*callback)(Flt, Flt, Flt); Flt size; Int res; Bool edits; } cases[] = {
      {nullptr, 8, 5, false}, {Unchanged, 8, 5, false}, {NotANumber, 8, 5, false},
      {OneSample, 8, 5, true}, {OneSample, 8, 2, false}, {OneSample, 0, 5, false}, {OneSample, 8, 1, false},
   };
   for(const auto &c : cases)
   {
      ProcGen::heightCallback = c.callback;
      EXPECT_EQ(ProcGen::appEditsArea({1, 2}, c.size, c.res), c.edits) << c.size << " " << c.res;
   }
}

} // namespace
} // namespace TG
