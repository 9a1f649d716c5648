// colorprofiles FOLDER: writes the content colour profiles the display's colour management reads,
// "Color/sRGB.icc" and "Color/DisplayP3.icc" (the Display P3 primaries with the sRGB curve), below FOLDER.
#include <lcms2.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Returns a profile the caller must close, or null if the curve or the profile could not be made.
// A description that can't be set is not treated as a failure, since the colours do not depend on
// it.
cmsHPROFILE DisplayP3()
{
   const cmsCIExyY white{0.3127, 0.3290, 1.0};  // D65
   const cmsCIExyYTRIPLE primaries{{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}};
   // The curve is ((x + 0.055) / 1.055)^2.4 from 0.04045 up and x / 12.92 below; both pieces give
   // about 0.00313 where they meet.
   const cmsFloat64Number srgb[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045}; // type 4: the sRGB curve
   cmsToneCurve *const curve = cmsBuildParametricToneCurve(nullptr, 4, srgb);
   if(!curve) return nullptr;
   // All three channels share one curve. The profile keeps its own copy, so the curve is freed
   // once, whether or not the profile was made.
   cmsToneCurve *curves[3] = {curve, curve, curve};
   cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
   cmsFreeToneCurve(curve);
   if(!profile) return nullptr;
   cmsMLU *const description = cmsMLUalloc(nullptr, 1);
   if(description && cmsMLUsetASCII(description, "en", "US", "Display P3")) cmsWriteTag(profile, cmsSigProfileDescriptionTag, description);
   if(description) cmsMLUfree(description);
   return profile;
}

bool Save(cmsHPROFILE profile, const fs::path &target)
{
   // With a null buffer the call only reports the size needed; the second call fills a buffer of
   // that size.
   cmsUInt32Number size = 0;
   if(!profile || !cmsSaveProfileToMem(profile, nullptr, &size) || !size) return false;
   std::vector<char> bytes(size);
   if(!cmsSaveProfileToMem(profile, bytes.data(), &size)) return false;
   std::error_code e;
   fs::create_directories(target.parent_path(), e);
   const fs::path part = target.string() + ".part";
   {
      std::ofstream out(part, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), std::streamsize(size));
      if(!out.good()) return false;
   }
   fs::rename(part, target, e);
   return !e;
}

} // namespace

int main(int argc, char **argv)
{
   if(argc != 2) { std::fprintf(stderr, "usage: colorprofiles FOLDER\n"); return 2; }
   const fs::path folder = fs::path(argv[1]) / "Color";
   cmsHPROFILE srgb = cmsCreate_sRGBProfile(), p3 = DisplayP3();
   // Save refuses a null profile and does not close the one it gets, so both are closed below
   // whatever happened. If the first save fails, the second is not tried.
   const bool ok = Save(srgb, folder / "sRGB.icc") && Save(p3, folder / "DisplayP3.icc");
   if(srgb) cmsCloseProfile(srgb);
   if(p3) cmsCloseProfile(p3);
   if(!ok) { std::fprintf(stderr, "colorprofiles: a profile could not be written below %s\n", folder.c_str()); return 1; }
   return 0;
}
