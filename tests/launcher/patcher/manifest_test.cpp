/*
 * Tests the manifest reader, the rules a read manifest must keep, and the ordering of versions
 * that decides what counts as a rollback. Small helpers build JSON text, and fault sends it first
 * through parseManifest and then through validateManifest, so one table can hold the faults of
 * both. Other tests fill a Manifest directly in code, to reach validateManifest with values the
 * reader would have refused. The expected texts are compared whole, so a change of wording in
 * either function shows up here.
 */
#include <gtest/gtest.h>

#include "patcher/manifest.h"

#include <string>
#include <vector>

namespace {

using namespace vnhinstall;

// Has the right form for a digest, 64 lower-case hex digits, which is all these tests need: no
// file content is compared with it.
const std::string Sha = std::string(64, 'a');

std::string entryJson(const std::string &path, const std::string &extra = "\"size\": 1")
{
   return "{\"path\": \"" + path + "\", \"sha256\": \"" + Sha + "\", " + extra + "}";
}

// The head is replaced as a whole too. Passing only a schemaVersion leaves out the buildId, and
// passing only a buildId leaves out the schemaVersion.
std::string manifestJson(const std::string &tree, const std::string &head = "\"schemaVersion\": 1, \"buildId\": \"b1\"")
{
   return "{" + head + ", \"tree\": [" + tree + "]}";
}

// Parses and, when that succeeds, validates; gives "" when both pass, else the first fault's text.
std::string fault(const std::string &text)
{
   Manifest manifest;
   std::string error;
   // The prefix shows which of the two functions refused the text. Expected texts without it come
   // from validateManifest.
   if(!parseManifest(text, manifest, &error)) return "parse: " + error;
   if(!validateManifest(manifest, &error)) return error;
   return "";
}

TEST(Manifest, parsesEveryFieldAndDefaults)
{
   Manifest manifest;
   std::string error;
   // A schemaVersion of 1.5 is accepted, while 2 is refused in the fault table. The unknown key
   // "extra" is ignored. The size 4294967296 is the largest one allowed: one more is a bad size.
   ASSERT_TRUE(parseManifest("{\"schemaVersion\": 1.5, \"buildId\": \"b7\", \"clientVersion\": \"1.4\", "
                             "\"minLauncherVersion\": \"2.0\", \"platform\": \"windows\", \"extra\": 3, \"tree\": [" +
                                entryJson("Bin/a.pak", "\"size\": 4294967296, \"zsize\": 10, \"component\": \"tex-high\", \"exec\": true") +
                                ", " + entryJson("b", "\"size\": 0") + "]}",
                             manifest, &error))
      << error;
   EXPECT_EQ(manifest.buildId, "b7");
   EXPECT_EQ(manifest.clientVersion, "1.4");
   EXPECT_EQ(manifest.minLauncherVersion, "2.0");
   EXPECT_EQ(manifest.platform, "windows");
   ASSERT_EQ(manifest.tree.size(), 2u);
   const ManifestEntry &a = manifest.tree[0];
   EXPECT_EQ(a.path, "Bin/a.pak");
   EXPECT_EQ(a.sha256, Sha);
   EXPECT_EQ(a.component, "tex-high");
   EXPECT_EQ(a.size, 4294967296ull);
   EXPECT_EQ(a.zsize, 10u);
   EXPECT_TRUE(a.exec);
   EXPECT_EQ(manifest.tree[1].zsize, 0u); // no zsize: stored uncompressed
   EXPECT_FALSE(manifest.tree[1].exec);
   EXPECT_TRUE(validateManifest(manifest, &error)) << error;

   // A second parse starts from an empty manifest.
   EXPECT_FALSE(parseManifest("[]", manifest, nullptr));
   EXPECT_TRUE(manifest.tree.empty());
   EXPECT_TRUE(manifest.buildId.empty());
}

// When a manifest has several faults, the order of the checks decides which is named. The row with
// neither entries nor a buildId expects the empty tree, so that check has to stay ahead of the one
// for the buildId.
TEST(Manifest, eachFaultGivesItsExactText)
{
   // An empty expected text means the manifest must pass. Such rows stand next to refused ones to
   // fix where a limit lies: a component of 32 characters passes and one of 33 does not.
   struct Case { std::string text, expected; };
   // An entry without faults, used where the fault lies in the head.
   const std::string one = entryJson("a");
   // Paths are compared without regard to case: "Data/A.pak" and "data/a.PAK" are duplicates, and
   // .VNH-INSTALL, .Vnh-Patch-Aside and .PART are caught as well. The patcher's own names match as
   // a whole first segment and not as a prefix, so .vnh-patch-stateful is allowed while
   // .vnh-patch-state/x is not. Digests must have exactly 64 characters and no capitals, which the
   // rows with 63, 65 and a final "A" show. Bytes above 0x7f, as in UTF-8 names, pass; control
   // characters, 0x7f and the colon do not.
   const std::vector<Case> cases = {
      {"[1]", "parse: manifest is not an object"},
      {manifestJson(one, "\"schemaVersion\": 2"), "parse: unsupported manifest schemaVersion"},
      {manifestJson(one, "\"schemaVersion\": \"1\""), "parse: unsupported manifest schemaVersion"},
      {manifestJson(one, "\"buildId\": \"b\""), "parse: unsupported manifest schemaVersion"},
      {"{\"schemaVersion\": 1, \"tree\": {}}", "parse: manifest has no tree"},
      {manifestJson("3"), "parse: tree entry is not an object"},
      {manifestJson(entryJson("a", "\"zsize\": 3")), "parse: tree entry a has no size"},
      {manifestJson(entryJson("a", "\"size\": \"12\"")), "parse: tree entry a has no size"},
      {manifestJson(entryJson("a", "\"size\": 4294967297")), "parse: tree entry a has a bad size"},
      {manifestJson(entryJson("a", "\"size\": -1")), "parse: tree entry a has a bad size"},
      {manifestJson(entryJson("a", "\"size\": 12.5")), "parse: tree entry a has a bad size"},
      {manifestJson(entryJson("a", "\"size\": 1, \"zsize\": 0")), "parse: tree entry a has a bad zsize"},
      {manifestJson(entryJson("a", "\"size\": 1, \"zsize\": 4294967297")), "parse: tree entry a has a bad zsize"},
      {manifestJson(""), "manifest has an empty tree"},
      {manifestJson("", "\"schemaVersion\": 1"), "manifest has an empty tree"},
      {manifestJson(one, "\"schemaVersion\": 1"), "manifest has no buildId"},
      {manifestJson(entryJson("Data/A.pak") + "," + entryJson("data/a.PAK")), "duplicate path in manifest: data/a.PAK"},
      {manifestJson("{\"path\": \"a\", \"sha256\": \"" + std::string(63, 'a') + "\", \"size\": 1}"), "bad sha256 for a"},
      {manifestJson("{\"path\": \"a\", \"sha256\": \"" + std::string(65, 'a') + "\", \"size\": 1}"), "bad sha256 for a"},
      {manifestJson("{\"path\": \"a\", \"sha256\": \"" + std::string(63, 'a') + "A\", \"size\": 1}"), "bad sha256 for a"},
      {manifestJson("{\"path\": \"a\", \"size\": 1}"), "bad sha256 for a"},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"\"")), ""},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"voice-2_x\"")), ""},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"Voice\"")), "bad component for a"},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"9x\"")), "bad component for a"},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"a b\"")), "bad component for a"},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"" + std::string(33, 'v') + "\"")), "bad component for a"},
      {manifestJson(entryJson("a", "\"size\": 1, \"component\": \"" + std::string(32, 'v') + "\"")), ""},
      {manifestJson(entryJson(".VNH-INSTALL/cfg")), "manifest writes into .vnh-install/: .VNH-INSTALL/cfg"},
      {manifestJson(entryJson(".vnh-patch-lock/x")), "manifest writes into .vnh-install/: .vnh-patch-lock/x"},
      {manifestJson(entryJson(".vnh-install")), "manifest writes into .vnh-install/: .vnh-install"},
      {manifestJson(entryJson(".vnh-install-options")), "manifest writes the patcher's own .vnh-install-options"},
      {manifestJson(entryJson(".vnh-patch-state/x")), "manifest writes the patcher's own .vnh-patch-state/x"},
      {manifestJson(entryJson(".Vnh-Patch-Aside")), "manifest writes the patcher's own .Vnh-Patch-Aside"},
      {manifestJson(entryJson(".vnh-patch-version")), "manifest writes the patcher's own .vnh-patch-version"},
      {manifestJson(entryJson(".vnh-patch-incomplete/a")), "manifest writes the patcher's own .vnh-patch-incomplete/a"},
      {manifestJson(entryJson(".vnh-patch-stateful")), ""},
      {manifestJson(entryJson("Bin/x.PART")), "manifest path ends in .part: Bin/x.PART"},
      {manifestJson(entryJson("ab:c")), "unsafe character in manifest path: ab:c"},
      {manifestJson(entryJson("a\\u0001b")), "unsafe character in manifest path: a\x01" "b"},
      {manifestJson(entryJson("a\\u007fb")), "unsafe character in manifest path: a\x7f" "b"},
      {manifestJson(entryJson("Bin/\xC3\xA9t\xC3\xA9.pak")), ""},
      {manifestJson(entryJson("Bin./x")), "path segment ends in '.' or ' ': Bin./x"},
      {manifestJson(entryJson("Bin/x ")), "path segment ends in '.' or ' ': Bin/x "},
   };
   for(const Case &c : cases) EXPECT_EQ(fault(c.text), c.expected) << c.text;
   // Only the start of the text is compared, since the rest carries the parser's own offset and
   // words. Searching backwards from position 0 finds the prefix only at the very beginning.
   EXPECT_EQ(fault("{").rfind("parse: manifest is not JSON: offset ", 0), 0u) << fault("{");
}

TEST(Manifest, unsafePathsAreRefusedByTheBasicTest)
{
   // Each path is tried twice, on isSafeManifestPath alone and inside a manifest that has no other
   // fault, so the second half proves that validateManifest applies the same test.
   for(const std::string path : {"", "/x", "\\x", "C:/x", "a//b", "a/", "a/./b", "a/../b", "a\\b", ".", "..", "a/.."})
   {
      EXPECT_FALSE(isSafeManifestPath(path)) << path;
      Manifest manifest{"b", "", "", "", {{path, Sha, "", 1, 0, false}}};
      std::string error;
      EXPECT_FALSE(validateManifest(manifest, &error));
      EXPECT_EQ(error, "unsafe path in manifest: " + path);
   }
   // The length of 3 is needed. Without it the string would end at the zero byte and become "a",
   // which is a safe path.
   EXPECT_FALSE(isSafeManifestPath(std::string("a\0b", 3)));
   // The colon in "ab:c" passes here and is refused only later by validateManifest, with its own
   // text about an unsafe character. Dots inside a segment, as in "a..b", are harmless; only a
   // segment that is "." or ".." is refused.
   for(const std::string path : {"a", "a/b", "ab:c", "Bin/.hidden", "a..b/c"}) EXPECT_TRUE(isSafeManifestPath(path)) << path;
}

TEST(Manifest, firstPassFaultsComeBeforeSecondPassFaults)
{
   // The first entry fails only the second pass, the last one the first pass.
   Manifest manifest{"b", "", "", "", {{"ab:c", Sha, "", 1, 0, false}, {"ok", Sha, "", 1, 0, false}, {"z", "bad", "", 1, 0, false}}};
   std::string error;
   EXPECT_FALSE(validateManifest(manifest, &error));
   // The third entry is named before the first, so the first pass goes through the whole tree
   // before the second one begins.
   EXPECT_EQ(error, "bad sha256 for z");
   // With the digest repaired, the first pass has nothing left to report and the colon of the
   // first entry comes up.
   manifest.tree[2].sha256 = Sha;
   EXPECT_FALSE(validateManifest(manifest, &error));
   EXPECT_EQ(error, "unsafe character in manifest path: ab:c");
   manifest.tree[1].size = 4294967297ull; // a tree built in code can hold what the reader refuses
   EXPECT_FALSE(validateManifest(manifest, &error));
   // The size belongs to the first pass: the second entry's size is reported ahead of the first
   // entry's colon.
   EXPECT_EQ(error, "bad size for ok");
}

TEST(Manifest, versionOrder)
{
   // Every part keeps only its digits and loses its leading zeros. "2-rc3" therefore becomes "23",
   // and a part that is just "0" becomes empty.
   EXPECT_EQ(splitVersion("1.02"), (std::vector<std::string>{"1", "2"}));
   EXPECT_EQ(splitVersion("1.2-rc3"), (std::vector<std::string>{"1", "23"}));
   EXPECT_EQ(splitVersion("1.0.20"), (std::vector<std::string>{"1", "", "20"}));
   EXPECT_EQ(splitVersion(""), (std::vector<std::string>{""}));
   struct Case { const char *a, *b; bool less; };
   // Parts compare as numbers, so 1.9 is below 1.10 and 2 below 10. A part that is absent counts
   // like a zero, which makes 1.2 and 1.2.0 equal: neither is less than the other. Since "1.2-rc3"
   // splits to 1 and 23, it equals 1.23 and is above 1.22. Equal pairs appear in both directions,
   // because each must give false.
   const std::vector<Case> cases = {
      {"1.9", "1.10", true},    {"1.10", "1.9", false}, {"1.2", "1.2.0", false}, {"1.2.0", "1.2", false},
      {"01.2", "1.2", false},   {"1.2", "01.2", false}, {"1.2-rc3", "1.23", false}, {"1.23", "1.2-rc3", false},
      {"1.22", "1.2-rc3", true}, {"", "0", false},      {"", "0.0.1", true},      {"2", "10", true},
      {"1.2.1", "1.2", false},  {"1.2", "1.2.1", true}, {"200", "199", false},    {"199", "200", true},
   };
   for(const Case &c : cases) EXPECT_EQ(versionLess(c.a, c.b), c.less) << c.a << " < " << c.b;
}

TEST(Manifest, rollbackRule)
{
   // In each pair the first text is the version and the second the build.
   struct Case { InstalledVersion installed, incoming; bool repair, rollback; };
   const InstalledVersion installed{"1.4", "200"};
   // The version decides first, and the build counts only when the versions are equal. Against 1.4
   // build 200, version 1.5 build 1 is no rollback, but 1.4.0 build 199 is one, since 1.4.0 equals
   // 1.4. If either build is empty, equal versions are never a rollback; without an installed
   // version nothing is. Repair turns the rule off, even for 1.3.
   const std::vector<Case> cases = {
      {installed, {"1.3", "900"}, false, true},
      {installed, {"1.4", "199"}, false, true},
      {installed, {"1.4", ""}, false, false},
      {installed, {"1.4", "200"}, false, false},
      {installed, {"1.4", "201"}, false, false},
      {installed, {"1.5", "1"}, false, false},
      {installed, {"1.4.0", "199"}, false, true},
      {{"1.4", ""}, {"1.4", "1"}, false, false},
      {installed, {"1.3", "900"}, true, false},
      {installed, {"1.4", "199"}, true, false},
      {{"", "200"}, {"0.1", "1"}, false, false},
      {{"", ""}, {"", ""}, false, false},
   };
   for(const Case &c : cases)
      EXPECT_EQ(isRollback(c.installed, c.incoming, c.repair), c.rollback)
         << c.installed.first << "/" << c.installed.second << " -> " << c.incoming.first << "/" << c.incoming.second;
}

} // namespace
