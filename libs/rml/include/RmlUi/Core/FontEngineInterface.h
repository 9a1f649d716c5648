#pragma once
// Everything the library knows of text comes from its font engine: faces by family, style, weight
// and size, their metrics, string widths and the meshes that draw them.
#include <memory>
#include <vector>

#include "FontEffect.h"
#include "FontMetrics.h"
#include "Mesh.h"
#include "StringUtilities.h"
#include "StyleTypes.h"
#include "TextShapingContext.h"
#include "Types.h"

namespace Rml {

class RenderManager;

using FontFaceHandle = uintptr_t;      // 0: no face
using FontEffectsHandle = uintptr_t;   // 0: no effects

class FontEngineInterface {
public:
   FontEngineInterface() = default;
   FontEngineInterface(const FontEngineInterface &) = delete;
   FontEngineInterface &operator=(const FontEngineInterface &) = delete;
   virtual ~FontEngineInterface();

   virtual void Initialize();
   virtual void Shutdown  ();
   // The memory is the caller's and stays in use: it is not copied.
   virtual bool LoadFontFace(Span<const byte> data, int face_index, const String &family, Style::FontStyle style,
                             Style::FontWeight weight, bool fallback_face);
   virtual bool LoadFontFace(const String &file_name, int face_index, const String &family, Style::FontStyle style,
                             Style::FontWeight weight, bool fallback_face);   // family, style and weight as given
   virtual bool LoadFontFace(const String &file_name, int face_index, bool fallback_face, Style::FontWeight weight);
   virtual FontFaceHandle     GetFontFaceHandle (const String &family, Style::FontStyle style, Style::FontWeight weight, int size);
   virtual FontEffectsHandle  PrepareFontEffects(FontFaceHandle handle, const FontEffectList &font_effects);
   virtual const FontMetrics &GetFontMetrics    (FontFaceHandle handle);
   virtual int  GetStringWidth(FontFaceHandle handle, StringView string, const TextShapingContext &text_shaping_context,
                               Character prior_character = Character::Null);   // pixels
   virtual int  GenerateString(RenderManager &render_manager, FontFaceHandle face_handle, FontEffectsHandle font_effects_handle,
                               StringView string, Vector2f position, ColourbPremultiplied colour, float opacity,
                               const TextShapingContext &text_shaping_context, TexturedMeshList &mesh_list);   // pixels wide
   virtual int  GetVersion    (FontFaceHandle handle);   // changes when the handle's glyphs do
   virtual void ReleaseFontResources();
};

// The engine a program gets when it sets none. Declared here and defined by the program's font
// code, so that each program links exactly one.
class FontEngineInterfaceDefault : public FontEngineInterface {
public:
   FontEngineInterfaceDefault();
   ~FontEngineInterfaceDefault() override;

   void Initialize() override;
   void Shutdown  () override;
   bool LoadFontFace(Span<const byte> data, int face_index, const String &family, Style::FontStyle style,
                     Style::FontWeight weight, bool fallback_face) override;
   bool LoadFontFace(const String &file_name, int face_index, const String &family, Style::FontStyle style,
                     Style::FontWeight weight, bool fallback_face) override;
   bool LoadFontFace(const String &file_name, int face_index, bool fallback_face, Style::FontWeight weight) override;
   FontFaceHandle     GetFontFaceHandle (const String &family, Style::FontStyle style, Style::FontWeight weight, int size) override;
   FontEffectsHandle  PrepareFontEffects(FontFaceHandle handle, const FontEffectList &font_effects) override;
   const FontMetrics &GetFontMetrics    (FontFaceHandle handle) override;
   int  GetStringWidth(FontFaceHandle handle, StringView string, const TextShapingContext &text_shaping_context,
                       Character prior_character = Character::Null) override;
   int  GenerateString(RenderManager &render_manager, FontFaceHandle face_handle, FontEffectsHandle font_effects_handle,
                       StringView string, Vector2f position, ColourbPremultiplied colour, float opacity,
                       const TextShapingContext &text_shaping_context, TexturedMeshList &mesh_list) override;
   int  GetVersion    (FontFaceHandle handle) override;
   void ReleaseFontResources() override;
};

String GetFontFaceDescription(const String &font_family, Style::FontStyle style, Style::FontWeight weight);   // "'family' [bold]"

} // namespace Rml
