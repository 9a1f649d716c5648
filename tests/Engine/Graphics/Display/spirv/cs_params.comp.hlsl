// A compute stage as the HLSL compiler leaves it: one constant buffer, one built-in sampler and one
// storage image, 8 x 8 threads.
struct CsParamsBlock { float4 CsTint; };
ConstantBuffer<CsParamsBlock> CsParams : register(b0); // named like the engine compiler's constant buffers
Texture2D           CsSource : register(t0);
SamplerState        SamplerPoint : register(s0);
RWTexture2D<float4> CsOut : register(u0);

[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID)
{
   CsOut[id.xy] = CsParams.CsTint * CsSource.SampleLevel(SamplerPoint, float2(0, 0), 0);
}
