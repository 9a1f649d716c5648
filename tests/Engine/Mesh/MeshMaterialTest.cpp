// Part materials against "MTRL" files in a data folder: remembered ids, their resolution relative to
// the remembered folder, zero ids, the multi-material rule and the draw-material rule, without a
// device. TG_LAZY_VARIATIONS is absent here, except for the suite its own ctest names run with it set.
#include "Engine/TempFolder.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Graphics/Gpu/Material.h"
#include "Graphics/Gpu/MaterialCache.h"
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/Renderer.h"
#include "Mesh/Mesh.h"
#include "MtrlFixtures.h"
#include "Platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace TG {
namespace {

namespace MF = MtrlFixtures;

// Exercises how a mesh part turns material ids into loaded materials and chooses the one it draws
// with. Before each test a temporary data folder gets one small material file per id, named by the
// id's short text, and in-memory id lists are then read by the part code against that folder. The
// material, image and combination caches are global, so teardown empties them and sets the cache
// modes again before it changes the data path. The last suite is the same fixture under another
// name and depends on the environment of its process.
struct PartMaterials : testing::Test {
   Fixture::TempFolder data;
   UID idA, idB;

   void SetUp() override
   {
      SetDataPath(Str(data.path.string().c_str()));
      // The ids fill different words on purpose: idB has only word 1 set, so a check that looked
      // at word 0 alone would take it for a zero id.
      idA.setWord(0, 0x1234); idA.setWord(3, 7);
      idB.setWord(1, 0x55);
      for(const UID *id : {&idA, &idB}) {
         Char text[25];
         id->asShortText(text);
         // The name is narrowed one character at a time, which keeps it intact only because the
         // short text is plain ASCII.
         std::u16string name(text);
         MF::Fields f;
         write(std::filesystem::path("Meshes") / std::filesystem::path(std::string(name.begin(), name.end())), MF::Write(18, f));
      }
   }
   void TearDown() override
   {
      // Combinations go before the materials they are built from.
      MultiMaterialMap.del();
      Materials.del();
      ImageCache.del();
      for(Cache *c : {&Materials, &ImageCache}) {
         c->lockMain();
         // The mode is written under the cache's lock, and for both caches, so that a mode changed
         // during one test does not reach the next.
         c->mode = CACHE_FAIL_NULL;
         c->unlockMain();
      }
      SetDataPath(Str());
   }
   void write(const std::filesystem::path &name, const MF::Bytes &bytes)
   {
      // An output stream does not create folders. Without this step the open would fail silently
      // and the material would simply be missing later.
      std::filesystem::create_directories((data.path / name).parent_path());
      // The stream is a temporary, so it is flushed and closed at the end of this statement and
      // the file is complete before a test loads it.
      std::ofstream(data.path / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   // Lays out a list as the loader reads it: the count first, then each id in its 16-byte form,
   // zero ids included. The rewind at the end matters, since reading starts at the current
   // position.
   static void ids(File &f, std::initializer_list<UID> list)
   {
      f.writeMemBlocks(256);
      f.putVarUInt(UInt(list.size()));
      for(const UID &id : list) f.putID16(id);
      f.setPos(0);
   }
};

TEST_F(PartMaterials, LazyListHoldsIdsUntilResolvedInTheRememberedFolder)
{
   // The switch decides whether ids are remembered or loaded at once, so a process that has it set
   // stops here instead of failing on every later line.
   ASSERT_EQ(Platform::GetEnv("TG_LAZY_VARIATIONS"), nullptr) << "this process expects the switch absent";
   ASSERT_TRUE(LazyVariations());
   MeshPart part;
   File f;
   ids(f, {idA, UID{}, idB});
   ASSERT_TRUE(part.variations.load(f, u"Meshes"));
   // The zero id keeps its slot, so indices still follow the order of the file.
   ASSERT_EQ(part.variations.elms(), 3);
   EXPECT_FALSE(part.variations[0].material.is());
   EXPECT_EQ(part.variations[0].lazyId.word(0), 0x1234u);
   EXPECT_FALSE(part.variations[1].lazyId.is()) << "a zero id is not remembered";
   EXPECT_EQ(part.variations[1].drawMaterial, &MaterialDefault);
   EXPECT_EQ(Materials.elms(), 0) << "nothing loads while reading";

   // Resolving uses the folder stored with the entry, then clears both the id and the folder and
   // updates the draw material. It touches only the entry it is given, which is why entry 2 is
   // still unloaded below.
   part.resolveMaterial(part.variations[0]);
   ASSERT_TRUE(part.variations[0].material.is());
   EXPECT_FALSE(part.variations[0].lazyId.is());
   EXPECT_EQ(part.variations[0].lazyFolder.length(), 0);
   EXPECT_EQ(part.variations[0].drawMaterial, part.variations[0].material.get());
   EXPECT_FALSE(part.variations[2].material.is());
}

TEST_F(PartMaterials, DamagedListsEndEmpty)
{
   MeshPart part;
   File f;
   f.writeMemBlocks(256);
   // A million entries would need 16,000,000 bytes of ids, but a single id of 16 bytes follows.
   // The load has to fail and leave the list empty, not holding the one entry that could be read.
   f.putVarUInt(1000000);                         // far more entries than bytes
   f.putID16(idA);
   f.setPos(0);
   EXPECT_FALSE(part.variations.load(f, u"Meshes"));
   EXPECT_EQ(part.variations.elms(), 0);
}

TEST_F(PartMaterials, MultiMaterialNeedsTheFirstExtraMaterial)
{
   MeshPart part;
   part.variation.material.require(idA, u"Meshes");
   ASSERT_TRUE(part.variation.material.is());
   // Slots 1 to 3 are filled while slot 0 stays empty: three extra materials make no combination
   // as long as the first is missing.
   for(Int i = 1; i < 4; i++) part.extraMaterials[i].require(idB, u"Meshes");
   part.setMultiMaterial();
   EXPECT_EQ(part.multiMaterial, nullptr);

   part.extraMaterials[0].require(idB, u"Meshes");
   part.setMultiMaterial();
   const MultiMaterial *const first = part.multiMaterial;
   ASSERT_NE(first, nullptr);
   part.setMultiMaterial();
   EXPECT_EQ(part.multiMaterial, first) << "the combination is cached";

   // The pointer from the earlier call has to be reset to null, not left on the old combination.
   part.variation.material.clear();
   part.setMultiMaterial();
   EXPECT_EQ(part.multiMaterial, nullptr) << "no own material, no combination";

   Mesh m;
   m.create(1);
   m.parts[0].copy(part);
   EXPECT_TRUE(m.parts[0].extraMaterials[0] == part.extraMaterials[0]);
   m.del();
   EXPECT_TRUE(part.extraMaterials[0].is()) << "the source keeps its own references";
}

TEST_F(PartMaterials, WithoutADeviceNothingIsSelectedAndTheDrawMaterialFollowsTheRule)
{
   MeshPart part;
   File f;
   ids(f, {idA});
   ASSERT_TRUE(MeshPart::loadMaterialId(part.variation, f, u"Meshes"));
   part.variations.setNum(1);
   part.variations[0].lazyId = idB;
   // With a device, level 300 would be stored in a remembered variation as 255. The 9 surviving
   // setShader shows that the call ended before it reached the variations.
   part.variations[0].lod = 9;
   part.setShader(300);
   EXPECT_TRUE(part.variation.lazyId.is()) << "nothing happens without a device";
   EXPECT_EQ(part.variations[0].lod, 9);

   part.resolveMaterial(part.variation);
   ASSERT_TRUE(part.variation.material.is());
   for(Shader *s : part.variation.shaders) EXPECT_EQ(s, nullptr);
   EXPECT_EQ(part.variation.shaderData, 0u);
   // No position shader was selected, so the rule keeps the part's own material.
   EXPECT_EQ(part.variation.drawMaterial, part.variation.material.get());
}

TEST_F(PartMaterials, TheRenderersPositionShadersDrawWithADefaultMaterial)
{
   Shader *const saved[2] = {Renderer.defaultShaders[0].position, Renderer.defaultShaders[1].position};
   // The addresses of three bytes stand in for shaders. They are distinct and non-null, which is
   // enough because the rule may only compare these pointers; reading through one would be
   // invalid.
   Byte marks[3];
   Shader *const plain = reinterpret_cast<Shader *>(&marks[0]), *const skinned = reinterpret_cast<Shader *>(&marks[1]),
          *const own = reinterpret_cast<Shader *>(&marks[2]);
   Renderer.defaultShaders[0].position = plain;
   Renderer.defaultShaders[1].position = skinned;
   MaterialPtr culled, twoSided;
   // Two different ids give two cached materials, so setting cull on one below does not change the
   // other.
   culled.require(idA, u"Meshes");
   twoSided.require(idB, u"Meshes");
   ASSERT_TRUE(culled.is() && twoSided.is());
   culled->cull = 1;
   twoSided->cull = 0;
   // A default position shader replaces the material by a default one that matches its culling:
   // plain with cull 0 gives MaterialDefaultNoCull, with cull 1 MaterialDefault. Any other shader,
   // or none, keeps the own material, and a variation without a material gets MaterialDefault
   // whatever its shader.
   const struct { const char *name; Shader *position; const MaterialPtr *material; const Material *expected; } cases[] = {
      {"default position shader, culled material", plain, &culled, &MaterialDefault},
      {"default position shader, two-sided material", plain, &twoSided, &MaterialDefaultNoCull},
      {"skinned default position shader, two-sided material", skinned, &twoSided, &MaterialDefaultNoCull},
      {"default position shader, no material", skinned, nullptr, &MaterialDefault},
      {"own position shader", own, &twoSided, twoSided.get()},
      {"no position shader", nullptr, &culled, culled.get()},
      {"no position shader, no material", nullptr, nullptr, &MaterialDefault},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      MeshPart::Variation v;
      // Slot 9 is the one the rule compares with the position shaders of both renderer defaults.
      v.shaders[9] = c.position;
      if(c.material) v.material = *c.material;
      v.updateDrawMaterial();
      EXPECT_EQ(v.drawMaterial, c.expected);
   }
   Renderer.defaultShaders[0].position = nullptr;  // null defaults are nobody's shader
   Renderer.defaultShaders[1].position = nullptr;
   MeshPart::Variation v;
   v.material = culled;
   // Slot 9 and both defaults are now null. A bare pointer comparison would find them equal and
   // pick MaterialDefault, so null has to be ruled out first.
   v.updateDrawMaterial();
   EXPECT_EQ(v.drawMaterial, culled.get());
   Renderer.defaultShaders[0].position = saved[0];
   Renderer.defaultShaders[1].position = saved[1];
}

// Run under the names EagerVariations.0 and EagerVariations.off, each a process with
// TG_LAZY_VARIATIONS set: every id loads while the list is read.
using EagerVariationsApart = PartMaterials;

TEST_F(EagerVariationsApart, everyIdLoadsWhileReading)
{
   CChar8 *const value = Platform::GetEnv("TG_LAZY_VARIATIONS");
   // Skipping instead of failing lets this test sit in the same executable as the lazy ones, which
   // need the variable absent.
   if(!value) GTEST_SKIP() << "runs in a process of its own with TG_LAZY_VARIATIONS set";
   ASSERT_FALSE(LazyVariations()) << value;
   MeshPart part;
   File f;
   ids(f, {idA, UID{}, idB});
   ASSERT_TRUE(part.variations.load(f, u"Meshes"));
   ASSERT_EQ(part.variations.elms(), 3);
   // Entries 0 and 2 carry ids and are loaded straight away, with nothing left to resolve. Entry 1
   // has the zero id, so three entries put only two materials in the cache.
   for(const Int i : {0, 2}) {
      EXPECT_TRUE(part.variations[i].material.is()) << i;
      EXPECT_FALSE(part.variations[i].lazyId.is()) << i;
      EXPECT_EQ(part.variations[i].drawMaterial, part.variations[i].material.get()) << i;
   }
   EXPECT_FALSE(part.variations[1].material.is());
   EXPECT_EQ(part.variations[1].drawMaterial, &MaterialDefault);
   EXPECT_EQ(Materials.elms(), 2);
}

} // namespace
} // namespace TG
