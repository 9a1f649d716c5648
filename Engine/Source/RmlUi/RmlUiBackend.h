#pragma once
// The engine's backend under the document engine: its system interface (time, log, clipboard, the
// input method), its render interface (geometry streamed through VI's type-4 vertices, textures as
// engine images) and the free functions that start and stop it, make and size contexts, feed them
// the engine's input and render them. Main thread only; RenderContext runs in the draw callback
// with GpuLock held. Texts crossing into the engine are UTF-8 both ways.
#include "Misc/Base.h"
#include "Misc/Shape.h"

#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/SystemInterface.h>

namespace Rml { class Context; }

namespace TG {

struct Image;
struct ImageCacheElm;
struct Str;

namespace RmlUiBackend {

extern Bool KeyboardActive;                // a document text field has the keyboard; the engine GUI reads it too

struct TallgrimSystemInterface : Rml::SystemInterface {
   double GetElapsedTime    ()override;    // Time.curTime()
   int    TranslateString   (Rml::String &translated, const Rml::String &input)override; // the identity; 0
   bool   LogMessage        (Rml::Log::Type type, const Rml::String &message)override;   // one log line; always true
   void   SetMouseCursor    (const Rml::String &cursor_name)override;                    // the engine keeps its own cursor
   void   SetClipboardText  (const Rml::String &text)override;
   void   GetClipboardText  (Rml::String &text)override;
   void   ActivateKeyboard  (Rml::Vector2f caret_position, float line_height)override;   // input method on, placed at the caret
   void   DeactivateKeyboard()override;                                                  // input method as the engine GUI needs it
};

// What the input method is asked to do; the platform layer's unless a test records it.
struct ImeCalls {
   void (*associate)(Bool on);             // Keyboard.imeAssociate
   void (*place    )(Int x, Int y, Int lineHeight); // the composition at (x, y), candidates below the line
};
extern ImeCalls Ime;
extern const ImeCalls EngineIme;           // the platform layer's: what Ime holds at start

struct RmlUiGeometry {                     // compiled geometry, kept in main memory
   struct Vtx { Flt x, y, u, v; Byte r, g, b, a; }; // VI's type-4 layout; pixels, premultiplied colour
   Vtx *vtxs = nullptr;
   Int *inds = nullptr;
   Int  vtxNum = 0, indNum = 0;
};

struct RmlUiTexture {                      // the value behind a texture handle
   Image         *own    = nullptr;        // icon, file and generated sources
   ImageCacheElm *cached = nullptr;        // a counted "Image" cache element: "tex:" sources
   const Image *image()const;              // the one to draw
};

// The 2D pipeline as the render interface draws through it; the engine's unless a test captures it.
struct RmlUiDrawCalls {
   void  (*beginBatch  )(const Image &image); // alpha mode 2, VI type 4, the image as "Img", white "Color[0]"
   Bool  (*typeReset   )();                // VI's vertex type went back to none since the batch began
   void  (*selectType  )();                // VI type 4 again
   Byte *(*addVtx      )(Int n);           // null when the room cannot be had
   void  (*endBatch    )();                // VI.end: what was queued is drawn
   void  (*clip        )(const Rect *screen); // the engine's 2D clip; null clears it
   Byte  (*alphaMode   )();                // the current alpha mode
   void  (*setAlphaMode)(Byte mode);       // restored as SetAlphaMode does
};
extern RmlUiDrawCalls DrawCalls;
extern const RmlUiDrawCalls EngineDrawCalls; // the engine's: what DrawCalls holds at start

struct TallgrimRenderInterface : Rml::RenderInterface {
   Bool  scissorEnabled   = false;
   Rect  scissor{};                        // screen coordinates, y up
   Bool  batchOpen        = false;
   const RmlUiTexture *batchTexture = nullptr; // of the open batch; null: the white fallback
   Bool  transformEnabled = false;
   Flt   transform[16]    = {};            // four columns of four

   Rml::CompiledGeometryHandle CompileGeometry(Rml::Span<const Rml::Vertex> vertices, Rml::Span<const int> indices)override;
   void RenderGeometry (Rml::CompiledGeometryHandle geometry, Rml::Vector2f translation, Rml::TextureHandle texture)override;
   void ReleaseGeometry(Rml::CompiledGeometryHandle geometry)override;
   Rml::TextureHandle LoadTexture    (Rml::Vector2i &texture_dimensions, const Rml::String &source)override; // "icon:", "tex:" or a file
   Rml::TextureHandle GenerateTexture(Rml::Span<const Rml::byte> source, Rml::Vector2i source_dimensions)override; // RGBA rows, premultiplied
   void ReleaseTexture     (Rml::TextureHandle texture)override;
   void EnableScissorRegion(bool enable)override;
   void SetScissorRegion   (Rml::Rectanglei region)override;
   void SetTransform       (const Rml::Matrix4f *transform)override;

   void endBatch();                        // the open batch drawn and closed
};

Bool Init         ();                      // RmlUi started with the interfaces and the white fallback; true when usable
void Shut         ();
Rml::Context *CreateContext(const Str &name); // at the display's resolution; null and a log line before Init
Bool LoadFontFace (const Str &path, Bool fallback, Int faceIndex = 0);
void ProcessInput (Rml::Context *context); // this frame's mouse, touch and keyboard
void UpdateContext(Rml::Context *context); // sized to the display when it differs, then updated
void RenderContext(Rml::Context *context); // rendered; the alpha mode as before and no clip afterwards

Bool           Initialised ();             // between a successful Init and Shut
Int            TextureLimit();             // from TG_RMLUI_TEXTURE_MAX: the longest side of file textures, 0 for none
const Image   *WhiteTexture();             // null before Init
TallgrimRenderInterface *RenderInterface(); // null before Init
TallgrimSystemInterface *SystemInterface();

} // namespace RmlUiBackend
} // namespace TG
