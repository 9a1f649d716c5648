#include "RmlUi/Core/Variant.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace Rml {

// Leading blanks and a sign are allowed, then at least one digit; what follows the digits is
// ignored ("7px" is 7). A value outside int is no number.
template<> bool Variant::GetInto<int>(int &value)const
{
   if(type == INT) { value = int_value; return true; }
   if(type != STRING) return false;
   const char *begin = string_value.c_str();
   while(*begin == ' ' || *begin == '\t' || *begin == '\n' || *begin == '\r') ++begin;
   const char *digits = begin + (*begin == '-' || *begin == '+');
   if(*digits < '0' || *digits > '9') return false;
   errno = 0;
   const long long parsed = std::strtoll(begin, nullptr, 10);
   if(errno == ERANGE || parsed < INT_MIN || parsed > INT_MAX) return false;
   value = int(parsed);
   return true;
}

template<> bool Variant::GetInto<String>(String &value)const
{
   if(type == STRING) { value = string_value; return true; }
   if(type == INT) { value = std::to_string(int_value); return true; }
   return false;
}

bool Variant::operator==(const Variant &o)const
{
   if(type != o.type) return false;
   if(type == INT) return int_value == o.int_value;
   return type == NONE || string_value == o.string_value;
}

} // namespace Rml
