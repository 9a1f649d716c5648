#pragma once
// UTF-8 helpers and the text view passed between the layout, the shaper and the font engine.
#include "Types.h"

namespace Rml {

class StringView {   // begin and end pointers into UTF-8 text owned elsewhere
public:
   StringView() = default;
   StringView(const char *p_begin, const char *p_end) : b(p_begin), e(p_end) {}
   StringView(const String &s) : b(s.data()), e(s.data() + s.size()) {}
   StringView(const String &s, size_t offset) : StringView(s, offset, String::npos) {}
   StringView(const String &s, size_t offset, size_t count);

   const char *begin()const { return b; }
   const char *end  ()const { return e; }
   size_t      size ()const { return size_t(e - b); }
   bool        empty()const { return b == e; }
   explicit operator String()const { return String(b, e); }
   bool operator==(const StringView &o)const;

private:
   const char *b = nullptr, *e = nullptr;
};

namespace StringUtilities {
Character ToCharacter(const char *p, const char *p_end);   // the sequence starting at p; Null when malformed or cut short
String    ToUTF8     (Character character);                // a value that is no scalar value encodes U+FFFD
String    ToUTF8     (const Character *characters, int num_characters);
} // namespace StringUtilities

} // namespace Rml
