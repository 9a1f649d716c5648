#version 460
// Alpha-tested shadow casters: depth only, texels below half coverage discarded.
layout(location = 0) in vec4 vertexAttribute;

layout(set = 0, binding = 5) uniform texture2D baseColour;
layout(set = 0, binding = 6) uniform sampler   linearRepeat;

void main()
{
   if(texture(sampler2D(baseColour, linearRepeat), vertexAttribute.xy).a < 0.5) discard;
}
