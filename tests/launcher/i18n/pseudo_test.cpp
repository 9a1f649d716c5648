/*
 * Checks the three pseudo styles on plain strings, then in translated messages. Placeholders, tags
 * and entities must come through each style unchanged, or later substitution and markup would
 * break. In a message the style is applied to the catalog text before values go in.
 */
#include "i18n_fixture.h"

#include "i18n/pseudo.h"

#include <gtest/gtest.h>

namespace {

using namespace i18n_test;

TEST(Pseudo, AccentsKeepProtectedSpansAndPadByLetterCount)
{
   // The padding fits one tilde per three letters, rounded up: "Play" has 4 and gets 2, and
   // without letters there is none. An entity name of nine characters is protected, one of ten is
   // treated as text, and so are braces and tags that never close.
   const struct { std::string in; std::string out; } cases[] = {
      {"", "[]"},
      {"Play", "[Pl\xC3\xA1\xC3\xBD ~~]"},
      {"12 !", "[12 !]"},
      {"{name} &amp; <b>x</b>", "[{name} &amp; <b>x</b> ~]"},
      {"a&bcdefghijk;", "[\xC3\xA1&bçdéfghíjk; ~~~~]"},
      {"a&bcdefghij;", "[\xC3\xA1&bcdefghij; ~]"},
      {"{open <x &", "[{\xC3\xB6p\xC3\xA9\xC3\xB1 <x & ~~]"},
      {"AEIOUYCN", "[\xC3\x81\xC3\x89\xC3\x8D\xC3\x96\xC3\x9C\xC3\x9D\xC3\x87\xC3\x91 ~~~]"},
   };
   for(const auto &c : cases) EXPECT_EQ(pseudoAccents(c.in), c.out) << c.in;
}

TEST(Pseudo, CjkWidensLettersDigitsAndSpaces)
{
   const std::string tail = "\xE3\x83\xBB\xE6\xBC\xA2\xE5\xAD\x97\xE3\x81\x8B\xE3\x81\xAA\xE3\x80\x91";
   // The brackets and the tail are added even to empty text.
   EXPECT_EQ(pseudoCjk(""), "\xE3\x80\x90" + tail);
   EXPECT_EQ(pseudoCjk("A0 z{n}\xC3\xA9!"), "\xE3\x80\x90\xEF\xBC\xA1\xEF\xBC\x90\xE3\x80\x80\xEF\xBD\x9A{n}\xC3\xA9!" + tail);
}

TEST(Pseudo, RtlOverridesEachLetterRunOutsideProtectedSpans)
{
   const std::string rlm = "\xE2\x80\x8F", rlo = "\xE2\x80\xAE", pdf = "\xE2\x80\xAC";
   EXPECT_EQ(pseudoRtl(""), rlm);
   // The override closes before the digit and opens again after it, so only letters are reversed.
   EXPECT_EQ(pseudoRtl("a1b"), rlm + rlo + "a" + pdf + "1" + rlo + "b" + pdf);
   EXPECT_EQ(pseudoRtl("Hi{name}"), rlm + rlo + "Hi" + pdf + "{name}");
}

TEST(Pseudo, MessagesTransformCatalogTextsButNotKeysOrValues)
{
   LanguageInfo accents = language("qps-ploc");
   accents.pseudo = true;
   InstalledChain installed({catalog("en", {{"hello", "Hi {who}"}, {"word", "Yes"}, {"k", "{inner}"}})}, accents);
   // Only "Hi" is accented and counted for padding; "Anna" goes in afterwards.
   EXPECT_EQ(translateMessage(I18nMessage("hello").argText("who", "Anna")), "[H\xC3\xAD Anna ~]");
   EXPECT_EQ(translateKey("missing.key"), "[missing.key]");
   // Both texts are transformed, so each brings its own brackets; the outer one has no letters and
   // gets no tilde.
   EXPECT_EQ(translateMessage(I18nMessage("k").argKey("inner", "word")), "[[\xC3\x9D\xC3\xA9s ~]]");

   LanguageInfo rtl = language("qps-plocm");
   rtl.pseudo = true;
   rtl.pseudoStyle = "rtl";
   rtl.rtl = true;
   installCatalogs(rtl, {catalog("en", {{"n", "Lost -5 {who}"}})});
   const std::string rlm = "\xE2\x80\x8F", rlo = "\xE2\x80\xAE", pdf = "\xE2\x80\xAC";
   const std::string lri = "\xE2\x81\xA6", fsi = "\xE2\x81\xA8", pdi = "\xE2\x81\xA9";
   // The number written in the catalog text gets a left-to-right isolate, the inserted value a
   // first-strong one, so neither disturbs the order around it.
   EXPECT_EQ(translateMessage(I18nMessage("n").argText("who", "Bo")),
             rlm + rlo + "Lost" + pdf + " " + lri + "-5" + pdi + " " + fsi + "Bo" + pdi);
}

} // namespace
