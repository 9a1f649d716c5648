// The water set: every constant the engine's water object links or writes, and the under-water
// pass drawn over a view from below a plane of water or inside a ball of it. The surface
// techniques are not here yet.
//
// The under-water pass works in view space (camera at the origin, z forward): the plane's point
// and normal and the ball's centre are given there. Water lies on the side of the plane its
// normal points away from, and inside the ball. Along each pixel's view ray up to the far range,
// d metres lie in the water; the pixel is blended (SRC_ALPHA, ONE_MINUS_SRC_ALPHA) with
//    colour = under-water colour * exp(-density.y * d)   (the tint darkens with the distance)
//    alpha  = step * (1 - exp(-density.x * d))           (and covers the scene with it)
// so a ray that never enters the water leaves the scene as it was.
#include "Buffers.h"
#include "Images.h"

struct WaterMaterialBlock {                // 56 bytes: colour (the pass: the under-water colour), w3..w13
   float3 colour;
   float  w3;
   float4 w4to7;
   float4 w8to11;
   float2 w12to13;
};

BUFFER(Water)
   WaterMaterialBlock WaterMaterial;
   float4   WaterOfsCol, WaterOfsNrm, WaterOfsBump;
   float4   WaterYMulAdd;
   float4   WaterPlanePos;                 // xyz: a point of the plane
   float4   WaterPlaneNrm;                 // xyz: its normal, pointing out of the water
   float4   WaterBallPosRadius;            // centre and radius
   float4   WaterBallX, WaterBallY;
   float4   WaterFlow;
   float4   WaterReflectMulAdd;
   float4   WaterClamp;
   float    WaterUnderStep;                // 0..1: how far the view has gone under
   float    WaterMtrlId;
   float2   WaterUnderDensity;             // per metre: x the cover, y the darkening of the tint
   float4   WaterColShallow;
   float    WaterColDepth, WaterFoamAmount, WaterFoamDepth, WaterCausticScale;
   float4   WaterFoamColor;
   float    WaterCausticIntensity, WaterDryNum, WaterWaveNum, WaterWakeNum;
   float4   WaterRiverFlow;
   float4   WaterDryO, WaterDryX, WaterDryZ, WaterDryPt;
   float4   WaterRiverCol, WaterRiverColShallow, WaterRiverExt;
   float4   WaterWave[8];                  // direction x, z, amplitude, wave number
   float4   WaterWaveB[8];                 // angular speed, steepness, spread, unused
   float4   WaterWaveP[8];                 // phase
   float4x4 WaterWakeBox;
   float4   WaterWakeA[8], WaterWakeB[8];
   float4   WaterWakeRipple;
   float4   WaterRipplePos, WaterRippleRad, WaterRippleDir, WaterRippleLen, WaterRippleNrm, WaterRippleAlpha;
   float4   WaterRippleScaleOfs;
BUFFER_END

// Every constant is read somewhere, so that no compiler drops one from the buffer's layout.
float Keep()
{
   float k = WaterMaterial.w3 + WaterMaterial.w4to7.x + WaterMaterial.w8to11.x + WaterMaterial.w12to13.x
           + WaterOfsCol.x + WaterOfsNrm.x + WaterOfsBump.x + WaterYMulAdd.x + WaterBallX.x + WaterBallY.x + WaterFlow.x
           + WaterReflectMulAdd.x + WaterClamp.x + WaterMtrlId + WaterColShallow.x + WaterColDepth + WaterFoamAmount
           + WaterFoamDepth + WaterCausticScale + WaterFoamColor.x + WaterCausticIntensity + WaterDryNum + WaterWaveNum
           + WaterWakeNum + WaterRiverFlow.x + WaterDryO.x + WaterDryX.x + WaterDryZ.x + WaterDryPt.x + WaterRiverCol.x
           + WaterRiverColShallow.x + WaterRiverExt.x + WaterWave[0].x + WaterWaveB[0].x + WaterWaveP[0].x
           + WaterWakeBox[0].x + WaterWakeA[0].x + WaterWakeB[0].x + WaterWakeRipple.x + WaterRipplePos.x
           + WaterRippleRad.x + WaterRippleDir.x + WaterRippleLen.x + WaterRippleNrm.x + WaterRippleAlpha.x
           + WaterRippleScaleOfs.x;
   return k;
}

struct VtxRay { float4 pos : SV_Position; float3 ray : TEXCOORD0; float keep : TEXCOORD1; };

// Clip-space corners and the target's texture coordinates, as the rectangle draws give them;
// the ray's z is 1, so a distance t along it is t in view depth.
VtxRay VS_Under([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   VtxRay o;
   o.pos = float4(ATTR0, 0, 1);
   o.ray = float3(ATTR4 * Viewport[3].xy + Viewport[3].zw, 1);
   o.keep = Keep() * 0;
   return o;
}

// The under-water colour and cover for d metres of water.
float4 UnderColour(float d, float keep)
{
   const float2 density = max(WaterUnderDensity, 0);
   const float3 tint = WaterMaterial.colour * exp(-density.y * d);
   const float cover = saturate(WaterUnderStep) * (1 - exp(-density.x * d));
   return float4(tint, cover + keep);
}

float4 PS_UnderPlane(VtxRay i) : SV_Target
{
   const float range = Viewport[0].y;
   const float3 n = WaterPlaneNrm.xyz;
   const float camera = dot(-WaterPlanePos.xyz, n); // the camera's height above the surface
   const float rise = dot(i.ray, n);
   float t0 = 0, t1 = range;
   if(camera < 0) { if(rise > 0) t1 = min(range, -camera / rise); } // below: out through the surface
   else if(rise < 0) t0 = min(range, -camera / rise);               // above: in through the surface
   else t0 = range;                                                  // above, looking away: no water
   return UnderColour(max(t1 - t0, 0) * length(i.ray), i.keep);
}

float4 PS_UnderBall(VtxRay i) : SV_Target
{
   const float range = Viewport[0].y;
   const float3 c = WaterBallPosRadius.xyz;
   const float r = WaterBallPosRadius.w;
   const float a = dot(i.ray, i.ray), b = dot(i.ray, c), q = dot(c, c) - r * r;
   const float disc = b * b - a * q;
   float d = 0;
   if(disc > 0) {
      const float root = sqrt(disc);
      const float t0 = clamp((b - root) / a, 0, range), t1 = clamp((b + root) / a, 0, range);
      d = (t1 - t0) * sqrt(a);
   }
   return UnderColour(d, i.keep);
}
