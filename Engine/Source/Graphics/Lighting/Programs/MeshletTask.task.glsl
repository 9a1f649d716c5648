#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_GOOGLE_include_directive : require
// One workgroup per 32 meshlets: the meshlets that survive the cone and frustum tests go on to the
// mesh stage. BATCHED: the shadow page batch (push constants) picks the meshlet range.
#include "MeshletCommon.glsl"

layout(local_size_x = 32) in;
layout(set = 0, binding = 7, std430) readonly buffer Meshlets { MeshletRecord meshlets[]; };
layout(set = 0, binding = 8, std430) buffer Counters { uint counters[]; };
#ifdef BATCHED
layout(push_constant) uniform Batch { uvec4 page; uvec4 range; } batch; // 32 bytes
#endif
taskPayloadSharedEXT MeshletTask payload;

void main()
{
#ifdef BATCHED
   const uint first = batch.range.x, total = batch.range.y;
#else
   const uint first = draw.counts.y, total = draw.counts.x;
#endif
   const uint base = gl_WorkGroupID.x * 32u;
   const uint visible = base < total ? min(total - base, 32u) : 0u;
   if(gl_LocalInvocationIndex == 0u)
   {
      payload.firstMeshlet = first + base;
      payload.meshletCount = visible;
      if(visible > 0u) atomicAdd(counters[0], visible);
   }
   EmitMeshTasksEXT(visible, 1u, 1u);
}
