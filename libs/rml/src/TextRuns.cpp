/*
 * Prepares raw text for layout: applies the case transform, resolves its direction and cuts it
 * into word tokens. Token cutting works on the transformed text, so break offsets refer to that
 * and not to the raw string. Breaks come from white space, from the hooks' CJK rule and from an
 * optional callback, whose results are cached because the same text is often asked for again.
 */
#include "TextRuns.h"

#include <algorithm>

#include "RmlUi/Core/StringUtilities.h"
#include "RmlUi/Core/TextLayoutHooks.h"
#include "Strings.h"

namespace Rml {

namespace {

size_t sequenceEnd(const String &text, size_t at)
{
   size_t end = at + 1;
   while(end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
   return end;
}

Character characterAt(const String &text, size_t at) { return StringUtilities::ToCharacter(text.data() + at, text.data() + text.size()); }

Character characterBefore(const String &text, size_t end)
{
   // Nothing precedes the start of the text, which Null stands for.
   if(end == 0) return Character::Null;
   size_t start = end - 1;
   while(start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
   return StringUtilities::ToCharacter(text.data() + start, text.data() + end);
}

// Only text of a script written without spaces is worth asking the callback about.
bool needsBreakCallback(const String &text, TextLayoutHooks &hooks)
{
   for(size_t i = 0; i + 2 < text.size(); ++i)
   {
      const unsigned char lead = static_cast<unsigned char>(text[i]);
      // Lead bytes E0 to EA begin three-byte sequences, hence the loop's limit of two bytes before
      // the end. Testing the lead first avoids decoding and a hook call for most text.
      if(lead >= 0xE0 && lead <= 0xEA && hooks.IsScriptWithoutSpaces(characterAt(text, i))) return true;
   }
   return false;
}

} // namespace

String transformCase(const String &text, Style::TextTransform transform)
{
   if(transform != Style::TextTransform::Uppercase && transform != Style::TextTransform::Lowercase) return text;
   TextLayoutHooks &hooks = *GetTextLayoutHooks();
   const bool upper = transform == Style::TextTransform::Uppercase;
   const bool turkic = hooks.IsTurkicCasing();
   String out;
   out.reserve(text.size());
   for(size_t i = 0; i < text.size();)
   {
      const unsigned char byte = static_cast<unsigned char>(text[i]);
      // ASCII is handled without the hooks, except that in Turkic casing "i" and "I" pair with
      // dotless and dotted forms and need them.
      if(byte < 0x80 && !(turkic && (byte == 'I' || byte == 'i')))
      {
         out += char(upper && byte >= 'a' && byte <= 'z' ? byte - 32 : !upper && byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
         ++i;
         continue;
      }
      const Character c = characterAt(text, i);
      if(c == Character::Null)
      {
         out += text[i++];   // a byte that does not decode stays as it is
         continue;
      }
      if(upper) hooks.AppendUpperCase(out, c);
      else hooks.AppendLowerCase(out, c);
      i = sequenceEnd(text, i);
   }
   return out;
}

Style::Direction resolveDirection(const String &text, Style::Direction direction)
{
   if(direction != Style::Direction::Auto) return direction;
   TextLayoutHooks &hooks = *GetTextLayoutHooks();
   // Without right-to-left text, Auto is passed on unresolved.
   if(!hooks.ContainsRightToLeft(StringView(text))) return Style::Direction::Auto;
   return hooks.FirstStrongDirection(StringView(text)) == Style::Direction::Rtl ? Style::Direction::Rtl : Style::Direction::Ltr;
}

const std::vector<int32_t> &TextLayoutCache::breaks(const String &text)
{
   TextLayoutHooks &hooks = *GetTextLayoutHooks();
   const LineBreakCallback callback = hooks.GetLineBreakCallback();
   if(!callback || !needsBreakCallback(text, hooks)) return none;
   for(const Entry &entry : entries)
      if(!entry.text.empty() && entry.text == text) return entry.offsets;
   // Sixteen slots are overwritten in turn, so a returned reference holds only until its slot is
   // reused. An empty text marks an unused slot.
   Entry &entry = entries[next];
   next = (next + 1) % 16;
   entry.text = text;
   entry.offsets.clear();
   ++calls;
   callback(StringView(text), entry.offsets);
   // tokens() looks offsets up by binary search, which needs them in order.
   std::sort(entry.offsets.begin(), entry.offsets.end());
   return entry.offsets;
}

std::vector<TextToken> TextLayoutCache::tokens(const String &raw, const ComputedValues &style)
{
   const String text = transformCase(raw, style.text_transform);
   TextLayoutHooks &hooks = *GetTextLayoutHooks();
   const std::vector<int32_t> &offsets = breaks(text);
   std::vector<TextToken> out;
   bool space = false;
   for(size_t i = 0; i < text.size();)
   {
      if(isWhiteSpace(text[i]))
      {
         space = true;
         ++i;
         continue;
      }
      // A word, cut where the CJK rule or the callback's offsets allow, never before its first character.
      const size_t start = i;
      size_t end = sequenceEnd(text, i);
      Character previous = characterAt(text, i);
      while(end < text.size() && !isWhiteSpace(text[end]))
      {
         const Character current = characterAt(text, end);
         if(hooks.CanBreakBetweenCJK(previous, current) || std::binary_search(offsets.begin(), offsets.end(), int32_t(end))) break;
         previous = current;
         end = sequenceEnd(text, end);
      }
      // The flags tell white space before the token from a cut within a word: in "ab cd" the
      // second token has the first flag set, while the second half of a word split by a break rule
      // has the other. The first token has the latter clear.
      out.push_back({text.substr(start, end - start), space, !space && !out.empty(), characterBefore(text, start)});
      space = false;
      i = end;
   }
   if(space) out.push_back({String(), true, false, Character::Null});   // trailing white space still separates
   return out;
}

} // namespace Rml
