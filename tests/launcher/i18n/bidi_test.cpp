/*
 * Checks how the translation code keeps left-to-right and right-to-left text apart: how characters
 * are classed, which runs of a template are isolated, and how inserted values and command tokens
 * are wrapped. Both sides of a comparison go through shown(), so expected strings may mix raw
 * control bytes and readable names.
 */
#include "i18n_fixture.h"

#include "i18n/bidi.h"

#include <gtest/gtest.h>

namespace {

using namespace i18n_test;

// Readable stand-ins for the inserted controls.
std::string shown(std::string text)
{
   const std::pair<std::string, std::string> names[] = {
      {"\xE2\x81\xA6", "<LRI>"}, {"\xE2\x81\xA7", "<RLI>"}, {"\xE2\x81\xA8", "<FSI>"}, {"\xE2\x81\xA9", "<PDI>"},
      {"\xE2\x80\x8F", "<RLM>"}};
   // Searching again from the start after each replacement ends because no name contains a
   // control.
   for(const auto &[control, name] : names)
      for(std::size_t at; (at = text.find(control)) != std::string::npos;) text.replace(at, control.size(), name);
   return text;
}

const std::string Alef = "\xD7\x90", Shin = "\xD7\xA9", ArabicBeh = "\xD8\xA8";

TEST(Bidi, CharacterClasses)
{
   EXPECT_TRUE(containsRtl("ab" + Alef));
   EXPECT_TRUE(containsRtl("\xE2\x80\x8F"));
   EXPECT_FALSE(containsRtl("abc \xE2\x80\x8E"));
   EXPECT_TRUE(hasNonNeutral("12 a"));
   // Digits, including Arabic-Indic ones, signs, wide spaces and full-width punctuation all count
   // as neutral.
   EXPECT_FALSE(hasNonNeutral("12,5% \xC3\x97 \xD9\xA3 \xE3\x80\x80 \xEF\xBC\x81"));
   EXPECT_TRUE(hasNonNeutral("\xC3\xA9"));
   EXPECT_TRUE(hasNonNeutral("\xFF")) << "a stray byte counts as its own value";
   EXPECT_FALSE(containsRtl("\xF0\x80\xA0\x80")) << "an overlong U+0800 is no right-to-left character";
   for(const std::uint32_t cp : {0x200Eu, 0x061Cu, 0x2069u, 0x202Au}) EXPECT_TRUE(isBidiControl(cp)) << cp;
   for(const std::uint32_t cp : {0x05D0u, 0x0628u, 0x200Fu, 0x0041u, 0x4E00u, 0xFB1Du}) EXPECT_TRUE(isStrongDirectional(cp)) << cp;
   // Combining marks and digits of right-to-left scripts have no strong direction of their own,
   // and neither do the isolate controls.
   for(const std::uint32_t cp : {0x064Bu, 0x0660u, 0x06F5u, 0x05B0u, 0x0031u, 0x2066u}) EXPECT_FALSE(isStrongDirectional(cp)) << cp;
}

TEST(Bidi, TemplateRunsIsolateSignedNumbersAndCommandsAtWordStarts)
{
   // A sign with digits is isolated at a word start or after a bracket, quote or ">", but not
   // inside "a-5". Closing punctuation stays outside: "-1." becomes "<LRI>-1<PDI>.". A command
   // runs on over single spaces and escaped tags, and stops at a placeholder, a real tag, another
   // entity or a double space. "/1" is no command because a digit follows the slash.
   const struct { std::string in; std::string out; } cases[] = {
      {"-5 " + Alef, "<LRI>-5<PDI> " + Alef},
      {Alef + " -5", Alef + " <LRI>-5<PDI>"},
      {"(-5) >+3 \"-2", "(<LRI>-5<PDI>) ><LRI>+3<PDI> \"<LRI>-2<PDI>"},
      {"a-5 5% -x", "a-5 5% -x"},
      {"\xE2\x88\x92" "1,234.5% x", "<LRI>\xE2\x88\x92" "1,234.5%<PDI> x"},
      {"-1,.5 -1.", "<LRI>-1<PDI>,.5 <LRI>-1<PDI>."},
      {"/say &lt;name&gt;.", "<LRI>/say &lt;name&gt;<PDI>."},
      {"/w me, now!", "<LRI>/w me, now<PDI>!"},
      {"/#guild {x}", "<LRI>/#guild<PDI> {x}"},
      {"/a.&lt;b&gt;.", "<LRI>/a.&lt;b&gt;<PDI>."},
      {"/x</b>", "<LRI>/x<PDI></b>"},
      {"/x &amp; y", "<LRI>/x<PDI> &amp; y"},
      {"/x  y", "<LRI>/x<PDI>  y"},
      {"/x.", "<LRI>/x<PDI>."},
      {"/1 a/b", "/1 a/b"},
   };
   for(const auto &c : cases) EXPECT_EQ(shown(isolateTemplateRuns(c.in)), shown(c.out)) << c.in;
   // Four bytes for "&lt;", four for "b_1#" and four for "&gt;" make 12; an empty name or one with
   // a hyphen gives 0.
   EXPECT_EQ(escapedTagLength("&lt;b_1#&gt;", 0), 12u);
   EXPECT_EQ(escapedTagLength("&lt;&gt;", 0), 0u);
   EXPECT_EQ(escapedTagLength("&lt;b-&gt;", 0), 0u);
}

TEST(Bidi, ValuesAreIsolatedByTheirOwnDirection)
{
   // The first field is the language's direction. In a right-to-left template "3" stays bare but
   // "-3" is wrapped, since the sign could move to the other side. A value that brings its own
   // isolates gets RLI instead of FSI, and an empty value adds no controls. A right-to-left
   // language whose template has no right-to-left letters gets no wrapping; some of these results
   // start with RLM. The unfilled {w} stays as written.
   const struct { bool rtl; std::string tmpl; std::string value; std::string out; } cases[] = {
      {false, "Hi {v}", "Anna", "Hi Anna"},
      {false, "Hi {v}", Alef, "Hi <FSI>" + Alef + "<PDI>"},
      {false, Alef + " {v}", "3", Alef + " 3"},
      {false, Alef + " {v}", "-3", Alef + " <FSI>-3<PDI>"},
      {false, Alef + " {v}", "Anna", Alef + " <FSI>Anna<PDI>"},
      {true, Alef + " {v}", "Anna", Alef + " <FSI>Anna<PDI>"},
      {true, Alef + " {v}", "\xE2\x81\xA6x\xE2\x81\xA9 1", Alef + " <RLI><LRI>x<PDI> 1<PDI>"},
      {true, Alef + " {v}", "-x", Alef + " <FSI>-x<PDI>"},
      {true, Alef + " {v}", "", Alef + " "},
      {true, "{v}: {w}", "Anna", "<RLM>Anna: {w}"},
      {true, "{v} " + Shin, "Anna", "<FSI>Anna<PDI> " + Shin},
      {true, "{v} ok", "Anna", "Anna ok"},
      {true, "{v}!", "12", "12!"},
      {true, "{cmd:/x}", "", "<RLM>/x"},
   };
   for(const auto &c : cases)
   {
      LanguageInfo info = language("he");
      info.rtl = c.rtl;
      InstalledChain installed({catalog("he", {{"t", c.tmpl.c_str()}})}, info);
      EXPECT_EQ(shown(translateMessage(I18nMessage("t").argText("v", c.value))), shown(c.out)) << c.tmpl << " | " << c.value;
   }
}

TEST(Bidi, CommandTokensAreIsolatedInRightToLeftTexts)
{
   // The empty command leaves nothing behind, hence the two spaces in the result, while the nested
   // and the unclosed token stay as written.
   const std::string text = Alef + " {cmd:/who} {cmd:} {cmd:x{y}} {cmd:";
   InstalledChain installed({catalog("he", {{"t", text.c_str()}})}, language("he"));
   EXPECT_EQ(shown(translateKey("t")), shown(Alef + " <FSI>/who<PDI>  {cmd:x{y}} {cmd:"));
}

} // namespace
