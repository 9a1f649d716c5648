#pragma once
// The installed catalog set: what every lookup reads, replaced whole by installCatalogs.
#include "i18n/catalogs.h"
#include "i18n/languages_info.h"
#include "i18n/messages.h"
#include "i18n/plurals.h"

#include <string>
#include <unordered_set>
#include <vector>

struct InstalledCatalogs {
   MissingKeyHook                  missingKeyHook;  // set by the language start-up; unset: nothing is told
   LanguageInfo                    language;        // a copy of the chosen language's entry
   std::vector<LanguageCatalog>    chain;           // current language first, default last
   std::vector<PluralRule>         pluralRules;     // one per catalog of the chain, by its code
   std::unordered_set<std::string> reportedMissing; // keys already handed to the hook
};
