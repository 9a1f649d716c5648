/*
 * Supplies a language menu builder that does nothing when called.
 */
#include "shell/menus.h"

void buildLanguageMenu() {}
