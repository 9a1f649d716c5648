#version 460
#extension GL_EXT_samplerless_texture_functions : require
// The screen-space sun visibility of the ray-traced or virtual shadow maps multiplied by the cloud
// layer's shadow. One invocation per output pixel; the cloud shadow is fetched at the pixel mapped
// through the block's scale and offset, clamped to its size.
layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform texture2D Visibility;   // r: 1 lit, 0 shadowed
layout(set = 0, binding = 1) uniform texture2D CloudShadow;  // r: the clouds' transmittance
layout(set = 0, binding = 2, std140) uniform CloudShadowParams {
   uvec4 extent;                           // x, y: the output's size
   vec4  blend;                            // x: cloud strength 0..1, y: the lowest visibility written
   vec4  cloudMap;                         // xy: cloud pixels per output pixel, zw: offset in cloud pixels
   vec4  reserved[25];                     // 448 bytes in all
} params;
layout(set = 0, binding = 3, rgba8) uniform writeonly image2D Combined;

void main()
{
   const uvec2 p = gl_GlobalInvocationID.xy;
   if(p.x >= params.extent.x || p.y >= params.extent.y) return;
   const float visibility = texelFetch(Visibility, ivec2(p), 0).r;
   const ivec2 cloudSize = textureSize(CloudShadow, 0);
   const ivec2 c = clamp(ivec2(floor(vec2(p) * params.cloudMap.xy + params.cloudMap.zw)), ivec2(0), cloudSize - 1);
   const float cloud = texelFetch(CloudShadow, c, 0).r;
   const float lit = max(visibility * mix(1.0, cloud, clamp(params.blend.x, 0.0, 1.0)), params.blend.y);
   imageStore(Combined, ivec2(p), vec4(lit, lit, lit, 1.0));
}
