// A compute stage reading the ray-tracing scene buffer by its name and writing one storage image.
StructuredBuffer<float4> GIRTScene : register(t1);
RWTexture2D<float4> CsOut : register(u0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
   CsOut[id.xy] = GIRTScene[0];
}
