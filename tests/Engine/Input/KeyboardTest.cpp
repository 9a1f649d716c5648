/*
 * Drives the global keyboard with scripted pushes, releases, characters and raw records on a
 * scripted clock. A push shows up at once in Keyboard.state and InputEventList, and is also queued
 * in a ring from which Keyboard.update takes one entry a frame into Keyboard.k. InputDevices.clear
 * ends the frame by emptying the events and the one-frame bits, while waiting ring entries survive
 * it. Tests therefore check events before the clear, and may need several frames to see everything
 * that was typed.
 */
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Input/InputDevices.h"
#include "Input/Keyboard.h"
#include "Misc/Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace TG;
using testing::ElementsAre;

namespace {

// Virtual-key codes as state and events use them, with left and right told apart. Raw records
// carry the sideless codes 0x10, 0x11 and 0x12 for Shift, Control and Alt instead.
constexpr Byte A = 0x41, F4 = 0x73, Enter = 0x0D, LShift = 0xA0, LCtrl = 0xA2, RCtrl = 0xA3, LAlt = 0xA4, RAlt = 0xA5;

std::vector<std::string> Seen;
// Observer for SeamObserver that keeps each call as one line, the service and then its detail
// after a space; a null detail leaves the service alone.
void Record(CChar8 *service, CChar8 *detail) { Seen.push_back(std::string(service) + (detail ? std::string(" ") + detail : "")); }

Int Closes = 0;
void CloseHook() { Closes++; }

// Each test starts from an idle keyboard at a frame boundary.
struct KeyboardTest : testing::Test {
   void SetUp() override
   {
      // Releasing held keys queues release events, so the clear has to come after it. The ring is
      // then emptied by hand, and the update on an empty ring leaves no entry from the previous
      // test in Keyboard.k.
      Keyboard.releaseAll();
      InputDevices.clear();
      Keyboard.ringStart = Keyboard.ringCount = 0;
      Keyboard.heldKey = Keyboard.doubleKey = -1;
      Keyboard.update();
      Time.appTime = 100;
      Time.delta = 0.016;
      savedFlags = App.flags;
      App.exitRequest = false;
      App.closeHook = nullptr;
      Closes = 0;
      Seen.clear();
   }
   void TearDown() override
   {
      App.flags = savedFlags;
      App.closeHook = nullptr;
      App.exitRequest = false;
      SeamObserver = nullptr;
   }

   // The frame step's keyboard part and its end, returning what the frame saw.
   KeyEntry frame()
   {
      // The update has to run before the clear, because it reads one-frame bits: a Shift pushed
      // and released within the frame is visible only through them.
      Keyboard.update();
      const KeyEntry seen = Keyboard.k;
      InputDevices.clear();
      return seen;
   }

   // The event kinds in order, so a test can compare a whole sequence: 2 is a push, 4 a release,
   // 10 a double push and 64 an auto-repeat.
   static std::vector<Int> kinds()
   {
      std::vector<Int> k;
      for(Int i = 0; i < InputEventList.elms(); i++) k.push_back(InputEventList[i].kind);
      return k;
   }

   // RawKey starts with the make code and ends with the virtual key, the reverse of these
   // arguments. Its second field is true for a release.
   static RawKey down(Int vk, Int make, Bool extended = false) { return {make, false, extended, vk}; }
   static RawKey up  (Int vk, Int make, Bool extended = false) { return {make, true , extended, vk}; }

   UInt savedFlags = 0;
};

} // namespace

// A push that completed a double does not start another pair, so the third push is plain although
// no time has passed. The window is the frame delta plus 0.25 s, here 0.266 s: 0.2 s falls inside
// it and 0.3 s outside.
TEST_F(KeyboardTest, quickSecondPressIsDoubleAndAThirdIsPlainAgain)
{
   Keyboard.push(A, 0x1E);
   Keyboard.release(A);
   Time.appTime += 0.2;
   Keyboard.push(A, 0x1E);
   EXPECT_TRUE(Keyboard.state[A] & BS_DOUBLE);
   Keyboard.release(A);
   Keyboard.push(A, 0x1E);
   EXPECT_THAT(kinds(), ElementsAre(2, 4, 10, 4, 2));

   InputDevices.clear();
   Keyboard.release(A);
   Time.appTime += 0.3;                       // past the frame delta plus a quarter second
   Keyboard.push(A, 0x1E);
   EXPECT_THAT(kinds(), ElementsAre(4, 2));
   EXPECT_FALSE(Keyboard.state[A] & BS_DOUBLE);
}

// A second push without a release between counts as auto-repeat. It still queues an entry, so held
// keys go on typing, but without KM_FIRST, and the state shows BS_REPEATED in place of BS_PUSHED.
TEST_F(KeyboardTest, autoRepeatKeepsTheKeyHeldWithoutFirstPressEntries)
{
   Keyboard.push(A, 0x1E);
   EXPECT_EQ(frame().flags & KM_FIRST, KM_FIRST);
   Keyboard.push(A, 0x1E);
   EXPECT_THAT(kinds(), ElementsAre(64));
   EXPECT_EQ(Keyboard.state[A], BS_ON | BS_REPEATED);
   const KeyEntry repeat = frame();
   EXPECT_EQ(repeat.key, A);
   EXPECT_EQ(repeat.flags & KM_FIRST, 0);
   EXPECT_EQ(Keyboard.state[A], BS_ON);
}

// BS_ON is already gone when the frame is updated, yet Shift must count for that frame, or a quick
// tap would be lost. The next frame no longer sees it.
TEST_F(KeyboardTest, keyPushedAndReleasedInOneFrameCountsAsHeldForIt)
{
   Keyboard.push(LShift, 0x2A);
   Keyboard.release(LShift);
   EXPECT_EQ(Keyboard.state[LShift], BS_PUSHED | BS_RELEASED);
   const KeyEntry entry = frame();
   EXPECT_TRUE(Keyboard.shift);
   EXPECT_EQ(entry.flags, KM_SHIFT | KM_FIRST);     // a Shift push reports its own Shift
   frame();
   EXPECT_FALSE(Keyboard.shift);
}

// The character with scan code 0x1E matches the last push and joins its entry. The one with -1
// matches no key and gets an entry with key 0, and the tab is dropped, so the third frame is
// empty.
TEST_F(KeyboardTest, charactersJoinTheirKeyOnlyWithItsScanCode)
{
   Keyboard.push(A, 0x1E);
   Keyboard.queueChar(u'a', 0x1E);
   Keyboard.queueChar(u'\u00E9', -1);           // an input method's result
   Keyboard.queueChar(u'\t', -1);               // control characters are not text
   const KeyEntry joined = frame();
   EXPECT_EQ(joined.key, A);
   EXPECT_EQ(joined.c, u'a');
   const KeyEntry own = frame();
   EXPECT_EQ(own.key, 0);
   EXPECT_EQ(own.c, u'\u00E9');
   EXPECT_EQ(own.flags, KM_FIRST);
   EXPECT_EQ(frame().c, 0);
}

TEST_F(KeyboardTest, keysTypedInOneFrameAreExposedOnePerFrame)
{
   Keyboard.push(A, 0x1E);
   Keyboard.push(A + 1, 0x30);
   EXPECT_EQ(frame().key, A);
   EXPECT_EQ(frame().key, A + 1);
   EXPECT_EQ(frame().key, 0);
}

// The characters fill the ring to RingLimit and the rest are dropped. The later push of A finds no
// room either, but its event and state must still appear, since they do not pass through the ring.
TEST_F(KeyboardTest, fullRingDropsEntriesWhileEventsGoOn)
{
   for(Int i = 0; i < 300; i++) Keyboard.queueChar(Char(u'0' + i % 10), -1);
   EXPECT_EQ(Keyboard.ringCount, KeyboardClass::RingLimit);
   Keyboard.push(A, 0x1E);
   EXPECT_THAT(kinds(), ElementsAre(2));
   EXPECT_TRUE(Keyboard.state[A] & BS_PUSHED);
   Int exposed = 0;
   // Reads one entry a frame until an empty one, which marks the end of the ring. The count shows
   // that no queued entry was lost.
   for(KeyEntry e; (e = frame()).c || e.key; exposed++) EXPECT_NE(e.key, A);
   EXPECT_EQ(exposed, KeyboardClass::RingLimit);
}

// The make code and the extended flag settle which key is meant. Virtual key 0x21 with make 0x49
// is the pad's 9 (0x69) when not extended and Page Up (0x21) when extended. A Control, Shift or
// Clear record whose make or flag does not fit is ignored, shown here as key 0.
TEST_F(KeyboardTest, rawRecordsBecomeSidedKeysOrAreIgnored)
{
   const struct { const char *name; RawKey record; Int key; } cases[] = {
      {"left Control"              , down(0x11, 0x1D)      , LCtrl},
      {"right Control"             , down(0x11, 0x1D, true), RCtrl},
      {"Control of another make"   , down(0x11, 0x2A)      , 0},
      {"extended Alt is right Alt" , down(0x12, 0x38, true), RAlt},
      {"left Alt"                  , down(0x12, 0x38)      , LAlt},
      {"right Shift"               , down(0x10, 0x36)      , 0xA1},
      {"Shift of another make"     , down(0x10, 0x2B)      , 0},
      {"Clear on the pad"          , down(0x0C, 0x4C)      , 0x65},
      {"extended Clear"            , down(0x0C, 0x4C, true), 0},
      {"pad Page Up"               , down(0x21, 0x49)      , 0x69},
      {"Page Up"                   , down(0x21, 0x49, true), 0x21},
      {"pad Delete"                , down(0x2E, 0x53)      , 0x6E},
      {"plain key"                 , down(0x41, 0x1E)      , A},
      {"virtual key 0xFF"          , down(0xFF, 0x00)      , 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      Keyboard.raw(c.record);
      if(!c.key) EXPECT_EQ(InputEventList.elms(), 0);
      else
      {
         ASSERT_EQ(InputEventList.elms(), 1);
         EXPECT_EQ(InputEventList[0].button, c.key);
         // The same record as a release must reach the same sided key, or the key would stay held.
         Keyboard.raw({c.record.makeCode, true, c.record.extended, c.record.virtualKey});
         EXPECT_FALSE(Keyboard.b(Byte(c.key)));
      }
      Keyboard.releaseAll();
      frame();
   }
}

// No character is queued here, so the one in the entry comes from the key itself. With Control
// held, Shift decides between u'A' and u'a'; with Alt held as well, or without Control, the entry
// has no character.
TEST_F(KeyboardTest, controlCombinationsMakeTheirOwnCharacters)
{
   const struct { const char *name; std::vector<RawKey> held; RawKey key; Char c; } cases[] = {
      {"Ctrl+Shift+A", {down(0x11, 0x1D), down(0x10, 0x2A)}, down(0x41, 0x1E), u'A'},
      {"Ctrl+A"      , {down(0x11, 0x1D)}                  , down(0x41, 0x1E), u'a'},
      {"Ctrl+5"      , {down(0x11, 0x1D, true)}            , down(0x35, 0x06), u'5'},
      {"Ctrl+Alt+A"  , {down(0x11, 0x1D), down(0x12, 0x38)}, down(0x41, 0x1E), 0},
      {"A alone"     , {}                                  , down(0x41, 0x1E), 0},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      for(const RawKey &h : c.held) Keyboard.raw(h);
      // Each modifier has an entry of its own in the ring. They are used up first, so the next
      // frame shows the tested key.
      while(frame().key) {}
      Keyboard.raw(c.key);
      const KeyEntry e = frame();
      EXPECT_EQ(e.key, A + (c.key.virtualKey - A));
      EXPECT_EQ(e.c, c.c);
      Keyboard.releaseAll();
      frame();
   }
}

// The hook takes the place of the exit request: with one set it is called and exitRequest stays
// false. The other cases must pass F4 on as an ordinary key.
TEST_F(KeyboardTest, altF4ClosesOnlyWithTheLeftAltAlone)
{
   const struct { const char *name; std::vector<Byte> held; UInt flags; Bool hook; Int closes; Bool exit; } cases[] = {
      {"left Alt with a hook"    , {LAlt}        , 0           , true , 1, false},
      {"left Alt without a hook" , {LAlt}        , 0           , false, 0, true },
      {"right Alt"               , {RAlt}        , 0           , true , 0, false},
      {"with Shift"              , {LAlt, LShift}, 0           , true , 0, false},
      {"with Control"            , {LAlt, RCtrl} , 0           , true , 0, false},
      {"closing disabled"        , {LAlt}        , APP_NO_CLOSE, true , 0, false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      App.flags = c.flags;
      App.closeHook = c.hook ? CloseHook : nullptr;
      App.exitRequest = false;
      Closes = 0;
      for(const Byte key : c.held) Keyboard.push(key, -1);
      while(frame().key) {}
      Keyboard.push(F4, 0x3E);
      // Calls update without ending the frame, because the checks below need the one-frame bits
      // and the event list.
      Keyboard.update();
      const Bool acted = c.closes || c.exit;
      EXPECT_EQ(Closes, c.closes);
      EXPECT_EQ(Bool(App.exitRequest), c.exit);
      // When the combination acts, the key is used up: no entry is exposed and the pushed bit is
      // taken back. The event was queued by the push itself, before update could act on it.
      EXPECT_EQ(Keyboard.k.key, acted ? 0 : F4);
      EXPECT_EQ(Bool(Keyboard.state[F4] & BS_PUSHED), !acted);
      EXPECT_EQ(InputEventList[InputEventList.elms() - 1].kind, 2);  // the event stays
      InputDevices.clear();
      Keyboard.releaseAll();
      frame();
   }
}

// The observer sees 0 for plain Alt+Enter and 1 once Shift is held too. With the flag cleared,
// Enter passes through as a key and no third call is recorded.
TEST_F(KeyboardTest, altEnterTogglesFullScreenKeepingTheSizeWithShift)
{
   SeamObserver = Record;
   App.flags = APP_FULL_TOGGLE;
   Keyboard.push(LAlt, 0x38);
   frame();
   Keyboard.push(Enter, 0x1C);
   EXPECT_EQ(frame().key, 0);
   Keyboard.push(LShift, 0x2A);
   frame();
   // Without this release the next push would count as an auto-repeat, not a new press.
   Keyboard.release(Enter);
   Keyboard.push(Enter, 0x1C);
   frame();
   App.flags = 0;
   Keyboard.release(Enter);
   Keyboard.push(Enter, 0x1C);
   EXPECT_EQ(frame().key, Enter);
   EXPECT_THAT(Seen, ElementsAre("Display.toggleFullscreen 0", "Display.toggleFullscreen 1"));
}

// Both entries outlive the clear and come out one a frame. F4 was the last push, but its scan code
// is forgotten at the frame's end, so the late character does not join it and F4 is exposed with
// no character.
TEST_F(KeyboardTest, frameEndKeepsHeldBitsAndForgetsTheScanCode)
{
   Keyboard.push(A, 0x1E);
   Keyboard.push(F4, 0x3E);
   Keyboard.release(F4);
   InputDevices.clear();
   EXPECT_EQ(InputEventList.elms(), 0);
   EXPECT_EQ(Keyboard.state[A], BS_ON);
   EXPECT_EQ(Keyboard.state[F4], 0);
   Keyboard.queueChar(u'a', 0x3E);               // no longer the last push's character
   Keyboard.update();
   EXPECT_EQ(Keyboard.k.key, A);
   Keyboard.update();
   EXPECT_EQ(Keyboard.k.key, F4);
   EXPECT_EQ(Keyboard.k.c, 0);
}

// F4 was let go before the focus went, so it gets no second release. Clearing first leaves only
// the releases made by acquire in the list.
TEST_F(KeyboardTest, losingTheFocusReleasesExactlyTheHeldKeys)
{
   Keyboard.push(A, 0x1E);
   Keyboard.push(LShift, 0x2A);
   Keyboard.push(F4, 0x3E);
   Keyboard.release(F4);
   InputDevices.clear();
   InputDevices.acquire(false);
   ASSERT_EQ(InputEventList.elms(), 2);
   EXPECT_EQ(InputEventList[0].button, LShift);   // from the highest key code down
   EXPECT_EQ(InputEventList[1].button, A);
   EXPECT_THAT(kinds(), ElementsAre(4, 4));
}

// The three tables are indexed by virtual key. Keys that type nothing have character 0, and Enter
// gives a line feed. Codes without a key, such as 0x0A, have null in both name tables, so callers
// must check before using a name.
TEST_F(KeyboardTest, nameTables)
{
   const struct { Byte key; const char *name; std::u16string shortName; Char8 c; } cases[] = {
      {0x08, "Backspace"   , u"Back"     , 0   },
      {0x0D, "Enter"       , u"Enter"    , '\n'},
      {0x22, "Page Down"   , u"PageDn"   , 0   },
      {0x25, "Left"        , u"\u2BC7"   , 0   },
      {0x2C, "Print Screen", u"PrintScreen", 0 },
      {0x41, "A"           , u"A"        , 'a' },
      {0x6A, "Numpad *"    , u"Numpad*"  , '*' },
      {0x64, "Numpad 4"    , u"Numpad4"  , '4' },
      {0xA2, "Left Control", u"LeftCtrl" , 0   },
      {0xA4, "Left Alt"    , u"LeftAlt"  , 0   },
      {0xC0, "Tilde"       , u"Tilde"    , '`' },
      {0xDC, "Backslash"   , u"\\"       , '\\'},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_STREQ(KeyNames[c.key], c.name);
      ASSERT_NE(KeyShortNames[c.key], nullptr);
      EXPECT_EQ(std::u16string(KeyShortNames[c.key]), c.shortName);
      EXPECT_EQ(KeyChars[c.key], Byte(c.c));
   }
   for(const Byte none : {0x00, 0x0A, 0x6C, 0xFF})
   {
      EXPECT_EQ(KeyNames[none], nullptr);
      EXPECT_EQ(KeyShortNames[none], nullptr);
   }
}
