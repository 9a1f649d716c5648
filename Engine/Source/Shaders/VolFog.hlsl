// The froxel fog: light injection into a camera-aligned volume, its front-to-back integration, and
// the application over the scene. FOG_PASS picks which images a technique writes: 1 injection
// (FogScatCur), 2 integration (FogIntegrated), 0 the full-screen application (writes none).
#include "Buffers.h"
#include "Images.h"

#ifndef FOG_PASS
#define FOG_PASS 0
#endif
#ifndef LIGHTS
#define LIGHTS 0
#endif
#ifndef TEMPORAL
#define TEMPORAL 0
#endif
#ifndef CLUSTERED
#define CLUSTERED 0
#endif
#ifndef APPLY_MODE
#define APPLY_MODE 0
#endif

struct FogParams {
   float4 volume;                          // froxels x, y, z and 1 / depth slices
   float4 depthMulAdd;                     // view depth from a slice: slice * x + y; z: history weight
   float4 scattering;                      // rgb scattering per metre, a: extinction per metre
   float4 ambient;                         // rgb ambient light in the fog
   float4 lightColor[16];                  // rgb and anisotropy
   float4 lightDir[16];                    // direction towards the light, w unused
   float4 clusterScale;                    // froxel-to-cluster scale, and the cluster count in w
   float4 reserved[49];                    // 1376 bytes in all, as the passes' layout expects
};

BUFFER(VolFog)
   FogParams FogV;
BUFFER_END

Texture3D FogScatHist;                     // the previous frame's injected scattering
#if FOG_PASS == 1
RWTexture3D<float4> FogScatCur;
#else
Texture3D FogScatCur;
#endif
#if FOG_PASS == 2
RWTexture3D<float4> FogIntegrated;
#else
Texture3D FogIntegrated;
#endif
Texture2D TemporalDepthCur, TemporalDepthHist;
Texture2D AtmoDistantLut;                  // the atmosphere's distant in-scattering, (0, 0, 0, 1) when absent

// Henyey-Greenstein phase for a light at cosine c and anisotropy g.
float Phase(float c, float g)
{
   const float g2 = g * g;
   return (1 - g2) / (12.566371 * pow(max(1 + g2 - 2 * g * c, 1e-4), 1.5));
}

float3 FroxelUVW(uint3 id) { return (float3(id) + 0.5) / FogV.volume.xyz; }

#if FOG_PASS == 1
[numthreads(4, 4, 4)]
void CS_Inject(uint3 id : SV_DispatchThreadID)
{
   if(any(id >= uint3(FogV.volume.xyz))) return;
   const float3 uvw = FroxelUVW(id);
   const float3 view = normalize(float3(uvw.xy * 2 - 1, 1));
   float3 light = FogV.ambient.rgb + AtmoDistantLut.SampleLevel(SamplerLinearClamp, uvw.xy, 0).rgb;
   [unroll] for(int l = 0; l < LIGHTS; l++) {
      const uint slot = CLUSTERED ? uint(l + uvw.z * FogV.clusterScale.w) % 16 : uint(l);
      light += FogV.lightColor[slot].rgb * Phase(dot(view, FogV.lightDir[slot].xyz), FogV.lightColor[slot].w);
   }
   float4 scattering = float4(light * FogV.scattering.rgb, FogV.scattering.a);
#if TEMPORAL
   // Reprojection weight from how far the depth moved since the previous frame.
   const float moved = abs(TemporalDepthCur.SampleLevel(SamplerPoint, uvw.xy, 0).x - TemporalDepthHist.SampleLevel(SamplerPoint, uvw.xy, 0).x);
   const float history = FogV.depthMulAdd.z * saturate(1 - moved * 16);
   scattering = lerp(scattering, FogScatHist.SampleLevel(SamplerLinearClamp, uvw, 0), history);
#endif
   FogScatCur[id] = scattering;
}
#endif

#if FOG_PASS == 2
// Front to back along the view: accumulated in-scattering in rgb, transmittance in a.
[numthreads(8, 8, 1)]
void CS_Integrate(uint3 id : SV_DispatchThreadID)
{
   if(any(id.xy >= uint2(FogV.volume.xy))) return;
   float3 light = 0;
   float transmittance = 1;
   const uint slices = uint(FogV.volume.z);
   for(uint z = 0; z < slices; z++) {
      const uint3 froxel = uint3(id.xy, z);
      const float4 s = FogScatCur.Load(int4(froxel, 0));
      const float span = max(FogV.depthMulAdd.x, 0);
      const float step = exp(-s.a * span);
      light += transmittance * s.rgb * (s.a > 0 ? (1 - step) / s.a : span);
      transmittance *= step;
      FogIntegrated[froxel] = float4(light, transmittance);
   }
}
#endif

#if FOG_PASS == 0
struct VtxTex { float4 pos : SV_Position; float2 uv : TEXCOORD0; };

// One triangle over the viewport.
VtxTex VS_Apply(uint vertex : SV_VertexID)
{
   VtxTex o;
   o.uv = float2((vertex << 1) & 2, vertex & 2);
   o.pos = float4(o.uv * float2(2, -2) + float2(-1, 1), 0, 1);
   return o;
}

// Blended over the scene as colour * a + rgb: mode 0 reads the slice of the scene's depth,
// mode 1 the nearest slice only, mode 2 the temporal depth.
float4 PS_Apply(VtxTex i) : SV_Target
{
   float depth = 1;
#if APPLY_MODE == 0
   depth = Img.SampleLevel(SamplerPoint, i.uv, 0).x;
#elif APPLY_MODE == 1
   depth = FogV.volume.w * 0.5;
#else
   depth = TemporalDepthCur.SampleLevel(SamplerPoint, i.uv, 0).x;
#endif
   const float4 fog = FogIntegrated.SampleLevel(SamplerLinearClamp, float3(i.uv, saturate(depth)), 0);
   return fog;
}
#endif
