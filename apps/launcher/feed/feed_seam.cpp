/*
 * Starting, polling and stopping do nothing, and realm status is discarded.
 */
#include "feed/feed.h"

void startFeed() {}
void feedPoll() {}
void stopFeedPolling() {}
void stopFeed() {}
void setRealmStatus(int, const RealmInfo &) {}
std::string realmStatusText(const RealmInfo &) { return ""; }
