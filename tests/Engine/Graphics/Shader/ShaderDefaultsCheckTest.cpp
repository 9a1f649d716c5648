/*
 * Checks which constants with initializers are found in shader buffer declarations, how they are
 * looked up, and how the set-up picks its folders and reports them. The parser tests write small
 * sources to a temporary folder and compare the recorded "buffer/constant" entries. Those entries
 * and their count are static and grow with each parsed file, so they are cleared before a test
 * relies on them. The set-up tests run in child processes, each with its own environment and
 * working folder, and match what the child prints to standard error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Engine/TempFolder.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace TG;
namespace fs = std::filesystem;

namespace {

// Keeps the order of recording, so the comparisons below check the order as well as the content.
std::vector<std::string> Declared()
{
   std::vector<std::string> entries;
   for(Int i = 0; i < ShaderDefaultsCheck::declared.elms(); i++) entries.push_back(ShaderDefaultsCheck::declared[i].data());
   return entries;
}

// The count is kept apart from the list, so both have to be reset together.
void Forget()
{
   ShaderDefaultsCheck::declared.clear();
   ShaderDefaultsCheck::count = 0;
}

// What one source records, from nothing.
std::vector<std::string> Parse(const std::string &text)
{
   // The folder lives only for this call; the entries come back as copies.
   Fixture::TempFolder folder;
   Fixture::WriteSourceFile(folder.path / "source.h", text);
   Forget();
   ShaderDefaultsCheck::parseSource(FromUTF8((folder / "source.h").c_str()));
   return Declared();
}

using Entries = std::vector<std::string>;

// The set-up runs once per process: each case runs it in a child of its own, whose log lines go
// to standard error.
void SetUpAndReport(const char *switchValue, const fs::path &workFolder)
{
   // The variable and the working folder are changed only in the child, so neither reaches the
   // parent or the next case.
   if(switchValue) setenv("TG_SHADER_DEFAULTS_CHECK", switchValue, 1);
   else            unsetenv("TG_SHADER_DEFAULTS_CHECK");
   // The fallback folders are relative paths, so the working folder decides what they find.
   fs::current_path(workFolder);
   SetLogName("");
   // Has to be in place before setup(), which logs its line during the call. The format adds no
   // newline because the line brings its own.
   LogHook = [](const Str &line) { std::fprintf(stderr, "log: %s", ToUTF8(line).data()); };
   ShaderDefaultsCheck::setup();
   std::fprintf(stderr, "enabled=%d Material/Tint=%d\n", ShaderDefaultsCheck::enabled,
                ShaderDefaultsCheck::declaresInit("Material", "Tint"));
   // EXPECT_EXIT accepts only a process that exits; returning from here would fail the test.
   std::exit(0);
}

// The checkout's own shader folder, when it holds sources, is scanned instead of the fallbacks.
bool CheckoutHasShaderSources()
{
   // With the error code a missing folder gives an empty range instead of an exception, and the
   // answer is false.
   std::error_code e;
   for(const auto &entry : fs::recursive_directory_iterator(PROJECT_SOURCE_DIR "/Engine/Source/Shaders", e))
      if(entry.path().extension() == ".h" || entry.path().extension() == ".cpp") return true;
   return false;
}

} // namespace

TEST(ShaderDefaultsSources, initializersInsideBufferDeclarationsAreRecorded)
{
   // An entry is the identifier left of the first plain equals sign, without type, pointer or
   // reference sign and array sizes: "float k[2][2] = 0" gives B/k. So "d = a <= b" counts but "h
   // <= 2" does not. Names such as x.y or 2x are dropped because they are not identifiers. A
   // buffer without BUFFER_END stays open to the end of the text, which many of the cases use.
   const struct { CChar8 *name; std::string text; Entries expected; } cases[] = {
      {"initializers, arrays and declarations without one",
       "BUFFER(Material)\n  float4 Tint = 1;\n  float Weights[4] = {1, 2, 3, 4};\n  float Bias;\nBUFFER_END\n",
       {"Material/Tint", "Material/Weights"}},
      {"BUFFER_I names end at the comma, spaces are trimmed",
       "BUFFER_I(Camera, 2)\nfloat Near = 0.1;\nBUFFER_END\nBUFFER( Sky )\n\tfloat3 Sun\t= 0;\r\nBUFFER_END\n",
       {"Camera/Near", "Sky/Sun"}},
      {"BUFFER_I wins over an earlier BUFFER on its line",
       "BUFFER(First) BUFFER_I(Second, 1)\nfloat a = 1;\n", {"Second/a"}},
      {"comparisons are no assignments",
       "BUFFER(B)\nbool c = a == b;\nd = a <= b;\ne = a >= b;\nf = a != b;\ng == 1;\nh <= 2;\ni != 3;\nj >= 4;\n",
       {"B/c", "B/d", "B/e", "B/f"}},
      {"preprocessor lines",
       "BUFFER(B)\n#define X = 1\n  #if A = 1\nfloat y = 2;\n", {"B/y"}},
      {"line and block comments",
       "BUFFER(B)\nfloat x = 1; // note\n/* float y = 1; */\nfloat z /* = 2 */;\n/*\nfloat a = 1;\nfloat b = 2;\n*/ float c = 3;\n// float d = 4;\n",
       {"B/x", "B/c"}},
      {"an unterminated block comment blanks the rest", "BUFFER(B)\n/* float a = 1;\nfloat b = 2;\n", {}},
      {"outside buffers nothing counts",
       "float before = 1;\nBUFFER(B)\nfloat in = 1;\nBUFFER_END\nfloat after = 1;\n", {"B/in"}},
      {"only identifiers", "BUFFER(B)\nx.y = 1;\nfloat 2x = 1;\nfloat _ok2 = 1;\nint *p = 0;\nfloat &r = v;\nfloat k[2][2] = 0;\n",
       {"B/_ok2", "B/p", "B/r", "B/k"}},
      {"an empty name opens no buffer", "BUFFER(B)\nBUFFER( )\nfloat x = 1;\n", {"B/x"}},
      {"names are case-sensitive and kept once", "BUFFER(B)\nfloat x = 1;\nfloat X = 1;\nfloat x = 2;\n", {"B/x", "B/X"}},
   };
   for(const auto &c : cases) EXPECT_EQ(Parse(c.text), c.expected) << c.name;
}

TEST(ShaderDefaultsSources, anEntryDeclaredInTwoFilesCountsOnce)
{
   Fixture::TempFolder folder;
   Fixture::WriteSourceFile(folder.path / "a.h", "BUFFER(Material)\nfloat4 Tint = 1;\nBUFFER_END\n");
   Fixture::WriteSourceFile(folder.path / "b.cpp", "BUFFER(Material)\nfloat4 Tint = 2;\nfloat Gloss = 0.5;\nBUFFER_END\n");
   // Cleared once, before the first file, so that the entries of all the files add up.
   Forget();
   ShaderDefaultsCheck::parseSource(FromUTF8((folder / "a.h").c_str()));
   ShaderDefaultsCheck::parseSource(FromUTF8((folder / "b.cpp").c_str()));
   // A file that can't be opened adds nothing and does not disturb the entries already there.
   ShaderDefaultsCheck::parseSource(FromUTF8((folder / "missing.h").c_str()));
   EXPECT_EQ(Declared(), (Entries{"Material/Tint", "Material/Gloss"}));
   // Three initializers are written in the two files, but Material/Tint is the same entry twice,
   // which leaves 2.
   EXPECT_EQ(ShaderDefaultsCheck::count, 2);
}

TEST(ShaderDefaultsSources, lookupsMatchBufferAndConstantExactly)
{
   // Comes before Parse, which discards whatever the set-up scanned; the other way round, entries
   // from the scanned folders could join the one under test.
   ShaderDefaultsCheck::setup();
   if(!ShaderDefaultsCheck::enabled) GTEST_SKIP() << "TG_SHADER_DEFAULTS_CHECK=0 in this environment";
   Parse("BUFFER(Material)\nfloat4 Tint = 1;\nBUFFER_END\n");
   EXPECT_TRUE(ShaderDefaultsCheck::declaresInit("Material", "Tint"));
   EXPECT_FALSE(ShaderDefaultsCheck::declaresInit("material", "Tint"));
   EXPECT_FALSE(ShaderDefaultsCheck::declaresInit("Material", "Tin"));
   // Buffer and constant must match as separate parts; a joined name passed as the buffer finds
   // nothing.
   EXPECT_FALSE(ShaderDefaultsCheck::declaresInit("Material/Tint", ""));
}

TEST(ShaderDefaultsSetup, onlyTheTextZeroSwitchesTheCheckOff)
{
   Fixture::TempFolder folder;
   // Switched off, the set-up logs only that it is disabled, and the lookup answers 0.
   EXPECT_EXIT(SetUpAndReport("0", folder.path), testing::ExitedWithCode(0),
               testing::AllOf(testing::HasSubstr("log: [ShaderDefaultsCheck] disabled via TG_SHADER_DEFAULTS_CHECK=0\n"),
                              testing::HasSubstr("enabled=0 Material/Tint=0\n")));
   // The line names the source tree of the checkout this program was built from.
   const auto enabledLine = testing::AllOf(testing::HasSubstr("log: [ShaderDefaultsCheck] enabled \u2014 files="),
                                           testing::HasSubstr(" dir=" PROJECT_SOURCE_DIR "/Engine/Source/Shaders\n"));
   // The cast gives the list one element type, which a bare nullptr among string literals would
   // not allow. "00" begins with a zero and still leaves the check on, so the whole text is
   // compared.
   for(const char *on : {static_cast<const char *>(nullptr), "", "1", "00"})
      EXPECT_EXIT(SetUpAndReport(on, folder.path), testing::ExitedWithCode(0), testing::AllOf(enabledLine, testing::HasSubstr("enabled=1")))
         << (on ? on : "unset");
}

// The line names the checkout's folder whichever folder was scanned.
TEST(ShaderDefaultsSetup, withoutTheSourceTreeTheFallbackFoldersAreScanned)
{
   if(CheckoutHasShaderSources()) GTEST_SKIP() << "this checkout has its shader sources: the fallbacks are not used";
   const std::string dir = " dir=" PROJECT_SOURCE_DIR "/Engine/Source/Shaders\n";
   // Builds the matcher for both lines of the child: the figures in the log line, and the lookup
   // that shows whether Material/Tint was really recorded.
   const auto reports = [&dir](const std::string &figures, const std::string &lookup) {
      return testing::AllOf(testing::HasSubstr("log: [ShaderDefaultsCheck] enabled \u2014 " + figures + dir),
                            testing::HasSubstr("enabled=1 Material/Tint=" + lookup + "\n"));
   };
   Fixture::TempFolder empty, tree, shortTree;
   // With no folder to scan the check stays enabled and reports zeros.
   EXPECT_EXIT(SetUpAndReport(nullptr, empty.path), testing::ExitedWithCode(0), reports("files=0 parsed_inits=0", "0"));
   Fixture::WriteSourceFile(tree.path / "Engine/Source/Shaders/Sub/Material.h", "BUFFER(Material)\nfloat4 Tint = 1;\nBUFFER_END\n");
   // Neither counted nor parsed because of its extension; otherwise the figures below would be 3
   // files and 2 entries.
   Fixture::WriteSourceFile(tree.path / "Engine/Source/Shaders/Notes.txt", "BUFFER(Material)\nfloat4 Other = 1;\n");
   Fixture::WriteSourceFile(tree.path / "Engine/Source/Shaders/Empty.cpp", "");
   // The two files are Sub/Material.h, found one folder down, and Empty.cpp, which counts although
   // it declares nothing.
   EXPECT_EXIT(SetUpAndReport(nullptr, tree.path), testing::ExitedWithCode(0), reports("files=2 parsed_inits=1", "1"));
   // The other fallback, without the leading Engine folder, is used when the longer path does not
   // exist.
   Fixture::WriteSourceFile(shortTree.path / "Source/Shaders/Material.h", "BUFFER(Material)\nfloat4 Tint = 1;\n");
   EXPECT_EXIT(SetUpAndReport(nullptr, shortTree.path), testing::ExitedWithCode(0), reports("files=1 parsed_inits=1", "1"));
}
