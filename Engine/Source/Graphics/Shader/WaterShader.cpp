#include "Graphics/Shader/WaterShader.h"

#include "Application/Error.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"

namespace TG {

WaterClass Water;

namespace {

ShaderParam *Required(CChar8 *name)
{
   if(ShaderParam *const param = FindShaderParam(name)) return param;
   FatalExit(Str("Shader Param \"") + name + "\" not found.");
}

} // namespace

// Linked once per device under its own lock: world-loading threads and the draw entries may call
// at once, and a file without "WaterOnly" must not be looked up again on every call.
void WaterClass::linkShader()
{
   if(!VkLogicalDevice) return;
   const ScopedSyncLock guard(_linkLock);
   if(_linked) return;
   _linked = true;
   shader = static_cast<ShaderFile *>(ShaderFileCache.require(u"Water", nullptr, false));
   const auto get = [this](const Str8 &name) { return shader ? shader->get(name) : nullptr; };

   WaterMaterial = Required("WaterMaterial"); WaterUnderStep = Required("WaterUnderStep"); WaterOfsCol = Required("WaterOfsCol");
   WaterOfsNrm = Required("WaterOfsNrm"); WaterOfsBump = Required("WaterOfsBump"); WaterYMulAdd = Required("WaterYMulAdd");
   WaterPlanePos = Required("WaterPlanePos"); WaterPlaneNrm = Required("WaterPlaneNrm");
   WaterBallPosRadius = Required("WaterBallPosRadius"); WaterBallX = Required("WaterBallX"); WaterBallY = Required("WaterBallY");
   WaterFlow = Required("WaterFlow"); WaterReflectMulAdd = Required("WaterReflectMulAdd"); WaterClamp = Required("WaterClamp");

   WaterColShallow = Sh.optional("WaterColShallow"); WaterColDepth = Sh.optional("WaterColDepth");
   WaterFoamColor = Sh.optional("WaterFoamColor"); WaterFoamAmount = Sh.optional("WaterFoamAmount");
   WaterFoamDepth = Sh.optional("WaterFoamDepth"); WaterCausticScale = Sh.optional("WaterCausticScale");
   WaterCausticIntensity = Sh.optional("WaterCausticIntensity"); WaterRiverFlow = Sh.optional("WaterRiverFlow");
   WaterDryNum = Sh.optional("WaterDryNum"); WaterDryO = Sh.optional("WaterDryO"); WaterDryX = Sh.optional("WaterDryX");
   WaterDryZ = Sh.optional("WaterDryZ"); WaterDryPt = Sh.optional("WaterDryPt"); WaterUnderDensity = Sh.optional("WaterUnderDensity");
   WaterMtrlId = Sh.optional("WaterMtrlId"); WaterRiverCol = Sh.optional("WaterRiverCol");
   WaterRiverColShallow = Sh.optional("WaterRiverColShallow"); WaterRiverExt = Sh.optional("WaterRiverExt");
   WaterWaveNum = Sh.optional("WaterWaveNum"); WaterWave = Sh.optional("WaterWave"); WaterWaveB = Sh.optional("WaterWaveB");
   WaterWaveP = Sh.optional("WaterWaveP"); WaterWakeNum = Sh.optional("WaterWakeNum"); WaterWakeBox = Sh.optional("WaterWakeBox");
   WaterWakeA = Sh.optional("WaterWakeA"); WaterWakeB = Sh.optional("WaterWakeB"); WaterWakeRipple = Sh.optional("WaterWakeRipple");

   Lake  = get(TechniqueName("Lake",  0, 0, 0, 0, 0));
   River = get(TechniqueName("River", 0, 0, 0, 0, 0));
   Ocean = get(TechniqueName("Ocean", 0, 0, 0, 0, 0));
   for(Int a = 1; a >= 0; a--) Ball[a] = get(TechniqueName("Ball", 0, 0, 0, 0, 0, a, 1, 0));
   for(Int d = 6; d >= 0; d--) for(Int c = 1; c >= 0; c--) for(Int b = 1; b >= 0; b--) for(Int a = 1; a >= 0; a--)
   {
      LakeL [d][c][b][a] = get(TechniqueName("Lake",  1, d, c, b, a, 1));
      RiverL[d][c][b][a] = get(TechniqueName("River", 1, d, c, b, a, 1));
      OceanL[d][c][b][a] = get(TechniqueName("Ocean", 1, d, c, b, a, 1));
      for(Int e = 1; e >= 0; e--) BallL[d][c][b][a][e] = get(TechniqueName("Ball", 1, d, c, b, a, 1, e, 1, 0));
   }
   for(Int x = 2; x >= 0; x--) for(Int y = 1; y >= 0; y--) for(Int b = 1; b >= 0; b--) for(Int a = 1; a >= 0; a--)
      Apply[x][y][b][a] = get(TechniqueName("Apply", x, y, b, a, 1));
   UnderPlane = get("UnderPlane");
   UnderBall  = get("UnderBall");
   Ripple     = get(TechniqueName("Ripple", 0));
   WaterOnly  = get("WaterOnly");

   WaterRipplePos = Required("WaterRipplePos"); WaterRippleRad = Required("WaterRippleRad"); WaterRippleDir = Required("WaterRippleDir");
   WaterRippleLen = Required("WaterRippleLen"); WaterRippleNrm = Required("WaterRippleNrm");
   WaterRippleAlpha = Required("WaterRippleAlpha"); WaterRippleScaleOfs = Required("WaterRippleScaleOfs");
}

void WaterClass::unlinkShader()
{
   const ScopedSyncLock guard(_linkLock);
   _linked = false;
   shader = nullptr;
}

} // namespace TG
