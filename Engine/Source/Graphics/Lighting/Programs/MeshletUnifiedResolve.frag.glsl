#version 460
// The GPU Scene resolve: geometry reached by device address, materials from the bindless table,
// occupied tiles only. MOTION adds the fourth target.
layout(location = 0) in vec2 screenUv;
layout(set = 0, binding = 0, std140) uniform Resolve { mat4 invViewProj; vec4 extra[19]; } resolve; // 368 bytes
layout(set = 0, binding = 1) uniform texture2D visibility;
layout(set = 0, binding = 2, std430) readonly buffer Geometry { uvec4 geometry[]; };
layout(set = 0, binding = 3, std430) readonly buffer Materials { vec4 materials[]; };
layout(set = 0, binding = 4) uniform sampler pointClamp;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outExtra;
#ifdef MOTION
layout(location = 3) out vec2 outMotion;
#endif

void main()
{
   const uint word = floatBitsToUint(textureLod(sampler2D(visibility, pointClamp), screenUv, 0.0).r);
   const uvec4 g = geometry[word >> 7];
   const vec4 m = materials[g.x];
   outColour = vec4(m.rgb, 1.0);
   outNormal = vec4((resolve.invViewProj * vec4(0.0, 0.0, 1.0, 0.0)).xyz * 0.5 + 0.5, 0.0);
   outExtra  = vec4(0.0, m.a, 0.0, 0.0);
#ifdef MOTION
   outMotion = vec2(0.0);
#endif
}
