/*
 * Checks what the feed code draws from the shared feedState: the status pip, the notice line, the
 * news list and the summary line in the log. The tests fill feedState by hand or through
 * setRealmStatus, call a render function and compare the calls recorded in FeedFake::calls.
 * Because the fixture's catalog shows arguments and missing keys, an expected string tells which
 * text was chosen and what was put into it. Calls are compared in order, so clearing them just
 * before the step under test matters.
 */
#include "launcher/feed/feed_fakes.h"

#include "feed/feed_render.h"
#include "i18n/messages.h"
#include "Platform/Calendar.h"
#include "ui/launcher_ui.h"

#include <ctime>
#include <string>
#include <vector>

namespace {

// Texts that show their arguments; a key without one here renders as "[key]".
void installShowingCatalog()
{
   LanguageCatalog catalog;
   catalog.code = "en";
   // "launcher.pip.open_short" has a text here while "launcher.pip.open" has none. A live pip
   // therefore shows as "[launcher.pip.open]" and a cached one as "cached(Open)", which tells the
   // two label forms apart.
   catalog.texts = {
      {"launcher.pip.open_short", "Open"}, {"launcher.pip.issues_short", "Issues"},
      {"launcher.pip.closed_short", "Closed"}, {"launcher.pip.offline_short", "Offline"},
      {"launcher.pip.cached", "cached({status})"}, {"launcher.pip.as_of", "as_of({status}, {time})"},
      {"launcher.time", "{hour2}:{minute2}"},
      {"launcher.remaining.minutes", "{count}m"}, {"launcher.remaining.hours", "{count}h"}, {"launcher.remaining.days", "{count}d"},
      {"launcher.status.realm_opens", "{status} opens in {remaining}"},
      {"launcher.status.realm_staff", "Staff only."}, {"launcher.status.realm_closed", "Closed."},
      {"launcher.status.offline", "Servers offline."},
   };
   LanguageInfo english;
   english.code = english.name = "en";
   installCatalogs(english, {catalog});
}

std::int64_t now() { return std::int64_t(std::time(nullptr)); }

struct FeedRender : FeedTest {
   void SetUp() override
   {
      FeedTest::SetUp();
      installShowingCatalog();
      // With UTC in force the clock times in the expected texts do not depend on the machine's own
      // zone.
      TG::Platform::SetTimeZone("UTC");
      feedState.document.loaded = true;
   }
   void TearDown() override
   {
      TG::Platform::SetTimeZone(nullptr);
      FeedTest::TearDown();
   }
   // Writes into the shared document, so any reset of feedState has to come before this call. It
   // turns hasStatus on and nothing here turns it off; a test that needs no status starts from a
   // fresh document.
   static void status(const bool playable, const bool degraded, const std::string &mode)
   {
      FeedDocument &doc = feedState.document;
      doc.hasStatus = true;
      doc.playable = playable;
      doc.degraded = degraded;
      doc.realm.mode = mode;
   }
   static void notice(const std::string &level, const std::string &message)
   {
      feedState.document.noticeLevel = level;
      feedState.document.noticeMessage = message;
   }
};

TEST_F(FeedRender, statusPipFollowsThePreflightThenTheDocument)
{
   enum Status { Playable, Degraded, Staff, OtherMode, NoStatus, NotLoaded };
   const std::int64_t checkedAt = 1767225600 + 14 * 3600 + 5 * 60; // 2026-01-01 14:05 UTC
   // A code of 1 means open whatever the document says, 0 goes by preflightMode, and -1 leaves the
   // choice to the document. The cached wording appears just with -1: a checkedAt of 0 gives
   // "cached(Open)", a known one "as_of(Issues, 14:05)". With code 1 the label stays plain even
   // when cached is set. The last field is the flag expected in setModeButtonsBeckon; it stays 0
   // for an unknown status.
   const struct { int code; Status status; bool cached; std::int64_t checkedAt; std::string preflightMode; int pip; std::string label; bool unavailable; } cases[] = {
      {1, Staff, true, checkedAt, "", PIP_OPEN, "[launcher.pip.open]", false},
      {0, Playable, false, 0, "staff", PIP_DEGRADED, "[launcher.pip.closed]", true},
      {0, Playable, true, 0, "closed", PIP_DEGRADED, "[launcher.pip.closed]", true},
      {0, Playable, true, 0, "unknown", PIP_OFFLINE, "[launcher.pip.offline]", true},
      {-1, Playable, false, checkedAt, "", PIP_OPEN, "[launcher.pip.open]", false},
      {-1, Playable, true, 0, "", PIP_OPEN, "cached(Open)", false},
      {-1, Degraded, false, 0, "", PIP_DEGRADED, "[launcher.pip.issues]", false},
      {-1, Degraded, true, checkedAt, "", PIP_DEGRADED, "as_of(Issues, 14:05)", false},
      {-1, Staff, false, 0, "", PIP_DEGRADED, "[launcher.pip.closed]", true},
      {-1, Staff, true, checkedAt, "", PIP_DEGRADED, "as_of(Closed, 14:05)", true},
      {-1, OtherMode, false, 0, "", PIP_OFFLINE, "[launcher.pip.offline]", true},
      {-1, OtherMode, true, 0, "", PIP_OFFLINE, "cached(Offline)", true},
      {-1, NoStatus, true, checkedAt, "", PIP_UNKNOWN, "[launcher.pip.unknown]", false},
      {-1, NotLoaded, true, 0, "", PIP_UNKNOWN, "[launcher.pip.unknown]", false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::to_string(c.code) + " / status " + std::to_string(c.status) + (c.cached ? " cached" : ""));
      feedState = FeedState();
      FeedDocument &doc = feedState.document;
      // NoStatus and NotLoaded both leave hasStatus unset and differ just in this flag; both must
      // give the unknown pip.
      doc.loaded = c.status != NotLoaded;
      if(c.status == Playable) status(true, false, "open");
      if(c.status == Degraded) status(true, true, "open");
      if(c.status == Staff) status(false, false, "staff");
      // Not playable although the mode says "open": the mode does not rescue the status, and the
      // pip goes offline.
      if(c.status == OtherMode) status(false, false, "open");
      doc.checkedAt = c.checkedAt;
      feedState.realmCode = c.code;
      feedState.realm.mode = c.preflightMode;
      FeedFake::calls.clear();
      renderStatusPip(c.cached);
      // The whole list is compared, so the buttons must be set before the pip and nothing else may
      // be drawn.
      EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{std::string("setModeButtonsBeckon ") + (c.unavailable ? "1" : "0"),
                                                           "setStatusPip " + std::to_string(c.pip) + " " + c.label}));
   }
}

TEST_F(FeedRender, thePreflightsAnswerRedrawsOnlyThePip)
{
   status(true, false, "open");
   // The document on show is a cached one, yet the labels expected below carry no cached wording,
   // because the preflight's answer is not from the cache.
   feedState.showingCached = true;
   RealmInfo closed;
   closed.mode = "closed";
   // A code of -1 is no answer, so nothing may be redrawn.
   setRealmStatus(-1, closed);
   EXPECT_TRUE(FeedFake::calls.empty());
   setRealmStatus(0, closed);
   // The document still says playable; the preflight's closed mode wins over it.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setModeButtonsBeckon 1", "setStatusPip 2 [launcher.pip.closed]"}));
   EXPECT_EQ(feedState.realm.mode, "closed");
   setRealmStatus(1, RealmInfo());
   EXPECT_EQ(FeedFake::calls.back(), "setStatusPip 1 [launcher.pip.open]");
}

TEST_F(FeedRender, noticeLineFollowsItsScheduleAndTheRealm)
{
   // The motd field is "level|message" as setMotd records it, and a bare "|" means the line is
   // cleared. Outside its schedule the notice gives way to the realm: not playable with mode
   // "closed" gives "maintenance|Closed.", not playable with mode "open" gives "offline|Servers
   // offline.". A preflight code of 1 clears the line even if the document says closed. Dates that
   // could not be read do not hide the notice.
   const struct { std::string name; int code; bool playable; std::string mode; bool hasStart, hasEnd, datesBad; std::int64_t start, end; std::string motd, state; } cases[] = {
      {"future start", -1, true, "open", true, false, false, now() + 3600, 0, "|", "scheduled (startsAt in the future)"},
      {"unreadable end", -1, true, "open", false, false, true, 0, 0, "info|Patch at noon", "active (dates unparseable, trusting the server)"},
      {"running", -1, true, "open", true, true, false, now() - 60, now() + 60, "info|Patch at noon", "active"},
      {"expired, playable", -1, true, "open", false, true, false, 0, now() - 1, "|", "expired (endsAt passed)"},
      {"expired, closed", -1, false, "closed", false, true, false, 0, now() - 1, "maintenance|Closed.", "expired (endsAt passed)"},
      {"expired, down", -1, false, "open", false, true, false, 0, now() - 1, "offline|Servers offline.", "expired (endsAt passed)"},
      {"expired, preflight playable", 1, false, "closed", false, true, false, 0, now() - 1, "|", "expired (endsAt passed)"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      feedState.realmCode = c.code;
      status(c.playable, false, c.mode);
      notice("info", "Patch at noon");
      FeedDocument &doc = feedState.document;
      doc.hasStartsAt = c.hasStart;
      doc.hasEndsAt = c.hasEnd;
      doc.noticeDatesBad = c.datesBad;
      doc.startsAt = c.start;
      doc.endsAt = c.end;
      FeedFake::calls.clear();
      renderFeed(false);
      EXPECT_EQ(FeedFake::last("setMotd "), "setMotd " + c.motd);
      EXPECT_TRUE(log.mentions(" notice=info " + c.state + " status=")) << log.all();
   }
}

TEST_F(FeedRender, aStaffOnlyRealmFromThePreflightOverridesTheNotice)
{
   status(true, false, "open");
   notice("info", "All good");
   RealmInfo staff;
   staff.mode = "staff";
   // Ninety seconds ahead is shown as "2m" in the line expected below.
   staff.opensAt = now() + 90;
   setRealmStatus(0, staff);
   FeedFake::calls.clear();
   renderFeed(false);
   // The notice "All good" is still running by its dates, but the staff-only answer takes its
   // place, while the news is drawn as usual.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"showNews", "setMotd maintenance|Staff only. opens in 2m", "setModeButtonsBeckon 1",
                                                        "setStatusPip 2 [launcher.pip.closed]"}));
   // The two spaces are deliberate: the notice's schedule state is empty when the realm has
   // overridden it. The status part still prints the document's own playable=1, not the
   // preflight's answer.
   EXPECT_TRUE(log.mentions(" notice=info  status=playable=1 ")) << log.all();
   // A refusal without a mode is read as the servers being down, so the opening time is dropped
   // from the text too.
   staff.mode = "";
   setRealmStatus(0, staff);
   renderFeed(false);
   EXPECT_EQ(FeedFake::last("setMotd "), "setMotd offline|Servers offline.");
}

TEST_F(FeedRender, timeLeftUntilTheRealmOpens)
{
   // The cases sit around half units: 89 minutes is under an hour and a half and gives 1h, 90
   // minutes gives 2h, and 2850 minutes, or 47.5 hours, gives 2d. A message from the realm
   // replaces the mode's standard text but keeps the opening part. An opening time already past
   // leaves that part out.
   const struct { std::int64_t seconds; std::string message, mode, text; } cases[] = {
      {90, "", "staff", "Staff only. opens in 2m"},
      {3600, "", "closed", "Closed. opens in 1h"},
      {89 * 60, "", "closed", "Closed. opens in 1h"},
      {90 * 60, "", "closed", "Closed. opens in 2h"},
      {2850 * 60, "Back soon", "staff", "Back soon opens in 2d"},
      {-5, "", "closed", "Closed."},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.seconds);
      RealmInfo realm;
      realm.mode = c.mode;
      realm.message = c.message;
      realm.opensAt = now() + c.seconds;
      EXPECT_EQ(realmStatusText(realm), c.text);
   }
   // opensAt keeps its default here, which counts as not known and adds no opening part.
   RealmInfo unknownOpening;
   unknownOpening.mode = "staff";
   EXPECT_EQ(realmStatusText(unknownOpening), "Staff only.");
}

TEST_F(FeedRender, summaryLineAndPlainTexts)
{
   FeedDocument &doc = feedState.document;
   doc.generated = "2026-01-02T03:04:05Z";
   doc.news.bannerTitle = "Winter";
   doc.news.postCount = 2;
   // The third and fourth fields are the title and the summary. Their markup and ampersand must
   // reach the news list unchanged, as plain text, and the same holds for the notice.
   doc.news.posts = {{"news", "", "<b>x</b>", "a & b", ""}, {"patch", "", "Fixes", "", ""}};
   doc.bannerImage = {"https://www.varnhollow.com/b.png", "", "png"};
   doc.splash = {"https://www.varnhollow.com/s.jpg", "", "jpg"};
   status(true, true, "open");
   doc.checkedAtText = "2026-01-02T03:00:00Z";
   notice("maintenance", "Soon <i>really</i>");
   renderFeed(true);
   EXPECT_TRUE(log.mentions("[feed] rendered CACHED feed generated=2026-01-02T03:04:05Z posts=2 banner='Winter' "
                            "bannerImage=https://www.varnhollow.com/b.png notice=maintenance active status=playable=1 degraded=1 "
                            "realm=open checkedAt=2026-01-02T03:00:00Z splash=https://www.varnhollow.com/s.jpg\n")) << log.all();
   EXPECT_EQ(FeedFake::news.posts.at(0).title, "<b>x</b>");
   EXPECT_EQ(FeedFake::news.posts.at(0).summary, "a & b");
   EXPECT_EQ(FeedFake::last("setMotd "), "setMotd maintenance|Soon <i>really</i>");
   EXPECT_TRUE(feedState.rendered);

   feedState.document = FeedDocument();
   feedState.document.loaded = true;
   renderFeed(false);
   EXPECT_TRUE(log.mentions("[feed] rendered feed generated= posts=0 banner=none bannerImage=none notice=none status=<none> splash=none\n"));
}

TEST_F(FeedRender, localTimeAndTheEmptyListText)
{
   EXPECT_EQ(formatLocalTime(1767225600 + 9 * 3600 + 7 * 60), "09:07");
   // A time beyond what the calendar can express gives an empty text.
   EXPECT_EQ(formatLocalTime(INT64_MAX), "");
   // Before anything has been rendered, false gives the "unavailable" text and true the "nothing"
   // text. Once rendered is set, false gives "nothing" as well, since a feed has been shown and
   // the list is merely empty.
   feedState = FeedState();
   showNewsPlaceholder(false);
   showNewsPlaceholder(true);
   feedState.rendered = true;
   showNewsPlaceholder(false);
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setNewsPlaceholder [launcher.news.unavailable]", "setNewsPlaceholder [launcher.news.nothing]",
                                                        "setNewsPlaceholder [launcher.news.nothing]"}));
}

TEST_F(FeedRender, anUnreachableSiteWithoutACacheLeavesTheListUnavailableAndThePipAlone)
{
   // The fixture marks the document as loaded, so the state is reset to begin with no feed at all.
   feedState = FeedState();
   startFeed();
   ASSERT_TRUE(pollUntilIdle());
   // No pip call may appear in this list; the pip is drawn just by the explicit call that follows.
   EXPECT_EQ(FeedFake::calls, (std::vector<std::string>{"setNewsPlaceholder [launcher.news.fetching]", "setNewsPlaceholder [launcher.news.unavailable]"}));
   renderStatusPip(false);
   EXPECT_EQ(FeedFake::calls.back(), "setStatusPip 0 [launcher.pip.unknown]");
}

} // namespace
