/*
 * Builds the graph for path finding over the loaded areas, in levels that grow coarser.
 * WorldManager::rebuildPathGraph first makes one node for each cell group of each area, then has
 * AreaPath::linkCells join the groups inside an area and across its borders, and finally gathers
 * linked nodes into clusters until a level yields no new one. Everything goes into the world's
 * shared pathNodes and pathLinks, which refer to each other by index, so after the initial clear
 * they are only appended to. The nodes of all areas must exist before the first area is linked,
 * because links point into neighbouring areas.
 */
#include "Game/PathGraph.h"

#include "Game/World.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace TG::Game {

// Cell (x, y) is stored at y * Side + x and carries its own coordinates. A grid that already has
// the full size is left alone, counter included.
void PathGrid::create()
{
   if(width == Side && height == Side) return;
   cells.setNumDiscard(Side * Side);
   for(Int y = 0; y < Side; y++)
      for(Int x = 0; x < Side; x++) cells[y * Side + x] = {0, 0, x, y};
   width = height = Side;
   counter = 0;
}

namespace {

constexpr Byte Blocked     = AreaPath::Blocked;
constexpr Int  ScratchSide = 256;          // groups per area, and pending links per group
constexpr Int  MaxLinks    = 255;          // linkCount is one byte

// One area's cells as n x n bytes with its first node; usable only when its image is exactly
// n x n of one byte per cell, so a grid of another size is never read past its end.
struct AreaCells {
   std::vector<Byte> bytes;
   Int  first  = -1;
   Int  groups = 0;
   Bool usable = false;

   // Copies the cells out, so the image is locked only during the copy. On false, usable stays
   // false and the area counts as missing.
   Bool take(AreaPath &path, const Int firstNode, const Int n)
   {
      Image &img = path.cells;
      // hwType is checked before it indexes ImageTypeInfos; as a UInt, a negative value becomes
      // large and fails too.
      if(img.mode != IMAGE_MEMORY || img.mips != 1 || img.d != 1 || img.w != n || img.h != n || UInt(img.hwType) >= UInt(IMAGE_TYPES)) return false;
      const ImageTypeInfo &t = ImageTypeInfos[img.hwType];
      if(t.compressed || t.blockBytes != 1 || !img.lock(LOCK_READ)) return false;
      bytes.resize(size_t(n) * size_t(n));
      // Copied row by row, since the image's pitch may be larger than n.
      for(Int y = 0; y < n; y++) std::copy_n(img.lockData + Long(y) * img.pitch, n, bytes.data() + size_t(y) * size_t(n));
      img.unlock();
      first  = firstNode;
      groups = path.groups;
      usable = true;
      return true;
   }
};

struct PendingLink { Int target; Byte cost; };

// Links are collected here by group first, because those of one group turn up in several passes
// while pathLinks needs them side by side.
struct Scratch {
   PendingLink links[ScratchSide][ScratchSide];
   Int         counts[ScratchSide];

   // a target already listed keeps the smaller cost; past the table's room a link is dropped
   void add(const Int group, const Int target, const Byte cost)
   {
      Int &n = counts[group];
      for(Int i = n; i-- > 0; )
         if(links[group][i].target == target)
         {
            links[group][i].cost = std::min(links[group][i].cost, cost);
            return;
         }
      if(n < ScratchSide) links[group][n++] = {target, cost};
   }
};

Bool Loaded(const Area *a) { return a && (a->state == 2 || a->state == 3); }

} // namespace

} // namespace TG::Game

namespace TG {

using namespace Game;

// Expects firstPathCell to be up to date in every loaded area. An early return adds no links for
// this area's nodes.
void AreaPath::linkCells(Area &area)
{
   if(!area.data || !area.data->areaPath || !area.world) return;
   WorldManager &w = *area.world;
   const Int n = w.procGen.pathCells;
   if(n < 1 || n > MaxSide) return;

   // the 3 x 3 neighbourhood, [dy + 1][dx + 1]; the centre is this area
   AreaCells around[3][3];
   if(!around[1][1].take(*area.data->areaPath, area.data->firstPathCell, n)) return;
   for(Int dy = -1; dy <= 1; dy++)
      for(Int dx = -1; dx <= 1; dx++)
      {
         if(!dx && !dy) continue;
         _Cell *const cell = w.cells.find(area.key.x + dx, area.key.y + dy);
         Area *const a = cell ? static_cast<Area *>(cell->data) : nullptr;
         if(Loaded(a) && a->data && a->data->areaPath && a->data->firstPathCell >= 0)
            around[dy + 1][dx + 1].take(*a->data->areaPath, a->data->firstPathCell, n);
      }

   // a cell by its position relative to this area's corner, in whichever area holds it; -1 when
   // blocked, missing or naming a group its area does not have
   const auto node = [&](const Int x, const Int y) -> Int {
      // One step outside selects the neighbour, and the subtraction wraps the coordinate into it:
      // with n = 32, x = -1 is column 31 of the area before and x = 32 is column 0 of the one
      // after.
      const Int ax = x < 0 ? -1 : x >= n ? 1 : 0, ay = y < 0 ? -1 : y >= n ? 1 : 0;
      const AreaCells &c = around[ay + 1][ax + 1];
      if(!c.usable) return -1;
      const Byte b = c.bytes[size_t(y - ay * n) * size_t(n) + size_t(x - ax * n)];
      return b == Blocked || b >= c.groups ? -1 : c.first + b;
   };
   const AreaCells &me = around[1][1];
   // Gives the group's number within this area, which is its row in the scratch table, where node
   // gives an index into pathNodes. It has no bounds check, so x and y must lie inside the area.
   const auto group = [&](const Int x, const Int y) -> Int {
      const Byte b = me.bytes[size_t(y) * size_t(n) + size_t(x)];
      return b == Blocked || b >= me.groups ? -1 : b;
   };

   // The table takes about half a megabyte, too much for the stack, so each thread allocates it
   // once and keeps it. Only the counts need clearing, as entries beyond them aren't read.
   static thread_local std::unique_ptr<Scratch> scratchHolder;
   if(!scratchHolder) scratchHolder = std::make_unique<Scratch>();
   Scratch &s = *scratchHolder;
   std::fill_n(s.counts, ScratchSide, 0);

   // borders: the cell straight across (5) and the two diagonal ones (7), a diagonal only when
   // one of the two cells it passes between is walkable
   struct Side { Int ox, oy; Bool alongX; Int fixed; };
   const Side sides[4] = {{-1, 0, false, 0}, {1, 0, false, n - 1}, {0, -1, true, 0}, {0, 1, true, n - 1}};
   // p leaves out both corner cells, so the cells beside it at p - 1 and p + 1 are still inside
   // this area, as group requires. The corners have their own pass below.
   for(const Side &side : sides)
      for(Int p = 1; p <= n - 2; p++)
      {
         const Int tx = side.alongX ? p : side.fixed, ty = side.alongX ? side.fixed : p;
         const Int g = group(tx, ty);
         if(g < 0) continue;
         const Int fx = tx + side.ox, fy = ty + side.oy;
         const Int straight = node(fx, fy);
         // The costs 5 and 7 stand in the ratio 1.4, close to the square root of 2 by which a
         // diagonal step is longer.
         if(straight >= 0) s.add(g, straight, 5);
         for(const Int d : {-1, 1})
         {
            const Int ax = side.alongX ? d : 0, ay = side.alongX ? 0 : d;
            const Int diagonal = node(fx + ax, fy + ay);
            if(diagonal >= 0 && (straight >= 0 || group(tx + ax, ty + ay) >= 0)) s.add(g, diagonal, 7);
         }
      }

   // corners: every direction leaving the area
   const Int corners[4][2] = {{0, 0}, {n - 1, 0}, {0, n - 1}, {n - 1, n - 1}};
   const Int dirs[8][2] = {{1, -1}, {0, -1}, {-1, -1}, {1, 0}, {-1, 0}, {1, 1}, {0, 1}, {-1, 1}};
   for(const auto &c : corners)
   {
      const Int g = group(c[0], c[1]);
      if(g < 0) continue;
      for(const auto &d : dirs)
      {
         const Int qx = c[0] + d[0], qy = c[1] + d[1];
         // Steps that stay inside are left to the area's own links. With n = 1 the border pass is
         // empty and all four corners are the same cell; add() then merges the repeats.
         if(qx >= 0 && qx < n && qy >= 0 && qy < n) continue;
         const Int target = node(qx, qy);
         if(target < 0) continue;
         // From corner (0, 0) the step (-1, 1) passes between (-1, 0) in the neighbour and (0, 1)
         // in this area. node resolves both, and one walkable cell is enough.
         if(!d[0] || !d[1]) s.add(g, target, 5);
         else if(node(qx, c[1]) >= 0 || node(c[0], qy) >= 0) s.add(g, target, 7);
      }
   }

   // inside the area: only its own links
   const AreaPath &path = *area.data->areaPath;
   for(Int i = path.links.elms(); i-- > 0; )
   {
      const AreaPathLink &l = path.links[i];
      if(l.a >= me.groups || l.b >= me.groups) continue;
      // A stored link names its pair of groups once, so it is entered in both directions.
      s.add(l.a, me.first + l.b, l.cost);
      s.add(l.b, me.first + l.a, l.cost);
   }

   for(Int g = me.groups; g-- > 0; )
   {
      PathNode &nd = w.pathNodes[me.first + g];
      const Int count = std::min(s.counts[g], MaxLinks);
      // A node's links are one unbroken run from firstLink on, so they must all be added before
      // the next node's.
      nd.firstLink = w.pathLinks.elms();
      nd.linkCount = Byte(count);
      for(Int i = count; i-- > 0; ) w.pathLinks.add(PathLink{s.links[g][i].target, s.links[g][i].cost});
   }
}

} // namespace TG

namespace TG::Game {

void WorldManager::rebuildPathGraph()
{
   pathNodes.clear();
   pathLinks.clear();

   Memc<Area *> loaded;
   for(Memc<Area *> *list : {&activeAreas, &inactiveAreas})
      for(Int i = 0; i < list->elms(); i++) loaded.add((*list)[i]);

   for(Int i = loaded.elms(); i-- > 0; )
   {
      Area &area = *loaded[i];
      Area::Data *const data = area.data;
      if(!data) continue;
      if(!data->areaPath) { data->firstPathCell = -1; continue; }
      // An area's nodes follow one another, so group g is node firstPathCell + g. linkCells and
      // the area's neighbours count on that. indexCells must run before groups is read.
      data->firstPathCell = pathNodes.elms();
      if(data->areaPath->needsIndex) data->areaPath->indexCells();
      for(Int g = 0; g < data->areaPath->groups; g++)
      {
         const Int self = pathNodes.elms();
         pathNodes.add(PathNode{data->firstPathCell + g, 1, 0, 0, -1, self, {area.key.x, area.key.y}, g});
      }
   }
   for(Int i = loaded.elms(); i-- > 0; ) AreaPath::linkCells(*loaded[i]);

   // a ring's length counted from a node; bounded by the node count should a ring ever be broken
   const auto ringLength = [&](const Int from) {
      Int len = 1;
      for(Int m = pathNodes[from].next; m != from && len <= pathNodes.elms(); m = pathNodes[m].next) len++;
      return len;
   };

   // Each round clusters the nodes from levelStart to levelEnd and appends the clusters behind
   // them as the next level. A cluster starts with at least two nodes, so a level of 1000 nodes
   // yields at most 500 clusters and the rounds come to an end.
   for(Int levelStart = 0;;)
   {
      const Int levelEnd = pathNodes.elms();
      Memc<Int> waiting;
      for(Int i = levelStart; i < levelEnd; i++)
      {
         if(!pathNodes[i].linkCount || pathNodes[i].parent >= 0) continue;
         const Int first = pathNodes[i].firstLink, count = pathNodes[i].linkCount;
         Bool free = false;
         // A node starts a cluster only if a linked node is still without one. Otherwise it waits
         // to join an existing cluster and doesn't become a cluster of one.
         for(Int l = first + count; l-- > first; ) { const Int t = pathLinks[l].target; if(t != i && pathNodes[t].parent < 0) { free = true; break; } }
         if(!free) { waiting.add(i); continue; }
         const Int u = pathNodes.elms();
         pathNodes.add(PathNode{0, 0, 0, 0, -1, u, {i, 0}, 0});
         // The members form a ring through next. For node 0 with links to 1 and 2, taken from the
         // last, 2 points to 0, 1 to 2 and finally 0 to 1.
         Int prev = i;
         for(Int l = first + count; l-- > first; )
         {
            const Int t = pathLinks[l].target;
            if(t == i || pathNodes[t].parent >= 0) continue;
            pathNodes[t].parent = u;
            pathNodes[t].next   = prev;
            prev = t;
         }
         pathNodes[i].parent = u;
         pathNodes[i].next   = prev;
      }

      for(Int w = waiting.elms(); w-- > 0; )
      {
         const Int i = waiting[w];
         // A later node of the first pass may have claimed it in the meantime.
         if(pathNodes[i].parent >= 0) continue;
         const Int first = pathNodes[i].firstLink, count = pathNodes[i].linkCount;
         Int best = -1, bestLen = 0;
         for(Int l = first + count; l-- > first; )
         {
            const Int t = pathLinks[l].target;
            if(pathNodes[t].parent < 0) continue;
            // Joining the smallest neighbouring cluster keeps the sizes even; on a tie the one met
            // first stays.
            const Int len = ringLength(t);
            if(best < 0 || len < bestLen) { best = t; bestLen = len; }
         }
         if(best < 0) continue;
         pathNodes[i].parent = pathNodes[best].parent;
         // The node goes in right behind best, so it must take over best's next before that is
         // redirected.
         pathNodes[i].next   = pathNodes[best].next;
         pathNodes[best].next = i;
      }

      const Int levelClusters = pathNodes.elms();
      // This waits until every member of the level has its final parent. The members' links are
      // then lifted to their clusters, with one link for each other cluster at the lowest cost:
      // costs 7 and 5 into the same cluster become a single link of 5.
      for(Int c = levelEnd; c < levelClusters; c++)
      {
         Memc<PathLink> found;
         const Int start = pathNodes[c].areaOrFirst[0];
         Int m = start, steps = 0;
         do
         {
            const Int first = pathNodes[m].firstLink, count = pathNodes[m].linkCount;
            for(Int l = first + count; l-- > first; )
            {
               const Int p = pathNodes[pathLinks[l].target].parent;
               if(p < 0 || p == c) continue;
               Int e = found.elms();
               while(e-- > 0) if(found[e].target == p) break;
               if(e >= 0) found[e].cost = std::min(found[e].cost, pathLinks[l].cost);
               else       found.add(PathLink{p, pathLinks[l].cost});
            }
            // The walk ends back at the first member; the step limit stops it should the ring not
            // close.
            m = pathNodes[m].next;
         } while(m != start && ++steps <= levelClusters);
         const Int count = std::min(found.elms(), MaxLinks);
         pathNodes[c].firstLink = pathLinks.elms();
         pathNodes[c].linkCount = Byte(count);
         for(Int e = count; e-- > 0; ) pathLinks.add(found[e]);
      }

      if(levelClusters == levelEnd) break;
      levelStart = levelEnd;
   }
}

} // namespace TG::Game
