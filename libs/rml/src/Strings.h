#pragma once
// Byte-level text helpers shared by the RML and RCSS readers and the layout.
#include "RmlUi/Core/Types.h"

namespace Rml {

inline bool isWhiteSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

inline bool isBlank(const String &text)
{
   for(const char c : text) if(!isWhiteSpace(c)) return false;
   return true;
}

inline String trim(const String &text)
{
   const size_t begin = text.find_first_not_of(" \t\n\r\f");
   if(begin == String::npos) return "";
   return text.substr(begin, text.find_last_not_of(" \t\n\r\f") - begin + 1);
}

inline String lowerAscii(String text)
{
   for(char &c : text) if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
   return text;
}

} // namespace Rml
