// ThaiWordBreaker::loadWords, lookup and findBreaks.
#include "i18n/thai_wordbreak.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// Two bytes give the length of the word list that comes first; the text to break follows it.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 2) return 0;
   const std::size_t listBytes = std::min<std::size_t>(data[0] | data[1] << 8, size - 2);
   const std::string_view list(reinterpret_cast<const char *>(data + 2), listBytes);
   const std::string_view text(reinterpret_cast<const char *>(data + 2 + listBytes), size - 2 - listBytes);
   ThaiWordBreaker breaker;
   breaker.loadWords(list);
   breaker.lookup(text);
   std::vector<std::int32_t> breaks;
   breaker.findBreaks(text.data(), text.size(), breaks);
   for(std::size_t at = 0; at < text.size();) at = decodeUtf8At(text, at).next;
   return 0;
}
