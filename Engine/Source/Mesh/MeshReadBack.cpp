// Geometry given back from GPU buffers and from whole meshes: a part that kept only its render still
// yields its shape, and a mesh yields one geometry of its first level.
#include "Mesh/Mesh.h"

#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Memory/Memb.h"
#include "Memory/Memt.h"
#include "Misc/Scalar.h"

#include <cstring>

namespace TG {

namespace {

// Copies vertex and index buffers back into a geometry's arrays under a read lock, decoding packed
// fields on the way. readVertexBuffer works out the vertex layout from the components and
// compression and goes through it field by field; readIndexBuffer then adds the triangles.
// createFromRender chains the two for one render, and the mesh-level methods read back parts whose
// own geometry is empty, join everything into one geometry and swap it in.
Vec2 DecodeUv(const Byte *field, VTX_FORM form)
{
   if(form == VTX_HALF2) {
      UShort h[2];
      std::memcpy(h, field, 4);
      return Vec2(HalfToFloat(h[0]), HalfToFloat(h[1]));
   }
   if(form == VTX_UNORM16X2) {
      UShort u[2];
      std::memcpy(u, field, 4);
      return Vec2(Flt(u[0]) * (1.0f / 65535), Flt(u[1]) * (1.0f / 65535));
   }
   Vec2 uv;
   std::memcpy(&uv, field, 8);
   return uv;
}

Vec DecodeDirection(const Byte *field, VTX_FORM form)
{
   if(form == VTX_SBYTE4) return SByteNormalDecode(reinterpret_cast<const SByte *>(field));
   Vec v;
   std::memcpy(&v, field, 12);
   return v;
}

// The geometry's array a plain field copies into, with its element size; null when not kept.
Byte *PlainTarget(const MeshGeometry &g, ULong component)
{
   // The caller copies exactly four bytes per vertex into whichever array is returned, so a
   // component with another element size can't be added here alone.
   switch(component) {
      case VERTEX_WEIGHTS:        return reinterpret_cast<Byte *>(g.weights());
      case VERTEX_MATERIAL_BLEND: return reinterpret_cast<Byte *>(g.blend());
      case VERTEX_COLOR:          return reinterpret_cast<Byte *>(g.color());
      case VERTEX_SCALAR:         return reinterpret_cast<Byte *>(g.scalar());
   }
   return nullptr;
}

Int UvSet(ULong component)
{
   switch(component) {
      case VERTEX_UV0: return 0;
      case VERTEX_UV1: return 1;
      case VERTEX_UV2: return 2;
      case VERTEX_UV3: return 3;
   }
   return -1;
}

Bool HasElements(const MeshGeometry &g) { return g.vtxs() || g.edges() || g.tris() || g.quads(); }
Bool HasBuffers (const MeshRender &r)   { return r.vb.vtxs() > 0 || r.ib.inds() > 0; }

} // namespace

// The old vertex data goes first, so it is lost even when this returns false for a stride mismatch
// or a failed lock. An empty buffer counts as success. The mask narrows what is kept; components
// the buffer lacks are not created.
Bool MeshGeometry::readVertexBuffer(const VtxBuf &vb, ULong components, Byte compression, ULong mask)
{
   exclude(VERTEX_ALL);
   const Int n = vb.vtxs();
   if(n <= 0) return true;
   const MeshVtxLayout layout(components, compression);
   // A buffer whose vertices are not this layout's size would be read past its end.
   if(vb.vtxSize() != layout.stride) return false;
   VtxBuf &buffer = const_cast<VtxBuf &>(vb);      // a read lock changes nothing
   const Byte *const data = buffer.lock(BUF_LOCK_READ);
   if(!data) return false;

   // The count is set before include, which is given only a mask and has to size the new arrays
   // from it.
   _count[GEOM_VERTEX] = n;
   include(mask & components & 0x3FFF);            // what a vertex buffer holds: never flags or representatives
   for(Int f = 0; f < layout.fields; f++) {
      const MeshVtxField &field = layout.field[f];
      // Vertices are interleaved, so each field starts at its own offset and steps by the whole
      // stride: with offset 12 and stride 32, vertex 2 is read at byte 76.
      const Byte *at = data + field.offset;
      const size_t stride = size_t(layout.stride);
      switch(field.component) {
         case VERTEX_POSITION:
         case VERTEX_AUX_POSITION: {
            Vec *const out = field.component == VERTEX_POSITION ? pos() : auxPos();
            if(out) for(Int i = 0; i < n; i++, at += stride) out[i] = DecodePosition(at, field.form);
         } break;
         case VERTEX_NORMAL:
            if(normal()) for(Int i = 0; i < n; i++, at += stride) normal()[i] = DecodeDirection(at, field.form);
            break;
         case VERTEX_TANGENT:
            // Under COMPRESS_TAN_BIN one field carries the tangent and the binormal's handedness;
            // the normals were decoded already (their field comes first).
            if(field.form == VTX_SBYTE4) {
               // The tangent is decoded even if it isn't kept, because the binormal is derived
               // from it. The top bit of the fourth byte flips the sign: normal (0, 0, 1) and
               // tangent (1, 0, 0) give (0, 1, 0), or (0, -1, 0) with the bit set. If the mask
               // left out normals, PerpN supplies a perpendicular and the sign is not used.
               for(Int i = 0; i < n; i++, at += stride) {
                  const Vec t = SByteNormalDecode(reinterpret_cast<const SByte *>(at));
                  if(tangent()) tangent()[i] = t;
                  if(binormal()) {
                     const Flt sign = (at[3] & 0x80) ? -1.0f : 1.0f;
                     binormal()[i] = normal() ? Cross(normal()[i], t) * sign : PerpN(t);
                  }
               }
            } else if(tangent()) for(Int i = 0; i < n; i++, at += stride) std::memcpy(&tangent()[i], at, 12);
            break;
         case VERTEX_BINORMAL:
            if(binormal()) for(Int i = 0; i < n; i++, at += stride) std::memcpy(&binormal()[i], at, 12);
            break;
         case VERTEX_BONES:
            if(bones()) for(Int i = 0; i < n; i++, at += stride)
               for(Int k = 0; k < 4; k++) bones()[i].c[k] = at[k];
            break;
         default:
            if(const Int set = UvSet(field.component); set >= 0) {
               if(Vec2 *const out = uv(set)) for(Int i = 0; i < n; i++, at += stride) out[i] = DecodeUv(at, field.form);
            } else if(Byte *const out = PlainTarget(*this, field.component)) {
               for(Int i = 0; i < n; i++, at += stride) std::memcpy(out + size_t(i) * 4, at, 4);
            }
            break;
      }
   }
   buffer.unlock();
   return true;
}

Bool MeshGeometry::readIndexBuffer(const IndBuf &ib)
{
   exclude(EDGE_FACES | TRI_ALL | QUAD_ALL);
   // The division drops an incomplete last triangle: 7 indices give 2 triangles.
   const Int tris = ib.inds() / 3;
   if(tris <= 0) return true;
   IndBuf &buffer = const_cast<IndBuf &>(ib);
   const Byte *const data = buffer.lock(BUF_LOCK_READ);
   if(!data) return false;
   _count[GEOM_TRI] = tris;
   include(TRI_VERTICES);
   Int *const out = triVtx()->c;
   const Long count = Long(tris) * 3;
   // 16-bit indices are widened one by one; 32-bit ones already match the width of the target and
   // are copied in one block.
   if(ib.bit16()) for(Long i = 0; i < count; i++) { UShort v; std::memcpy(&v, data + i * 2, 2); out[i] = v; }
   else std::memcpy(out, data, size_t(count) * 4);
   buffer.unlock();
   return true;
}

MeshGeometry &MeshGeometry::createFromRender(const MeshRender &render, ULong mask)
{
   del();
   // Triangles are read only once the vertices they refer to are in place. A failed index read
   // leaves the vertices without faces.
   if(readVertexBuffer(render.vb, render.components, render.compression, mask)) readIndexBuffer(render.ib);
   return *this;
}

MeshGeometry::MeshGeometry(const MeshRender &render) : MeshGeometry()
{
   createFromRender(render, ~0ull);
}

// Parts keep their order. A part's own geometry is listed by address, not copied, and a part with
// neither geometry nor buffers is listed as empty. Nothing is written to this geometry until the
// join is done, so it may itself belong to one of the parts.
MeshGeometry &MeshGeometry::createFromAllParts(const Mesh &mesh, ULong mask)
{
   Memb<MeshGeometry> scratch;                     // addresses stay put while the list grows
   Memt<const MeshGeometry *, 64> list;
   for(Int p = 0; p < mesh.parts.elms(); p++) {
      const MeshPart &part = mesh.parts[p];
      if(!HasBuffers(part.render) || HasElements(part.geometry)) { list.add(&part.geometry); continue; }
      MeshGeometry &g = scratch.New();
      if(g.readVertexBuffer(part.render.vb, part.render.components, part.render.compression, mask & VERTEX_ALL)) g.readIndexBuffer(part.render.ib);
      list.add(&g);
   }
   MeshGeometry joined;
   joined.join(list.data(), list.elms(), mask);
   return swap(joined);
}

MeshGeometry &MeshGeometry::createFromMesh(const Mesh &mesh, ULong mask)
{
   Bool flagged = false;
   for(Int p = 0; p < mesh.parts.elms(); p++) flagged |= (mesh.parts[p].flags & MESH_PART_NO_JOIN) != 0;
   if(!flagged) return createFromAllParts(mesh, mask);

   Memb<MeshGeometry> scratch;
   Memt<const MeshGeometry *, 64> list;
   // This path runs from the last part to the first, unlike createFromAllParts: of parts 0, 1 and
   // 2 with 1 flagged, the list holds 2, then 0. If every part is flagged, the list stays empty.
   for(Int p = mesh.parts.elms() - 1; p >= 0; p--) {
      const MeshPart &part = mesh.parts[p];
      if(part.flags & MESH_PART_NO_JOIN) continue;
      MeshGeometry &g = scratch.New();
      if(HasElements(part.geometry)) g.copy(part.geometry, mask);
      else if(HasBuffers(part.render)) g.createFromRender(part.render, mask);
      list.add(&g);
   }
   MeshGeometry joined;
   // The mask was already passed on when each scratch geometry was filled, so the join itself
   // filters nothing.
   joined.join(list.data(), list.elms(), COMPONENTS_ALL);
   return swap(joined);
}

} // namespace TG
