#version 460
#extension GL_EXT_samplerless_texture_functions : require
// The page-demand pass: each visible pixel flags the virtual page of its clipmap level that covers it.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Vsm { mat4 lightViewProj; vec4 extra[14]; } vsm; // 288 bytes
layout(set = 0, binding = 1) uniform texture2D sceneDepth;
layout(set = 0, binding = 3, std430) buffer Demand { uint demand[]; }; // 6 x 128 x 128 bits

void main()
{
   const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
   const ivec2 size = textureSize(sceneDepth, 0);
   if(any(greaterThanEqual(p, size))) return;
   const float depth = texelFetch(sceneDepth, p, 0).r;
   if(depth <= 0.0) return;
   const vec4 l = vsm.lightViewProj * vec4((vec2(p) + 0.5) / vec2(size) * 2.0 - 1.0, depth, 1.0);
   const uint level = min(uint(max(log2(max(abs(l.x), abs(l.y)) + 1.0), 0.0)), 5u);
   const uvec2 page = min(uvec2((l.xy / exp2(float(level)) * 0.5 + 0.5) * 128.0), uvec2(127u));
   const uint bit = level * 16384u + page.y * 128u + page.x;
   atomicOr(demand[bit >> 5], 1u << (bit & 31u));
}
