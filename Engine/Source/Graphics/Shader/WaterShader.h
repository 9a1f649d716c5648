#pragma once
// The water renderer's shader links: the constants and techniques of the "Water" file, resolved
// the first time water is drawn or an area's water surface is built.
#include "Misc/Base.h"
#include "Misc/Sync.h"

namespace TG {

struct Shader;
struct ShaderFile;
struct ShaderParam;

struct WaterClass {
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

   void linkShader  ();                    // once per device, found or not; nothing without a device
   void unlinkShader();                    // the device goes: the next device links again

private:
   SyncLock _linkLock;
   Bool     _linked = false;               // the link was tried on this device
};
extern WaterClass Water;

} // namespace TG
