#pragma once
// Translation catalogs: one language's key-to-text table, built from its bundle and loose JSON files.
#include "i18n/catalog_json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

struct CatalogKeyHash {                          // lets lookups probe with a string_view, no copy
   using is_transparent = void;
   std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>()(key); }
};

using CatalogTable = std::unordered_map<std::string, std::string, CatalogKeyHash, std::equal_to<>>;

struct LanguageCatalog {
   std::string  code;                            // the language it was loaded for
   CatalogTable texts;                           // key -> UTF-8 text

   std::size_t        stringCount() const { return texts.size(); }
   const std::string *find(std::string_view key) const; // null when absent
};

struct BundleEntry {                             // one index entry of a "catalog.bundle"
   std::string   name;
   std::uint64_t offset = 0;                     // from the start of the file
   std::uint64_t length = 0;
};

using BundleMember = std::pair<std::string, std::string>; // member name, data bytes

constexpr std::uint32_t MaxBundleMembers = 4096;

LanguageCatalog loadLanguageCatalog(const std::string &catalogDir, const std::string &code); // logs its problems
std::string     bundlePath         (const std::string &catalogDir, const std::string &code);
bool            isCatalogFileName  (std::string_view name); // ".json", at least 6 bytes, not lore/help
bool            loadCatalogBundle  (const std::string &path, std::vector<BundleEntry> &entries, std::string *error = nullptr);
bool            readBundleCatalogs (const std::string &path, std::vector<BundleMember> &members, std::string *error = nullptr);
bool            parseCatalogText   (LanguageCatalog &catalog, std::string_view text, std::string *error = nullptr,
                                    std::vector<std::string> *duplicates = nullptr);
void            flattenCatalogObject(const I18nJsonValue &object, const std::string &prefix, LanguageCatalog &catalog,
                                     std::vector<std::string> *duplicates, std::string &error);
bool            readFileBytes      (const std::string &path, std::string &bytes); // the whole file; false when unreadable
