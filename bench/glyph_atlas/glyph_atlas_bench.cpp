// Glyph placement by the full layout and by the page set, against stb_rect_pack packing the same
// rectangles padded by one pixel (the gap the atlas keeps) into the sheet the full layout ends on.
// Each reports its fill: glyph pixels over texture pixels.
#include <benchmark/benchmark.h>

#include <stb/stb_rect_pack.h>

#include <algorithm>
#include <random>
#include <vector>

#include "RmlUi/Font/GlyphAtlas.h"

namespace {

struct Size {
   int width, height;
};

// Printable ASCII at 16 px: the space empty, narrow punctuation, letters of 5 to 9 pixels, and
// ascenders and descenders between 3 and 15 rows.
std::vector<Size> asciiGlyphs()
{
   std::vector<Size> sizes;
   for(int c = 32; c < 127; ++c)
   {
      if(c == ' ') sizes.push_back({0, 0});
      else if(c == '.' || c == ',' || c == '\'' || c == '`' || c == ':' || c == ';') sizes.push_back({2, c == '.' || c == ',' ? 3 : 6});
      else if(c >= 'a' && c <= 'z') sizes.push_back({5 + c % 4, (c == 'b' || c == 'd' || c == 'h' || c == 'k' || c == 'l') ? 12 : (c == 'g' || c == 'p' || c == 'q' || c == 'y') ? 12 : 9});
      else sizes.push_back({6 + c % 4, 12 + c % 4});
   }
   return sizes;
}

// Ideographs and kana around 16 px: nearly square, a pixel or two either way.
std::vector<Size> cjkGlyphs()
{
   std::mt19937 random(2000);
   std::uniform_int_distribution<int> side(13, 16);
   std::vector<Size> sizes(2000);
   for(Size &s : sizes) s = {side(random), side(random)};
   return sizes;
}

const std::vector<Size> &glyphSet(int which)
{
   static const std::vector<Size> ascii = asciiGlyphs(), cjk = cjkGlyphs();
   return which == 0 ? ascii : cjk;
}

double glyphPixels(const std::vector<Size> &sizes)
{
   double sum = 0;
   for(const Size &s : sizes) sum += double(s.width) * s.height;
   return sum;
}

TG::AtlasLayout generated(const std::vector<Size> &sizes)
{
   TG::AtlasLayout layout;
   for(size_t i = 0; i < sizes.size(); ++i) layout.AddRect(int32_t(i), sizes[i].width, sizes[i].height);
   layout.Generate(1024);
   return layout;
}

void atlasLayoutGenerate(benchmark::State &state)
{
   const std::vector<Size> &sizes = glyphSet(int(state.range(0)));
   for(auto _ : state)
   {
      TG::AtlasLayout layout = generated(sizes);
      benchmark::DoNotOptimize(layout.GetNumSheets());
   }
   TG::AtlasLayout layout = generated(sizes);
   double texture = 0;
   for(int i = 0; i < layout.GetNumSheets(); ++i) texture += double(layout.GetSheet(i).width) * layout.GetSheet(i).height;
   state.counters["fill"] = glyphPixels(sizes) / texture;
   state.counters["sheets"] = layout.GetNumSheets();
}

void glyphPageSetPlace(benchmark::State &state)
{
   const std::vector<Size> &sizes = glyphSet(int(state.range(0)));
   TG::GlyphPageSet pages;
   for(auto _ : state)
   {
      pages.Clear();
      int32_t page = 0, x = 0, y = 0;
      for(size_t i = 0; i < sizes.size(); ++i)
         benchmark::DoNotOptimize(pages.Place(int32_t(i), std::max(sizes[i].width, 1), std::max(sizes[i].height, 1), page, x, y));
   }
   double texture = 0;
   for(const TG::GlyphPage &p : pages.Pages()) texture += double(p.width) * p.height;
   state.counters["fill"] = glyphPixels(sizes) / texture;
   state.counters["pages"] = double(pages.Pages().size());
}

// Into the full layout's first sheet; its used height (the lowest bottom edge) counts as texture.
void stbRectPack(benchmark::State &state)
{
   const std::vector<Size> &sizes = glyphSet(int(state.range(0)));
   TG::AtlasLayout layout = generated(sizes);
   const int width = layout.GetSheet(0).width, height = layout.GetSheet(0).height;
   std::vector<stbrp_node> nodes(static_cast<size_t>(width));
   std::vector<stbrp_rect> rects(sizes.size());
   for(auto _ : state)
   {
      for(size_t i = 0; i < sizes.size(); ++i) rects[i] = stbrp_rect{int(i), sizes[i].width + 1, sizes[i].height + 1, 0, 0, 0};
      stbrp_context context;
      stbrp_init_target(&context, width, height, nodes.data(), int(nodes.size()));
      benchmark::DoNotOptimize(stbrp_pack_rects(&context, rects.data(), int(rects.size())));
   }
   int bottom = 0, packed = 0;
   for(const stbrp_rect &r : rects)
      if(r.was_packed)
      {
         bottom = std::max(bottom, r.y + r.h);
         ++packed;
      }
   state.counters["fill"] = glyphPixels(sizes) / (double(width) * bottom);
   state.counters["packed"] = packed;
}

} // namespace

// 0: the 95 printable ASCII glyphs at 16 px; 1: 2000 CJK-sized glyphs.
BENCHMARK(atlasLayoutGenerate)->Arg(0)->Arg(1);
BENCHMARK(glyphPageSetPlace)->Arg(0)->Arg(1);
BENCHMARK(stbRectPack)->Arg(0)->Arg(1);
BENCHMARK_MAIN();
