#pragma once
// The graphics-pipeline layer as the display's creation and teardown call it. Until it exists
// there are no profiles to load, pipelines to destroy or statistics to report.
#include "Misc/Base.h"

namespace TG {

struct Shader;
struct ShaderFile;

inline ULong VkPsoPrewarmCalls = 0;       // pre-warms asked for so far

inline void VkPsoLoadProfiles       () {}  // the warm profile and the manifest
inline void VkPsoRecordUse(const Shader &, const ShaderFile &) {} // a technique read from its file enters the warm-up table
inline void VkPsoPrewarmShader(const Shader &) { ++VkPsoPrewarmCalls; } // a technique whose Vulkan objects were just built gets its profiled pipelines
inline void VkDestroyPipelineObjects() {}  // the pipeline worker, profiles and pipelines
inline void VkPipelineRunStatsLog   () {}
inline void InitVtxInd              () {}  // shared quad index buffers and the immediate-mode vertex buffer
inline void ShutVtxInd              () {}  // their release and the vertex formats

} // namespace TG
