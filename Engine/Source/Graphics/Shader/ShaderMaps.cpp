#include "Graphics/Shader/ShaderParam.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"

#include <algorithm>

namespace TG {

ShaderMap<ShaderImage>   ShaderImages;
ShaderMap<ShaderRWImage> ShaderRWImages;
ShaderMap<ShaderBuffer>  ShaderBuffers;
ShaderMap<ShaderParam>   ShaderParams;

ShaderSampler SamplerRender, SamplerPoint, SamplerLinearClamp, SamplerLinearWrap, SamplerShadowMap, SamplerFont,
              SamplerLinearCWW, SamplerMinimum, SamplerMaximum, SamplerLinearWCC, SamplerLinearCWC, SamplerAnisoClamp;

namespace {

// The renderer's shared constant buffers, by fixed slot.
constexpr CChar8 *FixedBufferNames[] = {"Frame", "Camera", "ObjMatrix", "ObjMatrixPrev", "Mesh", "Material", "Viewport", "Color"};

// The built-in samplers the Vulkan side binds at fixed bindings, in binding order.
constexpr CChar8 *BuiltinSamplerNames[] = {"SamplerRender", "SamplerPoint", "SamplerLinearClamp", "SamplerLinearWrap",
   "SamplerShadowMap", "SamplerFont", "SamplerLinearCWW", "SamplerMinimum", "SamplerMaximum"};

template<Int N> Int IndexOf(CChar8 *const (&names)[N], CChar8 *name)
{
   if(!name) return -1;
   for(Int i = 0; i < N; i++) if(Equal(name, names[i])) return i;
   return -1;
}

template<typename T> T *Find(ShaderMap<T> &map, CChar8 *name)
{
   const Str8 key(name);
   const ScopedSyncLock guard(map.lock);
   return map.find(key);
}

} // namespace

ShaderBuffer  *FindShaderBuffer (CChar8 *name) { return Find(ShaderBuffers, name); }

Bool LinkedBufferName(const ShaderBuffer *buffer, Str8 &name)
{
   if(!buffer) return false;
   const ScopedSyncLock guard(ShaderBuffers.lock);
   for(Int i = 0; i < ShaderBuffers.elms(); i++)
      if(&ShaderBuffers[i] == buffer) { name = ShaderBuffers.key(i); return true; }
   return false;
}
ShaderImage   *FindShaderImage  (CChar8 *name) { return Find(ShaderImages, name); }
ShaderRWImage *FindShaderRWImage(CChar8 *name) { return Find(ShaderRWImages, name); }

ShaderBuffer *GetShaderBuffer(CChar8 *name)
{
   if(ShaderBuffer *const buffer = FindShaderBuffer(name)) return buffer;
   FatalExit(Str("Shader Buffer \"") + (name ? name : "") + "\" not found.");
}

Int FixedBufferSlot(const Str8 &name) { return IndexOf(FixedBufferNames, name.data() ? name.data() : ""); }
Int SamplerIndex   (CChar8 *name)     { return IndexOf(BuiltinSamplerNames, name); }

void ShaderImageSlot::set(const Image *img)
{
   const Int contexts = std::clamp(DrawContextCount, 1, ShaderDrawContexts); // one before the display state brings its count
   for(Int i = 0; i < contexts; i++) image[i] = img;
}

void ShaderSampler::del()
{
   if(!sampler) return;
   if(VkLogicalDevice) VkDeferDestroySampler(sampler); // at once while the device shuts down
   sampler = VK_NULL_HANDLE;
}

void ShutShaderParams()
{
   for(ShaderSampler *s : {&SamplerRender, &SamplerPoint, &SamplerLinearClamp, &SamplerLinearWrap, &SamplerShadowMap, &SamplerFont,
                           &SamplerLinearCWW, &SamplerMinimum, &SamplerMaximum, &SamplerLinearWCC, &SamplerLinearCWC, &SamplerAnisoClamp})
      s->del();
   // The table baked into set layouts named the samplers just released: a layout made before the
   // next display fills it again takes the placeholder instead of a destroyed sampler.
   for(VkSampler &s : VkBuiltinSamplers) s = VK_NULL_HANDLE;
   {
      // A ring may still be read by a frame in flight: it goes when its slot retires, not at once.
      const ScopedSyncLock guard(ShaderBuffers.lock);
      for(Int i = 0; i < ShaderBuffers.elms(); i++)
      {
         ShaderBuffer &buffer = ShaderBuffers[i];
         VkDeferDestroyBuffer(buffer.ring);
         buffer.ring = nullptr;
      }
   }
   ShaderParams.del();                     // they point into the buffers' CPU copies
   ShaderBuffers.del();
   ShaderImages.del();
   ShaderRWImages.del();
}

} // namespace TG
