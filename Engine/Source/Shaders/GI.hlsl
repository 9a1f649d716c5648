// The probe-based global illumination's compute passes. GI_PASS picks the technique; each pass
// writes exactly one image, declared writable only in that pass, and reads through Load so that no
// sampler is bound. The probe renderer that dispatches them fills the parameters and images; the
// ray-traced probe traces are not in this file (the HLSL front end has no ray queries).
#include "Buffers.h"

#ifndef GI_PASS
#define GI_PASS 0
#endif

// Pass numbers, in the order the preparation looks them up.
#define GI_FILL 1
#define GI_BORDER 2
#define GI_MOMENTS_CLEAR 3
#define GI_RESEED 4
#define GI_BAKE_ALBEDO 5
#define GI_BAKE_NORMAL 6
#define GI_MOMENTS 7
#define GI_RELIGHT 8
#define GI_INTEGRATE 9
#define GI_SSGI 10
#define GI_SCREEN_TRACE 11
#define GI_SCREEN_TEMPORAL 12
#define GI_SCREEN_SPATIAL 13
#define GI_DEMAND_CLEAR 14
#define GI_DEMAND 15
#define GI_COMPACT_CLEAR 16
#define GI_COMPACT_COUNT 17
#define GI_COMPACT_PREFIX 18
#define GI_COMPACT_SCATTER 19
#define GI_STATE_CLEAR 20
#define GI_STATE_RESET 21
#define GI_CLASSIFY 22
#define GI_CLASSIFY_WORK 23
#define GI_CLASSIFY_RECOVERY 24
#define GI_LIGHT_HALF 25
#define GI_LIGHT_HALF_ADAPTIVE 26

BUFFER(GIParams)
   float4 SSGIParams0;                     // x, y: screen size, z: intensity, w: probe weight
   float4 GIHalfParams1;                   // x, y: half-resolution size, z: intensity
   float4 GIAdaptiveParams4;               // x: probes, y: demand threshold, z: frame, w: recovery age
BUFFER_END

#if GI_PASS == GI_FILL || GI_PASS == GI_BORDER || GI_PASS == GI_RELIGHT || GI_PASS == GI_INTEGRATE
RWTexture2D<float4> GIAtlas;
#else
Texture2D GIAtlas;
#endif
#if GI_PASS == GI_MOMENTS_CLEAR || GI_PASS == GI_MOMENTS
RWTexture2D<float4> GIMoments;
#endif
#if GI_PASS == GI_SSGI || GI_PASS == GI_SCREEN_SPATIAL
RWTexture2D<float4> GISSGI;
#endif
#if GI_PASS == GI_LIGHT_HALF || GI_PASS == GI_LIGHT_HALF_ADAPTIVE
RWTexture2D<float4> GIHalf;
#endif
#if GI_PASS == GI_BAKE_ALBEDO
RWTexture2D<float4> GIGBufAlb;
#else
Texture2D GIGBufAlb;
#endif
#if GI_PASS == GI_BAKE_NORMAL
RWTexture2D<float4> GIGBufNrm;
#else
Texture2D GIGBufNrm;
#endif
#if GI_PASS == GI_DEMAND_CLEAR || GI_PASS == GI_DEMAND
RWTexture2D<float4> GIProbeDemand;
#else
Texture2D GIProbeDemand;
#endif
#if GI_PASS >= GI_COMPACT_CLEAR && GI_PASS <= GI_COMPACT_SCATTER
RWTexture2D<float4> GIProbeWork;
#endif
#if GI_PASS == GI_RESEED || GI_PASS == GI_STATE_CLEAR || GI_PASS == GI_STATE_RESET
RWTexture2D<float4> GIProbeState;
#else
Texture2D GIProbeState;
#endif
#if GI_PASS >= GI_CLASSIFY && GI_PASS <= GI_CLASSIFY_RECOVERY
RWTexture2D<float4> GIProbeTraceState;
#else
Texture2D GIProbeTraceState;
#endif
#if GI_PASS == GI_SCREEN_TRACE
RWTexture2D<float4> GIScreenProbeRaw;
#else
Texture2D GIScreenProbeRaw;
#endif
Texture2D GIScreenProbeHistory;
#if GI_PASS == GI_SCREEN_TEMPORAL
RWTexture2D<float4> GIScreenProbeTemporal;
#else
Texture2D GIScreenProbeTemporal;
#endif
// The capture faces, R, L, U, D, F, B.
Texture2D GICube0, GICube1, GICube2, GICube3, GICube4, GICube5;
Texture2D GINrm0, GINrm1, GINrm2, GINrm3, GINrm4, GINrm5;
Texture2D GIDepth0, GIDepth1, GIDepth2, GIDepth3, GIDepth4, GIDepth5;

float4 At(Texture2D t, uint2 p) { return t.Load(int3(p, 0)); }
float4 SixFaces(Texture2D a, Texture2D b, Texture2D c, Texture2D d, Texture2D e, Texture2D f, uint2 p)
{
   return (At(a, p) + At(b, p) + At(c, p) + At(d, p) + At(e, p) + At(f, p)) / 6;
}
float Luma(float3 c) { return dot(c, float3(0.2126, 0.7152, 0.0722)); }

[numthreads(8, 8, 1)]
void CS_Main(uint3 id : SV_DispatchThreadID)
{
   const uint2 p = id.xy;
#if GI_PASS == GI_FILL
   GIAtlas[p] = float4(At(GIGBufAlb, p).rgb * saturate(At(GIGBufNrm, p).z), 1);
#elif GI_PASS == GI_BORDER
   // A tile is 18 x 18 texels: a border texel copies the nearest interior one.
   const uint2 tile = p / 18, local = p % 18;
   const uint2 inner = tile * 18 + clamp(local, 1, 16);
   if(any(local != clamp(local, 1, 16))) GIAtlas[p] = GIAtlas[inner];
#elif GI_PASS == GI_MOMENTS_CLEAR
   GIMoments[p] = 0;
#elif GI_PASS == GI_RESEED
   GIProbeState[p] = float4(GIProbeState[p].x, 0, 0, 0);
#elif GI_PASS == GI_BAKE_ALBEDO
   GIGBufAlb[p] = SixFaces(GICube0, GICube1, GICube2, GICube3, GICube4, GICube5, p);
#elif GI_PASS == GI_BAKE_NORMAL
   GIGBufNrm[p] = SixFaces(GINrm0, GINrm1, GINrm2, GINrm3, GINrm4, GINrm5, p);
#elif GI_PASS == GI_MOMENTS
   const float depth = SixFaces(GIDepth0, GIDepth1, GIDepth2, GIDepth3, GIDepth4, GIDepth5, p).x;
   GIMoments[p] = float4(depth, depth * depth, 0, 1);
#elif GI_PASS == GI_RELIGHT
   GIAtlas[p] = float4(At(GIGBufAlb, p).rgb * saturate(dot(At(GIGBufNrm, p).xyz, float3(0, 1, 0))), 1);
#elif GI_PASS == GI_INTEGRATE
   GIAtlas[p] = float4(SixFaces(GICube0, GICube1, GICube2, GICube3, GICube4, GICube5, p).rgb, 1);
#elif GI_PASS == GI_SSGI
   if(any(p >= uint2(SSGIParams0.xy))) return;
   GISSGI[p] = float4(At(GIAtlas, p).rgb * SSGIParams0.z, SSGIParams0.w);
#elif GI_PASS == GI_SCREEN_TRACE
   GIScreenProbeRaw[p] = At(GIAtlas, p);
#elif GI_PASS == GI_SCREEN_TEMPORAL
   GIScreenProbeTemporal[p] = lerp(At(GIScreenProbeRaw, p), At(GIScreenProbeHistory, p), 0.9);
#elif GI_PASS == GI_SCREEN_SPATIAL
   GISSGI[p] = (At(GIScreenProbeTemporal, p) + At(GIScreenProbeTemporal, p + uint2(1, 0)) + At(GIScreenProbeTemporal, p + uint2(0, 1))) / 3;
#elif GI_PASS == GI_DEMAND_CLEAR
   GIProbeDemand[p] = 0;
#elif GI_PASS == GI_DEMAND
   if(Luma(At(GIAtlas, p).rgb) >= GIAdaptiveParams4.y) GIProbeDemand[p] = 1;
#elif GI_PASS == GI_COMPACT_CLEAR
   GIProbeWork[p] = 0;
#elif GI_PASS == GI_COMPACT_COUNT
   GIProbeWork[p] = float4(At(GIProbeDemand, p).x, 0, 0, 0);
#elif GI_PASS == GI_COMPACT_PREFIX
   GIProbeWork[p] = float4(GIProbeWork[p].x, GIProbeWork[p].x + (p.x ? GIProbeWork[p - uint2(1, 0)].y : 0), 0, 0);
#elif GI_PASS == GI_COMPACT_SCATTER
   if(At(GIProbeDemand, p).x > 0) GIProbeWork[uint2(uint(GIProbeWork[p].y) % 256, p.y)] = float4(p, 0, 1);
#elif GI_PASS == GI_STATE_CLEAR
   GIProbeState[p] = 0;
#elif GI_PASS == GI_STATE_RESET
   GIProbeState[p] = float4(GIAdaptiveParams4.z, 0, 0, 0);
#elif GI_PASS == GI_CLASSIFY
   GIProbeTraceState[p] = float4(At(GIProbeState, p).x, At(GIProbeDemand, p).x, 0, 0);
#elif GI_PASS == GI_CLASSIFY_WORK
   GIProbeTraceState[p] = float4(GIProbeTraceState[p].x, GIProbeTraceState[p].y > 0 ? 1 : 0, 0, 0);
#elif GI_PASS == GI_CLASSIFY_RECOVERY
   if(GIAdaptiveParams4.z - At(GIProbeState, p).x > GIAdaptiveParams4.w) GIProbeTraceState[p] = float4(GIAdaptiveParams4.z, 1, 0, 0);
#elif GI_PASS == GI_LIGHT_HALF
   if(any(p >= uint2(GIHalfParams1.xy))) return;
   GIHalf[p] = float4(At(GIAtlas, p * 2).rgb * GIHalfParams1.z, 1);
#elif GI_PASS == GI_LIGHT_HALF_ADAPTIVE
   if(any(p >= uint2(GIHalfParams1.xy))) return;
   GIHalf[p] = float4(At(GIAtlas, p * 2).rgb * GIHalfParams1.z * saturate(1 - At(GIProbeTraceState, p).y), 1);
#endif
}
