#version 460
// One quad per occupied tile from the compacted tile list.
layout(set = 0, binding = 0, std140) uniform Resolve { mat4 invViewProj; vec4 extra[19]; } resolve;
layout(set = 0, binding = 6, std430) readonly buffer Tiles { uvec4 tiles[]; };
layout(location = 0) out vec2 screenUv;

void main()
{
   const uvec4 t = tiles[(gl_VertexIndex / 6) * 15];
   const int corner[6] = int[](0, 1, 2, 2, 1, 3);
   const int c = corner[gl_VertexIndex % 6];
   const vec2 size = max(resolve.extra[0].xy, vec2(1.0));
   screenUv = (vec2(t.xy) + vec2(c & 1, c >> 1)) / size;
   gl_Position = vec4(screenUv * 2.0 - 1.0, 0.0, 1.0);
}
