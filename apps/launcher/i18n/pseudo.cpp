/*
 * Distorts text so that it stays readable while showing how the interface copes with longer, wider
 * or right-to-left strings. The installed language selects one of three styles, and each walks the
 * text once, byte by byte. At every step it first asks protectedSpanLength whether a placeholder,
 * tag or entity starts there and copies such a span whole. Bytes of multi-byte UTF-8 characters
 * match none of the tests and pass through unchanged.
 */
#include "i18n/pseudo.h"
#include "shell/platform_helpers.h"

#include "i18n/messages.h"

namespace {

constexpr std::size_t MaxEntityReach = 10; // bytes from "&" to its ";"

// Setting bit 0x20 folds upper case onto lower case, so one range test serves both.
bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

std::string_view accented(char c)
{
   switch(c)
   {
      case 'a': return "\xC3\xA1"; case 'A': return "\xC3\x81";
      case 'c': return "\xC3\xA7"; case 'C': return "\xC3\x87";
      case 'e': return "\xC3\xA9"; case 'E': return "\xC3\x89";
      case 'i': return "\xC3\xAD"; case 'I': return "\xC3\x8D";
      case 'n': return "\xC3\xB1"; case 'N': return "\xC3\x91";
      case 'o': return "\xC3\xB6"; case 'O': return "\xC3\x96";
      case 'u': return "\xC3\xBC"; case 'U': return "\xC3\x9C";
      case 'y': return "\xC3\xBD"; case 'Y': return "\xC3\x9D";
      default: return {};
   }
}

} // namespace

// Needs pos < text.size(). The first closing character ends the span, so nesting is not followed:
// "{a{b}}" yields the length of "{a{b}". An opening character that is never closed gives 0 and is
// handled as ordinary text.
std::size_t protectedSpanLength(std::string_view text, std::size_t pos)
{
   const char open = text[pos];
   const char close = open == '{' ? '}' : open == '<' ? '>' : open == '&' ? ';' : 0;
   if(!close) return 0;
   const std::size_t end = text.find(close, pos + 1);
   if(end == std::string_view::npos) return 0;
   // A lone "&" in prose may have a ";" much later in the sentence; the limit keeps the text
   // between them from being taken for an entity.
   if(open == '&' && end - pos > MaxEntityReach) return 0;
   return end + 1 - pos;
}

std::string pseudoAccents(std::string_view text)
{
   std::string out = "[";
   out.reserve(text.size() * 2 + 8);
   std::size_t letters = 0, pos = 0;
   while(pos < text.size())
   {
      // Tested before the letters, otherwise the name inside "{name}" would be accented and no
      // longer match its argument.
      if(const std::size_t span = protectedSpanLength(text, pos)) { out += text.substr(pos, span); pos += span; continue; }
      const char c = text[pos++];
      if(!isAsciiLetter(c)) { out += c; continue; }
      letters++;
      const std::string_view accent = accented(c);
      if(accent.empty()) out += c; else out += accent;
   }
   if(letters > 0)
   {
      out += ' ';
      // Padding is 30 percent of the changed or changeable letters, rounded up: 1 letter gives 1
      // tilde, 10 give 3, 11 give 4. Protected spans do not count, so "Play {n}" has 4 letters and
      // gets 2.
      out.append((3 * letters + 9) / 10, '~');
   }
   out += ']';
   return out;
}

std::string pseudoCjk(std::string_view text)
{
   std::string out = "\xE3\x80\x90"; // U+3010
   out.reserve(text.size() * 3 + 20);
   std::size_t pos = 0;
   while(pos < text.size())
   {
      if(const std::size_t span = protectedSpanLength(text, pos)) { out += text.substr(pos, span); pos += span; continue; }
      const unsigned char c = text[pos++];
      // The offset leads from ASCII to the fullwidth forms: "A", 0x41, becomes U+FF21.
      if(isAsciiLetter(c) || isDigit(c)) appendUtf8(out, c + 0xFEE0u);
      else if(c == ' ') out += "\xE3\x80\x80"; // U+3000
      else out += char(c);
   }
   return out + "\xE3\x83\xBB\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x91"; // "・漢字かな】"
}

std::string pseudoRtl(std::string_view text)
{
   constexpr std::string_view Override = "\xE2\x80\xAE", PopFormatting = "\xE2\x80\xAC"; // U+202E, U+202C
   std::string out = "\xE2\x80\x8F"; // U+200F
   out.reserve(text.size() * 2 + 8);
   std::size_t pos = 0;
   while(pos < text.size())
   {
      if(const std::size_t span = protectedSpanLength(text, pos)) { out += text.substr(pos, span); pos += span; continue; }
      if(!isAsciiLetter(text[pos])) { out += text[pos++]; continue; }
      // Each run of letters gets its own override and is closed before anything else follows, so
      // digits, spaces and placeholders stay outside it.
      const std::size_t start = pos;
      while(pos < text.size() && isAsciiLetter(text[pos])) pos++;
      out += Override;
      out += text.substr(start, pos - start);
      out += PopFormatting;
   }
   return out;
}

std::string pseudoLocalize(std::string_view text)
{
   const LanguageInfo &language = installedLanguage();
   if(!language.pseudo) return std::string(text);
   if(language.pseudoStyle == "cjk") return pseudoCjk(text);
   if(language.pseudoStyle == "rtl") return pseudoRtl(text);
   // An accent style is also the fallback for any pseudoStyle other than "cjk" and "rtl".
   return pseudoAccents(text);
}
