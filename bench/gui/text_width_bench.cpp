// TextStyle::textWidth over 10 KB of mixed Latin text against Dear ImGui's ImFont::CalcTextSizeA
// over the same text (as UTF-8), both fonts made from the same DejaVu Sans file at 32 pixels: ours
// through the GUI data writer's rasteriser, ImGui's through its own atlas build. Items are characters.
// Word wrap likewise: SplitTextLines over 100 KB against ImGui's wrapped CalcTextSizeA (which cuts
// its lines with CalcWordWrapPositionA), at the same width.
#include "File/File.h"
#include "Gui/Font.h"
#include "Gui/TextLine.h"
#include "Gui/TextStyle.h"

#include "GuiData.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace TG;

// Times the engine's text measuring and wrapping beside ImGui's on the same words. One Fonts
// object, built on the first call of Shared(), holds both fonts and every text, and all the
// benchmarks borrow it. The engine's benchmarks write their spacing into the shared style before
// their timed loop, so no run depends on the spacing left by the one before. Rates are counted in
// UTF-16 units on both sides, although ImGui walks UTF-8 bytes, which keeps the two comparable.
const char *const Face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int     Pixels = 32;

// About 10 KB of UTF-16 units: English, German, French and Spanish words with their accents.
std::u16string MixedLatin(const size_t units = 10240)
{
   const std::u16string words[] = {u"The", u"quick", u"brown", u"fox", u"jumps", u"über", u"den", u"faulen", u"Hund,",
                                   u"déjà", u"vu", u"à", u"l'été;", u"señor", u"niño", u"año.", u"Straße", u"Ærø", u"Œuvre", u"naïve"};
   std::u16string out;
   // 7 has no factor in common with the 20 words, so each block of 20 steps takes every word once
   // in a mixed order: 0, 7, 14, 1, 8 gives The, faulen, niño, quick, Hund.
   for(size_t i = 0; out.size() < units; i++) { out += words[(i * 7) % std::size(words)]; out += u' '; }
   // The loop stops at or past the wanted length, so the last word or space is cut to make the
   // size exact.
   out.resize(units);
   return out;
}

std::string Utf8(const std::u16string &s)
{
   std::string out;
   for(char16_t c : s)
   {
      // Each unit is encoded alone, so the text must hold no surrogate pairs; the words above have
      // none. For é, 0xE9, the second branch gives 0xC3 0xA9.
      if(c < 0x80) out += char(c);
      else if(c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
      else { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
   }
   return out;
}

struct Fonts {
   Font      font;
   TextStyle style;
   ImFontAtlas atlas;
   ImFont   *imFont = nullptr;
   std::u16string text = MixedLatin();
   // Members are initialised in the order of declaration, so each UTF-8 copy must stay below the
   // text it is made from.
   std::string    text8 = Utf8(text);
   std::u16string wrapText = MixedLatin(102400);
   std::string    wrapText8 = Utf8(wrapText);

   Fonts()
   {
      GuiData::RasterOptions o;
      o.pixelHeight = Pixels;
      for(char16_t c = 0x20; c < 0x7F; c++) o.chars += c;
      for(char16_t c = 0xA0; c <= 0xFF; c++) o.chars += c;
      // Œ lies outside the two ranges above, and the word Œuvre needs it.
      o.chars += u"\u0152\u0153";
      std::string error;
      const GuiData::Bytes b = GuiData::RasterFont(Face, o, error);
      File f(b.data(), Long(b.size()));
      if(b.empty() || !font.load(f)) { std::fprintf(stderr, "no font: %s\n", error.c_str()); std::exit(1); }
      style.font = &font;
      style.size = Vec2{0.05f, 0.05f};
      imFont = atlas.AddFontFromFileTTF(Face, float(Pixels), nullptr, atlas.GetGlyphRangesDefault());
      unsigned char *pixels; int w, h;
      if(!imFont) { std::fprintf(stderr, "ImGui cannot read the face\n"); std::exit(1); }
      atlas.GetTexDataAsAlpha8(&pixels, &w, &h); // builds the atlas
   }
};

Fonts &Shared() { static Fonts f; return f; }

void TextWidth(benchmark::State &state)
{
   Fonts &f = Shared();
   f.style.spacing = Byte(state.range(0));
   CChar *const text = reinterpret_cast<CChar *>(f.text.c_str());
   for(auto _ : state) benchmark::DoNotOptimize(f.style.textWidth(text));
   state.SetItemsProcessed(state.iterations() * Long(f.text.size()));
}
BENCHMARK(TextWidth)->Arg(SPACING_KERNED)->Arg(SPACING_ADVANCE);

void ImGuiCalcTextSizeA(benchmark::State &state)
{
   Fonts &f = Shared();
   const char *begin = f.text8.data(), *end = begin + f.text8.size();
   for(auto _ : state) benchmark::DoNotOptimize(f.imFont->CalcTextSizeA(float(Pixels), FLT_MAX, 0, begin, end));
   state.SetItemsProcessed(state.iterations() * Long(f.text.size()));
}
BENCHMARK(ImGuiCalcTextSizeA);

constexpr float WrapPixels = 600;          // lines of about 40 characters

void SplitWrapped(benchmark::State &state)
{
   Fonts &f = Shared();
   f.style.spacing = Byte(state.range(0));
   CChar *const text = reinterpret_cast<CChar *>(f.wrapText.c_str());
   // The same wrap width in the style's units: 600 / 32 = 18.75 font heights, times 0.05 gives
   // 0.9375.
   const Flt width = WrapPixels / Pixels * f.style.size.x;
   TextWalker walker;
   Memc<TextLine> lines;
   for(auto _ : state)
   {
      SplitTextLines(walker, lines, f.style, width, true, nullptr, text, nullptr, 0);
      benchmark::DoNotOptimize(lines.elms());
   }
   state.counters["lines"] = lines.elms();
   state.SetItemsProcessed(state.iterations() * Long(f.wrapText.size()));
}
BENCHMARK(SplitWrapped)->Arg(SPACING_KERNED)->Arg(SPACING_ADVANCE);

void ImGuiWrapped(benchmark::State &state)
{
   Fonts &f = Shared();
   const char *begin = f.wrapText8.data(), *end = begin + f.wrapText8.size();
   for(auto _ : state) benchmark::DoNotOptimize(f.imFont->CalcTextSizeA(float(Pixels), FLT_MAX, WrapPixels, begin, end));
   // The wrapped height grows by one font size per line, so 3200 / 32 would mean 100 lines. This
   // extra call is outside the timed loop.
   state.counters["lines"] = f.imFont->CalcTextSizeA(float(Pixels), FLT_MAX, WrapPixels, begin, end).y / Pixels;
   state.SetItemsProcessed(state.iterations() * Long(f.wrapText.size()));
}
BENCHMARK(ImGuiWrapped);

} // namespace

BENCHMARK_MAIN();
