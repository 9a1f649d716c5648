/*
 * Provides plain answers to the questions text layout asks: case changes for ASCII letters only,
 * no clusters or extra break points, and everything left to right. A program may install its own
 * hooks to replace them, and callers fetch whichever is current through one getter.
 */
#include "RmlUi/Core/TextLayoutHooks.h"

namespace Rml {

namespace {
TextLayoutHooks *installed = nullptr;
}

TextLayoutHooks::~TextLayoutHooks() = default;

void TextLayoutHooks::AppendUpperCase(String &out, Character c)
{
   const char32_t v = char32_t(c);
   out += StringUtilities::ToUTF8(v >= 'a' && v <= 'z' ? Character(v - 32) : c);
}

void TextLayoutHooks::AppendLowerCase(String &out, Character c)
{
   const char32_t v = char32_t(c);
   out += StringUtilities::ToUTF8(v >= 'A' && v <= 'Z' ? Character(v + 32) : c);
}

bool TextLayoutHooks::IsTurkicCasing() { return false; }
bool TextLayoutHooks::CanBreakBetweenCJK(Character, Character) { return false; }
bool TextLayoutHooks::IsScriptWithoutSpaces(Character) { return false; }
LineBreakCallback TextLayoutHooks::GetLineBreakCallback() { return nullptr; }
bool TextLayoutHooks::ContainsRightToLeft(StringView) { return false; }
Style::Direction TextLayoutHooks::FirstStrongDirection(StringView text) { return text.empty() ? Style::Direction::Auto : Style::Direction::Ltr; }
bool TextLayoutHooks::IsNumberOnlyText(StringView) { return false; }

Style::Direction TextLayoutHooks::BuildBidiRuns(StringView text, Style::Direction, std::vector<BidiRun> &runs)
{
   // One run at level 0 covers the whole text, replacing whatever the list held.
   runs.assign(1, BidiRun{0, int32_t(text.size()), 0});
   return Style::Direction::Ltr;
}

bool TextLayoutHooks::JoinsCluster(Character, Character) { return false; }

// Only the pointer is kept, so the hooks must outlive their use here; null brings the plain ones
// back, which is why the getter never returns null.
void SetTextLayoutHooks(TextLayoutHooks *hooks) { installed = hooks; }

TextLayoutHooks *GetTextLayoutHooks()
{
   static TextLayoutHooks plain;
   return installed ? installed : &plain;
}

} // namespace Rml
