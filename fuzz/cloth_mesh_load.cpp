// ClothMesh::load from memory, with headless buffers that keep their CPU copies: a cloth mesh either
// loads, and then binds to a fixed skeleton, or fails empty.
#include "Animation/Skeleton.h"
#include "File/File.h"
#include "Graphics/Gpu/VertexBuffer.h"
#include "Physics/ClothMesh.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace TG;

namespace {

Skeleton &Target()
{
   static Skeleton s;
   if(!s.bones.elms())
   {
      s.bones.setNum(2);
      std::strcpy(s.bones[0].name, "Spine");
      std::strcpy(s.bones[1].name, "Root");
      s.bones[1].parent = 0;
   }
   return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   HeadlessBufferDataSwitch = 1;
   File f(data, Long(size));
   ClothMesh c;
   if(!c.load(f, nullptr))
   {
      if(c.geometry.vtxs() || c.render.vb.vtxs() || c.clothIndexes.inds() || c.boneMap.elms() || c.material.is() || c.skeleton)
         std::abort();
      return 0;
   }
   if(c.boneMap.elms() && !c.boneMap.valid()) std::abort();
   c.setSkeleton(&Target());
   if(c.boneMap.elms() != 2 || !c.boneMap.same(Target())) std::abort();
   return 0;
}
