/*
 * Packs CPU geometry into vertex and index buffers, and later reads, moves, re-packs or releases
 * them. create resolves the compression byte first, because the stride, the field offsets and the
 * encoding of the fields follow from it and the component mask. The other methods rebuild that
 * layout from the stored components and compression, so these two must change together with the
 * vertex buffer. Moved positions go through a CPU copy, and one that no longer fits its stored
 * form sends the whole buffer through repack. A failure while building ends in del, which leaves
 * an empty render.
 */
#include "Mesh/MeshRender.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Mesh/MeshGeometry.h"
#include "Memory/Memt.h"
#include "Misc/Scalar.h"

#include <cmath>
#include <cstring>

namespace TG {

// load and save copy arrays of these structs as raw bytes, so a field added or resized would shift
// every record after the first.
static_assert(sizeof(Meshlet) == 80 && sizeof(MeshletGroup) == 32, "the mesh file's record layouts");

namespace {

constexpr ULong RenderComponents = 0x3FFF;         // position up to scalar: what reaches a vertex buffer
constexpr Flt   UnitLimit  = 1.0009765625f;        // 1 + 2^-10
constexpr Flt   LargeLimit = 256;
constexpr Flt   UvLow      = -0.000244140625f;     // -2^-12
constexpr Flt   UvHigh     = 1.000244140625f;      // 1 + 2^-12
constexpr Flt   HalfMax    = 65504;
// Both bits of a pair set together ask ResolveCompression to choose from the data; one bit, or
// none, is kept as given.
constexpr Byte  PosForms   = COMPRESS_POS_HALF | COMPRESS_POS_SNORM16;
constexpr Byte  UvForms    = COMPRESS_UV_HALF | COMPRESS_UV_UNORM16;

using Scratch = Memt<Byte, 65536>;

// One coordinate of 256 or more settles on plain floats, returned as 0. Otherwise (0.5, 1.0001) is
// still inside the margin and gives UNORM16, while (0.5, 3) clears unit and gives half floats. A
// missing array or no vertices gives UNORM16.
Byte UvFormFor(const Vec2 *uv, Int n)
{
   if(!uv) return COMPRESS_UV_UNORM16;
   Bool unit = true;
   for(Int i = 0; i < n; i++) {
      const Flt u = uv[i].x, v = uv[i].y;
      if(std::fabs(u) >= LargeLimit || std::fabs(v) >= LargeLimit) return 0;
      unit &= u >= UvLow && u <= UvHigh && v >= UvLow && v <= UvHigh;
   }
   return unit ? COMPRESS_UV_UNORM16 : COMPRESS_UV_HALF;
}

// Components from n up to total are written as zero, so a three-component position still fills all
// 8 bytes of its field.
void WriteHalves(Byte *at, const Flt *v, Int n, Int total)
{
   for(Int i = 0; i < total; i++) {
      UShort h = 0;
      if(i < n) FloatToHalf(h, v[i]);
      std::memcpy(at + i * 2, &h, 2);
   }
}

// The mesh vertex's packed tangent: the binormal's handedness against the normal in the fourth byte.
void PackTangent(const Vec *t, const Vec *b, const Vec *n, SByte (&out)[4])
{
   // Without a tangent, both the binormal and the normal are needed to derive one.
   if(!t && !(b && n)) { out[0] = out[1] = out[2] = out[3] = 0; return; }
   const Vec tangent = t ? *t : Cross(*b, *n);
   SByteNormalEncode(tangent, out);
   // Set after the encode, so that the handedness has the last word on the fourth byte. A tangent
   // derived from the cross product agrees with it by construction and takes 127; only a given
   // tangent that points against it takes -128.
   out[3] = t && b && n && Dot(*t, Cross(*b, *n)) < 0 ? -128 : 127;
}

void EncodeUv(Byte *at, VTX_FORM form, const Vec2 &uv)
{
   const Flt v[2] = {uv.x, uv.y};
   switch(form) {
      case VTX_HALF2: WriteHalves(at, v, 2, 2); break;
      case VTX_UNORM16X2: {
         const UShort u[2] = {Unorm16FromFloat(uv.x), Unorm16FromFloat(uv.y)};
         std::memcpy(at, u, 4);
      } break;
      default: std::memcpy(at, v, 8); break;
   }
}

// One field of every vertex from the geometry's array.
void PackField(const MeshGeometry &g, const MeshVtxField &f, Int stride, Byte *dest)
{
   // Each call fills one field in every vertex, stepping by the whole stride and leaving the other
   // fields' bytes alone.
   const Int n = g.vtxs();
   Byte *at = dest + f.offset;
   for(Int i = 0; i < n; i++, at += stride) {
      switch(f.component) {
         case VERTEX_POSITION:     EncodePosition(at, f.form, g.pos()[i]); break;
         case VERTEX_AUX_POSITION: EncodePosition(at, f.form, g.auxPos()[i]); break;
         case VERTEX_NORMAL:
            if(f.form == VTX_SBYTE4) { SByte b[4]; SByteNormalEncode(g.normal()[i], b); std::memcpy(at, b, 4); }
            else std::memcpy(at, &g.normal()[i], 12);
            break;
         case VERTEX_TANGENT:
            if(f.form == VTX_SBYTE4) {
               SByte b[4];
               // Missing arrays go in as null, so the packed form can be built without a tangent
               // array; the float form below reads that array directly.
               PackTangent(g.tangent() ? &g.tangent()[i] : nullptr, g.binormal() ? &g.binormal()[i] : nullptr,
                           g.normal() ? &g.normal()[i] : nullptr, b);
               std::memcpy(at, b, 4);
            } else std::memcpy(at, &g.tangent()[i], 12);
            break;
         case VERTEX_BINORMAL: std::memcpy(at, &g.binormal()[i], 12); break;
         case VERTEX_UV0: EncodeUv(at, f.form, g.uv(0)[i]); break;
         case VERTEX_UV1: EncodeUv(at, f.form, g.uv(1)[i]); break;
         case VERTEX_UV2: EncodeUv(at, f.form, g.uv(2)[i]); break;
         case VERTEX_UV3: EncodeUv(at, f.form, g.uv(3)[i]); break;
         case VERTEX_BONES:
            // A byte holds stored bones up to 255; a larger one would name an unrelated bone, so it is none.
            for(Int k = 0; k < 4; k++) { const UShort b = g.bones()[i].c[k]; at[k] = b > 255 ? 0 : Byte(b); }
            break;
         case VERTEX_WEIGHTS:        std::memcpy(at, g.weights()[i].c, 4); break;
         case VERTEX_SCALAR:         std::memcpy(at, &g.scalar()[i], 4); break;
         case VERTEX_MATERIAL_BLEND: std::memcpy(at, g.blend()[i].c, 4); break;
         case VERTEX_COLOR:          std::memcpy(at, &g.color()[i], 4); break;
      }
   }
}

// Tells whether a moved position can stay in the form its buffer already has. The limit for halves
// is their largest finite value, not the 256 at which PositionRange picks floats, so a half mesh
// moved out to 300 stays half.
Bool PositionFits(VTX_FORM form, const Vec &p)
{
   const Flt m = std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
   if(form == VTX_SNORM16X4) return m <= 1;
   if(form == VTX_HALF4) return m <= HalfMax;
   return true;
}

} // namespace

// The negated comparison makes a NaN clear unit as well, while it never sets large, since
// comparisons with NaN are false. Points with a NaN and no large coordinate therefore end as half
// floats.
void PositionRange::add(const Vec &p)
{
   const Flt c[3] = {p.x, p.y, p.z};
   for(const Flt v : c) {
      if(std::fabs(v) >= LargeLimit) large = true;
      if(!(std::fabs(v) < UnitLimit)) unit = false;
   }
}

// large is asked first, since a coordinate of 300 sets it and clears unit too. With no point added
// the defaults give SNORM16.
Byte PositionRange::form()const { return large ? 0 : unit ? COMPRESS_POS_SNORM16 : COMPRESS_POS_HALF; }

// Each pair is resolved on its own and the remaining bits pass through unchanged. A geometry
// without positions leaves the range at its defaults.
Byte ResolveCompression(const MeshGeometry &g, Byte compression)
{
   if((compression & PosForms) == PosForms) {
      PositionRange range;
      for(Int i = 0; g.pos() && i < g.vtxs(); i++) range.add(g.pos()[i]);
      compression = Byte((compression & ~PosForms) | range.form());
   }
   if((compression & UvForms) == UvForms) compression = Byte((compression & ~UvForms) | UvFormFor(g.uv(0), g.vtxs()));
   return compression;
}

// The bytes are copied out because a field inside a packed vertex promises no alignment. The two
// compact forms take 8 bytes, of which the first 6 hold the coordinates.
Vec DecodePosition(const Byte *field, VTX_FORM form)
{
   if(form == VTX_HALF4) {
      UShort h[3];
      std::memcpy(h, field, 6);
      return Vec(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]));
   }
   if(form == VTX_SNORM16X4) {
      Short s[3];
      std::memcpy(s, field, 6);
      return Vec(Snorm16ToFloat(s[0]), Snorm16ToFloat(s[1]), Snorm16ToFloat(s[2]));
   }
   Vec p;
   std::memcpy(&p, field, 12);
   return p;
}

// Writes 8 bytes for the compact forms, with a zero fourth component, and 12 for floats. The form
// must be the one the layout gives for this field, or the write runs into its neighbour.
void EncodePosition(Byte *field, VTX_FORM form, const Vec &p)
{
   const Flt v[3] = {p.x, p.y, p.z};
   if(form == VTX_HALF4) { WriteHalves(field, v, 3, 4); return; }
   if(form == VTX_SNORM16X4) {
      const Short s[4] = {Snorm16FromFloat(p.x), Snorm16FromFloat(p.y), Snorm16FromFloat(p.z), 0};
      std::memcpy(field, s, 8);
      return;
   }
   std::memcpy(field, v, 12);
}

void PackVertices(const MeshGeometry &g, ULong components, Byte compression, Byte *dest)
{
   const MeshVtxLayout layout(components, compression);
   for(Int i = 0; i < layout.fields; i++) PackField(g, layout.field[i], layout.stride, dest);
}

// The position in dest runs on from the triangles into the quads: two triangles and one quad write
// 6 + 6 indices, the 4 triangles that create counts. With bit16 set, vertex numbers must not pass
// 65535, or the cast would wrap them.
void PackIndices(const MeshGeometry &g, Bool bit16, Byte *dest)
{
   Int at = 0;
   const auto put = [&](Int v) {
      if(bit16) { const UShort s = UShort(v); std::memcpy(dest + size_t(at) * 2, &s, 2); }
      else std::memcpy(dest + size_t(at) * 4, &v, 4);
      at++;
   };
   for(Int t = 0; g.triVtx() && t < g.tris(); t++) for(const Int v : g.triVtx()[t].c) put(v);
   for(Int q = 0; g.quadVtx() && q < g.quads(); q++) {
      const Int *const c = g.quadVtx()[q].c;
      // The split runs along the diagonal from c[1] to c[3], and both halves keep the quad's
      // winding.
      put(c[0]); put(c[1]); put(c[3]);
      put(c[3]); put(c[1]); put(c[2]);
   }
}

Bool MeshRender::create(const MeshGeometry &geometry, Byte wanted)
{
   const ULong mask = geometry.components() & RenderComponents;
   const Int n = geometry.vtxs();
   const Byte resolved = ResolveCompression(geometry, wanted);
   // Compared before the members are overwritten below; an unchanged pair keeps its vertex format
   // without a new lookup.
   const Bool sameKey = mask == components && resolved == compression;

   const Int stride = VtxSize(mask, resolved);
   // An absent array counts as zero, just as PackIndices skips it, so the count and the indices
   // written agree.
   const Long tris = (geometry.triVtx() ? Long(geometry.tris()) : 0) + (geometry.quadVtx() ? 2 * Long(geometry.quads()) : 0);
   // 65536 vertices still fit, as their highest index is 65535.
   const Bool bit16 = n <= 65536;
   // Both sizes are worked out in Long and checked here, before the casts to Int that follow.
   if(Long(stride) * n > INT_MAX_ || tris * 3 * (bit16 ? 2 : 4) > INT_MAX_) { del(); return false; }
   Scratch scratch;
   scratch.setNum(stride * n);
   PackVertices(geometry, mask, resolved, scratch.data());
   if(!vb.create(stride, n, false, scratch.data())) { del(); return false; }

   // The same scratch serves the indices, which relies on vb.create being done with the vertex
   // bytes when it returns.
   scratch.setNumDiscard(Int(tris * 3 * (bit16 ? 2 : 4)));
   PackIndices(geometry, bit16, scratch.data());
   if(!ib.create(Int(tris * 3), bit16, false, scratch.data())) { del(); return false; }

   compression = resolved;
   triCount = Int(tris);
   // setVtxFormat looks the format up by components and compression, so both must be stored before
   // it is called.
   components = mask;
   if(!sameKey && !setVtxFormat()) { del(); return false; }
   return true;
}

// Works in two stages: under the registry lock the entry is moved out and its stream dropped, and
// retireEntry runs once the lock is free. The mesh buffers are released even when no entry was
// found.
void MeshRender::releaseMeshletEntry()
{
   GpuMeshletClass::Entry entry{};
   Bool found = false;
   {
      const ScopedSyncLock guard(GpuMeshlet.lock);
      for(Int i = 0; i < GpuMeshlet.entries.elms(); i++) {
         if(GpuMeshlet.entries[i].render != this) continue;
         entry.take(GpuMeshlet.entries[i]);        // moved out: the registry copy keeps no handle
         GpuMeshlet.entries.remove(i, false); // the last entry moves into its place
         found = true;
         break;
      }
      if(found) GpuMeshlet.dropStream(entry);      // takes the stream lock inside this one
      GpuMeshlet.releaseMeshBuffers(*this);
   }
   if(found) GpuMeshlet.retireEntry(entry);
}

void MeshRender::dropPayload()
{
   meshlets.del();
   meshletVertices.del();
   meshletTriangles.del();
   meshletBones.del();
   lodGroups.del();
   groupMembers.del();
   streamNodes.del();
   streamNodeCount = 0;
   clusterMeshletCounts.del();
   clusterRefs.del();
   qVerts.del();
   skinVerts.del();
   quantMin = quantStep = uvQuant = Vec4(0, 0, 0, 0);
   sourceName.clear();
   qVertsFilePos = skinVertsFilePos = 0;
   lodLevels = skinned = 0;
   vbId = ibId = 0;
   vbTag = ibTag = 0;
   // A wrap to 0 would equal the validatedGeneration that means never checked, so 0 is skipped.
   if(!++generation) generation = 1;
   validatedGeneration = 0;
   meshletsValid = 0;
   boneCount = 0;
}

// hasMeshlets has to be asked before dropPayload empties the array. The vertex and index buffers
// stay, so the mesh can still be drawn by its indices.
void MeshRender::delMeshlets()
{
   if(hasMeshlets() && VkLogicalDevice) releaseMeshletEntry();
   dropPayload();
}

// The registry entry goes before the buffers do. The vertex format is only forgotten, not freed,
// because it is shared.
void MeshRender::del()
{
   GIRT.noteMeshRelease(this);
   if(VkLogicalDevice) releaseMeshletEntry();
   vb.del();
   ib.del();
   dropPayload();
   compression = 0;
   triCount = 0;
   components = 0;
   vtxFormat = nullptr;
}

Bool MeshRender::setVtxFormat()
{
   if(!VkLogicalDevice) return true;
   vtxFormat = MeshVtxFormatGet(components, compression);
   return vtxFormat != nullptr;
}

Int MeshRender::vtxOffset(ULong component)const
{
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const f = layout.find(component);
   return f ? f->offset : -1;
}

// The box starts at the first vertex, not at the origin: x values from 5 to 9 give 5 to 9, not 0
// to 9.
Bool MeshRender::getBox(Box &box)const
{
   box = Box{{0, 0, 0}, {0, 0, 0}};
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const f = layout.find(VERTEX_POSITION);
   if(!f || vb.vtxs() <= 0) return false;
   VtxBuf &buffer = const_cast<VtxBuf &>(vb);       // a read lock changes nothing
   const Byte *const data = buffer.lock(BUF_LOCK_READ);
   if(!data) return false;
   const Vec first = DecodePosition(data + f->offset, f->form);
   box = Box{first, first};
   for(Int i = 1; i < vb.vtxs(); i++) {
      const Vec p = DecodePosition(data + size_t(i) * size_t(layout.stride) + f->offset, f->form);
      box.min = Vec(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
      box.max = Vec(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
   }
   buffer.unlock();
   return true;
}

// A false return can still leave out at the vertex count, with no positions decoded into it.
Bool MeshRender::getPositions(MemPtr<Vec> out)const
{
   const Int n = vb.vtxs();
   out.setNum(n);
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const f = layout.find(VERTEX_POSITION);
   if(!n || !f) return false;
   VtxBuf &buffer = const_cast<VtxBuf &>(vb);
   const Byte *const data = buffer.lock(BUF_LOCK_READ);
   if(!data) return false;
   for(Int i = 0; i < n; i++) *out[i] = DecodePosition(data + size_t(i) * size_t(layout.stride) + f->offset, f->form);
   buffer.unlock();
   return true;
}

// Every position is moved before any is encoded, because a single misfit changes the form of the
// whole buffer. An SNORM16 mesh reaching 0.8 and scaled by 2 reaches 1.6, which is above 1, so it
// is re-packed as halves.
void MeshRender::scaleMove(const Vec &scale, const Vec &move)
{
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const moved[2] = {layout.find(VERTEX_POSITION), layout.find(VERTEX_AUX_POSITION)};
   if(!moved[0] && !moved[1]) return;
   const Int n = vb.vtxs(), bytes = vb.bytes();
   const Byte *const data = vb.lock(BUF_LOCK_READ);
   if(!data) return;
   Scratch vertices;
   vertices.setNum(bytes);
   // Working on a copy lets the read lock end before the buffer is locked for writing or replaced.
   std::memcpy(vertices.data(), data, size_t(bytes));
   vb.unlock();

   Memt<Vec> points;                               // two per vertex: position and auxiliary position
   points.setNum(n * 2);
   Bool fits = true;
   PositionRange range;
   for(Int i = 0; i < n; i++)
      for(Int k = 0; k < 2; k++) {
         const MeshVtxField *const f = moved[k];
         if(!f) continue;
         const Vec p = DecodePosition(vertices.data() + size_t(i) * size_t(layout.stride) + f->offset, f->form) * scale + move;
         // Slot 0 is the position and slot 1 the auxiliary one. The slot of an absent field is
         // never filled, and neither path below reads it.
         points[i * 2 + k] = p;
         fits &= PositionFits(f->form, p);
         range.add(p);
      }
   if(!fits) { repack(vertices.data(), points.data(), Byte((compression & ~PosForms) | range.form())); return; }
   for(Int i = 0; i < n; i++)
      for(Int k = 0; k < 2; k++)
         if(const MeshVtxField *const f = moved[k]) EncodePosition(vertices.data() + size_t(i) * size_t(layout.stride) + f->offset, f->form, points[i * 2 + k]);
   Byte *const dest = vb.lock(BUF_LOCK_WRITE);
   if(!dest) return;
   std::memcpy(dest, vertices.data(), size_t(bytes));
   vb.unlock();
}

// Field offsets are taken separately from the old and the new layout, since a position growing
// from 8 to 12 bytes can move the fields behind it. vertices must be a copy outside vb, which is
// replaced here.
Bool MeshRender::repack(const Byte *vertices, const Vec *points, Byte newCompression)
{
   const MeshVtxLayout from(components, compression), to(components, newCompression);
   const Int n = vb.vtxs();
   Scratch packed;
   packed.setNum(to.stride * n);
   for(Int i = 0; i < n; i++) {
      const Byte *const src = vertices + size_t(i) * size_t(from.stride);
      Byte *const dest = packed.data() + size_t(i) * size_t(to.stride);
      for(Int j = 0; j < to.fields; j++) {            // the same fields in the same order: only position forms differ
         const MeshVtxField &f = to.field[j];
         if(f.component == VERTEX_POSITION || f.component == VERTEX_AUX_POSITION)
            EncodePosition(dest + f.offset, f.form, points[i * 2 + (f.component == VERTEX_AUX_POSITION)]);
         else std::memcpy(dest + f.offset, src + from.field[j].offset, size_t(VtxFormSize(f.form)));
      }
   }
   if(!vb.create(to.stride, n, false, packed.data())) { del(); return false; }
   // Changed only once the new buffer exists, so the byte describes what vb holds.
   compression = newCompression;
   if(!setVtxFormat()) { del(); return false; }
   return true;
}

// Records which buffers, and which version of them, the payload belongs to. load calls it after
// creating both buffers and before validating.
void MeshRender::snapshotBuffers()
{
   const VkGpuBuffer *const v = vb.gpu(), *const i = ib.gpu();
   vbId = v ? v->id : 0;
   vbTag = v ? v->version.load() : 0;
   ibId = i ? i->id : 0;
   ibTag = i ? i->version.load() : 0;
}

void MeshRender::remapBones(CMemPtr<UShort> remap)
{
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const bones = layout.find(VERTEX_BONES);
   if(!bones) return;
   const MeshVtxField *const weights = layout.find(VERTEX_WEIGHTS);
   Byte *const data = vb.lock(BUF_LOCK_READ_WRITE);
   if(!data) return;
   for(Int i = vb.vtxs() - 1; i >= 0; i--) {
      Byte *const at = data + size_t(i) * size_t(layout.stride);
      Byte slots[4];
      std::memcpy(slots, at + bones->offset, 4);
      // The bones are remapped in a local copy and written back, while the weights are changed in
      // place inside the locked vertex. A layout without weights passes null.
      RemapBoneBytes(slots, remap, weights ? at + weights->offset : nullptr);
      std::memcpy(at + bones->offset, slots, 4);
   }
   vb.unlock();
}

} // namespace TG
