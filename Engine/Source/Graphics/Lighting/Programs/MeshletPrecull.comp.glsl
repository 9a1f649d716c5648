#version 460
#extension GL_GOOGLE_include_directive : require
// Meshlets tested against the frustum before the task stage; survivors appended to the list.
#include "MeshletCommon.glsl"

layout(local_size_x = 64) in;
layout(set = 0, binding = 1, std430) readonly buffer Meshlets { MeshletRecord meshlets[]; };
layout(set = 0, binding = 2, std430) readonly buffer Bounds { vec4 bounds[]; };
layout(set = 0, binding = 24, std430) buffer Survivors { uint survivorCount; uint survivors[]; };

void main()
{
   const uint i = gl_GlobalInvocationID.x;
   if(i >= draw.counts.x) return;
   const vec4 sphere = bounds[draw.counts.y + i];
   const vec4 c = draw.viewProj * vec4(sphere.xyz, 1.0);
   if(any(greaterThan(abs(c.xy), vec2(c.w + sphere.w)))) return;
   if(meshlets[draw.counts.y + i].triangleCount == 0u) return;
   survivors[atomicAdd(survivorCount, 1u)] = draw.counts.y + i;
}
