/*
 * Loads the "Main" shader file and fills one shared object, Sh, with pointers to the image slots,
 * constants and techniques that drawing code uses, so that names are resolved at load rather than
 * at each draw. create compiles, loads, then runs linkAll, whose helpers each link one area; some
 * also write the display's current settings into the constants they have just linked. Technique
 * lookups go through find and get, where the MainShaderLink hooks can observe or replace them. del
 * drops the pointers before it empties the file cache they lead into, so a later create has to
 * link everything again.
 */
#include "Graphics/Shader/MainShader.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/WaterShader.h"
#include "Misc/Text.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

MainShaderClass Sh;

namespace {

// Turns the returned reference into a pointer, so a pointer obtained here needs no null test,
// unlike one from FindShaderParam.
ShaderParam *Required(CChar8 *name) { return &GetShaderParam(name); } // fatal when no file declares it

// Images and writable images are kept in separate maps, each keyed by name, so these two helpers
// are not interchangeable even for similar names such as "ImgX" and "RWImgX".
ShaderImage   *ImageSlot  (CChar8 *name) { return ShaderImages  .lockedGet(Str8(name)); }
ShaderRWImage *RWImageSlot(CChar8 *name) { return ShaderRWImages.lockedGet(Str8(name)); }

// "Img", "Img1" ... : the first slot bare, the others numbered.
template<Int N> void NumberedImages(ShaderImage *(&slots)[N], CChar8 *base)
{
   // The array length sets how many names are requested: with base "Col" and N = 3 the slots
   // receive "Col", "Col1" and "Col2". Enlarging the array is therefore enough to link another
   // numbered slot.
   for(Int i = 0; i < N; i++) slots[i] = ImageSlot(i ? (Str8(base) += i).data() : base);
}

// The copy rules come from the file: a constant declared wider than the value written reads
// zeros past it, never the memory beside the value. None is wider than a float4x4.
template<typename T> void Write(ShaderParam *param, const T &value)
{
   // The copy goes through a zeroed buffer because set is given only a pointer and takes its sizes
   // from the constant. A 4-byte Flt written to a 16-byte constant thus supplies 4 bytes of value
   // and 12 of zero.
   alignas(16) Byte padded[64] = {};
   static_assert(sizeof(value) <= sizeof(padded));
   // A constant wider than the buffer is left unwritten, since set would read past the 64 bytes.
   if(param->cpuSize > sizeof(padded)) return;
   std::memcpy(padded, &value, sizeof(value));
   param->set(padded);
}

// Upscaling's vendor flag: 0 picks the variants tuned for the one vendor named here.
Int UpscaleVendorFlag() { return ContainsAnyWord(D.deviceName().data(), "NVIDIA GeForce") ? 0 : 1; }

} // namespace

// Prepares ParamSpare, the constant that optional returns when a name is not declared. It gets
// real storage, a changed flag and matching sizes, so code can write through it exactly as through
// a constant from a file.
MainShaderClass::MainShaderClass()
{
   path = "Shader\\Vulkan\\";              // also before the display: files loaded by tests and tools find their folder
   ParamSpare.data     = paramSpareData;
   ParamSpare.changed  = &paramSpareChanged;
   ParamSpare.cpuSize  = ParamSpare.gpuSize = UInt(sizeof(paramSpareData));
   ParamSpare.translation.setNum(1);
   // A single entry starting at 0 and spanning the entire buffer makes the spare constant one
   // contiguous copy; the optimized list below repeats it.
   ParamSpare.translation[0] = {0, 0, Int(sizeof(paramSpareData))};
   ParamSpare.optimizedTranslation.setNum(1);
   ParamSpare.optimizedTranslation[0] = ParamSpare.translation[0];
}

// The data and changed pointers are only dropped, not freed, because the constructor borrowed that
// storage for ParamSpare instead of allocating it.
MainShaderClass::~MainShaderClass()
{
   path.del();
   ParamSpare.data = nullptr;
   ParamSpare.changed = nullptr;
   ParamSpare.cpuSize = ParamSpare.gpuSize = 0;
   ParamSpare.translation.del();
   ParamSpare.optimizedTranslation.del();
}

// The order matters: linking needs the loaded file, because Required ends the program for a
// constant that no file has declared, and ResetShaderImageSlots needs the shadow map slots that
// linkAll has fetched.
void MainShaderClass::create()
{
   TraceStartStep("MainShaderClass.create");
   compile();
   // Assigned again after compile, so the load below starts from this folder whatever compile left
   // in path.
   path = "Shader\\Vulkan\\";
   // get, not require: a failed load must end here, not as a dummy file whose first constant is missing.
   shader = static_cast<ShaderFile *>(ShaderFileCache.get(u"Main", nullptr, false));
   if(!shader) FatalExit("Can't load the Main Shader");
   linkAll();
   // Runs last because it skips slots that are still null; called before linkAll on a first start,
   // it would bind no shadow maps.
   ResetShaderImageSlots();
}

// Undoes create and linkAll. Pointers are cleared first and the cache is emptied last, so nothing
// listed here still refers to a shader object while the files are being destroyed.
void MainShaderClass::del()
{
   // The files' link sets point into the name maps the teardown empties next, and their
   // techniques hold objects of the device that goes after them.
   static_cast<MainShaderLinks &>(*this) = MainShaderLinks();
   // These defaults are globals of the immediate-mode drawing code, so resetting the links of this
   // object does not reach them. linkDraws fills them again on the next create.
   for(const Shader *&t : VIDefaultTechniques) t = nullptr;
   VIDefaultTexColTechnique = nullptr;
   shader = nullptr;
   // linkConstants stored these three pointers in Renderer, so they need clearing there too. The
   // same goes for the blend class constant, which was handed over through LinkBlendClassParam. A
   // new pointer stored outside this object needs a matching line in this function.
   Renderer.highlight = Renderer.material = Renderer.vtxUVScale = nullptr;
   LinkBlendClassParam(nullptr);
   MtrlTexIdx = MtrlTexIdxParams();
   Water.unlinkShader();
   ShaderFileCache.del();
}

// The seen hook is told of the name first, even when the find hook then answers in place of the
// file. Without a hook and without a loaded file the result is null, so lookups before create or
// after del do not crash here.
Shader *MainShaderClass::find(const Str8 &name)
{
   if(MainShaderLink.seen) MainShaderLink.seen(name);
   if(MainShaderLink.find) return MainShaderLink.find(name);
   return shader ? shader->find(name) : nullptr;
}

// Differs from find only in which ShaderFile method it ends in. When the find hook is set it
// serves both, and the two functions then behave identically.
Shader *MainShaderClass::get(const Str8 &name)
{
   if(MainShaderLink.seen) MainShaderLink.seen(name);
   if(MainShaderLink.find) return MainShaderLink.find(name);
   return shader ? shader->get(name) : nullptr;
}

// Never returns null: an undeclared name yields ParamSpare, so callers can write without a test.
// Every undeclared name shares that one object, so a value written to it must not be relied on
// when read back.
ShaderParam *MainShaderClass::optional(CChar8 *name)
{
   ShaderParam *const param = FindShaderParam(name);
   return param ? param : &ParamSpare;
}

// linkAll ignores the returned flag, so a false result does not stop the rest of the linking.
Bool MainShaderClass::linkMtrlTexIdx() { return MtrlTexIdx.findMtrlTexIdx(); }

// These getters build a technique name from its variant numbers and look it up with get. The order
// and number of the parts must match the names in the shader file, and for some families they
// differ from the parameter order, so check the body before adding a caller.
Shader *MainShaderClass::getBloomStart(Int a, Int b, Int c, Bool d)         { return get(TechniqueName("BloomStart", a, b, c, d)); }
// Both flags are packed into one number from 0 to 3: a = true with b = false gives 2.
Shader *MainShaderClass::getBloomDS   (Bool a, Bool b)                      { return get(TechniqueName("BloomDS", 2 * a + b)); }
Shader *MainShaderClass::getBloom     (Int a, Int b, Int c, Bool d, Bool e, Bool f, Bool g, Bool h) { return get(TechniqueName("Bloom", a, b, c, d, e, f, g, h)); }
// The last part counts from 1, so c = false asks for 1 and c = true for 2.
Shader *MainShaderClass::getBloomToLum(Bool a, Bool b, Bool c)              { return get(TechniqueName("BloomToLum", a, b, c + 1)); }
Shader *MainShaderClass::getBloomLumDS(Bool a, Bool b)                      { return get(TechniqueName("BloomLumDS", a, b)); }
// The last parameter comes first in the name: getShdDir(6, true, false) passes the parts 0, 6, 1.
Shader *MainShaderClass::getShdDir    (Int a, Bool b, Bool c)               { return get(TechniqueName("ShdDir", c, a, b)); }
Shader *MainShaderClass::getShdPoint  (Bool a)                              { return get(TechniqueName("ShdPoint", a)); }
Shader *MainShaderClass::getShdCone   (Bool a)                              { return get(TechniqueName("ShdCone", a)); }
Shader *MainShaderClass::getDrawLightDir    (Int a, Int b, Int c, Bool d)   { return get(TechniqueName("DrawLightDir", a, b, c, d)); }
// The point, linear and cone light names end in an additional part that is fixed at 0 here; the
// directional light name above has no such part.
Shader *MainShaderClass::getDrawLightPoint  (Int a, Int b, Int c, Bool d)   { return get(TechniqueName("DrawLightPoint", a, b, c, d, 0)); }
Shader *MainShaderClass::getDrawLightPointEx(Int a, Int b, Int c, Bool d)   { return get(TechniqueName("DrawLightPointEx", a, b, c, d, 0)); }
Shader *MainShaderClass::getDrawLightLinear (Int a, Int b, Int c, Bool d)   { return get(TechniqueName("DrawLightLinear", a, b, c, d, 0)); }
Shader *MainShaderClass::getDrawLightCone   (Int a, Int b, Int c, Bool d, Bool e) { return get(TechniqueName("DrawLightCone", a, b, c, d, e, 0)); }
Shader *MainShaderClass::getApplyLight(Int a, Int b, Bool c, Bool d, Bool e, Bool f) { return get(TechniqueName("ApplyLight", a, b, c, d, e, f)); }
Shader *MainShaderClass::getSunRays   (Bool a, Bool b, Bool c, Bool d)      { return get(TechniqueName("SunRays", a, b, c, d)); }
Shader *MainShaderClass::getSky       (Int a, Bool b, Bool c, Int d, Bool e, Bool f, Bool g, Bool h) { return get(TechniqueName("Sky", a, b, c, d, e, f, g, h)); }
Shader *MainShaderClass::getAtmosphere(Int a, Bool b, Bool c)               { return get(TechniqueName("Atmosphere", a, b, c, 0)); }

// Run once for each load, after the file is in place. linkEnvironment, linkDraws and linkShadows
// also write values, so the display object D must already hold its settings at this point.
void MainShaderClass::linkAll()
{
   linkImages();
   linkMtrlTexIdx();
   linkConstants();
   linkEnvironment();
   linkDraws();
   linkBloom();
   linkSky();
   linkShadows();
   linkDeferred();
   linkParticles();
   FogColor = Required("FogColor"); FogDensity = Required("FogDensity"); FogStart = Required("FogStart"); FogEnd = Required("FogEnd");
   LocalFogColor = Required("LocalFogColor"); LocalFogDensity = Required("LocalFogDensity"); LocalFogInside = Required("LocalFogInside");
   Fog0 = get("Fog0");
   OverlayParams = Required("OverlayParams");
   ObjMatrixBuffer     = GetShaderBuffer("ObjMatrix");
   ObjMatrixPrevBuffer = GetShaderBuffer("ObjMatrixPrev");
   FurVelBuffer        = GetShaderBuffer("FurVel");
}

// Slots are obtained from the global image maps rather than from the loaded file object. Apart
// from the third shadow map, each is fetched through lockedGet.
void MainShaderClass::linkImages()
{
   NumberedImages(Img, "Img"); NumberedImages(ImgMS, "ImgMS"); NumberedImages(ImgX, "ImgX");
   ImgXMS = ImageSlot("ImgXMS");
   NumberedImages(ImgXF, "ImgXF"); NumberedImages(ImgXY, "ImgXY");
   ImgXYMS = ImageSlot("ImgXYMS"); ImgXYF = ImageSlot("ImgXYF");
   NumberedImages(Cub, "Cub");
   Vol = ImageSlot("Vol");
   NumberedImages(VolXY, "VolXY");
   Depth = ImageSlot("Depth"); DepthMS = ImageSlot("DepthMS");
   ShdMap[0] = ImageSlot("ShdMap"); ShdMap[1] = ImageSlot("ShdMap1");
   // Looked up with FindShaderImage instead of fetched like its two neighbours, so code using this
   // slot must allow for null, as ResetShaderImageSlots does.
   ShdMap[2] = FindShaderImage("ShdMap2");

   RWImg = RWImageSlot("RWImg"); RWImgX[0] = RWImageSlot("RWImgX"); RWImgX[1] = RWImageSlot("RWImgX1"); RWImgXY = RWImageSlot("RWImgXY");
   GTAOGuideDepthOut = RWImageSlot("GTAOGuideDepthOut"); GTAOGuideNormalOut = RWImageSlot("GTAOGuideNormalOut");
   GTAOSpatialPackedOut = RWImageSlot("GTAOSpatialPackedOut"); GTAOSpatialScalarOut = RWImageSlot("GTAOSpatialScalarOut");

   NumberedImages(Col, "Col"); NumberedImages(Nrm, "Nrm"); NumberedImages(Ext, "Ext"); NumberedImages(Det, "Det");
   Lum = ImageSlot("Lum");
   ImgFont = ImageSlot("ImgFont"); ImgFontSP = ImageSlot("ImgFontSP");
}

void MainShaderClass::linkConstants()
{
   // Unlike the image slots, these names carry their number from the first one on:
   // "MultiMaterial0" to "MultiMaterial4".
   for(Int i = 0; i < 5; i++) MultiMaterial[i] = Required((Str8("MultiMaterial") += i).data());
   ImgSize = Required("ImgSize"); ImgClamp = Required("ImgClamp"); ImgClampI = Required("ImgClampI"); RTSize = Required("RTSize");
   Coords = Required("Coords"); ViewportParam = Required("Viewport"); AspectRatio = Required("AspectRatio");
   LinkBlendClassParam(Required("BlendClass"));
   DepthWeightScale = Required("DepthWeightScale");
   ViewMatrix = Required("ViewMatrix"); ViewMatrixPrev = Required("ViewMatrixPrev");
   CamMatrix = Required("CamMatrix"); CamMatrixPrev = Required("CamMatrixPrev");
   ProjMatrix = Required("ProjMatrix"); ProjMatrixPrev = Required("ProjMatrixPrev"); ViewToViewPrev = Required("ViewToViewPrev");
   FurVel = Required("FurVel"); ClipPlane = Required("ClipPlane"); Fader = Required("Fader");
   Renderer.highlight = Required("Highlight");
   // One constant is reached through two pointers, so a write through either changes the same
   // value. del has to clear the Renderer copy separately.
   MaterialParam = Renderer.material = Required("Material");
   LightDir = Required("LightDir"); LightPoint = Required("LightPoint"); LightPointEx = Required("LightPointEx");
   LightLinear = Required("LightLinear"); LightCone = Required("LightCone");
   // Elements of a shader array are looked up as separate constants, with the index and brackets
   // as part of the name.
   Value = Required("Value"); ColorParam[0] = Required("Color[0]"); ColorParam[1] = Required("Color[1]");
   BehindBias = Required("BehindBias");
   Renderer.vtxUVScale = Required("VtxUVScale");
   VtxSkinning = Required("VtxSkinning"); LightMapScale = Required("LightMapScale");
   GrassRangeMulAdd = Required("GrassRangeMulAdd"); GrassFocus = Required("GrassFocus");
   BendFactor = Required("BendFactor"); BendFactorPrev = Required("BendFactorPrev");
   GrassWind = Required("GrassWind"); GrassWindPrev = Required("GrassWindPrev");
}

// Constants that mirror a display setting are written as soon as they are linked. Settings may
// have been chosen before the file was loaded, and without these writes the shaders would keep the
// file's values until a setting next changed.
void MainShaderClass::linkEnvironment()
{
   EnvColor = Required("EnvColor"); Write(EnvColor, D.envColor);
   EnvColorAdd = Required("EnvColorAdd"); Write(EnvColorAdd, D.envColorAdd);
   EnvMipMaps = Required("EnvMipMaps");
   Env = ImageSlot("Env");
   // Passes D its own current map. The call looks redundant, but it comes after the Env slot is
   // linked so that the map can be applied to that slot.
   D.setEnvMap(D.envMap);
   EnvMatrix = Required("EnvMatrix"); FirstPass = Required("FirstPass"); NoiseOffset = Required("NoiseOffset");
   NightShadeColor = Required("NightShadeColor"); AmbientColor = Required("AmbientColor"); AmbientNSColor = Required("AmbientNSColor");
   AmbientContrast2 = Required("AmbientContrast2"); Write(AmbientContrast2, 2 * D.ambientContrast);
   AmbientMin = Required("AmbientMin"); Write(AmbientMin, D.ambientMin);
   AmbientRangeScaled = Required("AmbientRangeScaled"); AmbientRangeInvSqr2 = Required("AmbientRangeInvSqr2");
   // Has to follow the linking of the ambient constants above. The inverse square range is written
   // after this call, so the value computed below is the one that remains.
   D.setAmbientParams();
   const Flt inverse = 1 / D.ambientRange;
   // With a range of 0.5 the inverse is 2, its square 4, and the constant receives a value
   // slightly under 8.
   Write(AmbientRangeInvSqr2, inverse * inverse * 1.9999999f); // just below 2, as the shaders expect
   HdrBrightness = Required("HdrBrightness"); Write(HdrBrightness, D.hdrBrightness);
   HdrExp = Required("HdrExp"); Write(HdrExp, D.hdrExp);
   HdrIntensity = Required("HdrIntensity"); Write(HdrIntensity, D.hdrIntensity);
   HdrMaxDark = Required("HdrMaxDark"); Write(HdrMaxDark, D.hdrMaxDark);
   HdrMaxBright = Required("HdrMaxBright"); Write(HdrMaxBright, D.hdrMaxBright);
   HdrWeight = Required("HdrWeight");
   TesselationDensity = Required("TesselationDensity"); Write(TesselationDensity, D.tesselationDensity);
   // The assignment inside the condition is intended: the constant may be undeclared, in which
   // case the pointer stays null and nothing is written. Other users of TesselationDisplace need
   // the same test.
   if((TesselationDisplace = FindShaderParam("TesselationDisplace"))) Write(TesselationDisplace, D.tesselationDisplace);
   ViewportFade = Required("ViewportFade"); DepthMips = Required("DepthMips");
}

// Kept apart from linkDraws with a guard of its own, so it can be called repeatedly and costs
// nothing once the techniques are linked.
void MainShaderClass::linkDrawTexCubicPlus()
{
   // Tests the entry that the first loop fills last, so a non-null value means that loop ran to
   // its end.
   if(DrawTexCubicPlus[0]) return;
   for(Int a = 1; a >= 0; a--) DrawTexCubicPlus[a] = get(TechniqueName("DrawTexCubicPlus", a));
   // The last flag is passed twice, so two parts of the name always agree and only 8 of the 16
   // possible combinations are linked. EASU and RCAS below repeat their third flag in the same
   // way.
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--)
      DrawTexCubicPlusF[a][b][c] = get(TechniqueName("DrawTexCubicPlusF", a, b, c, c));
}

// Links the general drawing, scaling and font techniques. The loops here and in the other helpers
// count down, which fixes the order in which names reach the seen hook; the array indices still
// equal the variant numbers unless a line shifts them.
void MainShaderClass::linkDraws()
{
   Draw2D = get("Draw2D"); Draw3D = get("Draw3D"); Draw2DCol = get("Draw2DCol"); Draw3DCol = get("Draw3DCol");
   Draw2DTex = get("Draw2DTex"); Draw2DTexC = get("Draw2DTexC"); Draw2DTexCol = get("Draw2DTexCol");
   // The immediate-mode buffer's vertex types draw with these unless a caller sets its own.
   VIDefaultTechniques[VI_2D_FLAT] = Draw2D; VIDefaultTechniques[VI_2D_COL] = Draw2DCol;
   VIDefaultTechniques[VI_2D_TEX] = Draw2DTex; VIDefaultTechniques[VI_2D_TEX_COL] = Draw2DTexCol;
   VIDefaultTechniques[VI_3D_FLAT] = Draw3D; VIDefaultTechniques[VI_3D_COL] = Draw3DCol;
   VIDefaultTexColTechnique = Draw2DTexC;
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) Draw2DDepthTex[a][b] = get(TechniqueName("Draw2DDepthTex", a, b));
   // The first index has three values and the other four have two, giving 48 techniques.
   for(Int a = 2; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--) for(Int d = 1; d >= 0; d--) for(Int e = 1; e >= 0; e--)
      Draw3DTex[a][b][c][d][e] = get(TechniqueName("Draw3DTex", a, b, c, d, e));
   for(Int a = 1; a >= 0; a--) PaletteDraw[a] = get(TechniqueName("PaletteDraw", a));
   Simple = get("Simple"); DrawX = get("DrawX"); DrawXG = get("DrawXG");
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) DrawXC[a][b] = get(TechniqueName("DrawXC", a, b));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) DrawMask[a][b] = get(TechniqueName("DrawMask", a, b));
   DrawTexPoint = get("DrawTexPoint"); DrawTexPointC = get("DrawTexPointC");
   for(Int a = 1; a >= 0; a--) DrawTexCubicFast[a] = get(TechniqueName("DrawTexCubicFast", a));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) DrawTexCubicFastF[a][b] = get(TechniqueName("DrawTexCubicFastF", a, b));
   linkDrawTexCubicPlus();

   Easu = Required("Easu"); Rcas = Required("Rcas");
   // The flag becomes the last part of each upscaling name, so the device name must be known
   // before linking. It is read once, and the chosen variants stay in use until the next link.
   const Int vendor = UpscaleVendorFlag();
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--)
      EASU[a][b][c] = get(TechniqueName("EASU", a, b, c, c, 1, vendor));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--)
      RCAS[a][b][c] = get(TechniqueName("RCAS", a, b, c, c, 1, vendor));
   for(Int a = 1; a >= 0; a--) EASUScreen[a] = get(TechniqueName("EASUScreen", a, 1, vendor));

   FontColor = Required("FontColor"); FontLum = Required("FontLum"); FontShadow = Required("FontShadow");
   FontShade = Required("FontShade"); FontDepth = Required("FontDepth");
   // Starts as an alias of FontLum, not as a constant of its own.
   FontLumCurrent = FontLum;
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) Font[a][b]   = get(TechniqueName("Font", a, b));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) FontSP[a][b] = get(TechniqueName("FontSP", a, b));
   // Must stay below the Font loop, because it copies a pointer that the loop has only just
   // filled.
   VIDefaultTechniques[VI_2D_FONT] = Font[0][0]; // glyphs of ordinary fonts
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) Draw[a][b]   = get(TechniqueName("Draw", a, b));
   SetCol = get("SetCol"); DrawC = get("DrawC"); DrawG = get("DrawG"); DrawCG = get("DrawCG");

   const Flt c = D.contrast;
   Contrast = Required("Contrast");
   // For c = 1 this gives (2, -1, 0.707). The first two map an input of 0 to 1 onto -c to c; the
   // third is the factor that brings c / sqrt(c * c + 1), the size of the curve x / sqrt(x * x +
   // 1) at those ends, to exactly 0.5.
   const Vec contrast(2 * c, -c, 0.5f / (c / std::sqrt(c * c + 1)));
   Write(Contrast, contrast);
   Saturation = Required("Saturation"); Write(Saturation, D.saturation);
   FilmGrain = Required("FilmGrain"); Write(FilmGrain, D.filmGrain);
   BloomParams = Required("BloomParams");
   BloomExp = Required("BloomExp"); Write(BloomExp, D.bloomExp);
}

// Links the bloom, blur and depth techniques. Each flag added to a family doubles its lookups at
// load.
void MainShaderClass::linkBloom()
{
   for(Int a = 2; a >= 0; a--) for(Int b = 2; b >= 0; b--) for(Int c = 2; c >= 0; c--) for(Int d = 1; d >= 0; d--)
      BloomStart[a][b][c][d] = getBloomStart(a, b, c, d);
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) BloomDS[a][b] = getBloomDS(a, b);
   BloomUS = get("BloomUS");
   // Three indices of three values and five flags make 27 * 32 = 864 lookups, by far the largest
   // table linked here.
   for(Int a = 2; a >= 0; a--) for(Int b = 2; b >= 0; b--) for(Int c = 2; c >= 0; c--)
   for(Int d = 1; d >= 0; d--) for(Int e = 1; e >= 0; e--) for(Int f = 1; f >= 0; f--) for(Int g = 1; g >= 0; g--) for(Int h = 1; h >= 0; h--)
      Bloom[a][b][c][d][e][f][g][h] = getBloom(a, b, c, d, e, f, g, h);
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--) BloomToLum[a][b][c] = getBloomToLum(a, b, c);
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) BloomLumDS[a][b] = getBloomLumDS(a, b);
   BloomLumUpdate = get("BloomLumUpdate");
   // The index is a choice, not the number in the name: entry 0 holds the variant named with 4 and
   // entry 1 the one named with 6.
   for(Int i = 1; i >= 0; i--) BlurX[i] = get(TechniqueName("BlurX", i ? 6 : 4));
   for(Int i = 1; i >= 0; i--) BlurY[i] = get(TechniqueName("BlurY", i ? 6 : 4));
   for(Int a = 1; a >= 0; a--) LinearizeDepth[a]          = get(TechniqueName("LinearizeDepth", 0, a));
   for(Int a = 1; a >= 0; a--) LinearizeDepthRange[a]     = get(TechniqueName("LinearizeDepthRange", a));
   for(Int a = 1; a >= 0; a--) SetDepth[a]                = get(TechniqueName("SetDepth", a));
   for(Int a = 1; a >= 0; a--) SetAlphaFromDepth[a]       = get(TechniqueName("SetAlphaFromDepth", a));
   for(Int a = 1; a >= 0; a--) SetAlphaFromDepthAndCol[a] = get(TechniqueName("SetAlphaFromDepthAndCol", a));
   CopyDepth = get("CopyDepth"); CopyDepthRange = get("CopyDepthRange"); DownsampleDepthRange = get("DownsampleDepthRange");
   DownsampleDepthRangeBorder = get("DownsampleDepthRangeBorder"); CombineAlpha = get("CombineAlpha"); ReplaceAlpha = get("ReplaceAlpha");
   // This lookup uses computeFindSilent instead of get, so the seen hook has to be called by hand.
   // The find hook is not consulted, and the pointer is null when no file is loaded, so test it
   // before use.
   const Str8 temporal("TemporalDepthRange");
   if(MainShaderLink.seen) MainShaderLink.seen(temporal);
   TemporalDepthRange = shader ? shader->computeFindSilent(temporal) : nullptr;
}

// The four sky tables hold different slices of one technique family. Each fixes some of the eight
// name parts and is indexed by the remaining ones.
void MainShaderClass::linkSky()
{
   Sun = Required("Sun"); SkyDnsExp = Required("SkyDnsExp"); SkyHorExp = Required("SkyHorExp"); SkyBoxBlend = Required("SkyBoxBlend");
   SkyHorCol = Required("SkyHorCol"); SkySkyCol = Required("SkySkyCol"); SkyOrn = Required("SkyOrn");
   SkyFracMulAdd = Required("SkyFracMulAdd"); SkyDnsMulAdd = Required("SkyDnsMulAdd");
   SkySunHighlight = Required("SkySunHighlight"); SkySunPos = Required("SkySunPos");
   // This part runs over 1 and 2 while the array starts at 0, so the technique named with 2 is
   // stored at index 1. SkyA and SkyB differ only in the second name part.
   for(Int d = 2; d >= 1; d--) for(Int f = 1; f >= 0; f--) for(Int h = 1; h >= 0; h--) SkyA[d - 1][f][h] = getSky(0, 1, 0, d, 0, f, 0, h);
   for(Int d = 2; d >= 1; d--) for(Int f = 1; f >= 0; f--) for(Int h = 1; h >= 0; h--) SkyB[d - 1][f][h] = getSky(0, 0, 0, d, 0, f, 0, h);
   // The index order is g, e, f, h while the name order is e, f, g, h. Code that reads SkyC or
   // SkyD must follow the array order; swapped indices would still compile and select another
   // technique.
   for(Int g = 1; g >= 0; g--) for(Int e = 1; e >= 0; e--) for(Int f = 1; f >= 0; f--) for(Int h = 1; h >= 0; h--)
      SkyC[g][e][f][h] = getSky(0, 1, 0, 0, e, f, g, h);
   for(Int g = 1; g >= 0; g--) for(Int c = 1; c >= 0; c--) for(Int e = 1; e >= 0; e--) for(Int f = 1; f >= 0; f--) for(Int h = 1; h >= 0; h--)
      SkyD[g][c][e][f][h] = getSky(0, 0, c, 0, e, f, g, h);
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--) for(Int d = 1; d >= 0; d--)
      SunRays[a][b][c][d] = getSunRays(a, b, c, d);

   AtmospherePos = Required("AtmospherePos"); AtmosphereViewRange = Required("AtmosphereViewRange");
   AtmosphereLightPos = Required("AtmosphereLightPos"); AtmospherePlanetRadius = Required("AtmospherePlanetRadius");
   AtmosphereRayleighScattering = Required("AtmosphereRayleighScattering"); AtmosphereRadius = Required("AtmosphereRadius");
   AtmosphereAltScaleRay = Required("AtmosphereAltScaleRay"); AtmosphereAltScaleMie = Required("AtmosphereAltScaleMie");
   AtmosphereMieExtinction = Required("AtmosphereMieExtinction"); AtmosphereLightScale = Required("AtmosphereLightScale");
   AtmosphereFogReduce = Required("AtmosphereFogReduce"); AtmosphereFogReduceDist = Required("AtmosphereFogReduceDist");
   AtmosphereDarken = Required("AtmosphereDarken");
   for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--) Atmosphere[b][c] = getAtmosphere(0, b, c);
}

void MainShaderClass::linkShadows()
{
   // Builds "ShdStep[5]" down to "ShdStep[0]", each a required constant of its own.
   for(Int i = 5; i >= 0; i--) ShdStep[i] = Required(((Str8("ShdStep[") += i) += ']').data());
   ShdJitter = Required("ShdJitter"); ShdRange = Required("ShdRange"); ShdRangeMulAdd = Required("ShdRangeMulAdd");
   ShdGeom = Required("ShdGeom"); ShdCloud = Required("ShdCloud");
   // The one constant linked through optional: when it is undeclared the pointer refers to
   // ParamSpare, so the write of 0 below needs no test and reaches no shader.
   ShdDual = optional("ShdDual");
   Write(ShdDual, 0.0f);
   ShdOpacity = Required("ShdOpacity"); ShdMatrix = Required("ShdMatrix");
   for(Int i = 5; i >= 0; i--) ShdMatrix4[i] = Required(((Str8("ShdMatrix4[") += i) += ']').data());
   // The names contain these numbers while the table is indexed by position, so index 2 selects
   // the technique named with 8. Changing an entry requires a technique of that name in the shader
   // file.
   constexpr Int blurTaps[4] = {4, 6, 8, 12};
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int k = 3; k >= 0; k--)
      ShdBlur[a][b][k] = get(TechniqueName("ShdBlur", a, b, 1, 0, blurTaps[k]));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) ShdBlurX[a][b] = get(TechniqueName("ShdBlurX", a, b, 1, 0, 2));
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) ShdBlurY[a][b] = get(TechniqueName("ShdBlurY", a, b, 1, 0, 2));
   for(Int a = 1; a >= 0; a--) ShdBlurJitter[a] = get(TechniqueName("ShdBlurJitter", a, 1));
}

// Links the techniques for clearing, shadow and light passes. Several tables have an index that is
// filled only at 0 here; the matching getters above accept the other values.
void MainShaderClass::linkDeferred()
{
   for(Int a = 1; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--) for(Int d = 1; d >= 0; d--)
      ClearDeferred[a][b][c][d] = get(TechniqueName("ClearDeferred", a, b, c, d));
   ClearLight = get("ClearLight");
   // The first part runs from 1 to 6 and is stored one lower, so getShdDir(1, b, false) lands in
   // ShdDir[0][b][0].
   for(Int a = 6; a >= 1; a--) for(Int b = 1; b >= 0; b--) ShdDir[a - 1][b][0] = getShdDir(a, b, false);
   ShdPoint[0] = getShdPoint(false);
   ShdCone[0]  = getShdCone(false);
   // Covers 18 combinations. Each links one technique for four of the light types and two for the
   // cone, 108 in all.
   for(Int a = 2; a >= 0; a--) for(Int c = 2; c >= 0; c--) for(Int d = 1; d >= 0; d--)
   {
      DrawLightDir    [a][0][c][d] = getDrawLightDir    (a, 0, c, d);
      DrawLightPoint  [a][0][c][d] = getDrawLightPoint  (a, 0, c, d);
      DrawLightPointEx[a][0][c][d] = getDrawLightPointEx(a, 0, c, d);
      DrawLightLinear [a][0][c][d] = getDrawLightLinear (a, 0, c, d);
      for(Int e = 1; e >= 0; e--) DrawLightCone[a][0][c][d][e] = getDrawLightCone(a, 0, c, d, e);
   }
   for(Int a = 6; a >= 0; a--) for(Int c = 1; c >= 0; c--) for(Int d = 1; d >= 0; d--) for(Int e = 1; e >= 0; e--) for(Int f = 1; f >= 0; f--)
      ApplyLight[a][0][c][d][e][f] = getApplyLight(a, 0, c, d, e, f);
}

void MainShaderClass::linkParticles()
{
   ParticleFrames = Required("ParticleFrames");
   // When a is 1 both values of e request the variant with 0, so the two entries hold the same
   // technique and callers can index by e without a special case. The fourth name part is always 1
   // here and 0 in ParticleSingle below.
   for(Int a = 8; a >= 0; a--) for(Int b = 2; b >= 0; b--) for(Int c = 2; c >= 0; c--) for(Int d = 1; d >= 0; d--) for(Int e = 1; e >= 0; e--)
      Particle[a][b][c][d][e] = get(TechniqueName("Particle", a, b, c, 1, d, a == 1 ? 0 : e));
   for(Int a = 1; a >= 0; a--) ParticleSingle[a] = get(TechniqueName("Particle", 0, 0, 0, 0, 0, a));
   // The only family linked through find instead of get. Allow for null entries when using this
   // table.
   for(Int a = 2; a >= 0; a--) for(Int b = 1; b >= 0; b--) for(Int c = 1; c >= 0; c--)
      ParticleI[a][b][c] = find(TechniqueName("ParticleI", a, b, c));
}

// Binds the renderer's current shadow maps to the shader slots: the first and third slot share
// shadowMap, the second takes shadowMap1. The null tests let it run before linking and cover the
// third slot, which may not exist.
void ResetShaderImageSlots()
{
   if(Sh.ShdMap[0]) Sh.ShdMap[0]->set(Renderer.shadowMap);
   if(Sh.ShdMap[2]) Sh.ShdMap[2]->set(Renderer.shadowMap);
   if(Sh.ShdMap[1]) Sh.ShdMap[1]->set(Renderer.shadowMap1);
}

// Joins the numbers into one technique name with no separator, so parts are best kept to one
// digit: 1 followed by 12 would read the same as 11 followed by 2.
Str8 ShaderDefaultName(Int a0, Int a1, Int a2, Int a3, Int a4, Int a5, Int a6, Int a7, Int a8, Int a9, Int a10, Int a11,
                       Int a12, Int a13, Int a14, Int a15)
{
   Str8 name;
   name.reserve(11);
   for(const Int part : {a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14}) name += part;
   // A negative last value means the name has no sixteenth part. Fifteen zeros with a15 = -1 give
   // a name of 15 characters, and a15 = 0 gives 16, which is a different technique.
   if(a15 >= 0) name += a15;
   return name;
}

} // namespace TG
