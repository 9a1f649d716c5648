// Text labels: their records of every version from tools/guidata (the dropped records of the older
// ones skipped by their count, counts that cannot fit failing), the hit test that passes through a
// TextNoTest, and an empty label with a caret still split for the drawer.
#include "Gui/Text.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Misc/UID.h"

#include "GuiData.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TG {
namespace {

namespace Gd = GuiData;

std::array<std::uint8_t, 16> IdBytes(std::uint8_t k) { std::array<std::uint8_t, 16> id{}; id[0] = 0x51; id[1] = k; return id; }
Bool SameId(const UID &a, const std::array<std::uint8_t, 16> &b) { return std::memcmp(a.b, b.data(), 16) == 0; }

struct TextRecords : ::testing::Test {
   void TearDown() override
   {
      for(Cache *c : {&GuiSkinCache, &TextStyleCache, &ImageCache, &FontCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
   }
   static Bool load(Text &t, const Gd::Bytes &b, Long *left = nullptr)
   {
      File f(b.data(), Long(b.size()));
      const Bool ok = t.load(f, Str());
      if(left) *left = f.left();
      return ok;
   }
};

TEST_F(TextRecords, version7RoundTripsWithItsRichTextAndIds)
{
   Gd::TextFields in;
   in.object.rect = {-0.5f, -0.25f, 0.5f, 0.25f};
   in.wrap = true;
   in.text = u"Label";
   Gd::RichPiece p;
   p.kind = 1; p.text = u"more"; in.rich.push_back(p);
   p = {}; p.kind = 2; p.id = IdBytes(2); in.rich.push_back(p);
   p = {}; p.kind = 3; p.color = {1, 2, 3, 4}; in.rich.push_back(p);
   in.style = IdBytes(30);
   in.skin = IdBytes(31);
   const Gd::Bytes bytes = Gd::Text(7, in);
   Text t;
   ASSERT_TRUE(load(t, bytes));
   EXPECT_EQ(t.type, GO_TEXT);
   EXPECT_TRUE(t.wrap);
   EXPECT_EQ(t.text.length(), 5);
   ASSERT_EQ(t.textRich.elms(), 3);
   EXPECT_TRUE(SameId(ImageCache.id(t.textRich[1].image().elm()), IdBytes(2)));
   EXPECT_TRUE(SameId(TextStyleCache.id(t.textStyle.get()), IdBytes(30)));
   EXPECT_TRUE(SameId(GuiSkinCache.id(t.skin.get()), IdBytes(31)));
   File f;
   f.writeMemBlocks(4096);
   ASSERT_TRUE(t.save(f));
   Gd::Bytes out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   EXPECT_EQ(out, bytes);
}

TEST_F(TextRecords, olderVersionsLoadTheirTextWrapAndStyleAndSkipWhatTheyDropped)
{
   Gd::TextFields in;
   in.wrap = true;
   in.text = u"Old";
   in.style = IdBytes(30);
   in.skin = IdBytes(31);
   in.styleName = u"styles/a.txds";
   in.skinName = u"skins/a.skin";
   in.droppedCount = 2;
   for(std::uint32_t v = 0; v <= 6; v++) {
      SCOPED_TRACE(v);
      Text t;
      Long left = -1;
      Gd::Bytes b = Gd::Text(v, in);
      b.push_back(0xEE);                   // one byte after the record: nothing may read it
      ASSERT_TRUE(load(t, b, &left));
      EXPECT_EQ(left, 1);
      EXPECT_EQ(t.type, GO_TEXT);
      EXPECT_EQ(t.wrap, v >= 2);
      ASSERT_EQ(t.text.length(), 3);
      EXPECT_EQ(t.text.data()[2], Char('d'));
      EXPECT_TRUE(t.textStyle);
      EXPECT_EQ(t.skin.is(), v >= 5);
   }
   // version 6 with three dropped records: the count's byte and exactly 36 bytes after the skin id
   in.droppedCount = 3;
   const Gd::Bytes six = Gd::Text(6, in);
   Gd::Bytes shorter(six.begin(), six.end() - 1);
   Text t;
   EXPECT_FALSE(load(t, shorter));
   Long left = -1;
   ASSERT_TRUE(load(t, six, &left));
   EXPECT_EQ(left, 0);
}

TEST_F(TextRecords, countsThatCannotFitAndBadPiecesClearTheLabel)
{
   struct Case { const char *name; std::uint32_t version; Gd::TextFields fields; };
   Gd::TextFields base;
   base.text = u"x";
   Case cases[] = {{"v6 2^31 dropped records", 6, base}, {"v4 2^31 dropped records", 4, base}, {"v3 2^31 dropped records", 3, base},
                   {"v7 kind 9", 7, base}, {"v7 rich version 1", 7, base}, {"v7 2^31 pieces", 7, base}};
   for(Int i = 0; i < 3; i++) cases[i].fields.droppedCount = 0x80000000u;
   Gd::RichPiece p; p.kind = 9;
   cases[3].fields.rich.push_back(p);
   cases[4].fields.richVersion = 1;
   cases[5].fields.richCount = 0x80000000u;
   for(Case &c : cases) {
      SCOPED_TRACE(c.name);
      // the writer would write 2^31 records: write none and let the count speak
      const std::uint32_t count = c.fields.droppedCount;
      c.fields.droppedCount = 0;
      Gd::Bytes b = Gd::Text(c.version, c.fields);
      if(count) {
         // the count sits right before the (absent) records at the end
         if(c.version == 6) { b.pop_back(); for(const std::uint8_t x : {0x80, 0x80, 0x80, 0x80, 0x08}) b.push_back(x); }
         else { b.resize(b.size() - 4); for(const std::uint8_t x : {0, 0, 0, 0x80}) b.push_back(x); }
      }
      Text t;
      t.wrap = true;
      t.text = u"before";
      EXPECT_FALSE(load(t, b));
      EXPECT_EQ(t.type, GO_NONE);
      EXPECT_EQ(t.text.length(), 0);
      EXPECT_FALSE(t.wrap);
   }
   Text t;
   EXPECT_FALSE(load(t, Gd::Text(8, base))) << "an unknown version";
}

TEST(TextLabels, theHitTestFindsATextAndPassesThroughATextNoTest)
{
   Desktop desk, *before = GUI.desktop;
   desk.rect = {{-1, -1}, {1, 1}};
   Text label;
   TextNoTest body;
   for(Text *t : {static_cast<Text *>(&label), static_cast<Text *>(&body)}) {
      t->type = GO_TEXT;
      t->visible = true;
      t->rect = {{-0.5f, -0.5f}, {0.5f, 0.5f}};
      desk.childList.add(*t, desk);
   }
   desk.activate();
   EXPECT_EQ(GUI.test({0, 0}), &label);    // the label under the body on top
   desk.childList.remove(label);
   EXPECT_EQ(GUI.test({0, 0}), &desk);
   desk.childList.clear();
   GUI.kb = GUI.kbWindow = GUI.menu = nullptr;
   GUI.desktop = before;
}

// The engine pak's text style: an empty label splits only when its style shows a caret.
TEST(TextLabels, anEmptyTextWithACaretStillReachesTheSplitter)
{
   ASSERT_TRUE(Paks.add(ENGINE_PAK));
   {
      Text t;
      t.type = GO_TEXT;
      t.visible = true;
      t.rect = {{-0.5f, -0.1f}, {0.5f, 0.1f}};
      t.textRich.setNum(1);                // a piece that shows nothing: an empty text
      t.textRich[0].setKind(TEXT_PART_TEXT);
      GuiSkinPtr skin;
      skin.requireId(GUI.defaultSkinId);
      ASSERT_TRUE(skin && skin->text);
      t.skin = skin;
      TextStyle &style = *skin->text;
      TextEdit edit;
      edit.cursor = -1;
      style.edit = &edit;
      GuiTextLines.del();
      t.draw(GuiPC{});
      EXPECT_EQ(GuiTextLines.elms(), 0) << "nothing to show, no caret: not split";
      edit.cursor = 0;
      t.draw(GuiPC{});
      EXPECT_GT(GuiTextLines.elms(), 0) << "the caret's line";
      style.edit = nullptr;
      GuiTextLines.del();
      D.clip(nullptr);                     // the label set the display's clip to its context's
   }
   for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
   Paks.del();
}

} // namespace
} // namespace TG
