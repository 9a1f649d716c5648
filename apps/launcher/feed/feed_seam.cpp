#include "feed/feed.h"

void startFeed() {}
void feedPoll() {}
void stopFeedPolling() {}
void stopFeed() {}
