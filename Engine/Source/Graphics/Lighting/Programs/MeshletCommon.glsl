// The meshlet draw's set 0 as every stage sees it: the 848-byte draw block, the meshlet and vertex
// records, and the counters. The draw code owns what the vectors hold.
layout(set = 0, binding = 0, std140) uniform MeshletDraw {
   mat4  viewProj;                         // 64
   mat4  prevViewProj;                     // 128
   vec4  cameraPos;                        // 144
   uvec4 counts;                           // 160: x meshlets, y first meshlet, z flags, w page
   vec4  extra[43];                        // 848
} draw;

struct MeshletRecord { uint firstVertex; uint vertexCount; uint firstTriangle; uint triangleCount; };
struct MeshletTask   { uint firstMeshlet; uint meshletCount; };
