/*
 * Writes raw RGB pixels to a PNG file through libpng, and lays out an RmlUi document off screen to
 * find where one of its elements lies. The two functions share no state, and both report failure
 * by returning false.
 */
#include "window_shots.h"

#include <RmlUi/Core.h>

#include <png.h>

#include <cstdio>
#include <memory>

namespace WindowShots {

bool writePng(const std::string &path, const int width, const int height, const std::vector<unsigned char> &rgb)
{
   // The buffer must hold exactly three bytes a pixel, so 2 x 2 needs 12; the row pointers below
   // rely on it.
   if(width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3) return false;
   const std::unique_ptr<std::FILE, int (*)(std::FILE *)> file(std::fopen(path.c_str(), "wb"), std::fclose);
   if(!file) return false;
   png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
   png_infop info = png ? png_create_info_struct(png) : nullptr;
   if(!info)
   {
      png_destroy_write_struct(&png, nullptr);
      return false;
   }
   // libpng reports an error by jumping back here, so this must be set before the first call that
   // writes.
   if(setjmp(png_jmpbuf(png)))
   {
      png_destroy_write_struct(&png, &info);
      return false;
   }
   png_init_io(png, file.get());
   png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
   png_write_info(png, info);
   for(int y = 0; y < height; ++y) png_write_row(png, rgb.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width) * 3);
   png_write_end(png, nullptr);
   png_destroy_write_struct(&png, &info);
   return true;
}

// Starts and shuts down RmlUi within the call, so the numbers are copied into box before Shutdown
// frees the element. An element without width or height counts as not found.
bool documentBox(const std::string &rml, const char *id, const int width, const int height, Box &box)
{
   if(!Rml::Initialise()) return false;
   bool found = false;
   if(Rml::Context *context = Rml::CreateContext("layout", {width, height}))
   {
      context->SetDensityIndependentPixelRatio(1.0f);
      if(Rml::ElementDocument *document = context->LoadDocument(rml))
      {
         document->Show();
         context->Update();
         if(Rml::Element *element = document->GetElementById(id))
         {
            const Rml::Vector2f at = element->GetAbsoluteOffset(Rml::BoxArea::Border);
            const Rml::Vector2f size = element->GetBox().GetSize(Rml::BoxArea::Border);
            box = {at.x, at.y, size.x, size.y};
            found = size.x > 0 && size.y > 0;
         }
      }
   }
   Rml::Shutdown();
   return found;
}

} // namespace WindowShots
