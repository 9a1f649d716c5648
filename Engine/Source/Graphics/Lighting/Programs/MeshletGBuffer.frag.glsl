#version 460
// The G-buffer outputs of a meshlet surface: colour, normal, extra; MOTION adds the fourth target.
layout(location = 0) in vec4 vertexAttribute;
layout(location = 1) in vec4 vertexMotion;

layout(location = 0) out vec4 outColour;
layout(location = 1) out vec4 outNormal;
layout(location = 2) out vec4 outExtra;
#ifdef MOTION
layout(location = 3) out vec2 outMotion;
#endif

void main()
{
   outColour = vec4(vertexAttribute.rgb, 1.0);
   outNormal = vec4(0.5, 0.5, 1.0, 0.0);
   outExtra  = vec4(0.0, vertexAttribute.a, 0.0, 0.0);
#ifdef MOTION
   outMotion = (vertexMotion.xy - vertexMotion.zw) * 0.5;
#endif
}
