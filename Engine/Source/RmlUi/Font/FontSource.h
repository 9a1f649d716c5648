#pragma once
// The font engine's only door to FreeType: the process-wide library handle, faces opened from
// memory the caller keeps alive, pixel sizes with the bitmap-strike fallback, line metrics, and
// glyphs converted once into the format the font textures copy. Every report goes to the
// document engine's log; nothing throws. User-interface thread only.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "RmlUi/Core/FontGlyph.h"
#include "RmlUi/Core/FontMetrics.h"
#include "RmlUi/Core/StyleTypes.h"
#include "RmlUi/Core/Types.h"

struct FT_FaceRec_;

namespace TG {

using FT_Face = FT_FaceRec_ *;

using FontGlyphMap = std::unordered_map<uint32_t, Rml::FontGlyph>;   // glyph key to glyph, owned by a face handle

struct NamedInstanceInfo {   // one named instance of a variable face
   uint16_t weight = 400;    // CSS weight
   uint16_t width = 100;     // percent of the normal width
   int32_t  instance = 0;    // 1-based, for bits 16-30 of the face index
};

namespace FontSource {

bool Initialise();   // false, logged, when FreeType refuses
void Shutdown  ();   // empties the HarfBuzz cache first

// A face over data that must outlive it, with a Unicode or Apple Roman character map; null after logging.
FT_Face LoadFace   (const Rml::byte *data, int32_t length, const Rml::String &source, int32_t faceIndex, int32_t namedInstance);
bool    ReleaseFace(FT_Face face);   // drops the HarfBuzz entry before closing; true when FreeType closed it cleanly

bool ListNamedInstances(const Rml::byte *data, int32_t length, int32_t faceIndex, std::vector<NamedInstanceInfo> &instances);   // appends, sorts by weight then width; false only for unreadable data
void GetFaceStyle      (FT_Face face, Rml::String *family, Rml::Style::FontStyle *style, Rml::Style::FontWeight *weight);

bool SetPixelSize     (FT_Face face, int32_t size, float &bitmapScale);   // callers pass 1.0; below 1.0 when a larger strike stands in
bool PrepareFaceSize  (FT_Face face, int32_t size, FontGlyphMap &glyphs, Rml::FontMetrics &metrics, bool defaultGlyphs);
void FillDefaultGlyphs(FT_Face face, int32_t size, FontGlyphMap &glyphs, bool defaultGlyphs, float bitmapScale);   // 32-126 when asked, always the drawn U+FFFD box

bool AppendGlyphForCharacter(FT_Face face, int32_t size, Rml::Character character, FontGlyphMap &glyphs);   // keyed by the code point
bool AppendGlyphForIndex    (FT_Face face, int32_t size, uint32_t glyphIndex, uint32_t key, FontGlyphMap &glyphs);
bool BuildGlyph             (FT_Face face, uint32_t glyphIndex, uint32_t key, FontGlyphMap &glyphs, float bitmapScale);   // false when it does not load or the key is taken

int32_t  GetKerning   (FT_Face face, int32_t size, Rml::Character left, Rml::Character right);   // pixels; size 0 keeps the face's size; 0 on shrunk strikes
bool     HasKerning   (FT_Face face);
uint32_t GetGlyphIndex(FT_Face face, Rml::Character character);   // 0: none

// Area-averaged shrink; destination rows packed, width × channels bytes.
void DownscaleBitmap(Rml::byte *destination, int32_t destinationWidth, int32_t destinationHeight, const Rml::byte *source,
                     int32_t sourceWidth, int32_t sourceHeight, int32_t sourcePitch, bool oneChannel);

} // namespace FontSource

} // namespace TG
