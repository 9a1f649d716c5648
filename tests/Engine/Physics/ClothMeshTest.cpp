// Cloth meshes: "CLMS" loading of every version, the cloth index buffer, binding to a skeleton
// and the shader selection. Buffers keep headless CPU copies so that what the render and the
// index buffer hold can be read back without a device.
#include "Physics/ClothMesh.h"

#include "Animation/Skeleton.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"
#include "Misc/Str.h"

#include "BoneMapFixtures.h"
#include "Engine/TempFolder.h"
#include "SkelFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace TG {
namespace {

using Bytes = std::vector<Byte>;

struct ClothMeshTest : testing::Test {
   Int saved = 0;
   void SetUp() override { saved = HeadlessBufferDataSwitch.exchange(1); }
   void TearDown() override { HeadlessBufferDataSwitch = saved; }
};

// Vertex v weighted fully to stored bone bones[v] (map index + 1, 0 for none); triangles over
// consecutive vertices, the last one ending on the last vertex.
void MakeGeometry(MeshGeometry &g, const std::vector<UShort> &bones, Int vertices = 0)
{
   const Int n = vertices ? vertices : Int(bones.size());
   const Int tris = n >= 3 ? 2 : 0;
   g.create(n, 0, tris, 0, VERTEX_POSITION | VERTEX_BONES | VERTEX_WEIGHTS);
   for(Int v = 0; v < n; v++)
   {
      g.pos()[v] = Vec(Flt(v % 7), Flt(v / 7 % 5), 0);
      VecUS4 &b = g.bones()[v];
      VecB4  &w = g.weights()[v];
      for(Int s = 0; s < 4; s++) { b.c[s] = 0; w.c[s] = 0; }
      b.c[0] = v < Int(bones.size()) ? bones[size_t(v)] : 0;
      w.c[0] = 255;
   }
   if(tris)
   {
      const Int corners[6] = {0, 1, 2, 2, 1, n - 1};
      for(Int i = 0; i < 6; i++) g.triVtx()[i / 3].c[i % 3] = corners[i];
   }
}

struct Clms {
   UInt version = 3;
   const MeshGeometry *geometry = nullptr;
   Bytes boneMap = {};                     // versions 1 to 3, already in the version's layout
   std::vector<UShort> indexes = {2, 1, 0};
   Bool writeIndexes = true;               // versions 2 and 3
   Str  skeleton;                          // versions 1 to 3
};

Bytes Write(const Clms &c);
Bytes Write(UInt version, const MeshGeometry &g, Bytes boneMap = {}, std::vector<UShort> indexes = {2, 1, 0}, Bool writeIndexes = true)
{
   Clms c;
   c.version = version;
   c.geometry = &g;
   c.boneMap = std::move(boneMap);
   c.indexes = std::move(indexes);
   c.writeIndexes = writeIndexes;
   return Write(c);
}

Bytes Write(const Clms &c)
{
   File f;
   f.writeMemBlocks(4096);
   f.put("CLMS", 4);
   f.putVarUInt(c.version);
   f.putStrFixedCount(Str());              // no material: the default one chooses the shaders
   EXPECT_TRUE(c.geometry->save(f));
   MeshRender r;
   EXPECT_TRUE(r.create(*c.geometry, 0));
   EXPECT_TRUE(r.save(f));
   if(c.version >= 2 && c.writeIndexes)
   {
      f.putVarUInt(0);
      f.putByte(1);
      f.putUInt(UInt(c.indexes.size()));
      for(const UShort i : c.indexes) f.putU16(i);
   }
   if(c.version >= 1)
   {
      f.put(c.boneMap.data(), Int(c.boneMap.size()));
      f.putStrFixedCount(c.skeleton);
   }
   Bytes out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   return out;
}

Bool Load(ClothMesh &c, const Bytes &b)
{
   File f(b.data(), Long(b.size()));
   return c.load(f, nullptr);
}

// The first stored bone of every vertex: from the geometry, and from the render read back.
std::vector<UShort> GeometryBones(const ClothMesh &c)
{
   std::vector<UShort> out;
   for(Int v = 0; v < c.geometry.vtxs(); v++) out.push_back(c.geometry.bones()[v].c[0]);
   return out;
}
std::vector<UShort> RenderBones(const ClothMesh &c)
{
   MeshGeometry back(c.render);
   std::vector<UShort> out;
   if(!back.bones()) return out;
   for(Int v = 0; v < back.vtxs(); v++) out.push_back(back.bones()[v].c[0]);
   return out;
}

void ExpectEmpty(const ClothMesh &c)
{
   EXPECT_EQ(c.geometry.vtxs(), 0);
   EXPECT_EQ(c.render.vb.vtxs(), 0);
   EXPECT_EQ(c.clothIndexes.inds(), 0);
   EXPECT_EQ(c.boneMap.elms(), 0);
   EXPECT_FALSE(c.material.is());
   EXPECT_EQ(c.skeleton, nullptr);
   EXPECT_FALSE(c.clothShaders.key.valid);
}

SkeletonBone Bone(CChar8 *name, BoneID parent = NoBone)
{
   SkeletonBone b;
   std::strncpy(b.name, name, sizeof(b.name) - 1);
   b.parent = parent;
   return b;
}

BoneMapFx::Map OldMap(std::initializer_list<std::pair<const char *, UShort>> entries)
{
   BoneMapFx::Map m;
   for(const auto &[name, parent] : entries) m.entries.push_back({0, 0, 0, parent, name});
   return m;
}

TEST_F(ClothMeshTest, version0BuildsItsIndexesFromTheTrianglesAndSelectsShadersWithoutABoneMap)
{
   MeshGeometry g;
   MakeGeometry(g, {1, 2, 3, 4});
   ClothMesh c;
   ASSERT_TRUE(Load(c, Write(0, g)));
   EXPECT_EQ(c.geometry.vtxs(), 4);
   EXPECT_EQ(c.boneMap.elms(), 0);
   EXPECT_EQ(c.skeleton, nullptr);
   ASSERT_EQ(c.clothIndexes.inds(), 6);
   ASSERT_TRUE(c.clothIndexes.bit16());
   ASSERT_NE(c.clothIndexes.cpuData(), nullptr);
   std::array<UShort, 6> inds{};
   std::memcpy(inds.data(), c.clothIndexes.cpuData(), 12);
   EXPECT_EQ(inds, (std::array<UShort, 6>{0, 1, 2, 2, 1, 3}));
   // Both selections made, with the default material; the cloth layout has normals and texture set 0.
   EXPECT_TRUE(c.meshShaders.key.valid);
   EXPECT_TRUE(c.clothShaders.key.valid);
   EXPECT_TRUE(c.clothShaders.key.normals);
   EXPECT_TRUE(c.clothShaders.key.texCoords);
   EXPECT_FALSE(c.meshShaders.key.normals);  // the render has positions, bones and weights only
}

TEST_F(ClothMeshTest, version2And3ReadTheirIndexesFromTheFile)
{
   MeshGeometry g;
   MakeGeometry(g, {1, 1, 1, 1});
   for(const UInt version : {2u, 3u})
   {
      SCOPED_TRACE(version);
      ClothMesh c;
      const Bytes map = version == 3 ? Bytes{0} : BoneMapFx::Write(BoneMapFx::OLD, BoneMapFx::Map{});
      ASSERT_TRUE(Load(c, Write(version, g, map, std::vector<UShort>{3, 2, 1})));
      ASSERT_EQ(c.clothIndexes.inds(), 3);
      std::array<UShort, 3> inds{};
      std::memcpy(inds.data(), c.clothIndexes.cpuData(), 6);
      EXPECT_EQ(inds, (std::array<UShort, 3>{3, 2, 1}));
   }
}

TEST_F(ClothMeshTest, moreThan65536VerticesGiveA32BitClothIndexBuffer)
{
   struct Case { Int vertices; UInt version; Bool bit16; };
   for(const Case k : {Case{70000, 0, false}, Case{70000, 1, false}, Case{65536, 0, true}})
   {
      SCOPED_TRACE(k.vertices + Int(k.version));
      MeshGeometry g;
      MakeGeometry(g, {}, k.vertices);
      ClothMesh c;
      ASSERT_TRUE(Load(c, Write(k.version, g, BoneMapFx::Write(BoneMapFx::OLD, BoneMapFx::Map{}))));
      ASSERT_EQ(c.clothIndexes.inds(), 6);
      EXPECT_EQ(c.clothIndexes.bit16(), k.bit16);
      if(!k.bit16)
      {
         std::array<UInt, 6> inds{};
         std::memcpy(inds.data(), c.clothIndexes.cpuData(), 24);
         EXPECT_EQ(inds, (std::array<UInt, 6>{0, 1, 2, 2, 1, 69999}));
      }
   }
}

TEST_F(ClothMeshTest, bindingRemapsVertexBonesThroughTheSkeletonAndFallsBackToParents)
{
   // Map: Root, Arm on Root, Hat on Arm, Lone without parent. Skeleton: Arm, Root; no Hat, no Lone.
   MeshGeometry g;
   MakeGeometry(g, {1, 2, 3, 4});
   ClothMesh c;
   const auto map = OldMap({{"Root", BoneMapFx::None}, {"Arm", 0}, {"Hat", 1}, {"Lone", BoneMapFx::None}});
   ASSERT_TRUE(Load(c, Write(1, g, BoneMapFx::Write(BoneMapFx::OLD, map))));
   ASSERT_EQ(c.boneMap.elms(), 4);
   EXPECT_EQ(GeometryBones(c), (std::vector<UShort>{1, 2, 3, 4}));

   Skeleton s;
   s.bones.setNum(2);
   s.bones[0] = Bone("arm");
   s.bones[1] = Bone("Root");
   c.setSkeleton(&s);
   EXPECT_EQ(c.skeleton, &s);
   // Root -> 1, Arm -> 0, Hat -> its parent Arm's 0, Lone -> none; stored as index + 1, 0 for none.
   EXPECT_EQ(GeometryBones(c), (std::vector<UShort>{2, 1, 1, 0}));
   EXPECT_EQ(RenderBones(c), (std::vector<UShort>{2, 1, 1, 0}));
   ASSERT_EQ(c.boneMap.elms(), 2);            // now the skeleton's
   EXPECT_STREQ(c.boneMap.name(0), "arm");
   EXPECT_TRUE(c.boneMap.same(s));
}

TEST_F(ClothMeshTest, aSkeletonEqualToTheMapOrAnEmptyMapLeavesTheVertexBones)
{
   Skeleton s;
   s.bones.setNum(2);
   s.bones[0] = Bone("Root");
   s.bones[1] = Bone("Arm", 0);
   BoneMap same;
   same.create(s);
   File mapFile;
   mapFile.writeMemBlocks(256);
   ASSERT_TRUE(same.save(mapFile));
   Bytes sameBytes(size_t(mapFile.size()));
   mapFile.setPos(0);
   mapFile.get(sameBytes.data(), Int(sameBytes.size()));

   // Vertices name bones 2 and 1 of a map of two; with an empty map the values stay as stored.
   for(const Bytes &map : {sameBytes, Bytes{0}})
   {
      SCOPED_TRACE(map.size());
      MeshGeometry g;
      MakeGeometry(g, {2, 1, 2, 1});
      ClothMesh c;
      ASSERT_TRUE(Load(c, Write(3, g, map)));
      c.setSkeleton(&s);
      EXPECT_EQ(GeometryBones(c), (std::vector<UShort>{2, 1, 2, 1}));
      EXPECT_EQ(RenderBones(c), (std::vector<UShort>{2, 1, 2, 1}));
      ASSERT_EQ(c.boneMap.elms(), 2);
      EXPECT_TRUE(c.boneMap.same(s));
   }
}

TEST_F(ClothMeshTest, aFailedLoadLeavesTheClothMeshEmpty)
{
   MeshGeometry g;
   MakeGeometry(g, {1, 1, 1, 1});
   const Bytes oldMap = BoneMapFx::Write(BoneMapFx::OLD, OldMap({{"Root", BoneMapFx::None}}));
   Bytes hugeCount = {0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x10};   // var-uint 2^31 - 1 entries, 16 name bytes
   const Bytes good = Write(1, g, oldMap);
   Bytes badMagic = good;
   badMagic[0] = 'X';
   Bytes version4 = good;
   version4[4] = 4;
   // The old map cut after its counts: the skeleton name and everything after it are gone too.
   Bytes cutMap = Write(1, g, Bytes(oldMap.begin(), oldMap.begin() + 8));
   cutMap.resize(cutMap.size() - 4);
   struct Case { const char *name; Bytes bytes; };
   const Case cases[] = {
      {"bad magic", badMagic},
      {"unknown version", version4},
      {"cut inside the geometry", Bytes(good.begin(), good.begin() + 20)},
      {"old bone map cut", cutMap},
      {"current bone map count past the bytes", Write(3, g, hugeCount)},
      {"index data missing", Write(2, g, {}, std::vector<UShort>{}, false)},
   };
   for(const Case &k : cases)
   {
      SCOPED_TRACE(k.name);
      ClothMesh c;
      ASSERT_TRUE(Load(c, good));             // a loaded cloth mesh is emptied by the failure
      ASSERT_EQ(c.boneMap.elms(), 1);
      EXPECT_FALSE(Load(c, k.bytes));
      ExpectEmpty(c);
   }
}

// By name through the caches: the skeleton named relative to the cloth file's folder is bound.
struct ClothMeshCacheTest : ClothMeshTest {
   Byte clothMode = 0, skeletonMode = 0;
   void SetUp() override
   {
      ClothMeshTest::SetUp();
      clothMode = ClothMeshCache.mode;
      skeletonMode = SkeletonCache.mode;
   }
   void TearDown() override
   {
      ClothMeshCache.del();
      SkeletonCache.del();
      ClothMeshCache.mode = clothMode;
      SkeletonCache.mode = skeletonMode;
      ClothMeshTest::TearDown();
   }
};

void WriteFile(const std::string &path, const std::vector<Byte> &bytes)
{
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

TEST_F(ClothMeshCacheTest, theCacheLoadsByNameAndBindsTheSkeletonNamedBesideTheFile)
{
   Fixture::TempFolder dir;
   WriteFile(dir / "body.skel", SkelFx::Write(9, SkelFx::Sample())); // Spine, Neck, LeftUpperArm
   MeshGeometry g;
   MakeGeometry(g, {1, 2, 1, 2});
   BoneMapFx::Map map;
   map.entries = {{0, 0, 0, BoneMapFx::None, "LeftUpperArm"}, {0, 0, 0, BoneMapFx::None, "Spine"}};
   Clms c;
   c.geometry = &g;
   c.boneMap = BoneMapFx::Write(BoneMapFx::CURRENT, map);
   c.skeleton = Str("body.skel");
   WriteFile(dir / "cape.clms", Write(c));

   auto *cloth = static_cast<ClothMesh *>(ClothMeshCache.get(Str((dir / "cape.clms").c_str()).data()));
   ASSERT_NE(cloth, nullptr);
   ASSERT_NE(cloth->skeleton, nullptr);
   EXPECT_EQ(cloth->skeleton->bones.elms(), 3);
   EXPECT_EQ(GeometryBones(*cloth), (std::vector<UShort>{3, 1, 3, 1}));
   EXPECT_TRUE(cloth->boneMap.same(*cloth->skeleton));
   ClothMeshCache.decRef(cloth);
}

} // namespace
} // namespace TG
