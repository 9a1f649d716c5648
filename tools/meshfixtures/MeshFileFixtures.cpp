/*
 * Builds the bytes of mesh files, mesh groups and water mesh records in the layouts of many format
 * versions, so that one in-memory description can be written in older or newer forms. A body picks
 * its layout from its own version and nests levels, parts and materials inside it; its two oldest
 * layouts write unversioned parts instead. Versions are set separately at each level of nesting,
 * so a combination is consistent only if the caller makes it so. Geometry and render data reach a
 * part already encoded and are copied in as they are.
 */
#include "MeshFileFixtures.h"

#include <cstring>

namespace TG::MeshFixtures {

Bytes Id16(const Id &id)
{
   // Trailing zeros are dropped and the count goes first: 5, 0, 7 followed by zeros is written as
   // 3, 5, 0, 7, and an all-zero id as a single 0 byte.
   int n = 16;
   while(n > 0 && !id[size_t(n - 1)]) n--;
   Writer w;
   w.u8(std::uint8_t(n)).raw(id.data(), size_t(n));
   return w.b;
}

// varInt: bit 7 more, bit 6 the sign, six low bits, then 7 bits a byte.
static void VarIntBits(Writer &w, bool sign, std::uint32_t m)
{
   // For 100 (0x64) the low six bits are 0x24 and 1 remains, giving 0xA4 0x01, or 0xE4 0x01 with
   // the sign. The sign is only a flag beside the magnitude, not two's complement.
   std::uint8_t first = std::uint8_t((m & 0x3F) | (sign ? 0x40 : 0));
   m >>= 6;
   if(m) first |= 0x80;
   w.u8(first);
   while(m) { std::uint8_t b = m & 0x7F; m >>= 7; if(m) b |= 0x80; w.u8(b); }
}

Bytes Str(const std::string &s)
{
   Writer w;
   VarIntBits(w, false, std::uint32_t(s.size()));
   w.raw(s.data(), s.size());
   return w.b;
}

Bytes StrLegacy(const std::string &s)
{
   // A one-character string starts with 0x40, magnitude 0 plus the sign, which keeps it apart from
   // the empty string's 0x00.
   Writer w;
   // Positive lengths were stored minus one with the sign bit set; zero as a plain zero.
   if(s.empty()) VarIntBits(w, false, 0);
   else VarIntBits(w, true, std::uint32_t(s.size() - 1));
   w.raw(s.data(), s.size());
   return w.b;
}

Bytes StrFixed(const std::string &s) { Writer w; w.u32(std::uint32_t(s.size())).raw(s.data(), s.size()); return w.b; }
Bytes Str8Raw(const std::string &s)  { Bytes b = StrFixed(s); b.push_back(0); return b; } // the reader takes the stored zero too

Bytes NameField(const std::string &s, int size)
{
   // Short names are padded with zeros; a name of size characters or more is cut and has no
   // terminating zero.
   Bytes b(size_t(size), 0);
   std::memcpy(b.data(), s.data(), s.size() < size_t(size) ? s.size() : size_t(size));
   return b;
}

Bytes Indexes(int widthBits, const std::vector<std::uint32_t> &indices)
{
   Writer w;
   w.u8(std::uint8_t(widthBits));
   const int bytes = widthBits / 8;
   // Low byte first, so 0x0102 at 16 bits becomes 02 01. The limit of four keeps the shift below
   // the 32 bits of the index.
   for(const std::uint32_t i : indices) for(int k = 0; k < bytes && k < 4; k++) w.u8(std::uint8_t(i >> (8 * k)));
   return w.b;
}

Bytes GeometrySection(const Geometry &g)
{
   Writer w;
   w.var(g.version);
   // The mask widens to 64 bits at version 4, while the counts already become varInts at version
   // 3. The arrays are not checked against either, so the caller must keep them in agreement.
   if(g.version <= 3) {
      if(g.version == 0) w.u8(0);
      w.u32(std::uint32_t(g.mask));
      if(g.version <= 2) w.u32(g.vtxs).u32(g.edges).u32(g.tris).u32(g.quads);
      else w.var(g.vtxs).var(g.edges).var(g.tris).var(g.quads);
   } else w.u64(g.mask).var(g.vtxs).var(g.edges).var(g.tris).var(g.quads);
   w.bytes(g.arrays);
   return w.b;
}

Geometry Triangle(std::uint32_t version)
{
   Geometry g;
   g.version = version;
   // Position and triangle vertices: bit 0 and, in the legacy word, bit 15 (the triangle-vertex bit at 21 - 6).
   g.mask = version <= 3 ? 0x1 | 1u << 15 : 0x1 | 0x200000;
   g.vtxs = 3;
   g.tris = 1;
   const float pos[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
   Writer w;
   w.raw(pos, sizeof(pos)).bytes(Indexes(8, {0, 1, 2}));
   g.arrays = w.b;
   return g;
}

static void Materials(Writer &w, const Part &p)
{
   // Up to version 4 materials are stored by name, with a closing zero in version 0 only; later
   // versions store ids, and version 9 alone has a fourth extra id.
   if(p.version <= 4) {
      for(const std::string &n : p.materialNames) w.bytes(p.version == 0 ? Str8Raw(n) : StrFixed(n));
      return;
   }
   for(int i = 0; i < (p.version == 9 ? 4 : 3); i++) w.bytes(Id16(p.extraIds[size_t(i)]));
   w.bytes(Id16(p.materialId)).var(std::uint32_t(p.variations.size()));
   for(const Id &v : p.variations) w.bytes(Id16(v));
}

Bytes PartRecord(const Part &p)
{
   Writer w;
   w.var(p.version);
   if(p.version == 0) w.bytes(NameField(p.name, 16));
   else if(p.version <= 5) w.bytes(NameField(p.name, 32));
   else if(p.version == 6) w.bytes(StrLegacy(p.name));
   else w.bytes(Str(p.name));
   if(p.version <= 3) {
      w.u8(0).u8(p.flags);
      if(p.version == 2) w.u8(0);
      if(p.version >= 2) w.f32(p.m);
      // The filler is nonzero, so a reader that skips the wrong number of bytes meets 0xEE rather
      // than harmless zeros.
      if(p.version <= 2) w.bytes(Bytes(20, 0xEE));
   } else {
      w.u8(p.flags);
      if(p.version <= 7) w.f32(p.m);
      w.u32(p.drawMask).u32(p.drawGroupId);
   }
   Materials(w, p);
   w.bytes(p.geometry).bytes(p.render);
   return w.b;
}

Bytes LegacyPartRecord(std::uint32_t body, const Part &p)
{
   // No version is written here: the body's version decides the layout. Body 0 takes just the
   // first material name, in a fixed 80-byte field.
   Writer w;
   w.bytes(NameField(p.name, 16)).u8(0).u8(p.flags);
   if(body == 0) w.bytes(NameField(p.materialNames[0], 80));
   else for(const std::string &n : p.materialNames) w.bytes(Str8Raw(n));
   w.bytes(p.geometry).bytes(p.render);
   return w.b;
}

Part TrianglePart(std::uint32_t version)
{
   Part p;
   p.version = version;
   // The geometry keeps Triangle's default version whatever version the part has.
   p.geometry = GeometrySection(Triangle());
   p.render = Section(13, Render{});
   return p;
}

Bytes LevelRecord(const Level &l)
{
   Writer w;
   w.var(l.version).i32(std::int32_t(l.parts.size())).f32(l.dist2);
   for(const Part &p : l.parts) w.bytes(PartRecord(p));
   return w.b;
}

Bytes VariationTableBytes(const VariationTable &t)
{
   Writer w;
   w.var(std::uint32_t(t.entries.size()));
   // An empty table is its zero count alone; the size of the names is not written and any names
   // are left out.
   if(t.entries.empty()) return w.b;
   w.var(std::uint32_t(t.names.size()));
   for(const auto &[id, offset] : t.entries) w.u32(id).var(offset);
   w.bytes(t.names);
   return w.b;
}

Bytes BoneMapBytes(char form, const std::vector<Bone> &bones)
{
   Writer w;
   Bytes names;
   std::vector<std::uint32_t> offsets;
   // Names are joined with a zero after each: "a" and "bc" give offsets 0 and 2 and a block of 5
   // bytes.
   for(const Bone &b : bones) { offsets.push_back(std::uint32_t(names.size())); names.insert(names.end(), b.name.begin(), b.name.end()); names.push_back(0); }
   const bool wide = form == 'A' || form == 'B';
   if(wide) w.u32(std::uint32_t(bones.size())); else w.var(std::uint32_t(bones.size()));
   if(bones.empty()) return w.b;
   if(wide) w.u32(std::uint32_t(names.size())); else w.var(std::uint32_t(names.size()));
   for(size_t i = 0; i < bones.size(); i++) {
      const Bone &b = bones[i];
      // The one-byte forms mark a missing parent with 255, so real parents must stay below that;
      // the default form writes all 16 bits.
      const std::uint8_t parent = b.parent == 0xFFFF ? 255 : std::uint8_t(b.parent);
      switch(form) {
         case 'A': case 'B': w.u8(parent).u32(offsets[i]); break;
         case 'C': w.u8(parent).var(offsets[i]); break;
         case 'D': w.u8(b.type).u8(b.typeIndex).u8(b.typeSubIndex).u8(parent).u16(std::uint16_t(offsets[i])); break;
         default: w.u8(b.type).u8(b.typeIndex).u8(b.typeSubIndex).u8(0).u16(b.parent).u16(std::uint16_t(offsets[i])); break;
      }
   }
   w.bytes(names);
   return w.b;
}

static void Box(Writer &w, const float (&ext)[3], const float (&center)[3], bool minMax)
{
   // ext is half the size: center 1 and ext 2 give a minimum of -1 and a maximum of 3.
   if(minMax) {
      for(int a = 0; a < 3; a++) w.f32(center[a] - ext[a]);
      for(int a = 0; a < 3; a++) w.f32(center[a] + ext[a]);
   } else {
      for(int a = 0; a < 3; a++) w.f32(ext[a]);
      for(int a = 0; a < 3; a++) w.f32(center[a]);
   }
}

Bytes BodyBytes(const Body &b)
{
   Writer w;
   const std::uint32_t v = b.version;
   w.var(v);
   const auto levels = [&] { for(const Level &l : b.levels) w.bytes(LevelRecord(l)); };
   const auto ref = [&] { for(const float c : b.refCenter) w.f32(c); };
   if(v == 0) {
      // Only the first level is written, as this layout has no level count.
      w.u8(0).u32(std::uint32_t(b.levels[0].parts.size()));
      Box(w, b.ext, b.center, true);
      for(const Part &p : b.levels[0].parts) w.bytes(LegacyPartRecord(0, p));
   } else if(v == 1) {
      w.u8(0);
      Box(w, b.ext, b.center, true);
      // The count is stored less one, so a single level is written as 0 and the body must have at
      // least one.
      w.u8(std::uint8_t(b.levels.size() - 1));
      for(const Level &l : b.levels) {
         w.i32(std::int32_t(l.parts.size()));
         for(const Part &p : l.parts) w.bytes(LegacyPartRecord(1, p));
      }
   } else if(v <= 7) {
      if(v == 2) w.u8(0);
      Box(w, b.ext, b.center, true);
      if(v >= 3) ref();
      if(v <= 5) w.u8(std::uint8_t(b.levels.size() - 1)); else w.var(std::uint32_t(b.levels.size() - 1));
      levels();
      if(v == 4 || v == 5) {
         w.bytes(BoneMapBytes(v == 4 ? 'A' : 'B', b.bones)).bytes(StrFixed(b.skeletonName));
         if(v == 5) w.bytes(StrFixed(b.enumName));
      } else if(v >= 6) {
         w.bytes(BoneMapBytes(v == 6 ? 'C' : 'D', b.bones)).bytes(VariationTableBytes(b.variations));
         // The skeleton id precedes the enum id here; from version 8 the order is reversed, and
         // the bones and variations move ahead of the levels.
         w.bytes(Id16(b.skeletonId)).bytes(Id16(b.enumId));
      }
   } else {
      Box(w, b.ext, b.center, false);
      ref();
      w.bytes(BoneMapBytes(v == 8 ? 'D' : 'E', b.bones)).bytes(VariationTableBytes(b.variations));
      w.var(std::uint32_t(b.levels.size() - 1));
      levels();
      w.bytes(Id16(b.enumId)).bytes(Id16(b.skeletonId));
   }
   return w.b;
}

Bytes MeshFile(const Body &b) { return Record("MESH", BodyBytes(b)); }

Bytes GroupFile(std::uint32_t version, const std::vector<GroupMesh> &meshes, const float (&ext)[3], const float (&center)[3])
{
   Writer w;
   w.raw("MSHG", 4).var(version);
   // Version 0 has a fixed-width count before the box, later versions a varInt after it. The box
   // changes from minimum and maximum to extent and center at version 3.
   if(version == 0) { w.u8(0).u32(std::uint32_t(meshes.size())); Box(w, ext, center, true); }
   else { Box(w, ext, center, version <= 2); w.var(std::uint32_t(meshes.size())); }
   for(const GroupMesh &m : meshes) {
      if(version == 1) w.var(0);
      // Bodies are embedded without the "MESH" magic that MeshFile puts in front.
      w.bytes(BodyBytes(m.body));
      if(version == 1) w.u32(m.selected);
   }
   return w.b;
}

// The array of five admits a four-character literal with its terminator, which is not written.
Bytes Record(const char (&magic)[5], const Bytes &payload)
{
   Writer w;
   w.raw(magic, 4).bytes(payload);
   return w.b;
}

Bytes WaterMeshRecord(const WaterMesh &m)
{
   Writer w;
   w.var(m.version).u8(m.flag).i32(m.value);
   for(float p : m.params) w.f32(p);
   // Empty geometry or render means a default triangle section, not an absent one. Bytes that are
   // supplied must already include their magic, since only the defaults are wrapped.
   w.bytes(m.geometry.empty() ? Record("MSHB", GeometrySection(Triangle())) : m.geometry);
   w.bytes(m.render.empty() ? Record("MSHR", Section(13, Render{})) : m.render);
   w.bytes(StrFixed(m.material));
   return w.b;
}

} // namespace TG::MeshFixtures
