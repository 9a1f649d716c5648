// Shaping of one text into glyph records, and their width and quads. HarfBuzz lengths are 26.6
// fixed-point pixels (the fonts of the HarfBuzz cache are scaled so); records hold whole pixels,
// rounded half away from zero. Offsets into the text are bytes throughout.
#include "TextShaping.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <hb.h>

#include "FontRegistry.h"
#include "HarfBuzzCache.h"

namespace TG {

namespace {

struct Run {   // a bidi run, in visual order
   int32_t start, end;
   bool    rightToLeft;
};

struct ShapingSegment {   // part of a run that one face shows
   int32_t face, start, end;
};

// Scratch reused by every shaping call; the font engine runs on one thread.
struct Scratch {
   std::string                  key;
   std::vector<Run>             runs;
   std::vector<ShapingSegment>  segments;
   struct Fallback {
      SizedFontFace *handle = nullptr;
      bool           looked = false;
   };
   std::vector<Fallback>        fallbacks;   // by fallback index, for the call's size
};
Scratch scratch;

Rml::Character characterAt(const Rml::StringView text, const int32_t offset)
{
   return Rml::StringUtilities::ToCharacter(text.begin() + offset, text.end());
}

// One byte on, then past the continuation bytes, so that a malformed sequence still moves the walk.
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

int32_t clampedWidth(const int64_t width) { return int32_t(std::clamp<int64_t>(width, 0, INT32_MAX)); }

float roundPixel(const float v) { return std::floor(v + 0.5f); }

// A glyph of another handle, drawn from that handle's bitmap: all handles die together, so the
// bitmap outlives the copy.
void shareGlyph(const Rml::FontGlyph &from, Rml::FontGlyph &to)
{
   to.advance = from.advance;
   to.bearing = from.bearing;
   to.bitmap_dimensions = from.bitmap_dimensions;
   to.bitmap_data = from.bitmap_data;
   to.color_format = from.color_format;
}

const hb_feature_t &noKerning()
{
   static const hb_feature_t feature = [] {
      hb_feature_t parsed{};
      hb_feature_from_string("-kern", -1, &parsed);
      return parsed;
   }();
   return feature;
}

// One text on one handle: the faces it may use, the HarfBuzz settings, the pen and the
// letter-spacing gaps so far, across all runs.
class Shaper {
public:
   Shaper(SizedFontFace &handle, const Rml::StringView text, const Rml::TextShapingContext &context, ShapedText &shaped)
      : handle(handle), text(text), shaped(shaped), size(handle.GetMetrics().size)
   {
      if(!context.language.empty()) language = hb_language_from_string(context.language.data(), int(context.language.size()));
      if(context.font_kerning == Rml::Style::FontKerning::None)
      {
         features = &noKerning();
         featureCount = 1;
      }
   }

   void shapeRun(const Run &run)
   {
      cutSegments(run);
      // Right-to-left segments last to first, so that glyphs come out left to right.
      if(run.rightToLeft)
         for(auto segment = scratch.segments.rbegin(); segment != scratch.segments.rend(); ++segment) shapeSegment(run, *segment);
      else
         for(const ShapingSegment &segment : scratch.segments) shapeSegment(run, segment);
   }

   void finish()
   {
      shaped.width = wholePixels(pen);
      shaped.gaps = gaps + (gapPending ? 1 : 0);
   }

private:
   // Fallback face i's handle at this size, none for none or the handle itself; asked of the
   // registry once per call, and only when the walk gets that far.
   SizedFontFace *fallback(const size_t index)
   {
      std::vector<Scratch::Fallback> &fallbacks = scratch.fallbacks;
      if(!fallbacksCounted)
      {
         fallbacksCounted = true;
         fallbacks.assign(size_t(std::max(0, FontRegistry::CountFallbackFaces())), Scratch::Fallback{});
      }
      if(index >= fallbacks.size()) return nullptr;
      Scratch::Fallback &entry = fallbacks[index];
      if(!entry.looked)
      {
         entry.looked = true;
         entry.handle = FontRegistry::FallbackFaceHandle(int32_t(index), size);
         if(entry.handle == &handle) entry.handle = nullptr;
      }
      return entry.handle;
   }

   SizedFontFace *faceHandle(const int32_t number) { return number == 0 ? &handle : number > 0 ? fallback(size_t(number - 1)) : nullptr; }

   void cutSegments(const Run &run)
   {
      std::vector<ShapingSegment> &segments = scratch.segments;
      segments.clear();
      for(int32_t offset = run.start; offset < run.end; offset = nextCharacter(text, offset))
      {
         const Rml::Character c = characterAt(text, offset);
         // A mark, joiner or variation selector stays with its base's face.
         if(!segments.empty() && ExtendsCluster(c)) continue;
         const int32_t face = faceFor(c);
         if(!segments.empty() && segments.back().face == face) continue;
         if(!segments.empty()) segments.back().end = offset;
         segments.push_back({face, offset, run.end});
      }
   }

   // The own face when it has the character, else the fallback face of nearest weight that has
   // it (the first of equally near ones), else the own face.
   int32_t faceFor(const Rml::Character c)
   {
      if(FontSource::GetGlyphIndex(handle.GetFace(), c) != 0) return 0;
      int32_t best = 0, bestDistance = INT32_MAX;
      for(size_t i = 0, count = size_t(std::max(0, FontRegistry::CountFallbackFaces())); i < count; ++i)
      {
         SizedFontFace *const other = fallback(i);
         if(!other || FontSource::GetGlyphIndex(other->GetFace(), c) == 0) continue;
         const int32_t distance = std::abs(other->GetOwnWeight() - handle.GetOwnWeight());
         if(distance >= bestDistance) continue;
         best = int32_t(i) + 1;
         bestDistance = distance;
         if(distance == 0) break;
      }
      return best;
   }

   void shapeSegment(const Run &run, const ShapingSegment &segment)
   {
      const SizedFontFace *const shown = faceHandle(segment.face);
      if(!shown) return;
      hb_font_t *const font = GetHarfBuzzFont(shown->GetFace(), size);
      if(!font) return;

      hb_buffer_t *const buffer = GetSharedShapingBuffer();
      hb_buffer_clear_contents(buffer);
      hb_buffer_set_flags(buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
      // The whole text is context, so that joining and reordering see across segment ends.
      hb_buffer_add_utf8(buffer, text.begin(), int(text.size()), unsigned(segment.start), int(segment.end - segment.start));
      hb_buffer_set_direction(buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
      if(language) hb_buffer_set_language(buffer, language);
      hb_buffer_guess_segment_properties(buffer);
      hb_shape(font, buffer, features, featureCount);

      unsigned count = 0;
      const hb_glyph_info_t *const infos = hb_buffer_get_glyph_infos(buffer, &count);
      const hb_glyph_position_t *const positions = hb_buffer_get_glyph_positions(buffer, nullptr);
      bool haveCluster = false;
      uint32_t cluster = 0;
      if(shaped.glyphs.empty()) shaped.glyphs.reserve(count);   // later segments grow it as push_back does
      for(unsigned i = 0; i < count; ++i)
      {
         const uint32_t glyphIndex = infos[i].codepoint;
         const Rml::Character c = characterAt(text, int32_t(infos[i].cluster));
         if(uint32_t(c) < 0x20 && glyphIndex == 0) continue;   // a control character the face cannot show takes no room
         if(!haveCluster || infos[i].cluster != cluster)
         {
            if(gapPending) ++gaps;
            // No letter spacing inside right-to-left runs, nor after cursive and complex-script characters.
            gapPending = !run.rightToLeft && !IsComplexScriptCharacter(c);
            cluster = infos[i].cluster;
            haveCluster = true;
         }
         const uint32_t key = ShapedGlyphKey(segment.face, glyphIndex);
         const bool loaded = glyphIndex != 0 && handle.LoadShapedGlyph(segment.face, glyphIndex, key);
         shaped.glyphs.push_back({loaded ? key : REPLACEMENT_GLYPH_KEY, wholePixels(pen + positions[i].x_offset), -wholePixels(positions[i].y_offset), gaps});
         pen += positions[i].x_advance;
      }
   }

   SizedFontFace            &handle;
   const Rml::StringView     text;
   ShapedText               &shaped;
   const int32_t             size;
   hb_language_t             language = nullptr;   // none: HarfBuzz guesses
   const hb_feature_t       *features = nullptr;
   unsigned                  featureCount = 0;
   int64_t                   pen = 0;               // 26.6
   int32_t                   gaps = 0;
   bool                      gapPending = false;    // the cluster before takes a gap once another follows it
   bool                      fallbacksCounted = false;
};

void makeRuns(const Rml::StringView text, const uint8_t direction, std::vector<BidiRun> &bidiRuns)
{
   std::vector<Run> &runs = scratch.runs;
   runs.clear();
   if(direction != TEXT_RTL && !ContainsRightToLeft(text))
   {
      runs.push_back({0, int32_t(text.size()), false});
      return;
   }
   BuildBidiRuns(text, direction, bidiRuns);
   for(const BidiRun &run : bidiRuns) runs.push_back({run.start, run.end, (run.level & 1) != 0});
}

} // namespace

const ShapedText &ShapeText(SizedFontFace &handle, const Rml::StringView text, const Rml::TextShapingContext &context)
{
   // HarfBuzz takes lengths and offsets as int, as the runs here do: a longer text is refused with
   // the empty record of a text nothing could shape, before anything copies or walks it.
   static const ShapedText refused;
   if(text.size() > size_t(INT_MAX)) return refused;
   const uint8_t direction = uint8_t(context.text_direction);
   std::string &key = scratch.key;
   key.clear();
   key.push_back(char('0' + direction));
   key.push_back(context.font_kerning == Rml::Style::FontKerning::None ? 'n' : 'k');
   key.append(context.language);
   key.push_back('\x1F');
   key.append(text.begin(), text.size());
   auto &cache = handle.shapingCache;
   if(const auto found = cache.find(key); found != cache.end()) return found->second;
   if(cache.size() >= SHAPING_CACHE_LIMIT) cache.clear();

   ShapedText &shaped = cache[key];
   makeRuns(text, direction, handle.runScratch);
   Shaper shaper(handle, text, context, shaped);
   for(const Run &run : scratch.runs) shaper.shapeRun(run);
   shaper.finish();
   return shaped;
}

bool SizedFontFace::LoadShapedGlyph(const int32_t faceNumber, const uint32_t glyphIndex, const uint32_t key)
{
   if(glyphs.count(key)) return true;
   if(faceNumber == 0)
   {
      const bool loaded = FontSource::AppendGlyphForIndex(face, metrics.size, glyphIndex, key, glyphs);
      layersDirty = layersDirty || loaded;
      return loaded;
   }
   if(faceNumber < 0 || faceNumber - 1 >= FontRegistry::CountFallbackFaces()) return false;
   SizedFontFace *const other = FontRegistry::FallbackFaceHandle(faceNumber - 1, metrics.size);
   if(!other || other == this) return false;
   const uint32_t ownKey = ShapedGlyphKey(0, glyphIndex);   // where the other handle keeps its own face's glyph
   if(!other->LoadShapedGlyph(0, glyphIndex, ownKey)) return false;
   const auto found = other->glyphs.find(ownKey);
   if(found == other->glyphs.end()) return false;
   shareGlyph(found->second, glyphs[key]);
   layersDirty = true;
   return true;
}

int32_t MeasureShapedString(SizedFontFace &handle, const Rml::StringView text, const Rml::TextShapingContext &context)
{
   const ShapedText &shaped = ShapeText(handle, text, context);
   return clampedWidth(int64_t(SizedFontFace::LetterSpacing(context)) * shaped.gaps + shaped.width);
}

int32_t AppendShapedQuads(const SizedFontFace &handle, const LayerQuads &draw, const ShapedText &shaped)
{
   const FontGlyphMap &glyphs = handle.GetGlyphs();
   for(const ShapedGlyph &record : shaped.glyphs)
   {
      const auto glyph = glyphs.find(record.key);
      if(glyph == glyphs.end()) continue;
      const GlyphBox *const box = draw.layer.GetGlyphBox(record.key);
      if(!box || box->texture < 0) continue;
      const float x = float(int64_t(draw.spacing) * record.gaps + record.x);
      SizedFontFace::AddGlyphQuad(draw, *box, glyph->second,
                                  {roundPixel(x + draw.position.x + box->origin.x), roundPixel(float(record.y) + draw.position.y + box->origin.y)});
   }
   return clampedWidth(int64_t(draw.spacing) * shaped.gaps + shaped.width);
}

} // namespace TG
