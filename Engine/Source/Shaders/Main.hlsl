// The main shader set: the immediate-mode 2D and 3D draws, fonts, full-screen colour fills, image
// copies, screen fades and the colour look-up table. Vertex attributes follow the engine's vertex
// layouts: ATTR<n> is read from location n.
#include "Buffers.h"
#include "Colors.h"
#include "Images.h"

struct VtxFlat    { float4 pos : SV_Position; };
struct VtxCol     { float4 pos : SV_Position; float4 col : COLOR0; };
struct VtxTex     { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
struct VtxTexCol  { float4 pos : SV_Position; float2 uv : TEXCOORD0; float4 col : COLOR0; };
struct VtxFont    { float4 pos : SV_Position; float2 uv : TEXCOORD0; float shade : TEXCOORD1; };

// Screen positions to clip space through "Coords".
float4 ScreenPos(float2 pos) { return float4(pos * Coords.xy + Coords.zw, 0, 1); }

// A world position through the camera and the projection.
float4 WorldPos(float3 pos)
{
   const float3 view = mul(CamMatrix, float4(pos, 1));
   return mul(ProjMatrix, float4(view, 1));
}

// 2D ---------------------------------------------------------------------------------------------

VtxFlat VS_2D([[vk::location(0)]] float2 ATTR0 : ATTR0)
{
   VtxFlat o;
   o.pos = ScreenPos(ATTR0);
   return o;
}

VtxCol VS_2DCol([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(12)]] float4 ATTR12 : ATTR12)
{
   VtxCol o;
   o.pos = ScreenPos(ATTR0);
   o.col = ATTR12;
   return o;
}

VtxTex VS_2DTex([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxTex o;
   o.pos = ScreenPos(ATTR0);
   o.uv = ATTR4;
   return o;
}

VtxTexCol VS_2DTexCol([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4,
                      [[vk::location(12)]] float4 ATTR12 : ATTR12)
{
   VtxTexCol o;
   o.pos = ScreenPos(ATTR0);
   o.uv = ATTR4;
   o.col = ATTR12;
   return o;
}

// FONT_DEPTH: text placed at the depth "FontDepth", for text the caller depth-tests in a scene.
float4 FontPos(float2 pos)
{
   float4 p = ScreenPos(pos);
#if FONT_DEPTH
   p.z = FontDepth;
#endif
   return p;
}

VtxFont VS_Font([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4, [[vk::location(8)]] float ATTR8 : ATTR8)
{
   VtxFont o;
   o.pos = FontPos(ATTR0);
   o.uv = ATTR4;
   o.shade = ATTR8;
   return o;
}

float4 PS_Color(VtxFlat i) : SV_Target { return Color[0]; }
float4 PS_VtxCol(VtxCol i) : SV_Target { return VtxColor(i.col); }
float4 PS_Tex(VtxTex i) : SV_Target { return Img.Sample(SamplerLinearClamp, i.uv); }
float4 PS_TexC(VtxTex i) : SV_Target { return Img.Sample(SamplerLinearClamp, i.uv) * Color[0] + Color[1]; }
float4 PS_TexCol(VtxTexCol i) : SV_Target { return Img.Sample(SamplerLinearClamp, i.uv) * VtxColor(i.col); }

// FONT_POINT: the sheet read texel by texel, for text drawn at its font's own pixel size.
float4 FontSample(Texture2D sheet, float2 uv)
{
#if FONT_POINT
   return sheet.Sample(SamplerPoint, uv);
#else
   return sheet.Sample(SamplerFont, uv);
#endif
}

// Partial coverage of dark text is thinned: dark ink on a light ground reads bolder than light ink
// on a dark one at the same coverage. lum 1 (a channel at half brightness or more) keeps it linear.
float  FontCoverage(float  c, float  lum) { return lerp(c * c, c, lum); }
float3 FontCoverage(float3 c, float3 lum) { return lerp(c * c, c, lum); }

// Ordinary fonts, blended by alpha: the sheet holds coverage in its first channel and the glyph's
// soft shadow in its second, as the font loader writes them.
float4 PS_Font(VtxFont i) : SV_Target
{
   const float2 glyph = FontSample(ImgFont, i.uv).rg;
   const float  ink   = FontCoverage(glyph.r, FontLum.x) * FontColor.a; // the text, by coverage
   const float  dark  = glyph.g * FontShadow * FontColor.a;             // the shadow it casts, black
   const float  alpha = ink + dark * (1 - ink);                         // the text over its shadow
   // The shade coordinate runs from above the box (3.5) to below it (-1.5): the glyph's upper half
   // keeps its colour and its foot darkens, at full "FontShade" to half.
   const float  shade = lerp(1, 0.5 + 0.5 * saturate(i.shade), FontShade);
   // After the blend the text adds its colour by ink and the shadow only darkens what lies beneath.
   return float4(FontColor.rgb * shade * (ink / max(alpha, 1.0 / 65536)), alpha);
}

// 3D ---------------------------------------------------------------------------------------------

VtxFlat VS_3D([[vk::location(0)]] float3 ATTR0 : ATTR0)
{
   VtxFlat o;
   o.pos = WorldPos(ATTR0);
   return o;
}

VtxCol VS_3DCol([[vk::location(0)]] float3 ATTR0 : ATTR0, [[vk::location(12)]] float4 ATTR12 : ATTR12)
{
   VtxCol o;
   o.pos = WorldPos(ATTR0);
   o.col = ATTR12;
   return o;
}

// Full-screen draws: their vertices are already in clip space -------------------------------------

VtxFlat VS_Clip([[vk::location(0)]] float2 ATTR0 : ATTR0)
{
   VtxFlat o;
   o.pos = float4(ATTR0, 0, 1);
   return o;
}

VtxTex VS_ClipTex([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxTex o;
   o.pos = float4(ATTR0, 0, 1);
   o.uv = ATTR4;
   return o;
}

// The fade image over the new frame's copy, by the fade's progress in Color[0].x.
float4 PS_Fade(VtxTex i) : SV_Target
{
   return lerp(Img1.Sample(SamplerLinearClamp, i.uv), Img.Sample(SamplerLinearClamp, i.uv), Color[0].x);
}

float4 PS_DrawA(VtxTex i) : SV_Target
{
   const float4 c = Img.Sample(SamplerLinearClamp, i.uv);
   return float4(c.rgb, c.a * Color[0].x);
}

// The 64x64x64 colour table over the frame; DITHER adds a blue-noise step below one 8-bit level.
// The table maps encoded sRGB values: SOURCE_VIEW reads through a view that decodes (an sRGB or
// float intermediate), so the sample is encoded first; TARGET_VIEW writes through a view that
// encodes (an sRGB or float swapchain), so the result is decoded last.
float4 PS_ColorLUT(VtxTex i) : SV_Target
{
   const float4 c = Img.Sample(SamplerPoint, i.uv);
   float3 index = saturate(c.rgb);
#if SOURCE_VIEW
   index = LinearToSRGB(index);
#endif
   float3 graded = Vol.SampleLevel(SamplerLinearClamp, index * (63.0 / 64) + 0.5 / 64, 0).rgb;
#if DITHER
   graded += (Img1.SampleLevel(SamplerPoint, i.uv, 0).r - 0.5) / 255;
#endif
#if TARGET_VIEW
   graded = SRGBToLinear(saturate(graded));
#endif
   return float4(graded, c.a);
}

// Every buffer and image the engine links at start-up, read once so that each reaches the file.
float4 PS_Names(VtxTex i) : SV_Target
{
   const uint m = uint(i.uv.x);
   float4 r = ObjMatrix[m] + ObjMatrixPrev[m] + ClipPlane + CamMatrix[0] + Highlight + Material.color + Viewport[0] + Color[0]
            + float4(FurVel[m], 0) + ImgSize + LightDir.color + float4(EnvColor, 0) + float4(Easu[0] + Rcas) + FontColor
            + float4(Contrast, 0) + Sun.color + float4(AtmospherePos, 0) + ShdMatrix[0] + float4(ParticleFrames, 0, 0)
            + float4(FogColor, 0) + float4(ShdJitter, ShdRangeMulAdd);
   r += Img.Sample(SamplerPoint, i.uv) + Img1.Sample(SamplerPoint, i.uv) + Env.Sample(SamplerLinearClamp, r.xyz)
      + ShdMap.SampleCmp(SamplerShadowMap, i.uv, r.w) + ShdMap1.Sample(SamplerPoint, i.uv) + ShdMap2.SampleCmp(SamplerShadowMap, i.uv, r.z)
      + FurLight.Sample(SamplerLinearClamp, i.uv) + FurCol.Sample(SamplerLinearClamp, i.uv) + EnvDFG.Sample(SamplerLinearClamp, i.uv)
      + ImgNoise.Sample(SamplerPoint, i.uv);
   return r;
}

// The compute self-test: one known colour over every texel of its one storage image.
RWTexture2D<float4> ComputeTestTarget;

[numthreads(8, 8, 1)]
void CS_ComputeTest(uint3 id : SV_DispatchThreadID)
{
   ComputeTestTarget[id.xy] = float4(0.25, 0.5, 0.75, 1);
}

// Panel backdrops: a separable Gaussian at half resolution, then the blurred copy drawn tinted ---

#ifndef BLUR_SAMPLES
#define BLUR_SAMPLES 6
#endif

// BLUR_SAMPLES bilinear taps, each between two texels, symmetric about the pixel: 6 reach five texels
// to either side, 4 three. The weights follow a Gaussian of the taps' distances.
float4 BlurAlong(float2 uv, float2 axis)
{
   float2 size;
   Img.GetDimensions(size.x, size.y);
   const float2 step = axis / size;
   const float sigma = BLUR_SAMPLES * 0.5;
   float4 sum = 0;
   float total = 0;
   [unroll] for(int i = 0; i < BLUR_SAMPLES; i++)
   {
      const float c = i - (BLUR_SAMPLES - 1) * 0.5;   // -2.5 .. 2.5 for 6
      const float offset = 2 * c - sign(c) * 0.5; // -4.5, -2.5, -0.5, 0.5, 2.5, 4.5
      const float w = exp(-offset * offset / (2 * sigma * sigma));
      sum += Img.SampleLevel(SamplerLinearClamp, uv + step * offset, 0) * w;
      total += w;
   }
   return sum / total;
}

float4 PS_BlurX(VtxTex i) : SV_Target { return BlurAlong(i.uv, float2(1, 0)); }
float4 PS_BlurY(VtxTex i) : SV_Target { return BlurAlong(i.uv, float2(0, 1)); }

// The blurred backdrop tinted by Color[0], with Color[1] added at its weight w.
float4 PS_DrawC(VtxTex i) : SV_Target
{
   const float3 blurred = Img.Sample(SamplerLinearClamp, i.uv).rgb;
   return float4(blurred * Color[0].rgb + Color[1].rgb * Color[1].w, 1);
}

// Font variants --------------------------------------------------------------------------------------

VtxTex VS_FontSP([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxTex o;
   o.pos = FontPos(ATTR0);
   o.uv = ATTR4;
   return o;
}

// Colour-channel fonts: one coverage per channel, blended with the text colour as the blend
// constant (dest = text colour x src + dest x (1 - src)), so each channel covers on its own.
// "FontLum" shapes each channel by that channel's brightness.
float4 PS_FontSP(VtxTex i) : SV_Target
{
   const float3 ink = FontCoverage(FontSample(ImgFontSP, i.uv).rgb, FontLum) * FontColor.a;
   return float4(ink, max(ink.r, max(ink.g, ink.b)));
}
