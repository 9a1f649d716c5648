#pragma once
// The feed document on screen: news, notice, status pip and the empty-list text.
#include <cstdint>
#include <string>

void        renderFeed         (bool cached);          // cached: not fresh from the source
void        renderStatusPip    (bool cached);
void        renderNotice       ();                     // the notice banner as the last feed document and pre-flight give it
void        showNewsPlaceholder(bool firstFetchOk);
std::string formatLocalTime    (std::int64_t seconds); // since 1970-01-01 UTC; "" when it cannot be converted

struct RealmInfo;

void        setRealmStatus (int code, const RealmInfo &realm); // from the pre-flight: 1 playable, 0 not, -1 unknown
void        realmStatusUnreachable();                          // the pre-flight got no reply: the pip looks unknown
std::string realmStatusText(const RealmInfo &realm);           // the notice text of a staff or closed realm
