// The mesh file: the geometry section (versions 0 to 5, written as 5), part records (0 to 9, written
// as 9), level records, mesh bodies (0 to 9), the variation table, and the standalone "MSHB" geometry.
// Every count read from a file is checked against the bytes left before anything is sized, and every
// index read is checked against the array it points into, so a damaged file fails its record instead
// of forcing a huge allocation or leaving an index outside its array.
#include "Mesh/Mesh.h"

#include "Animation/Skeleton.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Mesh/IndexGroups.h"
#include "Memory/Memt.h"

#include <bit>
#include <cstring>

namespace TG {

ULong LegacyComponents(UInt word);

namespace {

constexpr UInt NewestGeometry = 5, NewestPart = 9, NewestBody = 9;
constexpr Long MaxBytes = 0x7FFFFFFF;

struct GeometryHeader {
   ULong mask = 0;                                 // what the file holds
   Long  count[GEOM_KINDS] = {};
};

// Bytes of per-element data in a version's arrays: a table row per kind, summed over the mask.
Long ElementBytes(ULong mask, GEOM_KIND kind, UInt version)
{
   struct Size { ULong bit; Int bytes; };
   static constexpr Size Vertex[] = {{VERTEX_POSITION, 12}, {VERTEX_NORMAL, 12}, {VERTEX_TANGENT, 12}, {VERTEX_BINORMAL, 12},
      {VERTEX_AUX_POSITION, 12}, {VERTEX_UV0, 8}, {VERTEX_UV1, 8}, {VERTEX_UV2, 8}, {VERTEX_UV3, 8}, {VERTEX_COLOR, 4},
      {VERTEX_MATERIAL_BLEND, 4}, {VERTEX_WEIGHTS, 4}, {VERTEX_SCALAR, 4}, {VERTEX_FLAGS, 1}, {VERTEX_REPRESENTATIVE, 4}};
   Long n = 0;
   const auto add = [&](ULong bit, Int bytes) { if(mask & bit) n += bytes; };
   switch(kind) {
      case GEOM_VERTEX:
         for(const Size &s : Vertex) add(s.bit, s.bytes);
         add(VERTEX_BONES, version >= 5 ? 8 : 4);
         break;
      case GEOM_EDGE: add(EDGE_NORMAL, 12); add(EDGE_FLAGS, 1); add(EDGE_TAG, version <= 2 ? 8 : 4); add(EDGE_VERTICES, 2); add(EDGE_FACES, 2); break;
      case GEOM_TRI: add(TRI_NORMAL, 12); add(TRI_FLAGS, 1); add(TRI_TAG, version <= 2 ? 8 : 4); add(TRI_VERTICES, 3); add(TRI_FACES, 3); add(TRI_EDGES, 3); break;
      case GEOM_QUAD: add(QUAD_NORMAL, 12); add(QUAD_FLAGS, 1); add(QUAD_TAG, version <= 2 ? 8 : 4); add(QUAD_VERTICES, 4); add(QUAD_FACES, 4); add(QUAD_EDGES, 4); break;
      default: break;
   }
   return n;
}

// The least the header's counts and mask make the file hold: every array at its element size, index
// arrays at one byte an index and their width byte. A kind with elements but no array of its own still
// takes a byte an element, since its base arrays are allocated anyway.
Bool HeaderFits(const GeometryHeader &h, UInt version, Long left)
{
   Long total = 0;
   for(Int k = 0; k < GEOM_KINDS; k++) {
      const Long n = h.count[k];
      if(n < 0 || n > MaxBytes) return false;
      const Long per = ElementBytes(h.mask, GEOM_KIND(k), version);
      total += n * (per > 0 ? per : 1);
      if(total > MaxBytes) return false;
   }
   // A width byte for each index array that has elements.
   const ULong kinds[GEOM_KINDS] = {0, EDGE_VERTICES | EDGE_FACES, TRI_VERTICES | TRI_FACES | TRI_EDGES, QUAD_VERTICES | QUAD_FACES | QUAD_EDGES};
   for(Int k = 1; k < GEOM_KINDS; k++) if(h.count[k]) total += std::popcount(h.mask & kinds[k]);
   return total <= left;
}

Bool ReadRaw(File &f, Ptr dest, Long count, Int size)
{
   if(!dest || count <= 0) return true;
   return f.getZeroFill(dest, count * size);
}

// Bytes of 4-byte bones in the first half of the 16-bit array, widened from the last vertex down.
void WidenBones(VecUS4 *bones, Int n)
{
   const Byte *const narrow = reinterpret_cast<const Byte *>(bones);
   for(Int i = n - 1; i >= 0; i--) {
      Byte b[4];
      std::memcpy(b, narrow + size_t(i) * 4, 4);
      for(Int k = 0; k < 4; k++) bones[i].c[k] = b[k];
   }
}

// One float weight a vertex, stored where the four bytes go, becomes n, 255 - n, 0, 0.
void FloatWeightsToBytes(VecB4 *weights, Int n)
{
   for(Int i = 0; i < n; i++) {
      Flt w;
      std::memcpy(&w, &weights[i], 4);
      const Dbl scaled = Dbl(w) * 255 + 0.5;
      // Out of range or not a number: the low byte of what an integer conversion can hold.
      const Long t = scaled > -9e18 && scaled < 9e18 ? Long(scaled) : 0;
      const Byte b = Byte(t & 0xFF);
      weights[i] = VecB4{{b, Byte(255 - b), 0, 0}};
   }
}

Int WidthFor(Long limit)
{
   if(limit < 1) return 32;
   if(limit <= 256) return 8;
   if(limit <= 65536) return 16;
   if(limit <= 16777216) return 24;
   return 32;
}

// Valid targets of an index array: [0, limit), and -1 where allowed. Face references carry a quad bit.
Bool IndicesInRange(const Int *v, Long n, Long limit, Bool noneAllowed)
{
   // Branch-free over the whole array: -1 + 1 wraps to 0, every other negative to a huge unsigned value.
   const UInt shift = noneAllowed ? 1 : 0, bound = UInt(limit) + shift;
   UInt bad = 0;
   for(Long i = 0; i < n; i++) bad |= UInt(v[i]) + shift >= bound;
   return !bad;
}

Bool FaceRefsInRange(const Int *v, Long n, Long tris, Long quads)
{
   for(Long i = 0; i < n; i++) {
      if(v[i] == -1) continue;
      if(IsQuad(v[i]) ? FaceIndex(v[i]) >= quads : v[i] >= tris) return false;
   }
   return true;
}

// Box in min, max order, as the older bodies and groups store it.
void GetMinMaxBox(File &f, Vec &ext, Vec &center)
{
   Flt v[6];
   f.getZeroFill(v, 24);
   ext    = Vec{(v[3] - v[0]) / 2, (v[4] - v[1]) / 2, (v[5] - v[2]) / 2};
   center = Vec{v[0] + ext.x, v[1] + ext.y, v[2] + ext.z};
}

Flt GetFlt(File &f)
{
   Flt v = 0;
   f.getZeroFill(&v, 4);
   return v;
}

Vec GetVec(File &f)
{
   Vec v{0, 0, 0};
   f.getZeroFill(&v, 12);
   return v;
}

// A fixed name field: its characters up to the first zero, at most keep of them.
void GetNameField(File &f, Int fieldSize, MeshPart &part)
{
   Char8 field[80 + 1] = {};
   f.getZeroFill(field, fieldSize);
   field[fieldSize] = 0;
   part.setName(field);
}

Str GetNameField80(File &f)
{
   Char8 field[81] = {};
   f.getZeroFill(field, 80);
   return Str(field);
}

// Form C of the bone map (body version 6): varUInt counts, a byte parent and a varUInt name offset
// an entry, no types. Offsets past the names, or names without their final zero, fail the map.
Bool LoadBoneMapVarFields(BoneMap &map, File &f)
{
   map.del();
   const UInt count = f.getVarUInt();
   if(!f.ok()) return false;
   if(!count) return true;
   const UInt namesSize = f.getVarUInt();
   if(!f.ok() || Long(count) * 2 + namesSize > f.left() || count > 0xFFFF) return false;
   map.alloc(Int(count), Int(namesSize));
   BoneMapEntry *const e = map.entries();
   for(UInt i = 0; i < count; i++) {
      const Byte parent = f.getByte();
      const UInt offset = f.getVarUInt();
      e[i].parent = parent == 255 ? NoBone : BoneID(parent);
      e[i].nameOffset = offset > 0xFFFF ? 0xFFFF : UShort(offset);
      if(offset >= namesSize) { map.del(); return false; }
   }
   if(namesSize && !f.get(map.names(), Int(namesSize))) { map.del(); return false; }
   if(!f.ok() || !map.valid()) { map.del(); return false; }
   return true;
}

UID CacheId(Cache &cache, CPtr elm) { return elm ? cache.id(elm) : UID{}; }

} // namespace

// ---- packed index arrays ------------------------------------------------------------------------------

namespace {

// The packed array widened in place; when checked, every index in the same pass against the bound
// (shift 1 lets -1 through, as for IndicesInRange). False for a bad width, a short read or a bad index.
Bool ReadIndexes(File &f, Int *dest, Long count, UInt shift, UInt bound, Bool check)
{
   const Byte width = f.getByte();
   if(!f.ok()) return false;
   if(count <= 0) return width == 8 || width == 16 || width == 24 || width == 32;
   Byte *const bytes = reinterpret_cast<Byte *>(dest);
   UInt bad = 0;
   switch(width) {
      case 8:
         if(!f.getZeroFill(bytes, count)) return false;
         for(Long i = count - 1; i >= 0; i--) { const UInt v = bytes[i]; dest[i] = Int(v); bad |= v + shift >= bound; }
         break;
      case 16:
         if(!f.getZeroFill(bytes, count * 2)) return false;
         for(Long i = count - 1; i >= 0; i--) { UShort s; std::memcpy(&s, bytes + i * 2, 2); dest[i] = s; bad |= UInt(s) + shift >= bound; }
         break;
      case 24: {
         // The last index is put together from its three bytes, so nothing past the array is read.
         if(!f.getZeroFill(bytes, count * 3)) return false;
         const Byte *const last = bytes + (count - 1) * 3;
         const UInt top = UInt(last[0]) | UInt(last[1]) << 8 | UInt(last[2]) << 16;
         for(Long i = count - 2; i >= 0; i--) {
            UInt v;
            std::memcpy(&v, bytes + i * 3, 4);     // the fourth byte is the next index's, masked off
            v &= 0xFFFFFF;
            dest[i] = Int(v);
            bad |= v + shift >= bound;
         }
         dest[count - 1] = Int(top);
         bad |= top + shift >= bound;
      } break;
      case 32:
         if(!f.getZeroFill(dest, count * 4)) return false;
         for(Long i = 0; i < count; i++) bad |= UInt(dest[i]) + shift >= bound;
         break;
      default: return false;
   }
   return !check || !bad;
}

} // namespace

Bool LoadIndexes(File &f, Int *dest, Long count) { return ReadIndexes(f, dest, count, 0, 0, false); }

Bool SaveIndexes(File &f, const Int *src, Long count, Long limit)
{
   const Int width = WidthFor(limit);
   f.putByte(Byte(width));
   if(count <= 0) return f.ok();
   if(width == 32) return f.put(src, Int(count * 4));
   const Int bytes = width / 8;
   Memt<Byte, 65536> buffer;
   constexpr Long Chunk = 65536 / 4;
   for(Long start = 0; start < count; start += Chunk) {
      const Long n = count - start < Chunk ? count - start : Chunk;
      buffer.setNumDiscard(Int(n * bytes));
      Byte *out = buffer.data();
      for(Long i = 0; i < n; i++) {
         const UInt v = UInt(src[start + i]);
         for(Int k = 0; k < bytes; k++) *out++ = Byte(v >> (8 * k));
      }
      f.put(buffer.data(), Int(n * bytes));
   }
   return f.ok();
}

// ---- MeshGeometry ----------------------------------------------------------------------------------

Bool MeshGeometry::load(File &f)
{
   del();
   const UInt version = f.getVarUInt();
   const auto fail = [&] { del(); return false; };
   if(!f.ok() || version > NewestGeometry) return fail();

   GeometryHeader h;
   if(version <= 3) {
      if(version == 0) f.readBytes(nullptr, 1);
      // The legacy word's representative bit carries no data in these versions: it is dropped so no
      // array is left undefined.
      h.mask = LegacyComponents(f.getUInt()) & ~(VERTEX_REPRESENTATIVE | VERTEX_UV3);
      for(Long &c : h.count) c = version <= 2 ? Long(f.getUInt()) : Long(f.getVarUInt());
   } else {
      h.mask = f.getULong() & COMPONENTS_ALL;
      for(Long &c : h.count) c = Long(f.getVarUInt());
   }
   if(!f.ok() || !HeaderFits(h, version, f.left())) return fail();

   const ULong tags = EDGE_TAG | TRI_TAG | QUAD_TAG;
   const ULong made = version <= 2 ? h.mask & ~tags : h.mask;
   create(Int(h.count[0]), Int(h.count[1]), Int(h.count[2]), Int(h.count[3]), made);
   // Base arrays the file does not hold are zero, not undefined.
   zeroArrays(components() & ~h.mask);

   const Long v = vtxs(), e = edges(), t = tris(), q = quads();
   if(!ReadRaw(f, pos(), v, 12) || !ReadRaw(f, normal(), v, 12) || !ReadRaw(f, tangent(), v, 12) ||
      !ReadRaw(f, binormal(), v, 12) || !ReadRaw(f, auxPos(), v, 12)) return fail();
   for(Int s = 0; s < (version >= 4 ? 4 : 3); s++) if(!ReadRaw(f, uv(s), v, 8)) return fail();
   if(version <= 3) {
      if(!ReadRaw(f, bones(), v, 4)) return fail();
      if(bones()) WidenBones(bones(), Int(v));
      if(!ReadRaw(f, weights(), v, 4)) return fail();
      if(weights() && version <= 1) FloatWeightsToBytes(weights(), Int(v));
      if(!ReadRaw(f, scalar(), v, 4) || !ReadRaw(f, blend(), v, 4) || !ReadRaw(f, color(), v, 4)) return fail();
      if(color() && version == 0) for(Long i = 0; i < v; i++) std::swap(color()[i].r, color()[i].b);
      if(!ReadRaw(f, vtxFlags(), v, 1)) return fail();
   } else {
      if(!ReadRaw(f, color(), v, 4) || !ReadRaw(f, blend(), v, 4)) return fail();
      if(bones()) {
         if(!ReadRaw(f, bones(), v, version == 4 ? 4 : 8)) return fail();
         if(version == 4) WidenBones(bones(), Int(v));
      }
      if(!ReadRaw(f, weights(), v, 4) || !ReadRaw(f, scalar(), v, 4) || !ReadRaw(f, vtxFlags(), v, 1) ||
         !ReadRaw(f, representative(), v, 4)) return fail();
   }
   if(!ReadRaw(f, edgeNormal(), e, 12) || !ReadRaw(f, triNormal(), t, 12) || !ReadRaw(f, quadNormal(), q, 12) ||
      !ReadRaw(f, edgeFlags(), e, 1) || !ReadRaw(f, triFlags(), t, 1) || !ReadRaw(f, quadFlags(), q, 1)) return fail();
   if(version <= 2) {
      const Long skip = ((h.mask & EDGE_TAG) ? e : 0) + ((h.mask & TRI_TAG) ? t : 0) + ((h.mask & QUAD_TAG) ? q : 0);
      if(skip && !f.expectLeft(skip * 8)) return fail();
      f.readBytes(nullptr, Int(skip * 8));
   } else if(!ReadRaw(f, edgeTag(), e, 4) || !ReadRaw(f, triTag(), t, 4) || !ReadRaw(f, quadTag(), q, 4)) return fail();

   // Each array is checked right after it is read, while its bytes are still near: vertex indices
   // against the vertex count, face references against the faces, edge indices against the edges
   // (-1 allowed for the adjacency ones). Arrays the file does not hold are zero and checked too.
   enum Target { VERTICES, FACES, EDGES };
   struct IndexArray { ULong bit; Ptr data; Long count; Target target; };
   const IndexArray arrays[] = {
      {EDGE_VERTICES, edgeVtx(), e * 2, VERTICES}, {TRI_VERTICES, triVtx(), t * 3, VERTICES}, {QUAD_VERTICES, quadVtx(), q * 4, VERTICES},
      {EDGE_FACES, edgeFace(), e * 2, FACES}, {TRI_FACES, triFace(), t * 3, FACES}, {QUAD_FACES, quadFace(), q * 4, FACES},
      {TRI_EDGES, triEdge(), t * 3, EDGES}, {QUAD_EDGES, quadEdge(), q * 4, EDGES},
   };
   // Only arrays the file holds and that have elements carry a width byte, as the writer emits them.
   for(const IndexArray &a : arrays) {
      if(!a.data) continue;
      Int *const data = static_cast<Int *>(a.data);
      const UInt shift = a.target == EDGES ? 1 : 0, bound = UInt(a.target == EDGES ? e : v) + shift;
      if(a.target == FACES) {
         if((h.mask & a.bit) && !LoadIndexes(f, data, a.count)) return fail();
         if(!FaceRefsInRange(data, a.count, t, q)) return fail();
      } else if(h.mask & a.bit) {
         if(!ReadIndexes(f, data, a.count, shift, bound, true)) return fail();
      } else if(!IndicesInRange(data, a.count, a.target == EDGES ? e : v, a.target == EDGES)) return fail();
   }
   if(representative() && !IndicesInRange(representative(), v, v, false)) return fail();
   return f.ok() ? true : fail();
}

Bool MeshGeometry::save(File &f)const
{
   const ULong mask = components();
   f.putByte(NewestGeometry);
   f.put(&mask, 8);
   for(const Int c : _count) f.putVarUInt(UInt(c));
   const Long v = vtxs(), e = edges(), t = tris(), q = quads();
   const auto raw = [&](CPtr data, Long count, Int size) { if(data && count > 0) f.put(data, Int(count * size)); };
   raw(pos(), v, 12); raw(normal(), v, 12); raw(tangent(), v, 12); raw(binormal(), v, 12); raw(auxPos(), v, 12);
   for(Int s = 0; s < 4; s++) raw(uv(s), v, 8);
   raw(color(), v, 4); raw(blend(), v, 4); raw(bones(), v, 8);
   raw(weights(), v, 4); raw(scalar(), v, 4); raw(vtxFlags(), v, 1); raw(representative(), v, 4);
   raw(edgeNormal(), e, 12); raw(triNormal(), t, 12); raw(quadNormal(), q, 12);
   raw(edgeFlags(), e, 1); raw(triFlags(), t, 1); raw(quadFlags(), q, 1);
   raw(edgeTag(), e, 4); raw(triTag(), t, 4); raw(quadTag(), q, 4);
   struct IndexArray { CPtr data; Long count, limit; };
   const IndexArray arrays[] = {
      {edgeVtx(), e * 2, v}, {triVtx(), t * 3, v}, {quadVtx(), q * 4, v},
      {edgeFace(), e * 2, -1}, {triFace(), t * 3, -1}, {quadFace(), q * 4, -1}, {triEdge(), t * 3, -1}, {quadEdge(), q * 4, -1},
   };
   for(const IndexArray &a : arrays) if(a.data) SaveIndexes(f, static_cast<const Int *>(a.data), a.count, a.limit);
   return f.ok();
}

void MeshGeometry::saveFile(File &f)const
{
   f.put("MSHB", 4);
   save(f);
}

Bool MeshGeometry::loadFile(File &f)
{
   char magic[4] = {};
   if(f.get(magic, 4)) {
      if(!std::memcmp(magic, "MSHB", 4)) { if(load(f)) return true; }
      else if(!std::memcmp(magic, "MESH", 4)) {
         Mesh mesh;
         if(mesh.load(f, nullptr)) { createFromAllParts(mesh, COMPONENTS_ALL); return true; }
      }
   }
   del();
   return false;
}

// ---- VariationTable --------------------------------------------------------------------------------

Bool VariationTable::load(File &f)
{
   del();
   const UInt count = f.getVarUInt();
   if(!f.ok()) return false;
   if(!count) return true;
   const UInt size = f.getVarUInt();
   // Each entry takes at least five bytes: its id and a one-byte offset.
   if(!f.ok() || Long(count) * 5 + size > f.left() || Long(count) * 8 + size > MaxBytes) return false;
   alloc(Int(count), Int(size));
   VariationEntry *const e = entries();
   for(UInt i = 0; i < count; i++) {
      e[i].id = f.getUInt();
      e[i].nameOffset = f.getVarUInt();
      if(e[i].nameOffset >= size) { del(); return false; }
   }
   // The names must end with their zero: every offset then names a terminated text inside the block.
   if(!f.get(names(), Int(size)) || names()[size - 1] != 0) { del(); return false; }
   return true;
}

Bool VariationTable::save(File &f)const
{
   f.putVarUInt(UInt(_count));
   if(_count <= 0) return f.ok();
   const Long size = _size - Long(_count) * 8;
   f.putVarUInt(UInt(size));
   for(Int i = 0; i < _count; i++) f.putUInt(entries()[i].id).putVarUInt(entries()[i].nameOffset);
   if(size > 0) f.put(names(), Int(size));
   return f.ok();
}

// ---- MeshPart --------------------------------------------------------------------------------------

Bool MeshPart::load(File &f, CChar *folder, Int level)
{
   del();
   const UInt version = f.getVarUInt();
   const auto fail = [&] { del(); return false; };
   if(!f.ok() || version > NewestPart) return fail();

   if(version == 0) GetNameField(f, 16, *this);
   else if(version <= 5) GetNameField(f, 32, *this);
   else if(version == 6) f.getStrIntoLegacy(name, 32);
   else f.getStrInto(name, 32);

   Flt m = 0;
   if(version <= 3) {
      f.readBytes(nullptr, 1);
      const Byte stored = f.getByte();
      flags = Byte((stored & 1 ? MESH_PART_NO_JOIN : 0) | (stored & 4 ? MESH_PART_NO_BOUNDS : 0));
      if(version == 2) f.readBytes(nullptr, 1);
      if(version >= 2) m = GetFlt(f);
      if(version <= 2) f.readBytes(nullptr, 20);
   } else {
      flags = f.getByte();
      if(version <= 7) m = GetFlt(f);
      drawMask = f.getUInt();
      drawGroupId = f.getUInt();
   }
   if(m != 0) flags |= MESH_PART_MODE1;
   if(!f.ok()) return fail();

   if(version <= 4) {
      MaterialPtr *const slots[4] = {&variation.material, &extraMaterials[0], &extraMaterials[1], &extraMaterials[2]};
      for(MaterialPtr *slot : slots) {
         const Str name = version == 0 ? Str(f.getStr8Raw()) : f.getStrFixedCount();
         if(!f.ok()) return fail();
         if(name.length()) slot->require(name, folder);
      }
      variation.updateDrawMaterial();
   } else {
      for(Int i = 0; i < (version == 9 ? 4 : 3); i++) {
         const UID id = f.getID16();
         if(!f.ok()) return fail();
         if(id.is()) extraMaterials[i].require(id, folder);
      }
      if(!loadMaterialId(variation, f, folder) || !variations.load(f, folder)) return fail();
   }
   if(!geometry.load(f) || !render.load(f) || !f.ok()) return fail();
   setMultiMaterial();
   setShader(level);
   return true;
}

Bool MeshPart::save(File &f)const
{
   f.putByte(NewestPart);
   f.putStr(Str8(name));
   f.putByte(flags).putUInt(drawMask).putUInt(drawGroupId);
   for(const MaterialPtr &m : extraMaterials) f.putID16(CacheId(Materials, m.get()));
   const auto id = [](const Variation &v) { return v.lazyId.is() ? v.lazyId : CacheId(Materials, v.material.get()); };
   f.putID16(id(variation));
   if(!f.ok()) return false;
   f.putVarUInt(UInt(variations.elms()));
   for(Int i = 0; i < variations.elms(); i++) {
      f.putID16(id(variations[i]));
      if(!f.ok()) return false;
   }
   return geometry.save(f) && render.save(f) && f.ok();
}

// ---- MeshLod and the mesh body ---------------------------------------------------------------------

Bool MeshLod::load(File &f, CChar *folder, Int level)
{
   del();
   const UInt version = f.getVarUInt();
   const Int count = Int(f.getUInt());
   dist2 = GetFlt(f);
   // Every part record takes at least a byte: a larger count is damage, not a size.
   if(!f.ok() || version != 0 || count < 0 || count > f.left()) { del(); return false; }
   parts.setNum(count);
   for(Int i = 0; i < count; i++) if(!parts[i].load(f, folder, level)) { del(); return false; }
   if(!f.ok()) { del(); return false; }
   return true;
}

// Body versions 0 and 1: the parts of one level read inline, in their older records.
static Bool LoadLegacyParts(Mems<MeshPart> &parts, File &f, CChar *folder, UInt body)
{
   for(Int i = 0; i < parts.elms(); i++) {
      MeshPart &part = parts[i];
      part.del();
      GetNameField(f, 16, part);
      f.readBytes(nullptr, 1);
      const Byte stored = f.getByte();
      part.flags = Byte((stored & 1 ? MESH_PART_NO_JOIN : 0) | (stored & 4 ? MESH_PART_NO_BOUNDS : 0));
      if(body == 0) {
         const Str material = GetNameField80(f);
         if(f.ok() && material.length()) part.variation.material.require(material, nullptr);
      } else {
         MaterialPtr *const slots[4] = {&part.variation.material, &part.extraMaterials[0], &part.extraMaterials[1], &part.extraMaterials[2]};
         for(MaterialPtr *slot : slots) {
            const Str8 name = f.getStr8Raw();
            if(!f.ok()) break;
            if(name.length()) slot->require(name, folder);
         }
      }
      part.variation.updateDrawMaterial();
      if(!f.ok() || !part.geometry.load(f) || !part.render.load(f) || !f.ok()) { part.del(); return false; }
      part.setMultiMaterial();
      part.setShader(0);
   }
   return true;
}

Bool Mesh::load(File &f, CChar *folder)
{
   del();
   const UInt version = f.getVarUInt();
   const auto fail = [&] { del(); return false; };
   if(!f.ok() || version > NewestBody) return fail();

   const auto levels = [&](UInt count) {
      if(Long(count) > f.left()) return false;       // every level record takes bytes
      lods.setNum(Int(count));
      for(Int l = 0; l <= Int(count); l++) if(!lod(l).load(f, folder, l)) return false;
      return true;
   };
   const auto readBox = [&] {
      if(version <= 7) GetMinMaxBox(f, ext, center);
      else { ext = GetVec(f); center = GetVec(f); }
   };

   if(version == 0) {
      f.readBytes(nullptr, 1);
      const UInt count = f.getUInt();
      readBox();
      if(!f.ok() || Long(count) > f.left()) return fail();
      parts.setNum(Int(count));
      if(!LoadLegacyParts(parts, f, folder, 0)) return fail();
      refCenter = center;
   } else if(version == 1) {
      f.readBytes(nullptr, 1);
      readBox();
      const Byte last = f.getByte();
      if(!f.ok()) return fail();
      lods.setNum(last);
      for(Int l = 0; l <= last; l++) {
         const Int count = Int(f.getUInt());
         if(!f.ok() || count < 0 || count > f.left()) return fail();
         lod(l).parts.setNum(count);
         if(!LoadLegacyParts(lod(l).parts, f, folder, 1)) return fail();
      }
      refCenter = center;
   } else if(version <= 7) {
      if(version == 2) f.readBytes(nullptr, 1);
      readBox();
      refCenter = version == 2 ? center : GetVec(f);
      const UInt last = version <= 5 ? f.getByte() : f.getVarUInt();
      if(!f.ok() || !levels(last)) return fail();
      Str skeletonName, enumName;
      UID skeletonId, enumId;
      if(version == 4 || version == 5) {
         if(!boneMap.loadOld(f)) return fail();
         skeletonName = f.getStrFixedCount();
         if(version == 5) enumName = f.getStrFixedCount();
      } else if(version >= 6) {
         if(!(version == 6 ? LoadBoneMapVarFields(boneMap, f) : boneMap.loadFields(f)) || !variationTable.load(f)) return fail();
         skeletonId = f.getID16();
         enumId = f.getID16();
      }
      if(!f.ok()) return fail();
      if(skeletonName.length()) setSkeleton(static_cast<Skeleton *>(SkeletonCache.get(skeletonName.data(), folder, false)));
      if(enumName.length()) setDrawGroups(static_cast<Enum *>(EnumCache.get(enumName.data(), folder, false)));
      if(skeletonId.is()) setSkeleton(static_cast<Skeleton *>(SkeletonCache.requireUID(skeletonId, folder, false)));
      if(enumId.is()) setDrawGroups(static_cast<Enum *>(EnumCache.requireUID(enumId, folder, false)));
   } else {
      readBox();
      refCenter = GetVec(f);
      if(!(version == 8 ? boneMap.loadFields(f) : boneMap.load(f)) || !variationTable.load(f)) return fail();
      const UInt last = f.getVarUInt();
      if(!f.ok() || !levels(last)) return fail();
      const UID enumId = f.getID16(), skeletonId = f.getID16();
      if(!f.ok()) return fail();
      if(skeletonId.is()) setSkeleton(static_cast<Skeleton *>(SkeletonCache.requireUID(skeletonId, folder, false)));
      if(enumId.is()) setDrawGroups(static_cast<Enum *>(EnumCache.requireUID(enumId, folder, false)));
   }
   if(!f.ok()) return fail();
   return true;
}

// The body as group version 3 stores it: body version 9.
Bool SaveMeshBody(const Mesh &mesh, File &f)
{
   Byte head[37];
   head[0] = NewestBody;
   std::memcpy(head + 1, &mesh.ext, 12);
   std::memcpy(head + 13, &mesh.center, 12);
   std::memcpy(head + 25, &mesh.refCenter, 12);
   f.put(head, 37);
   if(!mesh.boneMap.save(f) || !f.ok()) return false;
   if(!mesh.variationTable.save(f)) return false;
   f.putVarUInt(UInt(mesh.lods.elms()));
   for(Int l = 0; l < mesh.lodCount(); l++) {
      const MeshLod &level = mesh.lod(l);
      Byte record[9] = {0};
      const Int count = level.parts.elms();
      std::memcpy(record + 1, &count, 4);
      std::memcpy(record + 5, &level.dist2, 4);
      f.put(record, 9);
      for(Int p = 0; p < count; p++) if(!level.parts[p].save(f)) return false;
      if(!f.ok()) return false;
   }
   f.putID16(CacheId(EnumCache, mesh.drawGroupEnum));
   f.putID16(CacheId(SkeletonCache, mesh.skeleton));
   return f.ok();
}

} // namespace TG
