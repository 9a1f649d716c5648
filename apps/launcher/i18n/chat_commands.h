#pragma once
// Chat commands shown in the current language: the command tables and the rendering of a command text.
#include <string>
#include <string_view>
#include <vector>

struct ChatCommand {
   std::string              id;
   std::vector<std::string> baseNames;       // the default language's names
   std::vector<std::string> localizedNames;  // the current language's valid names that are not base names
};

struct ChatCommandArg {
   std::string              commandId;
   std::string              argId;
   std::vector<std::string> baseNames;
   std::vector<std::string> localizedNames;
};

void        buildChatCommandTables();                  // from the installed catalog chain; run by installCatalogs
std::string renderChatCommand     (std::string_view text); // "/command args" with localised names

const std::vector<ChatCommand>    &chatCommands   ();  // sorted by id
const std::vector<ChatCommandArg> &chatCommandArgs();  // sorted by command id, then argument id
bool                               isChatCommandId(std::string_view id);

bool                     isValidCommandName   (std::string_view name);  // NFC, lower case, allowed letters, 1..24
std::vector<std::string> splitCommandNames    (std::string_view value); // split at "|", spaces trimmed, no empties
std::vector<std::string> localizedCommandNames(const std::string &key, const std::vector<std::string> &baseNames);
