/*
 * Provides a gtest base class whose derived tests install a catalog chain, render texts and then
 * compare the keys reported missing. The hook and the chain are process-wide, so TearDown resets
 * both.
 */
#pragma once
// Installs small catalog chains for rendering tests and records the keys reported missing.
#include "i18n/messages.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

using CatalogTexts = std::initializer_list<std::pair<const char *, const char *>>;

inline LanguageCatalog makeCatalog(const char *code, const CatalogTexts texts) {
   LanguageCatalog catalog;
   catalog.code = code;
   for (const auto &[key, text] : texts) catalog.texts.emplace(key, text);
   return catalog;
}

class InstalledCatalogsTest : public testing::Test {
protected:
   // chain: current language first, default last
   void install(std::vector<LanguageCatalog> chain, const bool pseudo = false) {
      LanguageInfo language;
      // Reads the front catalog's code while the chain is still intact; the move further down
      // empties it. An empty chain falls back to "en".
      language.code = chain.empty() ? "en" : chain.front().code;
      language.pseudo = pseudo;
      setMissingKeyHook([this](const std::string &key) { missing.push_back(key); });
      installCatalogs(language, std::move(chain));
   }
   void TearDown() override {
      // The hook holds a pointer to this fixture, which gtest destroys after each test.
      setMissingKeyHook(nullptr);
      installCatalogs(LanguageInfo{}, {});
   }
   // Hands over the collected keys and leaves an empty list, so the next check sees only new
   // reports.
   std::vector<std::string> takeMissing() { return std::exchange(missing, {}); }

   std::vector<std::string> missing;
};
