#pragma once
// Font: a pre-rendered bitmap font, its glyph sheets and one 40-byte record per glyph, an element of
// the "Font" cache read from "FONT" files. Character lookup is one index into a full UTF-16 map;
// pair spacing comes from eight horizontal band profiles per glyph side, so no kerning table is
// searched. Main-thread data: the text code reads it without locks.
#include "Graphics/Image/Image.h"
#include "Memory/Mems.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace TG {

struct Cache;
struct File;
struct Pak;
struct Str;
struct UID;

#pragma pack(push, 4)
struct FontGlyph {                         // the layout of "FONT" versions 5 and 6 as well
   UShort chr;                             // the UTF-16 unit it draws
   Byte   sheet;                           // index into Font::sheets
   Byte   top;                             // font pixels from the line's top to the box's top, padding included
   Byte   width;                           // advance in font pixels, padding excluded
   Byte   height;                          // in font pixels
   Byte   boxWidth, boxHeight;             // with the paddings, at most 255
   Byte   left [8];                        // per band: empty pixels from the box's left edge to the ink, 255 = no ink
   Byte   right[8];                        // per band: from the ink to the box's right edge
   Flt    tex[4];                          // the box in its sheet: min x, min y, max x, max y
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 40, "FontGlyph is the file's 40-byte record");

enum SPACING_MODE : Byte {
   SPACING_MONO    = 0,                    // one constant cell per character
   SPACING_ADVANCE = 1,                    // the glyph's advance
   SPACING_KERNED  = 2,                    // the advance less the gap the band profiles leave between a pair
};

constexpr UShort FontNoGlyph = 0xFFFF;

#pragma pack(push, 4)
struct Font {
   Byte   subPixel;                        // 0: sheets hold (glyph, shadow) in two channels; else colour-channel glyphs
   Byte   height;                          // the pixel height the glyphs were made at; the advance of a character without a glyph
   Byte   paddingLeft, paddingTop, paddingRight, paddingBottom;
   UShort charMap8[256];                   // glyph index of codes 0..255
   UShort charMap[65536];                  // glyph index of every UTF-16 unit; FontNoGlyph or any index past the glyphs: none
   Mems<FontGlyph> glyphs;                 // with charMap, changed only by load and reset: the pair table below follows them
   Mems<Image>     sheets;

   Font();                                 // empty: no glyph, both maps zero
   Font(const Font &) = delete;
   Font &operator=(const Font &) = delete;

   const FontGlyph *glyph(Char c)const { const UInt i = charMap[UShort(c)]; return i < UInt(glyphs.elms()) ? &glyphs[Int(i)] : nullptr; }

   Int  advance(Char prev, Char next, Byte spacing = SPACING_KERNED)const; // font pixels prev takes before next (0 at a run's end)
   inline Int pairAdvance(const FontGlyph *p, Char prev, const FontGlyph *n, Char next, Byte spacing)const; // the same from looked-up glyphs (null: none)

   // Kerned advances of the pairs whose two codes are below 256, prev first (prev << 8 | next),
   // each computed on its first use; FontPairUnknown until then. The table is made on the first
   // call and dropped by reset and load. Latin text then pays one load per pair, not the band rule.
   const Short *kernedPairs()const { return _kernedPairs.data() ? _kernedPairs.data() : makeKernedPairs(); }
   Int kernedPair(UInt prev, UInt next)const; // prev 1..255, next 0..255: the table's entry, filled when unknown
   inline Int ownPairAdvance(const FontGlyph *p, Char prev, const FontGlyph *n, Char next, Byte spacing)const; // pairAdvance, p and n this font's glyphs of prev and next: through the table where it holds the pair
   void reset  ();                         // glyphs freed, sheets deleted, header and both maps zero
   Bool load   (File &f);                  // a "FONT" file from the position; false leaves it reset
   Bool load   (const Str &name);          // from the mounted paks, else the disk

private:
   mutable Mems<Short> _kernedPairs;       // 256 x 256, or empty

   Bool convertSheets(Int channelMode);
   void buildMaps    ();
   const Short *makeKernedPairs()const;
};

constexpr Short FontPairUnknown = 0x7FFF;  // no kerned advance reaches it: at most 255, at least 255 - 509
#pragma pack(pop)

// One counted reference into the "Font" cache, or none. Every change takes the new element before
// it drops the held one.
struct FontPtr {
   FontPtr() = default;
   FontPtr(const FontPtr &p);
  ~FontPtr() { clear(); }
   FontPtr &operator=(const FontPtr &p) { return *this = p._elm; }
   FontPtr &operator=(Font *elm);          // a live element of the cache, or null: Cache::incDecRef when it differs

   FontPtr &clear  ();
   FontPtr &require(CChar *name, CChar *path = nullptr); // an empty name gives none
   FontPtr &require(const UID &id, CChar *path = nullptr); // the zero id gives none

   Bool  is        ()const { return _elm != nullptr; }
   explicit operator Bool()const { return is(); }
   Font *get       ()const { return _elm; }
   Font *operator->()const { return _elm; }
   Font &operator* ()const { return *_elm; }
   Bool operator==(const FontPtr &p)const { return _elm == p._elm; }
   Bool operator==(const Font *f)const { return _elm == f; }

private:
   void replace(Ptr counted);

   Font *_elm = nullptr;
};

extern Cache FontCache;                    // "Font"

// CHARF_NON_LETTER of a UTF-16 unit, from one bit per unit built on the first call (not at the
// process's start), so that the pair rule costs no table walk.
Bool FontNonLetter(Char c);

// The smallest right[k] + left[k] over the bands where both sides have ink (neither 255), 510 when
// there is none: eight lanes at once where SSE2 is there, no branch per band either way.
inline Int FontBandGap(const Byte (&right)[8], const Byte (&left)[8])
{
#if defined(__SSE2__)
   const __m128i zero = _mm_setzero_si128(), none = _mm_set1_epi8(char(255));
   const __m128i r = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(right));
   const __m128i l = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(left));
   const __m128i noInk = _mm_cmpeq_epi8(_mm_max_epu8(r, l), none); // either side 255
   const __m128i empty = _mm_unpacklo_epi8(noInk, noInk);              // 0xFFFF lanes
   __m128i sum = _mm_add_epi16(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(l, zero)); // at most 510
   sum = _mm_or_si128(sum, _mm_and_si128(empty, _mm_set1_epi16(0x200))); // an empty band: 512 and up
   sum = _mm_min_epi16(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(1, 0, 3, 2)));
   sum = _mm_min_epi16(sum, _mm_shuffle_epi32(sum, _MM_SHUFFLE(2, 3, 0, 1)));
   sum = _mm_min_epi16(sum, _mm_shufflelo_epi16(sum, _MM_SHUFFLE(2, 3, 0, 1)));
   const Int gap = _mm_cvtsi128_si32(sum) & 0xFFFF;
   return gap < 510 ? gap : 510;
#else
   Int gap = 510;
   for(Int k = 0; k < 8; k++)
   {
      const Int r = right[k], l = left[k];
      const Int g = r + l + (((r + 1) | (l + 1)) >> 8) * 510;
      gap = g < gap ? g : gap;
   }
   return gap;
#endif
}

inline Int Font::pairAdvance(const FontGlyph *const p, const Char prev, const FontGlyph *const n, const Char next, const Byte spacing)const
{
   if(spacing == SPACING_MONO) return 0;
   if(!p) return prev ? height : 0;
   Int adv = p->width;
   if(spacing == SPACING_ADVANCE || !n || !next) return adv;
   const Int gap = FontBandGap(p->right, n->left);
   // No shared band takes nothing off; beside a non-letter half the gap (truncated) comes off.
   const Int take = gap < 510 ? gap : 0;
   return adv - (take >> Int(FontNonLetter(prev) | FontNonLetter(next)));
}

inline Int Font::kernedPair(const UInt prev, const UInt next)const
{
   const Short *const t = kernedPairs();
   const Int e = t[prev << 8 | next];
   if(e != FontPairUnknown) return e;
   const Int a = pairAdvance(glyph(Char(prev)), Char(prev), next ? glyph(Char(next)) : nullptr, Char(next), SPACING_KERNED);
   const_cast<Short *>(t)[prev << 8 | next] = Short(a);
   return a;
}

inline Int Font::ownPairAdvance(const FontGlyph *const p, const Char prev, const FontGlyph *const n, const Char next, const Byte spacing)const
{
   if(spacing == SPACING_KERNED && prev && (UShort(prev) | UShort(next)) < 256) return kernedPair(UShort(prev), UShort(next));
   return pairAdvance(p, prev, n, next, spacing);
}

// The emoji pak the GUI mounts at start-up, or null. Characters that begin a file name in it keep
// no fallback glyph in the fonts loaded afterwards, so their emoji image is found when drawing.
extern const Pak *GuiEmojiPak;

// A resource name read from a file, checked before anything is opened. The cache looks a name up
// under the referring file's folder first and then as it stands, so both must stay inside the data:
// relative, and not climbing out with "..". A name that climbs only within the folder's path (from
// "Gui/Styles", "../Fonts/a") is handed over joined and normalised, with no folder. False: the
// reference stays null.
Bool GuiSafeFileName(const Str &name, const Str &folder, Str &useName, Bool &useFolder);

} // namespace TG
