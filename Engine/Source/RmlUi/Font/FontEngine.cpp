// The program's font engine under the document engine: every slot forwards to the font provider or
// to the face handle the call names. Without a provider (FreeType refused at start) every slot
// answers false, 0 or empty metrics, and no face handle can exist to be named.
#include "FontRegistry.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "SizedFontFace.h"

namespace Rml {

namespace {

// Turns the document engine's font calls into calls on the registry or on one sized face. A handle
// is the address of a sized face cast to an integer, and zero stands for no face, so calls that
// take a handle cast it back and test for null first. Text takes three steps: GetFontFaceHandle
// finds the face, PrepareFontEffects gives a number for its effects, and GenerateString takes
// both. The registry owns the faces, so a handle dies at ReleaseFontResources or Shutdown and has
// to be fetched again.
TG::SizedFontFace *faceOf(const FontFaceHandle handle) { return reinterpret_cast<TG::SizedFontFace *>(handle); }

} // namespace

FontEngineInterfaceDefault::FontEngineInterfaceDefault() = default;
FontEngineInterfaceDefault::~FontEngineInterfaceDefault() = default;

// A failed Create is not reported here; it shows later, when loads return false and lookups return
// zero.
void FontEngineInterfaceDefault::Initialize() { TG::FontRegistry::Create(); }
void FontEngineInterfaceDefault::Shutdown() { TG::FontRegistry::Destroy(); }

bool FontEngineInterfaceDefault::LoadFontFace(const Span<const byte> data, const int face_index, const String &family, const Style::FontStyle style,
                                              const Style::FontWeight weight, const bool fallback_face)
{
   // No owning block goes with the data on this path. The faces read the caller's bytes in place,
   // so those must stay valid until Shutdown has closed the faces.
   return TG::FontRegistry::LoadMemory(data, face_index, family, style, weight, fallback_face);
}

bool FontEngineInterfaceDefault::LoadFontFace(const String &file_name, const int face_index, const String &family, const Style::FontStyle style,
                                              const Style::FontWeight weight, const bool fallback_face)
{
   return TG::FontRegistry::LoadFileAs(file_name, face_index, family, style, weight, fallback_face);
}

bool FontEngineInterfaceDefault::LoadFontFace(const String &file_name, const int face_index, const bool fallback_face, const Style::FontWeight weight)
{
   // With no family given, the registry reads both family and style from the face itself.
   return TG::FontRegistry::LoadFile(file_name, face_index, fallback_face, weight);
}

FontFaceHandle FontEngineInterfaceDefault::GetFontFaceHandle(const String &family, const Style::FontStyle style, const Style::FontWeight weight,
                                                             const int size)
{
   // Families are keyed by their ASCII lower-cased name and the lookup uses the name as it comes,
   // so a family loaded as "Sans" is found as "sans".
   return reinterpret_cast<FontFaceHandle>(TG::FontRegistry::FindFaceHandle(family, style, weight, size));
}

FontEffectsHandle FontEngineInterfaceDefault::PrepareFontEffects(const FontFaceHandle handle, const FontEffectList &font_effects)
{
   TG::SizedFontFace *const face = faceOf(handle);
   return face ? FontEffectsHandle(face->ConfigureEffects(font_effects)) : 0;
}

const FontMetrics &FontEngineInterfaceDefault::GetFontMetrics(const FontFaceHandle handle)
{
   // Static because a reference is returned; a plain local would be gone before the caller read
   // it.
   static const FontMetrics none;
   const TG::SizedFontFace *const face = faceOf(handle);
   return face ? face->GetMetrics() : none;
}

int FontEngineInterfaceDefault::GetStringWidth(const FontFaceHandle handle, const StringView string, const TextShapingContext &text_shaping_context,
                                               const Character prior_character)
{
   TG::SizedFontFace *const face = faceOf(handle);
   return face ? face->MeasureString(string, text_shaping_context, prior_character) : 0;
}

int FontEngineInterfaceDefault::GenerateString(RenderManager &render_manager, const FontFaceHandle face_handle, const FontEffectsHandle font_effects_handle,
                                               const StringView string, const Vector2f position, const ColourbPremultiplied colour, const float opacity,
                                               const TextShapingContext &text_shaping_context, TexturedMeshList &mesh_list)
{
   TG::SizedFontFace *const face = faceOf(face_handle);
   if(!face) return 0;
   // The effects number belongs to the face that gave it, so both handles must come from the same
   // PrepareFontEffects call.
   return face->BuildStringMeshes(render_manager, mesh_list, string, position, colour, opacity, text_shaping_context, int32_t(font_effects_handle));
}

int FontEngineInterfaceDefault::GetVersion(const FontFaceHandle handle)
{
   const TG::SizedFontFace *const face = faceOf(handle);
   return face ? face->GetVersion() : 0;
}

void FontEngineInterfaceDefault::ReleaseFontResources() { TG::FontRegistry::ReleaseAllHandles(); }

} // namespace Rml
