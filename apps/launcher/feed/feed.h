#pragma once
// The news feed.
void startFeed      ();
void feedPoll       ();
void stopFeedPolling();
void stopFeed       (); // harmless when never started
