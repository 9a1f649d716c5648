#pragma once
// Chat commands shown in the current language: the command tables and the rendering of a command text.
#include <string>
#include <string_view>

void        buildChatCommandTables();                  // from the installed catalog chain; run by installCatalogs
std::string renderChatCommand     (std::string_view text); // "/command args" with localised names
