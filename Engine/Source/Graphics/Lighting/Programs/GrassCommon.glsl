// The grass draw's set 0, seen by the task and mesh stages. One 1376-byte block per draw slot; the
// drawing code owns what the vectors hold.
layout(set = 0, binding = 0, std140) uniform GrassDraw {
   mat4  viewProj;                         // 64
   mat4  prevViewProj;                     // 128
   vec4  cameraPos;                        // 144
   vec4  patchOrigin;                      // 160: xy origin, z size, w blade spacing
   vec4  wind;                             // 176: xy direction, z strength, w time
   uvec4 counts;                           // 192: x blades per side, y lod, z flags
   vec4  extra[74];                        // 1376
} draw;
layout(set = 0, binding = 1) uniform texture2D heightMap;
layout(set = 0, binding = 2) uniform sampler   linearClamp;
layout(set = 0, binding = 3) uniform texture2D densityMap;
layout(set = 0, binding = 4) uniform texture2D colourMap;
layout(set = 0, binding = 5) uniform texture2D windNoise;

struct GrassTask { uint firstBlade; uint bladeCount; };
