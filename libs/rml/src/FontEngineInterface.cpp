/*
 * Supplies do-nothing defaults for the font engine's calls, so that an engine overrides just those
 * it supports, and builds the text that names a face in messages.
 */
#include "RmlUi/Core/FontEngineInterface.h"

namespace Rml {

FontEffect::~FontEffect() = default;

FontEngineInterface::~FontEngineInterface() = default;

void FontEngineInterface::Initialize() {}
void FontEngineInterface::Shutdown() {}
// False reports that no face was loaded; an engine that overrides none of the three variants loads
// nothing.
bool FontEngineInterface::LoadFontFace(Span<const byte>, int, const String &, Style::FontStyle, Style::FontWeight, bool) { return false; }
bool FontEngineInterface::LoadFontFace(const String &, int, const String &, Style::FontStyle, Style::FontWeight, bool) { return false; }
bool FontEngineInterface::LoadFontFace(const String &, int, bool, Style::FontWeight) { return false; }
// Zero is the handle for "no face", which the layout tests before it measures text.
FontFaceHandle FontEngineInterface::GetFontFaceHandle(const String &, Style::FontStyle, Style::FontWeight, int) { return 0; }
FontEffectsHandle FontEngineInterface::PrepareFontEffects(FontFaceHandle, const FontEffectList &) { return 0; }

const FontMetrics &FontEngineInterface::GetFontMetrics(FontFaceHandle)
{
   // Static, so the returned reference outlives the call.
   static const FontMetrics none;
   return none;
}

int FontEngineInterface::GetStringWidth(FontFaceHandle, StringView, const TextShapingContext &, Character) { return 0; }

int FontEngineInterface::GenerateString(RenderManager &, FontFaceHandle, FontEffectsHandle, StringView, Vector2f, ColourbPremultiplied, float,
                                        const TextShapingContext &, TexturedMeshList &)
{
   return 0;
}

int FontEngineInterface::GetVersion(FontFaceHandle) { return 0; }
void FontEngineInterface::ReleaseFontResources() {}

String GetFontFaceDescription(const String &font_family, Style::FontStyle style, Style::FontWeight weight)
{
   // Parts are joined by commas: italic at weight 600 gives "italic, weight=600" in the brackets.
   // Bold is named in words, auto and normal weights are left out.
   String attributes;
   if(style == Style::FontStyle::Italic) attributes = "italic";
   if(weight == Style::FontWeight::Bold) attributes += attributes.empty() ? "bold" : ", bold";
   else if(weight != Style::FontWeight::Auto && weight != Style::FontWeight::Normal)
      attributes += (attributes.empty() ? "weight=" : ", weight=") + std::to_string(int(weight));
   // Reached for an upright face of normal or auto weight.
   if(attributes.empty()) attributes = "regular";
   return "'" + font_family + "' [" + attributes + "]";
}

} // namespace Rml
