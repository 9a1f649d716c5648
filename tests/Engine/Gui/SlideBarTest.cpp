// Slide bars: the slider and end buttons laid out over the track for no, one and two visible end
// buttons (the engine pak's default skin shows both; a skin part without a look hides its button),
// and setOffset's clamping, smooth modes, callbacks and the application's layout skip.
#include "Gui/SlideBar.h"

#include "Application/Application.h"
#include "File/Cache.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace TG {
namespace {

::testing::AssertionResult Is(const Rect &r, Flt x0, Flt y0, Flt x1, Flt y1)
{
   constexpr Flt e = 1e-5f;
   if(std::abs(r.min.x - x0) < e && std::abs(r.min.y - y0) < e && std::abs(r.max.x - x1) < e && std::abs(r.max.y - y1) < e)
      return ::testing::AssertionSuccess();
   return ::testing::AssertionFailure() << r.min.x << ", " << r.min.y << ", " << r.max.x << ", " << r.max.y;
}

struct SlideBars : ::testing::Test {
   SlideBar bar;
   Int      changes = 0;
   void SetUp() override
   {
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
      bar.skin.requireId(GUI.defaultSkinId);
      ASSERT_TRUE(bar.skin && bar.skin->slideBar.endA.button.normal && bar.skin->slideBar.endB.button.normal);
      bar.rect = {{0, 0}, {1, 0.05f}};
      bar.buttonSize = 0.1f;
      bar.view = 0.5f;
      bar.length = 2;
      bar.onChange = [](Ptr u) { ++*static_cast<Int *>(u); };
      bar.user = &changes;
   }
   void TearDown() override
   {
      GUI.calls.clear();
      App.skipGuiLayout = 0;
      bar.skin.clear();
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
   }
   void hideEnd(Bool start)                // the part of that end loses its look (endA: a horizontal bar's start)
   {
      ImageButtonSkin &part = start ? bar.skin->slideBar.endA : bar.skin->slideBar.endB;
      part.button.normal.clear();
      part.image.clear();
   }
};

TEST_F(SlideBars, theSliderShowsTheViewAndTheOffsetBetweenTheVisibleEndButtons)
{
   struct Case { const char *name; Int ends; Flt view, length, offset; Rect slider; };
   // horizontal track 0..1, button size 0.1
   const Case cases[] = {
      {"two ends", 2, 0.5f, 2, 0.75f, {{0.4f, 0}, {0.6f, 0.05f}}},      // e 0.1, d 0.8, s 0.2, f 0.5
      {"start only", 1, 0.5f, 2, 0.75f, {{0.4375f, 0}, {0.6625f, 0.05f}}}, // d 0.9, s 0.225
      {"no ends", 0, 0.5f, 2, 0.75f, {{0.375f, 0}, {0.625f, 0.05f}}},     // d 1, s 0.25
      {"all in view", 2, 1, 0.5f, 0.3f, {{0.1f, 0}, {0.9f, 0.05f}}},       // offset stays 0, the free track filled
      {"a tiny view", 2, 0.01f, 10, 0, {{0.1f, 0}, {0.19f, 0.05f}}},       // 0.9 x the button size
   };
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      bar.skin.requireId(GUI.defaultSkinId);
      if(c.ends < 2) hideEnd(false);
      if(c.ends < 1) bar.skin.clear();     // no skin here nor on the manager: no end buttons
      bar.view = c.view;
      bar.length = c.length;
      bar.offset = -1;                     // differs from anything setOffset gives
      bar.setOffset(c.offset);
      EXPECT_EQ(bar.offset, c.view >= c.length ? 0 : c.offset);
      EXPECT_TRUE(Is(bar.slider.rect, c.slider.min.x, c.slider.min.y, c.slider.max.x, c.slider.max.y));
      EXPECT_EQ(bar.buttonStart.visible, c.ends >= 1);
      EXPECT_EQ(bar.buttonEnd.visible, c.ends >= 2);
      if(c.ends == 2) {
         EXPECT_TRUE(Is(bar.buttonStart.rect, 0, -0.05f, 0.1f, 0.05f));
         EXPECT_TRUE(Is(bar.buttonEnd.rect, 0.9f, 0, 1, 0.1f));
      }
      if(c.ends == 1) { EXPECT_TRUE(Is(bar.buttonEnd.rect, 1, 0, 1, 0)) << "an empty rectangle at its corner"; }
      bar.skin.clear();
      GuiSkinCache.del();                  // the hidden look comes back from the file
   }
   // a track shorter than the slider's minimum: the free track
   bar.skin.requireId(GUI.defaultSkinId);
   bar.rect = {{0, 0}, {0.25f, 0.05f}};
   bar.view = 0.01f;
   bar.length = 10;
   bar.setOffset(0);
   EXPECT_TRUE(Is(bar.slider.rect, 0.1f, 0, 0.15f, 0.05f));
}

TEST_F(SlideBars, aVerticalBarRunsFromTheTopAndTurnsItsButtons)
{
   bar.vertical = true;
   bar.rect = {{0, 0}, {0.05f, 1}};
   bar.setOffset(0.75f);
   EXPECT_TRUE(Is(bar.slider.rect, 0, 0.4f, 0.05f, 0.6f));
   EXPECT_TRUE(Is(bar.buttonStart.rect, 0, 0.9f, 0.1f, 1));
   EXPECT_TRUE(Is(bar.buttonEnd.rect, -0.05f, 0, 0.05f, 0.1f));
   EXPECT_TRUE(bar.slider.vertical && bar.buttonStart.vertical && bar.buttonEnd.vertical);
   hideEnd(true);                          // endA serves a vertical bar's end button
   bar.layout();
   EXPECT_TRUE(bar.buttonStart.visible);
   EXPECT_FALSE(bar.buttonEnd.visible);
}

TEST_F(SlideBars, setOffsetClampsCallsBackOnChangeAndAlwaysLaysOut)
{
   bar.setOffset(5);
   EXPECT_EQ(bar.offset, 1.5f);            // length - view
   EXPECT_EQ(changes, 0);                  // queued
   ASSERT_EQ(GUI.calls.elms(), 1);
   GUI.runCalls();
   EXPECT_EQ(changes, 1);
   bar.rect = {{0, 0}, {2, 0.05f}};
   bar.setOffset(1.5f);                    // the same offset: no call, but a new layout
   EXPECT_EQ(GUI.calls.elms(), 0);
   EXPECT_TRUE(Is(bar.buttonEnd.rect, 1.9f, 0, 2, 0.1f));
   bar.immediateCall = true;
   bar.setOffset(-3);
   EXPECT_EQ(bar.offset, 0);
   EXPECT_EQ(changes, 2);

   bar.smoothPending = true;               // mode 1 moves the target with the offset, clamped
   bar.smoothTarget = 1.2f;
   bar.setOffset(0.5f, 1);
   EXPECT_TRUE(bar.smoothPending);
   EXPECT_FLOAT_EQ(bar.smoothTarget, 1.5f);
   bar.setOffset(0.25f, 0);                // mode 0 ends it
   EXPECT_FALSE(bar.smoothPending);

   bar.active = false;                     // inactive: 0, whatever is asked
   bar.smoothPending = true;
   bar.setOffset(1);
   EXPECT_EQ(bar.offset, 0);
   EXPECT_FALSE(bar.smoothPending);

   App.skipGuiLayout = 1;                  // the application holds the layout
   bar.active = true;
   const Rect before = bar.slider.rect;
   bar.setOffset(1);
   EXPECT_EQ(bar.offset, 1);
   EXPECT_TRUE(Is(bar.slider.rect, before.min.x, before.min.y, before.max.x, before.max.y));
}

} // namespace
} // namespace TG
