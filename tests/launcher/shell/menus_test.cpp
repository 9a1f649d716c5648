/*
 * Fires menu actions and links at the launcher and checks three records: the starters called, kept
 * by the fakes, the log lines, and what reached the desktop's opener. The opener is a script in a
 * temporary folder, which the Opener fixture puts first on PATH. VNH_LAUNCHER_NO_BROWSER decides
 * which tests run: those of Menus skip when it is set, those of MenusNoBrowser when it is not. The
 * launcher's state is global, so the fixture resets it before and after each test and puts the
 * environment and the current folder back.
 */
#include "launcher/shell/fakes.h"
#include "launcher/shell/log_capture.h"

#include "shell/launcher.h"
#include "shell/menus.h"
#include "shell/phase_machine.h"
#include "shell/settings_writer.h"

#include "feed/feed.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "patcher/launcher_patching.h"

#include "Platform/Platform.h"

#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Site = SiteBase;

// Sets a variable for one scope and puts back what was there.
struct EnvValue {
   // The old value is copied before the variable is overwritten. The flag keeps an unset variable
   // apart from an empty one: the first is unset again, the second set to "".
   EnvValue(const char *name, const std::string &value) : name(name)
   {
      const char *const old = TG::Platform::GetEnv(name);
      had = old != nullptr;
      if(had) previous = old;
      TG::Platform::SetEnv(name, value.c_str());
   }
  ~EnvValue()
   {
      if(had) TG::Platform::SetEnv(name, previous.c_str());
      else TG::Platform::UnsetEnv(name);
   }
   // Only the pointer is kept, so the name must outlive the object; the callers here pass
   // literals.
   const char *name;
   bool        had = false;
   std::string previous;
};

// Makes the language current with a catalog of a single text: the tests depend on which language
// is in use, not on its wording.
void InstallLanguage(const LanguageInfo &info)
{
   LanguageCatalog catalog;
   catalog.code = info.code;
   catalog.texts["launcher.play.play"] = "Play";
   installCatalogs(info, {catalog});
}

LanguageInfo Language(const char *code, const char *name, bool partial = false, bool pseudo = false)
{
   LanguageInfo info;
   info.code = code;
   info.name = name;
   info.partial = partial;
   info.pseudo = pseudo;
   return info;
}

// A stand-in for the desktop's opener, first on PATH: each start appends one line, "<argc>|<args>",
// written by a single printf so that starts close together do not mix their lines. The test runs
// in the folder so that anything a shell ran from an argument would land beside the record.
struct Opener : testing::Test {
   void SetUp() override
   {
      Fake::reset();
      feedState.document.links.clear();
      const fs::path script = folder.path / "bin" / "xdg-open";
      fs::create_directories(script.parent_path());
      // "$#" comes before the joined arguments because "$*" alone would not show where one ends:
      // "1|a b" is one argument with a space, "2|a b" is two.
      std::ofstream(script) << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$*\" >> '" << record() << "'\n";
      // Without the execute permission the search along PATH would pass the script by and could
      // find the desktop's real opener.
      fs::permissions(script, fs::perms::owner_all);
      path.emplace("PATH", script.parent_path().string() + ":" + getEnv("PATH"));
      // Points the user's data folder into the temporary one, away from the data of whoever runs
      // the tests.
      dataHome.emplace("XDG_DATA_HOME", folder / "data");
      install.emplace("VNH_INSTALL_DIR", folder / "install");
      fs::create_directories(folder / "install");
      // Empty until this point, which is how TearDown() tells a fixture that was set up from a
      // skipped one.
      previousFolder = fs::current_path();
      fs::current_path(folder.path);
   }
   void TearDown() override
   {
      if(previousFolder.empty()) return; // skipped before it began
      // Pending settings are waited for while the temporary folder and XDG_DATA_HOME are still in
      // place; both go when the members are destroyed, after this method.
      settingsWriter->waitIdleUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
      // The test leaves the temporary folder before that folder is removed.
      fs::current_path(previousFolder);
      feedState.document.links.clear();
      rememberSignIn = true;
      Fake::reset();
   }

   static std::string getEnv(const char *name)
   {
      const char *const value = TG::Platform::GetEnv(name);
      return value ? value : "";
   }
   std::string record()const { return folder / "opened.txt"; }

   std::vector<std::string> opened()const
   {
      // Before the first open there is no record file; reading then fails at once and the list is
      // empty.
      std::ifstream in(record());
      std::vector<std::string> lines;
      for(std::string line; std::getline(in, line);) lines.push_back(line);
      return lines;
   }
   // The opener runs on its own; its record is waited for, up to a few seconds.
   std::vector<std::string> waitOpened(std::size_t count)const
   {
      // Returns what is there when the time runs out, so the callers still check the number of
      // lines.
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while(opened().size() < count && std::chrono::steady_clock::now() < end)
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return opened();
   }

   // Members are destroyed in reverse order: the variables get their old values back first, and
   // the folder they pointed into goes last.
   TG::Fixture::TempFolder  folder;
   std::optional<EnvValue>  path, dataHome, install;
   fs::path                 previousFolder;
};

struct Menus : Opener {
   void SetUp() override
   {
      // The mere presence of the variable counts, even with an empty value. The skip returns from
      // here, so Opener::SetUp() does not run, but TearDown() still does.
      if(TG::Platform::GetEnv("VNH_LAUNCHER_NO_BROWSER")) GTEST_SKIP() << "opens only log lines while VNH_LAUNCHER_NO_BROWSER is set";
      Opener::SetUp();
   }
};

struct MenusNoBrowser : Opener {
   void SetUp() override
   {
      if(!TG::Platform::GetEnv("VNH_LAUNCHER_NO_BROWSER")) GTEST_SKIP() << "run through the LauncherMenusNoBrowser test";
      Opener::SetUp();
   }
};

} // namespace

TEST_F(Menus, eachActionActsInItsPhasesAndLogsItsMenuLineFirst)
{
   const std::string install = getEnv("VNH_INSTALL_DIR");
   // Shows which phases let an action through. "downloads" opens the panel at once only in phase 0
   // with a choice pending and no check running; with a check running, or in phase 3, it starts a
   // check first, and in phase 5 it does nothing. An unknown action, a wrong letter case as in
   // "Repair", or the language already in use leaves only the menu line.
   const struct {
      const char *action;
      int phase;
      std::function<void()> setup;
      std::vector<std::string> calls;   // starters called, in order
      std::vector<std::string> lines;   // the launcher's further lines
      std::string opens;                // what reaches the opener; "" for nothing
   } cases[] = {
      {"downloads", 0, [] { downloadChoicePending = true; }, {"openDownloadsPanel"}, {}, ""},
      {"downloads", 3, [] {}, {"startPreCheck"}, {}, ""},
      {"downloads", 0, [] { downloadChoicePending = true; preCheckBusy = true; }, {"startPreCheck"}, {}, ""},
      {"downloads", 5, [] { downloadChoicePending = true; }, {}, {}, ""},
      {"repair", 3, [] {}, {"stopFeedPolling", "startPatch repair"}, {}, ""},
      {"repair", 5, [] {}, {}, {}, ""},
      {"lang:fr", 0, [] {}, {"startRestart fr"}, {}, ""},
      {"lang:fr", 2, [] {}, {}, {"[launcher] language change ignored while busy: fr"}, ""},
      {"lang:en", 0, [] {}, {}, {}, ""},
      {"lang:", 0, [] {}, {}, {}, ""},
      {"legal:", 5, [] {}, {}, {"[launcher] opening link: " + Site + "/credits"}, Site + "/credits"},
      {"legal:privacy", 0, [] {}, {}, {"[launcher] opening link: " + Site + "/privacy"}, Site + "/privacy"},
      {"legal:notices", 0, [] {}, {}, {"[launcher] no licence notices at " + install + "/THIRD-PARTY-NOTICES.txt; opening the credits page",
                                       "[launcher] opening link: " + Site + "/credits"}, Site + "/credits"},
      {"open-website", 7, [] {}, {}, {"[launcher] opening link: " + Site + "/"}, Site + "/"},
      {"open-account", 0, [] {}, {}, {"[launcher] opening link: " + Site + "/account"}, Site + "/account"},
      {"open-account", 0, [] { feedState.document.links["account"] = "https://id.varnhollow.com/me"; }, {},
       {"[launcher] opening link: https://id.varnhollow.com/me"}, "https://id.varnhollow.com/me"},
      {"open-account", 0, [] { feedState.document.links["account"] = "https://varnhollow.com.example/me"; }, {},
       {"[launcher] refused to open link (host not allowed): https://varnhollow.com.example/me"}, ""},
      {"open-install", 5, [] {}, {}, {"[launcher] opening install folder: " + install}, install},
      {"forget", 5, [] { rememberedRefreshToken = "remembered"; }, {"account launcher.account.not_signed_in"},
       {"[launcher] forget me: refresh token cleared"}, ""},
      {"minimize", 5, [] {}, {}, {}, ""},
      {"Repair", 0, [] {}, {}, {}, ""},
      {"frobnicate", 0, [] {}, {}, {}, ""},
   };
   // The opener's record is not emptied between cases, so the number of lines expected grows by
   // one with each open and the newest line belongs to the current case.
   std::size_t openCount = 0;
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.action) + " in phase " + std::to_string(c.phase));
      // The order matters: the reset clears what the last case left, and only then does the setup
      // place its own flags. preCheckBusy gets a line of its own because one case sets it.
      Fake::reset();
      feedState.document.links.clear();
      preCheckBusy = false;
      c.setup();
      LauncherPhase = c.phase;
      // Created after the setup, so that it holds only what the action itself logs.
      LauncherTest::LogCapture log;
      onMenuAction(c.action);

      std::vector<std::string> starters;
      // Status texts are left out, as they start nothing. Other calls stay, such as the account
      // text that "forget" sets.
      for(const std::string &call : Fake::calls) if(call.rfind("status ", 0) != 0) starters.push_back(call);
      EXPECT_EQ(starters, c.calls);
      EXPECT_EQ(log.count("[launcher] menu: " + std::string(c.action)), 1);
      // An exact count, so that an unexpected extra line fails too: "legal:notices" without a file
      // logs three, its menu line and two more.
      EXPECT_EQ(log.count("[launcher] "), int(1 + c.lines.size())) << log.all();
      // The menu line comes first, then the further lines in their order.
      const std::string logged = log.all();
      std::size_t previous = logged.find("[launcher] menu: " + std::string(c.action));
      for(const std::string &line : c.lines)
      {
         const std::size_t at = logged.find(line);
         EXPECT_NE(at, std::string::npos) << line;
         EXPECT_GT(at, previous) << line << "\n" << logged;
         previous = at;
      }
      // The panel is to open after the check in just those cases whose one call is startPreCheck;
      // likewise, only the restart into another language cancels a running pre-check.
      EXPECT_EQ(openDownloadsAfterCheck, c.calls == std::vector<std::string>{"startPreCheck"});
      EXPECT_EQ(preCheckCancel.load(), c.calls == std::vector<std::string>{"startRestart fr"});
      EXPECT_FALSE(quitRequest);
      if(!c.opens.empty())
      {
         const std::vector<std::string> lines = waitOpened(++openCount);
         ASSERT_EQ(lines.size(), openCount);
         EXPECT_EQ(lines.back(), "1|" + c.opens);
      }
   }
   preCheckBusy = false;
   // An opener runs as its own process, so a wrongly started one may write late; the pause gives
   // it time to show up.
   std::this_thread::sleep_for(std::chrono::milliseconds(200));
   EXPECT_EQ(opened().size(), openCount); // nothing refused or left alone was opened late
}

TEST_F(Menus, closeQuitsOnTheNextFrameWhileWorkRuns)
{
   LauncherPhase = 5;
   LauncherTest::LogCapture log;
   // The action only sets a flag, even in phase 5. It is the next Update() that returns false and
   // so ends the loop.
   onMenuAction("close");
   EXPECT_TRUE(quitRequest);
   EXPECT_FALSE(Update());
   EXPECT_TRUE(log.mentions("[launcher] quit: requested"));
}

TEST_F(Menus, legalPagesFollowTheCurrentLanguageAndTheNoticesFileWhenPresent)
{
   InstallLanguage(Language("pt-BR", "Português (Brasil)"));
   // Each open is its own opener process, so the record's lines come in whichever order they end.
   onMenuAction("legal:terms");
   onMenuAction("legal:notices");
   std::vector<std::string> first = waitOpened(2);
   std::sort(first.begin(), first.end());
   // With no notices file in the install folder, "legal:notices" falls back to the credits page,
   // here in the language's own section of the site.
   EXPECT_EQ(first, (std::vector<std::string>{"1|" + Site + "/pt-br/credits", "1|" + Site + "/pt-br/terms"}));

   const std::string notices = getEnv("VNH_INSTALL_DIR") + "/THIRD-PARTY-NOTICES.txt";
   std::ofstream(notices) << "notices\n";
   // A fresh capture, made after the first round: that round did log the missing notices, which
   // would spoil the last check.
   LauncherTest::LogCapture log;
   onMenuAction("legal:notices");
   const std::vector<std::string> lines = waitOpened(3);
   ASSERT_EQ(lines.size(), 3u);
   // Looks for the line anywhere in the record, since its place depends on when each opener ended.
   EXPECT_EQ(std::count(lines.begin(), lines.end(), "1|" + notices), 1);
   EXPECT_FALSE(log.mentions("no licence notices"));
}

TEST_F(Menus, siteUrlAddsALowerCaseLanguageSegmentExceptForEnglishAndPseudoLocales)
{
   // "pt-BR" becomes the segment "/pt-br", while each kind of English and the pseudo-locales get
   // none. An empty path still ends in a slash: "de" gives "/de/".
   const struct { const char *language, *path; std::string url; } cases[] = {
      {"pt-BR", "/news", Site + "/pt-br/news"},
      {"de", "", Site + "/de/"},
      {"en-GB", "/terms", Site + "/terms"},
      {"en", "/terms", Site + "/terms"},
      {"", "", Site + "/"},
      {"qps-ploc", "/credits", Site + "/credits"},
      {"qps-plocm", "", Site + "/"},
   };
   for(const auto &c : cases) EXPECT_EQ(siteUrl(c.language, c.path), c.url) << c.language << " " << c.path;
   EXPECT_TRUE(siteUrl("pt-BR", "/x").rfind(Site, 0) == 0);
}

TEST_F(Menus, linksOutsideTheSiteAreRefusedAndLogged)
{
   // Each entry breaks another part of the check: the scheme, a foreign host, the site's name at
   // the start of a longer host, a user name before the host, an empty text, and a space inside
   // the address.
   const char *const refused[] = {
      "http://www.varnhollow.com/", "https://evil.example/", "https://varnhollow.com.evil.example/",
      "https://user@www.varnhollow.com/", "javascript:alert(1)", "file:///etc/passwd", "", "https://www.varnhollow.com/a b",
   };
   for(const char *url : refused)
   {
      LauncherTest::LogCapture log;
      openLink(url);
      EXPECT_TRUE(log.mentions("[launcher] refused to open link (host not allowed): " + std::string(url))) << url;
      EXPECT_FALSE(log.mentions("[launcher] opening link")) << url;
   }
   LauncherTest::LogCapture log;
   openLink("https://forum.varnhollow.com/t/1");
   EXPECT_TRUE(log.mentions("[launcher] opening link: https://forum.varnhollow.com/t/1"));
   waitOpened(1);
   // Gives an opener wrongly started for a refused link the time to write its line; the record
   // must hold the allowed link alone.
   std::this_thread::sleep_for(std::chrono::milliseconds(200));
   EXPECT_EQ(opened(), std::vector<std::string>{"1|https://forum.varnhollow.com/t/1"});
}

TEST_F(Menus, anInstallFolderAndALinkReachTheOpenerAsOneArgumentEachAndMeetNoShell)
{
   // A space, both kinds of quote and a command substitution: a shell that read this path would
   // split it or run "touch x".
   const std::string install = folder / "inst 'q\" $(touch x)";
   fs::create_directories(install);
   // Covers the fixture's value for this test only and is undone first, as a local object ends
   // before TearDown() runs.
   const EnvValue dir("VNH_INSTALL_DIR", install);
   onMenuAction("open-install");
   const std::string link = "https://www.varnhollow.com/a?b=$(touch%20x);c='d'&e=(f)";
   openLink(link);
   std::vector<std::string> lines = waitOpened(2);
   std::sort(lines.begin(), lines.end());
   std::vector<std::string> expected{"1|" + install, "1|" + link};
   std::sort(expected.begin(), expected.end());
   EXPECT_EQ(lines, expected);
   // The file would appear in the folder the opener was started from, so both the temporary folder
   // and the one the tests began in are checked.
   EXPECT_FALSE(fs::exists(folder / "x"));
   EXPECT_FALSE(fs::exists(previousFolder / "x"));
}

TEST_F(Menus, theLanguageMenuOffersPartialAndPseudoLanguagesOnlyWhenAskedFor)
{
   I18nState &state = I18nState::instance();
   // The language state is one object for the whole process, so its list and default are saved
   // here and put back at the end.
   const std::vector<LanguageInfo> previous = state.languages;
   const std::string previousDefault = state.defaultLanguage;
   state.defaultLanguage = "en";
   state.languages = {Language("en", "English"), Language("de", "Deutsch"), Language("fr", "Français", true),
                      Language("qps-ploc", "Pseudo", false, true)};
   // Without catalogs only the default language is complete enough to offer.
   const std::string all = "en=English,fr=Français,qps-ploc=Pseudo";
   // The value must begin with "1": "1" and "10" show the partial and pseudo languages, "0" does
   // not. A current language that is itself partial or pseudo brings them in without the variable.
   // The expected text is the list of entries, then the current code.
   const struct { LanguageInfo current; const char *devKeys; std::string menu; } cases[] = {
      {Language("en", "English"), nullptr, "en=English | en"},
      {Language("en", "English"), "0", "en=English | en"},
      {Language("en", "English"), "1", all + " | en"},
      {Language("en", "English"), "10", all + " | en"},
      {Language("fr", "Français", true), nullptr, all + " | fr"},
      {Language("qps-ploc", "Pseudo", false, true), nullptr, all + " | qps-ploc"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.current.code + " with VNH_DEV_KEYS " + (c.devKeys ? c.devKeys : "unset"));
      // Ends with each round of the loop, so one case's value does not reach the next.
      std::optional<EnvValue> devKeys;
      if(c.devKeys) devKeys.emplace("VNH_DEV_KEYS", c.devKeys);
      InstallLanguage(c.current);
      buildLanguageMenu();
      EXPECT_EQ(Fake::languageMenu, c.menu);
   }
   state.languages = previous;
   state.defaultLanguage = previousDefault;
}

TEST_F(MenusNoBrowser, everyOpenIsOnlyLogged)
{
   const std::string install = getEnv("VNH_INSTALL_DIR");
   // The file has to exist, or "legal:notices" would open the credits page instead.
   std::ofstream(install + "/THIRD-PARTY-NOTICES.txt") << "notices\n";
   LauncherTest::LogCapture log;
   onMenuAction("open-install");
   onMenuAction("legal:notices");
   onMenuAction("open-website");
   openLink("https://forum.varnhollow.com/t/1");
   const std::string wouldOpen = "[launcher] (VNH_LAUNCHER_NO_BROWSER) would open: ";
   EXPECT_TRUE(log.mentions(wouldOpen + install)) << log.all();
   EXPECT_TRUE(log.mentions(wouldOpen + install + "/THIRD-PARTY-NOTICES.txt"));
   EXPECT_TRUE(log.mentions(wouldOpen + Site + "/"));
   EXPECT_TRUE(log.mentions(wouldOpen + "https://forum.varnhollow.com/t/1"));
   // The count is needed beside the texts: the install folder is also the beginning of the path to
   // the notices, so the first check alone would accept that line too.
   EXPECT_EQ(log.count(wouldOpen), 4);
   std::this_thread::sleep_for(std::chrono::milliseconds(300));
   EXPECT_TRUE(opened().empty());
}
