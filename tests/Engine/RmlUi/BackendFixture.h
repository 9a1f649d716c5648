#pragma once
// The backend started over the engine's device on lavapipe, a 1280 x 720 display whose screen runs
// from -16/9 to 16/9 across and 1 to -1 down, the 2D pipeline replaced by a recorder of what the
// render interface asks of it, and the input method by a recorder of its calls.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Input/Keyboard.h"
#include "Misc/Str.h"
#include "RmlUi/RmlUiBackend.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"
#include "Engine/LogLines.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/ElementDocument.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace TG::Fixture {

struct DrawRecord {
   struct Vtx { Flt x, y, u, v; Byte r, g, b, a; };
   static inline std::vector<const Image *> batches;   // the image of each batch begun
   static inline Int ends = 0;
   static inline Bool typeWasReset = false;            // the next typeReset answers true once
   static inline Int typeSelections = 0;
   static inline std::vector<std::array<Vtx, 3>> triangles;
   static inline std::vector<std::string> clips;       // "none" or "x0 y0 x1 y1"
   static inline Byte alpha = 0;
   static inline std::vector<Byte> alphaSets;

   static void Begin(const Image &image) { batches.push_back(&image); alpha = 2; }
   static Bool TypeReset() { const Bool r = typeWasReset; typeWasReset = false; return r; }
   static void SelectType() { typeSelections++; }
   static Byte *AddVtx(Int n)
   {
      if(n != 3) return nullptr;
      triangles.emplace_back();
      return reinterpret_cast<Byte *>(triangles.back().data());
   }
   static void End() { ends++; }
   static void Clip(const Rect *r)
   {
      clips.push_back(r ? std::to_string(r->min.x) + " " + std::to_string(r->min.y) + " " + std::to_string(r->max.x) + " " + std::to_string(r->max.y) : "none");
   }
   static Byte AlphaMode() { return alpha; }
   static void SetAlphaMode(Byte mode) { alpha = mode; alphaSets.push_back(mode); }

   static void install()
   {
      batches.clear(); ends = 0; typeWasReset = false; typeSelections = 0; triangles.clear(); clips.clear(); alpha = 0; alphaSets.clear();
      RmlUiBackend::DrawCalls = {Begin, TypeReset, SelectType, AddVtx, End, Clip, AlphaMode, SetAlphaMode};
   }
};

struct ImeRecord {
   static inline std::vector<std::string> calls;       // "associate 1", "place x y height"
   static void Associate(Bool on) { calls.push_back(std::string("associate ") + (on ? "1" : "0")); }
   static void Place(Int x, Int y, Int h) { calls.push_back("place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(h)); }
   static void install()
   {
      calls.clear();
      RmlUiBackend::Ime = {Associate, Place};
   }
};

inline void UseDisplay(Int width, Int height)
{
   D.width = D.clientWidth = width;
   D.height = D.clientHeight = height;
   const Flt aspect = Flt(width) / Flt(height);
   D.screenRect[0] = -aspect; D.screenRect[1] = -1; D.screenRect[2] = aspect; D.screenRect[3] = 1;
   D.unitPerPixel = {2 * aspect / Flt(width), 2.f / Flt(height)};
   D.pixelPerUnit = {1 / D.unitPerPixel.x, 1 / D.unitPerPixel.y};
}

class Backend : public EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ImageTypeUsageFill(gpu.physicalDevice);
      UseDisplay(1280, 720);
      DrawRecord::install();
      ImeRecord::install();
      ASSERT_TRUE(RmlUiBackend::Init());
   }
   void TearDown() override
   {
      RmlUiBackend::Shut();
      RmlUiBackend::DrawCalls = RmlUiBackend::EngineDrawCalls;
      RmlUiBackend::Ime = RmlUiBackend::EngineIme;
      RmlUiBackend::KeyboardActive = false;
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      EngineDevice::TearDown();
   }

   RmlUiBackend::TallgrimRenderInterface &render() { return *RmlUiBackend::RenderInterface(); }

   // A context of the display's size showing one document, laid out; null when either fails.
   Rml::ElementDocument *show(const char *name, const std::string &style, const std::string &body)
   {
      context = RmlUiBackend::CreateContext(name);
      if(!context) return nullptr;
      Rml::ElementDocument *const document = context->LoadDocumentFromMemory("<rml><head><style>" + style + "</style></head><body>" + body + "</body></rml>");
      if(!document) return nullptr;
      document->Show();
      context->Update();
      return document;
   }
   void click(Int x, Int y)                 // a left click at a context pixel, straight into the context
   {
      context->ProcessMouseMove(x, y, 0);
      context->ProcessMouseButtonDown(0, 0);
      context->ProcessMouseButtonUp(0, 0);
   }

   LogLines      log;
   Rml::Context *context = nullptr;
};

} // namespace TG::Fixture
