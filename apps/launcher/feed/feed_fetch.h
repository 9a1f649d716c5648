#pragma once
// Getting the feed document from its source and deciding whether it replaces what is shown.
#include <cstddef>
#include <string>

inline constexpr std::size_t FeedMaxBytes     = 4194304;
inline constexpr double      FeedTimeLimit    = 15;   // seconds a fetch may run
inline constexpr double      FeedPollInterval = 60;   // seconds from the end of one attempt to the next

void startFeedFetch     ();                           // nothing while one is in flight
void pollFeedFetch      ();                           // per frame
void onFeedFetchFinished(bool accepted);              // the common end of a remote fetch
bool ingestFeed         (const std::string &text, const std::string &source, bool fromCache, bool render); // true when accepted
