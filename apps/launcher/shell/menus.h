#pragma once
// The launcher's menus and links.
#include <string>

void buildLanguageMenu();                    // the language menu's entries
void openUrl          (const std::string &target); // an address or a path, in the desktop's opener
