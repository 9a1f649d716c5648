/*
 * Drives the Downloads panel through openDownloadsPanel and onDownloadsAction, with a status
 * filled in by hand and a recording user interface in place of the real one. A test sets
 * downloadsStatus, opens the panel, sends actions such as "tier:low", "voice:fr" or "apply", and
 * then reads the recorded panel model, the calls and the log. The panel's picks, the pending
 * choice and the launcher phase are globals, so the fixture resets them before each test. Apply
 * can start a real worker thread, which the fixture waits for before the next test.
 */
#include <gtest/gtest.h>

#include "launcher/shell/log_capture.h"
#include "patching_texts.h"
#include "ui_record_patching.h"

#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "shell/launcher.h"
#include "shell/phase_machine.h"

#include "Engine/TempFolder.h"

#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Tier sizes are in units of 10^9 bytes, while the reserve kept free is 2^30, so a tier of 10 GB
// needs about 11.07 GB free to fit.
constexpr std::int64_t GB  = 1000000000;
constexpr std::int64_t GiB = std::int64_t(1) << 30;

// Derives the other sizes from the fetch size so that each figure differs: tier("medium", 10 * GB)
// downloads 5 GB, takes 13 GB on disk when complete and frees nothing. Mixing up two of them in a
// text then shows.
TierSummary tier(const std::string &name, std::int64_t fetch, std::int64_t freed = 0, std::int64_t freedPak = 0)
{
   return {name, fetch, freed, fetch / 2, fetch + 3 * GB, freedPak};
}

// The four tiers of a first install: nothing on disk, every size to fetch.
std::vector<TierSummary> fourTiers() { return {tier("full", 40 * GB), tier("high", 20 * GB), tier("medium", 10 * GB), tier("low", 5 * GB)}; }

// Expected texts use the launcher's own formatting, so these tests check which figure is shown and
// not how it is written.
std::string bytes(std::int64_t n) { return formatBytes(double(n)); }

struct DownloadsPanel : ::testing::Test {
   TG::Fixture::TempFolder install;
   void SetUp() override
   {
      PatcherTest::installShowingTexts();
      PatchingUi::reset();
      LauncherPhase = 0;
      downloadsStatus = PatchStatus();
      // openDownloadsPanel renders nothing unless this is set, so each test starts with a choice
      // waiting.
      downloadChoicePending = true;
      downloadsApplyPending = false;
      choicePending = false;
      pendingChoice = DownloadChoice();
      panelTier.clear();
      panelVoices.clear();
      panelFirstChoice = false;
      // A run that Apply starts fails at once: no origin there, nothing to change.
      ::setenv("VNH_PATCH_ORIGIN", (install.path / "no-origin").c_str(), 1);
      ::setenv("VNH_INSTALL_DIR", install.path.c_str(), 1);
   }
   // The worker must have ended before the variables it may read are unset and before the install
   // folder, a member, is removed. A finished thread still has to be joined.
   void TearDown() override
   {
      while(patchBusy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if(patchWorker.joinable()) patchWorker.join();
      ::unsetenv("VNH_PATCH_ORIGIN");
      ::unsetenv("VNH_INSTALL_DIR");
      LauncherPhase = 0;
   }
   const DownloadsPanelModel &panel()const { return PatchingUi::panel; }
   // The pointer leads into the recorded panel's own rows, so use it before an action renders the
   // panel again. It is null for a tier that is not listed.
   const DownloadsTierRow *row(const std::string &name)const
   {
      for(const DownloadsTierRow &r : panel().tierRows) if(r.tier == name) return &r;
      return nullptr;
   }
   // The names are joined without a separator, so two rows selected at once give a text like
   // "highlow", which matches no single tier.
   std::string selected()const
   {
      std::string names;
      for(const DownloadsTierRow &r : panel().tierRows) if(r.selected) names += r.tier;
      return names;
   }
   std::string badges()const
   {
      std::string text;
      for(const DownloadsTierRow &r : panel().tierRows) if(!r.badge.empty()) text += r.tier + "=" + r.badge + " ";
      return text;
   }
   // Every name is followed by a space, in row order. A row that does not fit but gives another
   // reason adds "(no reason)", which makes the comparison fail.
   std::string notFitting()const
   {
      std::string text;
      for(const DownloadsTierRow &r : panel().tierRows)
         if(!r.fits) text += r.tier + (r.reason == "launcher.downloads.no_room" ? " " : "(no reason) ");
      return text;
   }
};

// The search starts at high and goes down, first for a comfortable tier, then for one that fits
// plainly, then for one that fits once old files are gone. With 25 GB free, high would need 20 +
// 10 = 30 GB to be comfortable, while medium needs 20, so medium is picked although high fits
// plainly.
TEST_F(DownloadsPanel, aFirstChoiceRecommendsTheTierThatFitsAndWarnsWhenItIsLowered)
{
   // With F the free bytes: comfortable leaves 10^10 bytes, fitting plainly leaves 2^30.
   struct Row {
      const char *name;
      std::vector<TierSummary> tiers;
      std::int64_t free;
      // The warning is given by its beginning only, as its arguments depend on the sizes; an empty
      // key stands for no warning.
      const char *picked, *notFitting, *warningKey, *warningClass;
      bool apply;
   };
   // In the row for removing old files, medium has 3 GB free plus 9 GB of old files, 12 GB against
   // the 11.07 it needs. Low needs less but frees nothing, so its 5 GB do not fit in 3.
   const std::vector<Row> rows = {
      {"plenty: high, never full", fourTiers(), 100 * GB, "high", "", "", "", true},
      {"high not comfortable", fourTiers(), 25 * GB, "medium", "full ", "launcher.downloads.lowered(", "warn", true},
      {"nothing comfortable: the first that fits plainly", fourTiers(), 12 * GB, "medium", "full high ",
       "launcher.downloads.lowered(", "warn", true},
      {"only after removing old files", {tier("full", 40 * GB), tier("high", 20 * GB), tier("medium", 10 * GB, 0, 9 * GB), tier("low", 5 * GB)},
       3 * GB, "medium", "full high low ", "launcher.downloads.delete_first", "warn", true},
      {"nothing fits: the last tier", fourTiers(), 1 * GB, "low", "full high medium low ", "launcher.downloads.nothing_fits(", "error", false},
      {"unknown free space", fourTiers(), -1, "high", "", "", "", true},
      {"without high the search starts at the first tier", {tier("medium", 10 * GB), tier("low", 5 * GB)}, 100 * GB, "medium", "", "", "", true},
   };
   for(const Row &r : rows)
   {
      SCOPED_TRACE(r.name);
      // Each row starts from a new status and an empty recording, so the count of one render below
      // belongs to this opening alone.
      downloadsStatus = PatchStatus();
      downloadsStatus.tiers = r.tiers;
      downloadsStatus.tierUnchosen = true;
      downloadsStatus.freeBytes = r.free;
      PatchingUi::reset();
      LauncherTest::LogCapture log;
      openDownloadsPanel();
      ASSERT_EQ(PatchingUi::renders, 1);
      EXPECT_EQ(panelTier, r.picked);
      EXPECT_EQ(selected(), r.picked);
      EXPECT_EQ(notFitting(), r.notFitting);
      EXPECT_EQ(panel().warning.rfind(r.warningKey, 0), 0u) << panel().warning;
      // An empty key is a prefix of any text, so the line above passes for every warning when none
      // is expected; this one catches that.
      EXPECT_EQ(panel().warning.empty(), std::string(r.warningKey).empty());
      EXPECT_EQ(panel().warningClass, r.warningClass);
      EXPECT_EQ(panel().applyEnabled, r.apply);
      EXPECT_EQ(panel().freeLine, r.free < 0 ? "" : "launcher.downloads.free(free=" + bytes(r.free) + ")");
      // The badge stays on high even when a lower tier is picked for lack of room, and is absent
      // only in the row whose list has no high.
      const bool offersHigh = r.tiers.size() > 2 || r.tiers[0].tier == "high";
      EXPECT_EQ(badges(), offersHigh ? "high=launcher.downloads.recommended " : "");
      EXPECT_EQ(panel().title, "launcher.downloads.title_first");
      EXPECT_EQ(panel().applyLabel, "launcher.downloads.download");
      EXPECT_EQ(panel().note, "launcher.downloads.note_first");
      EXPECT_TRUE(panel().firstChoice);
      EXPECT_TRUE(log.mentions("[launcher] Downloads panel: tier " + std::string(r.picked) + " (first choice), free " +
                               std::to_string(r.free < 0 ? -1 : r.free) + " B"))
         << log.all();
   }
}

TEST_F(DownloadsPanel, theLoweredWarningNamesHighAndThePickAndTheRowsCarryTheirTexts)
{
   downloadsStatus.tiers = fourTiers();
   downloadsStatus.tierUnchosen = true;
   downloadsStatus.freeBytes = 25 * GB;
   openDownloadsPanel();
   const TierSummary high = fourTiers()[1];
   // The need named here is high's complete size on disk, 20 + 3 = 23 GB, and not the 20 GB to
   // fetch. The test texts show a key with its arguments, so no translation is involved.
   EXPECT_EQ(panel().warning, "launcher.downloads.lowered(free=" + bytes(25 * GB) + ", tier=launcher.downloads.tier.high, need=" +
                                 bytes(high.totalSize) + ", picked=launcher.downloads.tier.medium)");
   const DownloadsTierRow *const medium = row("medium");
   ASSERT_NE(medium, nullptr);
   EXPECT_EQ(medium->label, "launcher.downloads.tier.medium");
   EXPECT_EQ(medium->desc, "launcher.downloads.desc.medium");
   EXPECT_EQ(medium->sizes, "launcher.downloads.sizes(download=" + bytes(5 * GB) + ", disk=" + bytes(13 * GB) + ")");
   EXPECT_EQ(panel().cancelLabel, "launcher.downloads.cancel");
   EXPECT_TRUE(panel().cancelVisible);
   EXPECT_EQ(panel().interfaceLanguage, "en");
   EXPECT_EQ(panel().languageLine, "launcher.downloads.language(language=English)");
   ASSERT_EQ(panel().languages.size(), 1u); // neither the partial nor the pseudo language
   EXPECT_EQ(panel().languages[0], (std::pair<std::string, std::string>{"en", "English"}));

   // The player's own pick below a high tier that does not fit comfortably is warned about too;
   // with room for high it is not.
   onDownloadsAction("tier:low");
   EXPECT_EQ(panel().warning.rfind("launcher.downloads.lowered(", 0), 0u);
   EXPECT_NE(panel().warning.find("picked=launcher.downloads.tier.low"), std::string::npos);
   // Room found later is taken up by rebuilding the model alone: the warning goes, but the
   // player's pick of low stays.
   downloadsStatus.freeBytes = 100 * GB;
   downloadsPanelModel();
   EXPECT_EQ(panel().warning, "");
   EXPECT_EQ(selected(), "low");

   // A tier that is not offered: no current row, no warning, Apply disabled.
   onDownloadsAction("tier:ultra");
   EXPECT_EQ(selected(), "");
   EXPECT_EQ(panel().warning, "");
   EXPECT_FALSE(panel().applyEnabled);
   // An empty name after the colon is accepted as a pick and clears the tier.
   onDownloadsAction("tier:");
   EXPECT_EQ(panelTier, "");
}

TEST_F(DownloadsPanel, anInstalledChoiceShowsItsBadgeAndTheTitleForTheKindOfOpening)
{
   // The installed tier stays selected although 100 GB would leave high comfortable; high only
   // gets the badge.
   downloadsStatus.tiers = fourTiers();
   downloadsStatus.tier = "medium";
   downloadsStatus.freeBytes = 100 * GB;
   openDownloadsPanel();
   EXPECT_EQ(panelTier, "medium");
   EXPECT_EQ(badges(), "high=launcher.downloads.recommended medium=launcher.downloads.installed ");
   EXPECT_EQ(panel().title, "launcher.downloads.title");
   EXPECT_EQ(panel().applyLabel, "launcher.downloads.apply");
   EXPECT_EQ(panel().note, "launcher.downloads.note");
   EXPECT_FALSE(panel().firstChoice);
   EXPECT_EQ(panel().warning, ""); // no lowered warning outside a first choice

   // Both flags are set, and the old layout decides the title over the plain first choice.
   downloadsStatus.tierUnchosen = downloadsStatus.oldLayoutUnchosen = true;
   openDownloadsPanel();
   EXPECT_EQ(panel().title, "launcher.downloads.title_reorganised");

   downloadChoicePending = false;
   PatchingUi::reset();
   openDownloadsPanel();
   EXPECT_EQ(PatchingUi::renders, 0);
}

// A voice row names its language as the languages table does, whether or not the interface has a
// catalog in it; the code stands only for a language the table lacks.
TEST_F(DownloadsPanel, voiceRowsAreNamedFromTheLanguagesTable)
{
   downloadsStatus.tiers = {tier("high", 20 * GB, 1 * GB, 2 * GB)};
   downloadsStatus.tier = "high";
   downloadsStatus.freeBytes = 100 * GB;
   // The voices are given out of order, so the expected list also shows that the rows are sorted
   // by display name: "English", "Español", "xx".
   downloadsStatus.voices = {{"xx", 0, 100, 0, 100, 100, true, false},
                             {"es", 0, 100, 0, 100, 100, true, false},
                             {"en", 0, 100, 0, 100, 100, true, true}};
   openDownloadsPanel();
   const struct { const char *language, *name; } expected[] = {{"en", "English"}, {"es", "Espa\u00f1ol"}, {"xx", "xx"}};
   ASSERT_EQ(panel().voiceRows.size(), 3u);
   for(std::size_t i = 0; i < 3; ++i)
   {
      SCOPED_TRACE(expected[i].language);
      EXPECT_EQ(panel().voiceRows[i].language, expected[i].language);
      EXPECT_EQ(panel().voiceRows[i].name, expected[i].name);
   }
}

TEST_F(DownloadsPanel, tickingAVoiceMovesEveryTierByItsSizesAndTheInterfaceVoiceStaysLocked)
{
   downloadsStatus.tiers = {tier("high", 20 * GB, 1 * GB, 2 * GB), tier("low", 5 * GB, 1 * GB, 2 * GB)};
   downloadsStatus.tier = "high";
   downloadsStatus.freeBytes = 100 * GB;
   //                        language download total fetch current kept chosen interface
   downloadsStatus.voices = {{"de", 0, 300, 0, 300, 200, true, false},
                             {"en", 0, 100, 0, 100, 100, true, true},
                             {"fr", 400, 500, 500, 0, 0, false, false}};
   openDownloadsPanel();
   // The panel opens with the chosen voices ticked; French, neither chosen nor the interface's, is
   // left out.
   EXPECT_EQ(panelVoices, (std::vector<std::string>{"de", "en"}));

   const std::vector<TierSummary> before = adjustTierSummaries(downloadsStatus, panelVoices);
   ASSERT_EQ(before.size(), 2u);
   EXPECT_EQ(before[0].fetchSize, 20 * GB); // installed as chosen: unchanged

   onDownloadsAction("voice:fr");
   onDownloadsAction("voice:de");
   EXPECT_EQ(panelVoices, (std::vector<std::string>{"en", "fr"}));
   const std::vector<TierSummary> after = adjustTierSummaries(downloadsStatus, panelVoices);
   for(std::size_t i = 0; i < after.size(); ++i)
   {
      SCOPED_TRACE(after[i].tier);
      EXPECT_EQ(after[i].fetchSize - before[i].fetchSize, 500);
      EXPECT_EQ(after[i].downloadBytes - before[i].downloadBytes, 400);
      // Ticking fr adds its total of 500 bytes and unticking de takes away its 300, so each tier
      // grows by 200. Nothing is saved on the fetch, as de was already on disk; its 300 bytes
      // count as freed instead, 200 of them as freed pak bytes.
      EXPECT_EQ(after[i].totalSize - before[i].totalSize, 500 - 300);
      EXPECT_EQ(after[i].freedBytes - before[i].freedBytes, 300);
      EXPECT_EQ(after[i].freedPakBytes - before[i].freedPakBytes, 200);
   }
   EXPECT_EQ(row("high")->sizes, "launcher.downloads.sizes(download=" + bytes(after[0].downloadBytes) + ", disk=" + bytes(after[0].totalSize) + ")");

   // Unticking the interface voice changes the list but neither its row nor the sizes.
   onDownloadsAction("voice:en");
   EXPECT_EQ(panelVoices, (std::vector<std::string>{"fr"}));
   EXPECT_EQ(adjustTierSummaries(downloadsStatus, panelVoices)[0].fetchSize, after[0].fetchSize);

   // Rows by display name in byte order: the partial German is named, French has no entry.
   ASSERT_EQ(panel().voiceRows.size(), 3u);
   EXPECT_EQ(panel().voicesTitle, "launcher.downloads.voices");
   // English is expected to be checked and locked although the list no longer holds it, since its
   // row follows the interface voice and not the list.
   const struct { const char *language, *name; bool checked, locked; } expected[] = {
      {"de", "Deutsch", false, false}, {"en", "English", true, true}, {"fr", "fr", true, false}};
   for(std::size_t i = 0; i < 3; ++i)
   {
      SCOPED_TRACE(expected[i].language);
      const DownloadsVoiceRow &v = panel().voiceRows[i];
      EXPECT_EQ(v.language, expected[i].language);
      EXPECT_EQ(v.name, expected[i].name);
      EXPECT_EQ(v.checked, expected[i].checked);
      EXPECT_EQ(v.locked, expected[i].locked);
   }
   EXPECT_EQ(panel().voiceRows[2].size, bytes(500));

   PatchingUi::reset();
   // Cancel only hides the overlay: it neither renders the panel again nor takes back the ticks.
   onDownloadsAction("cancel");
   EXPECT_EQ(PatchingUi::calls, (std::vector<std::string>{"hideDownloadsOverlay"}));
   EXPECT_EQ(panelVoices, (std::vector<std::string>{"fr"}));
}

TEST_F(DownloadsPanel, applyWithNothingChangedStartsNoRunAndAPendingUpdateStartsOne)
{
   downloadsStatus.tiers = fourTiers();
   // With nothing to fetch or download in any tier, an unchanged choice leaves Apply no work to
   // do.
   for(TierSummary &t : downloadsStatus.tiers) t.fetchSize = t.downloadBytes = 0;
   downloadsStatus.tier = "high";
   downloadsStatus.freeBytes = 100 * GB;
   // English is not marked as chosen here, yet the run below is asked for "de,en": the interface
   // voice is added to the choice.
   downloadsStatus.voices = {{"de", 0, 300, 0, 300, 300, true, false}, {"en", 0, 100, 0, 100, 100, false, true}};
   openDownloadsPanel();
   {
      LauncherTest::LogCapture log;
      onDownloadsAction("apply");
      EXPECT_TRUE(log.mentions("[launcher] Downloads: nothing changed"));
      EXPECT_TRUE(PatchingUi::called("hideDownloadsOverlay"));
      EXPECT_FALSE(choicePending.load());
      EXPECT_FALSE(downloadsApplyPending);
      EXPECT_FALSE(patchBusy.load());
      EXPECT_EQ(LauncherPhase.load(), 0);
   }
   // The same choice while the plan still has bytes to fetch starts the run.
   downloadsStatus.downloadBytes = 1;
   LauncherTest::LogCapture log;
   PatchingUi::reset();
   onDownloadsAction("apply");
   EXPECT_TRUE(log.mentions("[launcher] Downloads: tier high, voice languages de,en")) << log.all();
   EXPECT_FALSE(log.mentions(", old files removed first"));
   EXPECT_EQ(pendingChoice.tier, "high");
   EXPECT_EQ(pendingChoice.voiceLanguages, (std::vector<std::string>{"de", "en"}));
   EXPECT_TRUE(pendingChoice.voicesGiven);
   EXPECT_FALSE(pendingChoice.removeOldFirst);
   EXPECT_TRUE(downloadsApplyPending);
   EXPECT_FALSE(choicePending.load()); // taken by the run
   EXPECT_EQ(LauncherPhase.load(), 5);
   EXPECT_TRUE(PatchingUi::called("status "));
   EXPECT_EQ(PatchingUi::last("play "), "play 2 launcher.play.checking | ");
}

TEST_F(DownloadsPanel, applyOfAChoiceThatFitsOnlyAfterRemovingOldFilesAsksTheRunToRemoveThemFirst)
{
   // 3 GB free plus the 19 GB of old files make 22 GB, just above the 21.07 that high needs with
   // the reserve. Without the removal it could not fit.
   downloadsStatus.tiers = {tier("high", 20 * GB, 0, 19 * GB)};
   downloadsStatus.tierUnchosen = true;
   downloadsStatus.freeBytes = 3 * GB;
   openDownloadsPanel();
   ASSERT_EQ(panelTier, "high");
   LauncherTest::LogCapture log;
   onDownloadsAction("apply");
   EXPECT_TRUE(pendingChoice.removeOldFirst);
   // No voices are offered, so the list in the log line is empty and the comma follows a space.
   EXPECT_TRUE(log.mentions("[launcher] Downloads: tier high, voice languages , old files removed first")) << log.all();
}

TEST_F(DownloadsPanel, applyIsIgnoredOutsideIdleAndTheErrorAndAChoiceThatCannotFitOnlyRendersAgain)
{
   downloadsStatus.tiers = fourTiers();
   downloadsStatus.tierUnchosen = true;
   downloadsStatus.freeBytes = 100 * GB;
   openDownloadsPanel();
   // Apply is accepted in phases 0 and 3 alone; in these others it must not even render.
   for(const int phase : {1, 2, 4, 5, 6, 7})
   {
      SCOPED_TRACE(phase);
      LauncherPhase = phase;
      PatchingUi::reset();
      onDownloadsAction("apply");
      EXPECT_TRUE(PatchingUi::calls.empty());
      EXPECT_FALSE(choicePending.load());
      EXPECT_FALSE(patchBusy.load());
   }
   LauncherPhase = 3;
   // The pick of high was made with 100 GB free. Apply judges it again against the present 1 GB,
   // so it shows the panel with the refusal and leaves the phase as it was.
   downloadsStatus.freeBytes = 1 * GB;
   PatchingUi::reset();
   onDownloadsAction("apply");
   EXPECT_EQ(PatchingUi::calls, (std::vector<std::string>{"showDownloadsPanel"}));
   EXPECT_FALSE(choicePending.load());
   EXPECT_EQ(LauncherPhase.load(), 3);
}

TEST_F(DownloadsPanel, aManifestWithoutTiersListsNoTierAndJudgesItsSingleSummary)
{
   // Without tiers this one summary is judged: 4 GB to fetch plus the reserve is about 5.07 GB,
   // more than the 2 GB free.
   downloadsStatus.single = {"", 4 * GB, 0, 3 * GB, 9 * GB, -1};
   downloadsStatus.freeBytes = 2 * GB;
   downloadsStatus.downloadBytes = 3 * GB;
   openDownloadsPanel();
   EXPECT_EQ(panelTier, "");
   EXPECT_TRUE(panel().tierRows.empty());
   EXPECT_EQ(panel().voicesTitle, "");
   // The reserve kept free is named, so the figures explain the refusal.
   EXPECT_EQ(panel().warning, "launcher.downloads.nothing_fits(need=" + bytes(4 * GB) + ", reserve=launcher.bytes.gb(n=1.00), free=" + bytes(2 * GB) + ")");
   EXPECT_EQ(panel().warningClass, "error");
   EXPECT_FALSE(panel().applyEnabled);

   // About 6.15 GB are free now, enough for the 5.07 needed, and Apply sees this without the panel
   // being opened again.
   downloadsStatus.freeBytes = 4 * GB + 2 * GiB;
   onDownloadsAction("apply");
   EXPECT_TRUE(downloadsApplyPending);
   EXPECT_EQ(pendingChoice.tier, "");
   EXPECT_EQ(LauncherPhase.load(), 5);
}

// Here recommendTier is called without the panel. An unknown start name such as "none" begins at
// the first tier, so full is recommended when there is room.
TEST_F(DownloadsPanel, recommendTierKeepsToTheTiersFromTheStartAndReportsHowItChose)
{
   const std::vector<TierSummary> tiers = {tier("full", 40 * GB), tier("high", 20 * GB, 0, 19 * GB), tier("medium", 10 * GB)};
   struct Row { std::int64_t free; const char *start, *name; bool lowered, deleteFirst; };
   const Row rows[] = {
      {100 * GB, "high", "high", false, false}, {100 * GB, "none", "full", false, false}, {100 * GB, "medium", "medium", false, false},
      {15 * GB, "high", "medium", true, false}, {3 * GB, "high", "high", false, true}, {1 * GB, "medium", "", false, false},
   };
   for(const Row &r : rows)
   {
      SCOPED_TRACE(std::to_string(r.free) + " from " + r.start);
      const TierRecommendation got = recommendTier(tiers, r.start, r.free);
      EXPECT_EQ(got.name, r.name);
      EXPECT_EQ(got.lowered, r.lowered);
      EXPECT_EQ(got.deleteFirst, r.deleteFirst);
   }
   EXPECT_EQ(recommendTier({}, "high", 100 * GB).name, "");
   EXPECT_EQ(tierLabel("standard"), "launcher.downloads.tier.low");
}

} // namespace
