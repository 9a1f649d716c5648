// The temporal upscale's passes: the resolve that blends this frame's jittered samples with the
// history, the history-weight pass, and the scalable path's resolve, debug view and classify passes.
// Img is this frame's colour (drawn at the render size), Img1 the history at the display size.
//
// Digits of "Temporal" a b c: a the neighbourhood clamp of the history (0 none, 1 the 3 x 3 box's
// minimum and maximum, 2 the four texels of a gather around the sample); b 1 keeps this frame's alpha,
// 0 blends alpha as the colour; c 1 takes the history weight from the history's alpha, 0 the fixed one.
// "TemporalOldWeight" b writes the history weight (none where the history is read from outside the
// image): b 1 scaled by this frame's alpha.
// The scalable families have binary digits: a the clamp (0 none, 1 box), b the alpha as above, c the
// depth pair's history offset (1 moved by TemporalDepthUV.zw).
#include "Buffers.h"
#include "Images.h"

#ifndef TEMPORAL_CLAMP
#define TEMPORAL_CLAMP 0
#endif
#ifndef TEMPORAL_ALPHA
#define TEMPORAL_ALPHA 0
#endif
#ifndef TEMPORAL_WEIGHT
#define TEMPORAL_WEIGHT 0
#endif

BUFFER(Temporal)
   float4 TemporalCurPixel;                // 1 / width, 1 / height, width, height of this frame's colour
   float2 TemporalOffset;                  // this frame's jitter in its pixels
   float2 TemporalOffsetStart;             // where the history is read, added to the pixel's coordinates (history UV)
   uint   TemporalOffsetGatherIndex;       // which of a gather's four texels is the sample's own (0..3)
   float  TemporalDebugMode;               // 1 this frame, 2 the history, 3 their difference, 4 the weight
   float2 TemporalDepthUV;                 // the depth pair's history offset in UV
BUFFER_END

Texture2D TemporalDepthCur, TemporalDepthHist;

static const float HistoryWeight = 0.875; // of the history in the blend, where no weight image says otherwise

struct VtxTex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

VtxTex VS_Temporal([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxTex o;
   o.pos = float4(ATTR0, 0, 1);
   o.uv = ATTR4;
   return o;
}

// This frame's sample for the pixel: its jitter undone.
float2 CurrentUV(float2 uv) { return uv + TemporalOffset * TemporalCurPixel.xy; }

float4 ClampHistory(float4 history, float2 uv, float4 current)
{
#if TEMPORAL_CLAMP == 1
   float4 lo = current, hi = current;
   [unroll] for(int y = -1; y <= 1; y++)
      [unroll] for(int x = -1; x <= 1; x++)
      {
         const float4 c = Img.SampleLevel(SamplerPoint, uv + float2(x, y) * TemporalCurPixel.xy, 0);
         lo = min(lo, c);
         hi = max(hi, c);
      }
   return clamp(history, lo, hi);
#elif TEMPORAL_CLAMP == 2
   const float4 r = Img.GatherRed(SamplerPoint, uv), g = Img.GatherGreen(SamplerPoint, uv), b = Img.GatherBlue(SamplerPoint, uv);
   const float3 lo = min(current.rgb, float3(min(min(r.x, r.y), min(r.z, r.w)), min(min(g.x, g.y), min(g.z, g.w)), min(min(b.x, b.y), min(b.z, b.w))));
   const float3 hi = max(current.rgb, float3(max(max(r.x, r.y), max(r.z, r.w)), max(max(g.x, g.y), max(g.z, g.w)), max(max(b.x, b.y), max(b.z, b.w))));
   return float4(clamp(history.rgb, lo, hi), history.a);
#else
   return history;
#endif
}

// The sample's own texel of the gather, for the clamp's centre when the gather forms the neighbourhood.
float4 OwnTexel(float2 uv, float4 current)
{
#if TEMPORAL_CLAMP == 2
   const uint k = TemporalOffsetGatherIndex & 3;
   return float4(Img.GatherRed(SamplerPoint, uv)[k], Img.GatherGreen(SamplerPoint, uv)[k], Img.GatherBlue(SamplerPoint, uv)[k], current.a);
#else
   return current + 0 * float(TemporalOffsetGatherIndex); // read, so every resolve declares it
#endif
}

float4 Resolve(float2 uv)
{
   const float2 curUV = CurrentUV(uv);
   const float4 current = OwnTexel(curUV, Img.SampleLevel(SamplerLinearClamp, curUV, 0));
   const float4 history = ClampHistory(Img1.SampleLevel(SamplerLinearClamp, uv + TemporalOffsetStart, 0), curUV, current);
#if TEMPORAL_WEIGHT
   const float w = saturate(Img1.SampleLevel(SamplerPoint, uv + TemporalOffsetStart, 0).a);
#else
   const float w = HistoryWeight;
#endif
   float4 o = lerp(current, history, w);
#if TEMPORAL_ALPHA
   o.a = current.a;
#endif
   return o;
}

float4 PS_Temporal(VtxTex i) : SV_Target { return Resolve(i.uv); }

float4 PS_TemporalOldWeight(VtxTex i) : SV_Target
{
   const float2 curUV = CurrentUV(i.uv), historyUV = i.uv + TemporalOffsetStart;
   const float4 current = Img.SampleLevel(SamplerLinearClamp, curUV, 0);
   // A history read from outside the image keeps nothing.
   float w = all(historyUV >= 0 && historyUV <= 1) ? HistoryWeight : 0;
#if TEMPORAL_ALPHA
   w *= current.a;
#endif
   return float4(w, w, w, w) + 0 * float(TemporalOffsetGatherIndex);
}

// Scalable path -------------------------------------------------------------------------------------

float4 PS_TemporalScalable(VtxTex i) : SV_Target { return Resolve(i.uv); }

float4 PS_TemporalScalableDebug(VtxTex i) : SV_Target
{
   const float2 curUV = CurrentUV(i.uv);
   const float4 current = Img.SampleLevel(SamplerLinearClamp, curUV, 0);
   const float4 history = Img1.SampleLevel(SamplerLinearClamp, i.uv + TemporalOffsetStart, 0);
   const int mode = int(TemporalDebugMode + 0.5);
   if(mode == 1) return current;
   if(mode == 2) return history;
   if(mode == 3) return float4(abs(current.rgb - history.rgb), 1);
   if(mode == 4) return HistoryWeight.xxxx;
   return Resolve(i.uv);
}

struct DepthPair { float4 cur : SV_Target0; float4 hist : SV_Target1; };

float2 HistoryDepthUV(float2 uv)
{
#if TEMPORAL_WEIGHT
   return uv + TemporalDepthUV;
#else
   return uv + 0 * TemporalDepthUV;
#endif
}

// The depth pair at this pixel: this frame's depth and the history's, for the resolve to tell
// disocclusions; "Depth" variants take this frame's depth from Img, the scene's depth target.
DepthPair ClassifyWith(float curDepth, float2 uv)
{
   DepthPair o;
   const float hist = TemporalDepthHist.SampleLevel(SamplerPoint, HistoryDepthUV(uv), 0).r;
   o.cur = float4(curDepth, 0, 0, 1);
   o.hist = float4(hist, abs(curDepth - hist), 0, 1);
#if TEMPORAL_ALPHA
   o.hist.a = TemporalCurPixel.x * 0 + 1;
#endif
#if TEMPORAL_CLAMP
   o.hist.z = step(0.01, o.hist.y);        // a disocclusion
#endif
   return o;
}

DepthPair PS_TemporalClassify(VtxTex i) { return ClassifyWith(TemporalDepthCur.SampleLevel(SamplerPoint, CurrentUV(i.uv), 0).r, i.uv); }
DepthPair PS_TemporalClassifyDepth(VtxTex i) { return ClassifyWith(Img.SampleLevel(SamplerPoint, CurrentUV(i.uv), 0).r + 0 * TemporalDepthCur.SampleLevel(SamplerPoint, i.uv, 0).r, i.uv); }
