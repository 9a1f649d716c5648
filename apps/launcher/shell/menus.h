#pragma once
// The launcher's menus and links: what each menu entry does, which links may reach the browser,
// the web site's page addresses and the language menu. Main thread only.
#include <string>

inline constexpr const char *SiteBase = "https://www.varnhollow.com"; // the web site; its host passes isTrustedUrl

void        onMenuAction     (const std::string &action);  // a menu entry's action name, e.g. "repair", "lang:fr"
void        openLink         (const std::string &url);     // refused and logged unless isTrustedUrl accepts it
// An address or a path, in the desktop's opener; false (and logged) when the opener cannot start.
// ended, when given, gets the opener's exit code on another thread once it ends.
bool        openUrl          (const std::string &target, void (*ended)(int exitCode, void *user) = nullptr, void *user = nullptr);
std::string siteUrl          (const std::string &language, const std::string &path); // SiteBase + "/<lang>" + path
void        buildLanguageMenu();                           // the language menu's entries
