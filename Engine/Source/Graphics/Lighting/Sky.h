#pragma once
// The sky and atmosphere as the renderer and every 2D drawing path meet them: the atmosphere's
// 240-byte parameter block and its upload, the scene-factor rule, and the release calls of the
// renderer's shut-down. The look-up tables, clouds and volumetric fog are not here yet.
#include "Misc/Base.h"

namespace TG {

struct ImageRTPtr;
struct MeshRender;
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

struct AtmosphereClass {
   Byte flags[4] = {1, 1, 0, 0};           // flag 3 is cleared by RestoreAtmosphereSettings
   Bool saved    = false;                  // savedBlock holds a block a temporary change set aside
   Flt  ParamBlock[ParamBlockFloats] = {}; // opaque to the engine but for the scene factor
   Byte uploadedBlock[ParamBlockBytes] = {}; // the block at the last upload
   Byte savedBlock   [ParamBlockBytes] = {};

   Bool bindLuts      ();                  // the look-up tables bound to the sky shaders' slots; false while none is linked
   void cancelLutJobs ();                  // renderer shut-down: pending look-up table work dropped
   void release       ();                  // renderer shut-down: settings restored, bindings and upload state cleared
};
extern AtmosphereClass Atmosphere;

extern ParamBlockBinding *ParamBlockTarget; // null until the sky shaders bind one: uploads then write nothing
extern Bool               ParamBlockUploadedOnce;

void UploadParamBlock         ();          // into the bound parameter when the block changed since the last upload
void RestoreAtmosphereSettings();          // the saved block put back
void ClearSceneFactor         ();          // every 2D path, before it sets its blend mode: only the 3D scene may see a factor

void RestoreSkySettings  ();               // renderer shut-down and sky target release: saved sky values back
void RestoreCloudSettings();               // the same for the clouds
void ReleaseSkyImages    ();               // the sun's image and the sky body lists
void SetupSky            ();               // renderer start-up: the sky's parameters, its ball drawn from SkyBallMesh

constexpr Int EnvironmentTargetCount = 72; // six groups of twelve
constexpr Int SkyTargetCount         = 60; // six groups of ten
extern ImageRTPtr EnvironmentTargets[EnvironmentTargetCount]; // the environment passes' targets, held between frames
extern ImageRTPtr SkyTargets[SkyTargetCount];                 // the sky passes'
void ReleaseSkyTargets   ();               // saved cloud and sky settings back, the sky images released, both holder arrays dropped

struct VolFogClass {
   void del();                             // renderer shut-down: fog resources released, shader set forgotten
};
extern VolFogClass VolFog;

} // namespace TG
