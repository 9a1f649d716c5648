/*
 * Packs glyph rectangles into textures, either as a complete list or one by one. For a list,
 * AddRect collects, Generate sorts by height and fills one sheet after another, and
 * AllocatePixels, called last, gives each rectangle its address in the sheet's buffer. Sheets and
 * shelves only point into the layout's list, so the layout has to outlive their use. GlyphPageSet
 * instead decides at once, with a pen on its last page, and never revisits a position.
 */
#include "GlyphAtlas.h"

#include <algorithm>
#include <cmath>

namespace TG {

namespace {

int64_t powerOfTwoNotBelow(const int64_t value)
{
   // 600 gives 1024 and 1024 stays; 0 stays 0.
   int64_t p = 1;
   while(p < value) p *= 2;
   return value == 0 ? 0 : p;
}

} // namespace

std::vector<uint8_t> AtlasSheet::AllocatePixels()
{
   std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
   for(AtlasShelf &shelf : shelves)
      for(AtlasRect *rect : shelf.rects)
      {
         // A rectangle at (1, 1) in a sheet 64 wide starts at byte 256 + 4 = 260. The addresses
         // hold only as long as the caller keeps the returned vector and does not resize it.
         rect->pixels = pixels.data() + size_t(rect->y) * size_t(width) * 4 + size_t(rect->x) * 4;
         rect->stride = width * 4;
      }
   return pixels;
}

void AtlasLayout::AddRect(const int32_t id, const int32_t width, const int32_t height)
{
   AtlasRect rect;
   rect.id = id;
   rect.width = width;
   rect.height = height;
   rects.push_back(rect);
}

bool AtlasLayout::Generate(const int32_t maximum)
{
   // Sorting moves the rectangles, so it has to precede the shelves' pointers to them. Equal
   // heights keep the order in which they were added.
   std::stable_sort(rects.begin(), rects.end(), [](const AtlasRect &a, const AtlasRect &b) { return a.height > b.height; });
   sheets.clear();
   for(AtlasRect &rect : rects) rect.sheet = -1;
   firstUnplaced = 0;
   for(size_t placed = 0; placed < rects.size();)
   {
      AtlasSheet sheet;
      const int32_t count = generateSheet(sheet, maximum);
      // Nothing fitted even the largest sheet allowed; going on would loop forever. Sheets
      // finished earlier remain in the list.
      if(count == 0) return false;
      sheets.push_back(std::move(sheet));
      placed += size_t(count);
   }
   return true;
}

// Starts from a sheet of about the padded area of what is left, twice as tall as wide, and grows it
// until everything fits or it has reached the maximum; then it keeps what it holds.
int32_t AtlasLayout::generateSheet(AtlasSheet &sheet, const int32_t maximum)
{
   int64_t area = 0;
   int32_t unplaced = 0;
   for(size_t i = firstUnplaced; i < rects.size(); ++i)
      if(rects[i].sheet < 0)
      {
         ++unplaced;
         // Each rectangle counts with its gap: 100 of 9 × 9 make 10000, the root 100 rounds up to
         // 128, and the first try is 64 × 128.
         area += (int64_t(rects[i].width) + 1) * (int64_t(rects[i].height) + 1);
      }
   const int64_t side = powerOfTwoNotBelow(int64_t(std::sqrt(float(area))));
   sheet.width = int32_t(std::min<int64_t>(side / 2, maximum));
   sheet.height = int32_t(std::min<int64_t>(side, maximum));
   for(;;)
   {
      int32_t placed = 0;
      for(int32_t y = 1; placed < unplaced;)
      {
         AtlasShelf shelf;
         const int32_t count = fillShelf(shelf, sheet.width, y);
         if(count == 0) break;
         y += shelf.height + 1;
         // y is already the top of the next shelf, so this shelf with the gap below it must end
         // within the sheet; otherwise its rectangles go back to unplaced.
         if(y > sheet.height)
         {
            takeOut(shelf);
            break;
         }
         sheet.shelves.push_back(std::move(shelf));
         placed += count;
      }
      if(placed == unplaced) return placed;
      // 64 × 128 grows to 128 × 128, then to 128 × 256. At the maximum the sheet returns what it
      // holds, and Generate opens another for the rest.
      if(sheet.width < sheet.height) sheet.width = sheet.height;
      else if(sheet.height <= 0 || int64_t(sheet.height) * 2 > maximum) return placed;
      else sheet.height *= 2;
      // Every attempt starts empty; rectangles still marked as placed would be skipped by the next
      // one.
      for(AtlasShelf &shelf : sheet.shelves) takeOut(shelf);
      sheet.shelves.clear();
   }
}

// Left to right from x = 1, each next unplaced rectangle of the sorted list that still fits with
// its gap; the search goes on after the one placed, never back.
int32_t AtlasLayout::fillShelf(AtlasShelf &shelf, const int32_t width, const int32_t y)
{
   // Generate appends the sheet only after it is filled, so the present count is the index it will
   // get.
   const int32_t sheetIndex = int32_t(sheets.size());
   while(firstUnplaced < rects.size() && rects[firstUnplaced].sheet >= 0) ++firstUnplaced;
   int32_t x = 1;
   for(size_t i = firstUnplaced; i < rects.size() && x < width; ++i)
   {
      AtlasRect &rect = rects[i];
      // In a sheet 64 wide, a first rectangle of 62 fits, as 1 + 62 + 1 = 64, and one of 63 does
      // not.
      if(rect.sheet >= 0 || int64_t(x) + rect.width + 1 > width) continue;
      shelf.height = std::max(shelf.height, rect.height);
      shelf.rects.push_back(&rect);
      rect.sheet = sheetIndex;
      rect.x = x;
      rect.y = y;
      // An empty rectangle is placed and counted but takes no room.
      if(rect.width > 0) x += rect.width + 1;
   }
   return int32_t(shelf.rects.size());
}

void AtlasLayout::takeOut(AtlasShelf &shelf)
{
   for(AtlasRect *rect : shelf.rects)
   {
      rect->sheet = -1;
      // The search starts at this index, so it must move back to the earliest rectangle released.
      firstUnplaced = std::min(firstUnplaced, size_t(rect - rects.data()));
   }
}

bool GlyphPageSet::Place(const int32_t key, const int32_t width, const int32_t height, int32_t &page, int32_t &x, int32_t &y)
{
   if(width < 1 || height < 1) return false;
   const int64_t paddedWidth = int64_t(width) + 1, paddedHeight = int64_t(height) + 1;
   GlyphPage *target = nullptr;
   if(!pages.empty())
   {
      GlyphPage &last = pages.back();
      // The row is full: the pen moves to the start of a new shelf below the tallest padded
      // rectangle of this one.
      if(last.penX + paddedWidth > last.width)
      {
         last.penY += last.shelfHeight;
         last.penX = 0;
         last.shelfHeight = 0;
      }
      if(last.penY + paddedHeight <= last.height && paddedWidth <= last.width) target = &last;
   }
   if(!target)
   {
      int64_t pageWidth = pages.empty() ? 256 : pages.size() == 1 ? 512 : 1024;
      int64_t pageHeight = pageWidth / 2;
      while(pageWidth < paddedWidth) pageWidth *= 2;
      while(pageHeight < paddedHeight) pageHeight *= 2;
      // With the gap, a side can be at most 1023 pixels. On the first page, a width of 300 needs
      // 301 and gives 512 × 128.
      if(pageWidth > 1024 || pageHeight > 1024) return false;
      GlyphPage &added = pages.emplace_back();
      added.width = int32_t(pageWidth);
      added.height = int32_t(pageHeight);
      target = &added;
   }
   target->placements.push_back({key, target->penX, target->penY, width, height});
   page = int32_t(pages.size()) - 1;
   x = target->penX;
   y = target->penY;
   target->penX += int32_t(paddedWidth);
   // After 10 × 12 at (0, 0) comes 20 × 8 at (11, 0); the shelf stays 13 high.
   target->shelfHeight = std::max(target->shelfHeight, int32_t(paddedHeight));
   return true;
}

} // namespace TG
