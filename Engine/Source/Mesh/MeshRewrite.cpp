// Rewrites that change element counts: the result is built in a second geometry that receives the
// surviving elements in their old order, indices are renumbered through an old-to-new table (-1 for a
// dropped element) and the result is swapped in. Adjacency is dropped, never patched.
#include "Mesh/MeshComponents.h"
#include "Memory/Memb.h"
#include "Memory/Memc.h"

namespace TG {

namespace {

// Welds, filters, splits and flips the elements of a geometry, and renumbers bone references. The
// rewrites that drop elements first write a 0/1 keep flag per element, and the sums of those flags
// size the output before anything is copied. Triangles made from quads go after the surviving
// triangles. Rewrites that drop vertices build a whole new geometry and swap it in, while the
// face-only ones build just triangles and quads and hand them over with takeKind, so positions can
// be read until then. weldVertices can run removeDegenerateFaces on its result before the swap.
constexpr ULong FaceAdjacency = TRI_FACES | TRI_EDGES | QUAD_FACES | QUAD_EDGES | EDGE_FACES;

using KeepList  = Memt<Byte, 65536>;
using IndexList = Memt<Int, 16384>;

// The corners are vertex numbers of the source geometry. weldVertices still has to map them when
// it writes the triangle, whereas removeDegenerateFaces stores them as they are because its
// vertices do not move.
struct QuadTriangle {                              // a triangle left of a quad, with the quad it came from
   VecI3 corners;
   Int   quad;
};

// Each corner strictly farther than limit from the line through the other two.
Bool PassesHeight(const Vec &a, const Vec &b, const Vec &c, Flt limit2)
{
   const Vec *const p[3] = {&a, &b, &c};
   for(Int k = 0; k < 3; k++) {
      const Vec &corner = *p[k], &from = *p[(k + 1) % 3];
      const Vec line = *p[(k + 2) % 3] - from;
      // The cross product's length is height times base length, so comparing squares needs no root
      // or division. With a base of 4, a height of 0.05 and a limit of 0.1, 0.04 > 0.16 is false
      // and the triangle fails. A zero-length base gives 0 > 0 and fails too, and the negated test
      // also rejects NaN.
      if(!(Cross(corner - from, line).length2() > limit2 * line.length2())) return false;
   }
   return true;
}

// Both corners of one diagonal strictly farther than limit from the line through the other diagonal.
Bool DiagonalClear(const Vec &e0, const Vec &e1, const Vec &l0, const Vec &l1, Flt limit2)
{
   const Vec line = l1 - l0;
   const Flt l2 = line.length2();
   // A diagonal of zero length gives 0 > 0, so a quad that repeats a corner fails without a
   // separate check for duplicates.
   return Cross(e0 - l0, line).length2() > limit2 * l2 && Cross(e1 - l0, line).length2() > limit2 * l2;
}

// Counts a value only at its first appearance: {5, 7, 7, 9} gives 3. The scan is quadratic, which
// is fine for the three or four corners passed here.
Int Distinct(const Int *v, Int n)
{
   Int distinct = 0;
   for(Int i = 0; i < n; i++) {
      Bool seen = false;
      for(Int j = 0; j < i; j++) seen |= v[j] == v[i];
      distinct += !seen;
   }
   return distinct;
}

// The triangle a welded quad with exactly three distinct corners leaves, in quad order.
VecI3 WeldedQuadTriangle(const VecI4 &old, const Int (&m)[4])
{
   const Int a = old.c[0], b = old.c[1], c = old.c[2], d = old.c[3];
   // Exactly one pair of corners is equal here, so dropping one of the two leaves three distinct
   // corners. Mapped corners {5, 7, 7, 9} reach the last return, which drops c and leaves 5, 7, 9.
   if(m[0] == m[1]) return {{b, c, d}};
   if(m[3] == m[0] || m[3] == m[1]) return {{a, b, c}};
   return {{a, b, d}};
}

struct FaceKeeps {                                 // one flag list for the edges, triangles and quads of a geometry
   explicit FaceKeeps(const MeshGeometry &g)
   {
      // The sum is taken in Long so that three large counts cannot overflow before the check
      // below.
      const Long n = Long(g.edges()) + g.tris() + g.quads();
      if(n > INT_MAX_) ContainerExit("'Memt.addNum' size too big");
      flags.setNum(Int(n));
      // The three pointers are consecutive ranges of one buffer: with 5 edges, 3 triangles and 2
      // quads they start at 0, 5 and 8. They point into flags, so that list must not be resized
      // afterwards. Nothing is set here; the user writes each flag it passes on.
      edges = flags.data();
      tris  = edges + g.edges();
      quads = tris + g.tris();
   }
   KeepList flags;
   Byte *edges, *tris, *quads;
};

// Callers must widen to Long before adding, otherwise the sum would overflow before this check
// sees it.
Int CheckedCount(Long n, CChar8 *what)
{
   if(n > INT_MAX_) ContainerExit(what);
   return Int(n);
}

} // namespace

MeshGeometry &MeshGeometry::weldVertices(ULong mask, Flt positionTolerance, Flt degenerateLimit)
{
   // Written as a negation so that a NaN tolerance is refused along with negative ones.
   if(!(positionTolerance >= 0)) return *this;
   setRepresentatives(mask, positionTolerance, 0.9999995f, false);
   const Int n = vtxs();
   const Int *const rep = representative();
   KeepList keepV;
   keepV.setNum(n);
   Int kept = 0;
   for(Int i = 0; i < n; i++) kept += keepV[i] = rep[i] == i;
   // With nothing welded, the geometry is not rebuilt and the degenerate pass is not run either;
   // only adjacency goes.
   if(kept == n) return exclude(ADJACENCY_ALL);

   IndexList table;
   table.setNum(n);
   // Survivors are numbered first, so the next loop can look up a representative wherever it lies.
   // With rep {0, 1, 0, 3} this writes 0, 1 and 2 for vertices 0, 1 and 3, then vertex 2 takes 0
   // from vertex 0. It relies on each representative representing itself.
   for(Int i = 0, next = 0; i < n; i++) if(keepV[i]) table[i] = next++;
   for(Int i = 0; i < n; i++) if(!keepV[i]) table[i] = table[rep[i]];
   exclude(ADJACENCY_ALL);
   // The unsigned compare also catches negative numbers. All out-of-range corners become -1 and
   // therefore count as equal to one another in the tests below.
   const auto map = [&table, n](Int v) { return UInt(v) < UInt(n) ? table[v] : -1; };

   FaceKeeps faceKeep(*this);
   Byte *const keepE = faceKeep.edges, *const keepT = faceKeep.tris, *const keepQ = faceKeep.quads;
   Memb<QuadTriangle> made(32);
   Int keptQ = 0, keptT = 0, keptE = 0;
   for(Int i = 0; i < quads(); i++) {
      if(!quadVtx()) { keptQ += keepQ[i] = 1; continue; }
      const VecI4 &q = quadVtx()[i];
      const Int m[4] = {map(q.c[0]), map(q.c[1]), map(q.c[2]), map(q.c[3])};
      const Int distinct = Distinct(m, 4);
      // Four distinct corners keep the quad, three turn it into a triangle, and fewer make it
      // vanish.
      keptQ += keepQ[i] = distinct == 4;
      if(distinct == 3) made.New() = {WeldedQuadTriangle(q, m), i};
   }
   for(Int i = 0; i < tris(); i++) {
      if(!triVtx()) { keptT += keepT[i] = 1; continue; }
      const VecI3 &t = triVtx()[i];
      const Int m[3] = {map(t.c[0]), map(t.c[1]), map(t.c[2])};
      keptT += keepT[i] = Distinct(m, 3) == 3;
   }
   for(Int i = 0; i < edges(); i++) keptE += keepE[i] = !edgeVtx() || map(edgeVtx()[i].c[0]) != map(edgeVtx()[i].c[1]);

   ULong outMask = components() | BASE_COMPONENTS;
   // Triangles made from quads inherit the quad's normal, flags and tag, so the output needs those
   // triangle arrays even if the source had none.
   if(made.elms()) {
      if(quadNormal()) outMask |= TRI_NORMAL;
      if(quadFlags ()) outMask |= TRI_FLAGS;
      if(quadTag   ()) outMask |= TRI_TAG;
   }
   MeshGeometry out;
   out.create(kept, keptE, CheckedCount(Long(keptT) + made.elms(), "'Memb.addNum' size too big"), keptQ, outMask);
   // Arrays the source lacks have nothing to copy for the surviving elements, so they are cleared
   // before keepFrom fills the rest.
   out.zeroArrays(out.components() & ~components());
   out.keepFrom(*this, {keepV.data(), keepE, keepT, keepQ}, table);
   for(Int i = 0; i < made.elms(); i++) {
      const QuadTriangle &m = made[i];
      const Int t = keptT + i;
      for(Int k = 0; k < 3; k++) out.triVtx()[t].c[k] = map(m.corners.c[k]);
      if(out.triNormal()) out.triNormal()[t] = quadNormal() ? quadNormal()[m.quad] : Vec(0, 0, 0);
      if(out.triFlags ()) out.triFlags ()[t] = quadFlags () ? quadFlags ()[m.quad] : 0;
      if(out.triTag   ()) out.triTag   ()[t] = quadTag   () ? quadTag   ()[m.quad] : -1;
   }
   // Works on the welded result, so faces flattened by the moved corners are found as well. A
   // negative limit turns the pass off.
   if(degenerateLimit >= 0) out.removeDegenerateFaces(degenerateLimit);
   return swap(out);
}

MeshGeometry &MeshGeometry::keepVertices(CMemPtr<Byte> keep)
{
   exclude(ADJACENCY_ALL);
   const Int n = vtxs();
   IndexList table;
   BuildKeepRemap(table, keep, n);
   // The range test comes first because the table may only be read for valid vertex numbers. An
   // element survives only if all its corners do.
   const auto kept = [&table, n](Int v) { return UInt(v) < UInt(n) && table[v] >= 0; };
   KeepList keepV;
   keepV.setNum(n);
   FaceKeeps faceKeep(*this);
   Byte *const keepE = faceKeep.edges, *const keepT = faceKeep.tris, *const keepQ = faceKeep.quads;
   Int counts[GEOM_KINDS] = {};
   for(Int i = 0; i < n; i++) counts[GEOM_VERTEX] += keepV[i] = table[i] >= 0;
   for(Int i = 0; i < edges(); i++) {
      const Int *const v = edgeVtx() ? edgeVtx()[i].c : nullptr;
      counts[GEOM_EDGE] += keepE[i] = !v || (kept(v[0]) && kept(v[1]));
   }
   for(Int i = 0; i < tris(); i++) {
      const Int *const v = triVtx() ? triVtx()[i].c : nullptr;
      counts[GEOM_TRI] += keepT[i] = !v || (kept(v[0]) && kept(v[1]) && kept(v[2]));
   }
   for(Int i = 0; i < quads(); i++) {
      const Int *const v = quadVtx() ? quadVtx()[i].c : nullptr;
      counts[GEOM_QUAD] += keepQ[i] = !v || (kept(v[0]) && kept(v[1]) && kept(v[2]) && kept(v[3]));
   }
   MeshGeometry out;
   out.create(counts[GEOM_VERTEX], counts[GEOM_EDGE], counts[GEOM_TRI], counts[GEOM_QUAD], components());
   out.zeroArrays(out.components() & ~components());
   out.keepFrom(*this, {keepV.data(), keepE, keepT, keepQ}, table);
   return swap(out);
}

MeshGeometry &MeshGeometry::removeDegenerateFaces(Flt limit)
{
   const Vec *const p = pos();
   if(!p) return *this;
   // Squaring loses the sign, so a negative limit acts like its positive counterpart here. A limit
   // of 0 still drops faces without area, since the height tests are strict.
   const Flt limit2 = limit * limit;
   FaceKeeps faceKeep(*this);
   Byte *const keepT = faceKeep.tris, *const keepQ = faceKeep.quads;
   Int keptT = 0, keptQ = 0;
   const VecI3 *const tv = triVtx();
   for(Int i = tris() - 1; i >= 0; i--) {
      const Int *const v = tv ? tv[i].c : nullptr;
      // Corners index the positions without a range check, so they must be valid vertex numbers.
      keptT += keepT[i] = !v || (Distinct(v, 3) == 3 && PassesHeight(p[v[0]], p[v[1]], p[v[2]], limit2));
   }
   Memc<QuadTriangle> made;
   const auto add = [&made](Int a, Int b, Int c, Int quad) { made.New() = {{{a, b, c}}, quad}; };
   const VecI4 *const qv = quadVtx();
   // Running backwards puts the triangles made from the last quad first in the list, while
   // surviving faces keep their order.
   for(Int i = quads() - 1; i >= 0; i--) {
      if(!qv) { keptQ += keepQ[i] = 1; continue; }
      const Int a = qv[i].c[0], b = qv[i].c[1], c = qv[i].c[2], d = qv[i].c[3];
      const Bool keepQuad = DiagonalClear(p[a], p[c], p[b], p[d], limit2) && DiagonalClear(p[b], p[d], p[a], p[c], limit2);
      keptQ += keepQ[i] = keepQuad;
      if(keepQuad) continue;
      const auto passes = [&](Int x, Int y, Int z) { return PassesHeight(p[x], p[y], p[z], limit2); };
      // Splitting along b-d is tried first, then along a-c, then whichever single half still
      // passes; if none does, the quad vanishes. For a (0,0), b (2,0), c (4,0), d (0,4), b lies on
      // the line a-c, so the quad fails, but a,b,d and b,c,d both pass with a limit of 0.1.
      if(passes(a, b, d)) { add(a, b, d, i); if(passes(b, c, d)) add(b, c, d, i); }
      else if(passes(a, b, c)) { add(a, b, c, i); if(passes(c, d, a)) add(c, d, a, i); }
      else if(passes(b, c, d)) add(b, c, d, i);
      else if(passes(c, d, a)) add(c, d, a, i);
   }
   // Leaving before the exclude below keeps adjacency when no face changes.
   if(keptT == tris() && keptQ == quads()) return *this;

   exclude(FaceAdjacency);
   const ULong had = components();
   ULong faceMask = had & (TRI_ALL | QUAD_ALL);
   if(made.elms()) {
      if(quadFlags ()) faceMask |= TRI_FLAGS;
      if(quadTag   ()) faceMask |= TRI_TAG;
      if(quadNormal()) faceMask |= TRI_NORMAL;
   }
   MeshGeometry out;
   out.create(0, 0, CheckedCount(Long(keptT) + made.elms(), "'Memc.addNum' size too big"), keptQ, faceMask);
   out.zeroArrays(out.components() & ~had);
   out.copyKept(GEOM_TRI, *this, keepT, tris());
   out.copyKept(GEOM_QUAD, *this, keepQ, quads());
   // Happens when normals came only from the quads: the surviving triangles had none to copy, so
   // theirs are computed from their corners.
   if(out.triNormal() && !triNormal())
      for(Int t = 0; t < keptT; t++) {
         const Int *const v = out.triVtx()[t].c;
         out.triNormal()[t] = CrossN(p[v[1]] - p[v[0]], p[v[2]] - p[v[0]]);
      }
   for(Int i = 0; i < made.elms(); i++) {
      const QuadTriangle &m = made[i];
      const Int t = keptT + i, *const v = m.corners.c;
      out.triVtx()[t] = m.corners;
      if(out.triFlags ()) out.triFlags ()[t] = quadFlags() ? quadFlags()[m.quad] : 0;
      if(out.triTag   ()) out.triTag   ()[t] = quadTag  () ? quadTag  ()[m.quad] : 0;
      if(out.triNormal()) out.triNormal()[t] = quadNormal() ? quadNormal()[m.quad] : CrossN(p[v[1]] - p[v[0]], p[v[2]] - p[v[0]]);
   }
   takeKind(GEOM_TRI, out);
   takeKind(GEOM_QUAD, out);
   return *this;
}

MeshGeometry &MeshGeometry::quadToTri(Flt cosLimit)
{
   if(!quads()) return *this;
   // If just one of the two kinds has corner indices, old and new triangles could not share one
   // index array, so nothing is done.
   if(tris() && !triVtx() != !quadVtx()) return *this;
   // Gives existing triangles real normals before the split; the zero fill below would otherwise
   // leave them with zero vectors.
   if(!triNormal() && quadNormal()) setFaceNormals();
   exclude(FaceAdjacency);
   ULong gained = 0;
   if(quadNormal()) gained |= TRI_NORMAL;
   if(quadFlags ()) gained |= TRI_FLAGS;
   if(quadTag   ()) gained |= TRI_TAG;
   gained &= ~components();
   include(gained);
   zeroArrays(gained);

   const Vec *const p = pos();
   const VecI4 *const qv = quadVtx();
   const Bool splitAll = cosLimit > 1 || !qv || !p;
   KeepList keepQ;                                 // 1 for a quad that stays
   keepQ.setNum(quads());
   Int split = 0;
   for(Int i = 0; i < quads(); i++) {
      Bool stays = false;
      if(!splitAll) {
         const Vec &a = p[qv[i].c[0]], &b = p[qv[i].c[1]], &c = p[qv[i].c[2]], &d = p[qv[i].c[3]];
         // Compares the normals of halves a,b,d and b,c,d. A unit square with c raised by 1 gives
         // about 0.577, so a limit of 0.9 splits it. At -1 or below the dot product is skipped, so
         // rounding cannot split a quad.
         stays = cosLimit <= -1 || Dot(CrossN(b - a, d - a), CrossN(c - b, d - b)) >= cosLimit;
      }
      keepQ[i] = stays;
      split += !stays;
   }
   if(!split) return *this;

   const ULong had = components();
   const ULong faceMask = (had & (TRI_ALL | QUAD_ALL)) | (qv ? TRI_VERTICES : ULong(0)) | gained;
   const Int oldTris = tris();
   MeshGeometry out;
   out.create(0, 0, CheckedCount(Long(oldTris) + 2 * Long(split), "'MeshGeometry.quadToTri' size too big"), quads() - split, faceMask);
   out.zeroArrays(out.components() & ~had);
   out.copyKept(GEOM_TRI, *this, nullptr, oldTris);
   out.copyKept(GEOM_QUAD, *this, keepQ.data(), quads());
   // t moves only in the inner loop, so quads that stay leave no gaps among the new triangles.
   for(Int i = 0, t = oldTris; i < quads(); i++) {
      if(keepQ[i]) continue;
      for(Int half = 0; half < 2; half++, t++) {
         if(out.triVtx() && qv) {
            const Int *const q = qv[i].c;
            // Both halves keep the quad's winding and share the diagonal used in the angle test:
            // 4,5,6,7 becomes 4,5,7 and 7,5,6.
            out.triVtx()[t] = half ? VecI3{{q[3], q[1], q[2]}} : VecI3{{q[0], q[1], q[3]}};
         }
         if(quadNormal()) out.triNormal()[t] = quadNormal()[i];
         if(quadFlags ()) out.triFlags ()[t] = quadFlags ()[i];
         if(quadTag   ()) out.triTag   ()[t] = quadTag   ()[i];
      }
   }
   takeKind(GEOM_TRI, out);
   takeKind(GEOM_QUAD, out);
   return *this;
}

MeshGeometry &MeshGeometry::reverse()
{
   const auto negate = [](Vec *v, Int n) { for(Int i = 0; v && i < n; i++) v[i] = -v[i]; };
   negate(normal(), vtxs());
   negate(triNormal(), tris());
   negate(quadNormal(), quads());
   if(!edgeFlags()) negate(edgeNormal(), edges());
   const auto swapEnds = [](Int &a, Int &b) { const Int t = a; a = b; b = t; };
   for(Int i = 0; edgeVtx() && i < edges(); i++) swapEnds(edgeVtx()[i].c[0], edgeVtx()[i].c[1]);
   for(Int i = 0; triVtx () && i < tris (); i++) swapEnds(triVtx ()[i].c[0], triVtx ()[i].c[2]);
   // Exchanging two opposite corners reverses the winding: 4,5,6,7 becomes 6,5,4,7, which runs
   // round as 4,7,6,5.
   for(Int i = 0; quadVtx() && i < quads(); i++) swapEnds(quadVtx()[i].c[0], quadVtx()[i].c[2]);
   // Comes last so that it works from the flipped normals and corners.
   if(tangent() && !binormal()) setTanBin();
   return *this;
}

const MeshGeometry &MeshGeometry::copyVertex(Int from, MeshGeometry &dest, Int to)const
{
   // An index out of range on either side makes the call do nothing, without reporting it.
   if(UInt(from) >= UInt(vtxs()) || UInt(to) >= UInt(dest.vtxs())) return *this;
   CopyNeutralVertex(*this, from, dest, to);
   return *this;
}

MeshGeometry &MeshGeometry::remapBones(CMemPtr<UShort> remap)
{
   VecUS4 *const b = bones();
   if(!b) return *this;
   for(Int v = vtxs() - 1; v >= 0; v--) {
      for(Int s = 3; s >= 0; s--) {
         UShort &bone = b[v].c[s];
         if(!bone) continue;
         // Slots store the bone number plus one, with 0 for no bone. With remap {4, 0}, slot value
         // 2 looks up entry 1 and becomes 1, while 3 has no entry and becomes 0.
         bone = remap.validIndex(bone - 1) ? UShort(*remap[bone - 1] + 1) : 0;
      }
      // Runs once all four slots are renumbered, because it handles the vertex's slots and weights
      // together.
      if(weights()) SortBoneWeights(b[v], weights()[v]);
   }
   return *this;
}

void RemapBoneBytes(Byte (&bones)[4], CMemPtr<UShort> remap, Byte *weights)
{
   for(Int s = 3; s >= 0; s--) {
      Byte &bone = bones[s];
      if(!bone) continue;
      const Int i = bone - 1;
      // The target must stay below 255 so that adding one still fits a byte: 254 is stored as 255,
      // and 255 clears the slot.
      bone = remap.validIndex(i) && *remap[i] < 255 ? Byte(*remap[i] + 1) : 0;
   }
   // If given, weights must point to at least four bytes, one per slot.
   if(weights) MergeAndSortSlots(bones, *reinterpret_cast<Byte (*)[4]>(weights));
}

} // namespace TG
