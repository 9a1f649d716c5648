/*
 * Builds the shown name of an item from catalog ids: category and base id give one text, prefix
 * and suffix ids up to two more, and a pattern message of the language sets their order. Category
 * "cmd" takes its own path and gives a chat command name. Texts come from the installed catalogs,
 * so the result follows the installed language.
 */
#include "i18n/item_names.h"

#include "i18n/chat_commands.h"
#include "i18n/messages.h"
#include "i18n/pseudo.h"

namespace {
std::string nameKey(const std::string_view role, const std::string &id) {
   return "name." + std::string(role) + "." + id;
}

// The piece as shown: its (pseudo-localised) text when found, else the raw id; empty when no id was given.
std::string piece(const std::string *const text, const std::string &id) {
   return text != nullptr ? pseudoLocalize(*text) : id;
}

// Expects at least one affix: with neither it would still give the base_suffix key, so
// formatItemName returns the bare base before calling it.
std::string patternKey(const bool hasPrefix, const bool hasSuffix) {
   if (hasPrefix && hasSuffix) return "name.item.pattern.prefix_base_suffix";
   return hasPrefix ? "name.item.pattern.prefix_base" : "name.item.pattern.base_suffix";
}

std::string commandName(const std::string &baseId, const std::string &fallback) {
   if (isChatCommandId(baseId)) return renderChatCommand("/" + baseId);
   return "/" + (fallback.empty() ? baseId : fallback);
}
}

// Tries the affix under its own role, then under the other, so a text listed only as a suffix also
// serves as a prefix. A miss is reported under the affix's own role alone.
const std::string *findAffix(const std::string &id, const std::string_view role, const std::string_view otherRole) {
   if (id.empty()) return nullptr;
   if (const std::string *const text = lookupKey(nameKey(role, id))) return text;
   if (const std::string *const text = lookupKey(nameKey(otherRole, id))) return text;
   reportMissingKey(nameKey(role, id));
   return nullptr;
}

std::string formatItemName(const std::string &category, const std::string &baseId, const std::string &prefixId,
                           const std::string &suffixId, const std::string &fallback) {
   if (category.empty() || baseId.empty()) return fallback;
   if (category == "cmd") return commandName(baseId, fallback);
   const std::string baseKey = nameKey(category, baseId);
   const std::string *const baseText = lookupKey(baseKey);
   if (baseText == nullptr) reportMissingKey(baseKey);
   const std::string *const prefixText = findAffix(prefixId, "prefix", "suffix");
   const std::string *const suffixText = findAffix(suffixId, "suffix", "prefix");
   const bool hasPrefix = !prefixId.empty(), hasSuffix = !suffixId.empty();
   // The three lookups are done by now, so missing keys are reported even when the fallback is
   // returned. One unresolved part drops the whole composed name; raw ids show only when there is
   // no fallback.
   const bool unresolved =
      baseText == nullptr || (hasPrefix && prefixText == nullptr) || (hasSuffix && suffixText == nullptr);
   if (unresolved && !fallback.empty()) return fallback;

   const std::string base = piece(baseText, baseId);
   const std::string prefix = hasPrefix ? piece(prefixText, prefixId) : std::string();
   const std::string suffix = hasSuffix ? piece(suffixText, suffixId) : std::string();
   if (!hasPrefix && !hasSuffix) return base;

   const std::string key = patternKey(hasPrefix, hasSuffix);
   if (const std::string *const pattern = lookupKey(key))
      return formatTemplate(pseudoLocalize(*pattern),
                            {textArg("prefix", prefix), textArg("base", base), textArg("suffix", suffix)});
   reportMissingKey(key);
   // Without a pattern the order is fixed: "Sharp", "Sword" and "of Fire" give "Sharp Sword of
   // Fire".
   std::string joined = prefix;
   if (!prefix.empty()) joined += ' ';
   joined += base;
   if (!suffix.empty()) joined += ' ' + suffix;
   return joined;
}
