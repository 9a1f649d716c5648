#include "Graphics/Shader/WaterShader.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/Bindless.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Mesh/MeshGeometry.h"
#include "Misc/Color.h"
#include "Misc/Time.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

WaterClass Water;

namespace {

ShaderParam *Required(CChar8 *name) { return &GetShaderParam(name); } // fatal when no file declares it

Image DefaultImages[WaterDefaultImages];

// A value shorter than the parameter's declared size leaves the rest of it zero.
void Put(ShaderParam *param, CPtr value, UInt bytes) { if(param) param->setFirst(value, bytes); }
void PutFlt(ShaderParam *param, Flt value) { Put(param, &value, sizeof(value)); }
void PutVec(ShaderParam *param, const Vec &value) { Put(param, &value, sizeof(value)); }

// The tables are eight float4 entries; a smaller constant takes only what fits.
void PutTable(ShaderParam *param, const Vec4 (&table)[8])
{
   if(!param) return;
   const UInt bytes = std::min<UInt>(sizeof(table), param->cpuSize);
   if(bytes) param->setFirst(table, bytes);
}

// The main set's material image slots; before it links them, whatever file declared the name.
ShaderImage *MaterialSlot(const Int i)
{
   static CChar8 *const Names[3] = {"Col", "Nrm", "Ext"};
   ShaderImage *const linked = i == 0 ? Sh.Col[0] : i == 1 ? Sh.Nrm[0] : Sh.Ext[0];
   return linked ? linked : FindShaderImage(Names[i]);
}

Dbl Frac(Dbl x) { return x - std::floor(x); }

constexpr Flt EdgeMin = 1.0f / 32768, EdgeMax = 0.9999695f; // strictly inside: not on the grid's border ring
constexpr Byte UnderWaterBlend = 7;

} // namespace

Image &WaterDefaultImage(const Int index)
{
   static constexpr Color Pixels[WaterDefaultImages] = {{0xFF, 0xFF, 0xFF, 0xFF}, {0x80, 0x80, 0xFF, 0xFF}}; // white; the flat normal
   Image &image = DefaultImages[index & 1];
   if(image.w > 0) return image;
   if(image.create(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_2D, 1, true) && image.lock(LOCK_WRITE))
   {
      image.setColor(0, 0, Pixels[index & 1]); // a fallback type gets what it can hold
      image.unlock();
   }
   return image;
}

void BuildWaterGrid(MeshGeometry &out)
{
   out.createPlane(WaterGridX, WaterGridY);
   Vec *const pos = out.pos();
   for(Int i = 0; i < out.vtxs(); i++)
   {
      Vec &p = pos[i];
      const Flt x = p.x, y = p.y;
      p.y = 1 - y;
      const Bool inside = x > EdgeMin && x < EdgeMax && y > EdgeMin && y < EdgeMax;
      if(!inside)
      {
         p.x = (x - 0.5f) * 6 + 0.5f;
         p.y = (0.5f - y) * 6 + 0.5f;
      }
   }
}

WaterClass::~WaterClass()
{
   // del ran with the renderer's shut-down when a device was made; what is left here holds no GPU object
   drawMaterial.clear();
   environment.clear();
   grid.del();
}

// The grid (~48 k triangles through the vertex-cache reorder) is the dearest of the renderer's
// built-in meshes, and nothing on a window's first frame draws it: it is built when first asked for.
void WaterClass::create()
{
   grid.del();
   for(Image &image : DefaultImages) image.del();
   WaterMtrlApplied = nullptr;
   _gridDue = true;
   environment.getName(u"Img/Environment.img");
}

MeshRender &WaterClass::gridRender()
{
   if(_gridDue)
   {
      _gridDue = false;
      MeshGeometry geometry;
      BuildWaterGrid(geometry);
      geometry.optimizeFaces();
      grid.create(geometry, 0);
   }
   return grid;
}

// With the renderer's shut-down, before the device goes: the grid and the placeholders own
// buffers and images of their own, and the cache references are dropped with them.
void WaterClass::del()
{
   _gridDue = false;
   grid.del();
   for(Image &image : DefaultImages) image.del();
   environment.clear();
   drawMaterial.clear();
   colourMap.clear();
   normalMap.clear();
   extraMap.clear();
   WaterMtrlApplied = nullptr;
   unlinkShader();
}

void WaterMtrl::set()const
{
   if(WaterMtrlApplied == this) return;
   Water.linkShader();
   if(!Water.WaterMaterial) return;        // no device: nothing to apply to, nothing remembered
   WaterMtrlApplied = this;
   WaterClass &w = Water;

   Put(w.WaterMaterial, shaderBlock(), ShaderBlockBytes);
   PutFlt(w.WaterMtrlId, w.identified && w.identified == this ? 1.0f : 0.0f);

   Image *const images[3] = {colourMap ? colourMap.image() : &WaterDefaultImage(0),
                             normalMap ? normalMap.image() : &WaterDefaultImage(1),
                             extraMap  ? extraMap.image()  : &WaterDefaultImage(1)};
   if(MtrlTexIdx.findMtrlTexIdx())
   {
      const Flt slots[4] = {Flt(VkBindlessGetSlot(images[0], 1e9f)), Flt(VkBindlessGetSlot(images[1], 1e9f)),
                            Flt(VkBindlessGetSlot(images[2], 1e9f)), 0};
      Put(MtrlTexIdx.mtrlTexIdx, slots, sizeof(slots));
      const Byte zero[16] = {};
      Put(MtrlTexIdx.mtrlTexIdx2, zero, sizeof(zero));
   }
   for(Int i = 0; i < 3; i++) if(ShaderImage *const slot = MaterialSlot(i)) slot->set(images[i]);

   PutVec(w.WaterColShallow, shallowColour);
   PutFlt(w.WaterColDepth, colourDepth > 0.001f ? 1 / colourDepth : 0.0f);
   PutVec(w.WaterFoamColor, foamColour);
   PutFlt(w.WaterFoamAmount, foamAmount);
   PutFlt(w.WaterFoamDepth, foamDepth > 0.001f ? 1 / foamDepth : 0.0f);
   PutFlt(w.WaterCausticScale, causticScale);
   PutFlt(w.WaterCausticIntensity, causticIntensity);

   const Int n = waveCount > 7 ? 8 : waveCount;
   if(n == 0) { PutFlt(w.WaterWaveNum, 0); return; } // the tables keep what they last held

   const Flt L = std::max(waveLength, 0.01f), A = std::max(waveAmplitude, 0.0f), S = std::max(waveSpeed, 0.0f);
   const Flt Q = waveSteepness, theta = waveDirection;
   const Dbl t = w.waveClock < 0 ? Time.appTime : w.waveClock;
   const Dbl hour = Frac(t / 3600);
   Vec4 wave[8], waveB[8], waveP[8];
   for(Int i = 0; i < 8; i++)
   {
      if(i >= n)
      {
         wave[i] = Vec4(1, 0, 0, 1);
         waveB[i] = waveP[i] = Vec4(0, 0, 0, 0);
         continue;
      }
      const Flt lambda = L * std::pow(0.5f, 0.6f * Flt(i));
      const Flt k = 6.2831855f / lambda;
      const Flt a = A * lambda / L;
      const Flt spread = n == 1 ? 0.0f : Flt(i) / Flt(n - 1);
      const Flt angle = n == 1 ? theta - 0.7853982f : theta + (spread - 0.5f) * 1.5707964f;
      const Flt dx = std::cos(angle), dy = std::sin(angle);
      const Flt q = std::min(Q / (k * a * Flt(n) + 0.0001f), 1.0f);
      const Flt f = std::max(0.0f, std::trunc(S * std::sqrt(61.638054f / lambda) * 1718.8733f + 0.5f)); // whole cycles per hour
      const Dbl h = hour * Dbl(f);
      const Dbl s = (Dbl(dx) * w.waveOrigin[0] + Dbl(dy) * w.waveOrigin[1]) * Dbl(k) / (2 * 3.141592653589793);
      const Dbl phase = 2 * 3.141592653589793 * Frac(Frac(s) - Frac(h));
      wave[i]  = Vec4(dx, dy, a, k);
      waveB[i] = Vec4(f * 0.0017453294f, q, spread, 0);
      waveP[i] = Vec4(Flt(phase), 0, 0, 0);
   }
   waveB[0].z = theta;
   waveB[0].w = 0;
   PutFlt(w.WaterWaveNum, Flt(n));
   PutTable(w.WaterWave, wave);
   PutTable(w.WaterWaveB, waveB);
   PutTable(w.WaterWaveP, waveP);
}

void WaterClass::draw()
{
   if(!drawMaterial) return;               // callers set one before the object joins the blend phase
   linkShader();
   if(!WaterMaterial) return;
   if(Renderer.curDepth && VkRenderingActive)
   {
      // the pass samples the depth buffer: the scope again on the same targets, its depth read-only
      VkEndRendering();
      if(VkDepthLayoutsEnabled()) VkDepthReadOnlyPass = true;
      VkBeginRendering(Renderer.cur, Renderer.curDepth);
   }
   if(DisplayStates[0].alphaMode() != UnderWaterBlend) SetAlphaMode(UnderWaterBlend);
   ClearSceneFactor();
   SetAlphaModeParam(UnderWaterBlend);     // mode 7's class is 1: the scale value's second float neutral again

   const WaterMtrl &m = *drawMaterial;
   m.set();
   Flt block[WaterMtrlParams::ShaderBlockBytes / 4];
   std::memcpy(block, m.shaderBlock(), sizeof(block));
   block[0] = m.underwaterColour.x;
   block[1] = m.underwaterColour.y;
   block[2] = m.underwaterColour.z;
   Put(WaterMaterial, block, sizeof(block));
   WaterMtrlApplied = nullptr;             // the next set writes the whole block again

   PutFlt(WaterUnderStep, std::clamp(underStep, 0.0f, 1.0f));
   const Flt density[2] = {m.densityOverride[0] < 0 ? m.w10 : m.densityOverride[0],
                           m.densityOverride[1] < 0 ? m.w11 : m.densityOverride[1]};
   Put(WaterUnderDensity, density, sizeof(density));

   const Shader *technique = nullptr;
   if(volume.type == SHAPE_BALL)
   {
      const Vec4 ball(volume.pos.x, volume.pos.y, volume.pos.z, volume.radius);
      Put(WaterBallPosRadius, &ball, sizeof(ball));
      technique = UnderBall;
   }else if(volume.type == SHAPE_PLANE)
   {
      PutVec(WaterPlanePos, volume.pos);
      PutVec(WaterPlaneNrm, volume.normal);
      technique = UnderPlane;
   }
   if(!technique) return;
   const Vec2i size = Renderer.renderSize();
   const Int views = Renderer.stereoEyes ? 2 : 1;
   for(Int v = views - 1; v >= 0; v--)
      technique->drawRect(D.screenToPixelI(Renderer.stereoEyes ? D.eyeRect[v] : D.viewRect, size));
}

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
