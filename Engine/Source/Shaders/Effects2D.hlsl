// 2D screen effects: "Ripple" draws an off-screen image of the screen's size over the screen with
// its texture coordinates pushed away from a centre by a wave: amplitude x sin(distance - phase),
// the distance and the push in screen units. Rppl holds the centre (xy), the phase and the amplitude.
#include "Buffers.h"
#include "Images.h"

BUFFER(Effects2D)
   float4 Rppl;
BUFFER_END

struct VtxTex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VtxTex VS_Ripple([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxTex o;
   o.pos = float4(ATTR0, 0, 1);
   o.uv = ATTR4;
   return o;
}

float4 PS_Ripple(VtxTex i) : SV_Target
{
   // texture coordinates to screen units: clip space from the coordinates, then "Coords" undone
   const float2 clip = float2(i.uv.x * 2 - 1, 1 - i.uv.y * 2);
   const float2 screen = (clip - Coords.zw) / Coords.xy;
   const float2 d = screen - Rppl.xy;
   const float distance = length(d);
   const float2 dir = distance > 1e-6 ? d / distance : float2(0, 0);
   const float2 push = dir * (Rppl.w * sin(distance - Rppl.z));
   const float2 uv = i.uv + float2(push.x * Coords.x, -push.y * Coords.y) * 0.5;
   return Img.Sample(SamplerLinearClamp, uv);
}
