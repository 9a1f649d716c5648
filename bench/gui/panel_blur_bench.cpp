// Whole frames on lavapipe under an X server of the benchmark's own, each drawing 16 panels over a
// backdrop: blur panels (the backdrop under each blitted to half size, blurred across and down, and
// drawn back tinted) against the same panels without blur (their centre filled). The difference per
// panel is the blur path's cost, reported beside the default panel's draw in panel_bench.
#include "Application/Application.h"
#include "Application/Loop.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Shader/MainShader.h"
#include "Gui/Panel.h"
#include "Misc/Shape.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include "Engine/Application/PrivateServer.h"
#include "GpuTestDevice.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int Width = 640, Height = 360, Panels = 16;
void *BenchWindow = nullptr;
TG::Panel *Drawn = nullptr;

[[noreturn]] void Fail(const char *what)
{
   std::fprintf(stderr, "panel_blur_bench: %s\n", what);
   std::exit(1);
}

// A backdrop of two colours, then the panels in a 4 x 4 grid.
void DrawPanels()
{
   using namespace TG;
   Renderer.setTargets(&Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr, true);
   D.clear(40, 40, 40, 255);
   Rect{{-D.screenSize.x / 2, -0.5f}, {D.screenSize.x / 2, 0.5f}}.draw(Color{220, 220, 220, 255});
   for(int i = 0; i < Panels; i++)
   {
      const float x = -0.8f + 0.4f * float(i % 4), y = -0.8f + 0.4f * float(i / 4);
      Drawn->draw(Rect{{x, y}, {x + 0.3f, y + 0.3f}});
   }
}

void Frames(benchmark::State &state, const bool blur)
{
   TG::Panel p;
   p.shadowOpacity = 0;
   p.borderColor.a = 0;
   p.centerColor = TG::Color{255, 255, 255, 64};
   p.blurColor = blur ? TG::Color{255, 230, 230, 0} : TG::Color{0, 0, 0, 0};
   Drawn = &p;
   for(int i = 0; i < 20; i++) TG::DrawFrame();
   for(auto _ : state) TG::DrawFrame();
   state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
   state.counters["panels_per_s"] = benchmark::Counter(double(state.iterations()) * Panels, benchmark::Counter::kIsRate);
   Drawn = nullptr;
}

void BlurPanelFrames(benchmark::State &state) { Frames(state, true); }
void FilledPanelFrames(benchmark::State &state) { Frames(state, false); }

} // namespace

BENCHMARK(FilledPanelFrames)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();
BENCHMARK(BlurPanelFrames)->Unit(benchmark::kMicrosecond)->MinTime(2)->UseRealTime();

int main(int argc, char **argv)
{
   TG::Fixture::PrivateServer server;
   if(!server.x) Fail("Xvfb did not start");
   setenv("DISPLAY", server.name.c_str(), 1);
   GpuTestEnv::useLavapipe();
   if(!TG::Platform::VideoStart()) Fail("no video");
   BenchWindow = TG::Platform::WindowCreate("panel_blur_bench", 0, 0, Width, Height, TG::Platform::WindowStyle{true, false, false, false, false, false}, false, false);
   if(!BenchWindow) Fail("no window");
   TG::App.exe = TG::FromUTF8("/tmp/panel_blur_bench");
   TG::Paks.add(ENGINE_PAK);               // the build's engine data: display creation links "Main" with the blur techniques
   TG::App.window.handle = BenchWindow;
   TG::D.width = Width;
   TG::D.height = Height;
   TG::D.vSync = false;
   if(!TG::D.create()) Fail("display");
   if(!TG::Sh.BlurX[1] || !TG::Sh.BlurY[1] || !TG::Sh.DrawC) Fail("the blur techniques are not linked");
   TG::State drawing{DrawPanels, nullptr, nullptr, nullptr};
   TG::StateActive = &drawing;
   benchmark::Initialize(&argc, argv);
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   TG::StateActive = nullptr;
   TG::D.del();
   TG::Platform::WindowDestroy(BenchWindow);
   TG::Platform::VideoStop();
   return 0;
}
