#include <map>

#include "ElementTree.h"
#include "RmlTestEnv.h"

namespace {

// The stub font: each code point advances half the size, a line is 1.25 sizes. At 16px a
// character is 8px wide and a line 20px high.
struct BoxCase {
   const char *id;
   float       x, y, width, height;   // border box, context pixels
};

struct PieceCase {
   const char *id;
   int         piece;
   const char *text;
   float       x, y;
};

class RmlLayoutTest : public RmlTest {
protected:
   void SetUp() override
   {
      RmlTest::SetUp();
      context->SetDimensions({800, 600});
      document = loadFixture("layout.rml");
      ASSERT_NE(document, nullptr);
      context->Update();
      ASSERT_EQ(Rml::ElementTree::LastLayout(*context).documents, 1);
      for(const LoggedLine &line : system.lines) ADD_FAILURE() << line.message;
   }

   const Rml::TextPiece &piece(const char *id, int n)
   {
      const Rml::Element *text = document->GetElementById(id)->GetChild(0);
      const Rml::ElementLayout &layout = Rml::ElementTree::Layout(*text);
      EXPECT_LT(size_t(n), layout.pieces.size()) << id;
      return layout.pieces.at(size_t(n));
   }

   Rml::ElementDocument *document = nullptr;
};

TEST_F(RmlLayoutTest, boxesMatchTheirGoldenRectangles)
{
   const BoxCase cases[] = {
      {"stack", 5, 5, 424, 74},     // 400 wide, 10 padding, 2 border; two blocks inside
      {"a", 17, 17, 400, 30},       // block stacking, auto width
      {"b", 24, 47, 200, 20},       // 50% of 400, margin-left 7
      {"cb", 0, 84, 130, 80},       // content-box: 100 + 2 x (10 + 5)
      {"bb", 0, 164, 100, 50},      // border-box: 100 in all
      {"wrap", 0, 214, 100, 40},    // "aaaa bbbb" then "cccc"
      {"line", 0, 254, 300, 30},    // the inline block sets the line's height
      {"ib", 24, 254, 40, 30},      // "ab " then the block
      {"brk", 0, 284, 800, 40},
      {"num", 0, 324, 800, 32},     // line-height 2 x 16
      {"len", 0, 356, 800, 25},
      {"pos", 3, 425, 210, 110},    // relative: moved by 3, 4 after flow at 421
      {"abs1", 13, 445, 30, 10},    // 10, 20 into the padding box of #pos
      {"abs3", 14, 447, 5, 5},      // and 1, 2 into that of #abs1
      {"abs2", 98, 514, 105, 10},   // right 10, bottom 10% of the 110 padding box, 50% wide
   };
   for(const BoxCase &c : cases)
   {
      const Rml::Element *e = document->GetElementById(c.id);
      const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border);
      const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
      EXPECT_EQ((std::vector<float>{at.x, at.y, size.x, size.y}), (std::vector<float>{c.x, c.y, c.width, c.height})) << c.id;
   }
}

TEST_F(RmlLayoutTest, wordsFlowIntoLines)
{
   const PieceCase cases[] = {
      {"wrap", 0, "aaaa", 0, 214}, {"wrap", 1, "bbbb", 40, 214}, {"wrap", 2, "cccc", 0, 234},
      {"line", 0, "ab", 0, 254},
      {"brk", 0, "one", 0, 284},
      {"center", 0, "ab", 42, 381}, {"right", 0, "ab", 84, 401},
   };
   for(const PieceCase &c : cases)
   {
      const Rml::TextPiece &p = piece(c.id, c.piece);
      EXPECT_EQ(p.text, c.text) << c.id;
      EXPECT_EQ(p.position, Rml::Vector2f(c.x, c.y)) << c.id << " " << c.text;
   }
   const Rml::ElementLayout &after = Rml::ElementTree::Layout(*document->GetElementById("line")->GetChild(2));
   ASSERT_EQ(after.pieces.size(), 1u);
   EXPECT_EQ(after.pieces[0].position, Rml::Vector2f(72, 254));   // after the 40px block and a space
   const Rml::ElementLayout &two = Rml::ElementTree::Layout(*document->GetElementById("brk")->GetChild(2));
   EXPECT_EQ(two.pieces.at(0).position, Rml::Vector2f(0, 304));
}

TEST_F(RmlLayoutTest, offsetsAreFromTheOffsetParent)
{
   const Rml::Element *tabs = document->GetElementById("news-tabs");
   const Rml::Element *active = tabs->GetChild(1);
   ASSERT_TRUE(active->IsClassSet("active"));
   EXPECT_EQ(active->GetOffsetParent(), document);
   EXPECT_EQ(active->GetOffsetLeft(), 4 * 8 + 24);   // after "News" and its padding; no blank between the tabs
   EXPECT_EQ(active->GetBox().GetSize(Rml::BoxArea::Border).x, 7 * 8 + 24);
   const Rml::Element *abs3 = document->GetElementById("abs3");
   EXPECT_EQ(abs3->GetOffsetParent(), document->GetElementById("abs1"));
   EXPECT_EQ(abs3->GetOffsetLeft(), 1);
   EXPECT_EQ(abs3->GetOffsetTop(), 2);
   EXPECT_EQ(document->GetElementById("abs1")->GetOffsetLeft(), 10);

   const Rml::ElementLayout &scroller = Rml::ElementTree::Layout(*document->GetElementById("scroller"));
   EXPECT_TRUE(scroller.clips);
   const Rml::Vector2f at = document->GetElementById("scroller")->GetAbsoluteOffset(Rml::BoxArea::Padding);
   EXPECT_EQ(scroller.clip, Rml::Rectanglef::FromPositionSize(at, {108, 58}));
   EXPECT_EQ(scroller.scroll_max, Rml::Vector2f(150 + 8 - 108, 200 + 8 - 58));

   // An inline element's box is the bounds of its words; one not displayed has none.
   const Rml::Element *spanned = document->GetElementById("spanned");
   const Rml::Element *sp = document->GetElementById("sp");
   EXPECT_EQ(sp->GetAbsoluteOffset(), spanned->GetAbsoluteOffset() + Rml::Vector2f(24, 0));
   EXPECT_EQ(sp->GetOffsetLeft(), 24);
   EXPECT_EQ(sp->GetBox().GetSize().x, 2 * 16 + 8);
   EXPECT_EQ(document->GetElementById("gone")->GetBox().GetSize(Rml::BoxArea::Border), Rml::Vector2f(0, 0));
}

// An inline element's horizontal margin, border and padding stand beside its words on the line,
// as the Downloads overlay's rows and the legal links rely on; its box is its words with its
// padding and border around them.
using RmlInlineEdges = RmlTest;

TEST_F(RmlInlineEdges, marginsBordersAndPaddingOfInlineElementsTakeRoomOnTheLine)
{
   context->SetDimensions({800, 600});
   Rml::ElementDocument *const document = context->LoadDocumentFromMemory(
      "<rml><head><style>body { font-family: Stub; font-size: 16px; }"
      ".m { margin-left: 10px; margin-right: 6px; } .p { padding: 3px 5px; border: 2px #ffffff; } #narrow { width: 70px; }</style></head><body>"
      "<div id=\"row\"><span id=\"name\">Full</span><span id=\"sizes\" class=\"m\">740 KB</span>x</div>"
      "<div id=\"boxed\">a<span id=\"pad\" class=\"p\">bc</span>d</div>"
      "<div id=\"empty\">a<span class=\"m\"></span>b</div>"
      "<div id=\"narrow\">aaaa<span id=\"wraps\" class=\"m\">bbbb</span></div>"
      "</body></rml>");
   ASSERT_NE(document, nullptr);
   document->Show();
   context->Update();
   const auto at = [&](const char *id, int child, size_t n) {
      const Rml::ElementLayout &layout = Rml::ElementTree::Layout(*document->GetElementById(id)->GetChild(child));
      EXPECT_LT(n, layout.pieces.size()) << id;
      return n < layout.pieces.size() ? layout.pieces[n].position : Rml::Vector2f(-1, -1);
   };
   // A character is 8 px wide and a line 20 px high at 16 px.
   const struct { const char *id; int child; size_t piece; float x, y; } pieces[] = {
      {"name", 0, 0, 0, 0},       // "Full"
      {"sizes", 0, 0, 42, 0},     // "740": after "Full" and the 10 px margin
      {"sizes", 0, 1, 74, 0},     // "KB": a space after it
      {"row", 2, 0, 96, 0},       // "x": after "KB" and the 6 px margin
      {"boxed", 2, 0, 38, 20},    // "d": after "bc" and 5 + 2 on either side
      {"pad", 0, 0, 15, 20},      // "bc"
      {"empty", 2, 0, 24, 40},    // "b": an empty span still takes its margins
      {"wraps", 0, 0, 10, 80},    // "bbbb" does not fit beside "aaaa" with its margin: the margin goes with it
   };
   for(const auto &p : pieces) EXPECT_EQ(at(p.id, p.child, p.piece), Rml::Vector2f(p.x, p.y)) << p.id << " " << p.piece;

   const Rml::Element *const sizes = document->GetElementById("sizes");
   EXPECT_EQ(sizes->GetAbsoluteOffset(Rml::BoxArea::Border).x, 42);
   EXPECT_EQ(sizes->GetBox().GetSize(Rml::BoxArea::Border).x, 48);
   const Rml::Element *const pad = document->GetElementById("pad");
   EXPECT_EQ(pad->GetAbsoluteOffset(Rml::BoxArea::Border), Rml::Vector2f(8, 20 - 5));
   EXPECT_EQ(pad->GetAbsoluteOffset(Rml::BoxArea::Content).x, 15);
   EXPECT_EQ(pad->GetBox().GetSize(Rml::BoxArea::Border).x, 16 + 2 * (5 + 2));
}

TEST_F(RmlLayoutTest, updatesLayOutOnlyWhatChanged)
{
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 0);
   context->SetDimensions({800, 600});
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 0);
   context->SetDimensions({1024, 768});
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 1);
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 0);
   EXPECT_EQ(document->GetElementById("brk")->GetBox().GetSize(Rml::BoxArea::Border).x, 1024);

   document->GetElementById("b")->SetProperty("width", "10px");
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 1);
   EXPECT_EQ(document->GetElementById("b")->GetBox().GetSize().x, 10);
   document->GetElementById("b")->SetClass("unstyled", true);   // no rule: the values stay
   context->Update();
   EXPECT_EQ(Rml::ElementTree::LastLayout(*context).documents, 0);
}

} // namespace

namespace {

// Every box and every word of a document, in tree order.
std::vector<float> layoutOf(const Rml::Element &e)
{
   const Rml::ElementLayout &l = Rml::ElementTree::Layout(e);
   const Rml::Vector2f at = e.GetAbsoluteOffset(Rml::BoxArea::Border);
   const Rml::Vector2f size = e.GetBox().GetSize(Rml::BoxArea::Border);
   std::vector<float> all = {at.x, at.y, size.x, size.y};
   for(const Rml::TextPiece &piece : l.pieces) all.insert(all.end(), {piece.position.x, piece.position.y, piece.width});
   for(int i = 0; i < e.GetNumChildren(); ++i)
   {
      const std::vector<float> child = layoutOf(*e.GetChild(i));
      all.insert(all.end(), child.begin(), child.end());
   }
   return all;
}

int passesOf(const Rml::Element &e) { return Rml::ElementTree::Layout(e).passes; }

TEST_F(RmlLayoutTest, aChangeLaysOutOnlyWhatItAffectsAndMatchesAFullLayout)
{
   struct Change {
      const char *name;
      void (*apply)(Rml::ElementDocument &);
      std::vector<const char *> again, kept;   // laid out again by the change, and not
   };
   const Change changes[] = {
      {"block width", [](Rml::ElementDocument &d) { d.GetElementById("b")->SetProperty("width", "10px"); },
       {"stack", "b"}, {"a", "cb", "wrap", "pos", "abs1", "abs3", "scroller", "tall"}},
      {"text", [](Rml::ElementDocument &d) { d.GetElementById("wrap")->SetInnerRML("aaaa bbbb cccc dddd eeee"); },
       {"wrap"}, {"stack", "a", "b", "line", "ib", "pos", "abs1"}},
      {"absolute box", [](Rml::ElementDocument &d) { d.GetElementById("abs1")->SetProperty("height", "40px"); },
       {"pos", "abs1"}, {"abs2", "stack", "wrap", "line"}},
      {"inline block in a line", [](Rml::ElementDocument &d) { d.GetElementById("ib")->SetProperty("width", "80px"); },
       {"line", "ib"}, {"stack", "wrap", "pos", "brk"}},
   };
   for(const Change &change : changes)
   {
      std::map<std::string, int> before;
      for(const char *id : change.again) before[id] = passesOf(*document->GetElementById(id));
      for(const char *id : change.kept) before[id] = passesOf(*document->GetElementById(id));
      change.apply(*document);
      context->Update();
      for(const char *id : change.again) EXPECT_GT(passesOf(*document->GetElementById(id)), before[id]) << change.name << ": " << id;
      for(const char *id : change.kept) EXPECT_EQ(passesOf(*document->GetElementById(id)), before[id]) << change.name << ": " << id;
      EXPECT_LT(Rml::ElementTree::LastLayout(*context).boxes, 12) << change.name;

      const std::vector<float> incremental = layoutOf(*document);
      Rml::ElementTree::RelayoutAll(*context);
      context->Update();
      EXPECT_GT(Rml::ElementTree::LastLayout(*context).boxes, 20) << change.name;
      EXPECT_EQ(incremental, layoutOf(*document)) << change.name;
   }
}

} // namespace
