#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_samplerless_texture_functions : require
// Sun-shadow rays of one view. With BINDLESS alpha-tested hits read their texture from the bindless
// table (set 1) through the sampler at binding 6; otherwise every hit is opaque and binding 6 stays
// unread.
#ifdef BINDLESS
#extension GL_EXT_nonuniform_qualifier : require
#endif

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(set = 0, binding = 1) uniform texture2D depthTarget;
layout(set = 0, binding = 2) uniform texture2D normalTarget;
layout(set = 0, binding = 3, std140) uniform ShadowView {
   mat4  invViewProj;                      // 64
   vec4  sunDir;                           // 80: xyz towards the sun, w cone angle
   uvec4 size;                             // 96: xy target, z frame, w flags
   vec4  params[3];                        // 144
} view;
layout(set = 0, binding = 4, r16f) uniform writeonly image2D shadow;
layout(set = 0, binding = 5, std430) readonly buffer Instances { uvec4 instance[]; };
#ifdef BINDLESS
layout(set = 0, binding = 6) uniform sampler linearRepeat;
layout(set = 1, binding = 0) uniform texture2D bindlessTextures[];
#endif

void main()
{
   const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
   if(any(greaterThanEqual(uvec2(p), view.size.xy))) return;
   const vec2 uv = (vec2(p) + 0.5) / vec2(view.size.xy);
   const vec4 h = view.invViewProj * vec4(uv * 2.0 - 1.0, texelFetch(depthTarget, p, 0).r, 1.0);
   const vec3 n = normalize(texelFetch(normalTarget, p, 0).xyz * 2.0 - 1.0);
   rayQueryEXT q;
   rayQueryInitializeEXT(q, scene, gl_RayFlagsTerminateOnFirstHitEXT, 0xFF, h.xyz / h.w + n * view.params[0].x, 0.0, view.sunDir.xyz, 10000.0);
   while(rayQueryProceedEXT(q))
   {
#ifdef BINDLESS
      const uint id = instance[rayQueryGetIntersectionInstanceCustomIndexEXT(q, false)].x;
      if(texture(sampler2D(bindlessTextures[nonuniformEXT(id)], linearRepeat), rayQueryGetIntersectionBarycentricsEXT(q, false)).a >= 0.5) rayQueryConfirmIntersectionEXT(q);
#else
      rayQueryConfirmIntersectionEXT(q);
#endif
   }
   const bool lit = rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionNoneEXT;
   imageStore(shadow, p, vec4(lit ? 1.0 : 0.0));
}
