#pragma once
// Locale and clipboard services of the platform layer.
#include <string>

namespace TG::Platform {

std::string UserLocaleName();                     // "zh_TW" from LC_ALL, LC_MESSAGES or LANG; "" when none
bool        SetClipboardUtf8(const char *utf8);   // false when there is no clipboard to open
bool        GetClipboardUtf8(std::string &utf8);  // false when none is available or it holds no text

} // namespace TG::Platform
