// FreeType faces and glyphs for the font engine. Lengths from FreeType are 26.6 fixed point; a
// face's current size is state of the face, so every glyph or kerning call sets it again first.
#include "FontSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MULTIPLE_MASTERS_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include "HarfBuzzCache.h"
#include "RmlUi/Core/Log.h"

namespace TG {

namespace {

// Null until Initialise succeeds and again after Shutdown. FT_Done_FreeType also destroys the
// faces still open, so no FT_Face may be used after Shutdown.
FT_Library library = nullptr;

constexpr uint32_t ReplacementKey = 0xFFFD;
constexpr FT_Pos   GlyphSideEms   = 8;     // an outline wider or taller than this many ems at its size is not rendered
constexpr FT_Pos   GlyphSideFloor = 64;    // pixels: the bound at the smallest sizes

// A hostile outline can span thousands of pixels at any size, and its bitmap, its copy and the
// atlas page holding it would cost hundreds of megabytes: such a glyph keeps its metrics only.
bool OutlineTooLarge(const FT_Face face, const FT_GlyphSlot slot)
{
   // Only an outline can be measured before rendering; a bitmap slot already has its pixels. The
   // control box also counts off-curve points, so it may exceed the drawn shape but never cuts it
   // short.
   if(slot->format != FT_GLYPH_FORMAT_OUTLINE || !face->size) return false;
   FT_BBox box;
   FT_Outline_Get_CBox(&slot->outline, &box);
   const FT_Pos ppem = std::max<FT_Pos>(face->size->metrics.x_ppem, face->size->metrics.y_ppem);
   // At 16 pixels per em the limit is 8 * 16 = 128 pixels, 8192 in 26.6. At 6 it would be 48, so
   // the floor raises it to 64 pixels, 4096 in 26.6.
   const FT_Pos limit = std::max(GlyphSideFloor, GlyphSideEms * ppem) * 64;   // 26.6
   return box.xMax - box.xMin > limit || box.yMax - box.yMin > limit;
}

// FreeType leaves the family or style name null when a face has none, while "%s" and a string
// assignment need a real pointer.
const char *nameOf(const char *name) { return name ? name : ""; }

// Weight and width of one named instance, each a 16.16 coordinate kept as a 16-bit whole number.
uint16_t designValue(const FT_Var_Named_Style &style, const FT_UInt numAxes, const int axis)
{
   // 0 means that the face has no such axis; ListNamedInstances replaces it with the normal weight
   // or width.
   if(axis < 0 || FT_UInt(axis) >= numAxes) return 0;
   // 700.0 is stored as 45875200 and gives 700; a fraction is dropped, so 62.5 gives 62.
   return uint16_t(style.coords[axis] / 65536);
}

// A hollow box drawn when the face has no U+FFFD: the border at 0xDD, the inside clear.
void addReplacementGlyph(const int32_t size, FontGlyphMap &glyphs)
{
   // Size 24 gives a box 8 wide and 16 high with an advance of 10. The top bearing equals the
   // height, so the box stands on the baseline.
   const int32_t w = size / 3, h = (2 * size) / 3;
   Rml::FontGlyph &glyph = glyphs[ReplacementKey];
   glyph.bearing = {1, h};
   glyph.advance = w + 2;
   glyph.bitmap_dimensions = {w, h};
   glyph.color_format = Rml::ColorFormat::A8;
   // Size 2 gives width 0 and height 1: the entry stays in the map with its metrics but owns no
   // pixels.
   if(w <= 0 || h <= 0) return;
   glyph.bitmap_owned_data = std::make_unique<Rml::byte[]>(size_t(w) * size_t(h));
   Rml::byte *const pixels = glyph.bitmap_owned_data.get();
   for(int32_t y = 0; y < h; ++y)
      for(int32_t x = 0; x < w; ++x)
         pixels[size_t(y) * size_t(w) + size_t(x)] = (x == 0 || y == 0 || x == w - 1 || y == h - 1) ? 0xDD : 0;
   glyph.bitmap_data = pixels;
}

void expandMono(const FT_Bitmap &bitmap, const int32_t width, const int32_t height, Rml::byte *destination)
{
   // One bit per pixel, the leftmost in the highest bit: x = 10 tests 0x20 of byte 1. Set bits
   // become full coverage, so the result is an ordinary A8 bitmap.
   for(int32_t y = 0; y < height; ++y)
   {
      const unsigned char *const row = bitmap.buffer + ptrdiff_t(y) * bitmap.pitch;
      for(int32_t x = 0; x < width; ++x)
         destination[size_t(y) * size_t(width) + size_t(x)] = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
   }
}

void copyRows(const FT_Bitmap &bitmap, const int32_t rowBytes, const int32_t height, Rml::byte *destination)
{
   // FreeType may pad its rows, so pitch can be larger than rowBytes. The destination is packed,
   // which rules out one copy of the whole block.
   for(int32_t y = 0; y < height; ++y)
      std::memcpy(destination + size_t(y) * size_t(rowBytes), bitmap.buffer + ptrdiff_t(y) * bitmap.pitch, size_t(rowBytes));
}

// Fills the glyph's pixels from the rendered slot; its dimensions are already the final ones.
void convertPixels(const FT_Face face, const FT_Bitmap &bitmap, Rml::FontGlyph &glyph, const float bitmapScale)
{
   const int32_t width = glyph.bitmap_dimensions.x, height = glyph.bitmap_dimensions.y;
   const bool shrink = bitmapScale < 1.f;
   const unsigned char mode = bitmap.pixel_mode;
   // DownscaleBitmap reads at least one whole byte per pixel, so packed bits cannot go through it.
   // The glyph then keeps its metrics without pixel data.
   if(mode == FT_PIXEL_MODE_MONO && shrink)
   {
      Rml::Log::Message(Rml::Log::LT_WARNING, "Unable to render glyph on the font face '%s %s': bitmap scaling unsupported in mono pixel mode.",
                        nameOf(face->family_name), nameOf(face->style_name));
      return;
   }
   // The remaining FreeType modes lay out their pixels in ways that none of the three conversions
   // below can read.
   if(mode != FT_PIXEL_MODE_MONO && mode != FT_PIXEL_MODE_GRAY && mode != FT_PIXEL_MODE_BGRA)
   {
      Rml::Log::Message(Rml::Log::LT_WARNING, "Unable to render glyph on the font face '%s %s': unsupported pixel mode (%d).",
                        nameOf(face->family_name), nameOf(face->style_name), int(mode));
      return;
   }
   if(!bitmap.buffer) return;   // a bitmap font may size a glyph and give it no rows
   const bool colour = mode == FT_PIXEL_MODE_BGRA;
   const int32_t channels = colour ? 4 : 1;
   glyph.color_format = colour ? Rml::ColorFormat::RGBA8 : Rml::ColorFormat::A8;
   // The glyph owns this buffer and bitmap_data only points into it. A copy is needed because the
   // slot's bitmap is overwritten by the next glyph loaded on the face.
   glyph.bitmap_owned_data = std::make_unique<Rml::byte[]>(size_t(width) * size_t(height) * size_t(channels));
   Rml::byte *const pixels = glyph.bitmap_owned_data.get();
   glyph.bitmap_data = pixels;
   if(mode == FT_PIXEL_MODE_MONO)
      expandMono(bitmap, width, height, pixels);
   else if(shrink)
      FontSource::DownscaleBitmap(pixels, width, height, bitmap.buffer, int32_t(bitmap.width), int32_t(bitmap.rows), bitmap.pitch, !colour);
   else
      copyRows(bitmap, width * channels, height, pixels);
   // Swapping after the copy or the shrink is enough, since both treat the four channels alike.
   // Alpha stays in place, and the colours stay premultiplied as FreeType delivers them.
   if(colour)
      for(size_t i = 0; i < size_t(width) * size_t(height); ++i) std::swap(pixels[i * 4], pixels[i * 4 + 2]);   // BGRA to RGBA
}

} // namespace

bool FontSource::Initialise()
{
   // Calls are not counted: a second Initialise changes nothing, and a single Shutdown closes the
   // library however often it was initialised.
   if(library) return true;
   const FT_Error error = FT_Init_FreeType(&library);
   if(error == 0) return true;
   Rml::Log::Message(Rml::Log::LT_ERROR, "Failed to initialise FreeType, error %d.", int(error));
   // Leaves the handle null, so a later Initialise starts afresh instead of taking the early
   // return.
   Shutdown();
   return false;
}

void FontSource::Shutdown()
{
   // The cache entries are tied to faces, and closing the library destroys those faces, so the
   // cache has to go first.
   ClearHarfBuzzCache();
   if(library) FT_Done_FreeType(library);
   library = nullptr;
}

FT_Face FontSource::LoadFace(const Rml::byte *const data, const int32_t length, const Rml::String &source, const int32_t faceIndex,
                             const int32_t namedInstance)
{
   FT_Face face = nullptr;
   // A negative length would read past the buffer, and a negative index only counts the faces.
   const FT_Long index = FT_Long(faceIndex & 0xFFFF) | (FT_Long(namedInstance & 0x7FFF) << 16);
   // Face 1 with named instance 3 gives index 0x30001; instance 0 selects the face's default
   // design. Missing data becomes an error code here and so takes the same logged path as a
   // refusal by FreeType.
   const FT_Error error = (!data || length <= 0) ? FT_Err_Invalid_Argument : FT_New_Memory_Face(library, data, FT_Long(length), index, &face);
   if(error)
   {
      Rml::Log::Message(Rml::Log::LT_ERROR, "FreeType error %d while loading face from %s.", int(error), source.c_str());
      return nullptr;
   }
   if(face->charmap) return face;   // FreeType prefers a Unicode map when it opens a face
   // The map is null here when FreeType found no Unicode one. Without any map every character
   // lookup would answer 0, so a face that has no Apple Roman map either is closed and refused.
   if(FT_Select_Charmap(face, FT_ENCODING_APPLE_ROMAN) == 0 && face->charmap) return face;
   Rml::Log::Message(Rml::Log::LT_ERROR, "Font face (from %s) does not contain a Unicode or Apple Roman character map.", source.c_str());
   FT_Done_Face(face);
   return nullptr;
}

bool FontSource::ReleaseFace(const FT_Face face)
{
   if(!face) return false;
   // Must come before FT_Done_Face: the entry is looked up by this pointer, which is dangling once
   // the face is closed.
   ReleaseHarfBuzzFace(face);
   return FT_Done_Face(face) == 0;
}

bool FontSource::ListNamedInstances(const Rml::byte *const data, const int32_t length, const int32_t faceIndex,
                                    std::vector<NamedInstanceInfo> &instances)
{
   FT_Face face = nullptr;
   // Opened without instance bits and only to read the variation data; this temporary face is
   // closed again on every path below.
   if(!data || length <= 0 || FT_New_Memory_Face(library, data, FT_Long(length), FT_Long(faceIndex & 0xFFFF), &face)) return false;
   FT_MM_Var *variations = nullptr;
   // Failure here means that the face has no variation data. The answer is still true with nothing
   // appended, which lets a caller tell a static face from unreadable data.
   if(FT_Get_MM_Var(face, &variations))
   {
      FT_Done_Face(face);
      return true;   // a static face: no instances
   }
   int weightAxis = -1, widthAxis = -1;
   for(FT_UInt axis = 0; axis < variations->num_axis; ++axis)
   {
      if(variations->axis[axis].tag == FT_MAKE_TAG('w', 'g', 'h', 't')) weightAxis = int(axis);
      if(variations->axis[axis].tag == FT_MAKE_TAG('w', 'd', 't', 'h')) widthAxis = int(axis);
   }
   // Without a tagged axis, the first one is read as weight and the second as width. On a face
   // with a single weight axis, index 1 lies past the count, designValue answers 0 and the width
   // becomes 100.
   if(weightAxis < 0) weightAxis = 0;
   if(widthAxis < 0) widthAxis = 1;
   if(variations->num_axis > 0)
      for(FT_UInt i = 0; i < variations->num_namedstyles; ++i)
      {
         const FT_Var_Named_Style &style = variations->namedstyle[i];
         NamedInstanceInfo info;
         info.weight = designValue(style, variations->num_axis, weightAxis);
         info.width = designValue(style, variations->num_axis, widthAxis);
         if(info.weight == 0) info.weight = 400;
         if(info.width == 0) info.width = 100;
         // Counted from 1 because 0 in the instance bits of a face index means the default design.
         info.instance = int32_t(i + 1);
         instances.push_back(info);
      }
   // Sorts the whole vector, including what the caller already had in it. (700, 100), (400, 100),
   // (400, 75) becomes (400, 75), (400, 100), (700, 100); equal pairs keep their order.
   std::stable_sort(instances.begin(), instances.end(), [](const NamedInstanceInfo &a, const NamedInstanceInfo &b) {
      return a.weight != b.weight ? a.weight < b.weight : a.width < b.width;
   });
   // Needs the library handle because FreeType allocated the block with the library's own memory
   // routines.
   FT_Done_MM_Var(library, variations);
   FT_Done_Face(face);
   return true;
}

void FontSource::GetFaceStyle(const FT_Face face, Rml::String *const family, Rml::Style::FontStyle *const style,
                              Rml::Style::FontWeight *const weight)
{
   // Each output is optional, and a null pointer skips it.
   if(family) *family = nameOf(face->family_name);
   if(style) *style = (face->style_flags & FT_STYLE_FLAG_ITALIC) ? Rml::Style::FontStyle::Italic : Rml::Style::FontStyle::Normal;
   if(!weight) return;
   // The OS/2 table holds a numeric weight, finer than the bold flag. It is null for a face
   // without that table, and a weight class of 0 counts as absent too; both fall back to the flag.
   // The table belongs to the face and is not freed here.
   const TT_OS2 *const os2 = static_cast<const TT_OS2 *>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
   if(os2 && os2->usWeightClass != 0)
      *weight = Rml::Style::FontWeight(os2->usWeightClass);
   else
      *weight = (face->style_flags & FT_STYLE_FLAG_BOLD) ? Rml::Style::FontWeight::Bold : Rml::Style::FontWeight::Normal;
}

bool FontSource::SetPixelSize(const FT_Face face, const int32_t size, float &bitmapScale)
{
   // A width of 0 means the same as the height, and a resolution of 0 means 72 dpi, where a point
   // is a pixel: size 16 is passed as 1024. On success bitmapScale is left untouched, which is why
   // callers must set it to 1 first.
   if(FT_Set_Char_Size(face, 0, FT_F26Dot6(size) * 64, 0, 0) == 0) return true;
   if((face->face_flags & FT_FACE_FLAG_FIXED_SIZES) && face->num_fixed_sizes > 0)
   {
      // Any strike at least as tall as the size beats every shorter one; among those the closest,
      // among shorter ones the tallest; the first listed on a tie.
      int best = 0;
      int64_t bestDistance = 0;
      for(int i = 0; i < face->num_fixed_sizes; ++i)
      {
         int64_t d = int64_t(face->available_sizes[i].height) - size;
         // Puts every shorter strike behind all taller ones. For size 20 and strikes 16, 24 and 32
         // the distances are 0x3FFFFFFF + 4, 4 and 12, so 24 wins; with only 12 and 16 the smaller
         // penalty picks 16.
         if(d < 0) d = 0x3FFFFFFF - d;
         if(i > 0 && d >= bestDistance) continue;
         best = i;
         bestDistance = d;
      }
      bitmapScale = float(size) / float(face->available_sizes[best].height);
      // Size 20 on a 24 strike gives 0.83 and is shrunk; on a 21 strike it gives 0.952 and is used
      // as it is. A 16 strike gives 1.25, which also becomes 1, so bitmaps are never enlarged.
      if(bitmapScale >= 0.95f) bitmapScale = 1.f;
      if(FT_Select_Size(face, best) == 0) return true;
   }
   Rml::Log::Message(Rml::Log::LT_ERROR, "Unable to set the character size '%d' on the font face '%s %s'.", int(size),
                     nameOf(face->family_name), nameOf(face->style_name));
   return false;
}

bool FontSource::PrepareFaceSize(const FT_Face face, const int32_t size, FontGlyphMap &glyphs, Rml::FontMetrics &metrics,
                                 const bool defaultGlyphs)
{
   metrics.size = size;
   float s = 1.f;
   // On failure only metrics.size has been written, and no glyph has been added.
   if(!SetPixelSize(face, size, s)) return false;
   FillDefaultGlyphs(face, size, glyphs, defaultGlyphs, s);

   const FT_Size_Metrics &sized = face->size->metrics;
   // Multiplying by 0.015625 divides by 64: an ascender of 960 is 15 pixels, or 7.5 when a strike
   // is shrunk by half.
   const auto pixels = [s](const FT_Long value) { return float(value) * s * 0.015625f; };
   metrics.ascent = pixels(sized.ascender);
   // FreeType counts downwards as negative; the metrics hold the depth below the baseline as a
   // positive number, and the underline position is negated likewise.
   metrics.descent = pixels(-sized.descender);
   metrics.line_spacing = pixels(sized.height);
   // Underline values are in font units, and y_scale turns them into 26.6 pixels. A position of
   // -100 in a face of 1000 units per em at size 16 gives 102, about 1.6 pixels.
   metrics.underline_position = pixels(FT_MulFix(-face->underline_position, sized.y_scale));
   metrics.underline_thickness = std::max(1.f, pixels(FT_MulFix(face->underline_thickness, sized.y_scale)));

   const FT_UInt x = FT_Get_Char_Index(face, 'x');
   // Measured on the loaded 'x' itself. A face that has none, or cannot load it, gets half the
   // line spacing, which must therefore be set before this point.
   if(x != 0 && FT_Load_Glyph(face, x, FT_LOAD_DEFAULT) == 0)
      metrics.x_height = pixels(face->glyph->metrics.height);
   else
      metrics.x_height = metrics.line_spacing * 0.5f;
   metrics.has_ellipsis = FT_Get_Char_Index(face, 0x2026) != 0;
   return true;
}

void FontSource::FillDefaultGlyphs(const FT_Face face, const int32_t size, FontGlyphMap &glyphs, const bool defaultGlyphs,
                                   const float bitmapScale)
{
   if(defaultGlyphs)
   {
      // Makes room for the 95 characters below without rehashing on the way.
      glyphs.reserve(std::max<size_t>(128, glyphs.size()));
      for(uint32_t c = 32; c <= 126; ++c)
      {
         // A character that the face lacks gets no entry at all, rather than the face's
         // missing-glyph shape.
         const FT_UInt index = FT_Get_Char_Index(face, c);
         if(index != 0) BuildGlyph(face, index, c, glyphs, bitmapScale);   // a glyph that fails is only logged
      }
   }
   // The test looks at the map and not at the face. An entry already under this key is kept, so a
   // repeated call adds no second box.
   if(!glyphs.count(ReplacementKey)) addReplacementGlyph(size, glyphs);
}

bool FontSource::AppendGlyphForCharacter(const FT_Face face, const int32_t size, const Rml::Character character, FontGlyphMap &glyphs)
{
   float scale = 1.f;
   if(!SetPixelSize(face, size, scale)) return false;
   // Index 0 is the face's missing glyph; it is answered with false and leaves the map unchanged.
   const uint32_t index = GetGlyphIndex(face, character);
   return index != 0 && BuildGlyph(face, index, uint32_t(character), glyphs, scale);
}

bool FontSource::AppendGlyphForIndex(const FT_Face face, const int32_t size, const uint32_t glyphIndex, const uint32_t key,
                                     FontGlyphMap &glyphs)
{
   float scale = 1.f;
   // The order matters: SetPixelSize sets the scale that BuildGlyph then reads, and && stops
   // before building when no size could be set.
   return SetPixelSize(face, size, scale) && BuildGlyph(face, glyphIndex, key, glyphs, scale);
}

bool FontSource::BuildGlyph(const FT_Face face, const uint32_t glyphIndex, const uint32_t key, FontGlyphMap &glyphs, const float bitmapScale)
{
   // The slot after a failed load holds another glyph, or none: nothing of it may be kept under the key.
   FT_Error error = FT_Load_Glyph(face, glyphIndex, FT_LOAD_COLOR);
   if(error)
   {
      Rml::Log::Message(Rml::Log::LT_WARNING, "Unable to load glyph at index '%u' in font face '%s %s'; FreeType error 0x%x.", unsigned(glyphIndex),
                        nameOf(face->family_name), nameOf(face->style_name), unsigned(error));
      return false;
   }
   // The slot belongs to the face and is reused by every load, so all that is needed from it is
   // copied into the map before this method returns.
   const FT_GlyphSlot slot = face->glyph;
   // Has to be tested before rendering, which replaces the outline with its bitmap.
   const bool tooLarge = OutlineTooLarge(face, slot);
   error = tooLarge ? FT_Err_Ok : FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL);
   const bool rendered = !tooLarge && error == 0;
   if(tooLarge)
      Rml::Log::Message(Rml::Log::LT_WARNING, "Unable to render glyph at index '%u' in font face '%s %s'; its outline is larger than %d ems.",
                        unsigned(glyphIndex), nameOf(face->family_name), nameOf(face->style_name), int(GlyphSideEms));
   else if(!rendered)
      Rml::Log::Message(Rml::Log::LT_WARNING, "Unable to render glyph at index '%u' in font face '%s %s'; FreeType error 0x%x.", unsigned(glyphIndex),
                        nameOf(face->family_name), nameOf(face->style_name), unsigned(error));

   // Inserted only after the load succeeded, so a failed load does not occupy the key. If the key
   // is taken, the glyph already stored stays as it is.
   const auto [at, inserted] = glyphs.try_emplace(key);
   if(!inserted)
   {
      Rml::Log::Message(Rml::Log::LT_WARNING, "Glyph character '%u' is already loaded in the font face '%s %s'.", unsigned(key),
                        nameOf(face->family_name), nameOf(face->style_name));
      return false;
   }
   Rml::FontGlyph &glyph = at->second;
   const FT_Bitmap &bitmap = slot->bitmap;
   glyph.bearing = {slot->bitmap_left, slot->bitmap_top};
   // Whole pixels, rounded down: an advance of 660 is 10.3 pixels and becomes 10.
   glyph.advance = int(slot->advance.x >> 6);
   glyph.bitmap_dimensions = rendered ? Rml::Vector2i{int(bitmap.width), int(bitmap.rows)} : Rml::Vector2i{0, 0};   // a glyph that did not render keeps its metrics only
   if(bitmapScale < 1.f)
   {
      // Truncates towards zero. At a scale of 0.833 an advance of 25 becomes 20 and a bearing of
      // -3 becomes -2.
      const auto scaled = [bitmapScale](const int value) { return int(float(value) * bitmapScale); };
      glyph.bearing = {scaled(glyph.bearing.x), scaled(glyph.bearing.y)};
      glyph.advance = scaled(glyph.advance);
      glyph.bitmap_dimensions = {scaled(glyph.bitmap_dimensions.x), scaled(glyph.bitmap_dimensions.y)};
   }
   // Covers spaces, glyphs that did not render and bitmaps whose width or height was scaled down
   // to 0; all count as built.
   if(glyph.bitmap_dimensions.x <= 0 || glyph.bitmap_dimensions.y <= 0) return true;   // a glyph without pixels
   // A pixel format that is refused there is only logged; the glyph still counts as built and
   // keeps its metrics.
   convertPixels(face, bitmap, glyph, bitmapScale);
   return true;
}

int32_t FontSource::GetKerning(const FT_Face face, const int32_t size, const Rml::Character left, const Rml::Character right)
{
   if(size > 0)
   {
      float scale = 1.f;
      if(!SetPixelSize(face, size, scale) || scale != 1.f) return 0;   // no kerning on shrunk bitmap strikes
   }
   FT_Vector kerning{};
   // An error counts as no kerning. FT_KERNING_DEFAULT yields distances fitted to whole pixels, so
   // the shift below loses nothing: -128 gives -2.
   if(FT_Get_Kerning(face, GetGlyphIndex(face, left), GetGlyphIndex(face, right), FT_KERNING_DEFAULT, &kerning)) return 0;
   return int32_t(kerning.x >> 6);
}

bool FontSource::HasKerning(const FT_Face face) { return (face->face_flags & FT_FACE_FLAG_KERNING) != 0; }

uint32_t FontSource::GetGlyphIndex(const FT_Face face, const Rml::Character character)
{
   return uint32_t(FT_Get_Char_Index(face, FT_ULong(character)));
}

void FontSource::DownscaleBitmap(Rml::byte *const destination, const int32_t destinationWidth, const int32_t destinationHeight,
                                 const Rml::byte *const source, const int32_t sourceWidth, const int32_t sourceHeight, const int32_t sourcePitch,
                                 const bool oneChannel)
{
   // Also keeps the divisions below away from zero.
   if(destinationWidth <= 0 || destinationHeight <= 0 || sourceWidth <= 0 || sourceHeight <= 0) return;
   const int32_t channels = oneChannel ? 1 : 4;
   const float fx = float(destinationWidth) / float(sourceWidth), fy = float(destinationHeight) / float(sourceHeight);
   float y0 = 0.f;
   for(int32_t i = 0; i < destinationHeight; ++i)
   {
      // The small offset keeps the floor of the last edge on the last source row; without it the
      // loop would read one row past the end. Shrinking 3 rows to 2 gives the edges 0, 1.5 and
      // 2.999.
      const float y1 = std::min(float(i + 1) / fy, float(sourceHeight) - 0.001f);
      float x0 = 0.f;
      for(int32_t j = 0; j < destinationWidth; ++j)
      {
         const float x1 = std::min(float(j + 1) / fx, float(sourceWidth) - 0.001f);
         float sum[4] = {};
         const int32_t firstRow = int32_t(std::floor(y0)), lastRow = int32_t(std::floor(y1));
         const int32_t firstColumn = int32_t(std::floor(x0)), lastColumn = int32_t(std::floor(x1));
         for(int32_t k = firstRow; k <= lastRow; ++k)
         {
            // A row that is only partly covered counts by the covered part. If the first and last
            // row are the same, both cuts apply and leave y1 - y0. Columns work alike: 90, 60, 30
            // shrunk to two pixels gives about (90 + 30) / 1.5 = 80 and (30 + 30) / 1.5 = 40.
            float wy = 1.f;
            if(k == firstRow) wy -= y0 - float(k);
            if(k == lastRow) wy -= float(k + 1) - y1;
            for(int32_t l = firstColumn; l <= lastColumn; ++l)
            {
               float wx = 1.f;
               if(l == firstColumn) wx -= x0 - float(l);
               if(l == lastColumn) wx -= float(l + 1) - x1;
               // The pitch is in bytes and may include padding, so rows are stepped by it and not
               // by the width.
               const Rml::byte *const pixel = source + ptrdiff_t(k) * sourcePitch + ptrdiff_t(l) * channels;
               for(int32_t c = 0; c < channels; ++c) sum[c] += float(pixel[c]) * wy * wx;
            }
         }
         Rml::byte *const out = destination + (size_t(i) * size_t(destinationWidth) + size_t(j)) * size_t(channels);
         // The product of fx and fy is one over the source area of a destination pixel, which
         // turns the weighted sum into an average. The cap catches rounding above 255 before the
         // conversion to a byte.
         for(int32_t c = 0; c < channels; ++c) out[c] = Rml::byte(std::min(sum[c] * fy * fx, 255.f));
         // The next pixel starts exactly where this one ended, so no source column is skipped or
         // counted twice.
         x0 = x1;
      }
      y0 = y1;
   }
}

} // namespace TG
