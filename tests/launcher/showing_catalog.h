#pragma once
// A catalog in which every text shows its key and its arguments, as "key(name=value, ...)", and
// plain texts show their key: a test sees which text was chosen and with what.
#include "i18n/catalogs.h"

#include <algorithm>
#include <initializer_list>
#include <string>

namespace LauncherTest {

struct ShownKey { const char *key, *args; }; // args: the argument names, ", " between them

inline LanguageCatalog showingCatalog(std::initializer_list<ShownKey> withArguments, std::initializer_list<const char *> plain)
{
   LanguageCatalog catalog;
   catalog.code = "en";
   for(const ShownKey &k : withArguments)
   {
      std::string text = std::string(k.key) + "(";
      const std::string names = k.args;
      for(std::size_t at = 0; at < names.size();)
      {
         const std::size_t end = std::min(names.find(", ", at), names.size());
         const std::string name = names.substr(at, end - at);
         text += at ? ", " : "";
         text += name + "={" + name + "}";
         at = end + 2;
      }
      catalog.texts[k.key] = text + ")";
   }
   for(const char *key : plain) catalog.texts[key] = key;
   return catalog;
}

} // namespace LauncherTest
