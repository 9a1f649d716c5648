#version 460
#extension GL_GOOGLE_include_directive : require
// The visibility buffer resolved into the G-buffer, meshlets grouped by material. MOTION adds the
// fourth target.
#include "MeshletCommon.glsl"

layout(location = 0) in vec2 screenUv;
layout(set = 0, binding = 1, std430) readonly buffer Meshlets { MeshletRecord meshlets[]; };
layout(set = 0, binding = 4, std430) readonly buffer Attributes { vec4 attributes[]; };
layout(set = 0, binding = 26) uniform texture2D visibility;
layout(set = 0, binding = 6)  uniform sampler   linearRepeat;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outExtra;
#ifdef MOTION
layout(location = 3) out vec2 outMotion;
#endif

void main()
{
   const uint word = floatBitsToUint(textureLod(sampler2D(visibility, linearRepeat), screenUv, 0.0).r);
   const MeshletRecord m = meshlets[word >> 7];
   const vec4 a = attributes[m.firstVertex + (word & 0x7Fu)];
   outColour = vec4(a.rgb, 1.0);
   outNormal = vec4(0.5, 0.5, 1.0, 0.0);
   outExtra  = vec4(0.0, a.a, 0.0, 0.0);
#ifdef MOTION
   outMotion = vec2(0.0);
#endif
}
