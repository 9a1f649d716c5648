#version 460
#extension GL_EXT_mesh_shader : require
#extension GL_GOOGLE_include_directive : require
// One meshlet: up to 64 vertices and 124 triangles. BATCHED: clipped to the shadow page's square.
#include "MeshletCommon.glsl"

layout(local_size_x = 32) in;
layout(triangles, max_vertices = 64, max_primitives = 124) out;
layout(set = 0, binding = 1, std430) readonly buffer Meshlets { MeshletRecord meshlets[]; };
layout(set = 0, binding = 2, std430) readonly buffer Positions { vec4 positions[]; };
layout(set = 0, binding = 3, std430) readonly buffer Triangles { uint triangles[]; };
layout(set = 0, binding = 4, std430) readonly buffer Attributes { vec4 attributes[]; };
taskPayloadSharedEXT MeshletTask payload;

layout(location = 0) out vec4 vertexAttribute[];
layout(location = 1) out vec4 vertexMotion[];
#ifdef BATCHED
out gl_MeshPerVertexEXT { vec4 gl_Position; float gl_ClipDistance[4]; } gl_MeshVerticesEXT[];
#endif

void main()
{
   const MeshletRecord m = meshlets[payload.firstMeshlet + gl_WorkGroupID.x];
   const uint vertices = min(m.vertexCount, 64u), prims = min(m.triangleCount, 124u);
   SetMeshOutputsEXT(vertices, prims);
   for(uint v = gl_LocalInvocationIndex; v < vertices; v += 32u)
   {
      const vec4 p = vec4(positions[m.firstVertex + v].xyz, 1.0);
      const vec4 now = draw.viewProj * p, before = draw.prevViewProj * p;
      gl_MeshVerticesEXT[v].gl_Position = now;
#ifdef BATCHED
      for(int c = 0; c < 4; c++) gl_MeshVerticesEXT[v].gl_ClipDistance[c] = (c < 2 ? 1.0 : -1.0) * now[c & 1] + now.w;
#endif
      vertexAttribute[v] = attributes[m.firstVertex + v];
      vertexMotion[v] = vec4(now.xy / now.w, before.xy / before.w);
   }
   for(uint t = gl_LocalInvocationIndex; t < prims; t += 32u)
   {
      const uint packed = triangles[m.firstTriangle + t];
      gl_PrimitiveTriangleIndicesEXT[t] = uvec3(packed & 0xFFu, (packed >> 8) & 0xFFu, (packed >> 16) & 0xFFu);
   }
}
