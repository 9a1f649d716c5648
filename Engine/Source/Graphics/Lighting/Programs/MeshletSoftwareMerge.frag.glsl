#version 460
#extension GL_GOOGLE_include_directive : require
// The compute-rasterised texels merged into the visibility target and the depth.
#include "MeshletCommon.glsl"

layout(set = 0, binding = 21, std430) readonly buffer Target { uvec2 texels[]; };
layout(location = 0) out uint outVisibility;

void main()
{
   const uvec2 p = uvec2(gl_FragCoord.xy);
   const uvec2 t = texels[p.y * max(draw.counts.z, 1u) + p.x];
   if(t == uvec2(0u)) discard;
   outVisibility = t.x;
   gl_FragDepth = uintBitsToFloat(t.y);
}
