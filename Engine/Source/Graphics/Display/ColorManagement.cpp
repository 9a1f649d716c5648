// Colour management: a 64 x 64 x 64 table from the content's colour space to the monitor's
// profile, built when the setting or the monitor's profile changes, and the frame end's pass that
// draws the colour-managed intermediate target through it into the swapchain.
#include "Graphics/Display/ColorTransform.h"
#include "Graphics/Display/Display.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DisplayParams.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/Pixel/PixelAccess.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Hash.h"
#include "Misc/Number.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Misc/LibraryCalls.h"
#include "Platform/Window.h"

#include <lcms2.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace TG {

namespace {

constexpr Int LutSize = 64;
constexpr Int LutTolerance = 384;          // in 16-bit units: a table within it of the identity changes nothing

// Little CMS is opened by the first colour transform, not at the program's load: the launcher's
// first frame has none. Debian's liblcms2-2, the runtime of liblcms2-dev whose header this file is
// built against.
constexpr const char *LcmsLibrary = "liblcms2.so.2";

#define TG_LCMS_CALLS(X) \
   X(cmsOpenProfileFromMem) X(cmsCloseProfile) X(cmsGetColorSpace) X(cmsCreateTransform) X(cmsDeleteTransform) X(cmsDoTransform)

TG_LIBRARY_CALLS(LcmsCalls, TG_LCMS_CALLS);

// Null when the library or one of its calls is missing (logged once): then no transform is made.
const LcmsCalls *LoadLcms()
{
   static const LcmsCalls *const calls = OpenLibraryCalls<LcmsCalls>(LcmsLibrary, "Color", "colours are not managed");
   return calls;
}

// Only where a profile or transform exists, which LoadLcms gave the calls for.
const LcmsCalls &Lcms() { return *LoadLcms(); }

// The profile's identity: "icc:" and the SHA-256 of its bytes in hex; empty for no profile.
Str8 ProfileIdentity(const std::vector<std::uint8_t> &bytes)
{
   if(bytes.empty()) return Str8();
   SHA256 sha;
   sha.update(bytes.data(), Int(bytes.size()));
   return Str8(Str("icc:") += BytesToHex(sha.finish(), 32));
}


// The table's image: 16-bit float when the swapchain is of that precision, else 10-bit and the
// fallbacks from there.
Bool CreateLutImage(Image &lut)
{
   if(ImageTypeInfos[Renderer.swapchainColor.hwType].highPrecision)
      for(IMAGE_TYPE type : {IMAGE_F16_3, IMAGE_F16_4})
         if(lut.create(LutSize, LutSize, LutSize, type, IMAGE_3D, 1, false)) return true;
   return lut.create(LutSize, LutSize, LutSize, IMAGE_R10G10B10A2, IMAGE_3D, 1, true);
}

// The table filled from the transform; false when it stays within the tolerance of the identity.
Bool FillLut(Image &lut, const ColorTransform &transform)
{
   constexpr Int colors = LutSize * LutSize * LutSize;
   std::vector<UShort> in(size_t(colors) * 3), out(size_t(colors) * 3);
   for(Int z = 0, i = 0; z < LutSize; z++)
      for(Int y = 0; y < LutSize; y++)
         for(Int x = 0; x < LutSize; x++, i += 3) { in[i] = ColorLUTInput(x); in[i + 1] = ColorLUTInput(y); in[i + 2] = ColorLUTInput(z); }
   transform.translate(in.data(), out.data(), colors); // one call: the same result as per colour, without the hitch
   Bool differs = false;
   if(!lut.lock(LOCK_WRITE)) return false;
   for(Int z = 0, i = 0; z < LutSize; z++)
      for(Int y = 0; y < LutSize; y++)
         for(Int x = 0; x < LutSize; x++, i += 3)
         {
            for(Int c = 0; c < 3; c++) differs |= std::abs(Int(out[i + c]) - Int(in[i + c])) > LutTolerance;
            Byte *const texel = lut.lockData + z * lut.pitch2 + y * lut.pitch + x * ImageTypeInfos[lut.hwType].bytePP;
            SetPixelVec4(texel, lut.type, lut.hwType, Vec4(out[i] / 65535.0f, out[i + 1] / 65535.0f, out[i + 2] / 65535.0f, 1));
         }
   lut.unlock();
   return differs;
}

// A view through which shaders read and write linear values: an sRGB format, or floats.
Bool LinearView(IMAGE_TYPE type) { return IsSRGB(type) || type == IMAGE_F16_4 || type == IMAGE_F16_3 || type == IMAGE_F32_4 || type == IMAGE_F32_3; }

Bool LinkLutShaders(Shader *(&variants)[16])
{
   if(variants[15]) return true;
   for(Int i = 0; i < 16; i++)
      if(!(variants[i] = Sh.shader ? Sh.shader->find(TechniqueName("ColorLUT", i >> 3 & 1, i >> 2 & 1, i >> 1 & 1, i & 1)) : nullptr))
      {
         for(Shader *&v : variants) v = nullptr;
         return false;
      }
   return true;
}

} // namespace

// v x 65535 + 0.5 truncated, for v = step / 63: in integers, (step x 65535 + 31) / 63 is the same
// value, since step x 65535 is whole and no multiple of 63 lies between it + 31 and it + 31.5.
UShort ColorLUTInput(Int step)
{
   const Int clamped = std::clamp(step, 0, LutSize - 1);
   return UShort((clamped * 65535 + (LutSize - 1) / 2) / (LutSize - 1));
}

CChar8 *ColorProfileFile(Byte kind) { return kind == 1 ? "Color/sRGB.icc" : kind == 2 ? "Color/DisplayP3.icc" : nullptr; }

void ColorTransform::del()
{
   if(transform) Lcms().cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform));
   if(monitor) Lcms().cmsCloseProfile(static_cast<cmsHPROFILE>(monitor));
   if(source) Lcms().cmsCloseProfile(static_cast<cmsHPROFILE>(source));
   transform = monitor = source = nullptr;
}

Bool ColorTransform::createFrom(const Byte *sourceProfile, Int sourceSize, const Byte *monitorProfile, Int monitorSize)
{
   del();
   if(!sourceProfile || sourceSize <= 0 || !monitorProfile || monitorSize <= 0 || !LoadLcms()) return false;
   const LcmsCalls &lcms = Lcms();
   monitor = lcms.cmsOpenProfileFromMem(monitorProfile, cmsUInt32Number(monitorSize));
   source = lcms.cmsOpenProfileFromMem(sourceProfile, cmsUInt32Number(sourceSize));
   if(monitor && source && lcms.cmsGetColorSpace(static_cast<cmsHPROFILE>(monitor)) == cmsSigRgbData &&
      lcms.cmsGetColorSpace(static_cast<cmsHPROFILE>(source)) == cmsSigRgbData)
      transform = lcms.cmsCreateTransform(static_cast<cmsHPROFILE>(source), TYPE_RGB_16, static_cast<cmsHPROFILE>(monitor), TYPE_RGB_16,
                                     INTENT_PERCEPTUAL, cmsFLAGS_HIGHRESPRECALC);
   if(transform) return true;
   del();
   return false;
}

Bool ColorTransform::create(Byte kind, const Byte *monitorProfile, Int size)
{
   del();
   CChar8 *const name = ColorProfileFile(kind);
   if(!name) return false;
   File f;
   if(!f.read(Str(name))) return false;    // the mounted paks first, else the disk
   std::vector<Byte> bytes(size_t(std::max<Long>(f.size(), 0)));
   if(bytes.empty() || !f.get(bytes.data(), Int(bytes.size()))) return false;
   return createFrom(bytes.data(), Int(bytes.size()), monitorProfile, size);
}

void ColorTransform::translate(const UShort *rgb, UShort *out, Int colors)const
{
   if(transform && colors > 0) Lcms().cmsDoTransform(static_cast<cmsHTRANSFORM>(transform), rgb, out, cmsUInt32Number(colors));
}

void Display::updateColorLUT()
{
   SeamCalled("Display.updateColorLUT");
   const ScopedSyncLock guard(GpuLock);
   std::vector<std::uint8_t> profile;
   if(colorManagement && VkLogicalDevice) profile = Platform::WindowICCProfile(App.window.handle);
   const Str8 identity = ProfileIdentity(profile);
   if(colorManagement != lutSetting || Compare(identity, lutProfile) != 0)
   {
      lutSetting = colorManagement;
      lutProfile = identity;
      lutBuilds++;
      Bool keep = false;
      ColorTransform transform;
      if(colorManagement && !profile.empty() && transform.create(colorManagement, profile.data(), Int(profile.size())) && CreateLutImage(colorLUT))
         keep = FillLut(colorLUT, transform) && LinkLutShaders(effects.colorLUT);
      transform.del();
      if(!keep) colorLUT.del();
   }
   colorCorrection = colorLUT.vkImage ? &colorLUT : nullptr;
   if(!VkLogicalDevice) return;            // no targets to route
   if(!Renderer.setMainPair())             // an intermediate target could not be made: straight to the swapchain
   {
      colorLUT.del();
      colorCorrection = nullptr;
      Renderer.setMainPair();
   }
}

void VkColorLUTPass()
{
   if(!D.colorCorrection || Renderer.main != &Renderer.lutColor || !D.effects.colorLUT[15]) return;
   ImageRT &source = Renderer.lutColor, &dest = Renderer.swapchainColor;
   const AlphaMode alpha = SetAlphaMode(ALPHA_NONE);
   if(ShaderImage *const vol = FindShaderImage("Vol")) vol->set(D.colorCorrection);
   const Flt n = Flt(D.colorCorrection->w);
   const Vec2 size((n - 1) / n, 0.5f / n);
   SetParamPadded(FindShaderParam("ImgSize"), &size, sizeof(size));
   const Bool both = ImageTypeInfos[source.hwType].highPrecision && ImageTypeInfos[dest.hwType].highPrecision;
   const Bool dither = D.dither && !ImageTypeInfos[dest.hwType].highPrecision;
   const Bool sourceTwin = source.twinView && !both, destTwin = dest.twinView && !both;
   // The table is built on encoded values: a source read through a view that decodes is encoded
   // again before the lookup, and a result written through a view that encodes is decoded first.
   const Bool sourceDecodes = !sourceTwin && LinearView(source.hwType), destEncodes = !destTwin && LinearView(dest.hwType);
   if(sourceTwin) source.swapView();
   if(destTwin) dest.swapViewFormat();
   dest.discard();
   Renderer.setTargets(&dest, nullptr, nullptr, nullptr, nullptr);
   if(ShaderImage *const img = FindShaderImage("Img")) img->set(&source);
   if(dither) if(ShaderImage *const noise = FindShaderImage("Img1")) noise->set(&Renderer.blueNoise);
   D.effects.colorLUT[8 * both + 4 * dither + 2 * sourceDecodes + destEncodes]->drawUV();
   if(sourceTwin) source.swapView();
   if(destTwin) dest.swapViewFormat();
   SetAlphaMode(alpha);
   Renderer.setTargets(Renderer.curMain, nullptr, nullptr, nullptr, Renderer.curMainDepth);
}

} // namespace TG
