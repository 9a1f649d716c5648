// Until the news panel exists: its tab underline does not move and its defaults go nowhere.
#include "ui/launcher_ui_internal.h"

void stepTabUnderline() {}
void seedNewsDefaults(const std::string &, const std::string &) {}
