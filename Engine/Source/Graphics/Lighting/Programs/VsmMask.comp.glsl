#version 460
#extension GL_EXT_samplerless_texture_functions : require
// The mask pass: each requested virtual page gets its physical slot word and the mask image its bit.
layout(local_size_x = 8, local_size_y = 8) in;
layout(set = 0, binding = 0, std140) uniform Vsm { mat4 lightViewProj; vec4 extra[14]; } vsm;
layout(set = 0, binding = 2) uniform utexture2D pageTable;
layout(set = 0, binding = 3, std430) readonly buffer Demand { uint demand[]; };
layout(set = 0, binding = 4, std430) buffer Pages { uint pages[]; }; // 6 x 128 x 128 words
layout(set = 0, binding = 5, r32ui) uniform writeonly uimage2D mask;
layout(set = 0, binding = 6) uniform texture2D previousMask;
layout(set = 0, binding = 7) uniform texture2D cachedDepth;

void main()
{
   const uvec2 page = gl_GlobalInvocationID.xy;
   const uint level = gl_GlobalInvocationID.z;
   if(any(greaterThanEqual(page, uvec2(128u))) || level >= 6u) return;
   const uint bit = level * 16384u + page.y * 128u + page.x;
   const bool wanted = (demand[bit >> 5] & (1u << (bit & 31u))) != 0u;
   const uint slot = texelFetch(pageTable, ivec2(page), 0).r;
   const bool cached = texelFetch(previousMask, ivec2(page), 0).r > 0.0 && texelFetch(cachedDepth, ivec2(page), 0).r > 0.0;
   pages[bit] = wanted ? (slot | (cached ? 0x80000000u : 0u)) : 0u;
   imageStore(mask, ivec3(page, level).xy + ivec2(0, int(level) * 128), uvec4(wanted ? 1u : 0u));
}
