#version 460
#extension GL_EXT_samplerless_texture_functions : require
// One level of the Hi-Z pyramid: the farthest (smallest, reversed depth) of each 2 x 2 block of the
// level above; level 0 reads the scene's depth target instead.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform texture2D sceneDepth;
layout(set = 0, binding = 1) uniform texture2D previousLevel;
layout(set = 0, binding = 2, r32f) uniform writeonly image2D level;
layout(push_constant) uniform Level {
   ivec2 sourceSize;                       // 8
   ivec2 targetSize;                       // 16
   uint  fromScene;                        // 20
} pc;

float Fetch(const ivec2 p)
{
   const ivec2 q = min(p, pc.sourceSize - 1);
   return pc.fromScene != 0u ? texelFetch(sceneDepth, q, 0).r : texelFetch(previousLevel, q, 0).r;
}

void main()
{
   const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
   if(any(greaterThanEqual(p, pc.targetSize))) return;
   const ivec2 s = p * 2;
   const float d = min(min(Fetch(s), Fetch(s + ivec2(1, 0))), min(Fetch(s + ivec2(0, 1)), Fetch(s + ivec2(1, 1))));
   imageStore(level, p, vec4(d));
}
