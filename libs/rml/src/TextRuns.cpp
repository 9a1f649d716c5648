#include "TextRuns.h"

#include "RmlUi/Core/StringUtilities.h"

namespace Rml {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

Character lastCharacter(const String &text, size_t end)
{
   if(end == 0) return Character::Null;
   size_t start = end - 1;
   while(start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
   return StringUtilities::ToCharacter(text.data() + start, text.data() + end);
}

} // namespace

String transformCase(const String &text, Style::TextTransform transform)
{
   if(transform == Style::TextTransform::None) return text;
   String out = text;
   bool word_start = true;
   for(char &c : out)
   {
      const bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z';
      if(transform == Style::TextTransform::Uppercase && lower) c = char(c - 32);
      if(transform == Style::TextTransform::Lowercase && upper) c = char(c + 32);
      if(transform == Style::TextTransform::Capitalize && word_start && lower) c = char(c - 32);
      word_start = isSpace(c);
   }
   return out;
}

std::vector<TextToken> TextLayoutCache::tokens(const String &raw, const ComputedValues &style)
{
   const String text = transformCase(raw, style.text_transform);
   std::vector<TextToken> out;
   bool space = false;
   for(size_t i = 0; i < text.size();)
   {
      if(isSpace(text[i]))
      {
         space = true;
         ++i;
         continue;
      }
      size_t end = i;
      while(end < text.size() && !isSpace(text[end])) ++end;
      out.push_back({text.substr(i, end - i), space, false, lastCharacter(text, i)});
      space = false;
      i = end;
   }
   if(space) out.push_back({String(), true, false, Character::Null});   // trailing white space still separates
   return out;
}

} // namespace Rml
