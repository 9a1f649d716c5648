/*
 * Checks how an Object is read from its stored records, versions 0 to 7, and where alignedMatrix
 * places it. Records are put together byte by byte with Bytes, loaded from memory, compared field
 * by field and often saved and loaded again. A record's flag bits say which properties it carries
 * itself; without their bits they come from the base object, which ObjectCache finds by id in the
 * test's folder. ObjectFiles owns that folder and puts the caches and the type table back after
 * each test.
 */
#include <gtest/gtest.h>

#include "Engine/Game/RecordBytes.h"
#include "Engine/TempFolder.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Game/Object.h"
#include "Memory/Mem.h"
#include "Mesh/Mesh.h"
#include "Physics/PhysBody.h"
#include "Physics/PhysMesh.h"

#include <fstream>
#include <string>
#include <vector>

using namespace TG;
using Fixture::Bytes;
using Fixture::IdOf;

namespace {

const UID StaticId = IdOf(0x51), ChrId = IdOf(0x52), TreeType = IdOf(0x77, 0, 0, 9);
const UID BaseId = IdOf(0xB1, 0xB2), MeshId = IdOf(0xE1), BodyId = IdOf(0xD1, 0, 7);

std::string Narrow(const Str &s)
{
   std::string out;
   for(Int i = 0; i < s.length(); i++) out.push_back(char(s[i]));
   return out;
}

std::string ShortText(const UID &id)
{
   Char text[25];
   return Narrow(Str(id.asShortText(text)));
}

Bytes &Matrix48(Bytes &b, const Vec &x, const Vec &y, const Vec &z, const Vec &pos)
{
   for(const Vec &v : {x, y, z, pos}) b.f32(v.x).f32(v.y).f32(v.z);
   return b;
}

// Every case runs against its own folder of files and gives back the caches, their modes and the
// object-type table as they were.
struct ObjectFiles : ::testing::Test {
   Fixture::TempFolder folder;
   Str path;
   Byte modes[5] = {};
   // Parallel to modes. ObjectCache stands first, so in TearDown cached objects go before the
   // meshes and bodies they refer to.
   Cache *const caches[5] = {&ObjectCache, &MeshCache, &PhysBodyCache, &SkeletonCache, &EnumCache};
   std::vector<Enum::Elm> savedTypes;
   Str8 savedTypesName;

   void SetUp()override
   {
      for(Int i = 0; i < 5; i++) modes[i] = caches[i]->mode;
      path = Str(folder.path.string().c_str());
      savedTypesName = ObjType.name;
      for(Int i = 0; i < ObjType.elms.elms(); i++) savedTypes.push_back(ObjType.elms[i]);
      const Enum::Elm types[] = {Elm("OBJ_STATIC", StaticId), Elm("OBJ_CHR", ChrId)};
      ObjType.create(u"ObjType", CMemPtr<Enum::Elm>(types, 2));
   }
   void TearDown()override
   {
      for(Int i = 0; i < 5; i++) { caches[i]->del(); caches[i]->mode = modes[i]; }
      if(savedTypes.empty()) ObjType.del();
      else ObjType.create(Str(savedTypesName), CMemPtr<Enum::Elm>(savedTypes.data(), Int(savedTypes.size())));
   }
   static Enum::Elm Elm(const char *name, const UID &id)
   {
      Enum::Elm e{};
      std::strncpy(e.name, name, sizeof(e.name) - 1);
      e.id = id;
      return e;
   }
   void write(const std::string &name, const std::string &bytes)
   {
      // Binary mode keeps the bytes as they are, and the temporary stream closes at the end of
      // this statement, so the file is complete when a load looks for it.
      std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
   }
   Bool load(Object &o, const std::string &bytes)
   {
      File f(bytes.data(), Long(bytes.size()));
      return o.load(f, path.data());
   }
   std::string save(const Object &o)
   {
      File out;
      EXPECT_TRUE(out.writeMemBlocks(4096));
      EXPECT_TRUE(o.save(out));
      std::string bytes(size_t(out.size()), '\0');
      out.setPos(0);
      out.get(bytes.data(), Int(bytes.size()));
      return bytes;
   }
};

constexpr UShort AllBits = OF_SCALE | OF_MESH | OF_VARIATION | OF_ALIGN | OF_PHYS | OF_TYPE | OF_EMBED | OF_USER | OF_CONST_SET | OF_CONST;

// A version-7 record with every override bit, the mesh and body by id, one parameter.
std::string FullRecord(const UID &base)
{
   Bytes b;
   // Field order of version 7: version, 16 flag bits, matrix, base, then the values of the set
   // bits that have one, then the parameter count and parameters, then the sub-object count.
   b.varUInt(7).u16(AllBits);
   Matrix48(b, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 2, 3});
   b.id16(base).uid(TreeType).id16(MeshId).u32(5).id16(BodyId).u8(EMBED_MESH).u8(0x9C).u8(0x21);
   b.varUInt(1).varUInt(5).u8(PT_INT).str("hp").i32(40);
   b.varUInt(0);
   return b.b;
}

TEST_F(ObjectFiles, inheritsEveryPropertyWithoutItsBitAndSavesByteForByte)
{
   // On disk the four bytes OBJ and zero come before the record; the fixture's load starts at the
   // record itself.
   write(ShortText(BaseId), "OBJ" + std::string(1, '\0') + FullRecord(UID()));
   Object own;
   ASSERT_TRUE(load(own, FullRecord(UID())));
   EXPECT_EQ(own.type, TreeType);
   EXPECT_EQ(own.variation, 5u);
   EXPECT_EQ(own.embed, EMBED_MESH);
   EXPECT_EQ(own.userByte, 0x9C);
   EXPECT_EQ(own.align, 0x21);
   EXPECT_NE(own.mesh.get(), nullptr);                              // a placeholder for the absent file
   EXPECT_NE(own.phys, nullptr);
   EXPECT_EQ(own.matrix.y.y, 3);                                    // its own scale kept
   ASSERT_EQ(own.params.elms(), 1);
   // The mesh and body files do not exist, so equal bytes also prove that their ids survive in the
   // placeholders.
   EXPECT_EQ(save(own), FullRecord(UID()));

   Bytes child;
   child.varUInt(7).u16(0);
   // Only the directions of these axes count: x has length 5 but takes the base's 2, and y goes
   // from 0.5 to 3. z has no direction to scale, so it does not become 4.
   Matrix48(child, {5, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}, {7, 8, 9});
   child.id16(BaseId).varUInt(0).varUInt(0);
   Object o;
   ASSERT_TRUE(load(o, child.b));
   ASSERT_NE(o.base, nullptr);
   EXPECT_EQ(ObjectCache.id(o.base), BaseId);
   EXPECT_EQ(o.type, TreeType);
   EXPECT_EQ(o.mesh.get(), o.base->mesh.get());
   EXPECT_EQ(o.phys, o.base->phys);
   EXPECT_EQ(o.variation, 5u);
   EXPECT_EQ(o.align, 0x21);
   EXPECT_EQ(o.embed, EMBED_MESH);
   EXPECT_EQ(o.userByte, 0x9C);
   EXPECT_EQ(o.flags & OF_CONST, OF_CONST);
   EXPECT_FLOAT_EQ(o.matrix.x.x, 2);                                // the base's lengths
   EXPECT_FLOAT_EQ(o.matrix.y.y, 3);
   EXPECT_FLOAT_EQ(o.matrix.z.length(), 0);                         // a zero axis stays zero
   EXPECT_FLOAT_EQ(o.matrix.pos.z, 9);
   // The first save cannot equal child, since its matrix has the base's lengths by now; from then
   // on load and save must repeat exactly.
   const std::string once = save(o);
   Object again;
   ASSERT_TRUE(load(again, once));
   EXPECT_EQ(save(again), once);
}

TEST_F(ObjectFiles, withoutBaseAxesNormaliseAndTheBaseIsTheSingleByteZero)
{
   struct Case { Vec x, y, z; Vec wantX, wantY, wantZ; };
   // Without OF_SCALE and without a base each axis is cut to length 1. A single zero axis makes
   // the whole rotation the identity, while the position is kept.
   const Case cases[] = {
      {{3, 0, 0}, {0, 0, 2}, {0, -5, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {{3, 0, 0}, {0, 0, 0}, {0, 0, 5}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},   // a zero axis: identity
   };
   for(const Case &c : cases)
   {
      Bytes b;
      b.varUInt(7).u16(OF_ALIGN);
      Matrix48(b, c.x, c.y, c.z, {1, 2, 3});
      b.u8(0).u8(0).varUInt(0).varUInt(0);
      Object o;
      ASSERT_TRUE(load(o, b.b));
      EXPECT_EQ(o.base, nullptr);
      for(const auto &[got, want] : {std::pair{o.matrix.x, c.wantX}, {o.matrix.y, c.wantY}, {o.matrix.z, c.wantZ}})
      {
         EXPECT_FLOAT_EQ(got.x, want.x);
         EXPECT_FLOAT_EQ(got.y, want.y);
         EXPECT_FLOAT_EQ(got.z, want.z);
      }
      EXPECT_FLOAT_EQ(o.matrix.pos.y, 2);
      EXPECT_EQ(o.embed, EMBED_OBJECT);
      EXPECT_EQ(o.align, 0);
      const std::string saved = save(o);
      ASSERT_GT(saved.size(), 51u);
      EXPECT_EQ(saved[51], '\0');                                   // after version, flags and matrix
      Object back;
      ASSERT_TRUE(load(back, saved));
      EXPECT_EQ(back.base, nullptr);
   }
}

// An older record with no base; fields by the version's coding.
struct Older {
   UInt version;
   UInt flags;
   std::string typeName;
   Byte mode = 0;
   std::string skeleton{};
   std::vector<std::string> paramNames{};
};

std::string OlderRecord(const Older &r)
{
   Bytes b;
   // Text is coded in three ways: r8 up to version 2, r16 in version 3, fc from version 4 on.
   auto text = [&](const std::string &s) -> Bytes & { return r.version >= 4 ? b.fc(s) : r.version == 3 ? b.r16(s) : b.r8(s); };
   b.varUInt(r.version);
   // Version 1 has one more byte here whose value must not matter: it is 0xEE now and 0 in the
   // scale repair test, and both load.
   if(r.version == 1) b.u8(0xEE);
   if(r.version == 6) b.u16(r.flags); else b.u8(r.flags);
   Matrix48(b, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
   text("");                                                        // no base
   if(r.flags & OF_TYPE) text(r.typeName);
   // The meaning of bit 0x80 depends on the version: a skeleton name follows in versions 3 and 4,
   // while in version 1 it chooses between two embed modes.
   if(r.flags & 0x80 && (r.version == 3 || r.version == 4)) text(r.skeleton);
   if(r.flags & OF_EMBED) b.u8(r.mode);
   if(r.flags & OF_ALIGN) b.u8(12);
   b.i32(Int(r.paramNames.size()));
   for(const std::string &n : r.paramNames) b.varUInt(5).u8(PT_BOOL).str(n).u8(1);
   b.i32(0);
   return b.b;
}

TEST_F(ObjectFiles, olderRecordsFollowTheLegacyEmbedAndConstRules)
{
   struct Case { const char *what; Older record; Byte embed; UShort set, clear; };
   // In the version 5 rows embed is derived: EMBED_OBJECT for a record that is untyped or
   // obj_static and has no parameters, otherwise EMBED_NONE. The mode byte of version 2 is
   // translated, so 3 becomes EMBED_MESH, while version 6 takes the same 3 as EMBED_OTHER.
   // Lower-case obj_static still counts as the table's OBJ_STATIC.
   const Case cases[] = {
      {"v5 untyped",                {5, 0, ""},                          EMBED_OBJECT, 0, OF_EMBED},
      {"v5 obj_static",             {5, OF_TYPE, "obj_static"},          EMBED_OBJECT, OF_TYPE, OF_EMBED},
      {"v5 OBJ_CHR",                {5, OF_TYPE, "OBJ_CHR"},             EMBED_NONE, OF_EMBED, 0},
      {"v5 a parameter",            {5, OF_TYPE, "obj_static", 0, "", {"p"}}, EMBED_NONE, OF_EMBED, 0},
      {"v2 mode 1",                 {2, OF_EMBED, "", 1},                EMBED_NONE, OF_EMBED | OF_CONST_SET | OF_CONST, 0},
      {"v2 mode 3",                 {2, OF_EMBED, "", 3},                EMBED_MESH, OF_EMBED, OF_CONST},
      {"v6 keeps its embed byte",   {6, OF_EMBED, "", 3},                EMBED_OTHER, OF_EMBED, 0},
      {"v1 bit 0x80: mode 1",       {1, 0x80, ""},                       EMBED_NONE, OF_EMBED | OF_CONST, 0x80},
      {"v1 without it: mode 0",     {1, 0, ""},                          EMBED_NONE, OF_EMBED, OF_CONST | OF_CONST_SET},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      Object o;
      ASSERT_TRUE(load(o, OlderRecord(c.record)));
      EXPECT_EQ(o.embed, c.embed);
      EXPECT_EQ(o.flags & c.set, c.set);
      EXPECT_EQ(o.flags & c.clear, 0);
   }
   Object typed;
   ASSERT_TRUE(load(typed, OlderRecord({3, OF_TYPE, "OBJ_CHR"})));
   EXPECT_EQ(typed.type, ChrId);
}

TEST_F(ObjectFiles, version1RepairsAUniformScaleAndVersion4KeepsTheSkeletonAsAParameter)
{
   Bytes b;
   b.varUInt(1).u8(0).u8(OF_SCALE);
   // Three axes along x are no rotation, so all are rebuilt as the identity times 5; the sign and
   // the lengths 7 and 8 are lost and the position stays.
   Matrix48(b, {-5, 0, 0}, {7, 0, 0}, {8, 0, 0}, {1, 2, 3});     // only x's length counts: 5
   b.r8("").i32(0).i32(0);
   Object o;
   ASSERT_TRUE(load(o, b.b));
   EXPECT_FLOAT_EQ(o.matrix.x.x, 5);
   EXPECT_FLOAT_EQ(o.matrix.x.y, 0);
   EXPECT_FLOAT_EQ(o.matrix.y.y, 5);
   EXPECT_FLOAT_EQ(o.matrix.z.z, 5);
   EXPECT_FLOAT_EQ(o.matrix.y.x, 0);
   EXPECT_FLOAT_EQ(o.matrix.pos.z, 3);

   Object s;
   // The parameters come in as zeta, alpha and end up sorted by name, so the skeleton taken from
   // the 0x80 field lands between them.
   ASSERT_TRUE(load(s, OlderRecord({4, 0x80, "", 0, "body.skel", {"zeta", "alpha"}})));
   EXPECT_EQ(s.flags & 0x80, 0);
   ASSERT_EQ(s.params.elms(), 3);
   EXPECT_EQ(Narrow(s.params[0].name), "alpha");
   EXPECT_EQ(Narrow(s.params[1].name), "skeleton");
   EXPECT_EQ(Narrow(s.params[2].name), "zeta");
   EXPECT_EQ(s.params[1].type, PT_STR);
   EXPECT_EQ(Narrow(s.params[1].text), folder / "body.skel");       // the skeleton's name in its cache
}

TEST_F(ObjectFiles, version0ReadsItsFixedFieldsTypeByteAndInlineParameters)
{
   Bytes b;
   // The bytes are version, one more byte, type and flags. Type 2 stands for OBJ_CHR here, and the
   // variation bit is dropped on load although the record sets it.
   b.varUInt(0).u8(0).u8(2).u8(OF_ALIGN | OF_VARIATION | OF_TYPE);    // the type kept: no base to take it from
   Matrix48(b, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {0, 1, 0});
   b.t256("").zeros(256).u8(3);
   b.i32(4);
   b.u8(PT_INT).field("count", 40).i32(-9);
   b.u8(PT_STR).field("label", 40).t256("hello");
   b.u8(PT_FLOAT).field("w", 40).f32(0.5f);
   // No value follows the name of this entry. The reader must go straight on to the sub-object
   // count, and the one sub-object found below shows that it kept its place.
   b.u8(200).field("odd", 40);                                      // no version has this type
   b.i32(1);
   b.raw(OlderRecord({5, 0, ""}));
   Object o;
   ASSERT_TRUE(load(o, b.b));
   EXPECT_EQ(o.type, ChrId);
   EXPECT_EQ(o.flags & OF_VARIATION, 0);
   EXPECT_EQ(o.align, 3);
   EXPECT_EQ(o.embed, EMBED_NONE);                                  // mode 0
   ASSERT_EQ(o.params.elms(), 4);
   EXPECT_EQ(o.params[3].type, PT_BOOL);                            // reset, so it saves readable
   EXPECT_FALSE(o.params[3].name.is());
   Int count;
   std::memcpy(&count, o.params[0].value, 4);
   EXPECT_EQ(count, -9);
   EXPECT_EQ(Narrow(o.params[1].text), "hello");
   EXPECT_EQ(Narrow(o.params[2].name), "w");
   EXPECT_EQ(o.objs.elms(), 1);
   EXPECT_FLOAT_EQ(o.matrix.x.x, 1);                                // no base, no OF_SCALE
   Object back;
   ASSERT_TRUE(load(back, save(o)));
   EXPECT_EQ(back.params.elms(), 4);

   b.b[2] = char(9);                                                // an unknown type byte: no type
   Object none;
   ASSERT_TRUE(load(none, b.b));
   EXPECT_FALSE(none.type.is());
}

TEST_F(ObjectFiles, badCountsAndDeepNestingFailWithoutLargeAllocations)
{
   std::vector<std::string> bad;
   for(UInt version : {1u, 5u, 6u})
   {
      Bytes b;
      b.varUInt(version);
      if(version == 1) b.u8(0);
      if(version == 6) b.u16(0); else b.u8(0);
      Matrix48(b, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
      if(version == 1) b.r8(""); else b.fc("");
      // Per version: a parameter count far beyond the input, a negative one, and a sub-object
      // count far beyond the input. Each must be refused before memory is set aside for it.
      bad.push_back(b.b + Bytes().i32(0x7FFFFFFF).b);
      bad.push_back(b.b + Bytes().i32(-1).b);
      bad.push_back(b.b + Bytes().i32(0).i32(0x7FFFFFFF).b);
   }
   Bytes v7;
   v7.varUInt(7).u16(0);
   Matrix48(v7, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0});
   v7.u8(0);
   bad.push_back(v7.b + Bytes().varUInt(0x7FFFFFFF).b);
   bad.push_back(v7.b + Bytes().varUInt(0).varUInt(0x7FFFFFFF).b);
   // 300 records, each the only sub-object of the one before
   std::string nested, shallow;
   // A record that announces one sub-object is followed directly by it, so joining copies nests
   // them. 300 levels are refused and 200 load, so the depth limit lies between. The last record
   // has no children, which leaves depth as the only reason to refuse.
   for(Int i = 0; i < 300; i++) nested += v7.b + Bytes().varUInt(0).varUInt(1).b;
   bad.push_back(nested + v7.b + Bytes().varUInt(0).varUInt(0).b);
   for(Int i = 0; i < 200; i++) shallow += v7.b + Bytes().varUInt(0).varUInt(1).b;
   shallow += v7.b + Bytes().varUInt(0).varUInt(0).b;

   { SCOPED_TRACE("warm-up"); }
   const Int before = LiveAllocationsNow();
   for(size_t i = 0; i < bad.size(); i++)
   {
      Object o;
      EXPECT_FALSE(load(o, bad[i])) << "input " << i;
      EXPECT_EQ(o.params.elms() + o.objs.elms(), 0);
   }
   {
      Object o;
      EXPECT_TRUE(load(o, shallow));
   }
   // Each Object is gone by now, so equal numbers mean that a refused load gives back what it had
   // allocated.
   EXPECT_EQ(LiveAllocationsNow(), before);
}

TEST(ObjectPlacement, alignedMatrixPlacesTheBoxOfBodyMeshOrScale)
{
   PhysMesh hull;
   hull.box = {{-1, -1, -1}, {1, 3, 1}};
   PhysBody body;
   body.parts.setNum(2);
   body.parts[0].type = PHYS_SHAPE;                                 // last to first: the hull, then the shape
   body.parts[0].shape.type  = SHAPE_BOX;
   body.parts[0].shape.aabox = {{-4, 0, 0}, {0, 1, 0.5f}};
   body.parts[1].type = PHYS_CONVEX;
   body.parts[1].mesh = &hull;
   Mesh mesh;
   mesh.parts.setNum(1);
   mesh.center = {0, 1, 0};
   mesh.ext    = {1, 2, 3};

   struct Case { const char *what; Byte align; Bool withBody, withMesh; Vec want; };
   // align packs 2 bits per axis, x lowest: 1 puts the box's maximum on the position, 2 its
   // centre, 3 its minimum, and 0 leaves the axis alone. 0x39 is 11 10 01 in binary, so z is 3, y
   // is 2 and x is 1, and the body box moves by -1 in x, -1 in y and 1 in z.
   const Case cases[] = {
      // union of body boxes around position 0: x -4..1, y -1..3, z -1..1
      {"y minimum (12)",   12,   true,  false, {0, 1, 0}},
      {"y maximum",        0x04, true,  false, {0, -3, 0}},
      {"y centre",         0x08, true,  false, {0, -1, 0}},
      {"x 1, y 2, z 3",    0x39, true,  false, {-1, -1, 1}},
      {"none",             0,    true,  false, {0, 0, 0}},
      {"mesh box, x 3 z 1",0x13, false, true,  {1, 0, -3}},
      {"cube, y 3",        12,   false, false, {0, 0.5f, 0}},
      {"cube, z 1",        0x10, false, false, {0, 0, -0.5f}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      Object o;
      o.align = c.align;
      o.phys      = c.withBody ? &body : nullptr;
      o.mesh.mesh = c.withMesh ? &mesh : nullptr;
      const Matrix m = o.alignedMatrix();
      o.phys      = nullptr;                                        // borrowed, not cache references
      o.mesh.mesh = nullptr;
      EXPECT_FLOAT_EQ(m.pos.x, c.want.x);
      EXPECT_FLOAT_EQ(m.pos.y, c.want.y);
      EXPECT_FLOAT_EQ(m.pos.z, c.want.z);
      EXPECT_FLOAT_EQ(m.x.x, 1);
   }
   // a scaled and moved cube: half size 0.5 x the mean axis length (2)
   Object scaled;
   scaled.matrix.x = {2, 0, 0};
   scaled.matrix.y = {0, 2, 0};
   scaled.matrix.z = {0, 0, 2};
   scaled.matrix.pos = {0, 5, 0};
   // The default align acts like y minimum: the cube reaches 1 below its centre, so 5 becomes 6.
   EXPECT_FLOAT_EQ(scaled.alignedMatrix().pos.y, 6);
   body.parts[1].mesh = nullptr;

   // the extent of a box under a rotation of 90 degrees about z with a move
   Matrix r;
   r.x = {0, 1, 0};
   r.y = {-1, 0, 0};
   r.z = {0, 0, 1};
   r.pos = {10, 0, 0};
   // The centre (1, 2, 3) turns into (-2, 1, 3) and moves to (8, 1, 3). Half sizes use the
   // absolute values of the axes, so x and y swap to give (2, 1, 3) and no size is negative.
   const Extent e = Box{{0, 0, 0}, {2, 4, 6}}.transformedExtent(r);
   EXPECT_FLOAT_EQ(e.ext.x, 2);
   EXPECT_FLOAT_EQ(e.ext.y, 1);
   EXPECT_FLOAT_EQ(e.ext.z, 3);
   EXPECT_FLOAT_EQ(e.pos.x, 8);
   EXPECT_FLOAT_EQ(e.pos.y, 1);
   EXPECT_FLOAT_EQ(e.pos.z, 3);
}

} // namespace
