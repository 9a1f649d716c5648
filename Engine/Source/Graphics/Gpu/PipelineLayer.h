#pragma once
// The graphics-pipeline layer as the display's creation and teardown call it: the quiescing
// before shut-down, the teardown of what the layer owns, and the profile calls, which do nothing
// until the warm profile and the manifest exist.
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

struct Shader;
struct ShaderFile;
struct VkPsoKey;

inline ULong VkPsoPrewarmCalls = 0;       // pre-warms asked for so far

void VkPsoLoadProfiles ();                 // the warm profile and the manifest, at device creation
void VkPsoRecordUse    (const Shader &shader, const ShaderFile &file); // a technique read from its file enters the warm-up table
void VkPsoPrewarmShader(const Shader &shader); // a technique whose Vulkan objects were just built gets its profiled pipelines
void VkPsoForgetShader (const Shader &shader); // a released technique: its requests cancelled, its uses, queue entries and cached pipelines gone
void VkPsoNoteDrawUse  (const VkPsoKey &key, UInt swapchainBits); // a key's first draw enters the profiles

struct VkPipelineObjects {                 // the Vulkan objects of one compute pipeline
   enum : UInt { OWNS_PIPELINE = 1, OWNS_LAYOUT = 2, OWNS_SET_LAYOUT = 4, OWNS_MODULES = 8 };
   VkPipeline            pipeline = VK_NULL_HANDLE;
   VkPipelineLayout      layout = VK_NULL_HANDLE;
   VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
   VkShaderModule        modules[8] = {};
   UInt                  moduleCount = 0; // at most 8 are destroyed
   UInt                  owns = 0;        // OWNS_ bits: what this record destroys
   Byte                  released = 0;

   void release();                         // owned objects destroyed while a device exists; the record cleared either way
};

void VkPreShutdown           ();           // holding GpuLock: workers stopped, uploads done, device idle, slots retired, pools reset; again harmless
void VkDestroyPipelineObjects();           // after the device idled: worker, profiles, pipelines, set layouts, descriptor pools

} // namespace TG
