#include "i18n/dates.h"

#include "i18n/plurals.h"

#include <algorithm>

// Until the unit messages exist: the plain count of seconds.
std::string formatDuration(std::int64_t seconds, bool, int) { return formatInteger(std::max<std::int64_t>(seconds, 0)); }
