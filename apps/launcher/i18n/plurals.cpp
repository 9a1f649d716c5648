#include "i18n/plurals.h"

#include <cstdio>

std::string formatNumber(double value, int precision)
{
   char text[64];
   std::snprintf(text, sizeof text, "%.*f", precision, value);
   return text;
}
