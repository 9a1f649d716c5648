// The engine's constant buffers. Buffers at fixed slots are declared with BUFFER_I, the others
// with BUFFER and take the next free slot; every constant is written by the engine through its
// name, so names and types here are what the engine's code expects.
#ifndef TG_SHADER_BUFFERS_H
#define TG_SHADER_BUFFERS_H

#define BUFFER(name)         cbuffer name {
#define BUFFER_I(name, slot) cbuffer name : register(b##slot) {
#define BUFFER_END           };

struct MaterialParams {
   float4 color;                           // rgb and alpha
   float4 emissive;                        // rgb and glow
   float4 surface;                         // rough, reflect, normal, bump
   float4 detail;                          // scale, power, uv scale, unused
};

struct LightParams {
   float4 position;                        // or direction, w: range
   float4 color;                           // rgb and vertex-light strength
   float4 shape;                           // falloff and cone terms
};

struct SunParams {
   float4 position;                        // direction
   float4 color;                           // light colour
   float4 rays;                            // ray colour and mask
};

BUFFER_I(Frame, 0)
   float4 ClipPlane;
   float4 BendFactor;
   float4 BendFactorPrev;
   float4 GrassWind;
   float4 GrassWindPrev;
   float2 GrassRangeMulAdd;
   float  GrassFocus;
   float  FirstPass;
   float2 NoiseOffset;
   float  TesselationDensity;
   float  TesselationDisplace;
BUFFER_END

BUFFER_I(Camera, 1)
   float3x4 CamMatrix;
   float3x4 CamMatrixPrev;
   float4x4 ProjMatrix;
   float4x4 ProjMatrixPrev;
   float3x4 ViewToViewPrev;
   float3x4 EnvMatrix;
BUFFER_END

// 256 view matrices of the drawn instances, three float4 rows each.
StructuredBuffer<float4> ObjMatrix;
StructuredBuffer<float4> ObjMatrixPrev;

BUFFER_I(Mesh, 4)
   float4 Highlight;
   float4 LightMapScale;
   float2 VtxUVScale;
   float  VtxSkinning;
   float  FurFrac;
BUFFER_END

BUFFER_I(Material, 5)
   MaterialParams Material;
   MaterialParams MultiMaterial0;
   MaterialParams MultiMaterial1;
   MaterialParams MultiMaterial2;
   MaterialParams MultiMaterial3;
   MaterialParams MultiMaterial4;
BUFFER_END

BUFFER_I(Viewport, 6)
   float4 Viewport[5];                     // the view rays' mul and add terms and the depth range
BUFFER_END

BUFFER_I(Color, 7)
   float4 Color[2];
BUFFER_END

BUFFER(FurVel)
   float3 FurVel[256];
BUFFER_END

BUFFER(Global)
   float4 ImgSize;
   float4 ImgClamp;
   int4   ImgClampI;
   float4 RTSize;
   float4 Coords;                          // screen to clip space: xy scale, zw offset
   float4 Value;
   float  AspectRatio;
   float  DepthWeightScale;
   float  Fader;
   float  BehindBias;
   float4 BlendClass;                      // x: colour bytes are sRGB (1) or linear (0); y: the alpha mode's blend class, 3 premultiplied
BUFFER_END

BUFFER(Light)
   LightParams LightDir;
   LightParams LightPoint;
   LightParams LightPointEx;
   LightParams LightLinear;
   LightParams LightCone;
BUFFER_END

BUFFER(Environment)
   float3 EnvColor;
   float  EnvMipMaps;
   float3 EnvColorAdd;
   float  AmbientContrast2;
   float3 AmbientColor;
   float  AmbientMin;
   float3 NightShadeColor;
   float  AmbientRangeScaled;
   float3 AmbientNSColor;
   float  AmbientRangeInvSqr2;
   float3 HdrWeight;
   float  HdrBrightness;
   float  HdrExp;
   float  HdrIntensity;
   float  HdrMaxDark;
   float  HdrMaxBright;
   float  ViewportFade;
   float  DepthMips;
BUFFER_END

// Fonts, upscaling and colour grading.
BUFFER_I(Post, 8)                          // fixed: the font pixel stage reads it beside the vertex stage's Global
   float4 FontColor;
   float3 FontLum;                         // per channel for colour-channel fonts, x alone for the others
   float  FontShadow;
   float  FontShade;
   float  FontDepth;
   uint4  Easu[4];
   uint4  Rcas;                            // sharpness as a float and as two halves, then zero
   float3 Contrast;
   float  Saturation;
   float4 BloomParams;
   float  FilmGrain;
   float  BloomExp;
BUFFER_END

BUFFER(Sky)
   SunParams Sun;
   float4 SkyHorCol;
   float4 SkySkyCol;
   float4 SkyOrn[3];                       // the orientation as three transposed rows
   float3 SkySunPos;
   float  SkyDnsExp;
   float2 SkyFracMulAdd;
   float2 SkyDnsMulAdd;
   float2 SkySunHighlight;
   float  SkyHorExp;
   float  SkyBoxBlend;
   float3 AtmospherePos;
   float  AtmosphereViewRange;
   float3 AtmosphereLightPos;
   float  AtmospherePlanetRadius;
   float3 AtmosphereRayleighScattering;
   float  AtmosphereRadius;
   float  AtmosphereAltScaleRay;
   float  AtmosphereAltScaleMie;
   float  AtmosphereMieExtinction;
   float  AtmosphereLightScale;
   float  AtmosphereFogReduce;
   float  AtmosphereFogReduceDist;
   float  AtmosphereDarken;
BUFFER_END

BUFFER(Shadow)
   float4x4 ShdMatrix;
   float4x4 ShdMatrix4[6];
   float    ShdStep[6];
   float2   ShdJitter = float2(0.5, 0.5);
   float2   ShdRangeMulAdd = float2(0, 1);
   float    ShdRange;
   float    ShdGeom;
   float    ShdCloud;
   float    ShdDual;
   float    ShdOpacity;
BUFFER_END

BUFFER(Fog)
   float2 ParticleFrames;
   float3 FogColor;
   float  FogDensity;
   float3 LocalFogColor;
   float  LocalFogDensity;
   float  FogStart;
   float  FogEnd;
   float  LocalFogInside;
   float4 OverlayParams;
BUFFER_END

#endif
