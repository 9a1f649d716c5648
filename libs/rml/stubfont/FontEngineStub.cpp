// A font engine of fixed metrics for programs and tests that measure text without fonts: every
// family exists, each code point advances half the pixel size.
#include <map>
#include <memory>

#include "RmlUi/Core/FontEngineInterface.h"

namespace Rml {

namespace {

// Only bytes that do not match binary 10xxxxxx are counted, since those are UTF-8 continuation
// bytes; an e with an acute accent takes two bytes and counts once.
int codePoints(StringView text)
{
   int count = 0;
   for(const char c : text) if((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
   return count;
}

std::map<int, FontMetrics> &sizes()   // keyed by pixel size; a handle is the size
{
   // std::map never moves its entries, so a reference returned by GetFontMetrics survives the
   // adding of other sizes and ends only when Shutdown or ReleaseFontResources clears the map.
   static std::map<int, FontMetrics> metrics;
   return metrics;
}

} // namespace

FontEngineInterfaceDefault::FontEngineInterfaceDefault() = default;
FontEngineInterfaceDefault::~FontEngineInterfaceDefault() = default;

void FontEngineInterfaceDefault::Initialize() {}
void FontEngineInterfaceDefault::Shutdown() { sizes().clear(); }
bool FontEngineInterfaceDefault::LoadFontFace(Span<const byte>, int, const String &, Style::FontStyle, Style::FontWeight, bool) { return true; }
bool FontEngineInterfaceDefault::LoadFontFace(const String &, int, const String &, Style::FontStyle, Style::FontWeight, bool) { return true; }
bool FontEngineInterfaceDefault::LoadFontFace(const String &, int, bool, Style::FontWeight) { return true; }

FontFaceHandle FontEngineInterfaceDefault::GetFontFaceHandle(const String &, Style::FontStyle, Style::FontWeight, int size)
{
   // A size of zero or less gives handle 0, so every other handle is a positive size.
   if(size <= 0) return 0;
   FontMetrics &m = sizes()[size];
   m.size = size;
   m.ascent = 0.8f * float(size);
   m.descent = 0.2f * float(size);
   // Integer arithmetic keeps the spacing whole: size 15 gives 75 / 4 = 18.
   m.line_spacing = float(size * 5 / 4);
   m.x_height = 0.5f * float(size);
   m.underline_position = 0.1f * float(size);
   m.underline_thickness = 1.f;
   return FontFaceHandle(size);
}

FontEffectsHandle FontEngineInterfaceDefault::PrepareFontEffects(FontFaceHandle, const FontEffectList &) { return 0; }

const FontMetrics &FontEngineInterfaceDefault::GetFontMetrics(FontFaceHandle handle) { return sizes()[int(handle)]; }

int FontEngineInterfaceDefault::GetStringWidth(FontFaceHandle handle, StringView string, const TextShapingContext &shaping, Character)
{
   const int n = codePoints(string);
   // The advance is halved as an integer and the spacing is truncated once, for the whole string:
   // three code points at size 15 with a letter spacing of 0.5 give 3 * 7 + int(1.5) = 22.
   return n * (int(handle) / 2) + int(float(n) * shaping.letter_spacing);
}

// One untextured quad per visible character, from the ascent above the baseline to the descent
// below it, one advance wide.
int FontEngineInterfaceDefault::GenerateString(RenderManager &, FontFaceHandle handle, FontEffectsHandle, StringView string, Vector2f position,
                                               ColourbPremultiplied colour, float, const TextShapingContext &shaping, TexturedMeshList &mesh_list)
{
   // The list leaves with exactly one mesh even for an empty string, and the assignment drops
   // geometry from an earlier call.
   mesh_list.resize(1);
   mesh_list[0] = {};
   const int size = int(handle);
   const int advance = size / 2;
   int index = 0;
   for(const char *p = string.begin(); p < string.end(); ++p)
   {
      if((static_cast<unsigned char>(*p) & 0xC0) == 0x80) continue;
      // The spacing is summed and then truncated as in GetStringWidth, so each quad starts where
      // the text before it ends.
      const float x = position.x + float(index * advance) + float(int(float(index) * shaping.letter_spacing));
      ++index;
      // Blanks and control characters draw nothing but still take their advance, which is why
      // index is raised before this test.
      if(static_cast<unsigned char>(*p) <= ' ') continue;
      MeshUtilities::GenerateQuad(mesh_list[0].mesh, {x, position.y - 0.8f * float(size)}, {float(advance), float(size)}, colour);
   }
   return GetStringWidth(handle, string, shaping, Character::Null);
}

int FontEngineInterfaceDefault::GetVersion(FontFaceHandle) { return 1; }
void FontEngineInterfaceDefault::ReleaseFontResources() { sizes().clear(); }

} // namespace Rml
