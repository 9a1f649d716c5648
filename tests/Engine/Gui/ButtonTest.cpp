// Buttons driven frame by frame by the tests' GUI driver: what each mode does with the mouse, the
// Enter key, touches and a push asked for by code (whether it fires, on afterwards, the click
// sound, func at once or queued), the light, disabling, set, and the keyboard focus.
#include "Gui/Button.h"

#include "Gui/GUI.h"
#include "Input/Keyboard.h"
#include "Input/Touch.h"
#include "Sound/Sound.h"
#include "Sound/SoundSource.h"

#include "GuiFrameDriver.h"

#include <gtest/gtest.h>

#include <functional>

namespace TG {
namespace {

using Fixture::GuiFrameDriver;
using Fixture::GuiInputStep;

const Vec2 Inside{0, 0}, Outside{0.9f, 0.9f};

// Placed after the button on the desktop: sees what the button's update left in the queue.
struct QueueWatch : GuiObj {
   Int queued = 0;
   QueueWatch() { type = GO_BUTTON; visible = true; rect = {{0.8f, -1}, {0.85f, -0.95f}}; }
   void update(const GuiPC &) override { queued += GUI.calls.elms(); }
};

struct Buttons : ::testing::Test {
   Desktop    desk;
   Button     b;
   QueueWatch watch;
   Desktop   *before = GUI.desktop;
   Bool       ready = SoundDeviceReady;
   UID        sound = GUI.clickSound;
   Int        sounds = SoundList.elms();
   KeyEntry   key = Keyboard.k;
   Byte       enter = Keyboard.state[13];
   Int        calls = 0;

   void SetUp() override
   {
      desk.rect = {{-1, -1}, {1, 1}};
      b.type = GO_BUTTON;
      b.visible = true;
      b.rect = {{-0.5f, -0.5f}, {0.5f, 0.5f}};
      b.func = [](Ptr u) { ++*static_cast<Int *>(u); };
      b.funcUser = &calls;
      desk.childList.add(b, desk);
      desk.childList.add(watch, desk);
      desk.activate();
      GUI.kb = nullptr;
      SoundDeviceReady = true;             // clicks go onto the sound list, which nothing plays here
      for(Int i = 0; i < 16; i++) GUI.clickSound.b[i] = Byte(i + 1);
   }
   void TearDown() override
   {
      desk.childList.clear();
      TouchList.clear();
      GUI.kb = GUI.kbWindow = GUI.menu = nullptr;
      GUI.keyboardFocusType = 0;
      GUI.calls.clear();
      GUI.desktop = before;
      {
         const ScopedSyncLock guard(SoundListLock);
         SoundList.setNum(sounds);
      }
      GUI.clickSound = sound;
      SoundDeviceReady = ready;
      Keyboard.k = key;
      Keyboard.state[13] = enter;
   }
   Int clicks()const { return SoundList.elms() - sounds; }
};

struct Input {
   const char *name;
   std::function<void(GuiFrameDriver &, Buttons &)> run;
   Int  fires[4];                          // by mode 0..3
   Bool on[4];
};

Touch &TouchOn(Button &b, Byte state, Bool scrolling)
{
   Touch &t = TouchList.elms() ? TouchList[0] : AddTouch();
   t.touched = &b;
   t.pos = Inside;
   t.state = state;
   t.scrolling = scrolling;
   return t;
}

const Input Inputs[] = {
   {"press and release inside", [](GuiFrameDriver &d, Buttons &) { d.run({{Inside, true}, {Inside, false}}); },
    {1, 1, 1, 1}, {false, false, true, false}},
   {"pressed inside, released outside", [](GuiFrameDriver &d, Buttons &) { d.run({{Inside, true}, {Outside, true}, {Outside, false}}); },
    {0, 1, 1, 1}, {false, false, true, false}},
   {"Enter on its first press", [](GuiFrameDriver &d, Buttons &t) {
       GUI.kb = &t.b;
       Keyboard.k = KeyEntry{0, 13, KM_FIRST};
       Keyboard.state[13] = BS_ON | BS_PUSHED;
       d.frame({Outside, false});
       EXPECT_EQ(Keyboard.k.key, 0) << "the key event is taken";
       EXPECT_EQ(Keyboard.state[13], BS_ON);
    }, {1, 1, 1, 1}, {true, true, true, true}},
   {"Enter repeating", [](GuiFrameDriver &d, Buttons &t) {
       GUI.kb = &t.b;
       Keyboard.k = KeyEntry{0, 13, 0};
       Keyboard.state[13] = BS_ON;
       d.frame({Outside, false});
       EXPECT_EQ(Keyboard.k.key, 13) << "a repeat is left for others";
    }, {0, 1, 0, 0}, {false, true, false, false}},
   {"a scrolling touch released over it", [](GuiFrameDriver &d, Buttons &t) {
       TouchOn(t.b, BS_RELEASED, true);
       d.frame({Outside, false});
    }, {1, 1, 1, 1}, {false, true, true, true}},
   {"a touch pushed and released over it", [](GuiFrameDriver &d, Buttons &t) {
       TouchOn(t.b, BS_ON | BS_PUSHED, false);
       d.frame({Outside, false});
       TouchOn(t.b, BS_RELEASED, false);
       d.frame({Outside, false});
    }, {1, 1, 1, 1}, {false, false, true, false}},
   {"a push asked for by code", [](GuiFrameDriver &d, Buttons &t) {
       t.b.pushPending = true;
       d.frame({Outside, false});
       EXPECT_FALSE(t.b.pushPending);
    }, {1, 1, 1, 1}, {false, true, true, true}},
};

TEST_F(Buttons, eachModeFiresAndHoldsAsItsInputAsks)
{
   for(const Input &in : Inputs)
      for(Byte mode = 0; mode < 4; mode++)
         for(const Bool immediate : {false, true}) {
            SCOPED_TRACE(std::string(in.name) + ", mode " + std::to_string(mode) + (immediate ? ", immediate" : ", queued"));
            b.mode = mode;
            b.on = false;
            b.funcImmediate = immediate;
            calls = 0;
            watch.queued = 0;
            const Int clicked = clicks();
            {
               GuiFrameDriver drive;
               in.run(drive, *this);
            }
            EXPECT_EQ(calls, in.fires[mode]);
            EXPECT_EQ(b.on, in.on[mode]);
            EXPECT_EQ(clicks() - clicked, mode == BUTTON_CONTINUOUS ? 0 : in.fires[mode]) << "click sounds";
            EXPECT_EQ(watch.queued, immediate ? 0 : in.fires[mode]) << "calls waiting after the button's update";
            TouchList.clear();
            GUI.kb = nullptr;
         }
}

TEST_F(Buttons, aModeAboveThreeNeverFiresAndKeepsOn)
{
   b.mode = 4;
   b.on = true;
   GuiFrameDriver drive;
   b.pushPending = true;
   drive.run({{Inside, true}, {Inside, false}});
   EXPECT_EQ(calls, 0);
   EXPECT_TRUE(b.on);
}

TEST_F(Buttons, theLightFollowsThePointerAndADisabledButtonKeepsItAndDropsAPendingPush)
{
   GuiFrameDriver drive;
   drive.frame({Inside, false});
   EXPECT_EQ(b.lit, 1);
   drive.frame({Outside, false, 0.25f});
   EXPECT_FLOAT_EQ(b.lit, 0.75f);
   drive.frame({Outside, false, 1});
   EXPECT_EQ(b.lit, 0);

   drive.frame({Inside, false});
   b.lit = 0.5f;
   b.setDisabled(true);
   b.pushPending = true;
   drive.run({{Outside, true}, {Inside, true}, {Inside, false}});
   EXPECT_EQ(b.lit, 0.5f);
   EXPECT_FALSE(b.pushPending);
   EXPECT_EQ(calls, 0);
}

TEST_F(Buttons, setSwitchesOnlyAToggleAndQuietlyWithSetMode1)
{
   b.mode = BUTTON_TOGGLE;
   b.funcImmediate = true;
   b.set(true, 1);
   EXPECT_TRUE(b.on);
   EXPECT_EQ(calls, 0);
   EXPECT_EQ(clicks(), 0);
   b.set(true);                            // no change: nothing
   EXPECT_EQ(calls, 0);
   b.set(false);
   EXPECT_FALSE(b.on);
   EXPECT_EQ(calls, 1);
   EXPECT_EQ(clicks(), 1);
   b.mode = BUTTON_DEFAULT;
   b.set(true);
   EXPECT_FALSE(b.on);
   EXPECT_EQ(calls, 1);
}

TEST_F(Buttons, tabPartsNeverClickAndBarButtonsDo)
{
   struct { Byte subType; Bool sound; Int clicks; } cases[] = {{0, true, 1}, {1, true, 1}, {8, true, 0}, {17, true, 0}, {2, true, 0},
                                                                {19, true, 1}, {21, true, 1}, {21, false, 0}};
   for(const auto &c : cases) {
      SCOPED_TRACE(c.subType);
      b.subType = c.subType;
      b.sound = c.sound;
      const Int before = clicks();
      b.pushPending = true;
      GuiFrameDriver drive;
      drive.frame({Outside, false});
      EXPECT_EQ(clicks() - before, c.clicks);
   }
}

TEST_F(Buttons, aFocusableButtonTakesTheKeyboardAndDisablingDropsItAndItsPush)
{
   b.activate();
   EXPECT_EQ(GUI.kb, &b);
   b.on = true;
   b.setDisabled(true);
   EXPECT_FALSE(b.on);
   EXPECT_EQ(GUI.kb, nullptr);
   b.setEnabled(true);
   b.focusable = false;
   b.activate();
   EXPECT_NE(GUI.kb, &b);
   b.mode = BUTTON_TOGGLE;                 // a toggle keeps its state when disabled
   b.on = true;
   b.setDisabled(true);
   EXPECT_TRUE(b.on);
}

TEST_F(Buttons, delRestoresEveryDefault)
{
   b.mode = BUTTON_TOGGLE; b.sound = false; b.subType = 19; b.on = true; b.lit = 1; b.text = u"x";
   b.textRich.setNum(1);
   b.del();
   EXPECT_EQ(b.type, GO_NONE);
   EXPECT_EQ(b.mode, BUTTON_DEFAULT);
   EXPECT_TRUE(b.sound);
   EXPECT_EQ(b.subType, 0);
   EXPECT_FALSE(b.on);
   EXPECT_EQ(b.lit, 0);
   EXPECT_EQ(b.func, nullptr);
   EXPECT_EQ(b.text.length(), 0);
   EXPECT_EQ(b.textRich.elms(), 0);
   EXPECT_TRUE(b.focusable && b.snapToPixel);
}

} // namespace
} // namespace TG
