// decodeMessage, translateMessage, formatTemplate, expandMarkers and renderChatCommand.
#include "installed_catalogs.h"

#include "i18n/chat_commands.h"
#include "i18n/messages.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The first byte picks the language; the rest is the text given to each.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   InstallFuzzLanguage(data[0]);
   const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
   if(const auto decoded = decodeMessage(text)) translateMessage(*decoded);
   translateMessage(I18nMessage("wrap").argText("in", text));
   std::vector<I18nArg> args{textArg("name", text), numberArg("count", std::int64_t(size) - 3)};
   I18nArg nested;
   nested.kind = ArgMessage;
   nested.name = "in";
   nested.text = text;
   args.push_back(nested);
   formatTemplate(text, args);
   std::string expanded;
   expandMarkers(text, expanded);
   renderChatCommand(text);
   return 0;
}
