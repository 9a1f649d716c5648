#pragma once
// The launcher's language.
#include <string>

void        initI18n       (const std::string &savedLanguage); // the game settings file's language, "" for none
std::string currentLanguage();                                  // the code of the language shown
