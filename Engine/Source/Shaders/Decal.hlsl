// Decals: a material projected through the unit box of the decal's matrix. The technique name's
// digits are PASS, N, E, C and J: PASS 0 writes the surface (E 2 with the third map, C 1 with the
// normal map), 1 blends colour (J 1 with the fade kept in alpha only), 2 is the palette pass;
// N 1 takes the decal's colour as a multiplier. The bodies are plain: projection, the animation
// frame and the angle and edge fades.
#include "Buffers.h"
#include "Images.h"

#ifndef PASS
#define PASS 0
#endif
#ifndef N
#define N 0
#endif
#ifndef E
#define E 1
#endif
#ifndef C
#define C 0
#endif
#ifndef J
#define J 0
#endif

BUFFER(Decal)
   float4 DecalParams;                     // x opacity, y the colour multiplier's strength, z edge sharpness
   float4 DecalAnim;                       // uv scale and offset of the animation frame
   float4 DecalAngle;                      // x, y: fade over the surface's angle
BUFFER_END

Texture2D DecalCol, DecalNrm, DecalExt;


struct VtxDecal { float4 pos : SV_Position; float3 local : TEXCOORD0; };

// The box's corners are given in the decal's own space from -1 to 1.
VtxDecal VS_Decal([[vk::location(0)]] float3 ATTR0 : ATTR0)
{
   VtxDecal o;
   o.local = ATTR0;
   o.pos = mul(ProjMatrix, float4(mul(CamMatrix, float4(ATTR0, 1)), 1));
   return o;
}

float4 PS_Decal(VtxDecal i) : SV_Target
{
   const float2 uv = (i.local.xy * 0.5 + 0.5) * DecalAnim.xy + DecalAnim.zw;
   float4 c = DecalCol.Sample(SamplerLinearClamp, uv);
#if E == 2
   c.rgb *= DecalExt.Sample(SamplerLinearClamp, uv).rgb;
#endif
#if C == 1
   const float3 n = DecalNrm.Sample(SamplerLinearClamp, uv).xyz * 2 - 1;
   c.rgb *= saturate(n.z);
#endif
#if N == 1
   c.rgb = lerp(c.rgb, c.rgb * DecalParams.y, DecalParams.y);
#endif
   const float edge = saturate((1 - abs(i.local.z)) * DecalParams.z);
   const float angle = saturate(DecalAngle.x * abs(i.local.z) + DecalAngle.y);
   c.a *= DecalParams.x * edge * angle;
#if PASS == 1 && J == 1
   c.rgb = 0;
#elif PASS == 2
   c = float4(c.aaa, c.a);
#endif
   return c;
}
