// HDR output: what kind of swapchain the display has, the luminance scales of linear scRGB output
// and the one parameter of the renderer's arctangent tone curve.
#include "Graphics/Display/Display.h"

#include "Application/Seams.h"
#include "Graphics/Display/DisplayParams.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Misc/Log.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace TG {

namespace {

constexpr Flt NitsPerUnit = 80;            // 1.0 in the shaders

// A nits switch: unset or empty keeps the fallback; text that is no number counts as 0.
Dbl Nits(CChar8 *name, Dbl fallback)
{
   CChar8 *const text = Platform::GetEnv(name);
   if(!text || !*text) return fallback;
   return std::strtod(text, nullptr);
}

Str8 ThreeDecimals(Dbl v)
{
   char text[64];
   std::snprintf(text, sizeof(text), "%.3f", v);
   return Str8(text);
}

} // namespace

// Finds m with atan(8m) / m = h by bisection, where h follows from the ratio r and the contrast c.
// For r = 1 the terms cancel and h is 1 at whatever contrast. When it returns false, m is not a
// usable result and may not have been written.
Bool SolveToneMapAtanMul(Dbl r, Dbl c, Dbl &m)
{
   Dbl h = r;
   // Near zero contrast the formula below would divide by almost nothing. Its limit there is 0.5 +
   // 0.5 * (2r - 1) = r, which is the value h already has.
   if(c >= 1.0 / 16384)
   {
      const Dbl l = c / std::sqrt(c * c + 1) * (2 * r - 1);
      // The square root below needs l * l under 1. With c = 1 and r = 2, l is about 2.12, so there
      // is no solution.
      if(l * l >= 1) return false;
      h = 0.5 + 0.5 * l / (c * std::sqrt(1 - l * l));
   }
   Dbl lo = 0, hi = 16;
   m = 8;
   for(Int round = 0; round < 256; round++)
   {
      const Dbl sum = lo + hi;
      m = sum / 2;
      const Dbl v = std::atan(4 * sum) * 2 / sum; // atan(8m) / m
      // The function falls as m grows, so a value above h means the root lies higher. An h above
      // about 7.42, which is atan(0.5) / 0.0625, ends in the failing branch.
      if(v > h) lo = m;
      else if(v == h) break;
      else if(m > 0.0625) hi = m;
      else return false;                   // atan(8m) / m reaches 8 only as m falls to 0
   }
   return true;
}

void Display::setupHdr()
{
   SeamCalled("Display.setupHdr");
   const VkFormat format = VkSwapchainFormat.format;
   outputKind = format == VK_FORMAT_R16G16B16A16_SFLOAT ? 2 : format == VK_FORMAT_A2B10G10R10_UNORM_PACK32 ? 1 : 0;
   // Both the format and the colour space must match; a float swapchain in another colour space
   // keeps outputKind 2 but gets the neutral scales below.
   if(format == VK_FORMAT_R16G16B16A16_SFLOAT && VkSwapchainFormat.colorSpace == VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT)
   {
      hdrActive = true;
      Dbl peak = Nits("TG_VK_HDR_MAX_NITS", 600);
      peak = peak >= 10000 ? 10000 : std::max(peak, 80.0);
      Dbl white = Nits("TG_VK_HDR_WHITE_NITS", 80);
      // White is held between 80 and the peak, so peakScale / whiteScale does not drop below 1.
      white = white >= peak ? peak : std::max(white, 80.0);
      const Bool calibrated = Platform::GetEnv("TG_VK_HDR_MAX_NITS") != nullptr;
      calibratedPeak = calibrated ? Flt(peak) : 0;
      peakScale = Flt(peak / NitsPerUnit);
      whiteScale = Flt(white / NitsPerUnit);
      Str line = Str("Vulkan HDR: linear scRGB, tone-map max=") + ThreeDecimals(peak) + " nits, SDR white=" + ThreeDecimals(white) + " nits";
      if(!calibrated) line += " (portable defaults; set TG_VK_HDR_MAX_NITS/TG_VK_HDR_WHITE_NITS to calibrate)";
      LogLine(line);
   }
   else
   {
      hdrActive = false;
      peakScale = 1;
      calibratedPeak = 0;
      whiteScale = 1;
   }
   // Has to come last, as it reads the two scales set above.
   updateToneMap();
}

void Display::updateToneMap()
{
   const Dbl r = std::max(highPrecision ? Dbl(peakScale) / whiteScale : 1.0, 0.0);
   // The solve and the parameter upload run only when the ratio has changed. If the solve fails,
   // the shader keeps its former value and toneMapValid turns the curve off.
   if(Flt(r) != toneRatio)
   {
      toneRatio = Flt(r);
      Dbl m;
      if(SolveToneMapAtanMul(r, toneContrast, m))
      {
         const Flt value = Flt(m);
         SetParamPadded(FindShaderParam("ToneMapAtanMul"), &value, sizeof(value));
         toneMapValid = true;
      }
      else toneMapValid = false;
   }
   toneMapActive = toneMapWanted && toneMapValid;
}

} // namespace TG
