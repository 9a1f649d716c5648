/*
 * Finds the catalog directory, reads the list of languages, picks the one to show and installs its
 * chain of catalogs. initI18n drives this and fills the single I18nState in a fixed order: the
 * directory first, then the language list, then the choice, because each step reads what the one
 * before stored. The query functions work on that same state, so they give useful answers only
 * after initI18n. The CJK helpers at the end look at nothing but the language code or script
 * passed in.
 */
#include "i18n/languages.h"

#include "i18n/catalogs.h"
#include "i18n/messages.h"
#include "shell/launcher_log.h"

#include "Misc/System.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// ASCII lower case, "_" as "-".
std::string normalisedCode(std::string_view code)
{
   std::string out(code);
   for(char &c : out) c = c == '_' ? '-' : lowerAscii(c);
   return out;
}

std::string primaryOfTag(const std::string &tag) { return tag.substr(0, tag.find('-')); }

// A missing member or one of another kind gives the default, but an empty string in the file is
// kept: "group": "" means no separator, not ",".
std::string stringOr(const I18nJsonValue *value, const std::string &otherwise)
{
   return value && value->kind == I18nJsonKind::String ? value->text : otherwise;
}

bool isLiteralTrue(const I18nJsonValue *value) { return value && value->kind == I18nJsonKind::Bool && value->text == "true"; }

// A number's text as a decimal integer: optional sign, digits, stop at anything else.
std::int32_t integerOr(const I18nJsonValue *value, std::int32_t otherwise)
{
   if(!value || value->kind != I18nJsonKind::Number) return otherwise;
   std::string_view text = value->text;
   const bool negative = !text.empty() && text[0] == '-';
   if(!text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
   std::int64_t magnitude = 0;
   for(const char c : text)
   {
      if(c < '0' || c > '9') break;
      // The cap is one above INT32_MAX so that a negative number can still reach INT32_MIN; the
      // clamp below brings a positive one back to INT32_MAX. Capping at each digit also keeps a
      // long run of digits from overflowing. "-12.7" stops at the dot and gives -12.
      magnitude = std::min<std::int64_t>(magnitude * 10 + (c - '0'), std::int64_t(INT32_MAX) + 1);
   }
   return std::int32_t(std::clamp<std::int64_t>(negative ? -magnitude : magnitude, INT32_MIN, INT32_MAX));
}

LanguageInfo languageFrom(const std::string &code, const I18nJsonValue &object)
{
   LanguageInfo info;
   info.code = code;
   info.name = stringOr(object.member("name"), code);
   info.fallback = stringOr(object.member("fallback"), "");
   info.decimal = stringOr(object.member("decimal"), ".");
   info.group = stringOr(object.member("group"), ",");
   info.pseudoStyle = stringOr(object.member("pseudo_style"), "");
   info.pseudo = isLiteralTrue(object.member("pseudo"));
   info.partial = isLiteralTrue(object.member("partial"));
   const I18nJsonValue *dir = object.member("dir");
   info.rtl = dir && dir->kind == I18nJsonKind::String && dir->text == "rtl";
   info.groupMin = integerOr(object.member("group_min"), 1);
   info.groupSecondary = std::max(integerOr(object.member("group_secondary"), 3), 1);
   return info;
}

LanguageInfo builtInDefault(const std::string &code)
{
   LanguageInfo info;
   info.code = code;
   info.name = "English";
   return info;
}

bool isDirectory(const std::string &path)
{
   std::error_code ec;
   return fs::is_directory(path, ec);
}

bool isRegularFile(const std::string &path)
{
   std::error_code ec;
   return fs::is_regular_file(path, ec);
}

bool folderHasJson(const std::string &folder)
{
   // The error code overloads do not throw: a folder that can't be opened or read further ends the
   // loop and counts as having no JSON file.
   std::error_code ec;
   for(fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
      if(it->path().extension() == ".json") return true;
   return false;
}

void readLanguageList(I18nState &state)
{
   std::string text;
   if(!readFileBytes(state.catalogDir + "/languages.json", text))
   {
      launcherLog(std::string("[i18n] languages.json: "));
      return;
   }
   // Parsed into locals, so the state changes only after a successful parse; on failure the
   // language list and default code stay as they were.
   std::vector<LanguageInfo> languages;
   std::string defaultLanguage = state.defaultLanguage, error;
   if(!parseLanguageList(text, languages, defaultLanguage, &error))
   {
      launcherLog("[i18n] languages.json: " + error);
      return;
   }
   state.languages = std::move(languages);
   state.defaultLanguage = defaultLanguage;
}

// The engine names the user's locale language by its own codes; "zht" is Traditional Chinese.
std::string localeLanguage()
{
   const char *code = TG::LanguageCode(TG::SystemLanguage());
   if(!code) return {};
   return std::string_view(code) == "zht" ? "zh-Hant" : code;
}

std::string chooseLanguage(const std::string &preferred, const std::string &defaultLanguage)
{
   // The caller's preference comes first, then VNH_LANG, then the system locale, then the default.
   // A step that resolves to nothing passes on to the next, so a preference for a language without
   // a catalog does not block the others.
   std::string chosen = resolveLanguage(preferred);
   if(chosen.empty())
      if(const char *env = TG::Platform::GetEnv("VNH_LANG")) chosen = resolveLanguage(env);
   if(chosen.empty()) chosen = resolveLanguage(localeLanguage());
   return chosen.empty() ? defaultLanguage : chosen;
}

std::vector<LanguageCatalog> loadChain(const I18nState &state, const std::string &chosen)
{
   std::vector<LanguageCatalog> chain;
   std::set<std::string> visited;
   std::string code = chosen;
   // Follows the fallback links and stops at the first code seen twice, so languages that fall
   // back to each other can't loop. With default "en" and "pt-BR" falling back to "pt", which
   // names no fallback, the chain is pt-BR, pt, en. The order matters: lookups take the first
   // catalog that has the key.
   while(visited.insert(code).second)
   {
      const std::optional<LanguageInfo> entry = findLanguage(code);
      // A pseudo language adds no catalog of its own, as its texts are made from those further
      // down the chain. A code without a list entry is still loaded.
      if(!entry || !entry->pseudo) chain.push_back(loadLanguageCatalog(state.catalogDir, code));
      std::string next = entry ? entry->fallback : std::string();
      if(next.empty())
      {
         if(code == state.defaultLanguage) break;
         next = state.defaultLanguage;
      }
      code = next;
   }
   return chain;
}

} // namespace

// Built on first use, so code that runs before initI18n finds the default values rather than an
// unconstructed object.
I18nState &I18nState::instance()
{
   static I18nState state;
   return state;
}

bool parseLanguageList(std::string_view text, std::vector<LanguageInfo> &languages, std::string &defaultLanguage,
                       std::string *error)
{
   I18nJsonValue root;
   std::string message;
   if(!parseI18nJson(text, root, &message))
   {
      if(error) *error = message;
      return false;
   }
   const I18nJsonValue *list = root.kind == I18nJsonKind::Object ? root.member("languages") : nullptr;
   if(!list || list->kind != I18nJsonKind::Object)
   {
      if(error) *error = "missing \"languages\" object";
      return false;
   }
   // The outputs are first written here, after the last check that can fail, so a false return
   // leaves both untouched. A missing "default" becomes "en" and replaces what the caller passed
   // in.
   const I18nJsonValue *named = root.member("default");
   defaultLanguage = named && named->kind == I18nJsonKind::String ? named->text : "en";
   languages.clear();
   for(const I18nJsonMember &member : list->members)
      if(member.value.kind == I18nJsonKind::Object) languages.push_back(languageFrom(member.key, member.value));
   return true;
}

bool initI18n(const std::string &preferred)
{
   I18nState &state = I18nState::instance();
   // Stored before anything else because readLanguageList, hasCatalog and loadChain build their
   // paths from it. The list is cleared so that a second call does not keep old entries.
   state.catalogDir = findCatalogDirectory();
   state.languages.clear();
   if(state.catalogDir.empty())
      launcherLog(std::string("[i18n] no catalog directory (i18n/languages.json); every key will show as [key]"));
   else
      readLanguageList(state);
   // Gives the default language an entry even if the list could not be read or does not name it,
   // so the later lookups of that code succeed.
   if(!findLanguage(state.defaultLanguage)) state.languages.push_back(builtInDefault(state.defaultLanguage));

   const std::string chosen = chooseLanguage(preferred, state.defaultLanguage);
   std::vector<LanguageCatalog> chain = loadChain(state, chosen);
   std::size_t total = 0;
   for(const LanguageCatalog &catalog : chain) total += catalog.stringCount();

   setMissingKeyHook([](const std::string &key) { launcherLog("[i18n] missing key: " + key); });
   installCatalogs(findLanguage(chosen).value_or(builtInDefault(chosen)), std::move(chain));
   state.ready = true;

   const LanguageInfo &shown = installedLanguage();
   launcherLog("[i18n] language " + shown.code + " (" + shown.name + "), " + std::to_string(total) + " strings from "
               + (state.catalogDir.empty() ? std::string("nowhere") : state.catalogDir));
   return total > 0;
}

std::string currentLanguage() { return installedLanguage().code; }
bool isI18nReady() { return I18nState::instance().ready; }

std::vector<LanguageInfo> listLanguages(bool includeAll)
{
   const I18nState &state = I18nState::instance();
   std::vector<LanguageInfo> out;
   for(const LanguageInfo &info : state.languages)
   {
      // The conditional covers the whole line: partial and pseudo entries depend on includeAll
      // alone, the others on having a catalog. The default language is listed even without one.
      const bool passes = info.partial || info.pseudo ? includeAll
                                                      : info.code == state.defaultLanguage || hasCatalog(info.code);
      if(passes) out.push_back(info);
   }
   return out;
}

std::optional<LanguageInfo> findLanguage(std::string_view code)
{
   for(const LanguageInfo &info : I18nState::instance().languages)
      if(info.code == code) return info;
   return std::nullopt;
}

std::string resolveLanguage(const std::string &preferred)
{
   if(preferred.empty()) return {};
   const I18nState &state = I18nState::instance();
   // Drops the encoding and modifier of a locale name: "de_AT.UTF-8" becomes "de-at" and
   // "sr_RS@latin" becomes "sr-rs".
   std::string tag = normalisedCode(preferred.substr(0, preferred.find_first_of(".@")));
   const std::string primary = primaryOfTag(tag);
   // Chinese is matched by script, not by region. A tag that names no script is given one: "zh_TW"
   // becomes "zh-hant", while "zh" and "zh-cn" become "zh-hans".
   if(primary == "zh" && tag.find("hans") == std::string::npos && tag.find("hant") == std::string::npos)
   {
      const bool traditional = tag == "zh-mo" || tag.rfind("zh-tw", 0) == 0 || tag.rfind("zh-hk", 0) == 0;
      tag = traditional ? "zh-hant" : "zh-hans";
   }
   const LanguageInfo *candidate = nullptr;
   for(const LanguageInfo &info : state.languages)
   {
      const std::string code = normalisedCode(info.code);
      // Partial and pseudo languages need the exact tag, so a request for "de-at" never lands on a
      // partial "de".
      if((info.partial || info.pseudo) && code != tag) continue;
      if(!info.pseudo && !hasCatalog(info.code) && info.code != state.defaultLanguage) continue;
      if(code == tag) return info.code;
      const std::string entryPrimary = primaryOfTag(code);
      // The first entry with the same primary language is only remembered, since an exact match
      // may still follow in the list. Chinese is left out because the other script is no
      // substitute: "zh-hant" without an exact entry resolves to "".
      if(!candidate && entryPrimary == primary && primary != "zh") candidate = &info;
   }
   return candidate ? candidate->code : std::string();
}

bool hasCatalog(const std::string &code)
{
   const std::string &dir = I18nState::instance().catalogDir;
   if(dir.empty()) return false;
   const std::string folder = dir + "/" + code;
   // The language's folder has to exist in both cases, even when a bundle file is present.
   if(!isDirectory(folder)) return false;
   return isRegularFile(bundlePath(dir, code)) || folderHasJson(folder);
}

std::string findCatalogDirectory()
{
   // A non-empty VNH_I18N_DIR is returned as it stands, without looking for languages.json in it.
   // The candidates below are relative to the working directory, and the first that holds the file
   // wins.
   if(const char *env = TG::Platform::GetEnv("VNH_I18N_DIR"); env && *env) return env;
   for(const char *candidate : {"i18n", "assets/i18n", "../assets/i18n", "../../assets/i18n", "../../../assets/i18n",
                                "../../../../assets/i18n", "../client/i18n"})
   {
      std::error_code ec;
      if(fs::exists(fs::symlink_status(std::string(candidate) + "/languages.json", ec))) return candidate;
   }
   return {};
}

std::string catalogFilePath(const std::string &language, const std::string &file)
{
   const std::string &dir = I18nState::instance().catalogDir;
   // An empty part would still join into a path, with an empty directory even one starting at the
   // root, so it is refused first.
   if(dir.empty() || language.empty() || file.empty()) return {};
   const std::string path = dir + "/" + language + "/" + file;
   return isRegularFile(path) ? path : std::string();
}

std::string primaryLanguage(const std::string &code)
{
   std::string primary = code.substr(0, code.find_first_of("-_"));
   for(char &c : primary) c = lowerAscii(c);
   return primary;
}

bool hasRegion(const std::string &code, std::string_view region)
{
   const std::size_t separator = code.find_first_of("-_");
   if(separator == std::string::npos) return false;
   // Compares all that follows the first separator, in upper case, so region must be passed in
   // upper case. "zh_hk" matches "HK"; "zh-Hant-HK" leaves "HANT-HK" and does not.
   std::string rest = code.substr(separator + 1);
   for(char &c : rest) c = upperAscii(c);
   return rest == region;
}

CjkScript cjkScriptOf(const std::string &code)
{
   if(code == "qps-cjk") return CjkScript::Japanese;
   const std::string primary = primaryLanguage(code);
   if(primary == "ja") return CjkScript::Japanese;
   if(primary == "ko") return CjkScript::Korean;
   if(primary != "zh") return CjkScript::None;
   // Hong Kong and Macau are tested before the general traditional case because they have a face
   // of their own. "Hant" is matched with exactly this spelling, and Chinese with no other sign
   // counts as simplified.
   if(hasRegion(code, "HK") || hasRegion(code, "MO")) return CjkScript::HongKongChinese;
   if(code.find("Hant") != std::string::npos || hasRegion(code, "TW")) return CjkScript::TraditionalChinese;
   return CjkScript::SimplifiedChinese;
}

int cjkFaceIndex(CjkScript script)
{
   switch(script)
   {
      case CjkScript::Japanese: return 0;
      case CjkScript::Korean: return 1;
      case CjkScript::TraditionalChinese: return 3;
      case CjkScript::HongKongChinese: return 4;
      // Simplified Chinese and None share this face, so a language without a CJK script still gets
      // a valid index.
      default: return 2;
   }
}
