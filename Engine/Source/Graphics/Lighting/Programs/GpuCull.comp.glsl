#version 460
#extension GL_EXT_samplerless_texture_functions : require
// Instances of one view against its frustum and the Hi-Z pyramid; survivors append their indexed
// indirect draw. The view's 1152-byte constant block and three of the buffers are reached through
// dynamic offsets, so every view of a frame shares one set.
layout(local_size_x = 64) in;

layout(set = 0, binding = 0, std140) uniform CullView {
   mat4  viewProj;                         // 64
   vec4  planes[6];                        // 160
   vec4  hizSize;                          // 176: xy pixels, z mip count, w flags
   uvec4 counts;                           // 192: x instances, y first draw, z layer, w shadow
   vec4  extra[60];                        // 1152
} cullView;
struct Instance { vec4 sphere; uvec4 draw; }; // draw: x index count, y first index, z vertex offset, w mesh
struct DrawCommand { uint indexCount, instanceCount, firstIndex; int vertexOffset; uint firstInstance; };
layout(set = 0, binding = 1, std430) readonly buffer Instances { Instance instance[]; };
layout(set = 0, binding = 2, std430) writeonly buffer Draws { DrawCommand command[]; };
layout(set = 0, binding = 3, std430) buffer DrawCounts { uint drawCount[]; };
layout(set = 0, binding = 4, std430) writeonly buffer Visible { uint visibleInstance[]; };
layout(set = 0, binding = 5) uniform texture2D hiz;
layout(set = 0, binding = 6, std430) buffer Statistics { uint tested, frustumCulled, occlusionCulled, drawn; } stats;

bool Occluded(const vec4 sphere)
{
   if(cullView.counts.w != 0u) return false;         // shadow views have no pyramid of their own
   const vec4 c = cullView.viewProj * vec4(sphere.xyz, 1.0);
   if(c.w <= sphere.w) return false;
   const vec2 uv = c.xy / c.w * 0.5 + 0.5;
   const float r = sphere.w / c.w;
   const int mip = clamp(int(ceil(log2(r * max(cullView.hizSize.x, cullView.hizSize.y)))), 0, int(cullView.hizSize.z) - 1);
   const ivec2 at = ivec2(uv * (cullView.hizSize.xy / exp2(float(mip))));
   return texelFetch(hiz, at, mip).r > (c.z + sphere.w) / c.w;  // reversed depth: greater is nearer
}

void main()
{
   const uint i = gl_GlobalInvocationID.x;
   if(i >= cullView.counts.x) return;
   atomicAdd(stats.tested, 1u);
   const Instance it = instance[i];
   for(int k = 0; k < 6; k++)
      if(dot(cullView.planes[k].xyz, it.sphere.xyz) + cullView.planes[k].w < -it.sphere.w) { atomicAdd(stats.frustumCulled, 1u); return; }
   if(Occluded(it.sphere)) { atomicAdd(stats.occlusionCulled, 1u); return; }
   const uint slot = atomicAdd(drawCount[cullView.counts.z], 1u);
   command[cullView.counts.y + slot] = DrawCommand(it.draw.x, 1u, it.draw.y, int(it.draw.z), slot);
   visibleInstance[cullView.counts.y + slot] = i;
   atomicAdd(stats.drawn, 1u);
}
