#include "ui/launcher_ui.h"

void setNewsPlaceholder(const std::string &) {}
