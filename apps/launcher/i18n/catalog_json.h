#pragma once
// The localisation files' own JSON reader: one whole UTF-8 text into a tree, the first error as one line.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class I18nJsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object };

struct I18nJsonMember;

struct I18nJsonValue {
   I18nJsonKind                kind = I18nJsonKind::Null;
   std::string                 text;     // Bool "true"/"false", Number as written, String decoded
   std::vector<I18nJsonMember> members;  // Object: document order, repeated keys kept
   std::vector<I18nJsonValue>  elements; // Array

   const I18nJsonValue *member(std::string_view key) const; // the first member of that key, or null
};

struct I18nJsonMember {
   std::string   key;
   I18nJsonValue value;
};

// False with "<message> at line <n>" (or "file is not valid UTF-8") in error; error untouched on success.
bool parseI18nJson(std::string_view text, I18nJsonValue &value, std::string *error = nullptr);
