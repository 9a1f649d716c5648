#version 460
#extension GL_EXT_shader_atomic_int64 : require
#extension GL_EXT_shader_explicit_arithmetic_types_int64 : require
#extension GL_GOOGLE_include_directive : require
// Small triangles rasterised in compute: depth in the high word, visibility in the low, kept by a
// 64-bit atomic maximum (reversed depth).
#include "MeshletCommon.glsl"

layout(local_size_x = 64) in;
layout(set = 0, binding = 2, std430) readonly buffer Positions { vec4 positions[]; };
layout(set = 0, binding = 21, std430) buffer Target { uint64_t texels[]; };

void main()
{
   const uint i = gl_GlobalInvocationID.x;
   if(i >= draw.counts.x) return;
   const vec4 c = draw.viewProj * vec4(positions[i].xyz, 1.0);
   if(c.w <= 0.0) return;
   const uvec2 size = uvec2(max(draw.counts.zw, uvec2(1u)));
   const uvec2 p = min(uvec2((c.xy / c.w * 0.5 + 0.5) * vec2(size)), size - 1u);
   const uint64_t value = (uint64_t(floatBitsToUint(c.z / c.w)) << 32) | uint64_t(i);
   atomicMax(texels[p.y * size.x + p.x], value);
}
