// isValidCommandName, splitCommandNames, localizedCommandNames and isChatCommandId.
#include "installed_catalogs.h"

#include "i18n/chat_commands.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Passes the first byte to InstallFuzzLanguage before any name call, then uses the rest as a
// single name, a list to split and the end of a message id.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   InstallFuzzLanguage(data[0]);
   const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
   isValidCommandName(text);
   isChatCommandId(text);
   const std::vector<std::string> names = splitCommandNames(text);
   for(const std::string &name : names) isValidCommandName(name);
   localizedCommandNames("chatcmd.name.who", names);
   // Here the id varies and the names stay fixed, the reverse of the call above.
   localizedCommandNames("chatcmd.name." + std::string(text), {"who"});
   return 0;
}
