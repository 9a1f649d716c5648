#pragma once
// The engine's backend under the document engine: its system interface (time, log, clipboard, the
// input method), its render interface (geometry streamed through VI's type-4 vertices, textures as
// engine images) and the free functions that start and stop it, make and size contexts, feed them
// the engine's input and render them. Main thread only; RenderContext runs in the draw callback
// with GpuLock held. Texts crossing into the engine are UTF-8 both ways.
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "RmlUi/RmlUiKeyboard.h"

#include <RmlUi/Core/RenderInterface.h>
#include <RmlUi/Core/SystemInterface.h>

#include <vector>

namespace Rml { class Context; }

namespace TG {

struct Image;
struct ImageCacheElm;
struct Str;

namespace RmlUiBackend {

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

// One drawing call of a rendered frame, kept so that the next frame's can be compared with it.
struct RmlUiCommand {
   enum Kind : Byte { GEOMETRY, SCISSOR_ENABLE, SCISSOR_REGION, TRANSFORM };
   Byte kind   = GEOMETRY;
   Bool enable = false;                    // the scissor switched on; a transform given
   Rml::CompiledGeometryHandle geometry = 0;
   Rml::TextureHandle          texture  = 0;
   Flt  x = 0, y = 0;                      // the geometry's translation
   Int  region[4] = {};                    // the scissor: left, top, right, bottom in pixels
   Flt  matrix[16] = {};
   Bool operator==(const RmlUiCommand &)const = default;
};

struct TallgrimRenderInterface : Rml::RenderInterface {
   // A frame is recorded first and replayed after: what was last replayed is what the screen
   // shows, so an equal recording with no geometry or texture made or released meanwhile would
   // draw the same picture. Releases asked while recording wait for the replay, which may still
   // draw what they name.
   Bool recording = false;
   std::vector<RmlUiCommand> recorded, replayed;
   Int  resourceChanges = 0;               // geometry and textures made or released since the last replay
   std::vector<Rml::CompiledGeometryHandle> heldGeometry;
   std::vector<Rml::TextureHandle>          heldTextures;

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
   Bool record(Rml::Context &context);     // the context's frame recorded, nothing drawn; true when it differs from the last replayed
   void replay();                          // the recorded frame drawn
   void releaseHeld();                     // the releases a recording held back carried out

private:
   void drawGeometry (const RmlUiCommand &c);
   void enableScissor(Bool enable);
   void setScissor   (const Int region[4]);
   void setTransform (const Flt *matrix);
   void releaseGeometry(Rml::CompiledGeometryHandle geometry);
   void releaseTexture (Rml::TextureHandle texture);
};

// RmlUi started with the interfaces but without the white fallback: documents load and lay out, on
// any one thread, before the device exists; Init completes the start on the thread that draws.
Bool StartDocuments();
Bool Init         ();                      // RmlUi started with the interfaces and the white fallback; true when usable
void Shut         ();                      // after Init or StartDocuments alone
Rml::Context *CreateContext(const Str &name); // at the display's resolution; null and a log line before StartDocuments
Rml::Context *CreateContext(const Str &name, Rml::Vector2i dimensions);
Bool LoadFontFace (const Str &path, Bool fallback, Int faceIndex = 0);
void ProcessInput (Rml::Context *context); // this frame's mouse, touch and keyboard
void UpdateContext(Rml::Context *context); // sized to the display when it differs, then updated
void RenderContext(Rml::Context *context); // rendered; the alpha mode as before and no clip afterwards
Bool ContextChanged(Rml::Context *context); // this frame's picture recorded for RenderContext; false when it equals the one last rendered
// The picture files the context's next render loads, read now (on any thread, the context laid
// out and left alone meanwhile), so that each one's first load only makes its texture. What the
// next render does not take is dropped after it, and by Shut.
void ReadPicturesAhead(const Rml::Context &context);

// The display's first-frame warm-up (D.firstFrameWarmUp): a transparent draw with each kind of
// image documents draw with; usable before Init, once the display exists.
void WarmUpFirstFrame();

Bool           Initialised ();             // between a successful Init and Shut
void           DropPicturesAhead();        // those ReadPicturesAhead read and no load took
Int            TextureLimit();             // from TG_RMLUI_TEXTURE_MAX: the longest side of file textures, 0 for none
const Image   *WhiteTexture();             // null before Init
TallgrimRenderInterface *RenderInterface(); // null before Init
TallgrimSystemInterface *SystemInterface();

} // namespace RmlUiBackend
} // namespace TG
