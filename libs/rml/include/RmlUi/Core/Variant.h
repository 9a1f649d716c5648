#pragma once
// A value of one of a few kinds: attribute values are text, and read back as text or a number.
#include "Types.h"

namespace Rml {

class Variant {
public:
   enum Type { NONE = '-', INT = 'i', STRING = 's' };

   Variant() = default;
   Variant(int value) : type(INT), int_value(value) {}
   Variant(String value) : type(STRING), string_value(std::move(value)) {}
   Variant(const char *value) : Variant(String(value)) {}

   Type GetType()const { return type; }
   template<typename T> T    Get    (T default_value = T())const { GetInto(default_value); return default_value; }
   template<typename T> bool GetInto(T &value)const;   // false and value untouched when the kinds do not convert

   bool operator==(const Variant &o)const;

private:
   Type   type = NONE;
   int    int_value = 0;
   String string_value;
};

template<> bool Variant::GetInto<int>(int &value)const;        // text: the decimal integer at its start, in range
template<> bool Variant::GetInto<String>(String &value)const;  // a number in decimal

} // namespace Rml
