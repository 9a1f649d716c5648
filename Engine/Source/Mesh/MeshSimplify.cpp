// Edge-collapse simplification. Positions are welded first, so a vertex here is a welded position and
// each face keeps its own corner records: attribute seams are splits between faces' corners, never
// between vertices. Quadrics are doubles; costs floats. Refused collapses cost REFUSED and stay queued.
#include "Mesh/MeshSimplify.h"

#include "Mesh/IndexGroups.h"
#include "Mesh/Mesh.h"
#include "Memory/Memt.h"
#include "Platform/Platform.h"

#include <cmath>
#include <cstddef>
#include <cstring>

namespace TG {

namespace {

constexpr Flt   REFUSED    = 3.4028235e38f;
constexpr Flt   WEIGHT_MIN = 1.17549435e-38f;      // 2^-126
constexpr Flt   WEIGHT_LOW = 2.3509887e-38f;       // 2^-125
constexpr Flt   EPS        = 1.0f / 32768;
constexpr Dbl   DET_MIN    = 2.2250738585072014e-308;
constexpr Flt   PI_F       = 3.14159265f;
constexpr Flt   TURN_OFF   = -0.99999905f;         // stored signed squared cosine at which a turn check is off
constexpr ULong GROUP_MASK = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_AUX_POSITION | VERTEX_UV0 | VERTEX_UV1 | VERTEX_UV2 | VERTEX_UV3 | VERTEX_SCALAR;
constexpr ULong SKIN       = VERTEX_BONES | VERTEX_WEIGHTS;

Flt Clamp(Flt x, Flt lo, Flt hi) { return x < lo ? lo : x > hi ? hi : x; }
Flt AtLeast0(Flt x) { return x > 0 ? x : 0; }
Flt SignedSqr(Flt c) { return c * std::fabs(c); }

// The attribute kinds shared across a collapse, each a set of component bits.
constexpr ULong ATTR[] = {VERTEX_AUX_POSITION, VERTEX_NORMAL, VERTEX_UV0, VERTEX_UV1, VERTEX_UV2, VERTEX_UV3, VERTEX_COLOR, VERTEX_MATERIAL_BLEND, SKIN, VERTEX_SCALAR};
constexpr Int   ATTRS  = 10;

Bool Near(Flt a, Flt b) { return std::fabs(a - b) <= EPS; }

Vec  VecAt (const Flt *p) { Vec v; std::memcpy(&v, p, sizeof(v)); return v; }
void PutVec(Flt *p, const Vec &v) { std::memcpy(p, &v, sizeof(v)); }

void AddSkin(MemtBase<BoneWeight> &list, const VecUS4 &bones, const VecB4 &weights, Flt w)
{
   for(Int i = 0; i < 4; i++) if(weights.c[i]) list.add(BoneWeight{bones.c[i], weights.c[i] * w});
}

Int SkinDistance(const VecUS4 &aBones, const VecB4 &aWeights, const VecUS4 &bBones, const VecB4 &bWeights)
{
   Int d = 0;
   for(Int i = 0; i < 4; i++) {
      if(!aWeights.c[i]) continue;
      Int wb = 0;
      for(Int j = 0; j < 4; j++) if(bWeights.c[j] && bBones.c[j] == aBones.c[i]) wb += bWeights.c[j];
      d += std::abs(Int(aWeights.c[i]) - wb);
   }
   for(Int j = 0; j < 4; j++) {
      if(!bWeights.c[j]) continue;
      Bool found = false;
      for(Int i = 0; i < 4; i++) if(aWeights.c[i] && aBones.c[i] == bBones.c[j]) found = true;
      if(!found) d += bWeights.c[j];
   }
   return d;
}

// Barycentric coordinates of p projected onto the triangle's plane; (0, 0, 1) for a degenerate triangle.
inline void Barycentric(const Vec &p, const Vec &a, const Vec &b, const Vec &c, Flt (&out)[3])
{
   const Vec v0 = b - a, v1 = c - a, v2 = p - a;
   const Dbl d00 = Dot(v0, v0), d01 = Dot(v0, v1), d11 = Dot(v1, v1), d20 = Dot(v2, v0), d21 = Dot(v2, v1);
   const Dbl den = d00 * d11 - d01 * d01;
   if(!(std::fabs(den) > 1e-30 * (d00 * d11 + 1e-30))) { out[0] = 0; out[1] = 0; out[2] = 1; return; }
   const Dbl v = (d11 * d20 - d01 * d21) / den, w = (d00 * d21 - d01 * d20) / den;
   out[0] = Flt(1 - v - w); out[1] = Flt(v); out[2] = Flt(w);
}

inline Dbl QuadricAt(const Dbl (&q)[10], const Vec &p)
{
   const Dbl x = p.x, y = p.y, z = p.z;
   return q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z + 2 * q[6] * y
        + q[7] * z * z + 2 * q[8] * z + q[9];
}

// A corner with none of the components: the value of each one a part lacks.
GeomVertex CornerDefault()
{
   GeomVertex v{};
   v.color = Vec4(1, 1, 1, 1);
   v.weights.c[0] = 255;
   return v;
}

// made once at start-up: a static inside the function would test its guard on every corner
const GeomVertex CornerNone = CornerDefault();

// The stored words put back at their places; the absent components keep what v held.
void UnpackCorner(const Byte *from, const Int *wordAt, const Int words, GeomVertex &v)
{
   Byte *const to = reinterpret_cast<Byte *>(&v);
   for(Int w = 0; w < words; w++) std::memcpy(to + wordAt[w], from + 4 * w, 4);
}

// Room for n elements. The big tables are read at random all through a run, one cache line here and
// one there: with large pages a run misses far less in the address translation. Asked for before
// the first write, while the pages are not there yet.
template<typename T> void ReserveLarge(Memc<T> &list, Int n)
{
   list.reserve(n);
   Platform::PreferLargePages(list.data(), Long(list.maxElms()) * Long(sizeof(T)));
}

} // namespace

MeshSimplify::MeshSimplify(const SimplifySettings &settings, CMemPtr<Flt> partWeights) : _s(settings), _partWeights(partWeights)
{
   _uvLimit2   = Clamp(_s.maxUvError, 0, 1); _uvLimit2 *= _uvLimit2;
   _colorLimit = Clamp(_s.maxColorError, 0, 1);
   _blendLimit = Clamp(_s.maxBlendError, 0, 1);
   const Flt skin = _s.maxSkinError * 510 + 0.5f;
   _skinLimit  = skin <= 0 ? 0 : skin >= 510 ? 510 : Int(skin);
   _normalCos  = std::cos(Clamp(_s.maxNormalAngle, 0, PI_F));
   _faceTurn   = SignedSqr(std::cos(Clamp(_s.maxFaceTurn, 0, PI_F)));
   _shareTurn  = SignedSqr(std::cos(Clamp(_s.normalShareAngle, 0, PI_F)));
   _uvW        = AtLeast0(_s.uvErrorWeight);
   _normalW    = AtLeast0(_s.normalErrorWeight) * 0.101321176f;
   _skinW      = AtLeast0(_s.skinErrorWeight) * 3.844675e-6f;
   _borderW    = AtLeast0(_s.borderWeight);
   _seamW      = AtLeast0(_s.seamWeight);
   _limitMask = 0;
   if(_skinLimit < 510)                _limitMask |= SKIN;
   if(_blendLimit < 0.9999695f)        _limitMask |= VERTEX_MATERIAL_BLEND;
   if(_colorLimit < 0.9999695f)        _limitMask |= VERTEX_COLOR;
   if(_uvLimit2 < 0.99993896f)         _limitMask |= VERTEX_UV0 | VERTEX_UV1 | VERTEX_UV2 | VERTEX_UV3;
   if(_normalCos > -0.9999995f)        _limitMask |= VERTEX_NORMAL;
   _costMask = 0;
   if(_s.skinErrorWeight > EPS)        _costMask |= SKIN;
   if(_s.uvErrorWeight > EPS)          _costMask |= VERTEX_UV0 | VERTEX_UV1 | VERTEX_UV2 | VERTEX_UV3;
   if(_s.normalErrorWeight > EPS)      _costMask |= VERTEX_NORMAL;
}

MeshSimplify::~MeshSimplify()
{
   _input.del(); _vtx.del(); _quad.del(); _face.del(); _faceCold.del(); _faceSource.del(); _cornerBytes.del(); _corner.del(); _edge.del(); _group.del(); _heapKey.del(); _heapEdge.del(); _heapPos.del(); _faceAlive.del(); _simplifiedParts.del();
}

Flt MeshSimplify::partWeight(Int part)const
{
   return UInt(part) < UInt(_partWeights.elms()) ? *_partWeights[part] : 1.0f;
}

void MeshSimplify::addPart(const MeshGeometry &g, Int partIndex, const MeshPart *part)
{
   if(part && (part->flags & MESH_PART_NO_BOUNDS)) return;
   const Int faces = g.tris() + 2 * g.quads();
   _total += faces;
   if(UInt(partIndex) < UInt(_partWeights.elms()) && !(*_partWeights[partIndex] > EPS)) return;
   if(!g.pos()) return;
   _pool += faces;
   _simplifiedParts.add(partIndex);

   // The group: same material references and the same components under the group mask.
   const void *materials[5] = {};
   if(part) {
      materials[0] = part->variation.material.get();
      for(Int i = 0; i < 4; i++) materials[i + 1] = part->extraMaterials[i].get();
   }
   const ULong comps = g.components();
   Int group = -1;
   for(Int i = 0; i < _group.elms() && group < 0; i++) {
      Group &gr = _group[i];
      Bool same = gr.key == (comps & GROUP_MASK);
      for(Int m = 0; m < 5; m++) same = same && gr.materials[m] == materials[m];
      if(same) { gr.comps |= comps; group = i; }
   }
   if(group < 0) {
      group = _group.elms();
      Group &gr = _group.New();
      for(Int m = 0; m < 5; m++) gr.materials[m] = materials[m];
      gr.key = comps & GROUP_MASK;
      gr.comps = comps;
   }
   cornerLayout(_partComps | comps);
   _partComps |= comps;

   // Sized once: growing element by element would copy the records again at every doubling.
   ReserveLarge(_input, _input.elms() + g.vtxs());
   ReserveLarge(_face, _face.elms() + faces);
   const Int base = _input.elms();
   const Vec *const pos = g.pos();
   const Vec2 *const uv0 = g.uv(0);
   for(Int i = 0; i < g.vtxs(); i++) {
      const InputVertex iv{pos[i], -1, -1, uv0 ? uv0[i] : Vec2(0, 0), group};
      _input.add(iv);
      if(!_hasBox) { _box.min = _box.max = iv.pos; _hasBox = true; }
      _box.min = Vec(std::fmin(_box.min.x, iv.pos.x), std::fmin(_box.min.y, iv.pos.y), std::fmin(_box.min.z, iv.pos.z));
      _box.max = Vec(std::fmax(_box.max.x, iv.pos.x), std::fmax(_box.max.y, iv.pos.y), std::fmax(_box.max.z, iv.pos.z));
   }
   addCorners(g, faces);
   const Int source = _faceSource.elms();
   _faceSource.add(FaceSource{comps, partWeight(partIndex), partIndex});
   const UInt vertices = UInt(g.vtxs());
   // Sized for every face, zeroed, written in place, then cut to the faces kept: one fill instead of
   // one call and clear per face.
   const Int before = _face.elms();
   _face.setNum(before + faces);
   Face *to = _face.data() + before;
   auto addFace = [&](Int a, Int b, Int c) {
      // A corner past the vertices would be read out of bounds: the face is left out and not counted.
      if(UInt(a) >= vertices || UInt(b) >= vertices || UInt(c) >= vertices) { _total--; _pool--; return; }
      Face &f = *to++;
      const Int idx[3] = {a, b, c};
      for(Int k = 0; k < 3; k++) { f.v[k] = base + idx[k]; f.e[k] = -1; }
      f.source = source; f.group = group;
   };
   for(Int t = 0; t < g.tris(); t++) { const VecI3 &v = g.triVtx()[t]; addFace(v.c[0], v.c[1], v.c[2]); }
   for(Int q = 0; q < g.quads(); q++) { const VecI4 &v = g.quadVtx()[q]; addFace(v.c[0], v.c[1], v.c[3]); addFace(v.c[3], v.c[1], v.c[2]); }
   _face.setNum(Int(to - _face.data()));
}

void MeshSimplify::addPlane(Quadric &v, const Vec &n, Dbl d, Dbl w)
{
   const Dbl a = n.x, b = n.y, c = n.z;
   const Dbl q[10] = {a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d};
   for(Int i = 0; i < 10; i++) v.q[i] += q[i] * w;
}

// The corners are most of the memory a collapse touches; packed to the components present, the
// ring's records share a few cache lines instead of spreading over many. A part that brings new
// components moves the records packed so far to the wider layout, with the defaults of what they lack.
void MeshSimplify::cornerLayout(const ULong comps)
{
   struct Kind { ULong comps; Int at, size; };
   const Kind kinds[] = {
      {VERTEX_AUX_POSITION,   Int(offsetof(GeomVertex, auxPos)),  Int(sizeof(Vec))},
      {VERTEX_NORMAL,         Int(offsetof(GeomVertex, normal)),  Int(sizeof(Vec))},
      {VERTEX_UV0,            Int(offsetof(GeomVertex, uv)),      Int(sizeof(Vec2))},
      {VERTEX_UV1,            Int(offsetof(GeomVertex, uv) + sizeof(Vec2)),     Int(sizeof(Vec2))},
      {VERTEX_UV2,            Int(offsetof(GeomVertex, uv) + 2 * sizeof(Vec2)), Int(sizeof(Vec2))},
      {VERTEX_UV3,            Int(offsetof(GeomVertex, uv) + 3 * sizeof(Vec2)), Int(sizeof(Vec2))},
      {VERTEX_COLOR,          Int(offsetof(GeomVertex, color)),   Int(sizeof(Vec4))},
      {VERTEX_MATERIAL_BLEND, Int(offsetof(GeomVertex, blend)),   Int(sizeof(Flt) * 5)},
      {VERTEX_BONES,          Int(offsetof(GeomVertex, bones)),   Int(sizeof(VecUS4))},
      {VERTEX_WEIGHTS,        Int(offsetof(GeomVertex, weights)), Int(sizeof(VecB4))},
      {VERTEX_SCALAR,         Int(offsetof(GeomVertex, scalar)),  Int(sizeof(Flt))},
   };
   Int fields = 0, stride = 0, words = 0, wordAt[32];
   for(Int i = 0; i < Int(sizeof(kinds) / sizeof(kinds[0])); i++)
      if(comps & kinds[i].comps) { _cornerFields[fields++] = CornerField{kinds[i].at, kinds[i].size, i}; stride += kinds[i].size; }
   for(Int i = 0; i < fields; i++)
      for(Int b = 0; b < _cornerFields[i].size; b += 4) wordAt[words++] = _cornerFields[i].at + b;
   const Bool same = words == _cornerWords && std::memcmp(wordAt, _cornerWordAt, sizeof(Int) * size_t(words)) == 0;
   _cornerFieldCount = fields;
   if(!same) {
      if(_cornerCount > 0 && _cornerStride > 0) {
         Memc<Byte> moved;
         ReserveLarge(moved, _cornerCount * stride);
         moved.setNum(_cornerCount * stride);
         for(Int c = 0; c < _cornerCount; c++) {
            GeomVertex v;
            unpackCorner(c / 3, c % 3, v);
            for(Int w = 0; w < words; w++) std::memcpy(moved.data() + Long(c) * stride + 4 * w, reinterpret_cast<const Byte *>(&v) + wordAt[w], 4);
         }
         _cornerBytes.swap(moved);
      } else if(_cornerCount > 0) {                 // nothing stored so far: the records are the defaults
         _cornerBytes.setNum(_cornerCount * stride);
         for(Int c = 0; c < _cornerCount; c++)
            for(Int w = 0; w < words; w++) std::memcpy(_cornerBytes.data() + Long(c) * stride + 4 * w, reinterpret_cast<const Byte *>(&CornerNone) + wordAt[w], 4);
      }
      _cornerStride = stride;
      _cornerWords = words;
      std::memcpy(_cornerWordAt, wordAt, sizeof(Int) * size_t(words));
   }

   // The words a collapse reads per kind, made from the fields, also when the layout stays: the first
   // part may have none of the stored components.
   _bonesAt = _weightsAt = -1;
   for(Int i = 0, word = 0; i < _cornerFieldCount; word += _cornerFields[i].size / 4, i++) {
      const Kind &k = kinds[_cornerFields[i].kind];
      if(k.comps == VERTEX_BONES)   _bonesAt   = word;
      if(k.comps == VERTEX_WEIGHTS) _weightsAt = word;
   }
   // Each shared kind's words in a record: one run, as the fields are stored in the kinds' order and
   // the skin's bones and weights are neighbours.
   for(Int kind = 0; kind < ATTRS; kind++) { _kindAt[kind] = -1; _kindWords[kind] = 0; }
   _floatKinds = 0;
   for(Int i = 0, word = 0; i < _cornerFieldCount; word += _cornerFields[i].size / 4, i++)
      for(Int kind = 0; kind < ATTRS; kind++) {
         if(!(kinds[_cornerFields[i].kind].comps & ATTR[kind])) continue;
         if(_kindAt[kind] < 0) _kindAt[kind] = word;
         _kindWords[kind] += _cornerFields[i].size / 4;
      }
   _floatComps = 0;
   for(Int kind = 0; kind < ATTRS; kind++)
      if(kind != 8 && _kindWords[kind]) { _floatKind[_floatKinds++] = FloatKind{ATTR[kind], _kindAt[kind], _kindWords[kind]}; _floatComps |= ATTR[kind]; }
   _floatWhole = _bonesAt < 0 && _weightsAt < 0;
}

// The corner records of a part's faces, in the order addPart adds the faces: each input vertex is
// packed once, field by field in the layout's order (a component the part lacks takes the default
// of CornerDefault), and copied to every corner naming it.
void MeshSimplify::addCorners(const MeshGeometry &g, const Int faces)
{
   const Int stride = _cornerStride, words = stride / 4, n = g.vtxs();
   const ULong layout = _partComps;
   const Long start = Long(_cornerCount) * stride;
   if(stride > 0) {
      ReserveLarge(_cornerBytes, Int(start + Long(faces) * 3 * stride));
      _cornerBytes.setNum(Int(start + Long(faces) * 3 * stride));
   }
   Memt<UInt, 2048> packedList;
   packedList.setNum(n * words);
   UInt *const packed = packedList.data();
   if(stride > 0) {
      UInt *to = packed;
      const auto put = [&to](const void *from, const Int bytes) { std::memcpy(to, from, size_t(bytes)); to += bytes / 4; };
      for(Int i = 0; i < n; i++) {
         if(layout & VERTEX_AUX_POSITION) { const Vec a = g.auxPos() ? g.auxPos()[i] : Vec(0, 0, 0); put(&a, sizeof(a)); }
         if(layout & VERTEX_NORMAL)       { const Vec a = g.normal() ? g.normal()[i] : Vec(0, 0, 0); put(&a, sizeof(a)); }
         for(Int s = 0; s < 4; s++)
            if(layout & (VERTEX_UV0 << s)) { const Vec2 a = g.uv(s) ? g.uv(s)[i] : Vec2(0, 0); put(&a, sizeof(a)); }
         if(layout & VERTEX_COLOR) {
            Vec4 a(1, 1, 1, 1);
            if(g.color()) { const Color c = g.color()[i]; a = Vec4(c.r / 255.f, c.g / 255.f, c.b / 255.f, c.a / 255.f); }
            put(&a, sizeof(a));
         }
         if(layout & VERTEX_MATERIAL_BLEND) {
            Flt a[5] = {};
            if(g.blend()) {
               const VecB4 b = g.blend()[i];
               for(Int k = 0; k < 4; k++) a[k] = b.c[k] / 255.f;
               a[4] = (255 - Int(b.c[0]) - b.c[1] - b.c[2] - b.c[3]) / 255.f;
            }
            put(a, sizeof(a));
         }
         if(layout & VERTEX_BONES)   { const VecUS4 a = g.bones() ? g.bones()[i] : VecUS4{}; put(&a, sizeof(a)); }
         if(layout & VERTEX_WEIGHTS) { const VecB4 a = g.weights() ? g.weights()[i] : VecB4{{255, 0, 0, 0}}; put(&a, sizeof(a)); }
         if(layout & VERTEX_SCALAR)  { const Flt a = g.scalar() ? g.scalar()[i] : 0; put(&a, sizeof(a)); }
      }
   }
   UInt *to = reinterpret_cast<UInt *>(_cornerBytes.data() + start);
   Int added = 0;
   const UInt vertices = UInt(n);
   const auto face = [&](Int a, Int b, Int c) {
      // as addPart: a face naming a vertex past the vertices is left out
      if(UInt(a) >= vertices || UInt(b) >= vertices || UInt(c) >= vertices) return;
      added++;
      for(const Int i : {a, b, c}) { const UInt *const from = packed + Long(i) * words; for(Int w = 0; w < words; w++) to[w] = from[w]; to += words; }
   };
   for(Int t = 0; t < g.tris(); t++) { const VecI3 &v = g.triVtx()[t]; face(v.c[0], v.c[1], v.c[2]); }
   for(Int q = 0; q < g.quads(); q++) { const VecI4 &v = g.quadVtx()[q]; face(v.c[0], v.c[1], v.c[3]); face(v.c[3], v.c[1], v.c[2]); }
   _cornerCount += added * 3;
   if(stride > 0) _cornerBytes.setNum(_cornerCount * stride);
}

GeomVertex MeshSimplify::corner(const Int face, const Int k)const
{
   GeomVertex v;
   unpackCorner(face, k, v);
   return v;
}

void MeshSimplify::unpackCorner(const Int face, const Int k, GeomVertex &v)const
{
   v = CornerNone;
   UnpackCorner(_cornerBytes.data() + Long(face * 3 + k) * _cornerStride, _cornerWordAt, _cornerWords, v);
}

// dst += src * w over the stored words of the float kinds in comps; the skin is carried apart, as
// weighted bones.
void MeshSimplify::addScaled(Flt *const dst, const Flt *const src, const Flt w, const ULong comps)const
{
   for(Int f = 0; f < _floatKinds; f++) {
      const FloatKind &k = _floatKind[f];
      if(!(comps & k.comps)) continue;
      for(Int i = k.at; i < k.at + k.words; i++) dst[i] += src[i] * w;
   }
}

// Two records agree on a kind when its words are within EPS, the skin when bones and weights are the
// same; with splitNormalsAtUvSeams normals also need continuous first texture coordinates.
Bool MeshSimplify::attrEqual(const Int kind, const Flt *const a, const Flt *const b)const
{
   const Int first = _kindAt[kind], end = first + _kindWords[kind];
   if(kind == 8) return std::memcmp(a + first, b + first, sizeof(Flt) * _kindWords[kind]) == 0;
   for(Int i = first; i < end; i++) if(!Near(a[i], b[i])) return false;
   if(kind != 1 || !_s.splitNormalsAtUvSeams || !_kindWords[2]) return true;  // absent, both are (0, 0)
   return EqualWrap(Vec2(a[_kindAt[2]], a[_kindAt[2] + 1]), Vec2(b[_kindAt[2]], b[_kindAt[2] + 1]));
}

// A part without bones or weights reads as the input's defaults: bone 0 at full weight.
void MeshSimplify::skinOf(const Flt *const rec, VecUS4 &bones, VecB4 &weights)const
{
   bones = VecUS4{};
   weights = VecB4{{255, 0, 0, 0}};
   if(_bonesAt >= 0)   std::memcpy(&bones, rec + _bonesAt, sizeof(bones));
   if(_weightsAt >= 0) std::memcpy(&weights, rec + _weightsAt, sizeof(weights));
}

void MeshSimplify::putSkin(Flt *const rec, const VecUS4 &bones, const VecB4 &weights)const
{
   if(_bonesAt >= 0)   std::memcpy(rec + _bonesAt, &bones, sizeof(bones));
   if(_weightsAt >= 0) std::memcpy(rec + _weightsAt, &weights, sizeof(weights));
}

Vec2 MeshSimplify::cornerUv0(const Int face, const Int k)const
{
   if(_kindAt[2] < 0) return Vec2(0, 0);
   Vec2 uv;
   std::memcpy(&uv, _cornerBytes.data() + Long(face * 3 + k) * _cornerStride + 4 * _kindAt[2], sizeof(uv));
   return uv;
}

void MeshSimplify::faceShape(const Int fi, FaceCold *const cold)
{
   Face &f = _face.data()[fi];
   const Vec &p0 = _vtx[f.v[0]].pos, &p1 = _vtx[f.v[1]].pos, &p2 = _vtx[f.v[2]].pos;
   const Vec cr = Cross(p1 - p0, p2 - p0);
   f.n = cr;
   // normalize's length is cr's; it reads 0 where that is NaN, and both fall to the floor.
   Flt area = f.n.normalize();
   if(!(area > WEIGHT_MIN)) area = WEIGHT_MIN;
   Flt w = area * partW(f);
   // A part weight must not move a face across the floor, in either direction.
   if((area > WEIGHT_MIN) != (w > WEIGHT_MIN)) w = area > WEIGHT_MIN ? WEIGHT_LOW : WEIGHT_MIN;
   f.w = w;
   // The directions and the area are read only while the edges and quadrics are made.
   if(!cold) return;
   cold->areaW = area;
   cold->tan = cold->bin = Vec(0, 0, 0);
   if(!(comps(f) & VERTEX_UV0)) return;
   const Vec dp1 = p1 - p0, dp2 = p2 - p0;
   const Vec2 c0 = cornerUv0(fi, 0), d1 = cornerUv0(fi, 1) - c0, d2 = cornerUv0(fi, 2) - c0;
   const Flt det = d1.x * d2.y - d2.x * d1.y;
   const Flt l = std::sqrt((d1.x * d1.x + d1.y * d1.y) * (d2.x * d2.x + d2.y * d2.y));
   if(!(l > 0) || !(std::fabs(det) / l > EPS)) return;
   cold->tan = (dp1 * d2.y - dp2 * d1.y) / det;
   cold->bin = (dp2 * d1.x - dp1 * d2.x) / det;
}

void MeshSimplify::setUp()
{
   // Weld by position; the last self-representing input vertex becomes vertex 0.
   const Int inputs = _input.elms();
   InputVertex *const input = _input.data();
   Memc<PointRep> pointList;
   ReserveLarge(pointList, inputs);
   pointList.setNum(inputs);
   for(Int i = 0; i < inputs; i++) pointList.data()[i].pos = input[i].pos;
   const Int own = GroupEqualPoints(pointList, _box, _s.weldTolerance);
   const PointRep *const points = pointList.data();
   ReserveLarge(_vtx, own);
   ReserveLarge(_quad, own);
   _vtx.setNum(own);                               // zeroed: no corner yet, no flags, empty quadrics
   _quad.setNum(own);
   Vertex *const vtx = _vtx.data();
   Int next = 0;
   for(Int i = inputs - 1; i >= 0; i--) {
      input[i].rep = points[i].representative;
      if(input[i].rep != i) continue;
      vtx[next].pos = input[i].pos;
      input[i].vtx = next++;
   }
   for(Int i = 0; i < inputs; i++) input[i].vtx = input[input[i].rep].vtx;
   pointList.del();

   _costMask  &= _partComps;
   _limitMask &= _partComps;
   _attrMask   = _partComps & (_limitMask | _costMask);

   if(own < _input.elms() && (_group.elms() > 1 || (_partComps & VERTEX_UV0)))
      for(Int i = 0; i < inputs; i++) {
         const InputVertex &iv = input[i], &r = input[iv.rep];
         if(iv.group != r.group || !EqualWrap(iv.uv, r.uv)) vtx[iv.vtx].flags |= 2;
      }

   ReserveLarge(_faceAlive, _face.elms());
   _faceAlive.setNum(_face.elms());                // zeroed: every face dead until it is checked below
   _faceCold.setNum(_face.elms());
   // The lists do not grow in the loop: plain pointers, not an element size read per access.
   Face *const faces = _face.data();
   FaceCold *const cold = _faceCold.data();
   Byte *const alive = _faceAlive.data();
   Quadric *const quad = _quad.data();
   for(Int fi = _face.elms() - 1; fi >= 0; fi--) {
      Face &f = faces[fi];
      for(Int k = 0; k < 3; k++) f.v[k] = input[f.v[k]].vtx;
      if(f.v[0] == f.v[1] || f.v[1] == f.v[2] || f.v[2] == f.v[0]) { _total--; _pool--; continue; }
      alive[fi] = 1;
      faceShape(fi, &cold[fi]);
      const Dbl d = -Dbl(Dot(f.n, vtx[f.v[0]].pos));
      for(Int k = 0; k < 3; k++) {
         Quadric &q = quad[f.v[k]];
         addPlane(q, f.n, d, f.w);
         q.w += cold[fi].areaW;
         vtx[f.v[k]].count++;
      }
   }
   Int at = 0;
   for(Int v = own - 1; v >= 0; v--) { vtx[v].first = at; at += vtx[v].count; vtx[v].count = 0; }
   ReserveLarge(_corner, at);
   _corner.setNum(at);
   Int *const cornerList = _corner.data();
   for(Int fi = _face.elms() - 1; fi >= 0; fi--) {
      const Face &f = faces[fi];
      if(!alive[fi]) continue;
      for(Int k = 0; k < 3; k++) { Vertex &v = vtx[f.v[k]]; cornerList[v.first + v.count++] = fi * 3 + k; }
   }
   buildEdges();
   _faceCold.del();
   makeQueue();
}

// What set-up gathers per edge for its constraint plane, beside the edge records.
struct MeshSimplify::EdgeSeed {
   Vec  nsum;                                      // the faces' normals, each turned to agree with the first
   Flt  weight;                                    // the largest part weight of its faces
   Int  firstFace;                                 // face * 2 + 1 when the first face runs from the low vertex to the high one
   Byte border, flip;
};

void MeshSimplify::buildEdges()
{
   // The edge lists are sized ahead, zeroed, and written field by field where they lie: a record
   // made aside and appended is copied through the stack, its narrow fields read back wide.
   Int room = _face.elms() * 3 / 2 + 16;            // a closed surface has 3/2 edges per face
   Memc<EdgeSeed> seedList;
   ReserveLarge(_edge, room);
   ReserveLarge(seedList, room);
   _edge.setNum(room);
   seedList.setNum(room);
   Edge *edges = _edge.data();
   EdgeSeed *seeds = seedList.data();
   Int count = 0;
   // Per far vertex the edge it has with the vertex being registered: a vertex is registered once,
   // so its own number marks the entries that are current.
   Memc<VecI2> seen;
   seen.setNum(_vtx.elms());
   if(_vtx.elms()) std::memset(static_cast<Ptr>(seen.data()), 0xFF, sizeof(VecI2) * size_t(_vtx.elms()));
   // The faces, vertices and corners do not grow here.
   Face *const faces = _face.data();
   const Vertex *const vtx = _vtx.data();
   const Int *const cornerList = _corner.data();
   VecI2 *const mark = seen.data();
   const FaceCold *const cold = _faceCold.data();
   // The side of face fi from its corner at v to the corner at hi (forward) or back (not forward).
   const auto side = [&](const Int v, Face &f, const Int fi, const Int s, const Int hi, const Bool forward) {
      Int e = mark[hi].c[0] == v ? mark[hi].c[1] : -1;
      if(e < 0) {
         if(count == room) {
            room *= 2;
            _edge.setNum(room); seedList.setNum(room);
            edges = _edge.data(); seeds = seedList.data();
         }
         e = count++;
         Edge &ed = edges[e];                        // cost, seq and visit stay 0
         ed.v[0] = v; ed.v[1] = hi; ed.faces = 1; ed.target = vtx[v].pos; ed.alive = true;
         EdgeSeed &seed = seeds[e];                  // flip stays 0
         seed.nsum = f.n; seed.weight = partW(f) > 0 ? partW(f) : 0; seed.firstFace = fi * 2 + (forward ? 1 : 0); seed.border = 1;
         mark[hi].c[0] = v; mark[hi].c[1] = e;
      } else {
         EdgeSeed &seed = seeds[e];
         const Face &f0 = faces[seed.firstFace / 2];
         const Bool sameDir = (seed.firstFace & 1) == (forward ? 1 : 0);
         Flt dot = Dot(f.n, f0.n);
         if(dot >= 0) seed.nsum += f.n; else seed.nsum -= f.n;
         if(sameDir) dot = -dot;
         if(dot > -0.9999995f) {
            seed.border = 0;
            if((comps(f) & comps(f0) & (VERTEX_UV0 | VERTEX_UV1 | VERTEX_UV2 | VERTEX_UV3)) && (!(Dot(cold[fi].tan, cold[seed.firstFace / 2].tan) >= 0) || !(Dot(cold[fi].bin, cold[seed.firstFace / 2].bin) >= 0)))
               seed.flip = 1;
         }
         if(partW(f) > seed.weight) seed.weight = partW(f);
         edges[e].faces++;
      }
      f.e[s] = e;
   };
   // An edge is registered at its lower vertex, its sides in the order of that vertex's corners and
   // of each face's corner k: the side from k first, then the side into k.
   for(Int v = _vtx.elms() - 1; v >= 0; v--) {
      const Vertex &vx = vtx[v];
      for(Int c = vx.first; c < vx.first + vx.count; c++) {
         const Int fi = cornerList[c] / 3, k = cornerList[c] - fi * 3;
         const Int k1 = k == 2 ? 0 : k + 1, k2 = k == 0 ? 2 : k - 1;
         Face &f = faces[fi];
         const Int next = f.v[k1], prev = f.v[k2];
         if(next > v) side(v, f, fi, k, next, true);
         if(prev > v) side(v, f, fi, k2, prev, false);
      }
   }
   _edge.setNum(count);
   seedList.setNum(count);
   ReserveLarge(_heapPos, count);
   _heapPos.setNum(count);
   if(count) std::memset(static_cast<Ptr>(_heapPos.data()), 0xFF, sizeof(Int) * size_t(count)); // none: no list to fill
   constrainEdges(seeds);
}

void MeshSimplify::constrainEdges(const EdgeSeed *seeds)
{
   Vertex *const vtx = _vtx.data();
   Quadric *const quad = _quad.data();
   const Edge *const edges = _edge.data();
   for(Int e = 0; e < _edge.elms(); e++) {
      const Int v0 = edges[e].v[0], v1 = edges[e].v[1];
      Vertex &a = vtx[v0], &b = vtx[v1];
      const EdgeSeed &seed = seeds[e];
      if(seed.border) { a.flags |= 1; b.flags |= 1; }
      if(seed.flip)   { a.flags |= 2; b.flags |= 2; }
      Flt c = 0;
      if(seed.border) c = _s.lockBorders ? 0 : _borderW;
      else if((a.flags & 2) && (b.flags & 2)) c = _seamW;
      if(!(c > 0)) continue;
      Vec n = Cross(b.pos - a.pos, seed.nsum);
      if(!(n.normalize() > 0)) continue;
      const Dbl d = -Dbl(Dot(n, a.pos)), s = Dbl(c) * seed.weight;
      Quadric &qa = quad[v0], &qb = quad[v1];
      addPlane(qa, n, d, s * qa.w);
      addPlane(qb, n, d, s * qb.w);
   }
}

// Heap order: ascending cost; of equal costs the later insertion first. A cost is never negative or
// NaN, so its bits order as the values do (a -0 is made +0 first); the sequence numbers are distinct,
// so no two keys are equal and any heap gives the same edge first.
static ULong QueueKey(const Flt cost, const UInt seq)
{
   const Flt c = cost + 0.0f;
   UInt bits;
   std::memcpy(&bits, &c, sizeof(bits));
   return (ULong(bits) << 32) | ULong(~seq);
}

// Every edge queued as push would, then the heap made bottom-up: the same edges come out first as
// from pushes one by one. The room is for every edge once and never grows, so the heap stays where it
// starts: a few keys in, where the eight children of each node fill one cache line.
void MeshSimplify::makeQueue()
{
   const Int edges = _edge.elms();
   ReserveLarge(_heapKey, edges + 8);
   ReserveLarge(_heapEdge, edges + 8);
   const UInt line = UInt(reinterpret_cast<UIntPtr>(_heapKey.data() + 1) & 63);
   _heapAt = line % sizeof(ULong) ? 0 : Int((64 - line) % 64 / sizeof(ULong));
   _heapKey.setNum(_heapAt + edges);
   _heapEdge.setNum(_heapAt + edges);
   ULong *const key = heapKey();
   Int *const edge = heapEdge();
   _heapCount = 0;
   for(Int e = edges - 1; e >= 0; e--) {
      evaluate(e);
      Edge &ed = _edge[e];
      ed.seq = ++_seq;
      _heapPos[e] = _heapCount;
      key[_heapCount] = QueueKey(ed.cost, ed.seq);
      edge[_heapCount++] = e;
   }
   // (n - 2) / 8 rounds towards 0: with fewer than two edges there is no parent to sift, and with
   // none a sift would read past the keys.
   if(_heapCount > 1) for(Int i = (_heapCount - 2) / 8; i >= 0; i--) siftDown(i);
}

// An 8-ary heap: a third of the depth of a binary one, and a node's children's keys share one cache
// line; the keys are apart from the edges so that a sift compares one line per level. The sifts carry
// the moving entry in hand and write each displaced entry once.
void MeshSimplify::siftUp(Int i)
{
   ULong *const key = heapKey();
   Int *const edge = heapEdge(), *const pos = _heapPos.data();
   const ULong k = key[i];
   const Int e = edge[i];
   while(i > 0) {
      const Int p = (i - 1) / 8;
      if(!(k < key[p])) break;
      key[i] = key[p]; edge[i] = edge[p]; pos[edge[i]] = i;
      i = p;
   }
   key[i] = k; edge[i] = e; pos[e] = i;
}

void MeshSimplify::siftDown(Int i)
{
   ULong *const key = heapKey();
   Int *const edge = heapEdge(), *const pos = _heapPos.data();
   const Int n = _heapCount;
   const ULong k = key[i];
   const Int e = edge[i];
   for(;;) {
      const Int first = 8 * i + 1;
      if(first >= n) break;
      Int m = first;
      ULong mk = key[first];
      if(first + 7 < n) {                          // eight children: the smallest by a tournament, without branches to mispredict
         const ULong *const c = key + first;
         Int at[4];
         ULong low[4];
         for(Int t = 0; t < 4; t++) { const Bool b = c[2 * t + 1] < c[2 * t]; at[t] = 2 * t + b; low[t] = b ? c[2 * t + 1] : c[2 * t]; }
         const Bool b0 = low[1] < low[0], b1 = low[3] < low[2];
         const Int a0 = b0 ? at[1] : at[0], a1 = b1 ? at[3] : at[2];
         const ULong l0 = b0 ? low[1] : low[0], l1 = b1 ? low[3] : low[2];
         m = first + (l1 < l0 ? a1 : a0);
         mk = l1 < l0 ? l1 : l0;
      } else
         for(Int c = first + 1; c < n; c++) if(key[c] < mk) { mk = key[c]; m = c; }
      if(!(mk < k)) break;
      key[i] = mk; edge[i] = edge[m]; pos[edge[i]] = i;
      i = m;
   }
   key[i] = k; edge[i] = e; pos[e] = i;
}

// A dead edge leaves the queue at once: from its own place the sift is short, from the top it
// would run the whole depth.
void MeshSimplify::kill(const Int e)
{
   _edge.data()[e].alive = false;
   Int *const pos = _heapPos.data();
   const Int at = pos[e];
   if(at < 0) return;
   pos[e] = -1;
   const Int last = --_heapCount;
   if(at == last) return;
   // The last entry fills the place; it moves up or down from there, never both.
   ULong *const key = heapKey();
   Int *const edge = heapEdge();
   const ULong gone = key[at];
   key[at] = key[last]; edge[at] = edge[last]; pos[edge[at]] = at;
   if(key[at] < gone) siftUp(at); else siftDown(at);
}

// Queued again, or first queued: a fresh sequence number puts it before every equal cost.
void MeshSimplify::push(Int e)
{
   Edge &ed = _edge.data()[e];
   ed.seq = ++_seq;
   const ULong k = QueueKey(ed.cost, ed.seq);
   ULong *const key = heapKey();
   const Int at = _heapPos.data()[e];
   if(at < 0) {
      const Int end = _heapCount++;
      key[end] = k; heapEdge()[end] = e; _heapPos.data()[e] = end;
      siftUp(end);
      return;
   }
   const ULong old = key[at];
   key[at] = k;
   if(k < old) siftUp(at); else siftDown(at);
}

Int MeshSimplify::first()
{
   while(_heapCount) {
      const Int e = heapEdge()[0];
      if(_edge[e].alive) return e;
      kill(e);
   }
   return -1;
}

void MeshSimplify::evaluate(Int e)
{
   Edge &ed = _edge.data()[e];
   const Vertex &v0 = _vtx.data()[ed.v[0]], &v1 = _vtx.data()[ed.v[1]];
   const Quadric &q0 = _quad.data()[ed.v[0]], &q1 = _quad.data()[ed.v[1]];
   const Dbl wsum = q0.w + q1.w > 0 ? q0.w + q1.w : 1;
   Dbl q[10];
   for(Int i = 0; i < 10; i++) q[i] = q0.q[i] + q1.q[i];
   if(_s.lockBorders && (v0.flags & 1) && (v1.flags & 1)) { ed.cost = REFUSED; ed.target = v0.pos; return; }
   if(_s.lockBorders && ((v0.flags ^ v1.flags) & 1)) {
      ed.target = (v0.flags & 1) ? v0.pos : v1.pos;
      ed.cost = Flt(QuadricAt(q, ed.target) / wsum);
   } else {
      const Dbl a = q[0], b = q[1], c = q[2], d = q[4], f = q[5], g = q[7];
      const Dbl det = a * (d * g - f * f) - b * (b * g - f * c) + c * (b * f - d * c);
      if(std::fabs(det) >= DET_MIN) {
         const Dbl r0 = -q[3], r1 = -q[6], r2 = -q[8];
         const Dbl x = (r0 * (d * g - f * f) - b * (r1 * g - f * r2) + c * (r1 * f - d * r2)) / det;
         const Dbl y = (a * (r1 * g - r2 * f) - r0 * (b * g - f * c) + c * (b * r2 - r1 * c)) / det;
         const Dbl z = (a * (d * r2 - f * r1) - b * (b * r2 - r1 * c) + r0 * (b * f - d * c)) / det;
         ed.target = Vec(Flt(x), Flt(y), Flt(z));
         ed.cost = Flt(QuadricAt(q, ed.target) / wsum);
      } else {
         const Vec mid = (v0.pos + v1.pos) * 0.5f;
         const Dbl c0 = QuadricAt(q, v0.pos), c1 = QuadricAt(q, v1.pos), cm = QuadricAt(q, mid);
         ed.target = v0.pos; Dbl best = c0;
         if(c1 < best) { ed.target = v1.pos; best = c1; }
         if(cm < best) { ed.target = mid; best = cm; }
         ed.cost = Flt(best / wsum);
      }
   }
   if(!(ed.cost >= 0)) ed.cost = ed.cost < 0 ? 0 : REFUSED;  // rounding below 0, or NaN from a degenerate quadric
   if(_costMask) collapse(e, false);
}

static_assert(sizeof(MeshSimplify::Face) == 48, "a face is read on every collapse around it: three of them to two cache lines");

static Int CornerAt(const MeshSimplify::Face &f, Int v) { return f.v[0] == v ? 0 : f.v[1] == v ? 1 : f.v[2] == v ? 2 : -1; }
static Bool Collapsing(const VecI2 &at) { return at.c[0] >= 0 && at.c[1] >= 0; } // a face with both ends of the edge

Bool MeshSimplify::collapse(Int e, Bool apply)
{
   Edge &ed = _edge[e];
   const Int V0 = ed.v[0], V1 = ed.v[1];
   const Vec target = ed.target;
   // The lists are sized once for the whole ring and filled through plain pointers: a collapse runs a
   // few hundred thousand times, and appends one by one cost more than the ring's arithmetic.
   const Face *const faces = _face.data();
   const Vertex *const vtx = _vtx.data();
   const Int *const cornerList = _corner.data();
   const Byte *const faceAlive = _faceAlive.data();
   const Vertex &a0 = vtx[V0], &a1 = vtx[V1];
   const Int bound = a0.count + a1.count;
   Memt<Int, 64> ringList;
   Memt<VecI2, 64> atList;                          // per face: its corner numbers of V0 and V1, -1 when absent
   ringList.setNum(bound); atList.setNum(bound);
   Int *const ring = ringList.data();
   VecI2 *const at = atList.data();
   // A vertex's corner list names its own corner of each face: V0's faces first, then those of V1 alone.
   Int n = 0;
   for(Int c = a0.first; c < a0.first + a0.count; c++) {
      const Int fi = cornerList[c] / 3;
      if(!faceAlive[fi]) continue;
      ring[n] = fi; at[n] = VecI2{{cornerList[c] - fi * 3, CornerAt(faces[fi], V1)}}; n++;
   }
   for(Int c = a1.first; c < a1.first + a1.count; c++) {
      const Int fi = cornerList[c] / 3;
      if(!faceAlive[fi] || CornerAt(faces[fi], V0) >= 0) continue;
      ring[n] = fi; at[n] = VecI2{{-1, cornerList[c] - fi * 3}}; n++;
   }
   // The ring's corner records and far vertices are all wanted below: asked for together, their misses overlap.
   const Int W = _cornerWords;
   const Flt *const stored = reinterpret_cast<const Flt *>(_cornerBytes.data());
   Memt<const Flt *, 64> recList;                   // per face its first corner's record; with no component stored, none
   recList.setNum(n);
   const Flt **const rec = recList.data();
   for(Int i = 0; i < n; i++) {
      rec[i] = W ? stored + Long(ring[i]) * 3 * W : stored;
      if(W) { __builtin_prefetch(rec[i]); __builtin_prefetch(rec[i] + 3 * W - 1); }
      for(Int k = 0; k < 3; k++) __builtin_prefetch(vtx + faces[ring[i]].v[k]);
   }
   if(apply) prefetchNext(1);
   const Bool checks = apply ? !_costMask : true;
   const ULong mask = apply ? VERTEX_ALL : _attrMask;
   Bool refused = false;

   if(checks && _faceTurn > TURN_OFF)
      for(Int i = 0; i < n && !refused; i++) {
         if(Collapsing(at[i])) continue;
         const Face &f = faces[ring[i]];
         if(!(f.w > WEIGHT_MIN)) continue;
         Vec p[3];
         for(Int k = 0; k < 3; k++) p[k] = (f.v[k] == V0 || f.v[k] == V1) ? target : vtx[f.v[k]].pos;
         const Vec nn = Cross(p[1] - p[0], p[2] - p[0]);
         if(nn.length2() > 0 && SignedCosSqr(f.n, nn) < _faceTurn) refused = true;
      }
   if(refused) { ed.cost = REFUSED; return false; }

   // The ring's corner records are read where they are stored, as packed words; the values at the
   // target and the new corners are made in the same words, so only the stored components move.
   // Each face's attributes at the target, premultiplied by its weight.
   Memt<Flt, 256> interpList;
   Memt<BoneWeight, 256> skin;
   Memt<VecI2, 32> skinRangeList;
   interpList.setNum(n * W); skinRangeList.setNum(n);
   Flt *const interp = interpList.data();
   VecI2 *const skinRange = skinRangeList.data();
   const Int normalAt = _kindAt[1];
   for(Int i = 0; i < n; i++) {
      const Face &f = faces[ring[i]];
      Flt b[3];
      Barycentric(target, vtx[f.v[0]].pos, vtx[f.v[1]].pos, vtx[f.v[2]].pos, b);
      Flt *const v = interp + i * W;
      const Flt w0 = b[0] * f.w, w1 = b[1] * f.w, w2 = b[2] * f.w;
      const ULong kinds = comps(f) & mask;
      if(_floatWhole && (kinds & _floatComps) == _floatComps) {
         // Every word is a float of a kind this face has: 0 + r0 w0 + r1 w1 + r2 w2, rounded in that order.
         const Flt *const r = rec[i];
         for(Int w = 0; w < W; w++) v[w] = ((0.0f + r[w] * w0) + r[W + w] * w1) + r[2 * W + w] * w2;
      } else {
         for(Int w = 0; w < W; w++) v[w] = 0;
         addScaled(v, rec[i], w0, kinds); addScaled(v, rec[i] + W, w1, kinds); addScaled(v, rec[i] + 2 * W, w2, kinds);
      }
      if(normalAt >= 0) { Vec nrm = VecAt(v + normalAt); nrm.setLength(f.w); PutVec(v + normalAt, nrm); }
      const Int from = skin.elms();
      if(mask & SKIN & comps(f))
         for(Int k = 0; k < 3; k++) { VecUS4 bones; VecB4 weights; skinOf(rec[i] + k * W, bones, weights); AddSkin(skin, bones, weights, b[k] * f.w); }
      skinRange[i] = VecI2{{from, skin.elms()}};
   }

   // Faces that agree at a shared corner share one new value per attribute. Which faces share is the
   // connected parts of the "agree" relation between pairs, so the order of the joins does not matter;
   // each part is named by its first face, and its sums run over its faces in ring order.
   Memt<Flt, 256> freshList;                         // per face: the corner record its V0 or V1 corner receives
   freshList.setNum(n * W);
   Flt *const fresh = freshList.data();
   ULong ringComps = 0;
   for(Int i = 0; i < n; i++) {
      if(W) std::memcpy(fresh + i * W, rec[i] + (at[i].c[0] >= 0 ? at[i].c[0] : at[i].c[1]) * W, sizeof(Flt) * W);
      ringComps |= comps(faces[ring[i]]);
   }
   Memt<Int, 32> partList;
   partList.setNum(n);
   Int *const part = partList.data();
   for(Int kind = 0; kind < ATTRS; kind++) {
      if(!(mask & ATTR[kind] & ringComps)) continue;
      const Bool byGroup = (kind >= 2 && kind <= 5) || kind == 7, byTurn = kind == 1 && _shareTurn > TURN_OFF;
      for(Int i = 0; i < n; i++) part[i] = (mask & ATTR[kind] & comps(faces[ring[i]])) ? i : -1;
      for(Int i = 0; i < n; i++) {
         if(part[i] < 0) continue;
         const Int groupA = byGroup ? faces[ring[i]].group : 0;
         for(Int j = i + 1; j < n; j++) {
            const Int pi = part[i], pj = part[j];
            if(pj < 0 || pi == pj) continue;
            if(byGroup && groupA != faces[ring[j]].group) continue;
            if(byTurn && SignedCosSqr(VecAt(interp + i * W + normalAt), VecAt(interp + j * W + normalAt)) < _shareTurn) continue;
            Bool agree = false;
            for(Int x = 0; x < 2 && !agree; x++) {
               const Int ka = at[i].c[x], kb = at[j].c[x];
               agree = ka >= 0 && kb >= 0 && attrEqual(kind, rec[i] + ka * W, rec[j] + kb * W);
            }
            if(!agree) continue;
            // The two parts join under the smaller name; a ring is a few faces, so renaming is cheap.
            const Int keep = pi < pj ? pi : pj, drop = pi < pj ? pj : pi;
            for(Int m = drop; m < n; m++) if(part[m] == drop) part[m] = keep;
         }
      }
      const Int first = _kindAt[kind], words = _kindWords[kind];
      for(Int i = 0; i < n; i++) {
         if(part[i] != i) continue;
         Flt sum[5] = {};                         // the widest kind, the blend weights, is five words
         Flt wsum = 0;
         Memt<BoneWeight, 64> bones;
         for(Int j = i; j < n; j++) {
            if(part[j] != i) continue;
            if(kind != 8) for(Int w = 0; w < words; w++) sum[w] += interp[j * W + first + w];
            wsum += faces[ring[j]].w;
            if(kind == 8) for(Int s = skinRange[j].c[0]; s < skinRange[j].c[1]; s++) bones.add(skin[s]);
         }
         if(kind == 8) {
            VecUS4 bo{}; VecB4 we{{255, 0, 0, 0}};
            if(bones.elms()) SetBoneWeights(bones, bo, we);
            for(Int j = i; j < n; j++) if(part[j] == i) putSkin(fresh + j * W, bo, we);
            continue;
         }
         if(kind == 1) { Vec nrm(sum[0], sum[1], sum[2]); nrm.normalize(); sum[0] = nrm.x; sum[1] = nrm.y; sum[2] = nrm.z; }
         else if(wsum > 0) {
            const Flt inv = 1 / wsum;
            for(Int w = 0; w < words; w++) { Flt scaled = 0; scaled += sum[w] * inv; sum[w] = scaled; } // 0 + x: a -0 comes out +0
         }
         for(Int j = i; j < n; j++) if(part[j] == i) std::memcpy(fresh + j * W + first, sum, sizeof(Flt) * words);
      }
   }

   // The old corners of V0 and V1 against the new triangles.
   Dbl uvErr = 0, normalErr = 0, skinErr = 0;
   const ULong checked = _limitMask | _costMask;
   Memt<Flt, 32> nowList;
   if(checks && checked) nowList.setNum(W);
   Flt *const now = nowList.data();
   if(checks && checked)
      for(Int i = 0; i < n && !refused; i++) {
         if(Collapsing(at[i])) continue;
         const Face &f = faces[ring[i]];
         if(!(f.w > WEIGHT_MIN)) continue;
         const Int k = at[i].c[0] >= 0 ? at[i].c[0] : at[i].c[1];
         const Int o1 = (k + 1) % 3, o2 = (k + 2) % 3;
         Flt b[3];
         Barycentric(vtx[f.v[k]].pos, target, vtx[f.v[o1]].pos, vtx[f.v[o2]].pos, b);
         for(Int w = 0; w < W; w++) now[w] = 0;
         const ULong have = comps(f) & checked;
         addScaled(now, fresh + i * W, b[0], have); addScaled(now, rec[i] + o1 * W, b[1], have); addScaled(now, rec[i] + o2 * W, b[2], have);
         const Flt *const old = rec[i] + k * W;
         for(Int s = 0; s < 4; s++) {
            if(!(have & (VERTEX_UV0 << s))) continue;
            const Int u = _kindAt[2 + s];
            const Flt dx = old[u] - now[u], dy = old[u + 1] - now[u + 1], d2 = dx * dx + dy * dy;
            if((_limitMask & (VERTEX_UV0 << s)) && d2 > _uvLimit2) refused = true;
            if(_costMask & (VERTEX_UV0 << s)) uvErr += f.w * d2;
         }
         if(have & _limitMask & VERTEX_COLOR) {
            const Int c = _kindAt[6];
            const Flt d = std::fmax(std::fmax(std::fabs(old[c] - now[c]), std::fabs(old[c + 1] - now[c + 1])),
                                    std::fmax(std::fabs(old[c + 2] - now[c + 2]), std::fabs(old[c + 3] - now[c + 3])));
            if(d > _colorLimit) refused = true;
         }
         if(have & _limitMask & VERTEX_MATERIAL_BLEND) {
            Flt d = 0;
            for(Int c = _kindAt[7]; c < _kindAt[7] + 5; c++) d = std::fmax(d, std::fabs(old[c] - now[c]));
            if(d > _blendLimit) refused = true;
         }
         if(have & VERTEX_NORMAL) {
            const Vec was = VecAt(old + normalAt), is = VecAt(now + normalAt);
            const Flt l = was.length() * is.length();
            const Flt cs = l > 0 ? Dot(was, is) / l : 0;
            if((_limitMask & VERTEX_NORMAL) && cs < _normalCos) refused = true;
            const Flt ang = cs >= 1 ? 0 : cs <= -1 ? PI_F : std::acos(cs);
            normalErr += Dbl(ang) * ang * f.w;
         }
         if(have & SKIN) {
            Memt<BoneWeight, 16> list;
            VecUS4 bones; VecB4 weights;
            skinOf(fresh + i * W, bones, weights);  AddSkin(list, bones, weights, b[0]);
            skinOf(rec[i] + o1 * W, bones, weights); AddSkin(list, bones, weights, b[1]);
            skinOf(rec[i] + o2 * W, bones, weights); AddSkin(list, bones, weights, b[2]);
            VecUS4 mixedBones{}; VecB4 mixedWeights{};
            if(list.elms()) SetBoneWeights(list, mixedBones, mixedWeights);
            skinOf(old, bones, weights);
            const Int d = SkinDistance(bones, weights, mixedBones, mixedWeights);
            if((_limitMask & SKIN) && d > _skinLimit) refused = true;
            skinErr += Dbl(d) * d * f.w;
         }
      }
   if(refused) { ed.cost = REFUSED; return false; }
   if(!apply) {
      ed.cost += Flt(normalErr * _normalW + uvErr * _uvW + skinErr * _skinW);
      return true;
   }
   commit(e, ring, at, fresh, n);
   return true;
}

void MeshSimplify::commit(Int e, const Int *ring, const VecI2 *at, const Flt *corners, Int n)
{
   // None of these grow during a commit; the corner list does, and is indexed afresh.
   Edge *const edges = _edge.data();
   Face *const faces = _face.data();
   Vertex *const vtx = _vtx.data();
   Quadric *const quad = _quad.data();
   Byte *const faceAlive = _faceAlive.data();
   const Int *const heapPos = _heapPos.data();
   Edge &ed = edges[e];
   const Int V0 = ed.v[0], V1 = ed.v[1];
   prefetchNext(2);
   // The edges re-costed at the end run from V0 to the ring's vertices: their quadrics, which the
   // collapse did not read, are fetched while the ring is rebuilt.
   for(Int i = 0; i < n; i++)
      for(Int k = 0; k < 3; k++) {
         const Byte *const q = reinterpret_cast<const Byte *>(quad + faces[ring[i]].v[k]);
         __builtin_prefetch(q);
         __builtin_prefetch(q + sizeof(Quadric) - 1);
      }
   for(Int i = 0; i < n; i++) {
      if(!Collapsing(at[i])) continue;
      const Face &f = faces[ring[i]];
      faceAlive[ring[i]] = 0;
      _pool--;
      _liveCorners -= 3;
      for(Int k = 0; k < 3; k++) { Edge &x = edges[f.e[k]]; if(--x.faces <= 0) kill(f.e[k]); }
   }
   Vertex &v0 = vtx[V0], &v1 = vtx[V1];
   v0.pos = ed.target;
   v0.flags |= v1.flags;
   Quadric &q0 = quad[V0], &q1 = quad[V1];
   for(Int i = 0; i < 10; i++) q0.q[i] += q1.q[i];
   q0.w += q1.w;

   // V0's edges by their far vertex; V1's edges then join them or move to V0.
   Memt<VecI2, 64> aroundList, mergedList;        // at most two edges at V0 per face, then one moved per edge of V1
   aroundList.setNum(6 * n); mergedList.setNum(3 * n);
   VecI2 *const around = aroundList.data(), *const merged = mergedList.data();
   Int arounds = 0, merges = 0;
   for(Int i = 0; i < n; i++) {
      const Face &f = faces[ring[i]];
      if(!faceAlive[ring[i]] || at[i].c[0] < 0) continue;
      for(Int k = 0; k < 3; k++) {
         const Edge &x = edges[f.e[k]];
         if(x.alive && (x.v[0] == V0 || x.v[1] == V0)) around[arounds++] = VecI2{{x.v[0] == V0 ? x.v[1] : x.v[0], f.e[k]}};
      }
   }
   for(Int i = 0; i < n; i++) {
      Face &f = faces[ring[i]];
      if(!faceAlive[ring[i]]) continue;
      const Int k = at[i].c[0] >= 0 ? at[i].c[0] : at[i].c[1];   // V0's corner from here on
      // Every stored word: the kinds a face lacks were copied from this same corner and never changed.
      if(_cornerStride) std::memcpy(_cornerBytes.data() + (Long(ring[i]) * 3 + k) * _cornerStride, corners + i * _cornerWords, _cornerStride);
      if(f.v[k] == V1) {
         f.v[k] = V0;
         for(Int s = 0; s < 3; s++) {
            Int x = f.e[s];
            for(Int m = 0; m < merges; m++) if(merged[m].c[0] == x) x = merged[m].c[1];
            f.e[s] = x;
            Edge &xe = edges[x];
            if(xe.v[0] != V1 && xe.v[1] != V1) continue;
            const Int far = xe.v[0] == V1 ? xe.v[1] : xe.v[0];
            Int into = -1;
            for(Int m = 0; m < arounds; m++) if(around[m].c[0] == far) into = around[m].c[1];
            if(into >= 0 && into != x) {
               edges[into].faces += xe.faces;
               kill(x); xe.faces = 0;
               merged[merges++] = VecI2{{x, into}};
               f.e[s] = into;
            } else {
               xe.v[0] = far < V0 ? far : V0; xe.v[1] = far < V0 ? V0 : far;
               around[arounds++] = VecI2{{far, x}};
            }
         }
      }
      faceShape(ring[i], nullptr);
   }
   // Merging may leave another ring face naming a merged edge.
   for(Int i = 0; i < n; i++) {
      Face &f = faces[ring[i]];
      if(!faceAlive[ring[i]]) continue;
      for(Int s = 0; s < 3; s++) for(Int m = 0; m < merges; m++) if(merged[m].c[0] == f.e[s]) f.e[s] = merged[m].c[1];
   }
   const Int start = _corner.elms();
   for(Int i = 0; i < n; i++) if(faceAlive[ring[i]]) _corner.add(ring[i] * 3 + (at[i].c[0] >= 0 ? at[i].c[0] : at[i].c[1]));
   v0.first = start; v0.count = _corner.elms() - start;
   v1.count = 0;
   if(_corner.elms() > 2 * _liveCorners + 4096) compactCorners();

   prefetchNext(3);
   // Re-evaluate the edges around V0 (and one ring further when attribute errors are costed).
   Memt<Int, 64> touched, endsList;
   touched.setNum(arounds); endsList.setNum(arounds);
   Int *const ends = endsList.data();
   Int endCount = 0;
   for(Int i = 0; i < arounds; i++) if(edges[around[i].c[1]].alive) { touched[endCount] = around[i].c[1]; ends[endCount++] = around[i].c[0]; }
   touched.setNum(endCount);
   if(_costMask)
      for(Int i = 0; i < endCount; i++) {
         const Vertex &w = vtx[ends[i]];
         for(Int c = w.first; c < w.first + w.count; c++) {
            if(!faceAlive[_corner[c] / 3]) continue;
            const Face &f = faces[_corner[c] / 3];
            for(Int s = 0; s < 3; s++) {
               const Edge &x = edges[f.e[s]];
               if(x.v[0] == ends[i] || x.v[1] == ends[i]) touched.add(f.e[s]);
            }
         }
      }
   // Each re-costed edge is sifted from its place in the queue: those places are asked for first.
   for(Int i = 0; i < touched.elms(); i++) if(heapPos[touched[i]] >= 0) __builtin_prefetch(heapKey() + heapPos[touched[i]]);
   const UInt visit = ++_visit;
   for(Int i = 0; i < touched.elms(); i++) {
      const Int x = touched[i];
      if(edges[x].visit == visit || !edges[x].alive) continue;
      edges[x].visit = visit;
      const Flt old = edges[x].cost;
      evaluate(x);
      if(edges[x].cost != old || heapPos[x] < 0) push(x);
   }
   prefetchNext(4);
}

void MeshSimplify::compactCorners()
{
   Memc<Int> packed;
   ReserveLarge(packed, _liveCorners);
   for(Int v = 0; v < _vtx.elms(); v++) {
      Vertex &vx = _vtx[v];
      const Int start = packed.elms();
      for(Int c = vx.first; c < vx.first + vx.count; c++) if(_faceAlive[_corner[c] / 3]) packed.add(_corner[c]);
      vx.first = start; vx.count = packed.elms() - start;
   }
   _corner.swap(packed);
}

// The next collapse is most likely the top's smallest child: once the top's own collapse is done it
// is the top, unless an edge re-costed meanwhile comes below it. Its records are fetched ahead in
// steps spread over the current collapse, each reading only what the one before brought in: 0 the
// edge, 1 its vertices and quadrics, 2 the vertices' corner ranges, 3 the faces named there, 4 their
// corner records and far vertices. Only a hint: nothing here changes a value.
void MeshSimplify::prefetchNext(const Int stage)
{
   if(stage == 0) {
      const ULong *const key = heapKey();
      const Int last = _heapCount < 9 ? _heapCount - 1 : 8;
      Int best = 1;
      for(Int c = 2; c <= last; c++) if(key[c] < key[best]) best = c;
      _next = last >= 1 ? heapEdge()[best] : -1;
   }
   if(_next < 0) return;
   const Edge &ed = _edge.data()[_next];
   if(stage == 0) { __builtin_prefetch(&ed); return; }
   for(Int k = 0; k < 2; k++) {
      const Vertex &v = _vtx.data()[ed.v[k]];
      if(stage == 1) { __builtin_prefetch(&v); __builtin_prefetch(&_quad.data()[ed.v[k]]); continue; }
      if(v.count <= 0) continue;
      const Int *const corners = _corner.data() + v.first;
      if(stage == 2) { __builtin_prefetch(corners); __builtin_prefetch(corners + v.count - 1); continue; }
      for(Int c = 0; c < v.count; c++) {
         const Int fi = corners[c] / 3;
         if(stage == 3) { __builtin_prefetch(_faceAlive.data() + fi); __builtin_prefetch(_face.data() + fi); continue; }
         if(!_faceAlive.data()[fi]) continue;
         if(_cornerStride) { const Byte *const rec = _cornerBytes.data() + Long(fi) * 3 * _cornerStride; __builtin_prefetch(rec); __builtin_prefetch(rec + 3 * _cornerStride - 1); }
         const Face &f = _face.data()[fi];
         for(Int j = 0; j < 3; j++) __builtin_prefetch(_vtx.data() + f.v[j]);
      }
   }
}

void MeshSimplify::run()
{
   setUp();
   _liveCorners = _pool * 3;
   const Long remove = Long(Dbl(_total) * _s.intensity + 0.5);
   Long target = _total - remove;
   if(target < 0) target = 0;
   if(!(_s.intensity > 0) || target >= _total) return;
   const Flt maxError = AtLeast0(_s.maxError);
   const Flt maxCost = std::fmin(maxError * maxError, 1.7014118e38f);
   while(_pool > target && !_s.cancelled()) {
      const Int e = first();
      if(e < 0 || !(_edge[e].cost <= maxCost)) break;
      prefetchNext(0);
      if(!collapse(e, true)) push(e);
   }
}

void MeshSimplify::storeAll(MeshGeometry &out, Bool tanBin)
{
   ULong comps = 0;
   Int faces = 0;
   // Before a run no face is alive yet.
   const Bool ran = _faceAlive.elms() == _face.elms();
   for(Int i = 0; i < _face.elms() && ran; i++) if(_faceAlive[i]) { comps |= this->comps(_face[i]); faces++; }
   comps = (comps & ~(VERTEX_TANGENT | VERTEX_BINORMAL | VERTEX_FLAGS | VERTEX_REPRESENTATIVE)) | BASE_COMPONENTS;
   out.del();
   out.create(faces * 3, 0, faces, 0, comps & ~(EDGE_ALL | QUAD_ALL | (TRI_ALL & ~TRI_VERTICES)));
   Int t = 0;
   for(Int i = 0; i < _face.elms(); i++) {
      if(!ran || !_faceAlive[i]) continue;
      const Face &f = _face[i];
      out.triVtx()[t] = VecI3{{3 * t, 3 * t + 1, 3 * t + 2}};
      for(Int k = 0; k < 3; k++) { out.pos()[3 * t + k] = _vtx[f.v[k]].pos; out.setVertex(corner(i, k), 3 * t + k); }
      t++;
   }
   if(tanBin) out.setTanBin();
   out.weldVertices(VERTEX_ALL, _s.weldTolerance, -1);
}

void MeshSimplify::store(Mems<MeshPart> &parts, const Mems<MeshPart> *sourceParts)
{
   Int highest = -1;
   for(Int i = 0; i < _simplifiedParts.elms(); i++) if(_simplifiedParts[i] > highest) highest = _simplifiedParts[i];
   if(highest + 1 > parts.elms()) parts.setNum(highest + 1);
   Memc<Byte> simplified;
   simplified.setNum(parts.elms());
   for(Int i = 0; i < _simplifiedParts.elms(); i++) simplified[_simplifiedParts[i]] = 1;
   for(Int p = parts.elms() - 1; p >= 0; p--) {
      if(!simplified[p]) continue;
      if(_s.cancelled()) break;
      MeshPart &part = parts[p];
      const Bool tanBin = (part.geometry.components() & (VERTEX_TANGENT | VERTEX_BINORMAL)) != 0;
      // Only this part's faces: hide the others while rebuilding.
      Memc<Byte> aliveBefore;
      aliveBefore.setNum(_face.elms());
      for(Int i = 0; i < _faceAlive.elms(); i++) { aliveBefore[i] = _faceAlive[i]; _faceAlive[i] = _faceAlive[i] && _faceSource[_face[i].source].part == p; }
      storeAll(part.geometry, tanBin);
      for(Int i = 0; i < _faceAlive.elms(); i++) _faceAlive[i] = aliveBefore[i];
      if(!part.geometry.tris()) { parts.remove(p); continue; }
      part.render.del();
      if(sourceParts && p < sourceParts->elms() && &(*sourceParts)[p] != &part) part.copyProperties((*sourceParts)[p], false);
   }
}

MeshGeometry &MeshGeometry::simplify(const SimplifySettings &settings)
{
   if(!(settings.intensity > 0)) return *this;
   const Bool tanBin = (components() & (VERTEX_TANGENT | VERTEX_BINORMAL)) != 0;
   MeshSimplify s(settings);
   s.addPart(*this, 0, nullptr);
   s.run();
   s.storeAll(*this, tanBin);
   return *this;
}

Mesh &Mesh::simplify(const SimplifySettings &settings)
{
   for(Int l = lodCount() - 1; l >= 0; l--) {
      MeshLod &level = lod(l);
      if(settings.intensity > 0 && !settings.cancelled()) {
         MeshSimplify s(settings);
         for(Int p = 0; p < level.parts.elms() && !settings.cancelled(); p++) s.addPart(level.parts[p].geometry, p, &level.parts[p]);
         if(!settings.cancelled()) s.run();
         if(!settings.cancelled()) s.store(level.parts, nullptr);
      }
      if(settings.cancelled()) break;
      if(!level.parts.elms()) {
         removeLod(l);
         if(l == 0) break;
      }
   }
   return *this;
}

} // namespace TG
