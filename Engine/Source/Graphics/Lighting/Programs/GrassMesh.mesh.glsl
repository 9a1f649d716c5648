#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_GOOGLE_include_directive : require
// Up to 32 blades of five vertices and three triangles each.
#include "GrassCommon.glsl"

layout(local_size_x = 32) in;
layout(triangles, max_vertices = 160, max_primitives = 96) out;
taskPayloadSharedEXT GrassTask payload;

layout(location = 0) out vec3 bladeColour[];
layout(location = 1) out vec4 bladeMotion[]; // xy this frame, zw the previous frame, both clip-space

void main()
{
   const uint blades = min(payload.bladeCount, 32u);
   SetMeshOutputsEXT(blades * 5u, blades * 3u);
   const uint blade = gl_LocalInvocationIndex;
   if(blade >= blades) return;
   const vec2 uv = fract(vec2(payload.firstBlade + blade) * vec2(0.618034, 0.381966));
   const float height = textureLod(sampler2D(heightMap, linearClamp), uv, 0.0).r;
   const vec3 colour = textureLod(sampler2D(colourMap, linearClamp), uv, 0.0).rgb;
   const vec2 sway = textureLod(sampler2D(windNoise, linearClamp), uv + draw.wind.w, 0.0).xy * draw.wind.z;
   const vec3 root = vec3(draw.patchOrigin.xy + uv * draw.patchOrigin.z, height).xzy;
   for(uint v = 0u; v < 5u; v++)
   {
      const float t = float(v >> 1) * 0.5;
      const vec3 p = root + vec3(float(v & 1u) * 0.02 + sway.x * t, t, sway.y * t);
      const uint o = blade * 5u + v;
      const vec4 now = draw.viewProj * vec4(p, 1.0), before = draw.prevViewProj * vec4(p, 1.0);
      gl_MeshVerticesEXT[o].gl_Position = now;
      bladeColour[o] = colour * (0.5 + t);
      bladeMotion[o] = vec4(now.xy / now.w, before.xy / before.w);
   }
   const uint b = blade * 5u;
   gl_PrimitiveTriangleIndicesEXT[blade * 3u + 0u] = uvec3(b, b + 1u, b + 2u);
   gl_PrimitiveTriangleIndicesEXT[blade * 3u + 1u] = uvec3(b + 1u, b + 3u, b + 2u);
   gl_PrimitiveTriangleIndicesEXT[blade * 3u + 2u] = uvec3(b + 2u, b + 3u, b + 4u);
}
