#pragma once
// The launcher's strict JSON reader: exactly RFC 8259, UTF-8 checked, bounded in size, depth,
// value count and string length, because most of what it reads comes from the network.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class JsonType : std::int32_t { Null = 0, Bool = 1, Number = 2, String = 3, Array = 4, Object = 5 };

struct JsonMember;

// Carries every field whatever its kind; only the field of its kind is meaningful.
struct JsonValue {
   JsonType                type    = JsonType::Null;
   bool                    boolean = false;
   double                  number  = 0;
   std::string             text;               // decoded UTF-8; may hold NUL bytes
   std::vector<JsonValue>  elements;           // of an array, in document order
   std::vector<JsonMember> members;            // of an object, in document order, duplicates kept
   std::string             literal;            // a number's text as written, for values a double cannot hold

   const JsonValue &member  (const char *name)const; // the last member of that key; the shared null otherwise
   const JsonValue &at      (size_t index)const;     // element, or member value by position; the shared null past size()
   size_t           size    ()const;                 // elements or members; 0 for other kinds
   bool             asBool  (bool fallback)const;
   std::int64_t     asInt64 (std::int64_t fallback)const; // truncated toward zero within +-9.2e18
   double           asDouble(double fallback)const;
   std::string      asString(const std::string &fallback)const; // a string's text; numbers are not converted
};

struct JsonMember {
   std::string key;
   JsonValue   value;
};

const JsonValue &jsonNull();                   // the shared null value every failed lookup returns

// The whole text as one value with only whitespace around it. out is null after a failure; error,
// when given, holds "offset O (line L, col C): message" (the size limit without the position).
bool parseJson(const std::string &text, JsonValue &out, std::string *error);
