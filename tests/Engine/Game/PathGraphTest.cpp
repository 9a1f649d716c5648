// The world's path graph over hand-drawn area grids: '.' is a blocked cell, a digit the cell's group.
#include <gtest/gtest.h>

#include "Game/World.h"
#include "Graphics/Pixel/ImageType.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

using namespace TG;
using namespace TG::Game;

namespace {

struct PathGraph : testing::Test {
   WorldManager w;

   void SetUp() override { w.name = "Paths"; w.mode = 2; }
   void TearDown() override { w.del(); }

   Area &addArea(Int x, Int y, const std::vector<std::string> &rows, Int groups, std::vector<AreaPathLink> links = {})
   {
      Area &a = *static_cast<Area *>(w.cells.get(x, y)->data);
      a.state = 3;
      w.activeAreas.add(&a);
      a.data = new Area::Data(&a);
      AreaPath *const path = new AreaPath;
      a.data->areaPath = path;
      const Int n = Int(rows.size());
      EXPECT_TRUE(path->cells.createMemory(n, n, IMAGE_R8_SIGN));
      EXPECT_TRUE(path->cells.lock(LOCK_WRITE));
      for(Int r = 0; r < n; r++)
         for(Int c = 0; c < n; c++) path->cells.lockData[r * path->cells.pitch + c] = rows[r][c] == '.' ? AreaPath::Blocked : Byte(rows[r][c] - '0');
      path->cells.unlock();
      path->groups = Byte(groups);
      for(const AreaPathLink &l : links) path->links.add(l);
      return a;
   }

   Int node(const Area &a, Int group) const { return a.data->firstPathCell + group; }

   // a node's links as (area x, area y, group) -> cost
   std::map<std::tuple<Int, Int, Int>, Int> linksOf(Int i) const
   {
      std::map<std::tuple<Int, Int, Int>, Int> out;
      const PathNode &nd = w.pathNodes[i];
      for(Int l = nd.firstLink; l < nd.firstLink + nd.linkCount; l++)
      {
         const PathNode &t = w.pathNodes[w.pathLinks[l].target];
         out[{t.areaOrFirst[0], t.areaOrFirst[1], t.group}] = w.pathLinks[l].cost;
      }
      return out;
   }
};

std::vector<std::string> Square(Int n, char c) { return std::vector<std::string>(size_t(n), std::string(size_t(n), c)); }

} // namespace

TEST_F(PathGraph, borderLinksFaceTheNeighboursColumnAndDiagonalsNeedAnOpenCellBetween)
{
   w.procGen.pathCells = 4;
   // this area's column 0: rows 1 and 2 in group 0, the corners blocked
   Area &a = addArea(0, 0, {".000", "0000", "0000", ".000"}, 1);
   // the neighbour at x - 1: its column 3 has one group per row
   addArea(-1, 0, {"...0", "...1", "...2", "...3"}, 4);
   // a second pair where the only diagonals pass between two blocked cells
   Area &c = addArea(0, 5, {"....", "0...", "....", "...."}, 1);
   addArea(-1, 5, {"...0", "....", "...1", "...."}, 2);
   w.rebuildPathGraph();

   using K = std::tuple<Int, Int, Int>;
   EXPECT_EQ(linksOf(node(a, 0)), (std::map<K, Int>{{{-1, 0, 0}, 7}, {{-1, 0, 1}, 5}, {{-1, 0, 2}, 5}, {{-1, 0, 3}, 7}}));
   EXPECT_TRUE(linksOf(node(c, 0)).empty());
}

TEST_F(PathGraph, cornerCellsLinkIntoTheDiagonalNeighbourOnlyPastAnOpenCell)
{
   w.procGen.pathCells = 4;
   const std::vector<std::string> cornerOnly = {"0...", "....", "....", "...."};
   const std::vector<std::string> lastCell   = {"....", "....", "....", "...0"};
   const std::vector<std::string> topRight   = {"...0", "....", "....", "...."};
   // (0, 0)'s corner: straight into (-1, 0), diagonally into (-1, -1) past (-1, 0)'s open cell
   Area &a = addArea(0, 0, cornerOnly, 1);
   addArea(-1, 0, topRight, 1);
   addArea(-1, -1, lastCell, 1);
   // (10, 0)'s corner: only the diagonal neighbour, both cells between it blocked or missing
   Area &b = addArea(10, 0, cornerOnly, 1);
   addArea(9, -1, lastCell, 1);
   w.rebuildPathGraph();
   using K = std::tuple<Int, Int, Int>;
   EXPECT_EQ(linksOf(node(a, 0)), (std::map<K, Int>{{{-1, 0, 0}, 5}, {{-1, -1, 0}, 7}}));
   EXPECT_TRUE(linksOf(node(b, 0)).empty());
}

TEST_F(PathGraph, clusteringOverOneArea)
{
   w.procGen.pathCells = 4;
   const auto grid = Square(4, '0');
   struct Row { const char *what; Int groups; std::vector<AreaPathLink> links; };
   {
      SCOPED_TRACE("no links: isolated nodes, no cluster");
      addArea(0, 0, grid, 2);
      w.rebuildPathGraph();
      ASSERT_EQ(w.pathNodes.elms(), 2);
      for(Int i = 0; i < 2; i++)
      {
         EXPECT_EQ(w.pathNodes[i].linkCount, 0);
         EXPECT_EQ(w.pathNodes[i].parent, -1);
         EXPECT_EQ(w.pathNodes[i].next, i);
         EXPECT_EQ(w.pathNodes[i].isGroup, 1);
      }
      w.del(); w.name = "Paths"; w.mode = 2; w.procGen.pathCells = 4;
   }
   {
      SCOPED_TRACE("one link {0, 1, 3}: one cluster of two, no cluster links; the costs 7 then 5 keep 5");
      addArea(0, 0, grid, 2, {{0, 1, 3}});
      addArea(3, 0, grid, 2, {{0, 1, 5}, {0, 1, 7}});
      w.rebuildPathGraph();
      ASSERT_EQ(w.pathNodes.elms(), 6);
      const Area &a = *static_cast<Area *>(w.cells.find(0, 0)->data);
      const Int n0 = node(a, 0), n1 = node(a, 1);
      const Int u = w.pathNodes[n0].parent;
      ASSERT_GE(u, 4);
      EXPECT_EQ(w.pathNodes[n1].parent, u);
      EXPECT_EQ(w.pathNodes[u].isGroup, 0);
      EXPECT_EQ(w.pathNodes[u].linkCount, 0);
      EXPECT_EQ(w.pathNodes[n0].next, n1);
      EXPECT_EQ(w.pathNodes[n1].next, n0);
      EXPECT_EQ(linksOf(n0), (std::map<std::tuple<Int, Int, Int>, Int>{{{0, 0, 1}, 3}}));
      const Area &b = *static_cast<Area *>(w.cells.find(3, 0)->data);
      EXPECT_EQ(linksOf(node(b, 0)), (std::map<std::tuple<Int, Int, Int>, Int>{{{3, 0, 1}, 5}}));
      w.del(); w.name = "Paths"; w.mode = 2; w.procGen.pathCells = 4;
   }
   {
      SCOPED_TRACE("a waiting node between rings of 3 and 2 joins the ring of 2");
      const Area &a = addArea(0, 0, grid, 6, {{0, 1, 5}, {0, 2, 5}, {3, 4, 5}, {2, 5, 5}, {4, 5, 5}});
      w.rebuildPathGraph();
      const Int x = w.pathNodes[node(a, 0)].parent, y = w.pathNodes[node(a, 3)].parent;
      ASSERT_GE(x, 6);
      ASSERT_GE(y, 6);
      EXPECT_NE(x, y);
      EXPECT_EQ(w.pathNodes[node(a, 1)].parent, x);
      EXPECT_EQ(w.pathNodes[node(a, 2)].parent, x);
      EXPECT_EQ(w.pathNodes[node(a, 4)].parent, y);
      EXPECT_EQ(w.pathNodes[node(a, 5)].parent, y);
      // the ring of y holds three members now
      Int len = 1;
      for(Int m = w.pathNodes[node(a, 3)].next; m != node(a, 3) && len < 10; m = w.pathNodes[m].next) len++;
      EXPECT_EQ(len, 3);
      // the two clusters link each other, and one level above them they form a cluster of their own
      ASSERT_EQ(w.pathNodes[x].linkCount, 1);
      EXPECT_EQ(w.pathLinks[w.pathNodes[x].firstLink].target, y);
      EXPECT_EQ(w.pathNodes[x].parent, w.pathNodes[y].parent);
      EXPECT_GE(w.pathNodes[x].parent, 0);
   }
}

TEST_F(PathGraph, gridsOfAnotherSizeGiveNoBorderLinks)
{
   // the world's 32 cells per side beside a 16 x 16 grid: nothing of it is read
   addArea(0, 0, Square(32, '0'), 1);
   addArea(-1, 0, Square(16, '0'), 1);
   w.rebuildPathGraph();
   ASSERT_EQ(w.pathNodes.elms(), 2);
   EXPECT_EQ(w.pathNodes[0].linkCount, 0);
   EXPECT_EQ(w.pathNodes[1].linkCount, 0);
}
