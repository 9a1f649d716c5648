#pragma once
// Text that needs shaping (combining marks, right-to-left and complex scripts) becomes glyph
// records: visual bidi runs, each cut into segments one face can show, each segment shaped by
// HarfBuzz at the handle's size. Results are cached per handle under the text and its settings.
// User-interface thread only: the shared HarfBuzz buffer and the returned references hold only
// until the next shaping call.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "RmlUi/Core/TextShapingContext.h"
#include "TextHelpers.h"

struct FT_FaceRec_;

namespace TG {

using FT_Face = FT_FaceRec_ *;

constexpr uint32_t REPLACEMENT_GLYPH_KEY = 0xFFFD;   // a glyph no face could give
constexpr size_t   SHAPING_CACHE_LIMIT   = 4096;     // texts per handle; the next miss empties the cache

// Face number 0 is the handle's own face, i + 1 the registry's fallback face i. Never a code
// point: those stay below 0x110000.
constexpr uint32_t ShapedGlyphKey(const int32_t faceNumber, const uint32_t glyphIndex)
{
   return 0x40000000u | (uint32_t(faceNumber) & 0x3FFFu) << 16 | (glyphIndex & 0xFFFFu);
}

struct ShapedGlyph {   // one glyph of a shaped text
   uint32_t key;       // into the handle's glyph map
   int32_t  x, y;      // pixels from the text's origin to the glyph's, offsets included, y down
   int32_t  gaps;      // letter-spacing gaps before this glyph
};

struct ShapedText {                  // a whole text, glyphs left to right
   std::vector<ShapedGlyph> glyphs;
   int32_t                  width = 0;   // summed advance, pixels
   int32_t                  gaps = 0;    // letter-spacing gaps, the one after the last cluster included
};

// What the shaper needs of the face handle it shapes for.
class ShapingFaces {
public:
   virtual ~ShapingFaces() = default;
   virtual int32_t PixelSize      () = 0;
   virtual int32_t FaceCount      () = 0;                        // the own face and the fallback faces
   virtual FT_Face Face           (int32_t number) = 0;          // null when that face has no handle at this size, or for a fallback that is the handle itself
   virtual int32_t Weight         (int32_t number) = 0;          // CSS weight of that face's handle, read once and kept
   virtual bool    LoadShapedGlyph(int32_t number, uint32_t glyphIndex, uint32_t key) = 0;   // the glyph now in the handle's map under the key
};

// The shaping cache and scratch of one face handle.
class TextShaper {
public:
   const ShapedText &Shape(ShapingFaces &faces, Rml::StringView text, const Rml::TextShapingContext &context);   // cached until the cache is emptied
   size_t            CachedTexts()const { return cache.size(); }

private:
   struct Run {         // a bidi run in visual order
      int32_t start, end;
      bool    rightToLeft;
   };
   struct Segment {     // part of a run shown by one face
      int32_t face, start, end;
   };
   struct Pen;

   void makeRuns      (Rml::StringView text, uint8_t direction);
   void cutSegments   (ShapingFaces &faces, Rml::StringView text, const Run &run);
   int32_t faceFor    (ShapingFaces &faces, Rml::Character c);
   void shapeSegment  (ShapingFaces &faces, Rml::StringView text, const Run &run, const Segment &segment, Pen &pen, ShapedText &shaped);

   std::unordered_map<std::string, ShapedText> cache;
   std::string            key;        // scratch: the key being looked up
   std::vector<BidiRun>   bidiRuns;   // scratch, reused by every call
   std::vector<Run>       runs;
   std::vector<Segment>   segments;
};

} // namespace TG
