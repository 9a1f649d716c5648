#pragma once
// The sky and atmosphere as the renderer and every 2D drawing path meet them: the atmosphere
// record with its look-up-table images and their binding, its 240-byte parameter block and its
// upload, the scene-factor rule, the classic sky with its bodies and saved copy, the volumetric
// fog's shader set, and the release calls of the renderer's shut-down. The clouds are in Clouds.h.
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Matrix.h"
#include "Misc/Vec.h"

namespace TG {

struct ComputeShader;
struct VkGpuBuffer;
struct MeshRender;
struct Shader;
struct ShaderFile;
struct ShaderImage;
struct ShaderParam;
extern MeshRender SkyBallMesh;            // the sky's inside-out ball, made by the renderer's start-up
extern MeshRender SkyDomeMesh;            // the sky's inside-out dome

constexpr Int ParamBlockFloats  = 60;      // 15 rows of four
constexpr Int ParamBlockBytes   = ParamBlockFloats * 4;
constexpr Int SceneFactorFloat  = 51;      // row 12, fourth component: byte 204

struct ParamBlockTranslation { Int cpuOffset, gpuOffset, size; }; // bytes of the block copied to the buffer

struct ParamBlockBinding {                 // the shader parameter that receives the block
   Byte                        *data;      // its constant buffer's CPU copy
   Bool                        *changed;   // that buffer's changed flag: the buffer reaches the GPU at the next draw
   const ParamBlockTranslation *translations;
   Int                          translationCount;
};

constexpr Int AtmosphereLutSlots  = 4;     // the sky shaders' look-up-table image slots 0..3
constexpr Int AtmosphereLutImages = 5;     // one per slot, then the distant table
constexpr Int AtmosphereImageCount = 11;   // the tables, the two fallbacks and four further images

// Lengths in kilometres, coefficients per kilometre: an Earth-like atmosphere.
struct AtmosphereClass {
   Byte flags[4] = {1, 1, 0, 0};           // release sets flag 1 to 1 and flag 2 to 0; flag 3 is cleared by RestoreAtmosphereSettings
   Bool saved    = false;                  // savedBlock holds a block a temporary change set aside
   Flt  planetRadius        = 6360.0f;
   Flt  atmosphereHeight    = 100.0f;      // thickness above the ground
   Flt  rayleighScaleHeight = 8.0f;
   Flt  mieScattering       = 0.003996f;
   Flt  mieAbsorption       = 0.00044f;
   Flt  mieScaleHeight      = 1.2f;
   Flt  mieAnisotropy       = 0.8f;        // the phase function's g
   Flt  ozoneCentre         = 25.0f;       // altitude of the ozone layer's middle
   Flt  ozoneWidth          = 15.0f;
   Flt  sunAngularRadius    = 0.00465f;    // radians
   Flt  tuningA[4] = {60.0f, 0.001f, 0.2f, 0.0f};
   Flt  tuningB[4] = {1.0f, 1.0f, 1.0f, 1.0f};
   Flt  tuningC    = 0.15f;
   Vec  rayleighScattering{0.005802f, 0.013558f, 0.0331f}; // red, green, blue
   Vec  ozoneAbsorption   {0.00065f, 0.001881f, 0.000085f};
   Vec  groundAlbedo      {0.3f, 0.3f, 0.3f};
   Flt  tuningD[6] = {2.0f, 2.0f, 2.0f, 0.0f, 1.0f, 0.0f};
   Int  counter     = 0;
   Byte reserved[8] = {};
   Int  lutSize [2] = {192, 108};          // width and height of a look-up table
   Int  lutSizes[2] = {16, 32};
   ImageRT luts[AtmosphereLutImages];      // slot images 0..3, then the distant table; created by the passes that fill them
   ImageRT fallbackA, fallbackB;           // 1x1: white for slot 0, (0, 0, 0, 1) for the others
   ImageRT further[4];                     // released with the others
   Flt  ParamBlock[ParamBlockFloats] = {}; // opaque to the engine but for the scene factor
   Byte uploadedBlock[ParamBlockBytes] = {}; // the block at the last upload
   Byte savedBlock   [ParamBlockBytes] = {};

   AtmosphereClass() = default;
  ~AtmosphereClass();                      // the eleven images untracked and deleted, the first table last
   AtmosphereClass(const AtmosphereClass &) = delete;
   AtmosphereClass &operator=(const AtmosphereClass &) = delete;

   Bool bindLuts();                        // the tables, or their fallbacks, into the linked slots; false while slot 0 is unlinked or a fallback cannot be made
   void release ();                        // renderer shut-down: settings restored, images deleted, bindings and upload state cleared
};
extern AtmosphereClass Atmosphere;

// Where the sky shaders sample the tables: linked by whoever draws with them, null until then.
struct AtmosphereShaderLinks {
   ShaderImage *lutSlots[AtmosphereLutSlots] = {};
   ShaderImage *distantLut = nullptr;      // "AtmoDistantLut", looked up by bindLuts while null
   Bool         fallbacksReady = false;    // both fallbacks exist and were cleared
};
extern AtmosphereShaderLinks AtmosphereLinks;

// A test's stand-in for the creation of one fallback; null: ImageRT::ensureRT.
extern Bool (*AtmosphereFallbackCreate)(ImageRT &image);

extern ParamBlockBinding *ParamBlockTarget; // null until the sky shaders bind one: uploads then write nothing
extern Bool               ParamBlockUploadedOnce;

void UploadParamBlock         ();          // into the bound parameter when the block changed since the last upload
void RestoreAtmosphereSettings();          // the saved block put back
void ClearSceneFactor         ();          // every 2D path, before it sets its blend mode: only the 3D scene may see a factor

// The classic sky. Colours are linear RGBA; the setters write the main shader set's sky constants.
// The sky's mesh is SkyBallMesh.
struct SkyClass {
   Byte    flags[3]    = {0, 1, 0};        // exchanged by the restore
   Flt     tuning      = 0.8f;
   Flt     dusk        = 0.0f;             // 0: colours as stored; towards 1 they lose green and blue
   Flt     density     = 1.0f;             // 0..1
   Flt     horizonExp  = 3.5f;
   Flt     boxBlend    = 0.5f;             // towards the sky-box images
   Vec4    horizonColor{0.093f, 0.202f, 0.374f, 1.0f};
   Vec4    skyColor    {0.032f, 0.113f, 0.24f, 1.0f};
   Matrix3 orientation {Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)};
   ImagePtr box[2];                        // sky-box images
   ImagePtr image;                         // a further sky image
   Int     imageValue  = 0;                // exchanged with the image by the restore

   void     setHorizonColor();             // horizonColor, tinted by dusk, into "SkyHorCol"
   void     setSkyColor    ();             // skyColor, tinted by dusk, into "SkySkyCol"
   SkyClass &setDensity    (Flt density);  // clamped to 0..1; the density constants written when it changed
   void     writeDensity   ()const;        // "SkyDnsExp" and "SkyDnsMulAdd" from the stored density
   void     writeHorizonExp()const;        // "SkyHorExp": at least 2^-23
   void     writeBoxBlend  ()const;
   void     writeOrientation()const;       // "SkyOrn": three transposed rows
};
extern SkyClass Sky;

struct SkySaved {                          // what a temporary sky set aside
   Byte     restoreByte = 0;               // cleared by every restore
   Bool     saved       = false;
   Byte     flags[3]    = {};
   Flt      tuning = 0, dusk = 0, density = 0, horizonExp = 0; // the four floats from the tuning value on
   Flt      boxBlend = 0;
   Vec4     horizonColor{0, 0, 0, 0}, skyColor{0, 0, 0, 0};
   Matrix3  orientation{Vec(1, 0, 0), Vec(0, 1, 0), Vec(0, 0, 1)};
   ImagePtr box[2];
   ImagePtr image;
   Int      imageValue = 0;
   Image    images[3];                     // deleted by the renderer's shut-down
   UInt     restoreWord = 0;               // further restore state every restore clears
   Byte     restoreFlag = 0;
};
extern SkySaved SkySavedCopy;

struct SkyBody {                           // the sun and similar bodies: 60 bytes of settings
   Byte     visible = 1;
   Byte     flag0   = 0;
   Byte     flag1   = 0;                   // 128 in the two single records
   Flt      tuning0 = 0.15f;
   Flt      tuning1 = 0.0036f;
   Vec      direction{-0.5f, 0.7071068f, -0.5f}; // unit length
   Byte     color[4] = {255, 255, 255, 255};
   ImagePtr image;
   Vec      color2{0, 0, 0};               // 0.8897265 each in the two single records
   Flt      value0 = 0.0f, value1 = 1.0f, value2 = 0.5f;
};
extern SkyBody SkySun, SkySecondBody;      // also the cloud volume's default light direction

struct SkyListElement36 { Byte bytes[36]; SkyListElement36(); }; // the first 33 bytes zeroed
extern Memc<SkyBody>          SkyBodies[2];
extern Memc<Image>            SkyImages;
extern Memc<Byte>             SkyBytes;
extern Memc<Vec4>             SkyQuads;      // 16-byte elements
extern Memc<SkyListElement36> SkyRecords36;  // destroyed only at exit

void RestoreSkySettings  ();               // renderer shut-down and sky target release: saved sky values back
void ReleaseSkyImages    ();               // the sun's image, the first body list and the byte list emptied (their memory stays)
void SetupSky            ();               // renderer start-up: every sky constant written from the record

constexpr Int EnvironmentTargetCount = 72; // six groups of twelve
constexpr Int SkyTargetCount         = 60; // six groups of ten
extern ImageRTPtr EnvironmentTargets[EnvironmentTargetCount]; // the environment passes' targets, held between frames
extern ImageRTPtr SkyTargets[SkyTargetCount];                 // the sky passes'
void ReleaseSkyTargets   ();               // saved cloud, sky and atmosphere settings back, the sky images released, both holder arrays dropped

// The froxel fog. Its passes are not part of the engine; this is its shader set, its switch and
// the release of what its passes create.
constexpr Int VolFogInjectVariants = 7;
constexpr Int VolFogParamMinBytes  = 1376;

struct VolFogSettings {
   Byte  enabled = 0;                      // the volumetric-fog setting
   Byte  runtimeBytes[3] = {};             // run-time fields, reset by del
   Flt   runtime[4] = {};
};

struct VolFogClass {
   VolFogSettings settings;
   ShaderFile    *file        = nullptr;   // set once the whole set is there
   ComputeShader *integrate   = nullptr;
   ComputeShader *inject[VolFogInjectVariants][2] = {};          // "FogInject" v then "0" or "1"
   ComputeShader *injectClustered[VolFogInjectVariants][2] = {}; // optional
   Shader        *apply[3]    = {};        // "FogApply0" required, "FogApply1" and "FogApply2" optional
   ShaderParam   *params      = nullptr;   // "FogV"
   ShaderImage   *scatHist = nullptr, *scatCur = nullptr, *integrated = nullptr;
   ShaderImage   *temporalDepthCur = nullptr, *temporalDepthHist = nullptr; // optional
   Bool           attempted   = false;
   Bool           warned      = false;     // once per process

   Bool enabled()const;                    // TG_VOL_FOG read once: unset or negative follows the setting, else value != 0
   Bool load   ();                         // true once every required name of "Volumetric Fog" is there
   void del    ();                         // renderer shut-down: fog resources released, shader set forgotten
};
extern VolFogClass VolFog;

// What the fog's passes create and VolFog::del releases; they live with the environment module.
struct VolFogFrameState { CPtr defaults[3]; Int count; Vec4 value; Int index[2]; Byte perFrame[64]; };
extern VolFogFrameState VolFogFrame;
extern ImageRT          VolFogImages[2];
extern ImageRT          VolFogImage;
extern Memc<Vec4>       VolFogLists[3];
extern VkGpuBuffer     *VolFogBuffers[2][4]; // two parity groups
struct VolFogResourceRecord { Ptr object; Int slot; };
extern VolFogResourceRecord VolFogResources[4];

} // namespace TG
