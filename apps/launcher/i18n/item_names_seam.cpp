#include "i18n/item_names.h"

// Until the name catalogs are read: the caller's fallback text.
std::string formatItemName(const std::string &, const std::string &, const std::string &, const std::string &,
                           const std::string &fallback)
{
   return fallback;
}
