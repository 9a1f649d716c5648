#pragma once
// The loaded fonts as families: one entry per family name holding its faces, one per style and
// weight, with the font file bytes they read in place. A face makes one handle per pixel size on
// first demand and keeps it until its resources are released. User-interface thread only.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "FontSource.h"
#include "RmlUi/Core/StyleTypes.h"
#include "RmlUi/Core/Types.h"

namespace TG {

class SizedFontFace;

// How a font file's bytes are let go: freed when they were read, unmapped when they were mapped.
struct FontFileRelease {
   int64_t mappedSize = 0;                             // 0: read into memory of its own
   FontFileRelease() = default;
   explicit FontFileRelease(int64_t mapped) : mappedSize(mapped) {}
   FontFileRelease(std::default_delete<Rml::byte[]>) {} // a block read with std::make_unique
   void operator()(Rml::byte *bytes)const;
};
using FontFileBlock = std::unique_ptr<Rml::byte[], FontFileRelease>; // a whole font file, read in place by its faces

class LoadedFontFace {
public:
   LoadedFontFace(FT_Face face, Rml::Style::FontStyle style, Rml::Style::FontWeight weight);   // takes the face
   ~LoadedFontFace();                                                                         // closes the face and its handles
   LoadedFontFace(const LoadedFontFace &) = delete;
   LoadedFontFace &operator=(const LoadedFontFace &) = delete;

   Rml::Style::FontStyle  GetStyle ()const { return style; }
   Rml::Style::FontWeight GetWeight()const { return weight; }
   FT_Face                GetFace  ()const { return face; }

   SizedFontFace *GetHandle           (int32_t size, bool defaultGlyphs);   // none when the size failed, now or before
   void           ReleaseFontResources();                                     // every handle, failed sizes forgotten

private:
   Rml::Style::FontStyle                                        style;
   Rml::Style::FontWeight                                       weight;
   std::unordered_map<int32_t, std::unique_ptr<SizedFontFace>> handles;   // an empty entry: that size failed
   FT_Face                                                      face = nullptr;
};

class FontFamilyEntry {
public:
   struct Added {
      bool            alreadyPresent = false;   // the family had that style and weight: the face was closed
      LoadedFontFace *face = nullptr;           // the new face, when there is one
   };

   explicit FontFamilyEntry(const Rml::String &name);
   ~FontFamilyEntry();   // the faces first, then the blocks they read
   FontFamilyEntry(const FontFamilyEntry &) = delete;
   FontFamilyEntry &operator=(const FontFamilyEntry &) = delete;

   const Rml::String &GetName()const { return name; }

   // A kept face takes the offered block (when not null); a refused one leaves it with the caller.
   Added          AddFace             (FT_Face face, Rml::Style::FontStyle style, Rml::Style::FontWeight weight, FontFileBlock &block);
   SizedFontFace *GetFaceHandle       (Rml::Style::FontStyle style, Rml::Style::FontWeight weight, int32_t size);   // the nearest weight of the style
   void           ReleaseFontResources();

private:
   struct Entry {
      std::unique_ptr<LoadedFontFace> face;
      FontFileBlock                   block;   // may be none
   };

   Rml::String        name;
   std::vector<Entry> faces;   // in the order added
};

} // namespace TG
