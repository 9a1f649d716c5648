// Colours given as bytes: sRGB while the engine says so, decoded here to the linear values the
// blend and the sRGB targets work in.
#ifndef TG_SHADER_COLORS_H
#define TG_SHADER_COLORS_H

#include "Buffers.h"

float3 SRGBToLinear(float3 s) { return s <= 0.04045 ? s / 12.92 : pow((s + 0.055) / 1.055, 2.4); }
float3 LinearToSRGB(float3 l) { return l <= 0.0031308 ? l * 12.92 : 1.055 * pow(l, 1 / 2.4) - 0.055; }

// A vertex colour as the alpha mode blends it. Premultiplied colours are decoded straight and
// premultiplied again; rgb / a is not clamped, so an additive premultiplied colour stays additive.
float4 VtxColor(float4 c)
{
   if(BlendClass.x == 0) return c;
   if(BlendClass.y == 3 && c.a > 0) return float4(SRGBToLinear(c.rgb / c.a) * c.a, c.a);
   return float4(SRGBToLinear(c.rgb), c.a);
}

#endif
