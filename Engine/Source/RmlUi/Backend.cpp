// Start and stop of the document engine over the engine, its contexts at the display's size, and
// their rendering inside the frame's draw, which leaves the engine's 2D state as it found it.
#include "RmlUi/RmlUiBackend.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"
#include "RmlUi/Font/TextHelpers.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>

#include <algorithm>
#include <string>

namespace TG::RmlUiBackend {

namespace {


Bool                     Running     = false; // RmlUi runs: documents load and lay out, nothing is drawn yet
Bool                     Started     = false; // RmlUi runs and the white fallback exists
TallgrimSystemInterface *System      = nullptr;
TallgrimRenderInterface *Render      = nullptr;
Image                   *White       = nullptr;
Int                      Limit       = 0;

void ReadTextureLimit()
{
   CChar8 *const value = Platform::GetEnv("TG_RMLUI_TEXTURE_MAX");
   if(value) Limit = std::max(0, TextToInt(value)); // a real rounds half away from zero; no number gives 0
}

// 1 x 1, every channel 255: drawn wherever the document gives no texture.
Bool BuildWhite()
{
   White = new Image;
   Image memory;
   Bool ok = memory.createEx(1, 1, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, 1, 1, nullptr, 0) && memory.lock(LOCK_WRITE);
   if(ok)
   {
      memory.setColor(0, 0, Color{255, 255, 255, 255});
      memory.unlock();
      ok = memory.copy(*White, -1, -1, -1, IMAGE_R8G8B8A8, IMAGE_2D, 1, 10);
   }
   if(ok) return true;
   White->del();
   delete White;
   White = nullptr;
   return false;
}

void DeleteInterfaces()
{
   delete Render;
   Render = nullptr;
   delete System;
   System = nullptr;
}

// The display's resolution in pixels; the window's client size until a display size is set.
Rml::Vector2i DisplayResolution() { return {D.width ? D.width : D.clientWidth, D.height ? D.height : D.clientHeight}; }

std::string Utf8(const Str &text)
{
   const Str8 utf8 = ToUTF8(text);
   return std::string(utf8.data() ? utf8.data() : "", size_t(utf8.length()));
}

} // namespace

Bool Initialised() { return Started; }
Int TextureLimit() { return Limit; }
const Image *WhiteTexture() { return White; }
TallgrimRenderInterface *RenderInterface() { return Render; }
TallgrimSystemInterface *SystemInterface() { return System; }

Bool StartDocuments()
{
   ReadTextureLimit();
   if(Running) return true;
   if(!System) System = new TallgrimSystemInterface;
   if(!Render) Render = new TallgrimRenderInterface;
   Rml::SetSystemInterface(System);
   Rml::SetRenderInterface(Render);
   InstallTextLayoutHooks();
   if(!Rml::Initialise())
   {
      LogLine("[RmlUi] Rml::Initialise() failed");
      return false; // the interfaces stay for a later attempt
   }
   Running = true;
   return true;
}

Bool Init()
{
   if(!StartDocuments()) return false;
   if(Started) return true;
   // The white fallback is a texture: it waits for the device, which documents need only to draw.
   if(White || BuildWhite())
   {
      Started = true;
      return true;
   }
   LogLine("[RmlUi] white-fallback texture build failed");
   Rml::Shutdown();
   Running = false;
   DeleteInterfaces();
   return false;
}

namespace {
const Rml::Context *RecordedContext = nullptr; // whose frame the render interface holds, and in which frame
Int                 RecordedFrame   = -1;
uint64_t            RecordedChanges = 0;       // the context's change count when it was recorded
const Rml::Context *ShownContext    = nullptr; // whose picture RenderContext last replayed, at which change count
uint64_t            ShownChanges    = 0;
}

void Shut()
{
   if(!Running) return;
   Render->releaseHeld();
   RecordedContext = nullptr;
   ShownContext    = nullptr;
   Rml::Shutdown();
   Running = false;
   Started = false;
   DeleteInterfaces();
   if(!White) return;
   White->del();
   delete White;
   White = nullptr;
}

Rml::Context *CreateContext(const Str &name) { return CreateContext(name, DisplayResolution()); }

Rml::Context *CreateContext(const Str &name, const Rml::Vector2i dimensions)
{
   if(!Running)
   {
      LogLine("[RmlUi] CreateContext before Init");
      return nullptr;
   }
   ShownContext = nullptr; // a new context may take a gone one's address
   return Rml::CreateContext(Utf8(name), dimensions);
}

Bool LoadFontFace(const Str &path, const Bool fallback, const Int faceIndex)
{
   if(!Running)
   {
      LogLine("[RmlUi] LoadFontFace before Init");
      return false;
   }
   return Rml::LoadFontFace(Utf8(path), fallback, Rml::Style::FontWeight::Auto, faceIndex);
}

void UpdateContext(Rml::Context *const context)
{
   if(!context) return;
   const Rml::Vector2i display = DisplayResolution();
   if(context->GetDimensions() != display) context->SetDimensions(display);
   context->Update();
}

Bool ContextChanged(Rml::Context *const context)
{
   if(!context || !Started) return true;
   // Nothing changed since the picture last rendered: no walk of the tree, no comparison.
   const uint64_t changes = context->GetChangeCount();
   if(context == ShownContext && changes == ShownChanges) return false;
   const Bool changed = Render->record(*context);
   RecordedContext = context;
   RecordedFrame   = Time.frame;
   RecordedChanges = changes;
   if(!changed && context == ShownContext) ShownChanges = changes; // the same picture at the newer count
   return changed;
}

void RenderContext(Rml::Context *const context)
{
   if(!context || !Started) return;
   const Byte alphaMode = DrawCalls.alphaMode();
   if(RecordedContext != context || RecordedFrame != Time.frame)
   {
      RecordedChanges = context->GetChangeCount();
      Render->record(*context);
   }
   RecordedContext = nullptr;
   Render->replay();
   ShownContext = context;
   ShownChanges = RecordedChanges;
   Render->endBatch();
   DrawCalls.setAlphaMode(alphaMode);
   DrawCalls.clip(nullptr);
}

} // namespace TG::RmlUiBackend
