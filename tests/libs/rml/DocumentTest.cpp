/*
 * Loads RML documents, from fixture files or from memory, into the context the fixture provides,
 * and compares the resulting element tree with expected tables. The tests share that context and a
 * recording system interface whose log lines, translation inputs and text catalog they read or
 * fill. Elements are reached by id or child index, and the raw pointers obtained stay valid until
 * the context's next update after a removal. A catalog entry therefore has to be set before the
 * load that needs it, and a log or input list cleared before the step whose output is counted.
 */
#include "ElementTree.h"
#include "RmlTestEnv.h"

namespace {

using Rml::Element;

// One expected element. classNames is compared as a whole string, so the order of the classes
// counts as well as their presence, and parentId is compared with the id of the direct parent.
struct ElementCase {
   const char *id;
   const char *tag;
   const char *classNames;
   int         children;   // text nodes count
   const char *parentId;
};

TEST_F(RmlTest, launcherShapedDocumentGivesItsElements)
{
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   // The child counts include text nodes: motd has 3, the text before its br, the br itself and
   // the text after it. The input and the textarea have none, since what the textarea encloses
   // becomes its value attribute and not a text node.
   const ElementCase cases[] = {
      {"topbar", "div", "", 4, "launcher"},
      {"account", "div", "chip signed-in", 2, "topbar"},
      {"account-menu", "div", "menu hidden", 2, "account"},
      {"remember", "div", "menu-item checked", 1, "account-menu"},
      {"gear-languages", "div", "", 0, "gear-menu"},
      {"dl-tier-full", "div", "dl-tier selected", 2, "dl-tiers"},
      {"motd", "p", "", 3, "launcher"},
      {"name-field", "input", "", 0, "launcher"},
      {"notes", "textarea", "", 0, "launcher"},
   };
   for(const ElementCase &c : cases)
   {
      SCOPED_TRACE(c.id);
      Element *e = document->GetElementById(c.id);
      // The lines below dereference the element, so a missing id has to end the test here; the
      // trace names the row that was being checked.
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(e->GetId(), c.id);
      EXPECT_EQ(e->GetTagName(), c.tag);
      EXPECT_EQ(e->GetClassNames(), c.classNames);
      EXPECT_EQ(e->GetNumChildren(), c.children);
      EXPECT_EQ(e->GetParentNode()->GetId(), c.parentId);
      EXPECT_EQ(e->GetOwnerDocument(), document);
   }
   // An id that no element has gives null, and so does the empty string, although text nodes and
   // other elements without an id are in the tree.
   EXPECT_EQ(document->GetElementById("nowhere"), nullptr);
   EXPECT_EQ(document->GetElementById(""), nullptr);

   // The document is its <body>, a child of the root element, which has no parent.
   EXPECT_EQ(document->GetTagName(), "body");
   EXPECT_EQ(document->GetClassNames(), "window frameless");
   Element *root = context->GetRootElement();
   EXPECT_EQ(document->GetParentNode(), root);
   EXPECT_EQ(root->GetParentNode(), nullptr);
   EXPECT_EQ(root->GetNumChildren(), 1);
   EXPECT_EQ(root->GetChild(0), document);
   // An index past the last child or below zero gives null, so callers can probe for a child
   // without reading the count first.
   EXPECT_EQ(root->GetChild(1), nullptr);
   EXPECT_EQ(root->GetChild(-1), nullptr);

   // Self-closing forms, line breaks, character references and entities.
   Element *tier = document->GetElementById("dl-tier-full");
   // The self-closing span ends at its own tag: it stays empty, and the text after it becomes its
   // sibling at index 1 instead of its child.
   EXPECT_EQ(tier->GetChild(0)->GetClassNames(), "radio");
   EXPECT_EQ(tier->GetChild(0)->GetNumChildren(), 0);
   EXPECT_EQ(textOf(tier->GetChild(1)), "Full");
   Element *motd = document->GetElementById("motd");
   EXPECT_EQ(motd->GetChild(1)->GetTagName(), "br");
   EXPECT_EQ(motd->GetChild(2)->GetTagName(), "#text");
   // The br puts neither space nor line break into the collected text, hence "oneline". The braces
   // are written in the fixture as character references, which are decoded after translation and
   // so do not form a marker.
   EXPECT_EQ(textOf(motd), "Line oneline two {not a marker}");
   EXPECT_EQ(textOf(document->GetElementById("win-close")), "\u2715");
   EXPECT_EQ(textOf(document->GetElementById("news-tabs")->GetChild(1)), "Patch & notes");
   EXPECT_EQ(document->GetElementById("name-field")->GetAttribute<Rml::String>("value", ""), "a \"b\"");
   // The textarea's content is decoded like an attribute value before it is stored as one.
   EXPECT_EQ(document->GetElementById("notes")->GetAttribute<Rml::String>("value", ""), "first <line>");

   // The head is kept for the style sheets, in document order; other link types are not sheets.
   const Rml::DocumentHeader &head = Rml::ElementTree::Header(*document);
   EXPECT_EQ(document->GetTitle(), "Varnhollow");
   // Checked with an assertion because the entries are indexed next. A linked sheet holds its file
   // name in text, an inline one holds the style source itself; link tells the two apart, and line
   // is where the entry stands in the document.
   ASSERT_EQ(head.styles.size(), 2u);
   EXPECT_TRUE(head.styles[0].link);
   EXPECT_EQ(head.styles[0].text, "launcher.rcss");
   EXPECT_EQ(head.styles[0].line, 4);
   EXPECT_FALSE(head.styles[1].link);
   EXPECT_NE(head.styles[1].text.find("#btn-play > span"), std::string::npos);
   // Nothing was logged during the load, so none of the forms above counts as an error or a
   // warning.
   EXPECT_TRUE(system.lines.empty());
}

// One attribute read in four ways. A missing attribute and one whose text is no number both give
// the default, so number alone can't tell them apart; present does.
struct AttributeCase {
   const char *id;
   const char *name;
   bool        present;
   const char *text;
   int         number;   // GetAttribute<int> with default -1
};

TEST_F(RmlTest, attributesReadAsTextAndAsNumbers)
{
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   // The default is -1, so the negative sample is -3 to stay distinguishable from it. 99999999999
   // is larger than a 32-bit int can hold (2147483647) and gives the default instead of a clamped
   // or wrapped number. The id and the classes can be read as ordinary attributes too.
   const AttributeCase cases[] = {
      {"win-close", "data-idx", true, "7", 7},
      {"win-close", "data-neg", true, "-3", -3},
      {"win-close", "data-word", true, "abc", -1},
      {"win-close", "data-big", true, "99999999999", -1},
      {"win-close", "data-missing", false, "", -1},
      {"account", "id", true, "account", -1},
      {"remember", "data-action", true, "remember", -1},
      {"account-menu", "class", true, "menu hidden", -1},
   };
   for(const AttributeCase &c : cases)
   {
      SCOPED_TRACE(std::string(c.id) + " " + c.name);
      const Element *e = document->GetElementById(c.id);
      EXPECT_EQ(e->HasAttribute(c.name), c.present);
      EXPECT_EQ(e->GetAttribute(c.name) != nullptr, c.present);
      EXPECT_EQ(e->GetAttribute<Rml::String>(c.name, ""), c.text);
      EXPECT_EQ(e->GetAttribute<int>(c.name, -1), c.number);
   }
}

TEST_F(RmlTest, classesKeepTheOrderTheyWereSetIn)
{
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   Element *account = document->GetElementById("account");
   // Setting a class that is already there changes nothing: after two calls "open" stands once,
   // appended behind the classes from the markup.
   account->SetClass("open", true);
   account->SetClass("open", true);
   EXPECT_EQ(account->GetClassNames(), "chip signed-in open");
   account->SetClass("chip", false);
   // Removing a class the element doesn't have is no error and leaves the others in their order.
   account->SetClass("absent", false);
   EXPECT_EQ(account->GetClassNames(), "signed-in open");
   EXPECT_TRUE(account->IsClassSet("open"));
   EXPECT_FALSE(account->IsClassSet("chip"));
   // The class attribute follows SetClass, so reading it gives the current list and not the text
   // from the markup.
   EXPECT_EQ(account->GetAttribute<Rml::String>("class", ""), "signed-in open");
   account->SetClass("signed-in", false);
   account->SetClass("open", false);
   EXPECT_EQ(account->GetClassNames(), "");
   // When the last class goes, the attribute goes with it; it doesn't stay behind with an empty
   // value.
   EXPECT_FALSE(account->HasAttribute("class"));
}

TEST_F(RmlTest, everyTextNodeIsTranslatedOnceAsWritten)
{
   // Set before the load, because text nodes are translated while the document is being parsed.
   system.catalog["launcher.play.play"] = "Play";
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   // The strings come in document order and undecoded: "&amp;amp;"-style references arrive as the
   // markup has them and markers are still unresolved. The br splits its paragraph into two
   // inputs, "Line one" and "line two ...". A text node translated twice would add an entry and
   // fail the comparison.
   const std::vector<std::string> expected = {
      "Varnhollow", "Guest", "#{launcher.account.remember}", "#{launcher.account.forget}", "&#x2715;",
      "#{launcher.news.tab}", "Patch &amp; notes", "Full", "Line one", "line two &#123;not a marker&#125;",
      "#{launcher.play.play}",
   };
   EXPECT_EQ(system.translationInputs, expected);
   EXPECT_EQ(textOf(document->GetElementById("btn-play")), "Play");
   // This key has no entry in the catalog, so its marker is shown as written.
   EXPECT_EQ(textOf(document->GetElementById("remember")), "#{launcher.account.remember}");
}

struct TranslationCase {
   const char *rml;
   const char *shown;
};

// Translated text is decoded and stays one text node: never markup, never a marker again.
TEST_F(RmlTest, translatedTextIsTextNeverMarkup)
{
   system.catalog["launcher.play.play"] = "Play";
   system.catalog["launcher.bold"] = "<b>x</b>";
   system.catalog["launcher.food"] = "Fish &amp; chips";
   Rml::ElementDocument *document = context->LoadDocumentFromMemory("<rml><body><div id='t'/></body></rml>");
   ASSERT_NE(document, nullptr);
   // The order is translate, then decode. In the second row the braces are references when the
   // translator sees them, so no marker is found, and the marker that decoding produces is left
   // alone. In the last row a bare ampersand, an entity name that isn't decoded, code point zero,
   // a surrogate and a reference without its semicolon all stay as written.
   const TranslationCase cases[] = {
      {"#{launcher.play.play}", "Play"},
      {"#&#123;launcher.play.play&#125;", "#{launcher.play.play}"},
      {"#{launcher.bold}", "<b>x</b>"},
      {"#{launcher.food}", "Fish & chips"},
      {"Tom & Jerry &nbsp; &#0; &#xD800; &#12", "Tom & Jerry &nbsp; &#0; &#xD800; &#12"},
   };
   Element *target = document->GetElementById("t");
   for(const TranslationCase &c : cases)
   {
      SCOPED_TRACE(c.rml);
      // Emptied for each row, so that the comparison below proves one translation call for one
      // text, with the raw RML as its input.
      system.translationInputs.clear();
      target->SetInnerRML(c.rml);
      EXPECT_EQ(system.translationInputs, std::vector<std::string>{c.rml});
      ASSERT_EQ(target->GetNumChildren(), 1);
      EXPECT_EQ(target->GetChild(0)->GetTagName(), "#text");
      EXPECT_EQ(textOf(target), c.shown);
   }
   EXPECT_TRUE(system.lines.empty());
}

// The generated rows of the languages menu and the downloads overlay, as the launcher builds them.
TEST_F(RmlTest, generatedRowsGiveTheirIdsClassesAndAttributes)
{
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   Element *languages = document->GetElementById("gear-languages");
   // The second row carries escaped characters in its id, its action and its text. Each place has
   // to decode them, so the id ends up as "lang-x<", and a decoded "<" must not open a tag.
   languages->SetInnerRML("<div id=\"lang-en\" class=\"menu-item lang current\" data-action=\"lang:en\">English \u2713</div>"
                          "<div id=\"lang-x&lt;\" class=\"menu-item lang\" data-action=\"lang:x&lt;\">a&lt;b&gt;&amp;&#123;c&#125;&quot;d'</div>");
   ASSERT_EQ(languages->GetNumChildren(), 2);
   Element *english = document->GetElementById("lang-en");
   // The new rows are found by id right after the call, with no update in between.
   ASSERT_EQ(english, languages->GetChild(0));
   EXPECT_EQ(english->GetClassNames(), "menu-item lang current");
   EXPECT_EQ(english->GetAttribute<Rml::String>("data-action", ""), "lang:en");
   EXPECT_EQ(textOf(english), "English \u2713");
   Element *escaped = languages->GetChild(1);
   EXPECT_EQ(escaped->GetId(), "lang-x<");
   EXPECT_EQ(escaped->GetAttribute<Rml::String>("data-action", ""), "lang:x<");
   EXPECT_EQ(textOf(escaped), "a<b>&{c}\"d'");
   // A single child: "&lt;b&gt;" became part of the text and did not start an element.
   EXPECT_EQ(escaped->GetNumChildren(), 1);

   Element *tiers = document->GetElementById("dl-tiers");
   // The fixture already has a dl-tier-full. The replaced one still exists until the next update,
   // yet the lookup below has to return the new one.
   tiers->SetInnerRML("<div id=\"dl-tier-full\" class=\"dl-tier selected disabled\" data-tier=\"full\"><span class=\"radio\"/>"
                      "<span class=\"name\">Full</span><span class=\"badge\">Best</span><span class=\"sizes\">42 GB</span>"
                      "<span class=\"desc\">Everything</span><span class=\"reason\">Not enough space</span></div>"
                      "<div id=\"dl-tier-core\" class=\"dl-tier\" data-tier=\"core\"><span class=\"radio\"/>"
                      "<span class=\"name\">Core</span><span class=\"sizes\">9 GB</span></div>");
   ASSERT_EQ(tiers->GetNumChildren(), 2);
   Element *full = document->GetElementById("dl-tier-full");
   EXPECT_EQ(full->GetClassNames(), "dl-tier selected disabled");
   EXPECT_EQ(full->GetAttribute<Rml::String>("data-tier", ""), "full");
   // The expected class of each span by child index; markup order is tree order. The second tier
   // has no badge, so its sizes span is at index 2 instead of 3.
   const char *spans[] = {"radio", "name", "badge", "sizes", "desc", "reason"};
   ASSERT_EQ(full->GetNumChildren(), 6);
   for(int i = 0; i < 6; ++i)
   {
      EXPECT_EQ(full->GetChild(i)->GetTagName(), "span");
      EXPECT_EQ(full->GetChild(i)->GetClassNames(), spans[i]);
   }
   EXPECT_EQ(textOf(full->GetChild(5)), "Not enough space");
   EXPECT_EQ(document->GetElementById("dl-tier-core")->GetChild(2)->GetClassNames(), "sizes");
   EXPECT_TRUE(system.lines.empty());
}

TEST_F(RmlTest, brokenFragmentKeepsTheOldChildren)
{
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   Element *menu = document->GetElementById("account-menu");
   Element *first = menu->GetChild(0);
   // Four ways to fail: a span left open, a b left open, an end tag with no start, and an
   // attribute value without its closing quote.
   for(const char *broken : {"<div>\n<span>x</div>", "<div id='a'>\n\n<b></div>", "</div>", "<div class=\"x></div>"})
   {
      SCOPED_TRACE(broken);
      system.lines.clear();
      menu->SetInnerRML(broken);
      EXPECT_EQ(menu->GetNumChildren(), 2);
      // Comparing the pointer shows that the old children were left in place, not removed and
      // rebuilt with equal content.
      EXPECT_EQ(menu->GetChild(0), first);
      EXPECT_EQ(document->GetElementById("remember"), first);
      ASSERT_EQ(system.lines.size(), 1u);
      EXPECT_EQ(system.lines[0].type, Rml::Log::LT_ERROR);
      EXPECT_NE(system.lines[0].message.find("id=\"account-menu\""), std::string::npos) << system.lines[0].message;
      EXPECT_NE(system.lines[0].message.find("launcher.rml"), std::string::npos) << system.lines[0].message;
      EXPECT_NE(system.lines[0].message.find(", line "), std::string::npos) << system.lines[0].message;
   }
   menu->SetInnerRML("<div>\n\n<b></div>");
   EXPECT_NE(system.lines.back().message.find("line 3"), std::string::npos) << system.lines.back().message;
}

// Removed elements stay readable until the next update, which frees them; shutting down frees everything.
TEST_F(RmlTest, removedElementsAreFreedAtTheNextUpdate)
{
   // Taken before the load, so it holds the elements that exist without a document, and the count
   // must return to it once the document is freed.
   const long before = Rml::ElementTree::LiveElements();
   Rml::ElementDocument *document = loadFixture("launcher.rml");
   ASSERT_NE(document, nullptr);
   Element *menu = document->GetElementById("account-menu");
   Element *row = document->GetElementById("remember");   // 2 elements: the row and its text
   menu->SetInnerRML("<div id='fresh'>new</div>");
   EXPECT_EQ(document->GetElementById("remember"), nullptr);
   // The row has left the tree but is not freed yet: its own data and its text can be read, while
   // its links to parent and document are already null.
   EXPECT_EQ(row->GetId(), "remember");
   EXPECT_EQ(row->GetAttribute<Rml::String>("data-action", ""), "remember");
   EXPECT_EQ(row->GetParentNode(), nullptr);
   EXPECT_EQ(row->GetOwnerDocument(), nullptr);
   EXPECT_EQ(textOf(row), "#{launcher.account.remember}");
   const long loaded = Rml::ElementTree::LiveElements();
   context->Update();
   // The two old rows go, each with one text node, which makes 4. The fresh row was already in the
   // tree when loaded was read, so it doesn't enter the difference.
   EXPECT_EQ(Rml::ElementTree::LiveElements(), loaded - 4);
   EXPECT_EQ(textOf(document->GetElementById("fresh")), "new");

   document->Show();
   document->Close();
   // Close hides the document and takes it out of the root at once; only the freeing waits for the
   // update.
   EXPECT_FALSE(Rml::ElementTree::Shown(*document));
   EXPECT_EQ(context->GetRootElement()->GetNumChildren(), 0);
   EXPECT_EQ(document->GetParentNode(), nullptr);
   // A closed document keeps its own tree whole until it is freed, so lookups in it still work and
   // its elements still name it as their owner.
   EXPECT_EQ(document->GetElementById("fresh")->GetOwnerDocument(), document);
   // Closing twice before the update must not queue the document for freeing a second time.
   document->Close();
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LiveElements(), before);

   // Rows removed and a document closed without an update in between: Shutdown frees them too.
   Rml::ElementDocument *second = loadFixture("launcher.rml");
   ASSERT_NE(second, nullptr);
   // An empty string is valid RML and removes the children.
   second->GetElementById("dl-tiers")->SetInnerRML("");
   loadFixture("sub/small.rml")->Close();
   Rml::Shutdown();
   // Zero and not the earlier count, since Shutdown also frees the context with its root element.
   EXPECT_EQ(Rml::ElementTree::LiveElements(), 0);
}

TEST_F(RmlTest, documentIsHiddenUntilShown)
{
   Rml::ElementDocument *document = loadFixture("sub/small.rml");
   ASSERT_NE(document, nullptr);
   EXPECT_EQ(document->GetSourceURL(), "sub/small.rml");
   EXPECT_FALSE(Rml::ElementTree::Shown(*document));
   document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto, Rml::ScrollFlag::Auto);
   EXPECT_TRUE(Rml::ElementTree::Shown(*document));
   document->Hide();
   EXPECT_FALSE(Rml::ElementTree::Shown(*document));
}

// A row sets either path or rml; a null path selects loading from memory.
struct LoadFailureCase {
   const char *path;   // a fixture, or null to load rml from memory
   const char *rml;
   const char *expected;   // in the one error line
};

TEST_F(RmlTest, unreadableOrBrokenDocumentGivesNullAndOneErrorLine)
{
   // 300 nested elements go past the depth the parser accepts. The string has to outlive the table
   // below, which keeps a pointer into it.
   std::string deep = "<rml><body>";
   for(int i = 0; i < 300; ++i) deep += "<div>";
   for(int i = 0; i < 300; ++i) deep += "</div>";
   deep += "</body></rml>";
   const LoadFailureCase cases[] = {
      {"missing.rml", nullptr, "'missing.rml'"},
      {"broken.rml", nullptr, "broken.rml, line 5"},
      {nullptr, "", "[document from memory], line 1"},
      {nullptr, "<rml>\n<body>\n<p>text</body>\n</rml>", "[document from memory], line 3"},
      {nullptr, "<html><body/></html>", "not <rml>"},
      {nullptr, "<rml><head/></rml>", "no <body>"},
      {nullptr, deep.c_str(), "nested too deeply"},
   };
   const long before = Rml::ElementTree::LiveElements();
   for(const LoadFailureCase &c : cases)
   {
      SCOPED_TRACE(c.path ? c.path : c.rml);
      system.lines.clear();
      Rml::ElementDocument *document = c.path ? context->LoadDocument(c.path) : context->LoadDocumentFromMemory(c.rml);
      EXPECT_EQ(document, nullptr);
      ASSERT_EQ(system.lines.size(), 1u);
      EXPECT_EQ(system.lines[0].type, Rml::Log::LT_ERROR);
      EXPECT_NE(system.lines[0].message.find(c.expected), std::string::npos) << system.lines[0].message;
   }
   // No update has run since the failures, so a failed load has to undo its partly built tree
   // itself and not leave it to later freeing.
   EXPECT_EQ(context->GetRootElement()->GetNumChildren(), 0);
   EXPECT_EQ(Rml::ElementTree::LiveElements(), before);
}

TEST_F(RmlTest, interfacesAreTheProgramsUntilShutdown)
{
   EXPECT_EQ(Rml::GetSystemInterface(), &system);
   EXPECT_EQ(Rml::GetFileInterface(), &files);
   // A refused context gives null and one warning. The same name is accepted at the end, after
   // Shutdown and a new Initialise.
   EXPECT_EQ(Rml::CreateContext("test", {1, 1}), nullptr);
   ASSERT_EQ(system.linesOf(Rml::Log::LT_WARNING).size(), 1u);
   Rml::Log::Message(Rml::Log::LT_DEBUG, "%s %d", "seen", 5);
   EXPECT_EQ(system.lines.back().message, "seen 5");
   EXPECT_EQ(system.lines.back().type, Rml::Log::LT_DEBUG);

   context->SetDimensions({1600, 900});
   context->SetDensityIndependentPixelRatio(1.25f);
   EXPECT_EQ(context->GetDimensions(), Rml::Vector2i(1600, 900));
   EXPECT_EQ(context->GetDensityIndependentPixelRatio(), 1.25f);

   Rml::Shutdown();
   // Shutdown lets go of the program's interfaces, so a later Initialise without setting them
   // again has to supply its own.
   EXPECT_EQ(Rml::GetSystemInterface(), nullptr);
   EXPECT_EQ(Rml::GetFileInterface(), nullptr);
   EXPECT_EQ(Rml::CreateContext("later", {1, 1}), nullptr);
   ASSERT_TRUE(Rml::Initialise());
   EXPECT_NE(Rml::GetSystemInterface(), nullptr);   // the default one
   EXPECT_NE(Rml::CreateContext("test", {1, 1}), nullptr);
}

} // namespace
