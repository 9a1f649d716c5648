// Flagged edges walked into chains of corners, and the closed chains clipped into triangles, ear by ear,
// holes joined to the outline around them by a bridge. The planar work is in x-y; z only decides which
// nearby points may block an ear.
#include "Mesh/EdgeChain.h"
#include "Mesh/IndexGroups.h"
#include "Mesh/MeshGeometry.h"

#include "Graphics/Renderer/Draw2D.h"
#include "Memory/Sort.h"

#include <cmath>
#include <initializer_list>

namespace TG {

namespace {

constexpr Flt Eps      = 1.0f / 32768;             // 2^-15
constexpr Flt Eps2     = Eps * Eps;                // 2^-30, for squared distances
constexpr Flt TwoPi    = 6.2831855f;
// Compared with the distance along the ear's unit normal, so it is a length in mesh units and not
// a squared one.
constexpr Flt PlaneGap = 0.09f;                    // a point farther than this from an ear's plane never blocks it

Vec2 XY(const Vec &v) { return Vec2(v.x, v.y); }

// The corner list is linear while the chain is closed, so the ends wrap round here. A chain with a
// single corner gets that same corner back.
MemlNode *PrevCyclic(const EdgeChain &c, MemlNode *n) { return n->prev ? n->prev : c.corners.last (); }
MemlNode *NextCyclic(const EdgeChain &c, MemlNode *n) { return n->next ? n->next : c.corners.first(); }

Flt Cross2(const Vec2 &a, const Vec2 &b) { return a.x * b.y - a.y * b.x; }
Flt Dot2  (const Vec2 &a, const Vec2 &b) { return a.x * b.x + a.y * b.y; }

Flt DistSegment2(const Vec2 &p, const Vec2 &a, const Vec2 &b) // squared, x-y
{
   const Vec2 ab = b - a, ap = p - a;
   const Flt len2 = Dot2(ab, ab);
   // A zero-length segment takes t = 0 and so measures to a. The clamp on the next line turns the
   // distance to the line into one to the segment: for p (3, 4), a (0, 0), b (1, 0), t falls from
   // 3 to 1 and the result is 2*2 + 4*4 = 20.
   Flt t = len2 > 0 ? Dot2(ap, ab) / len2 : 0;
   t = t < 0 ? 0 : t > 1 ? 1 : t;
   const Vec2 d(ap.x - ab.x * t, ap.y - ab.y * t);
   return Dot2(d, d);
}

Flt DistTriangle2(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c) // squared, 0 inside the filled triangle
{
   const Flt d1 = Cross2(b - a, p - a), d2 = Cross2(c - b, p - b), d3 = Cross2(a - c, p - c);
   const Bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
   // Signs that do not conflict mean inside for either winding, and a zero counts for both sides,
   // so border points are inside. The area test is needed because points on one line with a flat
   // triangle give three zeros wherever they lie; those go on to the segment distances.
   if(!(neg && pos) && Cross2(b - a, c - a) != 0) return 0;
   return std::fmin(DistSegment2(p, a, b), std::fmin(DistSegment2(p, b, c), DistSegment2(p, c, a)));
}

Bool InsideBarycentric(const Vec2 &p, const Vec2 &a, const Vec2 &b, const Vec2 &c) // all weights >= 0; true for a zero-area triangle
{
   const Flt area = Cross2(b - a, c - a);
   if(area == 0) return true;
   // Dividing by the signed area makes the weights the same for both windings.
   const Flt u = Cross2(b - p, c - p) / area, v = Cross2(c - p, a - p) / area, w = Cross2(a - p, b - p) / area;
   return u >= 0 && v >= 0 && w >= 0;
}

struct SortedCorner {
   Flt       angle;
   MemlNode *corner;
};

Int CompareSortedCorners(const SortedCorner &a, const SortedCorner &b) { return a.angle < b.angle ? -1 : a.angle > b.angle ? 1 : 0; }

// The clipping state: the chains in list order (null once finished or bridged away), the chains met at
// every vertex and the point grid of the vertices still on some chain.
struct EarClipper {
   const Vec           *pos;
   Int                  vertices;
   // Entries are nulled and never taken out, because vertexChains stores indices into this array.
   Memc<EdgeChain *>    chains;
   IndexGroups          vertexChains;              // per vertex: chain indices, one entry per corner
   IndexGroups          cells;
   // The cell lists stay as built; clearing this flag is what takes a vertex out of the grid.
   Memc<Byte>           inGrid;
   RectGrid             grid;
   Memc<VecI3>          emitted;

   Int indexOf(const EdgeChain *c)const { for(Int i = 0; i < chains.elms(); i++) if(chains[i] == c) return i; return -1; }

   void cellOf(const Vec &p, Int &col, Int &row)const
   {
      // clamped as floats first, so far-off or NaN coordinates never reach the integer conversion
      const auto cell = [](Flt offset, Flt size, Int count) {
         // With size 2 and count 4, offset 5 gives cell 2, offset 100 gives 3 and offset -1 gives
         // 0. NaN fails both comparisons below and lands in cell 0, as does everything when size
         // is 0.
         const Flt f = size > 0 ? std::floor(offset / size) : 0;
         return f >= Flt(count - 1) ? count - 1 : f >= 0 ? Int(f) : 0;
      };
      col = cell(p.x - grid.rect.min.x, grid.cellWidth , grid.columns);
      row = cell(p.y - grid.rect.min.y, grid.cellHeight, grid.rows);
   }

   void build(Meml<EdgeChain> &list)
   {
      // The array points into the caller's list, so that list must outlive the clipper.
      for(MemlNode *n = list.first(); n; n = n->next) chains.add(static_cast<EdgeChain *>(n->elm()));
      Rect r{XY(pos[0]), XY(pos[0])};
      for(Int v = 1; v < vertices; v++) {
         r.min.x = std::fmin(r.min.x, pos[v].x); r.min.y = std::fmin(r.min.y, pos[v].y);
         r.max.x = std::fmax(r.max.x, pos[v].x); r.max.y = std::fmax(r.max.y, pos[v].y);
      }
      grid.set(r, vertices);
      cells.create(grid.columns * grid.rows, vertices);
      for(Int v = 0; v < vertices; v++) {
         Int col, row;
         cellOf(pos[v], col, row);
         cells.elementGroup[v] = row * grid.columns + col;
         cells.group[row * grid.columns + col].count++;
      }
      cells.build();

      vertexChains.create(vertices, 0);
      // Counted first so that the lists can be laid out, then filled by the second walk below. A
      // chain that passes a vertex twice is listed there twice.
      for(Int i = 0; i < chains.elms(); i++)
         for(MemlNode *n = chains[i]->corners.first(); n; n = n->next) vertexChains.group[CornerOf(n).vertex].count++;
      vertexChains.build();
      inGrid.setNum(vertices);
      for(Int v = 0; v < vertices; v++) inGrid[v] = 1; // every vertex starts in the grid; one leaves it with its last chain
      for(Int i = 0; i < chains.elms(); i++)
         for(MemlNode *n = chains[i]->corners.first(); n; n = n->next) {
            IndexGroup &g = vertexChains.group[CornerOf(n).vertex];
            g.list[g.count++] = i;
         }
   }

   // The corner's entry leaves its vertex's chain list, the vertex the grid when no chain is left there.
   void removeCorner(Int chain, MemlNode *corner)
   {
      // Read first, since the last step takes the corner out of the chain.
      const Int v = CornerOf(corner).vertex;
      IndexGroup &g = vertexChains.group[v];
      // One entry goes per call: a chain that still has another corner here keeps its other entry,
      // and the vertex stays in the grid.
      for(Int i = g.count - 1; i >= 0; i--)
         if(g.list[i] == chain) {
            for(Int j = i + 1; j < g.count; j++) g.list[j - 1] = g.list[j];
            g.count--;
            break;
         }
      if(!g.count) inGrid[v] = 0;
      chains[chain]->removeCorner(corner);
   }

   // The blocking vertex of the ear (prev, cur, next), -1 for none.
   Int blocker(Int prev, Int cur, Int next, Bool strict)const
   {
      const Vec &a = pos[prev], &b = pos[cur], &c = pos[next];
      Vec normal = Cross(b - a, c - a);
      normal.normalize();
      // Widened by Eps because the strict test also accepts points up to Eps outside the triangle,
      // and those may lie in a neighbouring cell.
      const Flt minX = std::fmin(a.x, std::fmin(b.x, c.x)) - Eps, maxX = std::fmax(a.x, std::fmax(b.x, c.x)) + Eps;
      const Flt minY = std::fmin(a.y, std::fmin(b.y, c.y)) - Eps, maxY = std::fmax(a.y, std::fmax(b.y, c.y)) + Eps;
      Int c0, r0, c1, r1;
      cellOf(Vec(minX, minY, 0), c0, r0);
      cellOf(Vec(maxX, maxY, 0), c1, r1);
      Int best = -1;
      Flt bestDist = 0;
      for(Int row = r0; row <= r1; row++)
         for(Int col = c0; col <= c1; col++) {
            const IndexGroup &g = cells.group[row * grid.columns + col];
            for(Int i = g.count - 1; i >= 0; i--) {
               const Int v = g.list[i];
               // The ear's own corners are told by index, so a different vertex at the same
               // position can still block.
               if(!inGrid[v] || v == prev || v == cur || v == next) continue;
               const Vec &p = pos[v];
               // Written as a negated comparison so that a NaN distance skips the point.
               if(!(std::fabs(Dot(p - a, normal)) <= PlaneGap)) continue;
               const Bool inside = strict ? DistTriangle2(XY(p), XY(a), XY(b), XY(c)) <= Eps2
                                          : InsideBarycentric(XY(p), XY(a), XY(b), XY(c));
               if(!inside) continue;
               // Measured to the two sides that meet at cur and not to the cut from next to prev.
               // The smallest distance wins, and on a tie the first one found stays.
               const Flt d = std::fmin(DistSegment2(XY(p), XY(a), XY(b)), DistSegment2(XY(p), XY(b), XY(c)));
               if(best < 0 || d < bestDist) { best = v; bestDist = d; }
            }
         }
      return best;
   }

   // The hole to join at the blocking vertex b, or -1.
   Int holeAt(Int b, Int current)const
   {
      const IndexGroup &g = vertexChains.group[b];
      Int hole = -1;
      for(Int i = g.count - 1; i >= 0; i--) {
         const Int c = g.list[i];
         // The chain is blocked by one of its own vertices, so no bridge helps, even when a hole
         // touches the same vertex.
         if(c == current) return -1;
         if(chains[c] && chains[c]->isHole()) hole = c;
      }
      return hole;
   }

   // Splices the hole into the chain by walking to cur, across to b, once round the hole back to
   // b, and back to cur. Chain 0 1 2 3 with cur at 1 and hole 4 5 6 with b = 5 become 0 1 5 6 4 5
   // 1 2 3: both bridge ends appear twice, so the chain grows by the hole's corners plus two.
   void bridge(Int current, MemlNode *cur, Int holeIndex, Int b)
   {
      EdgeChain &chain = *chains[current], &hole = *chains[holeIndex];
      MemlNode *k = nullptr;
      for(MemlNode *n = hole.corners.last(); n; n = n->prev) if(CornerOf(n).vertex == b) { k = n; break; }
      // The hole's corners now belong to the current chain, so their entries must name it;
      // otherwise holeAt and removeCorner would look for an index that is no longer in use.
      for(MemlNode *n = hole.corners.first(); n; n = n->next) {
         IndexGroup &g = vertexChains.group[CornerOf(n).vertex];
         for(Int i = 0; i < g.count; i++) if(g.list[i] == holeIndex) g.list[i] = current;
      }
      Memc<Int> order;
      for(MemlNode *n = chain.corners.first(); n; n = n->next) { order.add(CornerOf(n).vertex); if(n == cur) break; }
      for(MemlNode *n = k; n; n = n->next) order.add(CornerOf(n).vertex);
      for(MemlNode *n = hole.corners.first(); n; n = n->next) { order.add(CornerOf(n).vertex); if(n == k) break; }
      for(MemlNode *n = cur; n; n = n->next) order.add(CornerOf(n).vertex);
      const Bool angles = chain.anglesValid || hole.anglesValid;
      // Only after order is complete, as it is read from these nodes. Every node pointer the
      // caller sorted dies here too, so clip has to start a new pass after a bridge.
      chain.corners.del();
      // The joined chain no longer knows its source edges; each corner gets -1.
      for(Int i = 0; i < order.elms(); i++) chain.corners.New() = EdgeChainCorner{order[i], -1, 0};
      chain.anglesValid = 0;
      if(angles) chain.setAngles();
      chain.winding = 0;
      chains[holeIndex] = nullptr;
   }

   // Clips ears of one chain until it is finished or no corner can be clipped in this pass.
   void clip(Int index, Bool strict)
   {
      Memc<SortedCorner> sorted;
      // Each round sorts afresh, sharpest corner first, and ends after one change, because a cut
      // alters the angles of both neighbours and a bridge replaces all corners. A round either
      // removes a corner or uses up a hole, so the loop ends.
      for(;;) {
         EdgeChain &chain = *chains[index];
         sorted.clear();
         for(MemlNode *n = chain.corners.first(); n; n = n->next) sorted.add(SortedCorner{CornerOf(n).angle, n});
         sorted.sort(CompareSortedCorners);
         Bool again = false;
         for(Int s = 0; s < sorted.elms() && !again; s++) {
            const Flt angle = sorted[s].angle;
            // About Eps below pi. The order is ascending, so all later corners are flat or reflex
            // as well.
            if(angle >= 3.1415622f) break;
            if(angle <= Eps) continue;
            MemlNode *const cur = sorted[s].corner, *const prevNode = PrevCyclic(chain, cur), *const nextNode = NextCyclic(chain, cur);
            const Int p = CornerOf(prevNode).vertex, c = CornerOf(cur).vertex, n = CornerOf(nextNode).vertex;
            if(strict) {
               // Each corner must lie more than Eps from the line through the other two. Slivers
               // are put off to the lenient pass, so that better ears go first.
               const Vec2 a = XY(pos[p]), b = XY(pos[c]), d = XY(pos[n]);
               if(!(DistLine2(a, b, d) > Eps2 && DistLine2(b, d, a) > Eps2 && DistLine2(d, a, b) > Eps2)) continue;
            }
            const Int block = blocker(p, c, n, strict);
            if(block < 0) {
               emitted.add(VecI3{{p, c, n}});
               removeCorner(index, cur);
               // Two corners enclose nothing. They leave through removeCorner so that their
               // vertices stop blocking other chains. A chain of four corners emits two triangles
               // before it gets here.
               if(chain.corners.elms() <= 2) {
                  while(chain.corners.first()) removeCorner(index, chain.corners.first());
                  chains[index] = nullptr;
                  return;
               }
               again = true;
               continue;
            }
            const Int hole = holeAt(block, index);
            if(hole >= 0) { bridge(index, cur, hole, block); again = true; }
         }
         if(!again) return;
      }
   }

   // Squared x-y distance of p from the line through a and b (the distance to a when they coincide).
   static Flt DistLine2(const Vec2 &p, const Vec2 &a, const Vec2 &b)
   {
      const Vec2 ab = b - a, ap = p - a;
      const Flt len2 = Dot2(ab, ab);
      if(!(len2 > 0)) return Dot2(ap, ap);
      // The cross product is the distance times the length of ab: for a (0, 0), b (2, 0), p (1, 3)
      // it is 6, and 36 / 4 = 9.
      const Flt c = Cross2(ab, ap);
      return c * c / len2;
   }
};

} // namespace

// ---------------------------------------------------------------------------------------------

void EdgeChain::del()
{
   corners.del();
   anglesValid = 0;
   tag = 0;
   // Only let go, not freed: edgeChains sets it to the mesh's own position array.
   positions = nullptr;
   winding = 0;
}

Flt EdgeChain::angleAt(MemlNode *corner)const
{
   if(!positions) return 0;
   const Vec &here = positions[CornerOf(corner).vertex];
   const Vec &prev = positions[CornerOf(PrevCyclic(*this, corner)).vertex];
   const Vec &next = positions[CornerOf(NextCyclic(*this, corner)).vertex];
   const Flt turn = AngleDelta(Vec2(prev.x - here.x, prev.y - here.y), Vec2(next.x - here.x, next.y - here.y)) / TwoPi;
   // Wraps the turn into one revolution: a delta of -pi/2 is -0.25 turns, its floor is -1, and
   // 0.75 turns give 3*pi/2.
   return (turn - std::floor(turn)) * TwoPi;
}

void EdgeChain::setAngles()
{
   for(MemlNode *n = corners.first(); n; n = n->next) CornerOf(n).angle = angleAt(n);
   anglesValid = 1;
}

// Decides by the mean corner angle and caches the answer in winding: 0 unknown, 1 outline, 2 hole.
// A square outline sums to 2*pi, below 4*pi; walked the other way its corners measure 3*pi/2 each
// and sum to 6*pi, so it is a hole. Cutting corners keeps the answer, while bridge resets it.
Bool EdgeChain::isHole()
{
   if(winding == 2) return true;
   if(winding == 1) return false;
   if(!corners.elms()) return false;
   if(!anglesValid) setAngles();
   Dbl sum = 0;
   Int count = 0;
   for(MemlNode *n = corners.first(); n; n = n->next) {
      const Flt a = CornerOf(n).angle;
      // Spikes near 0 or a full turn are left out, since rounding can throw them to either end of
      // the range and tip the sum.
      if(a > Eps && a < 6.283155f) { sum += a; count++; }
   }
   winding = sum > count * 3.14159265358979 ? 2 : 1;
   return winding == 2;
}

void EdgeChain::removeCorner(MemlNode *corner)
{
   if(!corner) return;
   // The neighbours are looked up while the corner is still linked; theirs are the only angles its
   // removal changes.
   MemlNode *const prev = corners.elms() > 1 ? PrevCyclic(*this, corner) : nullptr;
   MemlNode *const next = corners.elms() > 1 ? NextCyclic(*this, corner) : nullptr;
   corners.remove(corner);
   if(!corners.elms()) { winding = 0; anglesValid = 0; return; }
   if(anglesValid) {
      CornerOf(prev).angle = angleAt(prev);
      if(next != prev) CornerOf(next).angle = angleAt(next);
   }
}

// ---------------------------------------------------------------------------------------------

void MeshGeometry::edgeChains(MemPtr<EdgeChain> out)const
{
   out.clear();
   const Int n = edges();
   if(!vtxs() || !n || !edgeFlags() || !edgeVtx()) return;
   for(Int i = 0; i < n; i++)                      // a walk never leaves the vertices
      for(Int v : edgeVtx()[i].c) if(UInt(v) >= UInt(vtxs())) return;

   // A working copy: the walk clears a bit for each direction it uses, and the mesh keeps its own
   // flags. Bit 2 walks an edge from c[0] to c[1], bit 1 from c[1] to c[0], so an edge with both
   // is walked once each way.
   Memc<Byte> flags;
   flags.setNum(n);
   for(Int i = 0; i < n; i++) flags[i] = edgeFlags()[i];
   IndexGroups around;
   vertexEdges(around, true);
   const VecI2 *const e = edgeVtx();

   for(Int start = n - 1; start >= 0; start--)
      for(Byte dir : {Byte(2), Byte(1)}) {
         if(!(flags[start] & dir)) continue;
         EdgeChain &chain = out.New();
         chain.tag = edgeTag() ? edgeTag()[start] : -1;
         chain.positions = pos();
         flags[start] &= Byte(~dir);
         Int from = dir == 2 ? e[start].c[0] : e[start].c[1];
         Int to   = dir == 2 ? e[start].c[1] : e[start].c[0];
         Int edge = start;
         for(;;) {
            // A corner stores its vertex and the edge leaving it. The vertex where the walk stops
            // is not added, since in a closed loop it is the first one: edges 0-1, 1-2, 2-0, all
            // with bit 2, give the corners 2 0 1.
            chain.corners.New() = EdgeChainCorner{from, edge, 0};
            const IndexGroup &g = around.group[to];
            Int at = -1;
            for(Int i = g.count - 1; i >= 0; i--) if(g.list[i] == edge) { at = i; break; }
            if(at < 0) break;
            Int taken = -1;
            Bool pending = false;
            // Goes round the vertex's list from the entry after the arriving edge. An edge that
            // can only arrive belongs to another walk and claims the next edge that can only
            // leave. With arrive, leave, leave in that order, the first two pair up and the third
            // is taken.
            for(Int k = 1; k <= g.count; k++) {
               const Int cand = g.list[(at + k) % g.count];
               const Bool endsHere = e[cand].c[1] == to;
               const Byte leave = endsHere ? 1 : 2, arrive = endsHere ? 2 : 1;
               const Bool canLeave = flags[cand] & leave, canArrive = flags[cand] & arrive;
               if(!pending) {
                  if(canLeave) { taken = cand; flags[cand] &= Byte(~leave); break; }
                  if(canArrive) pending = true;
               }
               else if(canLeave && !canArrive) pending = false;
            }
            if(taken < 0) break;
            from = to;
            to = e[taken].c[0] == from ? e[taken].c[1] : e[taken].c[0];
            edge = taken;
         }
         if(chain.corners.elms() <= 2) out.removeLast();
      }
}

MeshGeometry &MeshGeometry::triangulateEdgeLoops()
{
   if(!vtxs() || !edges() || !edgeFlags()) return *this;
   Meml<EdgeChain> list;
   edgeChains(list);

   EarClipper clipper;
   clipper.pos = pos();
   clipper.vertices = vtxs();
   clipper.build(list);
   for(Int i = 0; i < clipper.chains.elms(); i++) clipper.chains[i]->setAngles();
   // All chains get the strict pass before any gets the lenient one. Holes are never clipped
   // themselves; they yield triangles only once bridged into an outline.
   for(Bool strict : {true, false})
      for(Int i = 0; i < clipper.chains.elms(); i++) {
         if(!clipper.chains[i] || clipper.chains[i]->isHole()) continue;
         clipper.clip(i, strict);
      }

   // The old faces go, and with them the edges' references to them, before the new triangles are
   // taken over.
   exclude(EDGE_FACES | TRI_ALL | QUAD_ALL);
   MeshGeometry made;
   made.create(0, 0, clipper.emitted.elms(), 0, 0);
   for(Int i = 0; i < clipper.emitted.elms(); i++) made.triVtx()[i] = clipper.emitted[i];
   takeKind(GEOM_TRI, made);
   return *this;
}

} // namespace TG
