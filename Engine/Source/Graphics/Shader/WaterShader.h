#pragma once
// The engine's one water object: the shader links of the "Water" file (resolved the first time
// water is drawn or an area's water surface is built), the water grid and the default
// environment image, the application of a water material to the shader set, and the under-water
// pass drawn as a blend-phase object for views below a plane of water or inside a ball of it.
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/WaterMtrl.h"
#include "Mesh/MeshRender.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct Shader;
struct ShaderFile;
struct ShaderParam;
struct MeshGeometry;

// The placeholders bound for a material's missing maps: 0 opaque white (colour), 1 the flat
// normal (normal and extra). Made on first need; the renderer's shut-down destroys them.
constexpr Int WaterDefaultImages = 2;
Image &WaterDefaultImage(Int index);       // index 0 or 1; empty when no type of the chain could be made

constexpr Int WaterGridX = 128, WaterGridY = 192; // vertices of the water grid
void BuildWaterGrid(MeshGeometry &out);    // the plane grid, y flipped, its border ring pushed out six times as far

// The under-water volume: a ball (centre, radius) or a plane (point, normal); any other type draws nothing.
struct WaterVolume {
   Byte type = SHAPE_NONE;                 // SHAPE_BALL or SHAPE_PLANE
   Vec  pos{0, 0, 0};                      // the ball's centre or a point of the plane
   Flt  radius = 0;
   Vec  normal{0, 1, 0};
};

struct WaterClass : BlendObject, WaterMtrl {
   ShaderFile  *shader = nullptr;          // the "Water" file
   // Required constants
   ShaderParam *WaterMaterial = nullptr, *WaterUnderStep = nullptr, *WaterOfsCol = nullptr, *WaterOfsNrm = nullptr,
               *WaterOfsBump = nullptr, *WaterYMulAdd = nullptr, *WaterPlanePos = nullptr, *WaterPlaneNrm = nullptr,
               *WaterBallPosRadius = nullptr, *WaterBallX = nullptr, *WaterBallY = nullptr, *WaterFlow = nullptr,
               *WaterReflectMulAdd = nullptr, *WaterClamp = nullptr;
   // Optional constants: the main set's ParamSpare when the file lacks them
   ShaderParam *WaterColShallow = nullptr, *WaterColDepth = nullptr, *WaterFoamColor = nullptr, *WaterFoamAmount = nullptr,
               *WaterFoamDepth = nullptr, *WaterCausticScale = nullptr, *WaterCausticIntensity = nullptr,
               *WaterRiverFlow = nullptr, *WaterDryNum = nullptr, *WaterDryO = nullptr, *WaterDryX = nullptr,
               *WaterDryZ = nullptr, *WaterDryPt = nullptr, *WaterUnderDensity = nullptr, *WaterMtrlId = nullptr,
               *WaterRiverCol = nullptr, *WaterRiverColShallow = nullptr, *WaterRiverExt = nullptr, *WaterWaveNum = nullptr,
               *WaterWave = nullptr, *WaterWaveB = nullptr, *WaterWaveP = nullptr, *WaterWakeNum = nullptr,
               *WaterWakeBox = nullptr, *WaterWakeA = nullptr, *WaterWakeB = nullptr, *WaterWakeRipple = nullptr;
   // Ripple constants, required
   ShaderParam *WaterRipplePos = nullptr, *WaterRippleRad = nullptr, *WaterRippleDir = nullptr, *WaterRippleLen = nullptr,
               *WaterRippleNrm = nullptr, *WaterRippleAlpha = nullptr, *WaterRippleScaleOfs = nullptr;
   // Techniques: the arrays indexed [d][c][b][a], Ball's [d][c][b][a][e], Apply's [x][y][b][a]
   Shader *Lake = nullptr, *River = nullptr, *Ocean = nullptr, *Ball[2] = {};
   Shader *LakeL[7][2][2][2] = {}, *RiverL[7][2][2][2] = {}, *OceanL[7][2][2][2] = {}, *BallL[7][2][2][2][2] = {};
   Shader *Apply[3][2][2][2] = {};
   Shader *UnderPlane = nullptr, *UnderBall = nullptr, *Ripple = nullptr, *WaterOnly = nullptr;

   MeshRender       grid;                  // the tessellated water grid: empty until gridRender() first asks for it
   ImagePtr         environment;           // "Img/Environment.img"
   WaterMaterialPtr drawMaterial;          // the material draw uses
   const WaterMtrl *identified  = nullptr; // the material for which "WaterMtrlId" is 1
   Dbl              waveClock   = -1;      // seconds; negative: the engine's total time
   Dbl              waveOrigin[2] = {0, 0}; // x, z
   Flt              underStep   = 0;       // clamped to 0..1 when drawn
   WaterVolume      volume;

   WaterClass() = default;
  ~WaterClass() override;

   void linkShader  ();                    // once per device, found or not; nothing without a device
   void unlinkShader();                    // the device goes: the next device links again

   void create();                          // the environment image, and the grid due on first use; releases what an earlier call made
   MeshRender &gridRender();               // the grid, built at the first call after create (main thread, the device there); empty without create
   void del   ();                          // the renderer's shut-down: grid, placeholders and cache references, while the device exists
   void draw  () override;                 // the under-water pass; nothing without a draw material

private:
   SyncLock _linkLock;
   Bool     _linked = false;               // the link was tried on this device
   Bool     _gridDue = false;              // create ran and the grid is not built yet
};
extern WaterClass Water;

} // namespace TG
