#pragma once
// The launcher's menus.
void buildLanguageMenu(); // the language menu's entries
