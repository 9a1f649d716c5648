/*
 * Checks how an install plan is worked out from a manifest, the files on disk, the stored options
 * and a choice passed in. The first tests pin down the small rules on their own: which paths count
 * as paks, how tier and voice names are read, and how the options file is parsed and written. The
 * later ones run planInstall() through Plan over a temporary folder and compare the fetch list,
 * the selection and the byte figures. Files are put on disk by size alone, and Plan calls a file
 * changed when its size differs, so the sizes in the tables drive the results.
 */
#include <gtest/gtest.h>

#include "launcher/patcher/install_fixture.h"
#include "patcher/pak_tiers.h"

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using PatcherTest::InstallFolder;
using Paths = std::vector<std::string>;

// It has the length of a SHA-256 in hex and is shared by the entries here, since Plan tells files
// apart by size and not by hash.
const std::string Sha = std::string(64, 'd');

vnhinstall::ManifestEntry entry(const std::string &path, const std::string &component, std::uint64_t size,
                                std::uint64_t zsize = 0)
{
   return {path, Sha, component, size, zsize, false};
}

Paths pathsOf(const std::vector<vnhinstall::ManifestEntry> &entries)
{
   Paths paths;
   for(const vnhinstall::ManifestEntry &e : entries) paths.push_back(e.path);
   return paths;
}

// One plan over an install folder; a file differs when its size on disk is not the manifest's.
struct Plan {
   // The members before done are filled through references and the report callback while the
   // constructor runs, so they are declared with it and read afterwards.
   PatchStatus                            status;
   std::vector<vnhinstall::ManifestEntry> fetch;
   installsel::Selection                  selection;
   int                                    reports = 0;
   bool                                   done    = false;

   Plan(const InstallFolder &install, const vnhinstall::Manifest &manifest, const std::string &interfaceLanguage = "",
        const DownloadChoice *choice = nullptr, const std::atomic<bool> *cancel = nullptr)
   {
      const std::string dir = install.dir();
      // The order follows the fields of InstallPlanInput. The first callback answers whether a
      // file must be fetched, the second counts progress reports.
      const InstallPlanInput input{manifest, dir, choice, interfaceLanguage,
                                   [dir](const vnhinstall::ManifestEntry &e, const patchcache::State &) {
                                      // The cast makes both sides signed 64-bit, so the size found
                                      // on disk is not turned into an unsigned number.
                                      // Bin/core.pak with 90 bytes on disk against 100 in the
                                      // manifest counts as changed.
                                      return onDisk(dir, e.path).size != std::int64_t(e.size);
                                   },
                                   [this](const PatchStatus &) { ++reports; }, cancel};
      done = planInstall(input, status, fetch, selection);
   }
};

// The tier name is added to the failure text, since one test calls this for several tiers in a
// row.
void expectTier(const TierSummary &s, const TierSummary &expected)
{
   EXPECT_EQ(s.tier, expected.tier);
   EXPECT_EQ(s.fetchSize, expected.fetchSize) << s.tier;
   EXPECT_EQ(s.freedBytes, expected.freedBytes) << s.tier;
   EXPECT_EQ(s.downloadBytes, expected.downloadBytes) << s.tier;
   EXPECT_EQ(s.totalSize, expected.totalSize) << s.tier;
   EXPECT_EQ(s.freedPakBytes, expected.freedPakBytes) << s.tier;
}

// The aggregate lists used with this follow the field order of VoiceSummary: language, download,
// total, fetch, current, kept, chosen, interface voice.
void expectVoice(const VoiceSummary &v, const VoiceSummary &expected)
{
   EXPECT_EQ(v.language, expected.language);
   EXPECT_EQ(v.downloadBytes, expected.downloadBytes) << v.language;
   EXPECT_EQ(v.totalSize, expected.totalSize) << v.language;
   EXPECT_EQ(v.fetchSize, expected.fetchSize) << v.language;
   EXPECT_EQ(v.currentBytes, expected.currentBytes) << v.language;
   EXPECT_EQ(v.keptBytes, expected.keptBytes) << v.language;
   EXPECT_EQ(v.chosen, expected.chosen) << v.language;
   EXPECT_EQ(v.interfaceVoice, expected.interfaceVoice) << v.language;
}

TEST(PakTiers, classification)
{
   // The layout column is the narrower one: a pak directly in Bin/packs counts as an install pak
   // but not as a layout pak. The rows that are false in both columns fix the edges: "assets_"
   // needs digits alone after it, world and tex need exactly one folder before a non-empty name,
   // and the match is case sensitive.
   struct Case { const char *path; bool layout, install; };
   const std::vector<Case> cases = {
      {"Bin/assets_12.pak", true, true},   {"Bin/world/a/b.pak", true, true}, {"Bin/tex/high/t.pak", true, true},
      {"Bin/assets_.pak", false, false},   {"Bin/assets_1x.pak", false, false}, {"Bin/world/b.pak", false, false},
      {"Bin/tex/a/b/c.pak", false, false}, {"Bin/world/a/.pak", false, false}, {"Bin/world//b.pak", false, false},
      {"Bin/packs/x.pak", false, true},    {"Bin/packs/.pak", false, false},  {"Bin/packs/a/x.pak", false, false},
      {"Bin/core.pak", false, false},      {"bin/assets_1.pak", false, false}, {"Bin/tex/a/b.txt", false, false},
   };
   for(const Case &c : cases)
   {
      EXPECT_EQ(isLayoutPak(c.path), c.layout) << c.path;
      EXPECT_EQ(isInstallPak(c.path), c.install) << c.path;
   }

   struct Voice { const char *path, *language; };
   // The language is what stands between "vlang_" and a final underscore with digits, after either
   // kind of slash. "vlang_de_1_2.pak" gives nothing, because "de_1" would be left as the
   // language.
   const std::vector<Voice> voices = {
      {"Bin/packs/vlang_de_2.pak", "de"}, {"vlang_pt-BR_10.pak", "pt-BR"}, {"a\\vlang_fr_1.pak", "fr"},
      {"Bin/packs/vlang_es_x.pak", ""},   {"vlang__1.pak", ""},             {"vlang_de_.pak", ""},
      {"vlang_de.pak", ""},               {"vlang_de_1.pak.old", ""},       {"Bin/vlang_de_1_2.pak", ""},
   };
   for(const Voice &v : voices) EXPECT_EQ(voiceLanguageOfPak(v.path), v.language) << v.path;

   EXPECT_EQ(tierOfComponent("tex-high"), "high");
   EXPECT_EQ(tierOfComponent("tex-"), "");
   EXPECT_EQ(tierOfComponent("voice"), "");
   // A regional interface language maps to the voice that stands in for it, es-419 to es and
   // zh-Hant to zh-Hans, while pt-BR keeps its own.
   EXPECT_EQ(voiceLanguageFor("es-419"), "es");
   EXPECT_EQ(voiceLanguageFor("zh-Hant"), "zh-Hans");
   EXPECT_EQ(voiceLanguageFor("pt-BR"), "pt-BR");
   // The second argument widens the accepted names: "verylow" passes with it and "standard" fails
   // without it, but "ultra" is refused even then.
   EXPECT_TRUE(isKnownTier("medium", false));
   EXPECT_FALSE(isKnownTier("standard", false));
   EXPECT_TRUE(isKnownTier("verylow", true));
   EXPECT_FALSE(isKnownTier("ultra", true));
}

TEST(PakTiers, keepAndVoiceLists)
{
   installsel::Selection selection;
   selection.tier = "high";
   selection.voiceLanguages = {"de"};
   EXPECT_FALSE(keepBySelection("Bin/packs/vlang_de_1.pak", "voice", selection)); // not applied yet
   selection.applied = true;
   EXPECT_TRUE(keepBySelection("Bin/packs/vlang_de_1.pak", "voice", selection));
   EXPECT_FALSE(keepBySelection("Bin/packs/vlang_fr_1.pak", "voice", selection));
   // The file name alone marks this as a French voice pak, so an empty component does not keep it.
   EXPECT_FALSE(keepBySelection("Bin/packs/vlang_fr_1.pak", "", selection));
   EXPECT_TRUE(keepBySelection("Bin/core.pak", "", selection));
   EXPECT_TRUE(keepBySelection("Bin/tex/high/a.pak", "tex-high", selection));
   EXPECT_FALSE(keepBySelection("Bin/tex/low/a.pak", "tex-low", selection));
   // The folder x plays no part; "ultra" is not the selected tier, so the component decides.
   EXPECT_FALSE(keepBySelection("Bin/tex/x/a.pak", "tex-ultra", selection));

   // Spaces, tabs and the carriage return around a name are trimmed. The second "de", the empty
   // item, "x y" with its inner space and the 17-character name are dropped, and the order of
   // first appearance stays.
   EXPECT_EQ(parseVoiceList(" de, fr ,de,x y,\tja\t\r,,toolonglanguage17"), (Paths{"de", "fr", "ja"}));
   EXPECT_EQ(parseVoiceList(""), Paths{});
   EXPECT_EQ(addUiVoiceLanguage({"de", "fr"}, "zh-Hant"), (Paths{"de", "fr", "zh-Hans"}));
   // An empty interface language counts as English, which is not added twice. A malformed one such
   // as "x y" adds nothing.
   EXPECT_EQ(addUiVoiceLanguage({"en"}, ""), Paths{"en"});
   EXPECT_EQ(addUiVoiceLanguage({}, ""), Paths{"en"});
   EXPECT_EQ(addUiVoiceLanguage({"de"}, "x y"), Paths{"de"});
   // The result is sorted and without duplicates, although fr comes first and twice in the input.
   EXPECT_EQ(installedVoiceLanguages({"Bin/packs/vlang_fr_1.pak", "Bin/packs/vlang_de_3.pak", "Bin/packs/vlang_fr_2.pak",
                                      "Bin/packs/core.pak"}),
             (Paths{"de", "fr"}));
}

TEST(PakTiers, installOptionsFile)
{
   // Values are trimmed but keys are not: " tier=full" begins with a space, so it is not a tier
   // line and "low" stands, though a later tier line would otherwise win.
   const InstallOptions options = parseInstallOptions("# comment=x\n\ntier=low  \r\nvoicelangs= de, fr ,de,x y\r\n"
                                                      "noequals\nother=1\n tier=full\n");
   EXPECT_EQ(options.tier, "low");
   EXPECT_EQ(options.voiceLanguages, (Paths{"de", "fr"}));
   EXPECT_EQ(parseInstallOptions("tier=low\ntier=ultra\n").tier, ""); // the later line wins, unknown is empty
   EXPECT_EQ(parseInstallOptions("tier=standard\n").tier, "standard");
   // An empty later line clears the list and does not leave the earlier "de" in place.
   EXPECT_EQ(parseInstallOptions("voicelangs=de\nvoicelangs=\n").voiceLanguages, Paths{});

   const std::string head = "# the launcher's download choices (docs/download-size-design.md); Downloads in the launcher changes them\n";
   EXPECT_EQ(formatInstallOptions({"high", {"de", "fr"}}), head + "tier=high\nvoicelangs=de,fr\n");
   EXPECT_EQ(formatInstallOptions({"", {}}), head + "tier=\nvoicelangs=\n");

   InstallFolder install;
   // A folder without an options file reads as empty options and not as an error.
   EXPECT_TRUE(readInstallOptions(install.dir()).voiceLanguages.empty());
   install.write(".vnh-install-options", formatInstallOptions({"full", {"ja"}}));
   const InstallOptions back = readInstallOptions(install.dir());
   EXPECT_EQ(back.tier, "full");
   EXPECT_EQ(back.voiceLanguages, Paths{"ja"});
}

// Three tiers, four voices, files current, changed, missing and stale; every figure by hand.
TEST(PakTiers, planOverAnInstallGivesEveryFigure)
{
   InstallFolder install;
   // Sizes that differ from the manifest mean changed: core 90 for 100, assets_1 150 for 200, ja
   // 60 for 70, en 20 for 80. The low texture pak and the German voice match, and Bin/assets_9.pak
   // has no manifest entry.
   install.put("Bin/core.pak", 90);
   install.put("Bin/assets_1.pak", 150);
   install.put("Bin/tex/low/t.pak", 50);
   install.put("Bin/packs/vlang_de_1.pak", 300);
   install.put("Bin/packs/vlang_ja_1.pak", 60);
   install.put("Data/vlang_en_1.pak", 20);
   install.put("Bin/assets_9.pak", 33);
   const vnhinstall::Manifest manifest{"b", "1", "", "windows", {
      entry("Bin/core.pak", "", 100, 40),
      entry("Bin/assets_1.pak", "", 200),
      entry("Bin/readme.txt", "", 10),
      entry("Bin/tex/full/t.pak", "tex-full", 1000, 900),
      entry("Bin/tex/high/t.pak", "tex-high", 500, 450),
      entry("Bin/tex/low/t.pak", "tex-low", 50),
      entry("Bin/packs/vlang_de_1.pak", "voice", 300, 250),
      entry("Bin/packs/vlang_fr_1.pak", "voice", 400),
      entry("Bin/packs/vlang_ja_1.pak", "voice", 70),
      entry("Data/vlang_en_1.pak", "voice", 80),
   }};
   // No options file and no choice are given, so the tier falls to the default and the voices come
   // from the packs on disk plus French.
   const Plan plan(install, manifest, "fr");
   ASSERT_TRUE(plan.done);
   const installsel::Selection &s = plan.selection;
   EXPECT_EQ(s.tier, "high");
   EXPECT_TRUE(s.applied);
   EXPECT_TRUE(s.tiersOffered);
   EXPECT_EQ(s.voiceLanguages, (Paths{"de", "ja", "fr"})); // from Bin/packs, then the interface voice
   // The English pak lies under Data, so it does not count as an installed voice; English is
   // therefore not selected and its file is not kept.
   EXPECT_EQ(s.notKept, (Paths{"Bin/tex/low/t.pak", "Data/vlang_en_1.pak"}));
   EXPECT_EQ(s.replaced, (Paths{"Bin/core.pak", "Bin/assets_1.pak", "Bin/packs/vlang_ja_1.pak"}));
   EXPECT_EQ(s.stale, Paths{"Bin/assets_9.pak"});
   // Not kept 50 + 20, replaced 90 + 150 + 60, stale 33: together 403.
   EXPECT_EQ(s.freedBytes, 403);
   // The same sum without the 90 bytes of Bin/core.pak, which is not an install pak.
   EXPECT_EQ(s.freedPakBytes, 313);
   EXPECT_EQ(pathsOf(plan.fetch), (Paths{"Bin/core.pak", "Bin/assets_1.pak", "Bin/readme.txt", "Bin/tex/high/t.pak",
                                         "Bin/packs/vlang_fr_1.pak", "Bin/packs/vlang_ja_1.pak"}));

   const PatchStatus &st = plan.status;
   EXPECT_EQ(st.tier, "high");
   EXPECT_TRUE(st.tierUnchosen);
   EXPECT_TRUE(st.oldLayoutUnchosen);
   // The sum of the ten manifest entries, including tiers and voices that are not selected.
   EXPECT_EQ(st.totalBytes, 2710);
   EXPECT_EQ(st.checkedBytes, 2710);
   // Packed sizes where there are any: 40 + 200 + 10 + 450 + 400 + 70 = 1170. Unpacked, the same
   // six files write 100 + 200 + 10 + 500 + 400 + 70 = 1280.
   EXPECT_EQ(st.downloadBytes, 1170);
   EXPECT_EQ(st.writeBytes, 1280);
   EXPECT_GE(plan.reports, 1);
   // An ASSERT, because the lines below index the list and must not run on a shorter one.
   ASSERT_EQ(st.tiers.size(), 3u);
   expectTier(st.tiers[0], {"full", 1780, 403, 1620, 2080, 313});
   expectTier(st.tiers[1], {"high", 1280, 403, 1170, 1580, 313});
   // With low chosen its pak is current and stays, so both freed figures drop by 50 and no texture
   // is fetched: 40 + 200 + 10 + 400 + 70 = 720.
   expectTier(st.tiers[2], {"low", 780, 353, 720, 1130, 263});
   ASSERT_EQ(st.voices.size(), 4u);
   expectVoice(st.voices[0], {"de", 0, 300, 0, 300, 300, true, false});
   // English is not chosen, so its 20 bytes on disk show as kept; the 60 of Japanese, which is
   // chosen and will be replaced, do not.
   expectVoice(st.voices[1], {"en", 80, 80, 80, 0, 20, false, false});
   expectVoice(st.voices[2], {"fr", 400, 400, 400, 0, 0, true, true});
   expectVoice(st.voices[3], {"ja", 70, 70, 70, 0, 0, true, false});
}

TEST(PakTiers, choosingTheTierAndTheVoices)
{
   // The tiers are listed out of order, so "high" in the default case cannot come from taking the
   // first or the last one.
   const vnhinstall::Manifest three{"b", "1", "", "windows", {
      entry("Bin/tex/low/t.pak", "tex-low", 1), entry("Bin/tex/full/t.pak", "tex-full", 1),
      entry("Bin/tex/high/t.pak", "tex-high", 1), entry("Bin/packs/vlang_de_1.pak", "voice", 1)}};
   const vnhinstall::Manifest twoLow{"b", "1", "", "windows", {
      entry("Bin/tex/low/t.pak", "tex-low", 1), entry("Bin/tex/medium/t.pak", "tex-medium", 1)}};
   // One row per source of a decision. An empty optional passes a null choice; voices holds the
   // expected list without the language found on disk, which the loop adds.
   struct Case {
      const char *name;
      const vnhinstall::Manifest &manifest;
      std::string options, interfaceLanguage;
      std::optional<DownloadChoice> choice;
      std::string tier;
      bool unchosen;
      Paths voices;
   };
   const std::vector<Case> cases = {
      {"defaults", three, "", "", {}, "high", true, {"en"}},
      {"medium when high is not offered", twoLow, "", "", {}, "medium", true, {"en"}},
      {"legacy tier is no choice", three, "tier=standard\n", "", {}, "high", true, {"en"}},
      {"options tier", three, "tier=low\n", "", {}, "low", false, {"en"}},
      {"options tier not offered", twoLow, "tier=high\n", "", {}, "medium", true, {"en"}},
      {"choice tier wins", three, "tier=low\n", "", DownloadChoice{"full", {}, false, false}, "full", false, {"en"}},
      {"empty choice tier falls back", three, "tier=low\n", "", DownloadChoice{"", {}, false, false}, "low", false, {"en"}},
      {"choice tier not offered", three, "tier=low\n", "", DownloadChoice{"medium", {}, false, false}, "high", true, {"en"}},
      {"options voices", three, "voicelangs= de, fr ,de,x y\n", "zh-Hant", {}, "high", true, {"de", "fr", "zh-Hans"}},
      {"given empty voices", three, "voicelangs=de\n", "ja", DownloadChoice{"", {}, true, false}, "high", true, {"ja"}},
      {"given voices", three, "voicelangs=de\n", "es-419", DownloadChoice{"", {"fr"}, true, false}, "high", true, {"fr", "es"}},
      {"voices not given", three, "voicelangs=de\n", "", DownloadChoice{"", {"fr"}, false, false}, "high", true, {"de", "en"}},
   };
   for(const Case &c : cases)
   {
      InstallFolder install;
      install.put("Bin/packs/vlang_ko_1.pak", 1); // read only when neither choice nor options name voices
      if(!c.options.empty()) install.write(".vnh-install-options", c.options);
      const bool readsPacks = !(c.choice && c.choice->voicesGiven) && parseInstallOptions(c.options).voiceLanguages.empty();
      Paths voices = c.voices;
      // Languages found on disk come before the interface language, so "ko" goes to the front: the
      // defaults row expects ko, en.
      if(readsPacks) voices.insert(voices.begin(), "ko");
      const Plan plan(install, c.manifest, c.interfaceLanguage, c.choice ? &*c.choice : nullptr);
      EXPECT_EQ(plan.selection.tier, c.tier) << c.name;
      EXPECT_EQ(plan.status.tier, c.tier) << c.name;
      EXPECT_EQ(plan.status.tierUnchosen, c.unchosen) << c.name;
      EXPECT_EQ(plan.selection.voiceLanguages, voices) << c.name;
   }
}

TEST(PakTiers, planWithoutTiersFillsTheSingleSummary)
{
   InstallFolder install;
   install.put("Bin/assets_1.pak", 7);
   install.put("a.txt", 3);
   install.put("Bin/tex/x/t.pak", 5);
   // The one tex component names an unknown tier, so no tier is offered and the figures go to
   // status.single instead of status.tiers.
   const vnhinstall::Manifest manifest{"b", "1", "", "windows", {
      entry("a.pak", "", 10, 5), entry("Bin/assets_1.pak", "", 8), entry("a.txt", "", 4),
      entry("Bin/tex/x/t.pak", "tex-ultra", 99)}};
   const Plan plan(install, manifest);
   ASSERT_TRUE(plan.done);
   EXPECT_EQ(plan.selection.tier, "");
   EXPECT_FALSE(plan.selection.tiersOffered);
   EXPECT_FALSE(plan.status.tierUnchosen);
   EXPECT_FALSE(plan.status.oldLayoutUnchosen);
   EXPECT_TRUE(plan.status.tiers.empty());
   // Fetch and total are 10 + 8 + 4 = 22, the download is 5 + 8 + 4 = 17. Freed is 7 + 3 = 10 for
   // the two replaced files, of which 7 is a pak; the 5 bytes of the unknown tier's file are not
   // in it.
   expectTier(plan.status.single, {"", 22, 10, 17, 22, 7});
   EXPECT_EQ(pathsOf(plan.fetch), (Paths{"a.pak", "Bin/assets_1.pak", "a.txt"})); // an unknown tier is never fetched
   EXPECT_EQ(plan.selection.notKept, Paths{"Bin/tex/x/t.pak"});
}

TEST(PakTiers, cancelEndsThePlan)
{
   InstallFolder install;
   const vnhinstall::Manifest manifest{"b", "1", "", "windows", {entry("a", "", 1)}};
   // The flag is set before the plan starts, so the missing file "a" must not reach the fetch
   // list.
   const std::atomic<bool> cancel{true};
   const Plan plan(install, manifest, "", nullptr, &cancel);
   EXPECT_FALSE(plan.done);
   EXPECT_TRUE(plan.fetch.empty());
}

} // namespace
