// The game settings file: the language line read at start and rewritten for a new language, the
// client's own lines kept, and a failed write that leaves the old file as it was.
#include "launcher/restart/restart_fixture.h"

#include <filesystem>

using namespace RestartTest;
namespace fs = std::filesystem;

namespace {

struct TweaksIni : GameFolder {};

} // namespace

TEST_F(TweaksIni, livesBesideTheClientElseBelowTheInstallFolder)
{
   // The path is worked out anew at each call: the same process gets another answer as soon as
   // VNH_CLIENT_EXE names the client.
   EXPECT_EQ(tweaksIniPath(), folder.path.string() + "/Bin/Data/tweaks.ini");
   fs::create_directory(folder.path / "game");
   // An empty file is enough, since only the client's folder enters the expected path.
   WriteFile(folder / "game/client", "");
   setenv("VNH_CLIENT_EXE", (folder / "game/client").c_str(), 1);
   EXPECT_EQ(tweaksIniPath(), folder.path.string() + "/game/Bin/Data/tweaks.ini");
}

TEST_F(TweaksIni, writerKeepsTheClientsLinesAndAppendsOneLanguageLine)
{
   // Expected texts are compared byte for byte. In the Windows case the middle line goes together
   // with its "\r\n", while the appended line ends in a bare "\n", so a file with Windows line
   // ends comes out mixed.
   const struct { const char *name; std::string before, after; } cases[] = {
      {"language line moves to the end", "a=1\ntweaks.language=de\nb=2\n", "a=1\nb=2\ntweaks.language=fr\n"},
      {"windows line ends kept", "a=1\r\ntweaks.language=de\r\nb=2\r\n", "a=1\r\nb=2\r\ntweaks.language=fr\n"},
      {"every language line dropped", "tweaks.language=de\nx=1\ntweaks.language=it\n", "x=1\ntweaks.language=fr\n"},
      {"blank-prefixed line is the client's", " tweaks.language=de\n", " tweaks.language=de\ntweaks.language=fr\n"},
      {"empty value dropped", "tweaks.language=\nx=1\n", "x=1\ntweaks.language=fr\n"},
      {"short look-alike kept", "tweaks.languag\n", "tweaks.languag\ntweaks.language=fr\n"},
      {"inner empty line kept, last line ended", "a=1\n\nb=2", "a=1\n\nb=2\ntweaks.language=fr\n"},
      {"empty file", "", "tweaks.language=fr\n"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      putSettings(c.before);
      ASSERT_TRUE(writeTweaksLanguage("fr"));
      EXPECT_EQ(ReadFile(ini), c.after);
      // The new text goes through a neighbour named with ".tmp", which must be gone after each
      // successful write.
      EXPECT_FALSE(fs::exists(ini + ".tmp"));
   }
}

TEST_F(TweaksIni, rewrittenFileKeepsItsPermissions)
{
   putSettings("a=1\n");
   // These bits are 0640. A file created anew takes its mode from the umask, commonly 0644, so
   // replacing the old file would lose the chosen mode unless it is carried over.
   const fs::perms chosen = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
   fs::permissions(ini, chosen);
   ASSERT_TRUE(writeTweaksLanguage("fr"));
   EXPECT_EQ(fs::status(ini).permissions(), chosen);
   EXPECT_EQ(ReadFile(ini), "a=1\ntweaks.language=fr\n");
}

TEST_F(TweaksIni, writerCreatesTheMissingBinDataFolders)
{
   // Without this check a Bin folder already present would let the test pass without the writer
   // having created anything.
   ASSERT_FALSE(fs::exists(folder.path / "Bin"));
   ASSERT_TRUE(writeTweaksLanguage("pt-BR"));
   EXPECT_EQ(ReadFile(ini), "tweaks.language=pt-BR\n");
   EXPECT_EQ(readTweaksLanguage(), "pt-BR");
}

TEST_F(TweaksIni, readerTakesTheFirstLanguageLineWhenItsValueIsACode)
{
   // The two lengths stand on either side of the limit: 31 characters are returned whole, 32 read
   // as no language rather than being cut to 31.
   const std::string code31(31, 'a'), code32(32, 'a');
   // The first line that starts with the key decides, even when its value is refused:
   // "tweaks.language=" followed by "tweaks.language=it" gives "", not "it". Blanks and a carriage
   // return after the value are dropped, so "de  \r" reads as "de", but a blank before it spoils
   // the value.
   const struct { const char *name; std::string text, language; } cases[] = {
      {"region code", "tweaks.language=pt-BR\n", "pt-BR"},
      {"trailing blanks and carriage return", "a=1\ntweaks.language=de  \r\n", "de"},
      {"windows line ends", "a=1\r\ntweaks.language=de\r\nb=2\r\n", "de"},
      {"no line feed at the end", "tweaks.language=zh_Hant", "zh_Hant"},
      {"semicolon", "tweaks.language=de;\n", ""},
      {"leading blank in the value", "tweaks.language= de\n", ""},
      {"31 characters", "tweaks.language=" + code31 + "\n", code31},
      {"32 characters", "tweaks.language=" + code32 + "\n", ""},
      {"empty value ends the search", "tweaks.language=\ntweaks.language=it\n", ""},
      {"the first of two lines", "tweaks.language=de\ntweaks.language=it\n", "de"},
      {"blank-prefixed line is not read", " tweaks.language=de\n", ""},
      {"no language line", "a=1\n", ""},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      putSettings(c.text);
      EXPECT_EQ(readTweaksLanguage(), c.language);
   }
}

// A missing file and a file without a language line give the same empty answer, so a caller cannot
// tell them apart by it.
TEST_F(TweaksIni, missingFileReadsAsNoLanguage) { EXPECT_EQ(readTweaksLanguage(), ""); }

// The temporary's name taken by a folder makes the write fail the way a read-only folder would.
TEST_F(TweaksIni, failedWriteLeavesTheOldFileByteForByte)
{
   // Mixed line ends, a byte order mark in mid-file and a control byte would show up any rewriting
   // of the text. The escape \xBF stops at "z" because that is no hex digit; a letter from a to f
   // in its place would be read as part of the escape.
   const std::string old = "a=1\r\ntweaks.language=de\r\n\xEF\xBB\xBFz=\x01\n";
   putSettings(old);
   fs::create_directory(ini + ".tmp");
   EXPECT_FALSE(writeTweaksLanguage("fr"));
   EXPECT_EQ(ReadFile(ini), old);
   // The folder is empty, so a clean-up that simply removed the name would succeed in deleting it.
   // It has to survive the failed write.
   EXPECT_TRUE(fs::is_directory(ini + ".tmp"));
}

TEST_F(TweaksIni, languageThatWouldAddLinesIsRefused)
{
   const std::string old = "a=1\ntweaks.language=de\n";
   // The length 4 is needed for the last value: built from the literal alone, the string would end
   // at the NUL and be a plain "fr", which is accepted. Written as it stands, the first value
   // would add a line "x=1" to the file.
   for(const std::string &language : {std::string("fr\nx=1"), std::string("fr\rx=1"), std::string("fr\0x", 4)})
   {
      putSettings(old);
      EXPECT_FALSE(writeTweaksLanguage(language));
      EXPECT_EQ(ReadFile(ini), old);
      EXPECT_FALSE(fs::exists(ini + ".tmp"));
   }
}
