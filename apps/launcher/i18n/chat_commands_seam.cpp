#include "i18n/chat_commands.h"

// Until the command tables exist: no tables, every command as typed.
void buildChatCommandTables() {}

std::string renderChatCommand(std::string_view text) { return std::string(text); }
