// Physical bodies: every body and part form, what a failed load leaves, appending, saving, and
// the cache's loading by name from the disk and from a mounted pak.
#include "Physics/PhysBody.h"
#include "Physics/PhysMtrl.h"
#include "Mesh/MeshGeometry.h"
#include "Physics/PhysMesh.h"

#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include "../../libs/physx/CookedStreamBuilder.h"
#include "Engine/File/PakFixture.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace CSB = CookedStreamBuilder;
using CSB::Bytes;

// Writes seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes
// 0xAC, 0x02. The do-while makes zero still write one byte.
void VarUInt(Bytes &b, std::uint32_t v) { do { b.push_back(std::uint8_t((v & 0x7F) | (v > 0x7F ? 0x80 : 0))); v >>= 7; } while(v); }
void Text(Bytes &b, const std::string &s) // a positive length fits 6 bits here
{
   // The first byte holds the low six bits of the length, and 0x80 announces a second byte with
   // the rest. Forty characters need only the byte 0x28; bit 0x40 is left clear at every length.
   b.push_back(std::uint8_t(s.size() & 0x3F) | (s.size() > 0x3F ? 0x80 : 0));
   if(s.size() > 0x3F) b.push_back(std::uint8_t(s.size() >> 6));
   CSB::Raw(b, s.data(), s.size());
}
void Floats(Bytes &b, std::initializer_list<float> f) { for(float v : f) CSB::F32(b, v); }

// The shape's type number is kept apart from its fields because version 0 parts store the type as
// four bytes and later ones as a single byte.
struct ShapeBytes { std::uint8_t type; Bytes payload; };
ShapeBytes BoxShape() { Bytes p; Floats(p, {0, 0, 0, 1, 2, 3}); return {4, p}; }
ShapeBytes BallShape() { Bytes p; Floats(p, {0.5f, 0, 1, 0}); return {7, p}; } // r, then the centre

// A part record of the given version; convex and mesh parts carry the cooked block and, from
// version 3 on, the extra block of the given mode.
Bytes Part(std::uint32_t version, std::uint8_t type, float density, const ShapeBytes *shape = nullptr, const Bytes &cooked = {},
           const std::string &name = "", std::uint32_t extraMode = 0, const Bytes &extra = {})
{
   // Up to version 5 the fields have fixed places: from version 1 on, the version is byte 0, the
   // type byte 1 and the density bytes 2 to 5, so the body of the part starts at byte 6. The tests
   // that patch a part by index rely on this. A PHYS_SHAPE part needs a non-null shape, and a name
   // given for any version but 6 is dropped.
   Bytes b;
   VarUInt(b, version);
   // Version 0 has one filler byte here. Its value is arbitrary but not zero, so a reader that
   // failed to skip it would take 0x77 for the part type.
   if(version == 0) b.push_back(0x77);
   b.push_back(type);
   CSB::F32(b, density);
   if(version == 6) Text(b, name);
   if(type == PHYS_SHAPE)
   {
      // Version 0 stores a four-byte type and a fixed 72-byte slot, whatever the shape. Later
      // versions store a shape version, a one-byte type and just the fields the shape has.
      if(version == 0)
      {
         CSB::U32(b, shape->type);
         Bytes slot = shape->payload;
         slot.resize(72, 0xCC);                      // the rest of the slot is not read
         CSB::Raw(b, slot.data(), slot.size());
      }
      else { VarUInt(b, 0); b.push_back(shape->type); CSB::Raw(b, shape->payload.data(), shape->payload.size()); }
   }
   else if(type == PHYS_CONVEX || type == PHYS_MESH)
   {
      // The box arrives with version 4 and the ball with version 5, radius first. They don't
      // follow from the cooked bytes, so a test can tell stored values from measured ones.
      if(version >= 4) Floats(b, {0, 0, 0, 1, 1, 1});
      if(version >= 5) Floats(b, {0.75f, 0.5f, 0.5f, 0.5f});
      // Zero says that no source geometry follows. Tests that need some set this byte and insert
      // the geometry right after it, before the cooked size.
      if(version >= 2) b.push_back(0);
      CSB::U32(b, std::uint32_t(cooked.size()));
      CSB::Raw(b, cooked.data(), cooked.size());
      if(version >= 3)
      {
         // Mode 0 ends the part here, with neither a size nor bytes after it.
         VarUInt(b, extraMode);
         if(extraMode) { CSB::U32(b, std::uint32_t(extra.size())); CSB::Raw(b, extra.data(), extra.size()); }
      }
   }
   return b;
}

// Builds a version 1 body. Its stored box of -1 to 1 is fixed and does not depend on the parts,
// which lets a test see whether loading keeps it or measures the parts instead. The material name
// has a plain four-byte length, unlike the names of parts.
Bytes Body1(float density, const std::string &material, const std::vector<Bytes> &parts)
{
   Bytes b;
   CSB::Tag(b, "PHYS");
   VarUInt(b, 1);
   CSB::F32(b, density);
   Floats(b, {-1, -1, -1, 1, 1, 1});
   CSB::U32(b, std::uint32_t(material.size()));
   CSB::Raw(b, material.data(), material.size());
   VarUInt(b, std::uint32_t(parts.size()));
   for(const Bytes &p : parts) CSB::Raw(b, p.data(), p.size());
   return b;
}

// In a single-part file the part follows the magic directly: there is no body version, density,
// box, material or part count.
Bytes Single(const char *magic, const Bytes &part) { Bytes b; CSB::Tag(b, magic); CSB::Raw(b, part.data(), part.size()); return b; }

Bool Load(PhysBody &body, const Bytes &b)
{
   File f(b.data(), Long(b.size()));
   return body.load(f, Str());
}

// The cleared density is 1, not 0, so a body that was merely zeroed fails here.
void ExpectCleared(const PhysBody &body)
{
   EXPECT_EQ(body.density, 1);
   EXPECT_EQ(body.parts.elms(), 0);
   EXPECT_EQ(body.material, nullptr);
   EXPECT_EQ(body.box.max, Vec(0, 0, 0));
}

// Shared by the tests, which pass their addresses to Part; it only reads them and copies the
// payload before padding it.
const ShapeBytes Box123 = BoxShape(), Ball = BallShape();

// Both magics must read the same layout. The 5 belongs to the part, and the body must not take it
// over as its own density.
TEST(PhysBody, aSinglePartFileGivesDensityOneAndTheShapesBox)
{
   for(const char *magic : {"PHSP", "PHSB"})
   {
      PhysBody body;
      ASSERT_TRUE(Load(body, Single(magic, Part(1, PHYS_SHAPE, 5, &Box123)))) << magic;
      EXPECT_EQ(body.density, 1);
      ASSERT_EQ(body.parts.elms(), 1);
      EXPECT_EQ(body.parts[0].density, 5);
      EXPECT_EQ(body.parts[0].shape.type, SHAPE_BOX);
      EXPECT_EQ(body.box.min, Vec(0, 0, 0));
      EXPECT_EQ(body.box.max, Vec(1, 2, 3));
   }
}

// The fillers 0xAB and 0xCD stand after the version and after the part count, which is four bytes
// wide here. If either were not skipped, the count or the density would be read one byte off.
TEST(PhysBody, versionZeroSkipsItsTwoBytesAndReadsShapeSlots)
{
   Bytes b;
   CSB::Tag(b, "PHYS");
   VarUInt(b, 0);
   b.push_back(0xAB);
   CSB::U32(b, 3);
   b.push_back(0xCD);
   CSB::F32(b, 2.5f);
   // The empty part in the middle counts towards the three but must not affect the box.
   for(const Bytes &p : {Part(0, PHYS_SHAPE, 1, &Ball), Part(0, PHYS_NONE, 1), Part(0, PHYS_SHAPE, 1, &Box123)}) CSB::Raw(b, p.data(), p.size());
   PhysBody body;
   ASSERT_TRUE(Load(body, b));
   EXPECT_EQ(body.density, 2.5f);
   ASSERT_EQ(body.parts.elms(), 3);
   EXPECT_EQ(body.parts[0].shape.type, SHAPE_BALL);
   EXPECT_EQ(body.parts[0].shape.ball.r, 0.5f);
   EXPECT_EQ(body.parts[0].shape.ball.pos, Vec(0, 1, 0));
   EXPECT_EQ(body.parts[2].shape.aabox.max, Vec(1, 2, 3));
   // The ball has radius 0.5 around (0, 1, 0), so it spans y from 0.5 to 1.5 and x and z from -0.5
   // to 0.5. The other part covers 0 to (1, 2, 3). The minimum therefore takes x and z from the
   // ball and y from the box.
   EXPECT_EQ(body.box.min, Vec(-0.5f, 0, -0.5f));    // the ball and the box together
   EXPECT_EQ(body.box.max, Vec(1, 2, 3));
}

// Of the 40 characters 31 are kept, but all 40 must be consumed. Otherwise the nine left over
// would be read as the start of the second part, whose name and density are checked for that
// reason.
TEST(PhysBody, longNamesAreCutAndTheNextPartStillReads)
{
   PhysBody body;
   const std::string forty(40, 'n');
   ASSERT_TRUE(Load(body, Body1(1, "", {Part(6, PHYS_SHAPE, 1, &Box123, {}, forty), Part(6, PHYS_SHAPE, 2, &Ball, {}, "ball")})));
   ASSERT_EQ(body.parts.elms(), 2);
   EXPECT_EQ(std::string(body.parts[0].name), std::string(31, 'n'));
   EXPECT_STREQ(body.parts[1].name, "ball");
   EXPECT_EQ(body.parts[1].density, 2);
}

TEST(PhysBody, partsOfEveryVersionWithCookedAndExtraBlocks)
{
   const Bytes hull = CSB::CubeHull(9);
   PhysBody body;
   ASSERT_TRUE(Load(body, Body1(1, "", {
      Part(1, PHYS_CONVEX, 1, nullptr, hull),
      Part(2, PHYS_CONVEX, 1, nullptr, hull),
      Part(3, PHYS_CONVEX, 1, nullptr, hull, "", 2, {9, 9, 9}),  // skipped
      Part(4, PHYS_CONVEX, 1, nullptr, hull, "", 1, {1, 2}),     // kept as Bullet data
      Part(5, PHYS_MESH, 1, nullptr, CSB::Mesh(15, CSB::Cube(), CSB::CubeTriangles(), 2)),
      Part(6, PHYS_NONE, 1),
   })));
   ASSERT_EQ(body.parts.elms(), 6);
   for(Int i = 0; i < 5; i++)
   {
      ASSERT_TRUE(body.parts[i].mesh) << i;
      // One reference shows that each part is the sole holder of its mesh, even though four of
      // them were read from identical bytes.
      EXPECT_EQ(body.parts[i].mesh->refs.load(), 1);
      EXPECT_EQ(body.parts[i].mesh->cookedSize, Int(i < 4 ? hull.size() : CSB::Mesh(15, CSB::Cube(), CSB::CubeTriangles(), 2).size()));
      EXPECT_FALSE(body.parts[i].mesh->convex);      // nothing is created without the library
   }
   // A block of mode 2 is passed over without being stored, yet its three bytes must be consumed
   // for the next part to read.
   EXPECT_FALSE(body.parts[2].mesh->bulletData);
   ASSERT_EQ(body.parts[3].mesh->bulletSize, 2);
   EXPECT_EQ(body.parts[3].mesh->bulletData[1], 2);
   EXPECT_EQ(body.parts[3].mesh->box.max, Vec(0, 0, 0)); // version 4: measured again, and nothing can be
   EXPECT_EQ(body.parts[4].mesh->box.max, Vec(1, 1, 1)); // version 5: kept as stored
   EXPECT_EQ(body.parts[4].mesh->ball.r, 0.75f);
   EXPECT_EQ(body.box.max, Vec(1, 1, 1));               // version 1 bodies keep their stored box
   EXPECT_EQ(body.box.min, Vec(-1, -1, -1));
}

TEST(PhysBody, loadAddAveragesTheDensityAndAppendsTheParts)
{
   PhysBody body;
   ASSERT_TRUE(Load(body, Body1(1, "", {Part(6, PHYS_SHAPE, 1, &Box123, {}, "first")})));
   const Bytes other = Body1(3, "", {Part(6, PHYS_SHAPE, 1, &Ball, {}, "second"), Part(6, PHYS_CONVEX, 1, nullptr, CSB::CubeHull(9), "third")});
   File f(other.data(), Long(other.size()));
   ASSERT_TRUE(body.loadAdd(f));
   // The mean of the two bodies' densities, (1 + 3) / 2. The part count carries no weight: one
   // part on one side and two on the other would otherwise give more than 2.
   EXPECT_EQ(body.density, 2);
   ASSERT_EQ(body.parts.elms(), 3);
   EXPECT_STREQ(body.parts[0].name, "first");
   EXPECT_STREQ(body.parts[1].name, "second");
   EXPECT_STREQ(body.parts[2].name, "third");
   ASSERT_TRUE(body.parts[2].mesh);
   EXPECT_EQ(body.parts[2].mesh->refs.load(), 1);   // the reference moved, not copied

   // Unlike load, which clears the body when it fails, a failed loadAdd must leave the parts and
   // density it found.
   const Bytes bad = Single("XXXX", {});
   File g(bad.data(), Long(bad.size()));
   EXPECT_FALSE(body.loadAdd(g));
   EXPECT_EQ(body.parts.elms(), 3);                 // unchanged
   EXPECT_EQ(body.density, 2);
}

TEST(PhysBody, onlyEmptyPartsGiveAZeroBox)
{
   PhysBody body;
   ASSERT_TRUE(Load(body, Single("PHSB", Part(1, PHYS_NONE, 1))));
   // With no part to measure, setBox answers false and the box is zero rather than left at some
   // inverted starting value.
   EXPECT_FALSE(body.setBox());
   EXPECT_EQ(body.box.min, Vec(0, 0, 0));
   EXPECT_EQ(body.box.max, Vec(0, 0, 0));
}

TEST(PhysBody, aSavedBodyReloadsAndSavesByteForByte)
{
   // An exact match is possible only because the parts use version 6 and the extra block has mode
   // 1. Filler bytes and mode 2 blocks are dropped on loading and could not be written back.
   const Bytes original = Body1(1.5f, "", {
      Part(6, PHYS_SHAPE, 1, &Box123, {}, "box"),
      Part(6, PHYS_SHAPE, 2, &Ball, {}, "ball"),
      Part(6, PHYS_CONVEX, 3, nullptr, CSB::CubeHull(9), "hull", 1, {4, 5, 6}),
      Part(6, PHYS_NONE, 0),
   });
   PhysBody body;
   ASSERT_TRUE(Load(body, original));
   File out;
   ASSERT_TRUE(out.writeMemBlocks(4096));
   ASSERT_TRUE(body.save(out));
   Bytes saved(size_t(out.size()));
   // Saving leaves the position at the end of the data, so it must go back to the start before
   // reading.
   out.setPos(0);
   ASSERT_TRUE(out.get(saved.data(), Int(saved.size())));
   EXPECT_EQ(saved, original);

   PhysBody again;
   ASSERT_TRUE(Load(again, saved));
   File second;
   second.writeMemBlocks(4096);
   ASSERT_TRUE(again.save(second));
   EXPECT_EQ(second.size(), out.size());

   // a shape type it cannot write stops the save before anything is written
   body.parts[0].shape.type = ShapeType(14);
   File none;
   none.writeMemBlocks(4096);
   EXPECT_FALSE(body.save(none));
   EXPECT_EQ(none.size(), 0);
}

// A mesh part may keep its source geometry, stored as a mesh file's geometry section after the
// flag: it loads with the part and is saved again with it.
TEST(PhysBody, aPartsSourceGeometryLoadsAndSavesWithIt)
{
   MeshGeometry triangle;
   triangle.create(3, 0, 1, 0, 0);
   const Vec corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
   for(Int i = 0; i < 3; i++) triangle.pos()[i] = corners[i];
   triangle.triVtx()[0] = VecI3{0, 1, 2};
   // Saved on its own first, to get the exact bytes that a part holds after its flag.
   File section;
   ASSERT_TRUE(section.writeMemBlocks(256));
   ASSERT_TRUE(triangle.save(section));
   Bytes geometry(size_t(section.size()));
   section.setPos(0);
   ASSERT_TRUE(section.get(geometry.data(), Int(geometry.size())));

   // Version 2 is the oldest with the geometry flag and has no box or ball before it, so the flag
   // is byte 6: one byte of version, one of type, four of density. The geometry then goes in at
   // byte 7.
   Bytes part = Part(2, PHYS_MESH, 1, nullptr, CSB::CubeHull(9));
   part[6] = 1;
   part.insert(part.begin() + 7, geometry.begin(), geometry.end());
   const Bytes file = Single("PHSP", part);
   PhysBody body;
   ASSERT_TRUE(Load(body, file));
   ASSERT_EQ(body.parts.elms(), 1);
   ASSERT_NE(body.parts[0].mesh, nullptr);
   const MeshGeometry *const loaded = body.parts[0].mesh->geometry;
   ASSERT_NE(loaded, nullptr);
   EXPECT_EQ(loaded->vtxs(), 3);
   EXPECT_EQ(loaded->tris(), 1);
   EXPECT_EQ(loaded->pos()[1], Vec(1, 0, 0));
   EXPECT_EQ(loaded->triVtx()[0].c[2], 2);

   File out;
   ASSERT_TRUE(out.writeMemBlocks(4096));
   ASSERT_TRUE(body.save(out)) << "a part keeping its geometry saves";
   Bytes saved(size_t(out.size()));
   out.setPos(0);
   ASSERT_TRUE(out.get(saved.data(), Int(saved.size())));
   // Loading the saved bytes into a fresh body proves that the geometry was written, not just held
   // in memory by the first one.
   PhysBody again;
   ASSERT_TRUE(Load(again, saved));
   ASSERT_EQ(again.parts.elms(), 1);
   ASSERT_NE(again.parts[0].mesh->geometry, nullptr);
   EXPECT_EQ(again.parts[0].mesh->geometry->tris(), 1);
   EXPECT_EQ(again.parts[0].mesh->geometry->pos()[2], Vec(0, 0, 1));
}

TEST(PhysBody, malformedFilesFailWithTheBodyCleared)
{
   Bytes shape14 = Part(1, PHYS_SHAPE, 1, &Box123);
   shape14[7] = 14;                                 // varUInt version, type, density, shape version 0, shape type
   Bytes hugeCooked = Part(1, PHYS_CONVEX, 1, nullptr, {});
   // With no cooked bytes a version 1 part ends in its four-byte size, so cutting four bytes and
   // adding four replaces just that size.
   hugeCooked.resize(hugeCooked.size() - 4);
   CSB::U32(hugeCooked, 0x7FFFFFF0u);               // a block far larger than the file
   Bytes manyParts;
   CSB::Tag(manyParts, "PHYS");
   VarUInt(manyParts, 0);
   manyParts.push_back(0);
   CSB::U32(manyParts, 0x40000000u);                // a count far larger than the file
   manyParts.push_back(0);
   CSB::F32(manyParts, 1);
   Bytes shortBody = Body1(1, "", {Part(6, PHYS_SHAPE, 1, &Box123, {}, "box")});
   // The last byte belongs to the final float of the box shape, so everything before it is valid
   // and the failure comes at the very end.
   shortBody.pop_back();
   Bytes geometryFlag = Part(2, PHYS_MESH, 1, nullptr, CSB::CubeHull(9));
   geometryFlag[6] = 1;                             // source geometry follows: a geometry version past the newest
   geometryFlag.insert(geometryFlag.begin() + 7, 0x7F);
   // Each case breaks one thing and keeps the rest plausible. The version 0 shape, for instance,
   // has its full 72-byte slot, so the type 14 is at fault and not a lack of data.
   const struct { const char *what; Bytes bytes; } cases[] = {
      {"another magic",       Single("PHYT", Part(1, PHYS_NONE, 1))},
      {"body version 2",      [] { Bytes b; CSB::Tag(b, "PHYS"); VarUInt(b, 2); return b; }()},
      {"part version 7",      Single("PHSP", [] { Bytes b; VarUInt(b, 7); b.push_back(0); CSB::F32(b, 1); return b; }())},
      {"part type 4",         Single("PHSP", [] { Bytes b; VarUInt(b, 1); b.push_back(4); CSB::F32(b, 1); return b; }())},
      {"shape type 14",       Single("PHSP", shape14)},
      {"version 0 shape 14",  Single("PHSP", [] { Bytes b; VarUInt(b, 0); b.push_back(0); b.push_back(1); CSB::F32(b, 1); CSB::U32(b, 14); b.resize(b.size() + 72); return b; }())},
      {"cooked block too big", Single("PHSP", hugeCooked)},
      {"part count too big",  manyParts},
      {"short file",          shortBody},
      {"damaged source geometry", Single("PHSP", geometryFlag)},
   };
   for(const auto &c : cases)
   {
      PhysBody body;
      // A value the cleared state does not have, so the check shows that the failed load reset the
      // body and did not simply leave it alone.
      body.density = 7;
      EXPECT_FALSE(Load(body, c.bytes)) << c.what;
      ExpectCleared(body);
   }
}

// ---------------------------------------------------------------------------------------------

Bytes Phmt()
{
   Bytes b;
   CSB::Tag(b, "PHMT");
   VarUInt(b, 0);
   // The fourth float is the density of 2 that Expect looks for to know that this material was
   // loaded.
   Floats(b, {0.5f, 0.5f, 0.5f, 2, 0.1f, 0.1f});
   b.push_back(0); b.push_back(0); b.push_back(0);
   return b;
}

class PhysBodyCacheLoad : public ::testing::Test {
protected:
   // The caches and Paks are global, so what one test loads would still be there for the next.
   // Bodies go first because they point at materials.
   void TearDown() override
   {
      PhysBodyCache.del();
      PhysicsMaterialCache.del();
      Paks.del();
   }
   // The material's name is compared by its ending, since on disk it begins with the temporary
   // folder's path. A failed ASSERT leaves only this function, not the calling test.
   static void Expect(PhysBody *body, const std::string &materialSuffix)
   {
      ASSERT_TRUE(body);
      ASSERT_EQ(body->parts.elms(), 1);
      ASSERT_TRUE(body->material);
      EXPECT_EQ(body->material->density, 2);
      const Str name = PhysicsMaterialCache.name(body->material);
      const std::string utf8 = ToUTF8(name).data();
      EXPECT_GE(utf8.size(), materialSuffix.size());
      EXPECT_EQ(utf8.substr(utf8.size() - materialSuffix.size()), materialSuffix);
   }
   // Destroyed after TearDown has run, so the caches and Paks are emptied while the folder still
   // exists.
   Fixture::TempFolder folder;
};

TEST_F(PhysBodyCacheLoad, fromDiskARelativeMaterialNameIsInTheBodysFolder)
{
   std::filesystem::create_directories(folder.path / "Bodies");
   // The material is named without a folder though its file lies in Bodies, so it is found only if
   // the name is resolved against the body's own folder.
   const Bytes body = Body1(1, "stone.phmt", {Part(6, PHYS_SHAPE, 1, &Box123)});
   // The temporary stream closes at the end of the statement, so the file is complete before the
   // cache opens it.
   std::ofstream(folder / "Bodies/crate.phys", std::ios::binary).write(reinterpret_cast<const char *>(body.data()), std::streamsize(body.size()));
   const Bytes mtrl = Phmt();
   std::ofstream(folder / "Bodies/stone.phmt", std::ios::binary).write(reinterpret_cast<const char *>(mtrl.data()), std::streamsize(mtrl.size()));
   const Str name((folder / "Bodies/crate.phys").c_str());
   Expect(static_cast<PhysBody *>(PhysBodyCache.get(name.data())), "Bodies/stone.phmt");
   EXPECT_EQ(PhysBodyCache.get(Str((folder / "Bodies/missing.phys").c_str()).data()), nullptr);
}

TEST_F(PhysBodyCacheLoad, fromAPakARelativeMaterialNameIsInTheBodysFolder)
{
   const Bytes pak = Fixture::BuildPak({Fixture::FileItem("Bodies/crate.phys", Body1(1, "stone.phmt", {Part(6, PHYS_SHAPE, 1, &Box123)})),
                                        Fixture::FileItem("Bodies/stone.phmt", Phmt())});
   // Only the pak itself is written to the folder; the body and material exist just inside it,
   // under names without the temporary path.
   std::ofstream(folder / "data.pak", std::ios::binary).write(reinterpret_cast<const char *>(pak.data()), std::streamsize(pak.size()));
   ASSERT_TRUE(Paks.add(Str((folder / "data.pak").c_str())));
   Expect(static_cast<PhysBody *>(PhysBodyCache.get(u"Bodies/crate.phys")), "Bodies/stone.phmt");
}

} // namespace
} // namespace TG
