// Mesh overlays: geometry cut from a mesh, drawn over it with a material. The technique name is
// "0" then BUMP (1 with the normal map) and TEX (2 with the third map, else 1). The bodies are plain.
#include "Buffers.h"
#include "Images.h"

#ifndef BUMP
#define BUMP 0
#endif
#ifndef TEX
#define TEX 1
#endif

BUFFER(MeshOverlay)
   float3x4 OverlayMatrix;                 // the overlay's matrix into the world
   float4   OverlayColor;                  // colour and opacity
BUFFER_END

Texture2D OverlayCol, OverlayNrm, OverlayExt;


struct VtxOverlay { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VtxOverlay VS_Overlay([[vk::location(0)]] float3 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxOverlay o;
   const float3 world = mul(OverlayMatrix, float4(ATTR0, 1));
   o.pos = mul(ProjMatrix, float4(mul(CamMatrix, float4(world, 1)), 1));
   o.uv = ATTR4;
   return o;
}

float4 PS_Overlay(VtxOverlay i) : SV_Target
{
   float4 c = OverlayCol.Sample(SamplerLinearClamp, i.uv) * OverlayColor;
#if BUMP == 1
   c.rgb *= saturate(OverlayNrm.Sample(SamplerLinearClamp, i.uv).z * 2 - 1);
#endif
#if TEX == 2
   c.rgb *= OverlayExt.Sample(SamplerLinearClamp, i.uv).rgb;
#endif
   return c;
}
