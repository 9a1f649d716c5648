// parseFeed, the feed's text helpers and isTrustedUrl.
#include "feed/feed_document.h"
#include "feed/url_trust.h"
#include "shell/json.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Tries the whole input as a JSON feed, then gives the same bytes to the plain text and URL
// helpers, whether or not they parsed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   const std::string text(reinterpret_cast<const char *>(data), size);
   std::vector<std::string> warnings;
   JsonValue root;
   std::string error;
   // The feed readers need a parsed root, so input that is not JSON skips them.
   if(parseJson(text, root, &error))
   {
      FeedDocument document;
      parseFeed(root, document, error, warnings);
      readFeedText(root, 64, "text", warnings);
      readFeedUrl(root, "url", warnings);
   }
   sanitizeControlChars(text);
   truncateCodePoints(text, 16);
   parseIso8601(text);
   isTrustedUrl(text);
   std::string authority;
   extractUrlHost(text, 0, authority);
   imageExtensionOf(text);
   return 0;
}
