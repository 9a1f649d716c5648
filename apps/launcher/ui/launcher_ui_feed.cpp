// What the news feed shows, for a launcher without a document: every call is accepted and shows nothing.
#include "ui/launcher_ui.h"

void setSplashImage(const std::string &) {}
