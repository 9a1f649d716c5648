#include "i18n/languages.h"

void initI18n(const std::string &) {}

std::string currentLanguage() { return "en"; }
