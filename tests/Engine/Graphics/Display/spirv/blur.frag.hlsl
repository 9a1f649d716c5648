// A pixel stage as the HLSL compiler leaves it: a constant buffer, a 2-D and a cube texture, one
// built-in sampler, relaxed-precision values.
cbuffer Blur : register(b0)
{
   float4 BlurWeights[8];
   float2 BlurStep;
};
Texture2D    Img : register(t0);
TextureCube  Env : register(t1);
SamplerState SamplerLinearClamp : register(s0);

min16float4 main(float4 pos : SV_Position, float2 uv : TEXCOORD0, float3 n : NORMAL) : SV_Target
{
   float4 c = 0;
   [unroll] for(int i = 0; i < 8; i++) c += Img.Sample(SamplerLinearClamp, uv + BlurStep * i) * BlurWeights[i];
   return min16float4(c + Env.Sample(SamplerLinearClamp, n));
}
