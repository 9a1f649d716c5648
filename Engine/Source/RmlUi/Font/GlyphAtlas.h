#pragma once
// Where glyph rectangles go in the font textures. Both schemes keep a free column to the right of
// and a free row below every rectangle; textures are 32-bit RGBA, rows packed, cleared to zero.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TG {

struct AtlasRect {                 // one glyph rectangle of a full layout
   int32_t  id = 0;                // the layer's glyph key
   int32_t  width = 0, height = 0; // either may be 0
   int32_t  sheet = -1;            // index of the sheet holding it, -1 while unplaced
   int32_t  x = 0, y = 0;          // top-left pixel inside the sheet
   uint8_t *pixels = nullptr;      // its top-left pixel in the sheet's buffer, from AllocatePixels
   int32_t  stride = 0;            // bytes per row of that buffer
};

struct AtlasShelf {                // one row of a sheet
   int32_t                  height = 0;   // its tallest rectangle
   std::vector<AtlasRect *> rects;        // into the layout's list, valid until its next AddRect
};

struct AtlasSheet {                // one texture of a full layout
   int32_t                 width = 0, height = 0;
   std::vector<AtlasShelf> shelves;       // top to bottom

   std::vector<uint8_t> AllocatePixels();  // width × height × 4 zero bytes; sets every rectangle's pixels and stride
};

// All rectangles of a layer placed at once, tallest first, on shelves of power-of-two sheets that
// grow 1:2, 1:1, 1:2 ... up to the maximum size.
class AtlasLayout {
public:
   void AddRect (int32_t id, int32_t width, int32_t height);   // unplaced
   bool Generate(int32_t maximum);                             // false when some rectangle fits no sheet

   int32_t           GetNumRects ()const { return int32_t(rects.size()); }
   const AtlasRect  &GetRect     (int32_t index)const { return rects[size_t(index)]; }   // in sorted order after Generate
   int32_t           GetNumSheets()const { return int32_t(sheets.size()); }
   AtlasSheet       &GetSheet    (int32_t index) { return sheets[size_t(index)]; }

private:
   int32_t generateSheet(AtlasSheet &sheet, int32_t maximum);
   int32_t fillShelf    (AtlasShelf &shelf, int32_t width, int32_t y);
   void    takeOut      (AtlasShelf &shelf);

   std::vector<AtlasSheet> sheets;      // creation order: a sheet's index is its texture number
   std::vector<AtlasRect>  rects;
   size_t                  firstUnplaced = 0;   // in the sorted list, while generating
};

struct PagePlacement {
   int32_t key, x, y, width, height;
};

struct GlyphPage {                 // one texture of a page set
   int32_t                    width = 0, height = 0;
   int32_t                    penX = 0, penY = 0;   // where the next rectangle goes
   int32_t                    shelfHeight = 0;      // the tallest rectangle on the current shelf, plus one
   std::vector<PagePlacement> placements;           // in placement order
};

// Rectangles met later appended to growing pages (256 × 128, 512 × 256, then 1024 × 512), starting
// at their pages' (0, 0); a placed rectangle never moves, and only the last page takes new ones.
class GlyphPageSet {
public:
   bool Place(int32_t key, int32_t width, int32_t height, int32_t &page, int32_t &x, int32_t &y);   // false when it needs a page past 1024 either way
   void Clear() { pages.clear(); }

   const std::vector<GlyphPage> &Pages()const { return pages; }

private:
   std::vector<GlyphPage> pages;
};

} // namespace TG
