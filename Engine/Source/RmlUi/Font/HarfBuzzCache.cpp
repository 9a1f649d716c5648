// The HarfBuzz objects over FreeType faces. A HarfBuzz face reads the font file in place, from the
// memory the FreeType face was opened from: the cache entry must die before that memory does.
#include "HarfBuzzCache.h"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "RmlUi/Core/Log.h"

namespace TG {

namespace {

struct HarfBuzzFaceEntry {
   hb_face_t                                  *face = nullptr;
   int32_t                                     namedInstance = 0;   // FreeType's numbering: 0 the default instance
   std::vector<std::pair<int32_t, hb_font_t *>> sizes;              // ascending by pixel size, one font each
};

using HarfBuzzFaceCache = std::unordered_map<FT_Face, HarfBuzzFaceEntry>;

HarfBuzzFaceCache &faceCache()
{
   static HarfBuzzFaceCache cache;
   return cache;
}

hb_buffer_t *sharedBuffer = nullptr;

void destroyEntry(HarfBuzzFaceEntry &entry)
{
   for(const auto &[size, font] : entry.sizes) hb_font_destroy(font);
   entry.sizes.clear();
   if(entry.face) hb_face_destroy(entry.face);
   entry.face = nullptr;
}

// False when the face was not opened from memory: then there is nothing to read in place.
bool makeHarfBuzzFace(const FT_Face face, HarfBuzzFaceEntry &entry)
{
   const unsigned collectionIndex = unsigned(face->face_index & 0xFFFF);
   const int32_t namedInstance = int32_t((face->face_index >> 16) & 0x7FFF);
   // A stream that reads through a callback holds in base only the frame FreeType is reading at
   // the moment, not the file: only a stream over memory (read null) has it all there.
   const FT_Stream stream = face->stream;
   if(!stream || stream->read || !stream->base || stream->size == 0) return false;
   hb_blob_t *const blob = hb_blob_create(reinterpret_cast<const char *>(stream->base), unsigned(stream->size), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
   entry.face = hb_face_create(blob, collectionIndex);
   hb_blob_destroy(blob);
   entry.namedInstance = namedInstance;
   if(hb_face_get_glyph_count(entry.face) == 0)
      Rml::Log::Message(Rml::Log::LT_WARNING, "HarfBuzz found no glyphs in a font face (face index %d); its text will not be shaped.", int(collectionIndex));
   return true;
}

bool inRange(const char32_t c, const char32_t first, const char32_t last) { return c >= first && c <= last; }

} // namespace

hb_font_t *GetHarfBuzzFont(const FT_Face face, const int32_t pixelSize)
{
   if(!face || pixelSize <= 0) return nullptr;
   HarfBuzzFaceEntry &entry = faceCache()[face];
   if(!entry.face && !makeHarfBuzzFace(face, entry)) return nullptr;
   const auto at = std::lower_bound(entry.sizes.begin(), entry.sizes.end(), pixelSize, [](const auto &pair, const int32_t size) { return pair.first < size; });
   if(at != entry.sizes.end() && at->first == pixelSize) return at->second;
   hb_font_t *const font = hb_font_create(entry.face);
   hb_font_set_scale(font, pixelSize * 64, pixelSize * 64);   // positions and advances in 26.6 pixels
   hb_font_set_ppem(font, unsigned(pixelSize), unsigned(pixelSize));
   if(entry.namedInstance > 0) hb_font_set_var_named_instance(font, unsigned(entry.namedInstance - 1));   // HarfBuzz counts from 0
   entry.sizes.insert(at, {pixelSize, font});
   return font;
}

hb_buffer_t *GetSharedShapingBuffer()
{
   if(!sharedBuffer) sharedBuffer = hb_buffer_create();
   return sharedBuffer;
}

void ReleaseHarfBuzzFace(const FT_Face face)
{
   HarfBuzzFaceCache &cache = faceCache();
   const auto found = cache.find(face);
   if(found == cache.end()) return;
   destroyEntry(found->second);
   cache.erase(found);
}

void ClearHarfBuzzCache()
{
   HarfBuzzFaceCache &cache = faceCache();
   for(auto &[face, entry] : cache) destroyEntry(entry);
   cache.clear();
   if(sharedBuffer) hb_buffer_destroy(sharedBuffer);
   sharedBuffer = nullptr;
}

bool NeedsComplexShaping(const Rml::StringView text)
{
   for(const char *p = text.begin(); p < text.end(); ++p)
   {
      const unsigned char lead = static_cast<unsigned char>(*p);
      if(lead < 0xCC || (lead & 0xC0) != 0xC0) continue;   // below U+0300, or not a lead byte
      const char32_t c = char32_t(Rml::StringUtilities::ToCharacter(p, text.end()));
      if(inRange(c, 0x0300, 0x036F) || inRange(c, 0x0590, 0x109F) || inRange(c, 0x1780, 0x18AF) || inRange(c, 0x1A00, 0x1C4F) ||
         inRange(c, 0x1DC0, 0x1DFF) || inRange(c, 0x200B, 0x200F) || inRange(c, 0x202A, 0x202E) || inRange(c, 0x2066, 0x2069) ||
         inRange(c, 0x20D0, 0x20FF) || inRange(c, 0xA8E0, 0xA8FF) || inRange(c, 0xA980, 0xA9FF) || inRange(c, 0xAA60, 0xAADF) ||
         inRange(c, 0xFB1D, 0xFE0F) || inRange(c, 0xFE20, 0xFE2F) || inRange(c, 0xFE70, 0xFEFF))
         return true;
   }
   return false;
}

bool IsComplexScriptCharacter(const Rml::Character character)
{
   const char32_t c = char32_t(character);
   return inRange(c, 0x0600, 0x109F) || inRange(c, 0x1780, 0x18AF) || inRange(c, 0xFB50, 0xFDFF) || inRange(c, 0xFE70, 0xFEFF);
}

} // namespace TG
