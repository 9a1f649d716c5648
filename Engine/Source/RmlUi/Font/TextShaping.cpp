// Shaping of one text into glyph records. HarfBuzz lengths are 26.6 fixed-point pixels (the
// fonts of the HarfBuzz cache are scaled so); records hold whole pixels, rounded half away from
// zero. Offsets into the text are bytes throughout.
#include "TextShaping.h"

#include <climits>
#include <cmath>
#include <cstdlib>

#include <hb.h>

#include "FontSource.h"
#include "HarfBuzzCache.h"

namespace TG {

namespace {

// The code point at a byte offset, and the offset of the next one: one byte on, then past the
// continuation bytes, so that a malformed sequence still moves the walk.
Rml::Character characterAt(const Rml::StringView text, const int32_t offset)
{
   return Rml::StringUtilities::ToCharacter(text.begin() + offset, text.end());
}

int32_t nextCharacter(const Rml::StringView text, int32_t offset)
{
   ++offset;
   while(offset < int32_t(text.size()) && (static_cast<unsigned char>(text.begin()[offset]) & 0xC0) == 0x80) ++offset;
   return offset;
}

// Whole pixels, halves away from zero; a sum past the 32-bit range stops at its end.
int32_t wholePixels(const int64_t fixed)
{
   const double pixels = std::round(double(fixed) / 64.0);
   return pixels >= double(INT32_MAX) ? INT32_MAX : pixels <= double(INT32_MIN) ? INT32_MIN : int32_t(pixels);
}

} // namespace

// One shaping call: its HarfBuzz settings, where the next glyph goes and the letter-spacing gaps
// so far, across all runs of the text.
struct TextShaper::Pen {
   hb_language_t language = nullptr;    // none: HarfBuzz guesses
   const hb_feature_t *features = nullptr;
   unsigned      featureCount = 0;
   int64_t       position = 0;          // 26.6
   int32_t       gaps = 0;
   bool          gapPending = false;    // the cluster before takes a gap once another follows it
};

const ShapedText &TextShaper::Shape(ShapingFaces &faces, const Rml::StringView text, const Rml::TextShapingContext &context)
{
   const uint8_t direction = uint8_t(context.text_direction);
   const bool kerningNone = context.font_kerning == Rml::Style::FontKerning::None;
   key.clear();
   key.push_back(char('0' + direction));
   key.push_back(kerningNone ? 'n' : 'k');
   key.append(context.language);
   key.push_back('\x1F');
   key.append(text.begin(), text.size());
   if(const auto found = cache.find(key); found != cache.end()) return found->second;
   if(cache.size() >= SHAPING_CACHE_LIMIT) cache.clear();

   static const hb_feature_t noKerning = [] {
      hb_feature_t feature{};
      hb_feature_from_string("-kern", -1, &feature);
      return feature;
   }();
   ShapedText shaped;
   Pen pen;
   if(!context.language.empty()) pen.language = hb_language_from_string(context.language.data(), int(context.language.size()));
   if(kerningNone)
   {
      pen.features = &noKerning;
      pen.featureCount = 1;
   }
   makeRuns(text, direction);
   for(const Run &run : runs)
   {
      cutSegments(faces, text, run);
      // Right-to-left segments last to first, so that glyphs come out left to right.
      if(run.rightToLeft)
         for(auto segment = segments.rbegin(); segment != segments.rend(); ++segment) shapeSegment(faces, text, run, *segment, pen, shaped);
      else
         for(const Segment &segment : segments) shapeSegment(faces, text, run, segment, pen, shaped);
   }
   shaped.width = wholePixels(pen.position);
   shaped.gaps = pen.gaps + (pen.gapPending ? 1 : 0);
   return cache.emplace(key, std::move(shaped)).first->second;
}

void TextShaper::makeRuns(const Rml::StringView text, const uint8_t direction)
{
   runs.clear();
   if(direction != TEXT_RTL && !ContainsRightToLeft(text))
   {
      runs.push_back({0, int32_t(text.size()), false});
      return;
   }
   BuildBidiRuns(text, direction, bidiRuns);
   for(const BidiRun &run : bidiRuns) runs.push_back({run.start, run.end, (run.level & 1) != 0});
}

void TextShaper::cutSegments(ShapingFaces &faces, const Rml::StringView text, const Run &run)
{
   segments.clear();
   for(int32_t offset = run.start; offset < run.end; offset = nextCharacter(text, offset))
   {
      const Rml::Character c = characterAt(text, offset);
      // A mark, joiner or variation selector stays with its base's face.
      if(!segments.empty() && ExtendsCluster(c)) continue;
      const int32_t face = faceFor(faces, c);
      if(!segments.empty() && segments.back().face == face) continue;
      if(!segments.empty()) segments.back().end = offset;
      segments.push_back({face, offset, run.end});
   }
}

// The own face when it has the character, else the fallback face of nearest weight that has it
// (the first of equally near ones), else the own face.
int32_t TextShaper::faceFor(ShapingFaces &faces, const Rml::Character c)
{
   if(FontSource::GetGlyphIndex(faces.Face(0), c) != 0) return 0;
   const int32_t count = faces.FaceCount();
   int32_t best = 0, bestDistance = INT32_MAX;
   for(int32_t number = 1; number < count; ++number)
   {
      const FT_Face face = faces.Face(number);
      if(!face || FontSource::GetGlyphIndex(face, c) == 0) continue;
      const int32_t distance = std::abs(faces.Weight(number) - faces.Weight(0));
      if(distance >= bestDistance) continue;
      best = number;
      bestDistance = distance;
      if(distance == 0) break;
   }
   return best;
}

void TextShaper::shapeSegment(ShapingFaces &faces, const Rml::StringView text, const Run &run, const Segment &segment, Pen &pen,
                              ShapedText &shaped)
{
   if(segment.face < 0 || segment.face >= faces.FaceCount()) return;
   const FT_Face face = faces.Face(segment.face);
   if(!face) return;
   hb_font_t *const font = GetHarfBuzzFont(face, faces.PixelSize());
   if(!font) return;

   hb_buffer_t *const buffer = GetSharedShapingBuffer();
   hb_buffer_clear_contents(buffer);
   hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
   // The whole text is context, so that joining and reordering see across segment ends.
   hb_buffer_add_utf8(buffer, text.begin(), int(text.size()), unsigned(segment.start), int(segment.end - segment.start));
   hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
   if(pen.language) hb_buffer_set_language(buffer, pen.language);
   hb_buffer_guess_segment_properties(buffer);
   hb_shape(font, buffer, pen.features, pen.featureCount);

   unsigned count = 0;
   const hb_glyph_info_t *const infos = hb_buffer_get_glyph_infos(buffer, &count);
   const hb_glyph_position_t *const positions = hb_buffer_get_glyph_positions(buffer, nullptr);
   bool haveCluster = false;
   uint32_t cluster = 0;
   shaped.glyphs.reserve(shaped.glyphs.size() + count);
   for(unsigned i = 0; i < count; ++i)
   {
      const uint32_t glyphIndex = infos[i].codepoint;
      const Rml::Character c = characterAt(text, int32_t(infos[i].cluster));
      if(uint32_t(c) < 0x20 && glyphIndex == 0) continue;   // a control character the face cannot show takes no room
      if(!haveCluster || infos[i].cluster != cluster)
      {
         if(pen.gapPending) ++pen.gaps;
         // No letter spacing inside right-to-left runs, nor after cursive and complex-script characters.
         pen.gapPending = !run.rightToLeft && !IsComplexScriptCharacter(c);
         cluster = infos[i].cluster;
         haveCluster = true;
      }
      const uint32_t glyphKey = ShapedGlyphKey(segment.face, glyphIndex);
      const bool loaded = glyphIndex != 0 && faces.LoadShapedGlyph(segment.face, glyphIndex, glyphKey);
      shaped.glyphs.push_back({loaded ? glyphKey : REPLACEMENT_GLYPH_KEY, wholePixels(pen.position + positions[i].x_offset),
                               -wholePixels(positions[i].y_offset), pen.gaps});
      pen.position += positions[i].x_advance;
   }
}

} // namespace TG
