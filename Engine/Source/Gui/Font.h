#pragma once
// Font: a pre-rendered bitmap font, its glyph sheets and one 40-byte record per glyph, an element of
// the "Font" cache read from "FONT" files. Character lookup is one index into a full UTF-16 map;
// pair spacing comes from eight horizontal band profiles per glyph side, so no kerning table is
// searched. Main-thread data: the text code reads it without locks.
#include "Graphics/Image/Image.h"
#include "Memory/Mems.h"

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
   Mems<FontGlyph> glyphs;
   Mems<Image>     sheets;

   Font();                                 // empty: no glyph, both maps zero
   Font(const Font &) = delete;
   Font &operator=(const Font &) = delete;

   const FontGlyph *glyph(Char c)const { const UInt i = charMap[UShort(c)]; return i < UInt(glyphs.elms()) ? &glyphs[Int(i)] : nullptr; }

   Int  advance(Char prev, Char next, Byte spacing = SPACING_KERNED)const; // font pixels prev takes before next (0 at a run's end)
   void reset  ();                         // glyphs freed, sheets deleted, header and both maps zero
   Bool load   (File &f);                  // a "FONT" file from the position; false leaves it reset
   Bool load   (const Str &name);          // from the mounted paks, else the disk

private:
   Bool convertSheets(Int channelMode);
   void buildMaps    ();
};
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
