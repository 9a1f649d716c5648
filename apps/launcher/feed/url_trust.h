#pragma once
// Which addresses from the feed may be opened or downloaded: HTTPS on the product's site, plus
// one developer host from VNH_LAUNCHER_ALLOW_HOST over http and https.
#include "shell/json.h"

#include <cstddef>
#include <string>
#include <vector>

inline constexpr const char *FeedSiteDomain = "varnhollow.com"; // lower case; the domain and every host below it
inline constexpr std::size_t FeedUrlMaxBytes = 1024;

bool        isTrustedUrl  (const std::string &url);
bool        extractUrlHost(const std::string &url, std::size_t start, std::string &authority); // lower-cased host[:port]
std::string readFeedUrl   (const JsonValue &value, const std::string &label, std::vector<std::string> &warnings); // "" when refused
