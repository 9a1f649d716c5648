/*
 * Writes small "WPNT" files byte by byte into a temporary folder and loads them, directly with
 * Waypoint::load and once through WaypointCache. Good files of versions 0 and 1 must give back
 * their points, mode and name; damaged ones must fail and leave the waypoint empty.
 */
#include <gtest/gtest.h>

#include "Engine/Game/RecordBytes.h"
#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "Game/Waypoint.h"
#include "Misc/Text.h"

#include <cstring>
#include <fstream>
#include <string>

using namespace TG;
using Fixture::Bytes;

namespace {

struct WaypointFiles : ::testing::Test {
   Fixture::TempFolder folder;

   // The stream closes within the statement, so the file is complete when its path is returned;
   // writing the same name again replaces the old content.
   Str write(const std::string &name, const std::string &bytes)
   {
      std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
      return Str((folder / name).c_str());
   }
   void TearDown()override { WaypointCache.del(); }
};

// Each point is 16 bytes. The pattern runs 3, 10, 17 and so on, and repeats only after 256 bytes,
// so shifted or swapped points cannot compare equal.
std::string Points(int n)
{
   std::string p;
   for(int i = 0; i < 16 * n; i++) p.push_back(char(i * 7 + 3));
   return p;
}

TEST_F(WaypointFiles, bothVersionsKeepTheirPointsByteForByte)
{
   struct Case { const char *what; std::string file; int points; Byte mode; const char *name; };
   const Case cases[] = {
      {"v1 with a name", Bytes().raw("WPNT").varUInt(1).i32(3).raw(Points(3)).u8(9).str("road").b, 3, 9, "road"},
      {"v1 no points",   Bytes().raw("WPNT").varUInt(1).i32(0).u8(2).str("empty").b,           0, 2, "empty"},
      {"v0",             Bytes().raw("WPNT").varUInt(0).i32(2).raw(Points(2)).u8(5).b,         2, 5, ""},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      Waypoint w;
      // A version 0 file has no name, so load must clear this one itself.
      w.name = u"stale";
      ASSERT_TRUE(w.load(write("w.wp", c.file)));
      ASSERT_EQ(w.points.elms(), c.points);
      // Skipped for zero points, because memcmp needs valid pointers even for length 0.
      if(c.points) { EXPECT_EQ(std::memcmp(w.points.data(), Points(c.points).data(), size_t(16 * c.points)), 0); }
      EXPECT_EQ(w.mode, c.mode);
      EXPECT_EQ(Str(c.name).length(), w.name.length());
      EXPECT_TRUE(Equal(w.name, Str(c.name)));
   }
}

TEST_F(WaypointFiles, cutWrongAndOversizedFilesLeaveItEmpty)
{
   const std::string whole = Bytes().raw("WPNT").varUInt(1).i32(3).raw(Points(3)).u8(9).str("road").b;
   // The first cut leaves 20 of the 48 point bytes, one whole point and a quarter of the next. The
   // later rows are a huge count, a negative one, two points with bytes for one, version 2 and a
   // wrong tag.
   const std::string cases[] = {
      whole.substr(0, 4 + 1 + 4 + 20),                                   // inside the points
      whole.substr(0, whole.size() - 1),                                 // inside the name
      Bytes().raw("WPNT").varUInt(1).i32(0x7FFFFFFF).zeros(34).b,        // a count the file cannot hold
      Bytes().raw("WPNT").varUInt(0).i32(-1).zeros(34).b,
      Bytes().raw("WPNT").varUInt(0).i32(2).raw(Points(1)).b,
      Bytes().raw("WPNT").varUInt(2).i32(0).u8(0).b,
      Bytes().raw("WPNX").varUInt(1).i32(0).u8(0).str("x").b,
   };
   for(size_t i = 0; i < std::size(cases); i++)
   {
      SCOPED_TRACE(i);
      Waypoint w;
      // A nonzero mode makes the reset to 0 visible.
      w.mode = 4;
      EXPECT_FALSE(w.load(write("bad.wp", cases[i])));
      EXPECT_EQ(w.points.elms(), 0);
      EXPECT_EQ(w.name.length(), 0);
      EXPECT_EQ(w.mode, 0);
   }
   Waypoint missing;
   EXPECT_FALSE(missing.load(Str((folder / "absent.wp").c_str())));
}

TEST_F(WaypointFiles, loadsThroughTheWaypointCache)
{
   const Str name = write("c.wp", Bytes().raw("WPNT").varUInt(1).i32(1).raw(Points(1)).u8(1).str("c").b);
   Waypoint *const w = static_cast<Waypoint *>(WaypointCache.get(name.data()));
   ASSERT_NE(w, nullptr);
   EXPECT_EQ(w->points.elms(), 1);
   // Gives back the reference from get before TearDown empties the cache.
   WaypointCache.decRef(w);
}

} // namespace
