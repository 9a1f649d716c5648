#version 460
#extension GL_EXT_samplerless_texture_functions : require
// The traced shadow's depth-aware blur with the previous frame's result.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform texture2D traced;
layout(set = 0, binding = 1) uniform texture2D depthTarget;
layout(set = 0, binding = 2) uniform texture2D history;
layout(set = 0, binding = 3, std140) uniform ShadowView {
   mat4  invViewProj;
   vec4  sunDir;
   uvec4 size;
   vec4  params[3];
} view;
layout(set = 0, binding = 4, r16f) uniform writeonly image2D filtered;

void main()
{
   const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
   if(any(greaterThanEqual(uvec2(p), view.size.xy))) return;
   const float d = texelFetch(depthTarget, p, 0).r;
   float sum = 0.0, weight = 0.0;
   for(int y = -2; y <= 2; y++)
      for(int x = -2; x <= 2; x++)
      {
         const ivec2 q = clamp(p + ivec2(x, y), ivec2(0), ivec2(view.size.xy) - 1);
         const float w = exp(-abs(texelFetch(depthTarget, q, 0).r - d) * view.params[0].y);
         sum += texelFetch(traced, q, 0).r * w;
         weight += w;
      }
   const float now = sum / max(weight, 1e-4);
   imageStore(filtered, p, vec4(mix(now, texelFetch(history, p, 0).r, view.params[0].z)));
}
