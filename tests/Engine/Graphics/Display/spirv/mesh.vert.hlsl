// A vertex stage as the HLSL compiler leaves it: one constant buffer and an input it never reads.
cbuffer Camera : register(b1)
{
   float4x4 ViewProj;
};
struct Out { float4 pos : SV_Position; float2 uv : TEXCOORD0; float3 n : NORMAL; };

Out main(float3 p : POSITION, float2 uv : TEXCOORD0, float3 n : NORMAL, float4 unused : COLOR)
{
   Out o;
   o.pos = mul(ViewProj, float4(p, 1));
   o.uv = uv;
   o.n = n;
   return o;
}
