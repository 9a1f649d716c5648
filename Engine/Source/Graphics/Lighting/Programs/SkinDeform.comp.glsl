#version 460
#extension GL_EXT_buffer_reference : require
// One mesh's vertices through its bone palette. The 96-byte parameter block is the set's only
// binding; the palette and both vertex streams are reached by device address.
layout(local_size_x = 64) in;

struct Bone { vec4 rows[3]; };             // a 3 x 4 affine matrix, row-major: 48 bytes, 256 bones per 12,288-byte palette
struct SkinnedVertex { vec4 position; vec4 normal; uvec4 bones; vec4 weights; };
struct DeformedVertex { vec4 position; vec4 normal; };

layout(buffer_reference, std430, buffer_reference_align = 16) readonly buffer Palette { Bone bone[256]; };
layout(buffer_reference, std430, buffer_reference_align = 16) readonly buffer SourceVertices { SkinnedVertex vertex[]; };
layout(buffer_reference, std430, buffer_reference_align = 16) writeonly buffer TargetVertices { DeformedVertex vertex[]; };

layout(set = 0, binding = 0, std140) uniform SkinParams {
   Palette        palette;                 // 8
   SourceVertices source;                  // 16
   TargetVertices target;                  // 24
   uint           vertexCount;             // 28
   uint           boneCount;               // 32
   vec4           extra[4];                // 96
} params;

vec3 Transform(const Bone b, const vec4 p) { return vec3(dot(b.rows[0], p), dot(b.rows[1], p), dot(b.rows[2], p)); }

void main()
{
   const uint i = gl_GlobalInvocationID.x;
   if(i >= params.vertexCount) return;
   const SkinnedVertex v = params.source.vertex[i];
   vec3 p = vec3(0.0), n = vec3(0.0);
   for(int k = 0; k < 4; k++)
   {
      const Bone b = params.palette.bone[min(v.bones[k], max(params.boneCount, 1u) - 1u)];
      p += Transform(b, vec4(v.position.xyz, 1.0)) * v.weights[k];
      n += Transform(b, vec4(v.normal.xyz, 0.0)) * v.weights[k];
   }
   params.target.vertex[i].position = vec4(p, 1.0);
   params.target.vertex[i].normal = vec4(normalize(n), 0.0);
}
