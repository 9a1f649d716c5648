#include "Physics/ClothMesh.h"

#include "Animation/Skeleton.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/Material.h"
#include "Memory/Mem.h"
#include "Memory/Memt.h"
#include "Memory/Mems.h"
#include "Misc/Path.h"

#include <cstring>

namespace TG {

Cache ClothMeshCache("Cloth Mesh");

namespace {
struct ClothMeshCacheSetup {
   ClothMeshCacheSetup() { ClothMeshCache.setType<ClothMesh>(ClothMesh::loadCache); }
} const Setup;

// The key always; the shaders themselves only with a device, as mesh parts choose theirs: without
// one the lookups would only fail and turn the shader cache to placeholders for good.
void SelectShaders(ClothShaders &out, const Material *first, ULong vertexFlags)
{
   const Material *const materials[5] = {first};
   out.key.init(materials, vertexFlags, 0, 0);
   out.set = DefaultShaderSet();
   out.blendLight = nullptr;
   if(VkLogicalDevice) out.key.set(&out.set, &out.blendLight);
}

// The cloth's triangles as drawing indices: 16-bit while every vertex fits, else 32-bit; zeros for a
// geometry without a triangle array. The indices go in with the buffer's creation, which uploads them
// on a device and keeps the CPU copy without one. A buffer that cannot be made is no load failure.
void BuildClothIndexes(IndBuf &ib, const MeshGeometry &geometry)
{
   const Int tris = geometry.tris();
   if(Long(tris) * 3 > 0x7FFFFFFF / 4) return;
   const Int count = tris * 3;
   if(!count) return;
   const Bool bit16 = geometry.vtxs() <= 65536;
   const VecI3 *const tri = geometry.triVtx();
   if(tri && !bit16) { ib.create(count, false, false, tri); return; }
   Mems<Byte> data;
   data.setNumDiscard(count * (bit16 ? 2 : 4));
   if(tri) Copy32To16(data.data(), tri, count);
   else std::memset(data.data(), 0, size_t(data.elms()));
   ib.create(count, bit16, false, data.data());
}
} // namespace

ClothMesh &ClothMesh::reset()
{
   geometry.del();
   render.del();
   clothIndexes.del();
   boneMap.del();
   material.clear();
   skeleton = nullptr;
   meshShaders = ClothShaders();
   clothShaders = ClothShaders();
   return *this;
}

void ClothMesh::setShaders()
{
   const Material *first = overrideMaterial ? overrideMaterial : material.is() ? material.get() : &MaterialDefault;
   SelectShaders(meshShaders, first, render.components);
   SelectShaders(clothShaders, first, ClothVertexFlags);
}

ClothMesh &ClothMesh::setSkeleton(Skeleton *target)
{
   skeleton = target;
   if(!target) return *this;
   if(!target->bones.elms() && !target->slots.elms() && !target->matrices.elms()) return *this;
   if(boneMap.same(*target)) return *this;
   if(boneMap.elms())
   {
      // Per map entry: its bone in the skeleton, else its earlier parent's, else no bone.
      Memt<BoneID, 256> remap;
      boneMap.setRemap(*target, remap);
      geometry.remapBones(remap);
      render  .remapBones(remap);
   }
   boneMap.create(*target);
   return *this;
}

Bool ClothMesh::load(const Str &fileName)
{
   File f;
   if(!f.read(fileName)) return reset(), false;
   Char folder[1024 + 1] = {};
   if(fileName.length() <= 1024) PathDirectoryBuf(fileName.data(), folder);
   return load(f, folder[0] ? folder : nullptr);
}

Bool ClothMesh::load(File &f, CChar *folder)
{
   auto fail = [&] { reset(); return false; };
   Char8 magic[4] = {};
   if(!f.get(magic, 4) || std::memcmp(magic, "CLMS", 4)) return fail();
   reset();
   const UInt version = f.getVarUInt();
   if(!f.ok() || version > 3) return fail();

   const Str materialName = f.getStrFixedCount();
   if(!f.ok()) return fail();
   material.require(materialName, folder);
   if(!geometry.load(f) || !render.load(f)) return fail();

   if(version >= 2) { if(!clothIndexes.loadData(f)) return fail(); }
   else BuildClothIndexes(clothIndexes, geometry);

   if(version >= 1)
   {
      if(!(version == 3 ? boneMap.load(f) : boneMap.loadOld(f))) return fail();
      if(!f.ok()) return fail();
      const Str skeletonName = f.getStrFixedCount();
      if(!f.ok()) return fail();
      setSkeleton(skeletonName.length() ? static_cast<Skeleton *>(SkeletonCache.require(skeletonName.data(), folder, false)) : nullptr);
   }
   setShaders();
   if(!f.ok()) return fail();
   return true;
}

Bool ClothMesh::loadCache(Ptr elm, const Str &name) { return static_cast<ClothMesh *>(elm)->load(name); }

} // namespace TG
