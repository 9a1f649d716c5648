#pragma once
// Launcher texts by catalog key, with named arguments.
#include <cstdint>
#include <string>
#include <vector>

enum I18nArgKind : std::uint8_t { ArgText = 0, ArgNumber = 1, ArgDecimal = 2, ArgKey = 3, ArgDuration = 4, ArgItemName = 5, ArgMessage = 6 };

struct I18nArg {
   std::uint8_t kind = ArgText;
   std::string  name;
   std::string  text;
   std::int64_t number = 0;
   double       decimal = 0;
   std::int32_t precision = 0;
   std::string  itemParts[5];
};

struct I18nMessage {
   std::string          key;
   std::vector<I18nArg> args;

   explicit I18nMessage(const char *key);
   I18nMessage &argText  (const char *name, const std::string &text);
   I18nMessage &argNumber(const char *name, std::int64_t value);
   I18nMessage &argKey   (const char *name, const char *key);
};

std::string translateMessage(const I18nMessage &message);
std::string translateKey    (const char *key);
