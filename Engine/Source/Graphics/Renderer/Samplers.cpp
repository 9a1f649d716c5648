// The built-in samplers, the table the shaders see them through, and their re-creation from the
// display's filtering settings.
#include "Graphics/Renderer/DisplayState.h"

#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Shader/ShaderParam.h"

#include <algorithm>

namespace TG {

namespace {

constexpr VkSamplerAddressMode Wrap = VK_SAMPLER_ADDRESS_MODE_REPEAT, Clamp = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;

// The order must match the array in FillTable, which copies handles by position; the update
// functions below write single slots through these names.
enum BuiltinSlot : Int {                   // positions in VkBuiltinSamplers, the shaders' bindings 144 onwards
   SlotRender, SlotPoint, SlotLinearClamp, SlotLinearWrap, SlotShadowMap, SlotFont, SlotLinearCWW, SlotMinimum, SlotMaximum,
};

VkSamplerCreateInfo Linear(VkSamplerAddressMode u, VkSamplerAddressMode v, VkSamplerAddressMode w, Flt mipBias = 0)
{
   VkSamplerCreateInfo info = VkInfo<VkSamplerCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO);
   info.magFilter = info.minFilter = VK_FILTER_LINEAR;
   info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
   info.addressModeU = u; info.addressModeV = v; info.addressModeW = w;
   info.mipLodBias = mipBias;
   info.minLod = 0;
   // In Vulkan a maxLod of 1000 means no upper clamp, so the whole mip chain stays reachable.
   info.maxLod = 1000.0f;
   info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
   return info;
}

void Anisotropic(VkSamplerCreateInfo &info, Int level)
{
   // Level 1 or less leaves anisotropy off, so 0 never reaches maxAnisotropy, which Vulkan wants
   // at 1 or more once enabled.
   if(level <= 1) return;
   info.anisotropyEnable = VK_TRUE;
   info.maxAnisotropy = Flt(level);
}

// A failure leaves the sampler null: the shaders then see the placeholder in its binding.
void Make(ShaderSampler &s, const VkSamplerCreateInfo &info)
{
   // The old sampler goes first, since the creation below overwrites the handle.
   s.del();
   if(vkCreateSampler(VkLogicalDevice, &info, nullptr, &s.sampler) != VK_SUCCESS) s.sampler = VK_NULL_HANDLE;
}

void Reduced(ShaderSampler &s, VkSamplerReductionMode mode)
{
   VkSamplerReductionModeCreateInfo reduction = VkInfo<VkSamplerReductionModeCreateInfo>(VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO);
   reduction.reductionMode = mode;
   VkSamplerCreateInfo info = Linear(Clamp, Clamp, Clamp);
   // The chained structure is a local; that is enough, because vkCreateSampler reads it before
   // Make returns.
   info.pNext = &reduction;
   Make(s, info);
}

void Shadow(ShaderSampler &s)
{
   VkSamplerCreateInfo info = Linear(Clamp, Clamp, Clamp);
   info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
   info.compareEnable = VK_TRUE;
   // Passes where the reference is at or above the stored depth: 0.6 against a stored 0.5 gives 1,
   // 0.4 gives 0. The linear filter inherited from Linear blends such results, not depths.
   info.compareOp = VK_COMPARE_OP_GREATER_OR_EQUAL;
   Make(s, info);
}

void Point(ShaderSampler &s)
{
   VkSamplerCreateInfo info = Linear(Clamp, Clamp, Clamp);
   info.magFilter = info.minFilter = VK_FILTER_NEAREST;
   info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
   Make(s, info);
}

// Copies handles, not references: whoever re-creates a sampler of this table must write its slot
// again, or the slot keeps the destroyed handle.
void FillTable()
{
   const ShaderSampler *const table[VkBuiltinSamplerCount] = {&SamplerRender, &SamplerPoint, &SamplerLinearClamp, &SamplerLinearWrap,
      &SamplerShadowMap, &SamplerFont, &SamplerLinearCWW, &SamplerMinimum, &SamplerMaximum};
   for(Int i = 0; i < VkBuiltinSamplerCount; i++) VkBuiltinSamplers[i] = table[i]->sampler;
}

} // namespace

void UpdateLinearSamplers()
{
   if(!VkLogicalDevice) return;
   Make(SamplerLinearWrap,  Linear(Wrap,  Wrap,  Wrap,  D.linearMipBias));
   Make(SamplerLinearClamp, Linear(Clamp, Clamp, Clamp, D.linearMipBias));
   VkSamplerCreateInfo aniso = Linear(Clamp, Clamp, Clamp, D.linearMipBias);
   Anisotropic(aniso, D.maxAnisotropy);
   // No slot follows for this one, as the built-in table does not hold it.
   Make(SamplerAnisoClamp, aniso);
   VkBuiltinSamplers[SlotLinearClamp] = SamplerLinearClamp.sampler;
   VkBuiltinSamplers[SlotLinearWrap]  = SamplerLinearWrap.sampler;
}

void UpdateFontSampler()
{
   if(!VkLogicalDevice) return;
   Make(SamplerFont, Linear(Clamp, Clamp, Clamp, D.fontMipBias));
   VkBuiltinSamplers[SlotFont] = SamplerFont.sampler;
}

void CreateDefaultSampler()
{
   if(!VkLogicalDevice) return;
   VkSamplerCreateInfo info = Linear(Wrap, Wrap, Wrap, D.texMipBias);
   // texFilter serves twice: 0 magnifies with the nearest texel, 1 is linear, and higher values
   // are also the anisotropy level, capped by the display's limit. With texFilter 8 and
   // maxAnisotropy 4 the sampler gets 4.
   info.magFilter  = D.texFilter >= 1 ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
   info.mipmapMode = D.texMipFilter ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
   // Mip levels finer than texMipMin are never sampled.
   info.minLod     = D.texMipMin;
   Anisotropic(info, std::min<Int>(D.texFilter, D.maxAnisotropy));
   Make(SamplerRender, info);
   VkBuiltinSamplers[SlotRender] = SamplerRender.sampler;
}

void DisplayState::create()
{
   TraceStartStep("DisplayState.create");
   if(!VkLogicalDevice) return;
   Point(SamplerPoint);
   Make(SamplerLinearWrap,  Linear(Wrap,  Wrap,  Wrap));
   Make(SamplerLinearClamp, Linear(Clamp, Clamp, Clamp));
   Make(SamplerLinearWCC,   Linear(Wrap,  Clamp, Clamp));
   Make(SamplerLinearCWC,   Linear(Clamp, Wrap,  Clamp));
   Make(SamplerLinearCWW,   Linear(Clamp, Wrap,  Wrap));
   // Deleted here because Reduced may be skipped below, and a repeated call would otherwise keep
   // the earlier pair.
   SamplerMinimum.del();
   SamplerMaximum.del();
   if(VkDeviceCaps.samplerMinMax) Reduced(SamplerMinimum, VK_SAMPLER_REDUCTION_MODE_MIN);
   // The maximum is tried only once the minimum exists, so a device without the feature leaves
   // both slots null.
   if(SamplerMinimum.sampler) Reduced(SamplerMaximum, VK_SAMPLER_REDUCTION_MODE_MAX);
   Make(SamplerFont,   Linear(Clamp, Clamp, Clamp));
   Make(SamplerRender, Linear(Wrap,  Wrap,  Wrap));
   Make(SamplerAnisoClamp, Linear(Clamp, Clamp, Clamp));
   Shadow(SamplerShadowMap);
   FillTable();
   // These three replace samplers made above with ones that follow the display's filter and bias
   // settings, and refresh their slots.
   UpdateLinearSamplers();
   UpdateFontSampler();
   CreateDefaultSampler();
}

} // namespace TG
