#pragma once
// The news feed.
#include <string>

struct RealmInfo;

void startFeed      ();
void feedPoll       ();
void stopFeedPolling();
void stopFeed       (); // harmless when never started
void        setRealmStatus (int code, const RealmInfo &realm); // 1 playable, 0 not: the status pip and notice
std::string realmStatusText(const RealmInfo &realm);           // the notice text of a staff or closed realm
