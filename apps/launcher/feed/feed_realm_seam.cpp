/*
 * Discards the realm status; cannot be linked together with feed_realm.cpp.
 */
#include "feed/feed_render.h"

void setRealmStatus(int, const RealmInfo &) {}
std::string realmStatusText(const RealmInfo &) { return ""; }
