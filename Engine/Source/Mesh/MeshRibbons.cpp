// A flat band along a network of edges: a quad per edge, mitred where edges meet, a fan filling every
// junction of three or more. u runs across the band (signed offset from the centre line), v along it (a
// distance flooded over the network, shortened downhill). The band lies in x-y; z comes from the vertices.
#include "Mesh/IndexGroups.h"
#include "Mesh/MeshGeometry.h"

#include <cmath>

namespace TG {

namespace {

constexpr Flt Eps      = 1.0f / 32768;             // 2^-15
constexpr Flt MinSine  = 0.70710677f;              // miters reach at most 1.4142 widths
constexpr Flt TwoPi    = 6.2831855f;

struct RibbonCorner {
   Vec   pos;
   Vec2  uv;
   Color color;
};

struct RibbonTri  { RibbonCorner c[3]; };
struct RibbonQuad { RibbonCorner c[4]; };

Vec2 Perp(const Vec2 &v) { return Vec2(-v.y, v.x); }

Vec2 Unit(const Vec2 &v)                           // a zero vector stays zero
{
   const Flt len = std::sqrt(v.x * v.x + v.y * v.y);
   return len > 0 ? Vec2(v.x / len, v.y / len) : v;
}

Flt CcwAngle(const Vec2 &from, const Vec2 &to)     // 0 up to 2 pi, counterclockwise from 'from' to 'to'
{
   if((from.x == 0 && from.y == 0) || (to.x == 0 && to.y == 0)) return 0;
   Flt a = AngleDelta(from, to);
   if(a < 0) a += TwoPi;
   return a >= TwoPi ? 0 : a;
}

struct Ribbons {
   const MeshGeometry &g;
   IndexGroups neighbours, vertexEdges;
   Memc<Flt>  distance;
   Memc<Byte> visited;

   explicit Ribbons(const MeshGeometry &geometry) : g(geometry) {}

   Flt width(Int v)const { return g.scalar() ? g.scalar()[v] : 1; }
   Color color(Int v)const { return g.color() ? g.color()[v] : Color{0, 0, 0, 0}; }

   void tables()
   {
      const Int n = g.vtxs(), m = g.edges();
      const VecI2 *const e = g.edgeVtx();
      g.vertexNeighbours(neighbours);
      vertexEdges.create(n, 0);
      for(Int i = 0; i < m; i++) { vertexEdges.group[e[i].c[0]].count++; vertexEdges.group[e[i].c[1]].count++; }
      vertexEdges.build();
      for(Int i = 0; i < m; i++)
         for(Int end = 0; end < 2; end++) { IndexGroup &gr = vertexEdges.group[e[i].c[end]]; gr.list[gr.count++] = i; }
   }

   // Distances grow along each edge's own direction and shrink against it; downhill steps count less.
   void flood()
   {
      const Int n = g.vtxs();
      const Vec *const p = g.pos();
      const VecI2 *const e = g.edgeVtx();
      distance.setNum(n);
      visited.setNum(n);
      for(Int v = 0; v < n; v++) { distance[v] = 0; visited[v] = 0; }
      Memc<Int> stack;
      for(Int start = 0; start < n; start++) {
         if(visited[start]) continue;
         visited[start] = 1;
         distance[start] = 0;
         stack.add(start);
         while(stack.elms()) {
            const Int a = stack[stack.elms() - 1];
            stack.removeLast();
            const IndexGroup &gr = vertexEdges.group[a];
            for(Int i = gr.count - 1; i >= 0; i--) {
               const VecI2 &edge = e[gr.list[i]];
               Int b;
               Flt sign;
               if     (!visited[edge.c[1]]) { b = edge.c[1]; sign =  1; }
               else if(!visited[edge.c[0]]) { b = edge.c[0]; sign = -1; }
               else continue;
               Flt l = (p[b] - p[a]).length();
               if(l != 0 && p[b].z < p[a].z) {
                  const Flt k = 1 - std::fabs(p[b].z - p[a].z) / l;
                  l *= 0.9f * k * k + 0.1f;
               }
               distance[b] = distance[a] + sign * l;
               visited[b] = 1;
               stack.add(b);
            }
         }
      }
   }

   // The neighbour next to 'other' in v's angle order: after it (step +1) or before it (-1); -1 when v has
   // a single neighbour.
   Int sideNeighbour(Int v, Int other, Int step)const
   {
      const IndexGroup &gr = neighbours.group[v];
      if(gr.count <= 1) return -1;
      for(Int i = 0; i < gr.count; i++)
         if(gr.list[i] == other) return gr.list[(i + step + gr.count) % gr.count];
      return -1;
   }

   // A band corner at vertex v of the edge (direction d from its first vertex to its second, seen as
   // 'along' from v); left is the +perp(d) side.
   RibbonCorner corner(Int v, Int side, const Vec2 &d, Bool atStart, Bool left, Flt &offset)const
   {
      const Vec *const p = g.pos();
      const Flt w = width(v);
      Vec2 dir;
      Flt length = w;
      if(side < 0) dir = left ? Perp(d) : Vec2(-Perp(d).x, -Perp(d).y);
      else {
         const Vec2 e = Unit(Vec2(p[side].x - p[v].x, p[side].y - p[v].y));
         const Vec2 mix = atStart ? Vec2(d.x - e.x, d.y - e.y) : Vec2(d.x + e.x, d.y + e.y);
         const Vec2 bis = Unit(Perp(mix));
         dir = left ? bis : Vec2(-bis.x, -bis.y);
         const Vec2 along = atStart ? d : Vec2(-d.x, -d.y);
         // left at the start and right at the end turn counterclockwise from the edge towards e
         const Bool ccw = atStart == left;
         const Flt a = ccw ? CcwAngle(along, e) : CcwAngle(e, along);
         const Flt s = std::sin(a / 2);
         length = w / std::fmax(s, MinSine);
      }
      offset = (dir.x == 0 && dir.y == 0) ? 0 : length;
      RibbonCorner c;
      c.pos = Vec(p[v].x + dir.x * length, p[v].y + dir.y * length, p[v].z);
      c.uv = Vec2(left ? -offset : offset, distance[v]);
      c.color = color(v);
      return c;
   }

   void build(Memc<RibbonTri> &tris, Memc<RibbonQuad> &quads)const
   {
      const Vec *const p = g.pos();
      const VecI2 *const e = g.edgeVtx();
      for(Int i = g.edges() - 1; i >= 0; i--) {
         const Int P = e[i].c[0], Q = e[i].c[1];
         const Vec2 d = Unit(Vec2(p[Q].x - p[P].x, p[Q].y - p[P].y));
         const Int lpN = sideNeighbour(P, Q, 1), rpN = sideNeighbour(P, Q, -1);
         const Int lqN = sideNeighbour(Q, P, -1), rqN = sideNeighbour(Q, P, 1);
         Flt lpo, rpo, lqo, rqo;
         const RibbonCorner lp = corner(P, lpN, d, true, true, lpo), rp = corner(P, rpN, d, true, false, rpo);
         const RibbonCorner lq = corner(Q, lqN, d, false, true, lqo), rq = corner(Q, rqN, d, false, false, rqo);
         if(lpN >= 0 && rpN >= 0 && lpN != rpN) tris.add(RibbonTri{{lp, rp, centre(P, lp, rp, lpo, rpo, -1)}});
         if(lqN >= 0 && rqN >= 0 && lqN != rqN) tris.add(RibbonTri{{rq, lq, centre(Q, lq, rq, lqo, rqo, 1)}});
         quads.add(RibbonQuad{{lp, lq, rq, rp}});
      }
   }

   // A junction fan's corner at the vertex itself: v moves back (start of an edge) or on (end) by the
   // distance to the middle of the two band corners.
   RibbonCorner centre(Int v, const RibbonCorner &l, const RibbonCorner &r, Flt lo, Flt ro, Flt sign)const
   {
      const Vec &at = g.pos()[v];
      const Flt mx = (l.pos.x + r.pos.x) / 2 - at.x, my = (l.pos.y + r.pos.y) / 2 - at.y;
      RibbonCorner c;
      c.pos = at;
      c.uv = Vec2((ro - lo) / 2, distance[v] + sign * std::sqrt(mx * mx + my * my));
      c.color = color(v);
      return c;
   }
};

} // namespace

MeshGeometry &MeshGeometry::edgesToRibbons()
{
   const Bool colors = color() != nullptr;
   Memc<RibbonTri>  tris;
   Memc<RibbonQuad> quadList;
   Bool usable = vtxs() && edges() && edgeVtx() && pos();
   for(Int i = 0; usable && i < edges(); i++)      // a band never leaves the vertices
      for(Int v : edgeVtx()[i].c) if(UInt(v) >= UInt(vtxs())) usable = false;
   if(usable) {
      Ribbons ribbons(*this);
      ribbons.tables();
      ribbons.flood();
      ribbons.build(tris, quadList);
   }

   const Int nt = tris.elms(), nq = quadList.elms();
   del();
   create(3 * nt + 4 * nq, 0, nt, nq, VERTEX_UV0 | (colors ? ULong(VERTEX_COLOR) : ULong(0)));
   Int v = 0;
   const auto put = [this, colors, &v](const RibbonCorner &c) {
      pos()[v] = c.pos;
      uv(0)[v] = c.uv;
      if(colors) color()[v] = c.color;
      return v++;
   };
   for(Int i = 0; i < nt; i++) for(Int k = 0; k < 3; k++) triVtx ()[i].c[k] = put(tris[i].c[k]);
   for(Int i = 0; i < nq; i++) for(Int k = 0; k < 4; k++) quadVtx()[i].c[k] = put(quadList[i].c[k]);
   weldVertices(VERTEX_UV0 | VERTEX_UV1 | VERTEX_UV2 | VERTEX_UV3, Eps, Eps);
   exclude(VERTEX_REPRESENTATIVE);
   return *this;
}

} // namespace TG
