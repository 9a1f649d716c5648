// The area path grid: its chunk body in both versions, its bounds, and the regrouping of its cells.
#include "Game/AreaPath.h"

#include "File/File.h"

#include "Engine/Game/RecordBytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TG;
using Fixture::Bytes;

namespace {

// A grid from rows of text: '#' blocked, anything else walkable.
void Fill(AreaPath &p, const std::vector<std::string> &rows)
{
   const Int w = Int(rows[0].size()), h = Int(rows.size());
   ASSERT_TRUE(p.cells.createMemory(w, h, IMAGE_I8));
   for(Int y = 0; y < h; y++)
      for(Int x = 0; x < w; x++) p.cells.memory[y * p.cells.pitch + x] = rows[y][x] == '#' ? 255 : 0;
   p.needsIndex = 1;
}
std::vector<std::string> Rows(Int w, Int h, const std::string &first, char rest)
{
   std::vector<std::string> rows(h, std::string(w, rest));
   rows[0] = first;
   return rows;
}
std::vector<Byte> Cells(const AreaPath &p)
{
   std::vector<Byte> v;
   for(Int y = 0; y < p.cells.h; y++)
      for(Int x = 0; x < p.cells.w; x++) v.push_back(p.cells.memory[y * p.cells.pitch + x]);
   return v;
}
std::vector<std::vector<int>> Links(const AreaPath &p)
{
   std::vector<std::vector<int>> v;
   for(Int i = 0; i < p.links.elms(); i++) v.push_back({p.links[i].a, p.links[i].b, p.links[i].cost});
   return v;
}
std::string ImageFile(Int w, Int h, IMAGE_TYPE type)
{
   Image img;
   EXPECT_TRUE(img.createMemory(w, h, type));
   File f;
   f.writeMemBlocks(4096);
   EXPECT_TRUE(img.save(f));
   std::string s(size_t(f.size()), '\0');
   f.setPos(0);
   f.get(s.data(), Int(s.size()));
   return s;
}

} // namespace

TEST(AreaPathIndex, groupsFollowTheMergePassesOfTheGridSize)
{
   struct Case { const char *what; std::vector<std::string> rows; Int groups; };
   const Case cases[] = {
      // every cell of a 2 x 2 grid joins the top-left one in the first pass
      {"2 x 2",                    {"..", ".."},                     1},
      // a walkable first row alone: 2 passes make runs of 4, 3 passes runs of 8
      {"32 x 32, 2 passes",        Rows(32, 32, std::string(32, '.'), '#'), 8},
      {"47 x 10, 2 passes",        Rows(47, 10, std::string(47, '.'), '#'), 12},
      {"48 x 10, 3 passes",        Rows(48, 10, std::string(48, '.'), '#'), 6},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      AreaPath p;
      Fill(p, c.rows);
      p.indexCells();
      EXPECT_EQ(p.groups, c.groups);
      EXPECT_EQ(p.needsIndex, 0);
      EXPECT_EQ(p.links.elms(), c.groups - 1);                 // a chain of runs, each touching the next across a side
      for(Int i = 0; i < p.links.elms(); i++) EXPECT_EQ(p.links[i].cost, 5);
      if(c.groups == 6)                                        // numbers from the last cell backwards
      {
         EXPECT_EQ(Cells(p)[0], 5);
         EXPECT_EQ(Cells(p)[47], 0);
         EXPECT_EQ(Cells(p)[48], 255);
      }
   }
}

TEST(AreaPathIndex, cornersLinkOnlyBesideAWalkableCellAndSidesKeepTheLowerCost)
{
   AreaPath corner;
   Fill(corner, {".#", "#."});                                // touching only at a corner, both cells beside it blocked
   corner.indexCells();
   EXPECT_EQ(corner.groups, 2);
   EXPECT_EQ(Cells(corner), (std::vector<Byte>{1, 255, 255, 0}));
   EXPECT_TRUE(corner.links.elms() == 0);

   // groups as the passes leave them:  # 1 # 2 / 1 1 1 2 / 1 # 0 #
   AreaPath p;
   Fill(p, {"#.#.", "....", ".#.#"});
   p.indexCells();
   EXPECT_EQ(p.groups, 3);
   EXPECT_EQ(Cells(p), (std::vector<Byte>{255, 1, 255, 2, 1, 1, 1, 2, 1, 255, 0, 255}));
   // 0 at (2, 2) and 2 at (3, 1) meet at a corner beside the walkable (2, 1): 7; 1 and 2 touch across
   // a side and at a corner: 5
   EXPECT_EQ(Links(p), (std::vector<std::vector<int>>{{1, 2, 5}, {0, 2, 7}, {0, 1, 5}}));
}

TEST(AreaPathIndex, groupsPastTheLastNumberAreBlocked)
{
   // 20 x 15 cells with no neighbour, not even at a corner: 300 groups
   std::vector<std::string> rows(30, std::string(40, '#'));
   for(Int y = 0; y < 30; y += 2) for(Int x = 0; x < 40; x += 2) rows[y][x] = '.';
   AreaPath p;
   Fill(p, rows);
   p.indexCells();
   EXPECT_EQ(p.groups, 255);
   Int walkable = 0;
   for(Byte b : Cells(p)) walkable += b != 255;
   EXPECT_EQ(walkable, 255);
   EXPECT_EQ(p.links.elms(), 0);
   EXPECT_EQ(Cells(p)[28 * 40 + 38], 0);                      // the last walkable cell gets the first number
   EXPECT_EQ(Cells(p)[0], 255);                               // the first is the 300th group
}

TEST(AreaPathFile, version1RoundTripsAndVersion0BecomesA32By32Image)
{
   AreaPath p;
   Fill(p, {"..#", "#.."});
   p.groups = 2;
   p.links.add(AreaPathLink{0, 1, 7});
   File f;
   f.writeMemBlocks(256);
   ASSERT_TRUE(p.save(f));
   f.setPos(0);
   EXPECT_EQ(f.getByte(), 1);                                 // the body version
   f.setPos(0);
   AreaPath back;
   back.needsIndex = 1;
   ASSERT_TRUE(back.load(f));
   EXPECT_EQ(back.needsIndex, 0);
   EXPECT_EQ(back.groups, 2);
   EXPECT_EQ(Cells(back), Cells(p));
   EXPECT_EQ(Links(back), (std::vector<std::vector<int>>{{0, 1, 7}}));

   std::string grid(1024, '\0');
   for(Int i = 0; i < 1024; i++) grid[i] = char(i * 7);
   const std::string v0 = Bytes().varUInt(0).raw(grid).u8(3).u32(2).u8(0).u8(2).u8(5).u8(1).u8(3).u8(7).b; // the second link names group 3
   File g(v0.data(), Long(v0.size()));
   AreaPath old;
   ASSERT_TRUE(old.load(g));
   EXPECT_EQ(old.cells.w, 32);
   EXPECT_EQ(old.cells.h, 32);
   EXPECT_EQ(old.cells.memory[5 * old.cells.pitch + 3], Byte((5 * 32 + 3) * 7));
   EXPECT_EQ(Links(old), (std::vector<std::vector<int>>{{0, 2, 5}}));
   File out;
   out.writeMemBlocks(4096);
   ASSERT_TRUE(old.save(out));
   out.setPos(0);
   EXPECT_EQ(out.getVarUInt(), 1u);
}

TEST(AreaPathFile, badBodiesLeaveItEmpty)
{
   struct Case { const char *what; std::string body; };
   const Case cases[] = {
      {"version 2",              Bytes().varUInt(2).u8(1).raw(ImageFile(4, 4, IMAGE_I8)).u32(0).b},
      {"65 x 65 cells",          Bytes().varUInt(1).u8(1).raw(ImageFile(65, 65, IMAGE_I8)).u32(0).b},
      {"two bytes a cell",       Bytes().varUInt(1).u8(1).raw(ImageFile(4, 4, IMAGE_R8G8)).u32(0).b},
      {"links past the end",     Bytes().varUInt(1).u8(1).raw(ImageFile(4, 4, IMAGE_I8)).u32(0x40000000u).u8(0).u8(1).u8(5).b},
      {"version 0 cut short",    Bytes().varUInt(0).zeros(1000).b},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      File f(c.body.data(), Long(c.body.size()));
      AreaPath p;
      p.needsIndex = 1;
      EXPECT_FALSE(p.load(f));
      EXPECT_EQ(p.cells.type, IMAGE_NONE);
      EXPECT_EQ(p.links.elms(), 0);
      EXPECT_EQ(p.links.maxElms(), 0u);
      EXPECT_EQ(p.groups, 0);
      EXPECT_EQ(p.needsIndex, 0);
   }
}
