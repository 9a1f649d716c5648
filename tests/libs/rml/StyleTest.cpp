/*
 * Checks the style engine from sheet text to computed values: the cascade, inheritance, dp
 * scaling, visibility, inline properties, warnings and the cost of a restyle. A test loads a
 * document, changes an element or the ratio, calls Update on the context and then reads the
 * computed values, mostly turned into short strings so that a mismatch is readable. Values are
 * ready right after loading, but later changes to classes or properties show only after the next
 * Update. The log recorded by the fixture is shared by the whole test, so some tests also assert
 * that it stayed empty.
 */
#include <functional>

#include "ElementTree.h"
#include "RmlTestEnv.h"

namespace {

using Rml::ComputedValues;
using Rml::Element;
namespace Style = Rml::Style;

const ComputedValues &computed(const Element *e) { return Rml::ElementTree::Computed(*e); }

// Gives eight lower-case hex digits in the order red, green, blue, alpha, so opaque red reads
// "ff0000ff". With the terminating zero that takes 9 of the 16 bytes.
std::string colour(Rml::Colourb c)
{
   char text[16];
   std::snprintf(text, sizeof text, "%02x%02x%02x%02x", c.red, c.green, c.blue, c.alpha);
   return text;
}

// Keeps the unit in the text, so 50% and 50px cannot be mistaken for each other. For auto the
// number is ignored.
std::string length(Style::LengthPercentageAuto l)
{
   if(l.type == Style::LengthPercentageAuto::Auto) return "auto";
   return testing::PrintToString(l.value) + (l.type == Style::LengthPercentageAuto::Percentage ? "%" : "px");
}

// One expectation: read picks a value from the computed style of the element with this id and
// returns it as text to compare with expected. The what text only labels a failure.
struct ValueCase {
   const char                                     *id;
   const char                                     *what;
   std::function<std::string(const ComputedValues &)> read;
   std::string                                     expected;
};

class RmlStyleTest : public RmlTest {
protected:
   // Every line logged by then counts as a failure, so the fixture has to load without a single
   // warning. The result may be null, which callers must assert on before using it.
   Rml::ElementDocument *cascade()
   {
      Rml::ElementDocument *document = loadFixture("cascade.rml");
      for(const LoggedLine &line : system.lines) ADD_FAILURE() << line.message;
      return document;
   }

   // A missing id ends only this function, skipping the remaining cases, since a fatal gtest
   // assertion returns from the function it stands in. The calling test carries on after it.
   void expectValues(Rml::ElementDocument *document, const std::vector<ValueCase> &cases)
   {
      for(const ValueCase &c : cases)
      {
         const Element *e = document->GetElementById(c.id);
         ASSERT_NE(e, nullptr) << c.id;
         EXPECT_EQ(c.read(computed(e)), c.expected) << c.id << " " << c.what;
      }
   }
};

TEST_F(RmlStyleTest, cascadeGivesTheExpectedComputedValues)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   auto width = [](const ComputedValues &v) { return length(v.width); };
   auto height = [](const ComputedValues &v) { return length(v.height); };
   auto color = [](const ComputedValues &v) { return colour(v.color); };
   auto size = [](const ComputedValues &v) { return testing::PrintToString(v.font_size); };
   // Lengths in dp arrive already resolved to px, while percentages stay percentages because they
   // depend on layout. A picture path in a sheet is joined to the sheet's own folder, which gives
   // "sheets/pics/a.png", but an absolute one is left alone. The enum values are compared as
   // printed integers because every case is text.
   expectValues(document, {
      {"target", "id beats class beats type", width, "30px"},
      {"target", "later sheet on a tie", color, "00ff00ff"},
      {"tie", "later rule wins a tie", height, "1px"},
      {"tie-reversed", "order of rules, not of classes", height, "1px"},
      {"desc", "descendant", [](auto &v) { return length(v.margin[ComputedValues::Left]); }, "5px"},
      {"deep", "descendant, deeper", [](auto &v) { return length(v.margin[ComputedValues::Left]); }, "5px"},
      {"desc", "child", [](auto &v) { return length(v.margin[ComputedValues::Right]); }, "7px"},
      {"deep", "not a child", [](auto &v) { return length(v.margin[ComputedValues::Right]); }, "0px"},
      {"desc", "compound", [](auto &v) { return testing::PrintToString(v.padding[ComputedValues::Top].value); }, "3"},
      {"outer-span", "colour inherits", color, "abcdefff"},
      {"inner-span", "through nested spans", color, "abcdefff"},
      {"inner-span", "font size inherits", size, "20"},
      {"dp", "12dp at ratio 1", width, "12px"},
      {"dp", "alpha", [](auto &v) { return colour(v.background_color); }, "171c24f5"},
      {"pct", "a percentage stays one", width, "50%"},
      {"pct", "height too", height, "25%"},
      {"pic", "relative to the sheet", [](auto &v) { return v.decorator.path + (v.decorator.cover ? " cover" : ""); }, "sheets/pics/a.png cover"},
      {"abs", "an absolute path stays absolute", [](auto &v) { return v.decorator.path + (v.decorator.cover ? " cover" : ""); }, "/srv/p.png"},
      {"field", "base sheet", [](auto &v) { return testing::PrintToString(int(v.display)); }, testing::PrintToString(int(Style::Display::InlineBlock))},
      {"outer-span", "base sheet", [](auto &v) { return testing::PrintToString(int(v.display)); }, testing::PrintToString(int(Style::Display::Inline))},
   });
   EXPECT_EQ(computed(document).display, Style::Display::Block);
   const ComputedValues &dp = computed(document->GetElementById("dp"));
   // A single border declaration has to reach all four sides, so each index is checked rather than
   // one sample.
   for(int side = 0; side < 4; ++side)
   {
      EXPECT_EQ(dp.border_width[side], 2.f) << side;
      EXPECT_EQ(colour(dp.border_color[side]), "c5a76aff") << side;
   }
}

TEST_F(RmlStyleTest, ratioChangeResolvesDpAgainAndMatchesNothing)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   context->Update();
   // Loading has already computed the styles, so this first Update finds nothing to visit. That
   // gives a clean starting point for the counts below.
   EXPECT_EQ(Rml::ElementTree::LastStylePass(*context).visited, 0);
   context->SetDensityIndependentPixelRatio(1.25f);
   context->Update();
   const ComputedValues &dp = computed(document->GetElementById("dp"));
   // 12dp at ratio 1.25 is 12 * 1.25 = 15px, and the 2dp border becomes 2.5px. The width of target
   // is in px and must not move.
   EXPECT_EQ(length(dp.width), "15px");
   EXPECT_EQ(dp.border_width[ComputedValues::Top], 2.5f);
   EXPECT_EQ(length(computed(document->GetElementById("target")).width), "30px");
   // The ratio changes what a dp value resolves to, not which rules apply. Elements are therefore
   // restyled from the rules already matched for them, with no selector matched again.
   EXPECT_EQ(Rml::ElementTree::LastStylePass(*context).matched, 0);
   EXPECT_GT(Rml::ElementTree::LastStylePass(*context).restyled, 20);

   // The root element's properties reach every document below it.
   EXPECT_TRUE(context->GetRootElement()->SetProperty("-rmlui-language", "ur"));
   // An inherited property set on the context's root travels down through the document to a nested
   // span, again without any selector matching.
   context->Update();
   EXPECT_EQ(computed(document->GetElementById("inner-span")).language, "ur");
   EXPECT_EQ(Rml::ElementTree::LastStylePass(*context).matched, 0);
}

// Without an argument IsVisible judges the element by its own computed style; with true it also
// requires visible ancestors and a shown document. The test moves through both forms while
// classes, a property and the document's state change.
TEST_F(RmlStyleTest, visibilityFollowsDisplayAncestorsAndTheShownDocument)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   Element *fold = document->GetElementById("fold");
   Element *folded = document->GetElementById("folded");
   Element *field = document->GetElementById("field");
   EXPECT_TRUE(field->IsVisible());
   EXPECT_FALSE(field->IsVisible(true));   // not shown yet
   // Showing the document takes effect at once, with no Update in between, unlike the class
   // changes further down.
   document->Show();
   EXPECT_TRUE(field->IsVisible(true));
   EXPECT_FALSE(fold->IsVisible());
   // folded has nothing hiding it in its own style; only its ancestor fold is not displayed, so
   // the two forms of the query disagree.
   EXPECT_TRUE(folded->IsVisible());
   EXPECT_FALSE(folded->IsVisible(true));

   fold->SetClass("hidden", false);
   EXPECT_FALSE(fold->IsVisible());   // until the next update
   context->Update();
   EXPECT_TRUE(fold->IsVisible());
   EXPECT_TRUE(folded->IsVisible(true));
   fold->SetClass("hidden", true);
   context->Update();
   EXPECT_FALSE(folded->IsVisible(true));

   EXPECT_TRUE(field->SetProperty("visibility", "hidden"));
   context->Update();
   EXPECT_FALSE(field->IsVisible());
   field->RemoveProperty("visibility");
   context->Update();
   // Hiding the document leaves the computed style of field untouched, so only the query that
   // looks at ancestors changes its answer.
   document->Hide();
   EXPECT_TRUE(field->IsVisible());
   EXPECT_FALSE(field->IsVisible(true));
}

TEST_F(RmlStyleTest, hoverRuleAppliesWhileTheClassIsSet)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   Element *hov = document->GetElementById("hov");
   // The flag can be read back immediately, but the rule that depends on it colours the element
   // only after Update. Clearing it must bring back the earlier colour, not leave the hover one.
   hov->SetPseudoClass("hover", true);
   EXPECT_TRUE(hov->IsPseudoClassSet("hover"));
   context->Update();
   EXPECT_EQ(colour(computed(hov).color), "ff0000ff");
   hov->SetPseudoClass("hover", false);
   context->Update();
   EXPECT_EQ(colour(computed(hov).color), "111111ff");
}

TEST_F(RmlStyleTest, inlinePropertiesBeatRulesUntilRemoved)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   Element *target = document->GetElementById("target");
   EXPECT_TRUE(target->SetProperty("width", "150dp"));
   // The two-value shorthand gives 1px to top and bottom and 2px to left and right, hence the 2px
   // expected on the left. Removing it by the shorthand name must clear the sides it had set.
   EXPECT_TRUE(target->SetProperty("margin", "1px 2px"));
   context->Update();
   EXPECT_EQ(length(computed(target).width), "150px");
   EXPECT_EQ(length(computed(target).margin[ComputedValues::Left]), "2px");
   target->RemoveProperty("width");
   target->RemoveProperty("margin");
   context->Update();
   // With the inline value gone, the width falls back to the 30px that the winning sheet rule
   // gives.
   EXPECT_EQ(length(computed(target).width), "30px");
   EXPECT_EQ(length(computed(target).margin[ComputedValues::Left]), "0px");

   // Each pair is refused for its own reason: a misspelt name, an unknown word, a negative width,
   // a colour of five digits, a border with only a colour, and an image without a path.
   for(const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
          {"widht", "10px"}, {"width", "wide"}, {"width", "-4px"}, {"color", "#12345"}, {"border", "#fff"}, {"decorator", "image()"}})
   {
      // Clearing first makes the count below belong to this one value: exactly one warning, which
      // names the property as it was passed in.
      system.lines.clear();
      EXPECT_FALSE(target->SetProperty(name, value)) << name << ": " << value;
      ASSERT_EQ(system.lines.size(), 1u) << name << ": " << value;
      EXPECT_EQ(system.lines[0].type, Rml::Log::LT_WARNING);
      EXPECT_NE(system.lines[0].message.find(name), std::string::npos) << system.lines[0].message;
   }
   // A refused value must not mark the element as changed, so this Update visits nothing and the
   // width stays at 30px.
   context->Update();
   EXPECT_EQ(length(computed(target).width), "30px");
   EXPECT_EQ(Rml::ElementTree::LastStylePass(*context).visited, 0);
}

// The decorator value the launcher builds for a picture path: '"' and '\' escaped, a leading
// slash doubled so that joining keeps the path absolute.
TEST_F(RmlStyleTest, decoratorPathSurvivesEscapingAndJoining)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   Element *pic = document->GetElementById("pic");
   // Covers a quote and a backslash in an absolute path, a drive-letter path and a name with a
   // scheme-like prefix. All three must come back exactly as they went in, with no folder put in
   // front.
   for(const std::string original : {"/srv/cache/we\"ird\\name.png", "C:\\Games\\art.png", "icon:play"})
   {
      std::string escaped;
      for(const char c : original)
      {
         // The backslash goes in before the special character, so we"ird is written as we\"ird and
         // each single backslash as two. The parser has to undo precisely this.
         if(c == '"' || c == '\\') escaped += '\\';
         escaped += c;
      }
      ASSERT_TRUE(pic->SetProperty("decorator", "image(\"" + escaped + "\" cover)")) << escaped;
      context->Update();
      EXPECT_EQ(computed(pic).decorator.path, original);
      EXPECT_TRUE(computed(pic).decorator.cover);
   }
   // The same element without the cover keyword must lose the flag left by the loop's last value.
   EXPECT_TRUE(pic->SetProperty("decorator", "image(shots/b.png)"));
   context->Update();
   EXPECT_EQ(computed(pic).decorator.path, "shots/b.png");   // inline: against the document
   EXPECT_FALSE(computed(pic).decorator.cover);
}

TEST_F(RmlStyleTest, badDeclarationsAreSkippedWithOneWarningEach)
{
   Rml::ElementDocument *document =
      context->LoadDocumentFromMemory("<rml><head><link type='text/rcss' href='sheets/warnings.rcss'/></head><body><div id='d'/><p id='p'/></body></rml>",
                                      "warned.rml");
   ASSERT_NE(document, nullptr);
   // Warnings are expected in sheet order, each starting with the sheet's path and line number.
   // They cover an unknown property, bad values, an unsupported selector and an at-rule.
   const std::vector<std::string> expected = {
      "sheets/warnings.rcss, line 3: unknown property 'colour'",
      "sheets/warnings.rcss, line 4: value 'tall' of property 'height'",
      "sheets/warnings.rcss, line 5: value '1px 2px 3px 4px 5px' of property 'margin'",
      "sheets/warnings.rcss, line 8: selector 'p:first-child'",
      "sheets/warnings.rcss, line 9: at-rule '@import \"other.rcss\"'",
   };
   const std::vector<LoggedLine> warnings = system.linesOf(Rml::Log::LT_WARNING);
   ASSERT_EQ(warnings.size(), expected.size());
   // rfind with position 0 can match only at the start, so this is a prefix test and the message
   // may go on after the expected text.
   for(size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(warnings[i].message.rfind(expected[i], 0), 0u) << warnings[i].message;
   // Equal totals show that nothing was logged at another level.
   EXPECT_EQ(system.lines.size(), expected.size());
   const ComputedValues &d = computed(document->GetElementById("d"));
   // Valid declarations survive beside the refused ones: width and padding hold, while height
   // stays auto because 'tall' was dropped.
   EXPECT_EQ(length(d.width), "10px");
   EXPECT_EQ(d.padding[ComputedValues::Left].value, 4.f);
   EXPECT_EQ(length(d.height), "auto");
   EXPECT_EQ(colour(computed(document->GetElementById("p")).color), "ffffffff");
}

// The on-screen keyboard's own sheet, as the launcher writes it.
TEST_F(RmlStyleTest, keyboardSheetParsesWithEveryValueUnderstood)
{
   const std::string rml = "<rml><head><style>"
      "body { display: block; position: absolute; left: 4%; bottom: 12dp; width: 92%; padding: 8dp; box-sizing: border-box;"
      " background-color: #171c24f5; border: 2dp #c5a76a; font-family: LatoLatin; font-size: 16dp; color: #f3eee3;"
      " z-index: 100000; tab-index: none; pointer-events: none; }"
      ".row { display: block; width: 100%; height: 35dp; }"
      ".key { display: inline-block; width: 10%; height: 33dp; line-height: 31dp; box-sizing: border-box; text-align: center;"
      " border: 1dp #4a5260; }"
      ".selected { background-color: #c5a76a; color: #16191f; }"
      ".hint { display: block; padding-bottom: 7dp; font-size: 14dp; }"
      "</style></head><body><div id='ck-hint' class='hint'></div><div class='row'><div id='ck-0' class='key selected'>q</div></div></body></rml>";
   // The ratio is set before loading, so the very first styles use it: 12dp becomes 18px, 8dp
   // becomes 12px and the 31dp line height becomes 46.5px.
   context->SetDensityIndependentPixelRatio(1.5f);
   Rml::ElementDocument *document = context->LoadDocumentFromMemory(rml);
   ASSERT_NE(document, nullptr);
   // The streamed message is evaluated only when the check fails, so indexing the first line is
   // never reached with an empty log.
   EXPECT_TRUE(system.lines.empty()) << system.lines[0].message;
   const ComputedValues &body = computed(document);
   EXPECT_EQ(body.position, Style::Position::Absolute);
   EXPECT_EQ(length(body.left), "4%");
   EXPECT_EQ(length(body.bottom), "18px");
   EXPECT_EQ(body.padding[ComputedValues::Right].value, 12.f);
   EXPECT_EQ(body.box_sizing, Style::BoxSizing::BorderBox);
   // The computed family name is lower-cased, whatever case the sheet uses.
   EXPECT_EQ(body.font_family, "latolatin");
   EXPECT_FALSE(body.z_index.auto_);
   EXPECT_EQ(body.z_index.value, 100000);
   EXPECT_EQ(body.tab_index, Style::TabIndex::None);
   EXPECT_EQ(body.pointer_events, Style::PointerEvents::None);
   const ComputedValues &key = computed(document->GetElementById("ck-0"));
   EXPECT_EQ(key.display, Style::Display::InlineBlock);
   EXPECT_EQ(key.line_height, (Style::LineHeight{Style::LineHeight::Length, 46.5f}));
   EXPECT_EQ(key.text_align, Style::TextAlign::Center);
   EXPECT_EQ(colour(key.border_color[ComputedValues::Left]), "4a5260ff");
   // The colour comes from .selected, which beats the one inherited from body.
   EXPECT_EQ(colour(key.color), "16191fff");
   // The key sets no font size or pointer-events itself, so both come from body: 16dp * 1.5 = 24.
   EXPECT_EQ(key.font_size, 24.f);
   EXPECT_EQ(key.pointer_events, Style::PointerEvents::None);
   EXPECT_EQ(computed(document->GetElementById("ck-hint")).font_size, 21.f);
}

struct ValueParseCase {
   const char *declaration;   // set on a div; inherited values are read on its span, the others on the div
   std::function<std::string(const ComputedValues &)> read;
   const char *expected;
};

TEST_F(RmlStyleTest, valueFormsParse)
{
   // The nested span shows whether a value set on the div is passed on. For font-size: 150% it
   // must read 18, the div's result; applying the percentage again on the span would give 27.
   Rml::ElementDocument *document = context->LoadDocumentFromMemory("<rml><body><div id='d'><span id='s'>t</span></div></body></rml>");
   ASSERT_NE(document, nullptr);
   Element *d = document->GetElementById("d");
   const ValueParseCase cases[] = {
      {"color: #abc", [](auto &v) { return colour(v.color); }, "aabbccff"},
      {"color: #abc8", [](auto &v) { return colour(v.color); }, "aabbcc88"},
      {"color: rgb(1, 2, 3)", [](auto &v) { return colour(v.color); }, "010203ff"},
      {"color: rgba(255, 0, 0, 128)", [](auto &v) { return colour(v.color); }, "ff000080"},
      {"color: transparent", [](auto &v) { return colour(v.color); }, "00000000"},
      {"font-family: 'Noto Sans', serif", [](auto &v) { return v.font_family; }, "noto sans"},
      {"font-weight: bold", [](auto &v) { return testing::PrintToString(int(v.font_weight)); }, "700"},
      {"font-weight: 300", [](auto &v) { return testing::PrintToString(int(v.font_weight)); }, "300"},
      {"line-height: 1.5", [](auto &v) { return testing::PrintToString(v.line_height.value) + (v.line_height.type == Style::LineHeight::Number ? "x" : ""); }, "1.5x"},
      {"letter-spacing: -1px", [](auto &v) { return testing::PrintToString(v.letter_spacing); }, "-1"},
      {"text-transform: capitalize", [](auto &v) { return testing::PrintToString(int(v.text_transform)); }, "3"},
      {"-rmlui-direction: rtl", [](auto &v) { return testing::PrintToString(int(v.direction)); }, "2"},
      {"-rmlui-language: \"zh-Hant\"", [](auto &v) { return v.language; }, "zh-Hant"},
      {"transition: opacity 0.5s cubic-in-out", [](auto &v) { return testing::PrintToString(v.transition.duration) + (v.transition.tween == Style::Tween::CubicInOut ? " cubic" : ""); }, "0.5 cubic"},
      {"opacity: 1.7", [](auto &v) { return testing::PrintToString(v.opacity); }, "1"},
      {"font-size: 150%", [](auto &v) { return testing::PrintToString(v.font_size); }, "18"},
      {"border-top: 3px solid", [](auto &v) { return testing::PrintToString(v.border_width[0]) + colour(v.border_color[0]); }, "3ffffffff"},
   };
   for(const ValueParseCase &c : cases)
   {
      const std::string text = c.declaration;
      // Splitting at the first colon leaves the leading space in the value, so SetProperty has to
      // accept " #abc".
      const size_t colon = text.find(':');
      const std::string name = text.substr(0, colon);
      ASSERT_TRUE(d->SetProperty(name, text.substr(colon + 1))) << text;
      context->Update();
      // These three names are the ones in the table that do not inherit, so they are read on the
      // div. A new case with another such property must be added here, or it would be read on the
      // span.
      const bool inherited = name != "transition" && name != "opacity" && name != "border-top";
      EXPECT_EQ(c.read(computed(document->GetElementById(inherited ? "s" : "d"))), c.expected) << text;
      // Several cases set the same property, and a leftover font size would also affect later
      // ones, so each case cleans up after itself.
      d->RemoveProperty(name);
   }
   EXPECT_TRUE(system.lines.empty());
}

TEST_F(RmlStyleTest, fontFaceRuleGivesOneRecordPerRule)
{
   Rml::ElementDocument *document = cascade();
   ASSERT_NE(document, nullptr);
   const std::vector<Rml::FontFaceRecord> &faces = Rml::ElementTree::Header(*document).sheet->font_faces();
   ASSERT_EQ(faces.size(), 1u);
   // The record keeps the family's case as written, unlike the computed font-family. Its sources
   // are already joined to the sheet's folder, in the order they will be listed here.
   EXPECT_EQ(faces[0].family, "Noto Sans");
   EXPECT_EQ(faces[0].style, Style::FontStyle::Italic);
   EXPECT_EQ(faces[0].weight, Style::FontWeight::Bold);
   EXPECT_EQ(faces[0].sources, (Rml::StringList{"sheets/fonts/a.ttf", "sheets/b.ttf"}));
   EXPECT_TRUE(faces[0].fallback_face);
   EXPECT_EQ(faces[0].face_index, 2);
}

TEST_F(RmlStyleTest, classChangeRestylesOnlyTheChangedSubtree)
{
   // .open .leaf stands first but has two classes against one, so it wins over the later .leaf
   // rule inside an open group. The body gets 100 groups of 19 leaves, 2000 elements in all, which
   // makes a restyle of the whole document easy to tell from a local one.
   std::string rml = "<rml><head><style>.open .leaf { color: #ff0000; } .leaf { color: #00ff00; }</style></head><body>";
   for(int group = 0; group < 100; ++group)
   {
      rml += "<div id='g" + std::to_string(group) + "'>";
      for(int leaf = 0; leaf < 19; ++leaf) rml += "<div class='leaf'/>";
      rml += "</div>";
   }
   rml += "</body></rml>";
   Rml::ElementDocument *document = context->LoadDocumentFromMemory(rml);
   ASSERT_NE(document, nullptr);
   Element *group = document->GetElementById("g42");
   group->SetClass("open", true);
   context->Update();
   const Rml::StylePassCounts &pass = Rml::ElementTree::LastStylePass(*context);
   // The changed group and its 19 leaves make 20, and each has to be matched again because its
   // class or an ancestor's class changed.
   EXPECT_EQ(pass.restyled, 20);
   EXPECT_EQ(pass.matched, 20);
   EXPECT_LT(pass.visited, 25);   // the root and the document on the way down
   EXPECT_EQ(colour(computed(group->GetChild(0)).color), "ff0000ff");
   // A leaf in the neighbouring group keeps the plain .leaf colour, so the change did not leak
   // sideways.
   EXPECT_EQ(colour(computed(document->GetElementById("g41")->GetChild(0)).color), "00ff00ff");
}

} // namespace
