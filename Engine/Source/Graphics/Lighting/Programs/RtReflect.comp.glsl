#version 460
#extension GL_EXT_ray_query : require
#extension GL_EXT_samplerless_texture_functions : require
// Reflection rays of one view against the scene's top-level structure. With BINDLESS a hit reads its
// material's base texture from the bindless table (set 1) and alpha-tests it; otherwise every hit is
// opaque.
#ifdef BINDLESS
#extension GL_EXT_nonuniform_qualifier : require
#endif

layout(local_size_x = 8, local_size_y = 8) in;

layout(set = 0, binding = 0) uniform accelerationStructureEXT scene;
layout(set = 0, binding = 1) uniform texture2D depthTarget;
layout(set = 0, binding = 2) uniform texture2D normalTarget;
layout(set = 0, binding = 3, std140) uniform ReflectView {
   mat4  invViewProj;                      // 64
   vec4  cameraPos;                        // 80
   vec4  sunDir;                           // 96
   vec4  sunColour;                        // 112
   uvec4 size;                             // 128: xy target, z frame, w flags
   vec4  params[8];                        // 256
} view;
layout(set = 0, binding = 4, std430) readonly buffer Instances { uvec4 instance[]; };
layout(set = 0, binding = 5, rgba16f) uniform writeonly image2D reflection;
layout(set = 0, binding = 6, std430) readonly buffer Materials { vec4 material[]; };
layout(set = 0, binding = 7) uniform texture2D probeAtlas[64];
layout(set = 0, binding = 8) uniform sampler linearRepeat;
layout(set = 0, binding = 9) uniform texture2D skyView;
layout(set = 0, binding = 10) uniform texture2D history;
layout(set = 0, binding = 11) uniform sampler linearClamp;
layout(set = 0, binding = 12) uniform texture2D roughnessTarget;
layout(set = 0, binding = 13) uniform texture2D motionTarget;
layout(set = 0, binding = 14, rgba16f) uniform writeonly image2D hitInfo;
#ifdef BINDLESS
layout(set = 1, binding = 0) uniform texture2D bindlessTextures[];
#endif

void main()
{
   const ivec2 p = ivec2(gl_GlobalInvocationID.xy);
   if(any(greaterThanEqual(uvec2(p), view.size.xy))) return;
   const vec2 uv = (vec2(p) + 0.5) / vec2(view.size.xy);
   const float depth = texelFetch(depthTarget, p, 0).r;
   const vec3 n = normalize(texelFetch(normalTarget, p, 0).xyz * 2.0 - 1.0);
   const vec4 h = view.invViewProj * vec4(uv * 2.0 - 1.0, depth, 1.0);
   const vec3 origin = h.xyz / h.w, dir = reflect(normalize(origin - view.cameraPos.xyz), n);
   const float rough = textureLod(sampler2D(roughnessTarget, linearClamp), uv, 0.0).g;

   rayQueryEXT q;
   rayQueryInitializeEXT(q, scene, gl_RayFlagsNoneEXT, 0xFF, origin + n * 0.01, 0.0, dir, 1000.0);
   while(rayQueryProceedEXT(q))
   {
#ifdef BINDLESS
      const uint id = instance[rayQueryGetIntersectionInstanceCustomIndexEXT(q, false)].x;
      const vec2 bary = rayQueryGetIntersectionBarycentricsEXT(q, false);
      if(texture(sampler2D(bindlessTextures[nonuniformEXT(id)], linearRepeat), bary).a >= 0.5) rayQueryConfirmIntersectionEXT(q);
#else
      rayQueryConfirmIntersectionEXT(q);
#endif
   }
   vec3 colour;
   float t = -1.0;
   if(rayQueryGetIntersectionTypeEXT(q, true) == gl_RayQueryCommittedIntersectionTriangleEXT)
   {
      t = rayQueryGetIntersectionTEXT(q, true);
      const uint m = instance[rayQueryGetIntersectionInstanceCustomIndexEXT(q, true)].y;
      const uint probe = instance[rayQueryGetIntersectionInstanceIdEXT(q, true)].z & 63u;
      colour = material[m].rgb * textureLod(sampler2D(probeAtlas[probe], linearRepeat), uv, 0.0).rgb * view.sunColour.rgb;
   }
   else colour = textureLod(sampler2D(skyView, linearClamp), dir.xz * 0.5 + 0.5, 0.0).rgb;
   const vec2 prev = uv - texelFetch(motionTarget, p, 0).xy;
   colour = mix(colour, textureLod(sampler2D(history, linearClamp), prev, 0.0).rgb, view.params[0].x * (1.0 - rough));
   imageStore(reflection, p, vec4(colour, 1.0));
   imageStore(hitInfo, p, vec4(t, rough, 0.0, 0.0));
}
