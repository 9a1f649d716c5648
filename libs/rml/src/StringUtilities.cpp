/*
 * Provides bounded string views and conversion between UTF-8 and code points, with bad input
 * turned into Character::Null on decoding and into Character::Replacement on encoding.
 */
#include "RmlUi/Core/StringUtilities.h"

#include <algorithm>
#include <cstring>

namespace Rml {

StringView::StringView(const String &s, size_t offset, size_t count)
{
   // offset is clamped first so that the subtraction cannot wrap. On 5 bytes, offset 3 and count
   // 10 give the last 2.
   offset = std::min(offset, s.size());
   count = std::min(count, s.size() - offset);
   b = s.data() + offset;
   e = b + count;
}

bool StringView::operator==(const StringView &o)const
{
   // memcmp is skipped for empty views, whose pointers may be null.
   return size() == o.size() && (size() == 0 || std::memcmp(b, o.b, size()) == 0);
}

namespace StringUtilities {

Character ToCharacter(const char *p, const char *p_end)
{
   if(!p || p >= p_end) return Character::Null;
   const unsigned char lead = static_cast<unsigned char>(*p);
   if(lead < 0x80) return Character(lead);
   int length;
   // least is the smallest value that needs this length, used below to refuse overlong forms such
   // as C0 80, which yields 0.
   char32_t value, least;
   if((lead & 0xE0) == 0xC0) { length = 2; value = lead & 0x1F; least = 0x80; }
   else if((lead & 0xF0) == 0xE0) { length = 3; value = lead & 0x0F; least = 0x800; }
   else if((lead & 0xF8) == 0xF0) { length = 4; value = lead & 0x07; least = 0x10000; }
   else return Character::Null;   // a continuation byte or an invalid lead
   if(p_end - p < length) return Character::Null;
   for(int i = 1; i < length; ++i)
   {
      const unsigned char c = static_cast<unsigned char>(p[i]);
      if((c & 0xC0) != 0x80) return Character::Null;
      // Six bits per continuation byte: E2 82 AC gives 2, then 0x82, then 0x20AC.
      value = (value << 6) | (c & 0x3F);
   }
   // Overlong forms, surrogates and values past the last plane are not scalar values.
   if(value < least || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return Character::Null;
   return Character(value);
}

String ToUTF8(Character character)
{
   char32_t c = char32_t(character);
   if((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = char32_t(Character::Replacement);
   String out;
   if(c < 0x80) out += char(c);
   else if(c < 0x800)
   {
      // 0xE9 becomes C3 A9: the top bits, 3, go in the lead byte and the low six, 0x29, in the
      // next.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
   }
   else if(c < 0x10000)
   {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
   }
   else
   {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
   }
   return out;
}

String ToUTF8(const Character *characters, int num_characters)
{
   String out;
   for(int i = 0; i < num_characters; ++i) out += ToUTF8(characters[i]);
   return out;
}

} // namespace StringUtilities

} // namespace Rml
