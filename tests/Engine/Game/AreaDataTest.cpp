// Area data: its "CHNK" file (every chunk, the legacy names, the hooks), the lists derived from the
// object records, emptiness and the end of a data object.
#include "Game/AreaData.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Game/Chunks.h"
#include "Game/NavMeshTile.h"
#include "Game/World.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Lighting/GI.h"
#include "Memory/Mem.h"
#include "Misc/Text.h"

#include "Engine/Game/RecordBytes.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Game;
using Fixture::Bytes;
using Fixture::IdOf;

namespace {

// Frames a body as one chunk: the byte 3, the name, the version, the body size in 32 bits, then
// the body. The size is taken from the body, so a test that wants a count running past its chunk
// has to put the wrong count inside the body.
std::string Chunk(const std::string &name, unsigned version, const std::string &body)
{
   Bytes b;
   b.u8(3).str(name).varUInt(version).u32(uint32_t(body.size())).raw(body);
   return b.b;
}
// Joins chunks behind the "CHNK" mark and closes them with one zero byte. That byte is added as a
// string of length 1, because appending the literal "\0" would stop at its zero and add nothing.
std::string Container(const std::vector<std::string> &chunks)
{
   std::string s = "CHNK";
   for(const std::string &c : chunks) s += c;
   return s + std::string(1, '\0');
}

// Falls back to "" when the converted text has a null data pointer, since a std::string can't be
// built from null.
std::string S(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }

// Saves into a memory file and returns what was written, even when the save is expected to fail,
// so that a test can compare the partial output. The position has to go back to 0 first, as it
// stands at the end after writing.
std::string Saved(Area::Data &d, Bool expect = true)
{
   File out;
   EXPECT_TRUE(out.writeMemBlocks(4096));
   EXPECT_EQ(d.save(out), expect);
   std::string bytes(size_t(out.size()), '\0');
   out.setPos(0);
   out.get(bytes.data(), Int(bytes.size()));
   return bytes;
}
// Reads straight from the caller's bytes; they outlive the File, which ends with this call.
Bool Load(Area::Data &d, const std::string &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return d.load(f);
}

// Data that records the chunks reaching its hook and can refuse its extra chunks.
struct HookData : Area::Data {
   std::vector<std::pair<std::string, UInt>> chunks;
   Bool extra = true;
   // Notes the name and version but leaves the body unread. The position must be 0 although other
   // chunks came before, so the hook sees a file that starts at its own chunk's body. As nothing
   // is read here, the loader itself must step over the body to reach the next chunk.
   void loadChunk(File &f, const Str &name, UInt version) override
   {
      const Str8 n = ToUTF8(name);
      chunks.emplace_back(n.data() ? n.data() : "", version);
      EXPECT_EQ(f.pos(), 0);
   }
   Bool saveExtra(ChunkWriter &) override { return extra; }
};

// Every case has a folder of resource files and the caches back as they were at its end.
struct AreaFiles : ::testing::Test {
   Fixture::TempFolder folder;
   Str path;
   Cache *const caches[6] = {&ObjectCache, &MeshCache, &PhysBodyCache, &Materials, &WaterMaterialCache, &ImageCache};
   Byte modes[6] = {};
   void SetUp()override
   {
      for(Int i = 0; i < 6; i++) modes[i] = caches[i]->mode;
      path = Str(folder.path.string().c_str());
   }
   // The caches are globals shared by all cases, so elements left in them could satisfy a lookup
   // in the next case without its files. They are emptied before the modes saved in SetUp go back.
   void TearDown()override
   {
      for(Int i = 0; i < 6; i++) { caches[i]->del(); caches[i]->mode = modes[i]; }
   }
   // Gives the text form of an id, used both as the file name in the folder and as the name passed
   // to the setters. The result is copied into a std::string because the buffer t ends with the
   // call.
   static std::string Short(const UID &id) { Char t[25]; const Str8 s = ToUTF8(Str(id.asShortText(t))); return s.data(); }
   void put(const std::string &name, const std::string &bytes)
   {
      std::ofstream(folder / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
   }
   // Writes a resource file through a save callback that returns success. An ASSERT here leaves
   // just this helper, so the calling case runs on after a failure.
   template<typename Save> void write(const std::string &name, Save save)
   {
      File f;
      ASSERT_TRUE(f.write(Str((folder / name).c_str())));
      ASSERT_TRUE(save(f));
      f.flush();
   }
};

// A mesh of one triangle, the box given, with variation ids 7 and 9.
void MakeMesh(Mesh &m, const Vec &center, const Vec &ext)
{
   // The box is stored as passed in, not worked out from the triangle, which spans 0..1 in x and z
   // and is flat in y. In the variation table the second number of an entry is the offset of its
   // name in the 4 name bytes: id 7 has "a" at 0, id 9 has "b" at 2.
   m.create(1);
   MeshGeometry &g = m.parts[0].geometry;
   g.create(3, 0, 1, 0, 0x1 | 0x200000);
   g.pos()[0] = {0, 0, 0}; g.pos()[1] = {1, 0, 0}; g.pos()[2] = {0, 0, 1};
   g.triVtx()[0] = {0, 1, 2};
   m.center = center;
   m.ext    = ext;
   m.variationTable.alloc(2, 4);
   m.variationTable.entries()[0] = {7, 0};
   m.variationTable.entries()[1] = {9, 2};
   std::memcpy(m.variationTable.names(), "a\0b\0", 4);
}

void BoxBody(PhysBody &b, Flt size)
{
   // The box runs from 0 to size on each axis, so max.x tells bodies of different sizes apart
   // after loading. setBox comes last because it needs the finished shape.
   b.parts.setNum(1);
   b.parts[0].type = PHYS_SHAPE;
   b.parts[0].shape.type  = SHAPE_BOX;
   b.parts[0].shape.aabox = {{0, 0, 0}, {size, size, size}};
   b.setBox();
}

const UID MeshId = IdOf(0x11), BodyA = IdOf(0x21), BodyB = IdOf(0x22), BaseId = IdOf(0x31), MtrlId = IdOf(0x41);

} // namespace

TEST_F(AreaFiles, everyMemberSavesAndLoadsBackAndASecondSaveIsTheFirst)
{
   Materials.mode = WaterMaterialCache.mode = CACHE_FAIL_DUMMY;   // named elements without files
   Area::Data d;
   d.tileRel = d.authoredVoid = 1;
   d.sources.add(IdOf(1)).add(IdOf(2, 3));
   MakeMesh(d.mesh.meshes.New(), {0, 0, 0}, {1, 1, 1});
   BoxBody(d.phys, 2);
   // The checks after loading use the record's index for its embed value, x position and id, so
   // these constants must be 0 to 3 in this order.
   for(Byte embed : {EMBED_NONE, EMBED_OBJECT, EMBED_MESH, EMBED_OTHER})
   {
      Area::Data::ObjectRecord &r = d.objects.New();
      r.obj.embed = embed;
      r.obj.flags = OF_EMBED;
      r.obj.matrix.identity();
      r.obj.matrix.pos = {Flt(embed), 2, 3};
      r.guid = IdOf(0x100 + embed);
   }
   ASSERT_TRUE(d.heights.createMemory(2, 2, IMAGE_F32));
   ASSERT_TRUE(d.materialImage.createMemory(2, 2, IMAGE_I8));
   d.materialImage.memory[3] = 2;
   d.materials.setNum(3);
   d.materials[0].require(Str("first.mtrl"), nullptr);
   d.materials[2].require(Str("third.mtrl"), nullptr);        // the middle one stays null
   WaterMesh &w = d.water.New();
   w.value = -4; w.flag = 1; w.params[5] = 0.5f;
   w.base.create(3, 0, 1, 0, 0x1 | 0x200000);
   for(Int i = 0; i < 3; i++) w.base.pos()[i] = {Flt(i), 0, 0};
   w.base.triVtx()[0] = {0, 1, 2};
   w.material.require(u"lake.wmtrl");
   for(Int i = 0; i < 2; i++)
   {
      Decal &dc = d.decals.New();
      dc.flags = Byte(i + 1);
      dc.color = {0.5f, 0.25f, 1, Flt(i)};
      dc.matrix.pos = {Flt(i), 0, 0};
   }
   d.decals[1].material.setById(MtrlId);                     // a material without a colour map: no shaders
   MeshOverlay &o = d.overlays.New();
   o.params[0] = 9;
   o.parts.setNum(2);
   o.parts[0].tag = 5; o.parts[1].tag = -1;
   d.overlays.New();                                          // no parts: version and count only
   NavMeshCell::alloc(&d.pathMesh);
   // The data object owns this path and frees it at its end, so it has to come from new.
   d.areaPath = new AreaPath;
   ASSERT_TRUE(d.areaPath->cells.createMemory(2, 2, IMAGE_I8));
   d.areaPath->groups = 2;
   d.areaPath->links.add(AreaPathLink{0, 1, 5});

   const std::string first = Saved(d);
   ASSERT_EQ(first.substr(0, 4), "CHNK");
   EXPECT_EQ(first.back(), '\0');

   Area::Data back;
   ASSERT_TRUE(Load(back, first));
   EXPECT_EQ(back.tileRel, 1);
   EXPECT_EQ(back.authoredVoid, 1);
   ASSERT_EQ(back.sources.elms(), 2);
   EXPECT_EQ(back.sources[1], IdOf(2, 3));
   ASSERT_EQ(back.mesh.meshes.elms(), 1);
   EXPECT_EQ(back.mesh.meshes[0].parts[0].geometry.tris(), 1);
   ASSERT_EQ(back.phys.parts.elms(), 1);
   EXPECT_FLOAT_EQ(back.phys.parts[0].shape.aabox.max.x, 2);
   ASSERT_EQ(back.objects.elms(), 4);
   for(Int i = 0; i < 4; i++)
   {
      EXPECT_EQ(back.objects[i].guid, IdOf(0x100 + i));
      EXPECT_EQ(back.objects[i].obj.embed, i);
      EXPECT_FLOAT_EQ(back.objects[i].obj.matrix.pos.x, Flt(i));
   }
   EXPECT_EQ(back.heights.type, IMAGE_F32);
   EXPECT_EQ(back.materialImage.memory[3], 2);
   ASSERT_EQ(back.materials.elms(), 3);                       // names back into their places
   EXPECT_EQ(S(Materials.name(back.materials[0].get())), "first.mtrl");
   EXPECT_FALSE(back.materials[1].is());
   EXPECT_EQ(S(Materials.name(back.materials[2].get())), "third.mtrl");
   ASSERT_EQ(back.water.elms(), 1);
   EXPECT_EQ(back.water[0].value, -4);
   EXPECT_EQ(back.water[0].flag, 1);
   EXPECT_FLOAT_EQ(back.water[0].params[5], 0.5f);
   EXPECT_EQ(back.water[0].base.tris(), 1);
   EXPECT_EQ(S(WaterMaterialCache.name(back.water[0].material.get())), "lake.wmtrl");
   ASSERT_EQ(back.decals.elms(), 2);
   EXPECT_EQ(back.decals[1].flags, 2);
   EXPECT_FLOAT_EQ(back.decals[1].color.w, 1);
   EXPECT_FLOAT_EQ(back.decals[1].matrix.pos.x, 1);
   EXPECT_EQ(Materials.id(back.decals[1].material.get()), MtrlId);
   EXPECT_EQ(back.decals[1].shaders[0][0][0], nullptr);
   ASSERT_EQ(back.overlays.elms(), 2);
   ASSERT_EQ(back.overlays[0].parts.elms(), 2);
   EXPECT_EQ(back.overlays[0].parts[1].tag, -1);
   EXPECT_EQ(back.overlays[0].params[0], 9);
   EXPECT_EQ(back.overlays[1].parts.elms(), 0);
   ASSERT_NE(back.pathMesh, nullptr);
   ASSERT_NE(back.areaPath, nullptr);
   EXPECT_EQ(back.areaPath->groups, 2);
   ASSERT_EQ(back.areaPath->links.elms(), 1);
   EXPECT_EQ(back.areaPath->links[0].cost, 5);

   // Comparing whole files also covers stored fields that have no check of their own above, and
   // shows that loading changes nothing that is saved.
   EXPECT_EQ(Saved(back), first);

   // Material names go from the last material to the first: "third.mtrl", "", "first.mtrl".
   const std::string names = Bytes().u32(3).fc("third.mtrl").fc("").fc("first.mtrl").b;
   EXPECT_NE(first.find(names), std::string::npos);
}

TEST_F(AreaFiles, aFailedMemberOrExtraChunkEndsTheSaveWithoutTheEndByte)
{
   HookData d;
   // Gives the file one good chunk ahead of the refused extra ones, to show that what was already
   // written stays.
   d.tileRel = 1;
   d.extra = false;
   const std::string refused = Saved(d, false);
   EXPECT_EQ(refused, "CHNK" + Chunk("TileRel", 0, ""));      // the chunk closed, no end byte

   Area::Data bad;
   bad.phys.parts.setNum(1);
   bad.phys.parts[0].type = 200;                              // a part no writer takes
   // The chunk is opened before its part is refused, so its header remains with a body size of 0.
   EXPECT_EQ(Saved(bad, false), "CHNK" + Chunk("Phys", 0, ""));
}

TEST_F(AreaFiles, readerTable)
{
   {  // only tileRel: the chunk and the end byte, and still empty
      Area::Data d;
      d.tileRel = 1;
      EXPECT_EQ(Saved(d), Container({Chunk("TileRel", 0, "")}));
      // tileRel is saved, yet it doesn't count as content; authoredVoid does.
      EXPECT_TRUE(d.empty());
      d.authoredVoid = 1;
      EXPECT_FALSE(d.empty());
   }
   {  // any version of "TileRel", only version 0 of "AuthoredVoid"; unknown chunks and versions reach the hook
      HookData d;
      EXPECT_TRUE(Load(d, Container({Chunk("tilerel", 5, ""), Chunk("AuthoredVoid", 1, ""), Chunk("Custom", 3, "xyz"),
                                     Chunk("EmbeddedSources", 2, ""), Chunk("Mesh", 1, "junk")})));
      EXPECT_EQ(d.tileRel, 1);
      EXPECT_EQ(d.authoredVoid, 0);
      // "tilerel" is missing here because it matched "TileRel" regardless of case. "Mesh" version
      // 1 is missing too: it doesn't reach the hook, and its junk body doesn't fail the load.
      const std::vector<std::pair<std::string, UInt>> want = {{"AuthoredVoid", 1}, {"Custom", 3}, {"EmbeddedSources", 2}};
      EXPECT_EQ(d.chunks, want);
   }
   {  // the legacy body names append into one body
      PhysBody a, b;
      BoxBody(a, 1);
      BoxBody(b, 3);
      File fa, fb;
      fa.writeMemBlocks(256); fb.writeMemBlocks(256);
      ASSERT_TRUE(a.save(fa)); ASSERT_TRUE(b.save(fb));
      std::string sa(size_t(fa.size()), '\0'), sb(size_t(fb.size()), '\0');
      fa.setPos(0); fa.get(sa.data(), Int(sa.size()));
      fb.setPos(0); fb.get(sb.data(), Int(sb.size()));
      Area::Data d;
      // Parts keep the order of the chunks, so the body of size 3 becomes part 1 behind the one of
      // size 1.
      EXPECT_TRUE(Load(d, Container({Chunk("HeightmapPhys", 0, sa), Chunk("ObjectPhys", 0, sb)})));
      ASSERT_EQ(d.phys.parts.elms(), 2);
      EXPECT_FLOAT_EQ(d.phys.parts[1].shape.aabox.max.x, 3);
   }
   {  // "EmbeddedSources" beyond its cap, or past its chunk, fails the whole load at once
      // The count 3 is well under the cap, but three ids need more than the 32 bytes that follow
      // it. The TileRel chunk behind shows whether reading went on.
      for(uint32_t count : {1000001u, 3u})
      {
         SCOPED_TRACE(count);
         Area::Data d;
         const std::string sources = Bytes().u32(count).zeros(32).b;
         EXPECT_FALSE(Load(d, Container({Chunk("EmbeddedSources", 0, sources), Chunk("TileRel", 0, "")})));
         EXPECT_EQ(d.sources.elms(), 0);
         EXPECT_EQ(d.tileRel, 0);                               // nothing after it was read
      }
   }
   {  // a decal count that cannot be true, or a failing decal, empties the list without sizing it
      Area::Data d;
      EXPECT_TRUE(Load(d, Container({Chunk("Decal", 0, Bytes().u32(0x80000000u).zeros(67).b)})));
      EXPECT_EQ(d.decals.elms(), 0);
      // No capacity means the count was turned down before any memory was reserved for it. The
      // load as a whole still succeeds, unlike with a bad source count.
      EXPECT_EQ(d.decals.maxElms(), 0u);
      // One decal of 1 + 1 + 64 + 1 = 67 bytes. The failing one below is 1 + 66 = 67 bytes too, so
      // it fails by its first byte, 1 instead of 0, and not by its length. The good decal read
      // before it is dropped as well.
      const std::string good = Bytes().u8(0).u8(1).zeros(16 + 48).u8(0).b;
      EXPECT_TRUE(Load(d, Container({Chunk("Decal", 0, Bytes().u32(2).raw(good).u8(1).zeros(66).b)})));
      EXPECT_EQ(d.decals.elms(), 0);
      EXPECT_TRUE(Load(d, Container({Chunk("Decal", 0, Bytes().u32(1).raw(good).b)})));
      EXPECT_EQ(d.decals.elms(), 1);
   }
}

TEST_F(AreaFiles, objectRecordsKeepTheirIdsFromVersion1AndGetFreshOnesInVersion0)
{
   Object o;
   o.embed = EMBED_NONE;
   o.flags = OF_EMBED;
   File f;
   f.writeMemBlocks(256);
   ASSERT_TRUE(o.save(f));
   std::string rec(size_t(f.size()), '\0');
   f.setPos(0); f.get(rec.data(), Int(rec.size()));

   // A version 1 record is a zero byte, the id and the saved object. Version 0 below has the bare
   // objects back to back, so there is no id to read.
   const std::string v1 = Container({Chunk("Object", 1, Bytes().u8(0).uid(IdOf(5)).raw(rec).u8(0).uid(IdOf(6)).raw(rec).b)});
   Area::Data a;
   EXPECT_TRUE(Load(a, v1));
   ASSERT_EQ(a.objects.elms(), 2);
   EXPECT_EQ(a.objects[0].guid, IdOf(5));
   EXPECT_EQ(a.objects[1].guid, IdOf(6));

   const std::string v0 = Container({Chunk("Object", 0, rec + rec)});
   Area::Data b, c;
   EXPECT_TRUE(Load(b, v0));
   EXPECT_TRUE(Load(c, v0));
   ASSERT_EQ(b.objects.elms(), 2);
   ASSERT_EQ(c.objects.elms(), 2);
   EXPECT_TRUE(b.objects[0].guid.is());
   EXPECT_NE(b.objects[0].guid, b.objects[1].guid);
   EXPECT_NE(b.objects[0].guid, c.objects[0].guid);          // new ones on every read

   // a failing record drops itself and ends the chunk; the ones before stay
   Area::Data d;
   // The second record starts with 1 where a good one has 0, which makes it fail. Unlike decals,
   // the records already read are kept.
   EXPECT_TRUE(Load(d, Container({Chunk("Object", 1, Bytes().u8(0).uid(IdOf(5)).raw(rec).u8(1).uid(IdOf(6)).raw(rec).b)})));
   ASSERT_EQ(d.objects.elms(), 1);
   EXPECT_EQ(d.objects[0].guid, IdOf(5));
}

TEST_F(AreaFiles, derivedListsGroupInstancesAndBoundTheirBoxes)
{
   Mesh m;
   MakeMesh(m, {0, 0, 0}, {1, 1, 1});
   MeshGroup g;
   g.meshes.setNum(1);
   MakeMesh(g.meshes[0], {0, 0, 0}, {1, 1, 1});
   write(Short(MeshId), [&](File &f) { return g.save(f); });
   for(const auto &[id, size] : {std::pair{BodyA, 1.0f}, std::pair{BodyB, 2.0f}})
   {
      PhysBody b;
      BoxBody(b, size);
      write(Short(id), [&](File &f) { return b.save(f); });
   }
   {
      // The base loads its mesh from the folder, so the mesh file must be written before this
      // block. The base is the sole source of a mesh for the EMBED_OBJECT record below.
      Object base;
      base.flags = OF_MESH;
      base.setMesh(Str(Short(MeshId).c_str()), path.data());
      ASSERT_TRUE(base.mesh);
      // Four bytes are the three letters and the literal's closing zero. They stand ahead of the
      // object in its own file, while the records inside area data go without them.
      write(Short(BaseId), [&](File &f) { f.put("OBJ", 4); return base.save(f); });
   }

   Area::Data d;
   struct Rec { Byte embed; Bool mesh; UID body; UInt variation; Vec pos; };
   const Rec recs[] = {
      {EMBED_MESH,   true,  BodyA, 0,  {0, 0, 0}},
      {EMBED_MESH,   true,  BodyA, 0,  {4, 0, 0}},             // same mesh, variation and body: the same group
      {EMBED_MESH,   true,  BodyB, 0,  {0, 0, -4}},            // another body: a second group
      {EMBED_MESH,   true,  BodyA, 9,  {0, 0, 0}},             // variation id 9 is entry 1: index 2
      {EMBED_MESH,   true,  BodyA, 8,  {0, 0, 0}},             // no such id: -1
      {EMBED_NONE,   true,  BodyA, 0,  {50, 0, 0}},            // a world object: in neither list
      {EMBED_OBJECT, false, BodyA, 0,  {10, 0, 0}},            // with the base below
   };
   for(const Rec &r : recs)
   {
      Object &o = d.objects.New().obj;
      if(r.embed == EMBED_OBJECT) o.setBase(Str(Short(BaseId).c_str()), path.data());
      if(r.mesh) o.setMesh(Str(Short(MeshId).c_str()), path.data());
      o.setPhys(Str(Short(r.body).c_str()), path.data());
      o.embed = r.embed;
      o.align = 0;                                             // placed at its position as stored
      o.variation = r.variation;
      o.matrix.identity();
      o.matrix.pos = r.pos;
   }
   // Record 6 has no mesh of its own; without a loaded base it would have no box, and the embedded
   // bounds below couldn't hold.
   ASSERT_TRUE(d.objects[6].obj.base);
   d.rebuildDerived();

   // Five EMBED_MESH records give four groups, in the order their combinations first appear:
   // records 0 and 1 share group 0, and records 2, 3 and 4 open groups 1, 2 and 3.
   ASSERT_EQ(d.instanced.elms(), 4);
   EXPECT_EQ(d.instanced[0].instances.elms(), 2);
   EXPECT_EQ(d.instanced[1].instances.elms(), 1);
   EXPECT_NE(d.instanced[0].phys, d.instanced[1].phys);
   // A group holds an index, not the id: 0 for id 0, the entry's place plus one for an id in the
   // table (9 is at entry 1, so 2), and -1 for an id that isn't there.
   EXPECT_EQ(d.instanced[0].variation, 0);
   EXPECT_EQ(d.instanced[2].variation, 2);
   EXPECT_EQ(d.instanced[3].variation, -1);
   // boxes around (0..4, 0, -4..0), each of half size 1: x -1..5, y -1..1, z -5..1
   EXPECT_FLOAT_EQ(d.instancedBounds.ext.x, 3);
   EXPECT_FLOAT_EQ(d.instancedBounds.ext.z, 3);
   EXPECT_FLOAT_EQ(d.instancedBounds.pos.x, 2);
   EXPECT_FLOAT_EQ(d.instancedBounds.pos.z, -2);

   ASSERT_EQ(d.embedded.elms(), 1);
   EXPECT_EQ(d.embedded[0].base, d.objects[6].obj.base);
   EXPECT_EQ(d.embedded[0].variation, 0);
   // The lowest 32-bit value, written as a subtraction because 2147483648 doesn't fit an int
   // before the minus sign is applied.
   EXPECT_EQ(d.embedded[0].drawFrame, -2147483647 - 1);
   EXPECT_FLOAT_EQ(d.embeddedBounds.pos.x, 10);               // the base's mesh box around its position
   EXPECT_FLOAT_EQ(d.embeddedBounds.ext.y, 1);

   Area::Data none;
   none.objects.New().obj.embed = EMBED_MESH;                  // no mesh: a group, but no box
   none.rebuildDerived();
   EXPECT_EQ(none.instanced.elms(), 1);
   EXPECT_EQ(none.instanced[0].variation, 0);
   // With no box to join, the bounds must stay at zero rather than keep some start value of the
   // union.
   EXPECT_FLOAT_EQ(none.instancedBounds.ext.x, 0);
   EXPECT_FLOAT_EQ(none.embeddedBounds.pos.x, 0);
}

namespace {
std::vector<const void *> Removed;
// Stores the address for comparison and doesn't look into the object, which is on its way out when
// the call comes.
void CountRemoval(const void *owner) { Removed.push_back(owner); }
} // namespace

TEST_F(AreaFiles, theEndRemovesTheRayTracingInstanceOnceAndFreesEverything)
{
   Materials.mode = CACHE_FAIL_DUMMY;
   Area area({0, 0}, nullptr);
   // One full life of a data object: filled with members that own memory or hold cache elements,
   // then deleted with the hook in place. It runs twice, so it clears the list first and leaves
   // the global state as it found it.
   const auto once = [&] {
      Removed.clear();
      GIRTAreaRemovalHook = CountRemoval;
      Area::Data *d = PlainAreaData(&area);
      EXPECT_EQ(d->area, &area);
      d->decals.New().material.setById(MtrlId);
      d->materials.setNum(2);
      d->materials[1].require(Str("m.mtrl"), nullptr);
      NavMeshCell::alloc(&d->pathMesh)->tileData.setNum(8);
      d->areaPath = new AreaPath;
      ASSERT_TRUE(d->areaPath->cells.createMemory(4, 4, IMAGE_I8));
      d->objects.New();
      d->objects.New().obj.embed = EMBED_MESH;
      d->rebuildDerived();
      // Kept aside because d can't be used once it is deleted.
      const void *const owner = d;
      delete d;
      // Reset ahead of the ASSERT, which leaves the lambda on failure and would otherwise keep the
      // hook set for later tests.
      GIRTAreaRemovalHook = nullptr;
      ASSERT_EQ(Removed.size(), 1u);
      EXPECT_EQ(Removed[0], owner);
      // Drops the materials requested in this round, so that they don't show up as live
      // allocations in the count below.
      Materials.del();
   };
   once();                                                    // what the caches make once stays
   const Long before = LiveAllocationsNow();
   once();
   EXPECT_EQ(LiveAllocationsNow(), before);
}

TEST(AreaMeshGroup, boxIsTheUnionOfTheMeshesHoldingGeometry)
{
   MeshGroup g;
   EXPECT_FALSE(g.setBox());
   EXPECT_FLOAT_EQ(g.ext.x, 0);
   g.meshes.setNum(3);
   // Centre and extents are passed as zero, so the expected box can come from nothing but the
   // vertices.
   MakeMesh(g.meshes[0], {}, {});
   g.meshes[1].create(1);                                     // a part without geometry: left out
   MakeMesh(g.meshes[2], {}, {});
   // This mesh now spans x -3..0 and y 0..2, while the first spans x 0..1 with y flat. Neither
   // alone gives the expected box: x needs both, and half of -3..1 is 2 around the centre -1.
   g.meshes[2].parts[0].geometry.pos()[1] = {-3, 2, 0};
   EXPECT_TRUE(g.setBox());
   // x -3..1, y 0..2, z 0..1
   EXPECT_FLOAT_EQ(g.ext.x, 2);    EXPECT_FLOAT_EQ(g.center.x, -1);
   EXPECT_FLOAT_EQ(g.ext.y, 1);    EXPECT_FLOAT_EQ(g.center.y, 1);
   EXPECT_FLOAT_EQ(g.ext.z, 0.5f); EXPECT_FLOAT_EQ(g.center.z, 0.5f);
}
