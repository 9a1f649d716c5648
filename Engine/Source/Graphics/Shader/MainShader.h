#pragma once
// The main shader set: direct pointers to the engine-wide shader objects of the "Main" file, linked
// once when the display is created so that drawing code never looks a name up at frame time. The
// set owns nothing it points at: constants, buffers and image slots live in the name maps of
// ShaderParam.h, techniques in their ShaderFile, shader files in the "Shader" cache. A technique
// pointer may be null (the file lacks that variant): every drawing caller tests it.
#include "Graphics/Shader/ShaderParam.h"
#include "Memory/Memx.h"
#include "Misc/Str.h"

namespace TG {

struct ComputeShader;
struct Shader;
struct ShaderCompiler;
struct ShaderFile;

// A technique name: the family literal, then each part in decimal without separator (flags 0 or 1).
template<typename... Parts> Str8 TechniqueName(CChar8 *family, Parts... parts)
{
   Str8 name(family);
   (name += ... += Int(parts));
   return name;
}

Str8 ShaderDefaultName(Int a0, Int a1, Int a2, Int a3, Int a4, Int a5, Int a6, Int a7, Int a8, Int a9, Int a10, Int a11,
                       Int a12, Int a13, Int a14, Int a15); // the digits of the first 15, the 16th only when not negative

struct MainShaderLinkHooks {               // what a test puts in place of the technique lookups; null keeps the real one
   void    (*seen)(const Str8 &name) = nullptr;  // every technique name linkAll and the getters look up
   Shader *(*find)(const Str8 &name) = nullptr;  // stands for the "Main" file's get and find
};
inline MainShaderLinkHooks MainShaderLink;

// Every pointer the link fills; all null before it and again after the display's teardown.
struct MainShaderLinks {
   // Images, found or created
   ShaderImage *Img[7] = {}, *ImgMS[4] = {}, *ImgX[4] = {}, *ImgXMS = nullptr, *ImgXF[2] = {}, *ImgXY[3] = {}, *ImgXYMS = nullptr,
               *ImgXYF = nullptr, *Cub[2] = {}, *Vol = nullptr, *VolXY[2] = {}, *Depth = nullptr, *DepthMS = nullptr,
               *ShdMap[3] = {};            // "ShdMap", "ShdMap1", "ShdMap2"; the last only when a file names it
   ShaderImage *Col[5] = {}, *Nrm[5] = {}, *Ext[5] = {}, *Det[5] = {}, *Lum = nullptr; // material images
   ShaderImage *Env = nullptr;
   ShaderImage *ImgFont = nullptr, *ImgFontSP = nullptr; // glyph sheets: ordinary fonts, colour-channel fonts
   ShaderRWImage *RWImg = nullptr, *RWImgX[2] = {}, *RWImgXY = nullptr, *GTAOGuideDepthOut = nullptr, *GTAOGuideNormalOut = nullptr,
                 *GTAOSpatialPackedOut = nullptr, *GTAOSpatialScalarOut = nullptr;

   // Constants
   ShaderParam *MultiMaterial[5] = {}, *ImgSize = nullptr, *ImgClamp = nullptr, *ImgClampI = nullptr, *RTSize = nullptr,
               *Coords = nullptr, *ViewportParam = nullptr, *AspectRatio = nullptr, *DepthWeightScale = nullptr,
               *ViewMatrix = nullptr, *ViewMatrixPrev = nullptr, *CamMatrix = nullptr, *CamMatrixPrev = nullptr,
               *ProjMatrix = nullptr, *ProjMatrixPrev = nullptr, *ViewToViewPrev = nullptr, *FurVel = nullptr,
               *ClipPlane = nullptr, *Fader = nullptr, *MaterialParam = nullptr, *LightDir = nullptr, *LightPoint = nullptr,
               *LightPointEx = nullptr, *LightLinear = nullptr, *LightCone = nullptr, *Value = nullptr, *ColorParam[2] = {},
               *BehindBias = nullptr, *VtxSkinning = nullptr, *LightMapScale = nullptr, *GrassRangeMulAdd = nullptr,
               *GrassFocus = nullptr, *BendFactor = nullptr, *BendFactorPrev = nullptr, *GrassWind = nullptr, *GrassWindPrev = nullptr;
   ShaderParam *EnvColor = nullptr, *EnvColorAdd = nullptr, *EnvMipMaps = nullptr, *EnvMatrix = nullptr, *FirstPass = nullptr,
               *NoiseOffset = nullptr, *NightShadeColor = nullptr, *AmbientColor = nullptr, *AmbientNSColor = nullptr,
               *AmbientContrast2 = nullptr, *AmbientMin = nullptr, *AmbientRangeScaled = nullptr, *AmbientRangeInvSqr2 = nullptr,
               *HdrBrightness = nullptr, *HdrExp = nullptr, *HdrIntensity = nullptr, *HdrMaxDark = nullptr, *HdrMaxBright = nullptr,
               *HdrWeight = nullptr, *TesselationDensity = nullptr, *TesselationDisplace = nullptr, *ViewportFade = nullptr,
               *DepthMips = nullptr;
   ShaderParam *Easu = nullptr, *Rcas = nullptr;
   ShaderParam *FontColor = nullptr, *FontLum = nullptr, *FontShadow = nullptr, *FontShade = nullptr, *FontDepth = nullptr;
   ShaderParam *FontLumCurrent = nullptr;  // where text drawing writes the luminance: FontLum unless a caller swaps it
   ShaderParam *Contrast = nullptr, *Saturation = nullptr, *FilmGrain = nullptr, *BloomParams = nullptr, *BloomExp = nullptr;
   ShaderParam *Sun = nullptr, *SkyDnsExp = nullptr, *SkyHorExp = nullptr, *SkyBoxBlend = nullptr, *SkyHorCol = nullptr,
               *SkySkyCol = nullptr, *SkyOrn = nullptr, *SkyFracMulAdd = nullptr, *SkyDnsMulAdd = nullptr,
               *SkySunHighlight = nullptr, *SkySunPos = nullptr;
   ShaderParam *AtmospherePos = nullptr, *AtmosphereViewRange = nullptr, *AtmosphereLightPos = nullptr,
               *AtmospherePlanetRadius = nullptr, *AtmosphereRayleighScattering = nullptr, *AtmosphereRadius = nullptr,
               *AtmosphereAltScaleRay = nullptr, *AtmosphereAltScaleMie = nullptr, *AtmosphereMieExtinction = nullptr,
               *AtmosphereLightScale = nullptr, *AtmosphereFogReduce = nullptr, *AtmosphereFogReduceDist = nullptr,
               *AtmosphereDarken = nullptr;
   ShaderParam *ShdStep[6] = {}, *ShdJitter = nullptr, *ShdRange = nullptr, *ShdRangeMulAdd = nullptr, *ShdGeom = nullptr,
               *ShdCloud = nullptr, *ShdDual = nullptr, *ShdOpacity = nullptr, *ShdMatrix = nullptr, *ShdMatrix4[6] = {};
   ShaderParam *ParticleFrames = nullptr;
   ShaderParam *FogColor = nullptr, *FogDensity = nullptr, *FogStart = nullptr, *FogEnd = nullptr, *LocalFogColor = nullptr,
               *LocalFogDensity = nullptr, *LocalFogInside = nullptr, *OverlayParams = nullptr;

   // 2D, depth and texture filters
   Shader *Draw2D = nullptr, *Draw3D = nullptr, *Draw2DCol = nullptr, *Draw3DCol = nullptr, *Draw2DTex = nullptr,
          *Draw2DTexC = nullptr, *Draw2DTexCol = nullptr, *Draw2DDepthTex[2][2] = {}, *Draw3DTex[3][2][2][2][2] = {},
          *PaletteDraw[2] = {}, *Simple = nullptr, *DrawX = nullptr, *DrawXG = nullptr, *DrawXC[2][2] = {}, *DrawMask[2][2] = {},
          *DrawTexPoint = nullptr, *DrawTexPointC = nullptr, *DrawTexCubicFast[2] = {}, *DrawTexCubicFastF[2][2] = {},
          *DrawTexCubicPlus[2] = {}, *DrawTexCubicPlusF[2][2][2] = {};
   // Upscaling
   Shader *EASU[2][2][2] = {}, *RCAS[2][2][2] = {}, *EASUScreen[2] = {};
   // Fonts and simple draws
   Shader *Font[2][2] = {}, *FontSP[2][2] = {}, *Draw[2][2] = {}, *SetCol = nullptr, *DrawC = nullptr, *DrawG = nullptr,
          *DrawCG = nullptr;
   // Bloom and depth passes
   Shader *BloomStart[3][3][3][2] = {}, *BloomDS[2][2] = {}, *BloomUS = nullptr, *Bloom[3][3][3][2][2][2][2][2] = {},
          *BloomToLum[2][2][2] = {}, *BloomLumDS[2][2] = {}, *BloomLumUpdate = nullptr, *BlurX[2] = {}, *BlurY[2] = {},
          *LinearizeDepth[2] = {}, *LinearizeDepthRange[2] = {}, *SetDepth[2] = {}, *SetAlphaFromDepth[2] = {},
          *SetAlphaFromDepthAndCol[2] = {}, *CopyDepth = nullptr, *CopyDepthRange = nullptr, *DownsampleDepthRange = nullptr,
          *DownsampleDepthRangeBorder = nullptr, *CombineAlpha = nullptr, *ReplaceAlpha = nullptr;
   ComputeShader *TemporalDepthRange = nullptr;
   // Sky: four sets, indexed [d-1][f][h], [d-1][f][h], [g][e][f][h], [g][c][e][f][h]
   Shader *SkyA[2][2][2] = {}, *SkyB[2][2][2] = {}, *SkyC[2][2][2][2] = {}, *SkyD[2][2][2][2][2] = {}, *SunRays[2][2][2][2] = {};
   Shader *Atmosphere[2][2] = {};
   // Shadows
   Shader *ShdBlur[2][2][4] = {}, *ShdBlurX[2][2] = {}, *ShdBlurY[2][2] = {}, *ShdBlurJitter[2] = {};
   // Deferred lighting
   Shader *ClearDeferred[2][2][2][2] = {}, *ClearLight = nullptr, *ShdDir[6][2][2] = {}, *ShdPoint[2] = {}, *ShdCone[2] = {},
          *DrawLightDir[3][3][3][2] = {}, *DrawLightPoint[3][3][3][2] = {}, *DrawLightPointEx[3][3][3][2] = {},
          *DrawLightLinear[3][3][3][2] = {}, *DrawLightCone[3][3][3][2][2] = {}, *ApplyLight[7][4][2][2][2][2] = {};
   // Particles
   Shader *Particle[9][3][3][2][2] = {}, *ParticleSingle[2] = {}, *ParticleI[3][2][2] = {};
   Shader *Fog0 = nullptr;

   // Buffers
   ShaderBuffer *ObjMatrixBuffer = nullptr, *ObjMatrixPrevBuffer = nullptr, *FurVelBuffer = nullptr;
};

struct MainShaderClass : MainShaderLinks {
   Str         path;                       // folder prefix of every engine shader file: "Shader\\Vulkan\\"
   ShaderFile *shader = nullptr;           // the "Main" file

   // Where optional constants a file lacks point: writes land in a 64-byte scratch nothing reads,
   // large enough for the widest value the engine writes (a float4x4).
   ShaderParam ParamSpare;
   alignas(16) Byte paramSpareData[64] = {};
   Bool        paramSpareChanged = false;


   MainShaderClass();
   MainShaderClass(const MainShaderClass &) = delete;
   MainShaderClass &operator=(const MainShaderClass &) = delete;
  ~MainShaderClass();

   void create ();                         // the display's shader steps: compile, "Main" from the cache, linkAll, the shadow slots
   void del    ();                         // the display's teardown: every link and every loaded shader file dropped
   void compile();                         // the start-up compile of ShaderCompilers
   void linkAll();                         // every link group; a missing required constant or buffer ends the program
   void linkDrawTexCubicPlus();            // once: a second call finds the first pointer set
   Bool linkMtrlTexIdx();                  // whether "MtrlTexIdx" exists

   Shader *get(const Str8 &name);          // of the "Main" file; a miss logs a warning and gives null
   Shader *getBloomStart(Int a, Int b, Int c, Bool d);
   Shader *getBloomDS   (Bool a, Bool b);
   Shader *getBloom     (Int a, Int b, Int c, Bool d, Bool e, Bool f, Bool g, Bool h);
   Shader *getBloomToLum(Bool a, Bool b, Bool c);
   Shader *getBloomLumDS(Bool a, Bool b);
   Shader *getShdDir    (Int a, Bool b, Bool c);
   Shader *getShdPoint  (Bool a);
   Shader *getShdCone   (Bool a);
   Shader *getDrawLightDir    (Int a, Int b, Int c, Bool d);
   Shader *getDrawLightPoint  (Int a, Int b, Int c, Bool d);
   Shader *getDrawLightPointEx(Int a, Int b, Int c, Bool d);
   Shader *getDrawLightLinear (Int a, Int b, Int c, Bool d);
   Shader *getDrawLightCone   (Int a, Int b, Int c, Bool d, Bool e);
   Shader *getApplyLight(Int a, Int b, Bool c, Bool d, Bool e, Bool f);
   Shader *getSunRays   (Bool a, Bool b, Bool c, Bool d);
   Shader *getSky       (Int a, Bool b, Bool c, Int d, Bool e, Bool f, Bool g, Bool h);
   Shader *getAtmosphere(Int a, Bool b, Bool c);

   ShaderParam *optional(CChar8 *name);    // the constant, else ParamSpare

private:
   Shader *find(const Str8 &name);         // silent
   void linkImages();
   void linkConstants();
   void linkEnvironment();
   void linkDraws();
   void linkBloom();
   void linkSky();
   void linkShadows();
   void linkDeferred();
   void linkParticles();
};
extern MainShaderClass Sh;

void ResetShaderImageSlots();              // the renderer's shadow-map images into "ShdMap", "ShdMap2" and "ShdMap1"

// The run-time compiler's groups, each one output shader file. Emptied by the start-up compile;
// nothing in this program adds one.
extern Memx<ShaderCompiler> ShaderCompilers;
// Called by the start-up compile once the list is empty: where an engine adds the groups it
// compiles at start. Null here.
inline void (*ShaderCompileGroups)() = nullptr;

} // namespace TG
