// A picture through the whole import as a document shows it: the bytes as a file named ".tga",
// Image::import's pick by content with its TGA fallback and the conversion to sRGB bytes, then the
// document backend's texture store (bounded by TG_RMLUI_TEXTURE_MAX, scaled with alpha weighting,
// premultiplied) up to its upload, which fails cleanly without a device. A clean true or false is
// an answer; a crash, a sanitizer report, or a picture imported in another form than the sRGB
// bytes of one mip it promises, is a finding.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "RmlUi/RmlUiBackend.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

using namespace TG;

namespace {

std::string PicturePath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   FillSRGBTables();
   setenv("TG_RMLUI_TEXTURE_MAX", "48", 1);
   RmlUiBackend::Init();                   // fails without a device, having read the texture limit
   PicturePath = (std::filesystem::temp_directory_path() / ("fuzz_picture_" + std::to_string(getpid()) + ".tga")).string();
   std::atexit([] { std::error_code e; std::filesystem::remove(PicturePath, e); });
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size > (1u << 22)) return 0;
   std::ofstream(PicturePath, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(data), std::streamsize(size));
   const Str path = FromUTF8(PicturePath.c_str());
   Image image;
   // The engine's own image files may hold an empty picture, which imports as an empty image.
   const Bool imported = image.import(path, IMAGE_MEMORY);
   if(imported && image.type != IMAGE_NONE && (image.type != IMAGE_R8G8B8A8_SRGB || image.w < 1 || image.h < 1 || image.mips != 1)) std::abort();
   image.del();
   RmlUiBackend::TallgrimRenderInterface render;
   Rml::Vector2i dimensions;
   if(const Rml::TextureHandle texture = render.LoadTexture(dimensions, PicturePath))
   {
      if(dimensions.x < 1 || dimensions.y < 1) std::abort();
      render.ReleaseTexture(texture);
   }
   return 0;
}
