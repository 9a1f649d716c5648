/*
 * Drives the sparse grid of Cells through single gets and finds, rectangle creation, bound
 * searches and whole deletion. A Grid hooks the create and deleteData callbacks and mirrors the
 * live leaves in an ordered map, so the tests can compare the tree with the map and count callback
 * calls. Leaves carry payloads; the inner nodes that join them are made without a create call. The
 * last test mixes these operations at random, checks the lookup table after each round and
 * compares allocation counts at the end.
 */
#include <gtest/gtest.h>

#include "Game/Cells.h"
#include "Memory/Mem.h"

#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <utility>

using namespace TG;

namespace {

using Key = std::pair<Int, Int>;

// Payloads are the creation number as a pointer: nothing allocated beside the nodes.
struct Grid {
   Cells                 cells;
   std::map<Key, Ptr>    made;             // every leaf's payload, as created
   // The creation count doubles as the payload source. It is incremented before use, so the first
   // payload is 1 and no leaf gets a null one.
   Int                   creates = 0, deletes = 0;

   // create is handed the user pointer, but deleteData receives just the cell, so it has to reach
   // the map through CurrentGrid. Both key the map by the leaf's own coordinates, which for a leaf
   // are x0 and y0.
   Grid()
   {
      cells.user = this;
      cells.create = [](_Cell &cell, const Vec2i &xy, const Ptr user) {
         Grid &g = *static_cast<Grid *>(user);
         cell.data = reinterpret_cast<Ptr>(std::intptr_t(++g.creates));
         EXPECT_EQ(g.made.count({xy.x, xy.y}), 0u) << "a live leaf made twice: " << xy.x << ", " << xy.y;
         g.made[{xy.x, xy.y}] = cell.data;
      };
      cells.deleteData = [](_Cell &cell) { CurrentGrid->deletes++; CurrentGrid->made.erase({cell.x0, cell.y0}); cell.data = nullptr; };
      CurrentGrid = this;
   }
  // Deletion has to run here, while made still exists: members go in reverse order, so the map
  // would be gone before cells, and deleteData erases from it.
  ~Grid() { cells.del(); }

   // The Grid constructed last. Two Grids alive at once would send both their deletions to the
   // newer one, so the tests keep each in its own scope.
   static inline Grid *CurrentGrid = nullptr;
};

struct Bounds { Int minX, minY, maxX, maxY; };

// Needs a non-null root. The minima start at INT_MAX and the maxima at INT_MIN, so the first leaf
// met replaces them.
Bounds SearchBounds(const Cells &cells)
{
   Bounds b{INT_MAX, INT_MAX, INT_MIN, INT_MIN};
   cells.root->minX(b.minX); cells.root->minY(b.minY); cells.root->maxX(b.maxX); cells.root->maxY(b.maxY);
   return b;
}

// The outer limits of a node, both ends inclusive. The dividers x1 and x2 lie between x0 and x3.
void ExpectRange(const _Cell &c, Int x0, Int x3, Int y0, Int y3)
{
   EXPECT_EQ(c.x0, x0); EXPECT_EQ(c.x3, x3); EXPECT_EQ(c.y0, y0); EXPECT_EQ(c.y3, y3);
}

} // namespace

TEST(Cells, rootStartsAsTheFirstLeafAndWidensByThreesAroundIt)
{
   {
      Grid g;
      _Cell *const first = g.cells.get(0, 0);
      EXPECT_EQ(g.cells.root, first);
      EXPECT_TRUE(first->leaf());
      _Cell *const right = g.cells.get(1, 0);
      _Cell *const root = g.cells.root;
      // Cell 1 lies outside the one-cell root, so a 3 by 3 node replaces it. The old root becomes
      // the middle child, index 4, and the new leaf its right neighbour, index 5.
      ExpectRange(*root, -1, 1, -1, 1);
      EXPECT_EQ(root->children[4], first);
      EXPECT_EQ(root->children[5], right);
      EXPECT_EQ(first->parent, root);
      // Two leaves, two calls: the joining root was made without one.
      EXPECT_EQ(g.creates, 2);
   }
   {
      Grid g;
      _Cell *const first = g.cells.get(2, 0);
      g.cells.get(3, 0);
      // Here the block is 2..4 rather than 1..3, the neighbour of -1..1 in a row of threes. The
      // first leaf at 2 therefore sits in the left column, index 3.
      ExpectRange(*g.cells.root, 2, 4, -1, 1);
      EXPECT_EQ(g.cells.root->children[3], first);
   }
}

TEST(Cells, farPointStartsFromTheWidestRootThenTakesTheWholePlane)
{
   Grid g;
   // One column past the widest block of threes around the origin: 3^20 = 3486784401 columns reach
   // from -1743392200 to 1743392200.
   _Cell *const far = g.cells.get(1743392201, -5);
   _Cell *const root = g.cells.root;
   ExpectRange(*root, INT_MIN, INT_MAX, INT_MIN, INT_MAX);
   const _Cell *const middle = root->children[4];
   ASSERT_NE(middle, nullptr);
   ExpectRange(*middle, -1743392200, 1743392200, -1743392200, 1743392200);
   // x1 and x2 are the last columns of the left and middle thirds. Each third has 1162261467
   // columns, so the left one ends at -1743392200 + 1162261467 - 1 = -581130734.
   EXPECT_EQ(middle->x1, -581130734);      // the thirds of 3^20 columns
   EXPECT_EQ(middle->x2, 581130733);
   EXPECT_EQ(far->x0, 1743392201);
   EXPECT_EQ(far->y0, -5);
   // both ends of the plane are reachable under it
   EXPECT_EQ(g.cells.get(INT_MIN, INT_MAX)->x0, INT_MIN);
   EXPECT_EQ(g.cells.get(INT_MAX, INT_MIN)->y0, INT_MIN);
   EXPECT_EQ(g.cells.find(1743392201, -5), far);
   // The far cell and the two corners. Neither the plane-wide root nor its middle child counts as
   // a creation.
   EXPECT_EQ(g.creates, 3);
}

TEST(Cells, findCreatesNothingAndGetCreatesOnce)
{
   Grid g;
   // No root exists yet; the next two finds miss with a root that is a single leaf.
   EXPECT_EQ(g.cells.find(4, 4), nullptr);
   g.cells.get(0, 0);
   EXPECT_EQ(g.cells.find(4, 4), nullptr);
   EXPECT_EQ(g.cells.find(INT_MIN, 0), nullptr);
   EXPECT_EQ(g.creates, 1);
   _Cell *const c = g.cells.get(4, 4);
   EXPECT_EQ(g.creates, 2);
   EXPECT_EQ(g.cells.get(4, 4), c);
   EXPECT_EQ(g.cells.find(4, 4), c);
   EXPECT_EQ(g.creates, 2);
}

TEST(Cells, createRectOfOneCellCreatesAndVisitsThatLeafOnce)
{
   Grid g;
   std::vector<Key> visited;
   // The rectangle includes both corners, so equal corners mean one cell. The visitor's pointer is
   // separate from cells.user, which still reaches create.
   g.cells.createRect({{7, -3}, {7, -3}}, [](_Cell &c, const Ptr v) { static_cast<std::vector<Key> *>(v)->push_back({c.x0, c.y0}); }, &visited);
   EXPECT_EQ(visited, (std::vector<Key>{{7, -3}}));
   EXPECT_EQ(g.creates, 1);
   visited.clear();
   g.cells.createRect({{8, 0}, {7, 0}}, [](_Cell &c, const Ptr v) { static_cast<std::vector<Key> *>(v)->push_back({c.x0, c.y0}); }, &visited);
   EXPECT_TRUE(visited.empty());           // an inverted rectangle holds no cell
   EXPECT_EQ(g.creates, 1);
}

TEST(Cells, createRectVisitsColumnBlocksInOrder)
{
   Grid g;
   g.cells.get(0, 0);
   g.cells.get(1, 0);                      // root -1..1 x -1..1: leaves are its thirds
   std::vector<Key> visited;
   g.cells.createRect({{0, 0}, {1, 1}}, [](_Cell &c, const Ptr v) { static_cast<std::vector<Key> *>(v)->push_back({c.x0, c.y0}); }, &visited);
   // x is the outer order and y the inner one. Two of the four leaves existed already; the other
   // two are created on the way and visited in the same sequence.
   EXPECT_EQ(visited, (std::vector<Key>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
}

TEST(Cells, boundSearchesReportTheLeaves)
{
   Grid g;
   g.cells.get(-6, 9);
   Bounds b = SearchBounds(g.cells);
   EXPECT_EQ(b.minX, -6); EXPECT_EQ(b.maxX, -6); EXPECT_EQ(b.minY, 9); EXPECT_EQ(b.maxY, 9);
   g.cells.get(40, -2);
   g.cells.get(3, 100);
   b = SearchBounds(g.cells);
   // Each limit comes from a leaf: -6 from the first, 40 and -2 from the second, 100 from the
   // third. The wider ranges of the inner nodes must not show through.
   EXPECT_EQ(b.minX, -6); EXPECT_EQ(b.maxX, 40); EXPECT_EQ(b.minY, -2); EXPECT_EQ(b.maxY, 100);
}

TEST(CellsDeathTest, leafWithDataAndNoDataDestructorEndsTheProgram)
{
   EXPECT_EXIT(
      {
         Cells cells;
         cells.create = [](_Cell &c, const Vec2i &, Ptr) { c.data = &c; };
         cells.get(0, 0);
         cells.get(5, 5);
         cells.del();
      },
      testing::ExitedWithCode(255), "'_Cell.del' Cell has data but no data destructor");
}

// Random gets, finds, rectangles (some across the table), bound searches and whole deletions
// against an ordered map, with the table's rectangle moved between rounds.
TEST(Cells, behavesLikeAnOrderedMapOfCells)
{
   // Taken before the inner block and compared after it, when the Grid and its map have been
   // destroyed.
   const Int before = LiveAllocationsNow();
   {
      Grid g;
      std::mt19937 rng(1234);
      // Nine draws in ten fall on the 61 by 61 cells around the origin, so gets and finds often
      // meet existing leaves. The rest reach out to 1000 or across the whole plane, which forces
      // wide roots.
      const auto coord = [&]() -> Int {
         const UInt pick = rng() % 100;
         if(pick < 90) return Int(rng() % 61) - 30;
         if(pick < 97) return Int(rng() % 2001) - 1000;
         return Int(rng());                // anywhere in the plane
      };
      // The ASSERT leaves just this lambda on a null cell, so the caller carries on with its next
      // operation.
      const auto check = [&](const _Cell *c, Int x, Int y) {
         ASSERT_NE(c, nullptr);
         EXPECT_TRUE(c->leaf());
         EXPECT_EQ(c->x0, x);
         EXPECT_EQ(c->y0, y);
         EXPECT_EQ(c->data, g.made.at({x, y}));
      };
      Int deletedWithData = 0;
      for(Int round = 0; round < 100; round++)
      {
         const Int tx = Int(rng() % 41) - 20, ty = Int(rng() % 41) - 20;
         // The table covers 1 to 20 cells each way and moves while leaves of earlier rounds are
         // still alive, so it has to pick those up too.
         g.cells.resizeTable({{tx, ty}, {tx + Int(rng() % 20), ty + Int(rng() % 20)}});
         for(Int op = 0; op < 1000; op++)
         {
            const UInt kind = rng() % 100;
            const Int x = coord(), y = coord();
            if(kind < 40) check(g.cells.get(x, y), x, y);
            else if(kind < 75)
            {
               const _Cell *const c = g.cells.find(x, y);
               if(g.made.count({x, y})) check(c, x, y); else EXPECT_EQ(c, nullptr);
            }
            else if(kind < 95)
            {
               const Int bx = Int(rng() % 61) - 30, by = Int(rng() % 61) - 30;
               // Corners are inclusive, so a step of 0 to 3 gives 1 to 4 cells a side. With bx 5,
               // ex 7 and by = ey = -1 the expected count is 3 * 1 = 3.
               const Long ex = std::min<Long>(Long(bx) + rng() % 4, INT_MAX), ey = std::min<Long>(Long(by) + rng() % 4, INT_MAX);
               std::map<Key, Int> seen;
               g.cells.createRect({{bx, by}, {Int(ex), Int(ey)}}, [](_Cell &c, const Ptr v) { (*static_cast<std::map<Key, Int> *>(v))[{c.x0, c.y0}]++; }, &seen);
               EXPECT_EQ(Long(seen.size()), (ex - bx + 1) * (ey - by + 1));
               for(const auto &[k, n] : seen)
               {
                  EXPECT_EQ(n, 1);
                  EXPECT_GE(k.first, bx); EXPECT_LE(k.first, ex); EXPECT_GE(k.second, by); EXPECT_LE(k.second, ey);
                  EXPECT_TRUE(g.made.count(k));
               }
            }
            else if(kind < 99)
            {
               // An empty map means a null root, which SearchBounds would dereference.
               if(g.made.empty()) continue;
               Int x0 = INT_MAX, y0 = INT_MAX, x1 = INT_MIN, y1 = INT_MIN;
               for(const auto &[k, p] : g.made) { x0 = std::min(x0, k.first); x1 = std::max(x1, k.first); y0 = std::min(y0, k.second); y1 = std::max(y1, k.second); }
               const Bounds b = SearchBounds(g.cells);
               EXPECT_EQ(b.minX, x0); EXPECT_EQ(b.maxX, x1); EXPECT_EQ(b.minY, y0); EXPECT_EQ(b.maxY, y1);
            }
            else if(rng() % 20 == 0)
            {
               // About one operation in 2000 gets here, some 50 over the run. Each leaf must pass
               // through deleteData exactly once, so the counter rises by the number of live
               // leaves.
               const Int had = Int(g.made.size());
               const Int deletesBefore = g.deletes;
               g.cells.del();
               EXPECT_EQ(g.deletes - deletesBefore, had);
               deletedWithData += had;
               EXPECT_EQ(g.cells.root, nullptr);
               EXPECT_TRUE(g.made.empty());
            }
         }
         // every table entry names the leaf of its cell, or nothing
         for(Int y = g.cells.minY; y <= g.cells.maxY; y++)
            for(Int x = g.cells.minX; x <= g.cells.maxX; x++)
            {
               const _Cell *const c = g.cells.tableSlot(x, y);
               if(g.made.count({x, y})) check(c, x, y); else EXPECT_EQ(c, nullptr);
            }
         // Stops after the first failing round, since the tree and the map may disagree from then
         // on.
         if(HasFailure()) break;
      }
      const Int left = Int(g.made.size());
      g.cells.del();
      // Equality shows that no deleteData call happened outside the whole deletions, for instance
      // while the table was moved.
      EXPECT_EQ(g.deletes, deletedWithData + left);
      g.cells.table.del();
   }
   EXPECT_EQ(LiveAllocationsNow(), before);
}
