#version 460
// The visibility buffer: meshlet and triangle packed into one 32-bit word.
layout(location = 0) out uint outVisibility;

void main()
{
   outVisibility = (uint(gl_PrimitiveID) & 0x7Fu) | 0x80u;
}
