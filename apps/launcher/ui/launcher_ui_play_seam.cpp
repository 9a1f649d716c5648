// The line under Play when no caller gives one; the Play area shows it.
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_internal.h"

namespace {

std::string &defaultSub()
{
   static std::string text;
   return text;
}

} // namespace

void setDefaultPlaySub(const std::string &text) { defaultSub() = text; }
const std::string &defaultPlaySub() { return defaultSub(); }
