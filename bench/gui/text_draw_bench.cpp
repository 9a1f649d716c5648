// TextDrawer::drawLines of 1000 characters of mixed Latin into VI against Dear ImGui's
// ImDrawList::AddText of the same text into its vertex buffer, both fonts made from the same
// DejaVu Sans file at 32 pixels (ours through the GUI data writer's rasteriser, ImGui's through its
// atlas build). VI runs over the engine's device globals on lavapipe with an empty technique and no
// command buffer: every batch goes through the technique's commit and the draw preparation, which
// skips it, so both sides measure the CPU work of turning text into vertices. Items are characters.
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/SRGBTables.h"
#include "Gui/TextDrawer.h"

#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "GpuTestDevice.h"
#include "GuiData.h"

#include <benchmark/benchmark.h>
#include <imgui.h>
#include <imgui_internal.h>               // ImDrawListSharedData: a draw list of our own, no context

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace TG;

const char *const Face = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int     Pixels = 32;

std::u16string MixedLatin(const size_t units)
{
   const std::u16string words[] = {u"The", u"quick", u"brown", u"fox", u"jumps", u"über", u"den", u"faulen", u"Hund,",
                                   u"déjà", u"vu", u"à", u"l'été;", u"señor", u"niño", u"año.", u"Straße", u"Ærø", u"Œuvre", u"naïve"};
   std::u16string out;
   for(size_t i = 0; out.size() < units; i++) { out += words[(i * 7) % std::size(words)]; out += u' '; }
   out.resize(units);
   return out;
}

std::string Utf8(const std::u16string &s)
{
   std::string out;
   for(char16_t c : s)
   {
      if(c < 0x80) out += char(c);
      else if(c < 0x800) { out += char(0xC0 | (c >> 6)); out += char(0x80 | (c & 0x3F)); }
      else { out += char(0xE0 | (c >> 12)); out += char(0x80 | ((c >> 6) & 0x3F)); out += char(0x80 | (c & 0x3F)); }
   }
   return out;
}

struct Bench {
   GpuTestDevice  gpu;
   Shader         technique;               // no stages: the draw preparation skips the batch
   Font           font;
   TextStyle      style;
   TextDrawer     split;                   // the walker SplitTextLines left for the lines
   Memc<TextLine> lines;
   std::u16string text = MixedLatin(1000);
   std::string    text8 = Utf8(text);
   ImFontAtlas    atlas;
   ImFont        *imFont = nullptr;
   ImDrawListSharedData shared;

   Bench()
   {
      GpuTestEnv::useLavapipe();
      if(!gpu.create(false) || !Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr))
      {
         std::fprintf(stderr, "no lavapipe device for the engine's globals\n");
         std::exit(1);
      }
      FillSRGBTables();
      InitVtxInd();
      VIDefaultTechniques[VI_2D_FONT] = &technique;
      D.unitPerPixel = {2.0f / 1280, 2.0f / 720}; // a 1280 x 720 window: glyphs snap to its pixels
      D.pixelPerUnit = {1280 / 2.0f, 720 / 2.0f};

      GuiData::RasterOptions o;
      o.pixelHeight = Pixels;
      for(char16_t c = 0x20; c < 0x7F; c++) o.chars += c;
      for(char16_t c = 0xA0; c <= 0xFF; c++) o.chars += c;
      o.chars += u"\u0152\u0153";
      std::string error;
      const GuiData::Bytes b = GuiData::RasterFont(Face, o, error);
      File f(b.data(), Long(b.size()));
      if(b.empty() || !font.load(f)) { std::fprintf(stderr, "no font: %s\n", error.c_str()); std::exit(1); }
      style.font = &font;
      style.size = Vec2{Pixels * 2.0f / 1280, Pixels * 2.0f / 720};
      style.align = Vec2{1, 0};
      SplitTextLines(split, lines, style, 1e9f, false, nullptr, reinterpret_cast<CChar *>(text.c_str()), nullptr, 0);

      imFont = atlas.AddFontFromFileTTF(Face, float(Pixels), nullptr, atlas.GetGlyphRangesDefault());
      if(!imFont) { std::fprintf(stderr, "ImGui cannot read the face\n"); std::exit(1); }
      unsigned char *pixels; int w, h;
      atlas.GetTexDataAsAlpha8(&pixels, &w, &h); // builds the atlas
      atlas.SetTexID(ImTextureID(&atlas));
      shared.TexUvWhitePixel = atlas.TexUvWhitePixel;
      shared.Font = imFont;
      shared.FontSize = float(Pixels);
   }
  ~Bench()
   {
      VIDefaultTechniques[VI_2D_FONT] = nullptr;
      font.reset();
      ShutVtxInd();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
   }
};

Bench &bench()
{
   static Bench once;
   return once;
}

void DrawLines(benchmark::State &state)
{
   Bench &b = bench();
   b.style.spacing = Byte(state.range(0));
   SplitTextLines(b.split, b.lines, b.style, 1e9f, false, nullptr, reinterpret_cast<CChar *>(b.text.c_str()), nullptr, 0);
   const Rect target{{-1, -1}, {1, 1}};
   Int drawn = 0;
   for(auto _ : state)
   {
      TextDrawer d = b.split;
      d.drawLines(b.style, target, b.lines);
      benchmark::ClobberMemory();
      if(++drawn % 16) continue;
      state.PauseTiming();                 // the replaced rings go, as the frames' retirement would take them
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      state.ResumeTiming();
   }
   state.SetItemsProcessed(state.iterations() * Long(b.text.size()));
}
BENCHMARK(DrawLines)->Arg(SPACING_KERNED)->Arg(SPACING_ADVANCE);

void ImGuiAddText(benchmark::State &state)
{
   Bench &b = bench();
   ImDrawList list(&b.shared);
   const char *begin = b.text8.data(), *end = begin + b.text8.size();
   for(auto _ : state)
   {
      list._ResetForNewFrame();
      list.PushClipRect(ImVec2(0, 0), ImVec2(1e9f, 1e9f));
      list.PushTextureID(b.atlas.TexID);
      list.AddText(b.imFont, float(Pixels), ImVec2(0, 0), 0xFFFFFFFF, begin, end);
      benchmark::DoNotOptimize(list.VtxBuffer.Data);
   }
   state.counters["vertices"] = list.VtxBuffer.Size;
   state.SetItemsProcessed(state.iterations() * Long(b.text.size()));
}
BENCHMARK(ImGuiAddText);

} // namespace

BENCHMARK_MAIN();
