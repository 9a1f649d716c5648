/*
 * Runs tables of input and exact result through two text helpers: escapeRml, which turns markup
 * characters into entities, and ellipsize, which shortens by code points.
 */
#include "ui/launcher_ui_internal.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeRml, markupBracesAndQuotesBecomeEntitiesAndAllElseStays)
{
   const struct { const char *text, *escaped; } cases[] = {
      {"a<b>&{c}\"d'", "a&lt;b&gt;&amp;&#123;c&#125;&quot;d'"},
      {"#{launcher.play.play}", "#&#123;launcher.play.play&#125;"},
      {"Grüße — 日本", "Grüße — 日本"},
      {"", ""},
   };
   for(const auto &c : cases) EXPECT_EQ(escapeRml(c.text), c.escaped) << c.text;
   // The result has six bytes: the letter, the NUL and the four of "&lt;".
   const char withNul[] = {'a', '\0', '<'};
   EXPECT_EQ(escapeRml(withNul, 3), std::string("a\0&lt;", 6)) << "the length, not a terminator, ends the text";
}

TEST(Ellipsize, cutsAfterTheCodePointsAndMarksTheCutOnlyWhenSomethingWasCut)
{
   // n counts the code points kept before the mark, so "abcd" cut to 3 ends up four long.
   const struct { const char *text; std::size_t n; const char *cut; } cases[] = {
      {"abcd", 3, "abc…"},
      {"abc", 3, "abc"},
      {"a", 0, "…"},
      {"", 0, ""},
      {"äöüß", 2, "äö…"},                  // two-byte code points are never split
      {"日本語", 2, "日本…"},
      {"😀x", 1, "😀…"},                   // four bytes count as one
      {"\x80\x80" "ab", 1, "\x80\x80" "a…"}, // continuation bytes at the start are not counted
   };
   for(const auto &c : cases) EXPECT_EQ(ellipsize(c.text, c.n), c.cut) << c.text << " to " << c.n;
}

} // namespace
