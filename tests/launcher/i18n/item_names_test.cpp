/*
 * Checks how an item name is put together from a category, a base id, a prefix, a suffix and a
 * fallback text. The fixture installs an English catalog that is incomplete on purpose, so the
 * tests can follow both the found and the missing branches and compare the reported keys. Two
 * further tests repeat the composition under the pseudo locale and as an argument of a serialised
 * message.
 */
#include "i18n/item_names.h"

#include "i18n/pseudo.h"

#include "installed_fixture.h"

namespace {
class ItemNamesTest : public InstalledCatalogsTest {
protected:
   void SetUp() override {
      // The gaps matter: there is no pattern for prefix plus base plus suffix, and "sharp" exists
      // only as a suffix. The cases below expect exactly these lookups to miss or to take a
      // detour.
      install({makeCatalog("en", {
         {"name.weapon.sword", "Sword"},
         {"name.prefix.fiery", "Fiery"},
         {"name.suffix.doom", "of Doom"},
         {"name.suffix.sharp", "Sharp"},  // only in suffix form
         {"name.item.pattern.prefix_base", "{prefix} {base}"},
         {"name.item.pattern.base_suffix", "{base}, {suffix}"},
         {"chatcmd.name.who", "who"},
      })});
   }
};

TEST_F(ItemNamesTest, composesFromBaseAffixesAndPatterns) {
   struct Case {
      const char *name;
      std::string category, base, prefix, suffix, fallback;
      std::string expected;
      std::vector<std::string> missing;
   };
   // If the base or an affix is missing, a non-empty fallback replaces the whole name; without one
   // the raw id takes the place of the missing piece. A missing pattern is milder: the three found
   // pieces are joined with spaces, giving "Fiery Sword of Doom", and only the pattern key is
   // reported. "sharp" is found in its suffix form and reports nothing. The "cmd" category yields
   // a slash command, and a known one ignores the fallback.
   const Case cases[] = {
      {"base only", "weapon", "sword", "", "", "", "Sword", {}},
      {"missing base, fallback", "weapon", "axe", "", "", "Old Axe", "Old Axe", {"name.weapon.axe"}},
      {"missing base, raw id", "weapon", "axe", "", "", "", "axe", {"name.weapon.axe"}},
      {"prefix found as suffix", "weapon", "sword", "sharp", "", "", "Sharp Sword", {}},
      {"prefix and suffix", "weapon", "sword", "fiery", "doom", "", "Fiery Sword of Doom",
       {"name.item.pattern.prefix_base_suffix"}},
      {"missing suffix used raw", "weapon", "sword", "", "glowing", "", "Sword, glowing", {"name.suffix.glowing"}},
      {"missing affix, fallback", "weapon", "sword", "", "glowing", "Lamp", "Lamp", {"name.suffix.glowing"}},
      {"empty base id", "weapon", "", "fiery", "", "Thing", "Thing", {}},
      {"empty category", "", "sword", "", "", "", "", {}},
      {"unknown command", "cmd", "dance", "", "", "", "/dance", {}},
      {"unknown command, fallback", "cmd", "dance", "", "", "boogie", "/boogie", {}},
      {"known command", "cmd", "who", "", "", "ignored", "/who", {}},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(formatItemName(c.category, c.base, c.prefix, c.suffix, c.fallback), c.expected) << c.name;
      EXPECT_EQ(takeMissing(), c.missing) << c.name;
      // Two rows expect "name.weapon.axe" to be reported, and without the new install the second
      // would see an empty list.
      SetUp();  // a fresh install empties the reported-once list
   }
}

TEST_F(ItemNamesTest, pseudoLocaleTransformsFoundPiecesAndPatternButNotRawIds) {
   install({makeCatalog("en", {{"name.weapon.sword", "Sword"},
                               {"name.item.pattern.base_suffix", "{base} of {suffix}"}})},
           true);
   const std::string sword = pseudoAccents("Sword");
   // If the accents left the word unchanged, the comparisons below could not tell a transformed
   // piece from a raw one.
   ASSERT_NE(sword, "Sword");
   EXPECT_EQ(formatItemName("weapon", "sword", "", "", ""), sword);
   std::string expected = pseudoAccents("{base} of {suffix}");
   // Pseudo accents leave placeholders intact, so they can still be found here; 8 and 6 are the
   // lengths of "{suffix}" and "{base}". The unknown suffix goes in as plain "glow", because raw
   // ids are not transformed.
   expected.replace(expected.find("{suffix}"), 8, "glow");
   expected.replace(expected.find("{base}"), 6, sword);
   EXPECT_EQ(formatItemName("weapon", "sword", "", "glow", ""), expected);
   EXPECT_EQ(formatItemName("weapon", "sword", "", "glow", "Lamp"), "Lamp");
}

TEST_F(ItemNamesTest, itemNameArgumentOfASerialisedMessage) {
   install({makeCatalog("en", {
      {"name.weapon.sword", "Sword"}, {"name.prefix.fiery", "Fiery"},
      {"name.item.pattern.prefix_base", "{prefix} {base}"}, {"loot", "You found {item}."},
   })});
   // The item argument holds category, base, prefix, suffix and fallback, divided by \x1D; the
   // last two are empty here. The literal is split before "fiery" because "f" is a hex digit and
   // would otherwise be read as part of the escape.
   const std::string serialised = "\x01loot\x1Fnitem\x1Eweapon\x1Dsword\x1D" "fiery\x1D\x1D";
   EXPECT_EQ(renderMessage(*decodeMessage(serialised)), "You found Fiery Sword.");
   // Fields cut off at the end count as empty, so without a fallback the raw id "axe" is shown.
   const std::string unknown = "\x01loot\x1Fnitem\x1Eweapon\x1D" "axe";
   EXPECT_EQ(renderMessage(*decodeMessage(unknown)), "You found axe.") << "never \"[key]\"";
}
}
