/*
 * Keeps mixed left-to-right and right-to-left text in reading order by wrapping parts of a message
 * in Unicode isolate characters. isolateTemplateRuns treats the catalog text, appendIsolatedValue
 * each inserted value, and needsParagraphMark tells whether the literal text lacks a character
 * that sets direction. All of them rest on decodeCodePoint and the character classes, which work
 * on UTF-8 bytes and tolerate invalid input. Nothing here keeps state between calls.
 */
#include "i18n/bidi.h"

#include "i18n/messages.h"

namespace {

bool inRange(std::uint32_t cp, std::uint32_t low, std::uint32_t high) { return cp >= low && cp <= high; }
bool isAsciiLetter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isPrintableAscii(unsigned char c) { return c >= '!' && c <= '~'; }

// Besides the right-to-left script blocks this counts the right-to-left mark, embedding, override
// and isolate, so a value holding only such a control is still treated as right-to-left.
bool isRtlCodePoint(std::uint32_t cp)
{
   return inRange(cp, 0x0590, 0x08FF) || inRange(cp, 0xFB1D, 0xFDFF) || inRange(cp, 0xFE70, 0xFEFE)
       || inRange(cp, 0x10800, 0x10FFF) || inRange(cp, 0x1E800, 0x1EFFF)
       || cp == 0x200F || cp == 0x202B || cp == 0x202E || cp == 0x2067;
}

template<class Test> bool anyCodePoint(std::string_view text, Test test)
{
   std::size_t pos = 0;
   while(pos < text.size())
      if(test(decodeCodePoint(text, pos))) return true;
   return false;
}

// Keeps a sign or slash inside a word, as in "and/or" or "10-20", from starting a run.
bool isWordStart(std::string_view text, std::size_t pos)
{
   if(pos == 0) return true;
   const char before = text[pos - 1];
   return before == ' ' || before == '(' || before == '"' || before == '>';
}

// "+", "-" or U+2212, its length in bytes, 0 when there is none.
std::size_t signLength(std::string_view text, std::size_t pos)
{
   if(pos >= text.size()) return 0;
   if(text[pos] == '+' || text[pos] == '-') return 1;
   return text.substr(pos, 3) == "\xE2\x88\x92" ? 3 : 0;
}

// Returns pos when no signed number starts there. "+1,250.5%" is taken whole, while in "-5." the
// full stop stays outside because no digit follows it.
std::size_t signedNumberEnd(std::string_view text, std::size_t pos)
{
   const std::size_t sign = signLength(text, pos);
   std::size_t end = pos + sign;
   if(!sign || end >= text.size() || !isDigit(text[end])) return pos;
   while(end < text.size())
   {
      if(isDigit(text[end])) { end++; continue; }
      const bool separator = text[end] == '.' || text[end] == ',';
      if(separator && end + 1 < text.size() && isDigit(text[end + 1])) { end++; continue; }
      break;
   }
   if(end < text.size() && text[end] == '%') end++;
   return end;
}

// Returns pos when no command starts there. In "/invite &lt;name&gt;." the space joins because a
// complete escaped tag follows, the tag moves keepFrom to 20, and trimming removes just the final
// full stop.
std::size_t commandEnd(std::string_view text, std::size_t pos)
{
   if(pos + 1 >= text.size() || text[pos] != '/') return pos;
   const unsigned char first = text[pos + 1];
   if(!isAsciiLetter(first) && first != '#') return pos;
   std::size_t end = pos + 2, keepFrom = end; // trimming never goes below keepFrom
   while(end < text.size())
   {
      const unsigned char c = text[end];
      if(const std::size_t tag = escapedTagLength(text, end)) { end += tag; keepFrom = end; continue; }
      // A placeholder, a lone entity or a closing tag ends the command, so an isolate never wraps
      // half of one.
      if(c == '{' || c == '&' || (c == '<' && end + 1 < text.size() && text[end + 1] == '/')) break;
      if(isPrintableAscii(c)) { end++; continue; }
      if(c != ' ' || end + 1 >= text.size()) break;
      const unsigned char next = text[end + 1];
      // A space belongs to the command only when printable ASCII follows; a second space, a
      // non-ASCII letter or the end of the text stops the run.
      const bool joins = isPrintableAscii(next) && next != '{' && (next != '&' || escapedTagLength(text, end + 1));
      if(!joins) break;
      end++;
   }
   while(end > keepFrom && std::string_view(".,;:!?)<([ ").find(text[end - 1]) != std::string_view::npos) end--;
   return end;
}

} // namespace

// pos must be inside the text. Every path advances it by at least one byte, which the callers'
// loops depend on. E2 82 AC yields 0x20AC and moves pos by 3; a broken sequence yields its first
// byte and moves pos by 1, so decoding resumes at the next byte.
std::uint32_t decodeCodePoint(std::string_view text, std::size_t &pos)
{
   const unsigned char lead = text[pos];
   const std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3
                            : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
   if(length == 0 || length > text.size() - pos) { pos++; return lead; }
   // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3
   // and 4.
   std::uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
   for(std::size_t k = 1; k < length; k++)
   {
      const unsigned char c = text[pos + k];
      if((c & 0xC0) != 0x80) { pos++; return lead; }
      cp = cp << 6 | (c & 0x3F);
   }
   // Overlong forms, surrogates and values past U+10FFFF are not valid sequences either.
   const std::uint32_t least = length == 3 ? 0x800 : length == 4 ? 0x10000 : 0;
   if(cp < least || inRange(cp, 0xD800, 0xDFFF) || cp > 0x10FFFF) { pos++; return lead; }
   pos += length;
   return cp;
}

bool isBidiControl(std::uint32_t cp)
{
   return cp == 0x200E || cp == 0x200F || inRange(cp, 0x202A, 0x202E) || inRange(cp, 0x2066, 0x2069) || cp == 0x061C;
}

// Up to U+00BF only ASCII letters count, so digits and punctuation are neutral. Above that,
// characters count unless they are listed symbols, digits, punctuation or bidi controls.
bool isNonNeutral(std::uint32_t cp)
{
   if(cp <= 0xBF) return isAsciiLetter(static_cast<unsigned char>(cp)) && cp < 0x80;
   if(cp == 0xD7 || cp == 0xF7 || isBidiControl(cp)) return false;
   return !(inRange(cp, 0x2000, 0x2BFF) || inRange(cp, 0x0660, 0x0669) || inRange(cp, 0x3000, 0x303F)
            || inRange(cp, 0xFF01, 0xFF20));
}

// Narrower than isNonNeutral within U+0590 to U+08FF, where combining marks and digits do not set
// a direction, and wider for the three directional marks.
bool isStrongDirectional(std::uint32_t cp)
{
   if(cp == 0x200E || cp == 0x200F || cp == 0x061C) return true;
   if(inRange(cp, 0x0590, 0x08FF))
   {
      if(inRange(cp, 0x05D0, 0x05F2) || cp == 0x05BE) return true;
      if(!inRange(cp, 0x061B, 0x08C9)) return false;
      return !(inRange(cp, 0x064B, 0x066D) || cp == 0x0670 || cp == 0x06D4 || inRange(cp, 0x06D6, 0x06E4)
               || inRange(cp, 0x06E7, 0x06ED) || inRange(cp, 0x06F0, 0x06F9));
   }
   if(inRange(cp, 0xFB1D, 0xFDFF) || inRange(cp, 0xFE70, 0xFEFE)) return true;
   return isNonNeutral(cp);
}

// Every right-to-left code point starts with a byte of 0xD6 or above, so most texts need no decoding.
bool containsRtl(std::string_view text)
{
   // A high byte is only a hint, since other scripts and symbols have them too; the full decode
   // settles it.
   for(const char c : text)
      if(static_cast<unsigned char>(c) >= 0xD6) return anyCodePoint(text, isRtlCodePoint);
   return false;
}
bool hasNonNeutral(std::string_view text) { return anyCodePoint(text, isNonNeutral); }

// Accepts only letters, digits, '#' and '_' between the brackets, and at least one of them.
// "&lt;name&gt;" gives 12.
std::size_t escapedTagLength(std::string_view text, std::size_t pos)
{
   if(text.substr(pos, 4) != "&lt;") return 0;
   std::size_t end = pos + 4;
   while(end < text.size() && (isAsciiLetter(text[end]) || isDigit(text[end]) || text[end] == '#' || text[end] == '_'))
      end++;
   if(end == pos + 4 || text.substr(end, 4) != "&gt;") return 0;
   return end + 4 - pos;
}

std::string isolateTemplateRuns(std::string_view text)
{
   std::string out;
   out.reserve(text.size() + 12);
   std::size_t pos = 0;
   while(pos < text.size())
   {
      std::size_t end = pos;
      // A signed number is tried first, then a command. Bytes that start neither are copied one at
      // a time, which leaves multi-byte characters intact.
      if(isWordStart(text, pos)) end = signedNumberEnd(text, pos);
      if(end == pos && isWordStart(text, pos)) end = commandEnd(text, pos);
      if(end == pos) { out += text[pos++]; continue; }
      out += LeftToRightIsolate;
      out += text.substr(pos, end - pos);
      out += PopIsolate;
      pos = end;
   }
   return out;
}

void appendIsolatedValue(std::string &out, std::string_view value, bool templateRtl, bool languageRtl)
{
   // With no right-to-left text on either side, the value is added unchanged.
   if(!templateRtl && !containsRtl(value)) { out += value; return; }
   const bool isSigned = signLength(value, 0) > 0;
   if(!hasNonNeutral(value))
   {
      // An unsigned neutral value such as "42" needs no isolate, but a signed one does, or its
      // sign could move to the other side of the digits.
      if(!isSigned) { out += value; return; }
      out += FirstStrongIsolate; out += value; out += PopIsolate;
      return;
   }
   // First-strong falls back to left-to-right when the value has no strong character outside
   // nested isolates. In a right-to-left language such an unsigned value gets a right-to-left
   // isolate instead; one strong character at depth 0 restores first-strong.
   std::string_view open = FirstStrongIsolate;
   if(!isSigned && languageRtl && !value.empty())
   {
      open = RightToLeftIsolate;
      int depth = 0;
      std::size_t pos = 0;
      while(pos < value.size())
      {
         const std::uint32_t cp = decodeCodePoint(value, pos);
         if(inRange(cp, 0x2066, 0x2068)) depth++;
         else if(cp == 0x2069) depth = depth > 0 ? depth - 1 : 0;
         else if(depth == 0 && isStrongDirectional(cp)) { open = FirstStrongIsolate; break; }
      }
   }
   out += open; out += value; out += PopIsolate;
}

// Commands and placeholders are skipped because they say nothing about the direction of the
// catalog's own words. If only digits, punctuation or nothing remains, the result is true.
bool needsParagraphMark(std::string_view templateText)
{
   std::string literal;
   literal.reserve(templateText.size());
   std::size_t pos = 0;
   while(pos < templateText.size())
   {
      if(const std::size_t end = commandTokenEnd(templateText, pos); end != pos) { pos = end; continue; }
      if(const std::size_t end = placeholderEnd(templateText, pos); end != pos) { pos = end; continue; }
      literal += templateText[pos++];
   }
   return !anyCodePoint(literal, isStrongDirectional);
}
