#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_GOOGLE_include_directive : require
// One workgroup per patch tile: counts the tile's blades from the density map and hands them to the
// mesh stage.
#include "GrassCommon.glsl"

layout(local_size_x = 32) in;
taskPayloadSharedEXT GrassTask payload;

void main()
{
   const uint side = max(draw.counts.x, 1u);
   const vec2 uv = (vec2(gl_WorkGroupID.xy) + 0.5) / float(side);
   const float density = textureLod(sampler2D(densityMap, linearClamp), uv, 0.0).r;
   if(gl_LocalInvocationIndex == 0) { payload.firstBlade = gl_WorkGroupID.x * 32u; payload.bladeCount = uint(density * 32.0); }
   EmitMeshTasksEXT(payload.bladeCount > 0u ? 1u : 0u, 1u, 1u);
}
