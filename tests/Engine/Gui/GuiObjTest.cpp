// The GUI object base: what its positioning, visibility and child list tell the parent, its
// hit test, its record in every version and the copy of its rich description.
#include "Gui/GuiObj.h"

#include "File/Cache.h"
#include "File/File.h"
#include "Gui/Font.h"
#include "Gui/PanelImage.h"

#include "GuiData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace TG {
namespace {

namespace Gd = GuiData;

// One call of childRectChanged, kept by value. A null rectangle is stored as an empty Rect, so
// hadOld and hadNew are what tells "no rectangle" from a real rectangle of zero size.
struct Notice {
   bool   hadOld, hadNew;
   Rect   oldRect, newRect;
   GuiObj *child;
};

// A desktop-kind container that records what its children tell it.
struct SpyParent : GuiObjContainer {
   std::vector<Notice> notices;
   SpyParent() { type = GO_DESKTOP; visible = true; rect = {{-1, -1}, {1, 1}}; }
   void childRectChanged(const Rect *o, const Rect *n, GuiObj &c) override
   {
      // The pointed-to rectangles are copied here because the tests look at them only after the
      // call that sent them has returned.
      notices.push_back({o != nullptr, n != nullptr, o ? *o : Rect{}, n ? *n : Rect{}, &c});
   }
};

// A child of kind GO_BUTTON that counts the calls of its hooks and lets a test choose the answer
// of ownFocusFlag. Many expectations below are worked out from its starting rectangle, 0..2 by
// 0..1, and from its starting visible.
struct SpyChild : GuiObj {
   int deactivations = 0, parentNotices = 0;
   bool focusFlag = false;
   SpyChild() { type = GO_BUTTON; visible = true; rect = {{0, 0}, {2, 1}}; }
   void deactivate() override { deactivations++; }
   void parentClientRectChanged(const Rect *, const Rect *) override { parentNotices++; }
   Bool ownFocusFlag()const override { return focusFlag; }
};

bool Same(const Rect &a, const Rect &b)
{
   // Exact comparison without a tolerance: the coordinates used here are halves, quarters and
   // whole numbers, which floats hold exactly. A NaN edge makes the result false.
   return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
}

// The child is declared after the parent, so it is destroyed first and takes itself off a list
// that still exists.
struct GuiObjBase : ::testing::Test {
   SpyParent parent;
   SpyChild  child;
   void SetUp() override { parent.childList.add(child, parent); }
};

TEST_F(GuiObjBase, UnchangedRectanglesAndZeroMovesSendNothing)
{
   const Flt nan = std::numeric_limits<Flt>::quiet_NaN();
   child.setRect(child.rect);
   // Only the left edge differs, and it is NaN, so a test written as "not equal" would take this
   // for a change and send a notice.
   child.setRect(Rect{{nan, 0}, {2, 1}});  // NaN in the new rectangle counts as equal
   child.rect.max.y = nan;
   child.setRect(Rect{{0, 0}, {2, 5}});    // and in the stored one
   // Negative zero compares equal to zero, so this counts as no movement.
   child.move({-0.0f, 0.0f});
   EXPECT_TRUE(parent.notices.empty());
   EXPECT_EQ(child.rect.max.x, 2);
}

TEST_F(GuiObjBase, RectangleChangesTellTheParentOldAndNew)
{
   child.setRect(Rect{{1, 1}, {3, 2}});
   ASSERT_EQ(parent.notices.size(), 1u);
   EXPECT_TRUE(Same(parent.notices[0].oldRect, Rect{{0, 0}, {2, 1}}));
   EXPECT_TRUE(Same(parent.notices[0].newRect, Rect{{1, 1}, {3, 2}}));
   EXPECT_EQ(parent.notices[0].child, &child);

   child.move({0.5f, -1});
   ASSERT_EQ(parent.notices.size(), 2u);
   // (1, 1)-(3, 2) moved by (0.5, -1): both corners shift and the size stays 2 by 1.
   EXPECT_TRUE(Same(child.rect, Rect{{1.5f, 0}, {3.5f, 1}}));

   child.visible = false;                  // hidden: both rectangles null
   child.move({1, 0});
   // A hidden child still sends its notice. The parent hears that something moved but gets no area
   // for it.
   ASSERT_EQ(parent.notices.size(), 3u);
   EXPECT_FALSE(parent.notices[2].hadOld);
   EXPECT_FALSE(parent.notices[2].hadNew);
}

TEST_F(GuiObjBase, SetSizeKeepsLeftAndTopAndClampsNegatives)
{
   child.rect = {{1, -2}, {4, 3}};
   child.setSize({-5, 2});
   // y grows upwards, so the top is max.y = 3 and the height 2 puts min.y at 1. The width -5
   // becomes 0, which leaves max.x on the left edge at 1.
   EXPECT_TRUE(Same(child.rect, Rect{{1, 1}, {1, 3}}));
}

TEST_F(GuiObjBase, PositionFamilyPutsItsReferencePointOnThePoint)
{
   // Pointers to members let one loop run the whole family. For setPos the left top corner lands
   // on (10, 20), so x runs 10..12 and y 19..20; setPosC puts the middle there, giving 9..11 and
   // 19.5..20.5.
   struct Case { void (GuiObj::*set)(const Vec2 &); Rect expected; };
   // rect 0..2 x 0..1 placed at (10, 20)
   const Case cases[] = {
      {&GuiObj::setPos  , {{10, 19}, {12, 20}}},
      {&GuiObj::setPosRU, {{ 8, 19}, {10, 20}}},
      {&GuiObj::setPosLD, {{10, 20}, {12, 21}}},
      {&GuiObj::setPosL , {{10, 19.5f}, {12, 20.5f}}},
      {&GuiObj::setPosR , {{ 8, 19.5f}, {10, 20.5f}}},
      {&GuiObj::setPosD , {{ 9, 20}, {11, 21}}},
      {&GuiObj::setPosU , {{ 9, 19}, {11, 20}}},
      {&GuiObj::setPosC , {{ 9, 19.5f}, {11, 20.5f}}},
   };
   for(const Case &c : cases) {
      // Each case starts from the same rectangle, so a wrong result can't carry over into the next
      // one.
      child.rect = {{0, 0}, {2, 1}};
      (child.*c.set)({10, 20});
      EXPECT_TRUE(Same(child.rect, c.expected)) << child.rect.min.x << ", " << child.rect.min.y;
   }
}

TEST_F(GuiObjBase, ShowAndHideGuardTheirStates)
{
   child.hide();
   EXPECT_EQ(child.deactivations, 1);
   ASSERT_EQ(parent.notices.size(), 1u);
   EXPECT_TRUE(parent.notices[0].hadOld);
   EXPECT_FALSE(parent.notices[0].hadNew);

   child.hide();                           // already hidden: nothing
   EXPECT_EQ(child.deactivations, 1);
   EXPECT_EQ(parent.notices.size(), 1u);

   child.type = GO_NONE;                   // not created: stays hidden
   child.show();
   EXPECT_FALSE(child.visible);
   child.type = GO_BUTTON;
   child.show();
   EXPECT_TRUE(child.visible);
   // Two notices in all: the hide and this show. The refused show of the GO_NONE object therefore
   // sent none.
   ASSERT_EQ(parent.notices.size(), 2u);
   EXPECT_FALSE(parent.notices[1].hadOld);
   EXPECT_TRUE(parent.notices[1].hadNew);
}

TEST_F(GuiObjBase, ParentRectangleChangeReachesChildrenAndRemovalNotifies)
{
   parent.setRect(Rect{{-2, -1}, {2, 1}});
   EXPECT_EQ(child.parentNotices, 1);

   parent.removeChild(child);
   EXPECT_EQ(child.parent(), nullptr);
   EXPECT_EQ(parent.childList.elms(), 0);
   EXPECT_EQ(child.deactivations, 1);
   // The single notice is the removal's. The parent's own change of rectangle went down to the
   // child and caused no notice back.
   ASSERT_EQ(parent.notices.size(), 1u);
   EXPECT_TRUE(parent.notices[0].hadOld);
   parent.removeChild(child);              // not there: no notice
   EXPECT_EQ(parent.notices.size(), 1u);
}

TEST_F(GuiObjBase, DelUnlistsAndClears)
{
   // Each field is given a value other than its cleared one first, so the checks below can tell
   // that del reset it.
   child.desc = "tip";
   child.user = 7;
   child.layer = 1;
   child.del();
   EXPECT_EQ(parent.childList.elms(), 0);
   EXPECT_EQ(child.parent(), nullptr);
   EXPECT_EQ(child.type, GO_NONE);
   EXPECT_FALSE(child.visible);
   EXPECT_EQ(child.user, 0u);
   EXPECT_EQ(child.layer, 0);
   EXPECT_EQ(child.desc.length(), 0);
   EXPECT_TRUE(Same(child.rect, Rect{}));
}

TEST_F(GuiObjBase, DestroyingAChildUnlistsItAndDestroyingTheParentUnparents)
{
   {
      SpyChild other;
      parent.childList.add(other, parent);
      EXPECT_EQ(parent.childList.elms(), 2);
   }
   EXPECT_EQ(parent.childList.elms(), 1);
   // The parent is on the heap so that it can go before its child, the reverse of the fixture's
   // order. The child must then hold no pointer to it.
   auto *p = new SpyParent;
   p->childList.add(child, *p);
   delete p;
   EXPECT_EQ(child.parent(), nullptr);
}

TEST_F(GuiObjBase, HitTestAgainstOffsetAndClipChildrenLastFirst)
{
   SpyChild top;
   top.rect = {{1, 0}, {3, 1}};
   parent.childList.add(top, parent);
   GuiPC gpc;
   // The offset shifts both rectangles right by 1: child covers x 1..3 and top covers 2..4, of
   // which the clip leaves 2..3.5.
   gpc.offset = {1, 0};
   gpc.clip   = {{-1, -1}, {3.5f, 1}};
   GuiObj *window = nullptr;
   EXPECT_EQ(parent.childList.test(gpc, {2.5f, 0.5f}, window), &top);   // both cover it: the last one wins
   EXPECT_EQ(parent.childList.test(gpc, {1.5f, 0.5f}, window), &child);
   EXPECT_EQ(parent.childList.test(gpc, {3.8f, 0.5f}, window), nullptr); // inside top, outside the clip
   EXPECT_EQ(parent.childList.test(gpc, {0.5f, 0.5f}, window), nullptr); // left of the offset rectangle
   top.visible = false;
   EXPECT_EQ(parent.childList.test(gpc, {2.5f, 0.5f}, window), &child);
   // Neither object hit is a window, so the output argument keeps its null through all the calls.
   EXPECT_EQ(window, nullptr);
}

TEST(GuiObjKinds, KeyboardFocusByKind)
{
   struct Case { Byte type; bool flag, visible, disabled, expected; };
   // Columns: kind, own focus flag, visible, disabled, expected. Kind 1 needs its flag, kinds 4
   // and 17 take the focus without it, and the kinds in the last row refuse even with it. Being
   // hidden or disabled rules out an object that would otherwise qualify.
   const Case cases[] = {
      {1, true, true, false, true}, {1, false, true, false, false}, {1, true, false, false, false}, {1, true, true, true, false},
      {13, true, true, false, true}, {4, false, true, false, true}, {17, false, true, false, true}, {19, false, true, true, false},
      {0, true, true, false, false}, {6, true, true, false, false}, {15, true, true, false, false}, {10, true, true, false, false},
   };
   for(const Case &c : cases) {
      SpyChild o;
      o.type = c.type; o.focusFlag = c.flag; o.visible = c.visible; o.disabled = c.disabled;
      EXPECT_EQ(o.canTakeKeyboardFocus(), c.expected) << int(c.type);
   }
}

TEST(GuiObjKinds, StackingAndRaise)
{
   SpyParent desk;
   SpyChild a, b, c;
   a.layer = 1;                            // a window above plain objects
   desk.childList.add(a, desk);
   desk.childList.add(b, desk);
   desk.childList.add(c, desk);
   // Cleared after the additions, so that the check below sees only what raise did.
   desk.childList.changed = false;
   desk.childList.raise(a);                // passes b and c (lower layer): on top
   EXPECT_EQ(desk.childList[2], &a);
   EXPECT_TRUE(desk.childList.changed);
   desk.childList.raise(b);                // equal layer with c: one place up, then a's higher layer stops it
   // From b, c, a: b passes c and stops below a, which gives c, b, a.
   EXPECT_EQ(desk.childList[0], &c);
   EXPECT_EQ(desk.childList[1], &b);

   SpyChild m1, m2;                        // menus: fewer ancestors compare greater
   m1.type = m2.type = GO_MENU;
   desk.childList.add(m1, desk);
   // m2 was never listed and has no ancestor, while m1 has the desktop, so m2 compares greater.
   EXPECT_GT(GuiObj::compareStacking(m2, m1), 0);
   EXPECT_LT(GuiObj::compareStacking(b, a), 0);
}

TEST(GuiObjKinds, LocalClientRect)
{
   SpyParent desk;
   EXPECT_TRUE(Same(desk.localClientRect(), Rect{{-1, -1}, {1, 1}}));
   SpyChild b;
   b.rect = {{0.5f, 0.25f}, {2.5f, 1}};
   // For a button the origin is its own left top corner, with y going down from 0: width 2 and
   // height 0.75 give (0, -0.75)-(2, 0).
   EXPECT_TRUE(Same(b.localClientRect(), Rect{{0, -0.75f}, {2, 0}}));
}

// ---------------------------------------------------------------------------------------------
// records

Bool Load(GuiObj &o, const Gd::Bytes &b)
{
   // The length is the vector's own, so a cut record ends for the reader exactly where its bytes
   // do.
   File f(b.data(), Long(b.size()));
   return o.load(f);
}

TEST(GuiObjRecord, CurrentVersionRoundTrips)
{
   SpyChild o;
   o.disabled = true;
   o.rect = {{-0.5f, 0.25f}, {1.5f, 2}};
   // The last character doesn't fit in one byte, so it survives only if the text is stored in
   // 16-bit units.
   o.desc = u"tip \u0416";
   File f;
   f.writeMemBlocks(256);
   ASSERT_TRUE(o.save(f));
   EXPECT_EQ(f.size(), 19 + 1 + 10);       // head, then the text's length and its five UTF-16 units
   f.setPos(0);
   SpyChild back;
   // SpyChild starts visible; hiding it first makes the check below depend on what load read.
   back.visible = false;
   ASSERT_TRUE(back.load(f));
   EXPECT_TRUE(back.visible);
   EXPECT_TRUE(back.disabled);
   EXPECT_TRUE(Same(back.rect, o.rect));
   EXPECT_EQ(back.desc.length(), 5);
   EXPECT_EQ(back.desc[4], Char(0x416));
}

TEST(GuiObjRecord, EveryOlderVersionLoads)
{
   Gd::ObjectFields fields;
   fields.visible = false;
   fields.disabled = true;
   // Four different numbers, so that swapped edges would show up in any version.
   fields.rect = {1, 2, 3, 4};
   fields.desc = u"hint";
   for(std::uint32_t v = 0; v <= 4; v++) {
      SpyChild o;
      ASSERT_TRUE(Load(o, Gd::Object(v, fields))) << v;
      EXPECT_FALSE(o.visible) << v;        // versions 0-2 store "hidden" 1
      EXPECT_TRUE(o.disabled) << v;
      EXPECT_TRUE(Same(o.rect, Rect{{1, 2}, {3, 4}})) << v;
      EXPECT_EQ(o.desc.length(), v == 0 ? 0 : 4) << v;
      // Version 0 leaves the text empty, so there is no fourth character to look at.
      if(v) { EXPECT_EQ(o.desc[3], Char('t')) << v; }
   }
}

TEST(GuiObjRecord, UnknownVersionAndShortRecordsFail)
{
   SpyChild o;
   o.desc = "keep";
   Gd::Bytes b = Gd::Object(4, {});
   // One above the highest version loaded in these tests. The checks after it require that a
   // refused version leaves visibility, rectangle and text as they were.
   b[0] = 5;
   EXPECT_FALSE(Load(o, b));
   EXPECT_TRUE(o.visible);
   EXPECT_TRUE(Same(o.rect, Rect{{0, 0}, {2, 1}}));
   EXPECT_EQ(o.desc.length(), 4);

   Gd::ObjectFields fields;
   fields.desc = u"abc";
   for(std::uint32_t v = 0; v <= 4; v++) {
      const Gd::Bytes full = Gd::Object(v, fields);
      // the 32-bit count's reader cuts a short text to what is there and keeps the record good
      const size_t cuts = v == 2 ? 23 : full.size();
      // Every proper prefix is tried, from the empty record up. The full length is left out
      // because a whole record loads.
      for(size_t n = 0; n < cuts; n++) {
         SpyChild s;
         EXPECT_FALSE(Load(s, Gd::Bytes(full.begin(), full.begin() + Long(n)))) << v << " cut at " << n;
      }
   }
   Gd::Bytes huge = Gd::Object(1, {});     // a count of 2^31 units in a 23-byte record
   // The count's four bytes, lowest first: 0x80000000 is 2^31, one more than a signed 32-bit
   // number can hold. The load must fail and leave no text behind.
   huge[19] = 0; huge[20] = 0; huge[21] = 0; huge[22] = 0x80;
   SpyChild s;
   EXPECT_FALSE(Load(s, huge));
   EXPECT_EQ(s.desc.length(), 0);
}

TEST(GuiObjRecord, RichDescriptionCopiesEveryPayloadKind)
{
   Mems<TextPart> src;
   src.setNum(4);
   src[0].setKind(TEXT_PART_TEXT).text() = "one";
   src[1].setKind(TEXT_PART_COLOR).color() = Color{1, 2, 3, 4};
   src[2].setKind(TEXT_PART_SHADOW).shadow() = 9;
   src[2].asGlyph = 1;
   src[3].setKind(TEXT_PART_COLOR_DEFAULT);
   SpyChild o;
   // The target starts longer than the source and holds a text where a colour will go, so the copy
   // has to drop two pieces and change the kind of one it reuses.
   o.descRich.setNum(6);
   o.descRich[1].setKind(TEXT_PART_TEXT).text() = "old";
   o.setDescRich(src);
   ASSERT_EQ(o.descRich.elms(), 4);
   EXPECT_EQ(o.descRich[0].text().length(), 3);
   EXPECT_EQ(o.descRich[1].kind, TEXT_PART_COLOR);
   EXPECT_EQ(o.descRich[1].color().b, 3);
   EXPECT_EQ(o.descRich[2].shadow(), 9);
   EXPECT_EQ(o.descRich[2].asGlyph, 1);
   EXPECT_EQ(o.descRich[3].kind, TEXT_PART_COLOR_DEFAULT);
   // Source and target are the same list here, so a copy that emptied its target first would lose
   // the text checked below.
   o.setDescRich(o.descRich);              // onto itself: unchanged
   ASSERT_EQ(o.descRich.elms(), 4);
   EXPECT_EQ(o.descRich[0].text()[2], Char('e'));
}

// Adds up the references of all elements of a cache, holding its main lock during the walk. Each
// cache in the test below has one element in use, so the sum is that element's count.
Int CacheRefs(Cache &c)
{
   Int refs = 0;
   c.lockMain();
   for(Int i = 0; i < c.elms(); i++) refs += c.header(c[i]).refs;
   c.unlockMain();
   return refs;
}

// The counted kinds hold one more reference of their element per copy, and give it back when the
// piece changes kind or the object is deleted. The elements are the caches' placeholders for
// missing files, which need no data.
TEST(GuiObjRecord, RichDescriptionCopiesMoveTheCacheCounts)
{
   {
      // The inner block ends the life of both lists, and with it their references, before the
      // caches are emptied at the end of the test.
      Mems<TextPart> src;
      src.setNum(3);
      src[0].setKind(TEXT_PART_IMAGE).image().requireName(u"missing/a.img");
      src[1].setKind(TEXT_PART_FONT).font().require(u"missing/a.font");
      src[2].setKind(TEXT_PART_PANEL).panel().requireName(u"missing/a.pimg");
      ASSERT_TRUE(src[0].image() && src[1].font() && src[2].panel());
      Cache *const caches[3] = {&ImageCache, &FontCache, &PanelImageCache};
      for(Cache *c : caches) EXPECT_EQ(CacheRefs(*c), 1);
      SpyChild o;
      o.setDescRich(src);
      for(Cache *c : caches) EXPECT_EQ(CacheRefs(*c), 2);
      // The copy shares the cached element with its source; only the count grew, from 1 to 2.
      EXPECT_EQ(o.descRich[0].image().image(), src[0].image().image());
      o.setDescRich(o.descRich);           // onto itself: nothing moves
      for(Cache *c : caches) EXPECT_EQ(CacheRefs(*c), 2);
      src[0].setKind(TEXT_PART_COLOR);      // the image piece becomes a colour in the copy too
      o.setDescRich(src);
      // The source gave back its reference when its piece changed kind (2 to 1), and the copy gave
      // back the other when it took the colour over (1 to 0). The font, copied again over itself,
      // stays at 2.
      EXPECT_EQ(CacheRefs(ImageCache), 0);
      EXPECT_EQ(CacheRefs(FontCache), 2);
      o.del();
      // Only the source's references are left. The image cache isn't in this loop because its
      // count already fell to 0.
      for(Cache *c : {&FontCache, &PanelImageCache}) EXPECT_EQ(CacheRefs(*c), 1);
   }
   // Runs after both lists are gone, so no piece still points at an element being deleted. Later
   // tests get empty caches in the CACHE_FAIL_NULL mode.
   for(Cache *c : {&ImageCache, &FontCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
}

} // namespace
} // namespace TG
