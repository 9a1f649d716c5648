// Buttons driven frame by frame by the tests' GUI driver: what each mode does with the mouse, the
// Enter key, touches and a push asked for by code (whether it fires, on afterwards, the click
// sound, func at once or queued), the light, disabling, set, and the keyboard focus.
#include "Gui/Button.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "File/PakSet.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiSkin.h"
#include "Gui/PanelImage.h"
#include "Input/Keyboard.h"
#include "Input/Touch.h"
#include "Sound/Sound.h"
#include "Sound/SoundSource.h"

#include "GuiData.h"
#include "GuiFrameDriver.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>

namespace TG {
namespace {

using Fixture::GuiFrameDriver;
using Fixture::GuiInputStep;

// The button covers -0.5 to 0.5 on both axes, so the first point hits it. The second misses it and
// also the watcher, which sits in the corner at 0.8 to 0.85 by -1 to -0.95.
const Vec2 Inside{0, 0}, Outside{0.9f, 0.9f};

// Placed after the button on the desktop: sees what the button's update left in the queue.
struct QueueWatch : GuiObj {
   Int queued = 0;
   QueueWatch() { type = GO_BUTTON; visible = true; rect = {{0.8f, -1}, {0.85f, -0.95f}}; }
   // Adds up the queue length at each frame, so a call left waiting over two frames would count
   // twice. The total equals the number of firings only as long as the queue is emptied between
   // updates.
   void update(const GuiPC &) override { queued += GUI.calls.elms(); }
};

// The member initialisers copy the global GUI, sound and keyboard state while the fixture is
// constructed, before SetUp changes it, and TearDown writes the copies back. The desktop is
// declared first and so is destroyed after the two objects it lists.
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
      // Counts into the fixture through the user pointer, so the same counter serves for immediate
      // and queued calls.
      b.func = [](Ptr u) { ++*static_cast<Int *>(u); };
      b.funcUser = &calls;
      desk.childList.add(b, desk);
      // Added second on purpose: children update in list order, and the watcher has to run after
      // the button has queued its call.
      desk.childList.add(watch, desk);
      desk.activate();
      GUI.kb = nullptr;
      SoundDeviceReady = true;             // clicks go onto the sound list, which nothing plays here
      for(Int i = 0; i < 16; i++) GUI.clickSound.b[i] = Byte(i + 1);
   }
   void TearDown() override
   {
      // The list, the touches and the GUI's focus pointers may all refer to members of this
      // fixture, so they are emptied before those members are destroyed.
      desk.childList.clear();
      TouchList.clear();
      GUI.kb = GUI.kbWindow = GUI.menu = nullptr;
      GUI.keyboardFocusType = 0;
      GUI.calls.clear();
      GUI.desktop = before;
      {
         // The sound list is shared under a lock, held here for just the cut back to the length it
         // had at construction.
         const ScopedSyncLock guard(SoundListLock);
         SoundList.setNum(sounds);
      }
      GUI.clickSound = sound;
      SoundDeviceReady = ready;
      Keyboard.k = key;
      Keyboard.state[13] = enter;
   }
   // Relies on nothing leaving the list during a case. The figure runs from the start of the
   // fixture, so cases with several steps compare two readings.
   Int clicks()const { return SoundList.elms() - sounds; }
};

// One row of the table: a way to push the button and, indexed by mode, how often it must fire and
// whether it is still on when the input's last frame is over.
struct Input {
   const char *name;
   std::function<void(GuiFrameDriver &, Buttons &)> run;
   Int  fires[4];                          // by mode 0..3
   Bool on[4];
};

// Reuses the first touch when there is one, so that calling it again in a later frame continues
// the same touch, from pushed to released. The button is set as the touched object directly,
// without a hit test.
Touch &TouchOn(Button &b, Byte state, Bool scrolling)
{
   Touch &t = TouchList.elms() ? TouchList[0] : AddTouch();
   t.touched = &b;
   t.pos = Inside;
   t.state = state;
   t.scrolling = scrolling;
   return t;
}

// The first two rows differ in where the release falls: mode 0 waits for a release over the button
// and so fires 0 times when it comes outside, while the other three have already fired on the
// press. Mode 2 is the one that stays on after the release.
const Input Inputs[] = {
   {"press and release inside", [](GuiFrameDriver &d, Buttons &) { d.run({{Inside, true}, {Inside, false}}); },
    {1, 1, 1, 1}, {false, false, true, false}},
   {"pressed inside, released outside", [](GuiFrameDriver &d, Buttons &) { d.run({{Inside, true}, {Outside, true}, {Outside, false}}); },
    {0, 1, 1, 1}, {false, false, true, false}},
   {"Enter on its first press", [](GuiFrameDriver &d, Buttons &t) {
       // The key goes to the button that has the focus, so the pointer can stay outside. All modes
       // end on, since the key is still held in the only frame run. The pushed bit is taken along
       // with the event, leaving just the held bit.
       GUI.kb = &t.b;
       Keyboard.k = KeyEntry{0, 13, KM_FIRST};
       Keyboard.state[13] = BS_ON | BS_PUSHED;
       d.frame({Outside, false});
       EXPECT_EQ(Keyboard.k.key, 0) << "the key event is taken";
       EXPECT_EQ(Keyboard.state[13], BS_ON);
    }, {1, 1, 1, 1}, {true, true, true, true}},
   {"Enter repeating", [](GuiFrameDriver &d, Buttons &t) {
       // Neither the first-press mark nor the pushed bit is set, so this is a key held down. Mode
       // 1 is the only one that fires again on a repeat, and even it leaves the event in place.
       GUI.kb = &t.b;
       Keyboard.k = KeyEntry{0, 13, 0};
       Keyboard.state[13] = BS_ON;
       d.frame({Outside, false});
       EXPECT_EQ(Keyboard.k.key, 13) << "a repeat is left for others";
    }, {0, 1, 0, 0}, {false, true, false, false}},
   {"a scrolling touch released over it", [](GuiFrameDriver &d, Buttons &t) {
       // A touch that was scrolling fires on release even though the button saw no push. One frame
       // is run, so modes 1 to 3 are still on at its end.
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
       // The request is used up by the frame that carries it out, so one frame gives one firing
       // whatever the mode.
       t.b.pushPending = true;
       d.frame({Outside, false});
       EXPECT_FALSE(t.b.pushPending);
    }, {1, 1, 1, 1}, {false, true, true, true}},
};

TEST_F(Buttons, eachModeFiresAndHoldsAsItsInputAsks)
{
   // Seven inputs by four modes by immediate or queued make 56 rounds on one button, so on, the
   // counters, the touches and the focus are reset in each; a leftover touch would be picked up by
   // TouchOn in the next.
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
            // Holds for queued calls as well, which means the queue has been run by the time the
            // driver is done. The watcher tells the two ways apart: it finds the call waiting when
            // queued and nothing when immediate.
            EXPECT_EQ(calls, in.fires[mode]);
            EXPECT_EQ(b.on, in.on[mode]);
            EXPECT_EQ(clicks() - clicked, mode == BUTTON_CONTINUOUS ? 0 : in.fires[mode]) << "click sounds";
            EXPECT_EQ(watch.queued, immediate ? 0 : in.fires[mode]) << "calls waiting after the button's update";
            TouchList.clear();
            GUI.kb = nullptr;
         }
}

// Modes run from 0 to 3. With 4 both a pending push and a full click are ignored, and the state
// set beforehand is left alone instead of being cleared.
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
   // The light falls by the frame's third value: 1 - 0.25 = 0.75. The next frame takes off 1 and
   // stops at 0 instead of going to -0.25.
   drive.frame({Outside, false, 0.25f});
   EXPECT_FLOAT_EQ(b.lit, 0.75f);
   drive.frame({Outside, false, 1});
   EXPECT_EQ(b.lit, 0);

   drive.frame({Inside, false});
   // A middle value shows that the light of a disabled button moves neither up nor down. The push
   // is asked for after disabling, so it is the update that discards it, and the click that
   // follows does nothing either.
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
   // Immediate calls let the counter be read right after set, with no frame run to empty the
   // queue.
   b.funcImmediate = true;
   b.set(true, 1);
   EXPECT_TRUE(b.on);
   EXPECT_EQ(calls, 0);
   EXPECT_EQ(clicks(), 0);
   // Setting the state it already has is no change, so neither the function nor the sound follows.
   // Going back to false is one, and without the quiet argument it gives one call and one click.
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
   // Each row pairs a sub-type and the sound switch with the clicks expected from one push. The
   // last two rows share sub-type 21, so the switch alone makes the difference between 1 and 0.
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
   // Has to be enabled again first, or the refusal below could come from the disabling and not
   // from the focusable flag.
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
   // Each field is moved off its default first, so one that del forgets shows up. The function
   // needs no line here because SetUp has set it.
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

// ---------------------------------------------------------------------------------------------
// records

namespace Gd = GuiData;

// The number goes into the second byte after a fixed non-zero first one, so different numbers give
// different ids and none is all zeros. IdOf builds on the same bytes, which keeps the written and
// the expected ids in step.
std::array<std::uint8_t, 16> IdBytes(std::uint8_t k) { std::array<std::uint8_t, 16> id{}; id[0] = 0x50; id[1] = k; return id; }
UID IdOf(std::uint8_t k) { UID u; const auto b = IdBytes(k); std::memcpy(u.b, b.data(), 16); return u; }
Bool SameId(const UID &a, const UID &b) { return std::memcmp(a.b, b.b, 16) == 0; }

Bool LoadButton(Button &b, const Gd::Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return b.load(f, Str());
}

// The referenced elements are the caches' placeholders for the missing files the ids name: the
// ids come back from their names.
struct ButtonRecords : ::testing::Test {
   void TearDown() override
   {
      // The skins go first, as they may hold elements of the other caches. The mode is set again
      // after each del so the next case starts from the same one.
      for(Cache *c : {&GuiSkinCache, &ImageCache, &FontCache, &PanelImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
   }
};

TEST_F(ButtonRecords, version8RoundTripsEveryRichKindAndItsIds)
{
   // The values are chosen away from the defaults, and the rich text has one piece of each kind
   // from 1 to 8 in order, so the piece at index n is of kind n + 1. A field that is skipped or
   // read from the wrong place then fails a check.
   Gd::ButtonFields in;
   in.object.rect = {-0.5f, -0.25f, 0.5f, 0.25f};
   in.object.desc = u"tip";
   in.mode = BUTTON_TOGGLE; in.sound = false; in.imageColor = {10, 20, 30, 40}; in.textAlign = -1; in.textSize = 0.75f;
   in.on = true; in.focusable = false; in.text = u"Play \u00e9";
   Gd::RichPiece p;
   p.kind = 1; p.text = u"more"; in.rich.push_back(p);
   p = {}; p.kind = 2; p.id = IdBytes(2); in.rich.push_back(p);
   p = {}; p.kind = 3; p.color = {1, 2, 3, 4}; in.rich.push_back(p);
   p = {}; p.kind = 4; in.rich.push_back(p);
   p = {}; p.kind = 5; p.shadow = 77; in.rich.push_back(p);
   p = {}; p.kind = 6; in.rich.push_back(p);
   p = {}; p.kind = 7; p.id = IdBytes(7); in.rich.push_back(p);
   p = {}; p.kind = 8; p.id = IdBytes(8); in.rich.push_back(p);
   in.image = IdBytes(20);
   in.skin = IdBytes(21);
   const Gd::Bytes bytes = Gd::Button(8, in);
   Button b;
   ASSERT_TRUE(LoadButton(b, bytes));
   EXPECT_EQ(b.type, GO_BUTTON);
   EXPECT_EQ(b.mode, BUTTON_TOGGLE);
   EXPECT_FALSE(b.sound);
   EXPECT_TRUE(b.imageColor.r == 10 && b.imageColor.g == 20 && b.imageColor.b == 30 && b.imageColor.a == 40);
   EXPECT_EQ(b.textAlign, -1);
   EXPECT_EQ(b.textSize, 0.75f);
   EXPECT_TRUE(b.on);
   EXPECT_FALSE(b.focusable);
   ASSERT_EQ(b.textRich.elms(), 8);
   EXPECT_EQ(b.textRich[0].text().length(), 4);
   EXPECT_TRUE(SameId(ImageCache.id(b.textRich[1].image().elm()), IdOf(2)));
   EXPECT_EQ(b.textRich[2].color().b, 3);
   EXPECT_EQ(b.textRich[3].kind, TEXT_PART_COLOR_DEFAULT);
   EXPECT_EQ(b.textRich[4].shadow(), 77);
   EXPECT_EQ(b.textRich[5].kind, TEXT_PART_SHADOW_DEFAULT);
   EXPECT_TRUE(SameId(FontCache.id(b.textRich[6].font().get()), IdOf(7)));
   EXPECT_TRUE(SameId(PanelImageCache.id(b.textRich[7].panel().get()), IdOf(8)));
   EXPECT_TRUE(SameId(ImageCache.id(b.image.elm()), IdOf(20)));
   EXPECT_TRUE(SameId(GuiSkinCache.id(b.skin.get()), IdOf(21)));
   // written back: the same bytes
   File f;
   f.writeMemBlocks(4096);
   ASSERT_TRUE(b.save(f));
   // Saving leaves the position at the end, so it goes back to 0 before reading. Comparing the
   // whole record also covers fields that have no check of their own above.
   Gd::Bytes out(size_t(f.size()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   EXPECT_EQ(out, bytes);
}

TEST_F(ButtonRecords, olderVersionsLoadWhatTheyHold)
{
   Gd::ButtonFields in;
   in.mode = BUTTON_IMMEDIATE; in.imageColor = {10, 20, 30, 40}; in.textAlign = 1; in.textSize = 0.5f; in.on = true;
   in.focusable = false; in.sound = false; in.text = u"Old";
   in.image = IdBytes(20); in.skin = IdBytes(21);
   in.imageName = u"pictures/a.img"; in.skinName = u"skins/a.skin";
   // The same fields are offered to every version, and what a version does not hold has to come
   // out as its default. Version 5, for instance, gives the text size of 0.5 and both references,
   // but sound is true although the fields say false. Below 5 the names given for image and skin
   // leave both references empty.
   for(std::uint32_t v = 0; v <= 7; v++) {
      SCOPED_TRACE(v);
      Button b;
      ASSERT_TRUE(LoadButton(b, Gd::Button(v, in)));
      EXPECT_EQ(b.type, GO_BUTTON);
      EXPECT_EQ(b.subType, 0);
      EXPECT_EQ(b.mode, BUTTON_IMMEDIATE);
      EXPECT_TRUE(b.on);
      EXPECT_FALSE(b.focusable);
      EXPECT_EQ(b.sound, v < 6);           // stored from version 6
      EXPECT_EQ(b.textSize, v >= 4 ? 0.5f : 1.0f);
      EXPECT_EQ(b.textAlign, 1);
      ASSERT_EQ(b.text.length(), 3);
      EXPECT_EQ(b.text.data()[0], Char('O'));
      EXPECT_TRUE(b.imageColor.r == 10 && b.imageColor.g == 20 && b.imageColor.b == 30 && b.imageColor.a == 40) << "red and blue in place";
      EXPECT_EQ(b.image.is(), v >= 5);
      EXPECT_EQ(b.skin.is(), v >= 5);
      EXPECT_EQ(b.textRich.elms(), 0);
   }
}

TEST_F(ButtonRecords, aBadRichPartClearsTheButton)
{
   Gd::ButtonFields good;
   good.text = u"x";
   Gd::RichPiece piece;
   piece.kind = 1; piece.text = u"y";
   good.rich.push_back(piece);
   struct Case { const char *name; Gd::ButtonFields fields; };
   // Each case spoils one field of a good record, so the failure can be put down to that field.
   // The count 0x80000000 is 2147483648, one more than a signed 32-bit integer holds.
   Case cases[3] = {{"rich version 1", good}, {"kind 9", good}, {"2^31 pieces", good}};
   cases[0].fields.richVersion = 1;
   cases[1].fields.rich[0].kind = 9;
   cases[2].fields.richCount = 0x80000000u;
   for(const Case &c : cases) {
      SCOPED_TRACE(c.name);
      Button b;
      // Filled beforehand, so that a failed load which merely left the button untouched would not
      // pass for a cleared one.
      b.text = u"before";
      b.mode = BUTTON_TOGGLE;
      EXPECT_FALSE(LoadButton(b, Gd::Button(8, c.fields)));
      EXPECT_EQ(b.type, GO_NONE);
      EXPECT_EQ(b.text.length(), 0);
      EXPECT_EQ(b.mode, BUTTON_DEFAULT);
      EXPECT_EQ(b.textRich.elms(), 0);
   }
   Button b;
   EXPECT_FALSE(LoadButton(b, Gd::Button(9, good))) << "an unknown version";
   const Gd::Bytes full = Gd::Button(8, good);
   // Runs from the empty file to one byte short of the full record, so every field is cut at each
   // of its bytes.
   for(size_t n = 0; n < full.size(); n++) {     // cut anywhere: never a good load
      Button cut;
      EXPECT_FALSE(LoadButton(cut, Gd::Bytes(full.begin(), full.begin() + Long(n)))) << "cut at " << n;
   }
}

// ---------------------------------------------------------------------------------------------
// text width, in the engine's default skin

// The engine pak's font keeps its sheets as sampled textures: loading it takes a device.
struct ButtonText : GpuTest {
   void SetUp() override
   {
      GpuTest::SetUp();
      // A failure or a skip in the base leaves only the base function, so both are tested before
      // its device is adopted.
      if(HasFatalFailure() || IsSkipped()) return;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, gpu.getDeviceProcAddr));
   }
   void TearDown() override
   {
      // Users go before what they use: a skin holds its text style, so the skin cache is emptied
      // first and the images last. All of it happens while the device is still there, since the
      // font's textures live on it.
      for(Cache *c : {&GuiSkinCache, &PanelCache, &TextStyleCache, &FontCache, &PanelImageCache, &ImageCache}) { c->del(); c->mode = CACHE_FAIL_NULL; }
      Paks.del();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      GpuTest::TearDown();
   }
};

TEST_F(ButtonText, theWidthIsTheWidestLinesAtTheTextHeightPlusThePaddingOnRequest)
{
   Button b;
   b.rect = {{0, 0}, {1, 0.1f}};
   b.text = u"HHHH";
   EXPECT_EQ(b.textWidth(), 0) << "no skin";
   ASSERT_TRUE(Paks.add(ENGINE_PAK));
   b.skin.requireId(GUI.defaultSkinId);
   ASSERT_TRUE(b.skin && b.skin->button.textStyle);
   const Flt w = b.textWidth();
   EXPECT_GT(w, 0.05f);
   const ButtonSkin &t = b.skin->button;
   // A height of -1 stands for the button's own, here 0.1. The padding is a fraction of that
   // height and counts on both sides, hence 2 x padding x 0.1.
   EXPECT_NEAR(b.textWidth(-1, true) - w, 2 * t.textPadding * 0.1f, 1e-5f);
   // Twice the height of 0.1 gives twice the width, and the text size of 0.5 further down gives
   // half. Both allow 2 percent of the width, as scaled glyphs need not match exactly.
   EXPECT_NEAR(b.textWidth(0.2f), 2 * w, w * 0.02f);   // the glyphs scale with the height
   b.textSize = 0.5f;
   EXPECT_NEAR(b.textWidth(), w / 2, w * 0.02f);
   b.textSize = 1;
   b.text = u"HH\nHHHH\nH";                 // lines cut at line breaks only: the widest counts
   EXPECT_NEAR(b.textWidth(), w, w * 0.001f);
   b.text = u"H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H H";
   EXPECT_GT(b.textWidth(), b.rect.max.x * 2) << "never wrapped to the rectangle";
   b.text.del();
   EXPECT_EQ(b.textWidth(), 0);
   b.skin.clear();
}

} // namespace
} // namespace TG
