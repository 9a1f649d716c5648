#pragma once
// Messages: a catalog key with named arguments, rendered in the installed language.
#include "i18n/catalogs.h"
#include "i18n/languages_info.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum I18nArgKind : std::uint8_t { ArgText, ArgNumber, ArgDecimal, ArgKey, ArgDuration, ArgItemName, ArgMessage };

struct I18nMessage;

struct I18nArg {
   std::uint8_t               kind = ArgText;
   std::string                name;       // placeholder name, matched byte for byte
   std::string                text;       // kinds text, key and message
   std::int64_t               number = 0; // kind number; the seconds of a duration
   double                     decimal = 0;
   std::int32_t               precision = 0;
   std::array<std::string, 5> item;       // category, base id, prefix id, suffix id, fallback
   std::shared_ptr<const I18nMessage> message; // kind message: the text decoded once, rendered from; null: decoded when rendered
};

I18nArg textArg  (std::string name, std::string text); // plain text, never decoded as a serialised message
I18nArg numberArg(std::string name, std::int64_t value);

struct I18nMessage {
   std::string          key;
   std::vector<I18nArg> args;             // in the order added; the first of a name is used

   I18nMessage() = default;
   I18nMessage(const char *key);          // null: the empty key
   I18nMessage(std::string key);

   I18nMessage &argText  (std::string name, std::string text);  // kind message when the text decodes as one
   I18nMessage &argPlain (std::string name, std::string text);  // plain text, never decoded as a serialised message
   I18nMessage &argNumber(std::string name, std::int64_t value);
   I18nMessage &argKey   (std::string name, std::string key);
};

using MissingKeyHook = std::function<void(const std::string &key)>;

std::string translateMessage(const I18nMessage &message);
std::string translateKey    (const char *key);                 // null: the empty key
std::string translateKey    (const std::string &key);
bool        hasKey          (std::string_view key);            // key, key_other or key_one; reports nothing
bool        expandMarkers   (const std::string &text, std::string &out); // "#{key}" markers; false leaves out untouched

void                                installCatalogs   (const LanguageInfo &language, std::vector<LanguageCatalog> chain);
void                                setMissingKeyHook (MissingKeyHook hook); // kept across installs
const LanguageInfo                 &installedLanguage ();
const std::vector<LanguageCatalog> &installedCatalogs ();      // chain order: current language first, default last

std::string                renderMessage   (const I18nMessage &message);
const std::string         *findMessageText (const I18nMessage &message); // null when missing
const std::string         *lookupKey       (std::string_view key);        // plain lookup through the chain
void                       reportMissingKey(const std::string &key);      // once per key between installs
std::string                formatTemplate  (std::string_view text, const std::vector<I18nArg> &args);
std::string                renderArg       (const I18nArg &arg);
std::optional<I18nMessage> decodeMessage   (std::string_view text);

std::size_t placeholderEnd (std::string_view text, std::size_t pos); // after "{name}" at pos, else pos
std::size_t commandTokenEnd(std::string_view text, std::size_t pos); // after "{cmd:...}" at pos, else pos
