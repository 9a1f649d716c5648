/*
 * Turns the shared feedState into what the launcher shows: the news, one message line, the status
 * pip and a log summary. renderFeed draws all of these from the last document, while renderNotice
 * and renderStatusPip redraw one part without needing a new document. The message line and the pip
 * both let a definite pre-flight answer (realmCode 0 or 1) outrank the status in the document, so
 * a change to that ranking belongs in both.
 */
#include "feed/feed_render.h"

#include "feed/feed.h"
#include "i18n/dates.h"
#include "i18n/messages.h"
#include "Platform/Calendar.h"
#include "ui/launcher_ui.h"

namespace {

// key is the complete label. shortKey is the status inserted into the cached wording, so a null
// one keeps the complete label even on a cached render.
struct Pip {
   int         state;
   const char *key;
   const char *shortKey;                  // null: the row does not come from the document
};

// Shows the notice when its schedule allows it; the state names what was decided for the summary line.
bool showNotice(const FeedDocument &doc, std::string &state)
{
   if(doc.noticeLevel.empty())
   {
      state = "none";
      return false;
   }
   // The window includes startsAt and excludes endsAt: with 100 and 200 the notice shows at 100
   // and at 199 and is expired at 200. A missing bound leaves that side open.
   const std::int64_t now = TG::Platform::WallClockSeconds();
   if(doc.hasStartsAt && now < doc.startsAt)
   {
      state = "scheduled (startsAt in the future)";
      return false;
   }
   if(doc.hasEndsAt && now >= doc.endsAt)
   {
      state = "expired (endsAt passed)";
      return false;
   }
   state = doc.noticeDatesBad ? "active (dates unparseable, trusting the server)" : "active";
   setMotd(doc.noticeLevel, doc.noticeMessage);
   return true;
}

void showRealmLine(const RealmInfo &realm)
{
   // A mode that isStaffOrClosed rejects gets the general offline text, without the realm's own
   // message.
   if(isStaffOrClosed(realm.mode)) setMotd("maintenance", realmStatusText(realm));
   else setMotd("offline", translateKey("launcher.status.offline"));
}

// The notice state stays empty while the pre-flight says the game is not playable.
std::string renderMessageLine(const FeedState &s)
{
   // A pre-flight answer of 0 is tested first, so it replaces even an active notice.
   if(s.realmCode == 0)
   {
      showRealmLine(s.realm);
      return "";
   }
   const FeedDocument &doc = s.document;
   std::string state;
   if(showNotice(doc, state)) return state;
   // Without a notice, the document's realm line appears only when the document reports not
   // playable and the pre-flight has not answered 1. Otherwise empty strings replace the previous
   // message.
   if(!doc.hasStatus || doc.playable || s.realmCode == 1) setMotd("", "");
   else showRealmLine(doc.realm);
   return state;
}

// The first match wins: an unreachable pre-flight, then its definite answer, then the document.
// With realmCode -1 a playable but degraded document gives the issues pip, while realmCode 1 gives
// the open pip for the same document.
Pip choosePip(const FeedState &s)
{
   if(s.statusUnreachable) return {PIP_UNKNOWN, "launcher.pip.unknown", nullptr};
   if(s.realmCode == 1) return {PIP_OPEN, "launcher.pip.open", nullptr};
   if(s.realmCode == 0)
   {
      if(isStaffOrClosed(s.realm.mode)) return {PIP_DEGRADED, "launcher.pip.closed", nullptr};
      return {PIP_OFFLINE, "launcher.pip.offline", nullptr};
   }
   const FeedDocument &doc = s.document;
   if(!doc.loaded || !doc.hasStatus) return {PIP_UNKNOWN, "launcher.pip.unknown", nullptr};
   if(doc.playable && !doc.degraded) return {PIP_OPEN, "launcher.pip.open", "launcher.pip.open_short"};
   if(doc.playable) return {PIP_DEGRADED, "launcher.pip.issues", "launcher.pip.issues_short"};
   if(isStaffOrClosed(doc.realm.mode)) return {PIP_DEGRADED, "launcher.pip.closed", "launcher.pip.closed_short"};
   return {PIP_OFFLINE, "launcher.pip.offline", "launcher.pip.offline_short"};
}

// A checkedAt of 0 means no time is known. That case and a failed conversion both fall back to the
// wording without a time.
std::string cachedPipLabel(const FeedDocument &doc, const char *shortKey)
{
   const std::string time = doc.checkedAt != 0 ? formatLocalTime(doc.checkedAt) : "";
   if(time.empty()) return translateMessage(I18nMessage("launcher.pip.cached").argKey("status", shortKey));
   return translateMessage(I18nMessage("launcher.pip.as_of").argKey("status", shortKey).argText("time", time));
}

std::string orNone(const std::string &text) { return text.empty() ? "none" : text; }

std::string summaryLine(const FeedState &s, const bool cached, const std::string &noticeState)
{
   const FeedDocument &doc = s.document;
   std::string line = cached ? "rendered CACHED feed" : "rendered feed";
   line += " generated=" + doc.generated + " posts=" + std::to_string(doc.news.postCount);
   line += " banner=" + (doc.news.bannerTitle.empty() ? std::string("none") : "'" + doc.news.bannerTitle + "'");
   line += " bannerImage=" + orNone(doc.bannerImage.url);
   line += " notice=" + (doc.noticeLevel.empty() ? std::string("none") : doc.noticeLevel + " " + noticeState);
   line += " status=";
   if(doc.hasStatus)
      line += "playable=" + std::to_string(int(doc.playable)) + " degraded=" + std::to_string(int(doc.degraded)) +
              " realm=" + (doc.realm.mode.empty() ? std::string("<none>") : doc.realm.mode) + " checkedAt=" + doc.checkedAtText;
   else line += "<none>";
   return line + " splash=" + orNone(doc.splash.url);
}

} // namespace

void renderFeed(const bool cached)
{
   FeedState &s = feedState;
   // Cleared before the pip is drawn, because choosePip tests this flag ahead of everything else.
   if(!cached) s.statusUnreachable = false;   // the site answered: its status is a reply
   showNews(s.document.news);
   const std::string noticeState = renderMessageLine(s);
   renderStatusPip(cached);
   // From here on showNewsPlaceholder says there is nothing to show instead of calling the news
   // unavailable.
   s.rendered = true;
   feedLog(summaryLine(s, cached, noticeState));
}

// The schedule is compared with the clock on each call, so a notice can appear or expire here
// although the document is unchanged. The returned state is dropped and nothing is logged.
void renderNotice() { renderMessageLine(feedState); }

void renderStatusPip(const bool cached)
{
   const FeedState &s = feedState;
   const FeedDocument &doc = s.document;
   // True when the game is known not to be playable; as in choosePip, the document counts only
   // while the pre-flight has given neither 0 nor 1.
   setModeButtonsBeckon(s.realmCode == 0 || (s.realmCode != 1 && doc.loaded && doc.hasStatus && !doc.playable));
   const Pip pip = choosePip(s);
   setStatusPip(pip.state, cached && pip.shortKey ? cachedPipLabel(doc, pip.shortKey) : translateKey(pip.key));
}

std::string formatLocalTime(const std::int64_t seconds)
{
   TG::Platform::CalendarFields local;
   if(!TG::Platform::LocalCalendar(seconds, local)) return "";
   DateFields date;
   date.year = local.year;
   date.month = local.month;
   date.day = local.day;
   date.weekday = local.weekday;
   date.hour = local.hour;
   date.minute = local.minute;
   date.second = local.second;
   return formatDate(date, "launcher.time");
}

void showNewsPlaceholder(const bool firstFetchOk)
{
   setNewsPlaceholder(translateKey(firstFetchOk || feedState.rendered ? "launcher.news.nothing" : "launcher.news.unavailable"));
}
