#pragma once
// The launcher's localisation state: where the catalogs live, which languages exist, which one is shown.
#include "i18n/catalog_json.h"
#include "i18n/languages_info.h"
#include "i18n/messages_installed.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class CjkScript { None, Japanese, Korean, SimplifiedChinese, TraditionalChinese, HongKongChinese };

struct I18nState {                       // set up once by initI18n on the main thread, then only read
   bool                      ready = false;
   std::string               catalogDir;         // empty when none was found
   std::vector<LanguageInfo> languages;          // "languages.json" order, plus the built-in default entry
   std::string               defaultLanguage = "en";
   InstalledCatalogs         installed;

   static I18nState &instance();
};

bool                        initI18n           (const std::string &preferred); // true when any string was loaded
std::string                 currentLanguage    ();                             // "" before initI18n
bool                        isI18nReady        ();
std::vector<LanguageInfo>   listLanguages      (bool includeAll);              // menus: partial and pseudo only with includeAll
std::optional<LanguageInfo> findLanguage       (std::string_view code);        // byte-equal code
std::string                 resolveLanguage    (const std::string &preferred); // a usable code, or ""
bool                        hasCatalog         (const std::string &code);
std::string                 findCatalogDirectory();
std::string                 catalogFilePath    (const std::string &language, const std::string &file); // "" unless a regular file
std::string                 primaryLanguage    (const std::string &code);      // before the first "-" or "_", lower case
bool                        hasRegion          (const std::string &code, std::string_view region);
CjkScript                   cjkScriptOf        (const std::string &code);
int                         cjkFaceIndex       (CjkScript script);             // face of the CJK font collection

// "languages.json" into entries and the default code; false with 'missing "languages" object' or the reader's error.
bool parseLanguageList(std::string_view text, std::vector<LanguageInfo> &languages, std::string &defaultLanguage,
                       std::string *error = nullptr);
