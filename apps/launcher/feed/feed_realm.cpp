#include "feed/feed_render.h"

#include "feed/feed.h"
#include "i18n/messages.h"
#include "Platform/Calendar.h"

namespace {

// Minutes round up; hours and days round half up from the coarser unit below them.
I18nMessage remainingTime(const std::int64_t seconds)
{
   const std::int64_t minutes = (seconds + 59) / 60;
   if(minutes < 60) return I18nMessage("launcher.remaining.minutes").argNumber("count", minutes);
   const std::int64_t hours = (minutes + 30) / 60;
   if(hours < 48) return I18nMessage("launcher.remaining.hours").argNumber("count", hours);
   return I18nMessage("launcher.remaining.days").argNumber("count", (hours + 12) / 24);
}

} // namespace

void setRealmStatus(const int code, const RealmInfo &realm)
{
   FeedState &s = feedState;
   s.realmCode = code;
   s.realm = realm;
   if(code >= 0)
   {
      s.statusUnreachable = false;
      renderStatusPip(s.showingCached);
   }
}

void realmStatusUnreachable()
{
   FeedState &s = feedState;
   // What was last heard (a playable reply, a live feed) is no longer known to hold.
   s.realmCode = -1;
   s.statusUnreachable = true;
   renderStatusPip(s.showingCached);
}

std::string realmStatusText(const RealmInfo &realm)
{
   std::string status = realm.message;
   if(status.empty()) status = translateKey(realm.mode == "staff" ? "launcher.status.realm_staff" : "launcher.status.realm_closed");
   const std::int64_t left = realm.opensAt - TG::Platform::WallClockSeconds();
   if(left <= 0) return status;
   return translateMessage(I18nMessage("launcher.status.realm_opens").argText("status", status).argText("remaining", translateMessage(remainingTime(left))));
}
