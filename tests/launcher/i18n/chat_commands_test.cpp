/*
 * Checks the rules for chat command names and the rendering of typed commands in the player's
 * language. The first tests call the name check and the splitter on plain strings. The fixture
 * tests install a German catalog in front of an English default, then read the command tables
 * built from that chain and render commands against them. Keys reported missing are collected by
 * the base fixture and compared after rendering, so an unexpected report fails a test as much as a
 * wrong text does.
 */
#include "i18n/chat_commands.h"

#include "installed_fixture.h"

namespace {
TEST(ChatCommandNames, validationTable) {
   struct Case { const char *name; std::string text; bool valid; };
   // Length is counted in code points and not in bytes: 24 letters of two bytes each make 48 bytes
   // and are valid, while 25 ASCII letters are not. A name must already be composed and in lower
   // case, as "cafe" with a separate accent is refused and not repaired. Digits are allowed, but
   // not in first place.
   const Case cases[] = {
      {"lower ascii", "who", true},
      {"digit inside", "w1", true},
      {"upper case", "Who", false},
      {"leading digit", "1wurf", false},
      {"24 code points", std::string(24, 'a'), true},
      {"25 code points", std::string(25, 'a'), false},
      {"24 two-byte code points", [] { std::string s; while (s.size() < 48) s += "\u00E9"; return s; }(), true},
      {"empty", "", false},
      {"precomposed accent", "caf\u00E9", true},
      {"decomposed accent", "cafe\u0301", false},
      {"symbol", "\u20AC", false},
      {"space", "a b", false},
      {"cyrillic", "\u043F\u0440\u0438\u0432\u0435\u0442", true},
      {"cyrillic and latin", "\u043F\u0440\u0438hello", true},
      {"cyrillic upper", "\u041F\u0440\u0438", false},
      {"dotted capital I", "\u0130", false},
      {"thai with sign", "\u0E01\u0E31", true},
      {"han and hangul", "\u65E5\uD55C", true},
      {"greek final sigma", "\u03BB\u03CC\u03B3\u03BF\u03C2", true},
      {"broken utf-8", "ab\xC3", false},
      {"overlong", "\xC1\xA1", false},
   };
   for (const Case &c : cases) EXPECT_EQ(isValidCommandName(c.text), c.valid) << c.name;
}

TEST(ChatCommandNames, splitTrimsSpacesAndDropsEmptyPieces) {
   // Between the bars lie " who ", " w ", "  " and "x y". The third is empty after trimming and is
   // dropped. The inner space of "x y" survives, although the name check refuses spaces: splitting
   // does not validate.
   EXPECT_EQ(splitCommandNames(" who | w ||  |x y"), (std::vector<std::string>{"who", "w", "x y"}));
   EXPECT_EQ(splitCommandNames(""), std::vector<std::string>{});
   EXPECT_EQ(splitCommandNames("\twho"), std::vector<std::string>{"\twho"}) << "only U+0020 is trimmed";
}

class ChatCommandsTest : public InstalledCatalogsTest {
protected:
   void SetUp() override {
      // The English keys with an empty or dotted command id, or with an empty argument id, are
      // malformed on purpose and must leave no trace in the tables. An argument id may contain
      // dots, so "invite.guild.all" splits at its first dot into "invite" and "guild.all".
      install({makeCatalog("de", {
                  {"chatcmd.name.who", "wer|werist|who"},
                  {"chatcmd.name.invite", "einladen"},
                  {"chatcmd.name.roll", "W\u00FCrfeln|1wurf|w\u00FCrfeln|w\u00FCrfeln"},
                  {"chatcmd.arg.invite.target", "gruppe|party"},
                  {"chatcmd.arg.invite.guild.all", "gilde"},
                  {"chatcmd.name.dance", "tanzen"},  // not in the default language
                  {"chatcmd.greeting", "{cmd:/invite [party]} oder {cmd:/who}"},
               }),
               makeCatalog("en", {
                  {"chatcmd.name.who", "who | w"},
                  {"chatcmd.name.invite", "invite|inv"},
                  {"chatcmd.name.roll", "roll"},
                  {"chatcmd.name.bad.id", "bad"},
                  {"chatcmd.name.", "empty"},
                  {"chatcmd.arg.invite.target", "party|group"},
                  {"chatcmd.arg.invite.guild.all", "guild"},
                  {"chatcmd.arg..x", "nothing"},
                  {"chatcmd.arg.roll.", "nothing"},
               })});
   }
};

TEST_F(ChatCommandsTest, tablesComeFromTheDefaultLanguageWithValidLocalisedNames) {
   const std::vector<ChatCommand> &commands = chatCommands();
   // Commands come out sorted by id, not in catalog order. Of the English name keys only invite,
   // roll and who are usable; "dance" exists in German alone and so is no command.
   ASSERT_EQ(commands.size(), 3u);
   EXPECT_EQ(commands[0].id, "invite");
   EXPECT_EQ(commands[1].id, "roll");
   // Of the four German pieces, the first is refused for its capital and "1wurf" for its leading
   // digit. The two equal names that remain are both kept.
   EXPECT_EQ(commands[1].localizedNames, (std::vector<std::string>{"w\u00FCrfeln", "w\u00FCrfeln"}));
   EXPECT_EQ(commands[2].id, "who");
   EXPECT_EQ(commands[2].baseNames, (std::vector<std::string>{"who", "w"}));
   // The German text also lists "who", which is left out because it is already a base name.
   // "party" drops out of the invite target's localised names below in the same way.
   EXPECT_EQ(commands[2].localizedNames, (std::vector<std::string>{"wer", "werist"}));
   const std::vector<ChatCommandArg> &args = chatCommandArgs();
   ASSERT_EQ(args.size(), 2u);
   EXPECT_EQ(args[0].argId, "guild.all");
   EXPECT_EQ(args[1].argId, "target");
   EXPECT_EQ(args[1].localizedNames, std::vector<std::string>{"gruppe"});
}

TEST_F(ChatCommandsTest, rendersCommandsAndArgumentsInTheCurrentLanguage) {
   // The third field lists the keys that rendering must report missing. An unknown word such as
   // "/dance" is returned as typed and reported; "/#x", a lone "/" and text without a slash are
   // returned without a report. In "party|group  x" each alternative is replaced by itself, which
   // gives "gruppe|gruppe", and the double space is preserved.
   struct Case { const char *text; const char *expected; std::vector<std::string> missing; };
   const Case cases[] = {
      {"/who", "/wer", {}},
      {"/w", "/werist", {}},                 // typed by a base name, two localised names: the last
      {"/inv", "/inv", {}},                  // one localised name: as typed
      {"/invite", "/einladen", {}},
      {"/roll 2d6", "/w\u00FCrfeln 2d6", {}},
      {"/invite [party]", "/einladen [gruppe]", {}},
      {"/invite party|group  x", "/einladen gruppe|gruppe  x", {}},
      {"/who party", "/wer party", {}},      // argument words belong to their command
      {"/#x", "/#x", {}},
      {"/", "/", {}},
      {"who", "who", {}},
      {"/ ", "/ ", {"chatcmd.name."}},
      {"/dance", "/dance", {"chatcmd.name.dance"}},
      {"/tanzen", "/tanzen", {"chatcmd.name.tanzen"}},
   };
   for (const Case &c : cases) {
      EXPECT_EQ(renderChatCommand(c.text), c.expected) << c.text;
      // Taking the list also empties it, so each row is compared with its own reports only.
      EXPECT_EQ(takeMissing(), c.missing) << c.text;
   }
   // A "{cmd:...}" marker inside a translated text goes through the same rendering as a typed
   // command, arguments included.
   EXPECT_EQ(translateKey("chatcmd.greeting"), "/einladen [gruppe] oder /wer");
}

TEST_F(ChatCommandsTest, beforeAnyInstallEveryCommandIsUnknown) {
   // SetUp has already installed catalogs, so an empty chain has to replace them. The missing-key
   // hook set there stays in place, which is why "/who" is still reported.
   installCatalogs(LanguageInfo{}, {});
   EXPECT_TRUE(chatCommands().empty());
   EXPECT_EQ(renderChatCommand("/who"), "/who");
   EXPECT_EQ(takeMissing(), std::vector<std::string>{"chatcmd.name.who"});
}
}
