/*
 * Checks how locale names, language codes and OS version numbers are classified, and how clipboard
 * text passes in and out. The language tests go from locale string to numeric code and from code
 * to short name. The environment is shared by the whole process: the locale test rewrites LC_ALL,
 * LC_MESSAGES and LANG, and UseTestDisplay sets DISPLAY for whatever runs after it.
 */
#include <gtest/gtest.h>

#include "Misc/Str.h"
#include "Misc/System.h"

#include <cstdlib>
#include <string>

using namespace TG;

TEST(System, languageFromLocaleTable)
{
   // Letter case and the choice of "_" or "-" make no difference. For zh the script or region
   // decides: plain "zh" gives 4, "ZH_mo" gives 127. The language part must match as a whole, so
   // "engl_US" gives 0 although it begins with "en".
   const struct { CChar8 *locale; Byte language; } cases[] = {
      {"en_US", 9}, {"en-US", 9}, {"de_DE", 7}, {"zh_CN", 4}, {"zh_TW", 127}, {"zh_HK", 127}, {"zh-Hant-HK", 127},
      {"zh-Hans-CN", 4}, {"ZH_mo", 127}, {"zh", 4}, {"nb_NO", 20}, {"nn_NO", 20}, {"fil_PH", 100}, {"EN", 9},
      {"engl_US", 0}, {"C", 0}, {"POSIX", 0}, {"", 0}, {"_US", 0}, {"\xE9n", 0}, {"xx_XX", 0},
   };
   for(const auto &c : cases) EXPECT_EQ(LanguageFromLocale(c.locale), c.language) << c.locale;
}

TEST(System, systemLanguageReadsLocaleVariables)
{
   // LC_ALL beats LC_MESSAGES, which beats LANG, and an empty value counts as not set. In the
   // third row "zh_HK@stroke" wins over both others and gives 127, with the part after "@"
   // ignored.
   const struct { CChar8 *all, *messages, *lang; Byte language; } cases[] = {
      {"", "", "en_US.UTF-8", 9},
      {"", "zh_TW.UTF-8", "en_US.UTF-8", 127},
      {"zh_HK@stroke", "de_DE", "en_US", 127},
      {"", "", "nb_NO.UTF-8", 20},
      {"", "", "fil_PH", 100},
      {"", "", "C", 0},
      {"", "", "", 0},
   };
   for(const auto &c : cases)
   {
      setenv("LC_ALL", c.all, 1);
      setenv("LC_MESSAGES", c.messages, 1);
      setenv("LANG", c.lang, 1);
      EXPECT_EQ(SystemLanguage(), c.language) << c.all << "|" << c.messages << "|" << c.lang;
   }
   unsetenv("LC_ALL");
   unsetenv("LC_MESSAGES");
}

TEST(System, languageCodes)
{
   EXPECT_STREQ(LanguageCode(9), "en");
   EXPECT_STREQ(LanguageCode(20), "no");
   EXPECT_STREQ(LanguageCode(127), "zht");
   EXPECT_STREQ(LanguageCode(255), "ek");
   EXPECT_STREQ(LanguageCode(21), "pl");
   EXPECT_EQ(LanguageCode(0), nullptr);
   EXPECT_EQ(LanguageCode(200), nullptr);
}

TEST(System, osVersionClassification)
{
   // The build decides within 10.0: workstation 19045 gives 8 and 22000 gives 9. The r2 flag
   // splits server 5.2 into 10 and 11. Pairs outside the known ones, such as 6.4 or 11.0, give 1.
   const struct { UInt major, minor, build; Bool workstation, r2; Byte code; } cases[] = {
      {10, 0, 22631, true, false, 9}, {10, 0, 19045, true, false, 8}, {10, 0, 22000, true, false, 9},
      {10, 0, 17763, false, false, 17}, {10, 0, 17762, false, false, 16}, {10, 0, 20348, false, false, 18},
      {10, 1, 22631, true, false, 1}, {5, 0, 0, true, false, 2}, {5, 1, 0, false, false, 3},
      {5, 2, 0, true, false, 4}, {5, 2, 0, false, false, 10}, {5, 2, 0, false, true, 11},
      {6, 0, 0, true, false, 5}, {6, 1, 0, true, false, 6}, {6, 2, 0, true, false, 7}, {6, 3, 0, true, false, 7},
      {6, 0, 0, false, false, 12}, {6, 3, 0, false, false, 15}, {6, 4, 0, true, false, 1}, {11, 0, 0, true, false, 1},
   };
   for(const auto &c : cases)
      EXPECT_EQ(OSVersionCode(c.major, c.minor, c.build, c.workstation, c.r2), c.code) << c.major << "." << c.minor << " " << c.build;
   EXPECT_EQ(OSVersion(), 1);
}

namespace {
// Clipboard tests need the test command's Xvfb server.
Bool UseTestDisplay()
{
   const char *display = std::getenv("TG_TEST_DISPLAY");
   if(!display || !*display) return false;
   setenv("DISPLAY", display, 1);
   return true;
}
} // namespace

TEST(System, clipboardFromAnotherClientIsFiltered)
{
   if(!UseTestDisplay()) GTEST_SKIP() << "no test display";
   // CR LF becomes LF; the emoji variation selector U+FE0F and control units go
   ASSERT_EQ(std::system("printf 'one\\r\\ntwo\\342\\234\\224\\357\\270\\217\\001\\tend' | xclip -selection clipboard -i"), 0);
   const Str text = GetClipboardText();
   // A std::u16string can't be built from a null pointer, so null data becomes an empty string.
   EXPECT_EQ(Str8(text).data() ? std::u16string(text.data()) : std::u16string(), u"one\ntwo\u2714\tend");

   ASSERT_TRUE(SetClipboardText(u"Zażółć \U0001F600"));
   const Str back = GetClipboardText();
   EXPECT_EQ(std::u16string(back.data() ? back.data() : u""), u"Zażółć \U0001F600");
}

TEST(System, clipboardWithoutDisplayFails)
{
   // The statement runs in a child process, so the removed variables stay set for the other tests.
   // It exits with 0 only if both the write and the read fail.
   EXPECT_EXIT({
      unsetenv("DISPLAY");
      unsetenv("WAYLAND_DISPLAY");
      std::exit(!SetClipboardText(u"x") && !GetClipboardText().is() ? 0 : 1);
   }, testing::ExitedWithCode(0), "");
}
