/*
 * Hands installCatalogs a two-catalog chain built from literals, the chosen language's first and
 * English second, and returns early when that language is already installed.
 */
#pragma once
// A catalog chain for the message and command targets, installed in one of three languages:
// plain, right to left, or pseudo over the default.
#include "i18n/catalogs.h"
#include "i18n/messages.h"

#include <cstdint>
#include <utility>
#include <vector>

inline LanguageCatalog FuzzCatalog(const char *code, std::vector<std::pair<const char *, const char *>> texts)
{
   LanguageCatalog catalog;
   catalog.code = code;
   for(const auto &[key, text] : texts) catalog.texts.emplace(key, text);
   return catalog;
}

inline void InstallFuzzLanguage(std::uint8_t choice)
{
   // Kept across calls, so the chain is rebuilt only when the language changes; -1 equals no
   // remainder, so the first call installs.
   static int installed = -1;
   // A choice of 7 gives 1, "ar" right to left; 0 and 2 both take "de" and differ only in the
   // pseudo flag.
   const int language = choice % 3;
   if(language == installed) return;
   installed = language;
   LanguageInfo info;
   info.code = language == 1 ? "ar" : "de";
   info.rtl = language == 1;
   info.pseudo = language == 2;
   info.decimal = ",";
   info.group = ".";
   std::vector<LanguageCatalog> chain;
   // These texts are the same under either code; roll, when and leaf exist only in the English
   // catalog.
   chain.push_back(FuzzCatalog(info.code.c_str(), {
      {"chatcmd.name.who", "wer|werist|who"}, {"chatcmd.name.invite", "einladen"},
      {"chatcmd.arg.invite.target", "gruppe|party"}, {"files_one", "{count} Datei"}, {"files_other", "{count} Dateien"},
      {"wrap", "\xD8\xA3{in}\xD8\xA8"}, {"greet", "{cmd:/invite [party]} {name} #{files_other}"},
   }));
   chain.push_back(FuzzCatalog("en", {
      {"chatcmd.name.who", "who | w"}, {"chatcmd.name.invite", "invite|inv"}, {"chatcmd.name.roll", "roll"},
      {"chatcmd.arg.invite.target", "party|group"}, {"files_other", "{count} files"}, {"wrap", "<{in}>"},
      {"when", "{t} {p} {n}"}, {"leaf", "x"},
   }));
   installCatalogs(info, std::move(chain));
}
