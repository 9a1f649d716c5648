/*
 * Turns raw key records and characters into key states, input events and a queue of typed entries.
 * A raw record is first translated to an engine key, then pushed or released; a push changes the
 * state byte, adds an event and queues an entry, and a character from the same scan code is merged
 * into that entry. Each frame, update works out the modifiers, takes one entry from the queue into
 * k and handles the window shortcuts. At the end of the frame, clear drops the one-frame bits but
 * leaves waiting entries in the queue.
 */
#include "Input/Keyboard.h"

#include "Application/Application.h"
#include "Graphics/Display/Display.h"
#include "Misc/Time.h"
#include "Platform/Window.h"
#include "Platform/WindowKeys.h"

#include <utility>

namespace TG {

// Its constructor fills tables defined further down. That works because they are plain arrays,
// zeroed before constructors of globals run and not initialised again afterwards.
KeyboardClass Keyboard;
CChar8       *KeyNames     [256];
CChar        *KeyShortNames[256];
Byte          KeyChars     [256];
Byte          KeyLayoutMap [256];

namespace {

enum KEY : Byte {
   KEY_ENTER  = 0x0D,
   KEY_F4     = 0x73,
   KEY_LSHIFT = 0xA0, KEY_RSHIFT = 0xA1,
   KEY_LCTRL  = 0xA2, KEY_RCTRL  = 0xA3,
   KEY_LALT   = 0xA4, KEY_RALT   = 0xA5,
   KEY_LWIN   = 0x5B, KEY_RWIN   = 0x5C,
};

constexpr Byte KeptBits = BS_ON | BS_RESERVED;   // what survives the frame end
constexpr Dbl  DoublePressSeconds = 0.25;        // beyond the frame delta

struct NamedKey { Byte key; CChar8 *name; };
constexpr NamedKey NamedKeys[] = {
   {0x08, "Backspace"}, {0x09, "Tab"}, {0x0D, "Enter"}, {0x10, "Shift"}, {0x11, "Control"}, {0x12, "Alt"},
   {0x13, "Pause"}, {0x14, "Caps Lock"}, {0x1B, "Escape"}, {0x20, "Space"}, {0x21, "Page Up"}, {0x22, "Page Down"},
   {0x23, "End"}, {0x24, "Home"}, {0x25, "Left"}, {0x26, "Up"}, {0x27, "Right"}, {0x28, "Down"},
   {0x2C, "Print Screen"}, {0x2D, "Insert"}, {0x2E, "Delete"},
   {0x30, "0"}, {0x31, "1"}, {0x32, "2"}, {0x33, "3"}, {0x34, "4"}, {0x35, "5"}, {0x36, "6"}, {0x37, "7"}, {0x38, "8"}, {0x39, "9"},
   {0x41, "A"}, {0x42, "B"}, {0x43, "C"}, {0x44, "D"}, {0x45, "E"}, {0x46, "F"}, {0x47, "G"}, {0x48, "H"}, {0x49, "I"},
   {0x4A, "J"}, {0x4B, "K"}, {0x4C, "L"}, {0x4D, "M"}, {0x4E, "N"}, {0x4F, "O"}, {0x50, "P"}, {0x51, "Q"}, {0x52, "R"},
   {0x53, "S"}, {0x54, "T"}, {0x55, "U"}, {0x56, "V"}, {0x57, "W"}, {0x58, "X"}, {0x59, "Y"}, {0x5A, "Z"},
   {0x5B, "Left Win"}, {0x5C, "Right Win"}, {0x5D, "Menu"},
   {0x60, "Numpad 0"}, {0x61, "Numpad 1"}, {0x62, "Numpad 2"}, {0x63, "Numpad 3"}, {0x64, "Numpad 4"},
   {0x65, "Numpad 5"}, {0x66, "Numpad 6"}, {0x67, "Numpad 7"}, {0x68, "Numpad 8"}, {0x69, "Numpad 9"},
   {0x6A, "Numpad *"}, {0x6B, "Numpad +"}, {0x6D, "Numpad -"}, {0x6E, "Numpad Del"}, {0x6F, "Numpad /"},
   {0x70, "F1"}, {0x71, "F2"}, {0x72, "F3"}, {0x73, "F4"}, {0x74, "F5"}, {0x75, "F6"}, {0x76, "F7"}, {0x77, "F8"},
   {0x78, "F9"}, {0x79, "F10"}, {0x7A, "F11"}, {0x7B, "F12"},
   {0x90, "Num Lock"}, {0x91, "Scroll Lock"}, {0xA0, "Left Shift"}, {0xA1, "Right Shift"}, {0xA2, "Left Control"},
   {0xA3, "Right Control"}, {0xA4, "Left Alt"}, {0xA5, "Right Alt"}, {0xA6, "Navigate Backward"},
   {0xA7, "Navigate Forward"}, {0xAA, "Find"}, {0xAD, "Volume Mute"}, {0xAE, "Volume Down"}, {0xAF, "Volume Up"},
   {0xB0, "Media Next"}, {0xB1, "Media Previous"}, {0xB2, "Media Stop"}, {0xB3, "Media Play"},
   {0xBA, "Semicolon"}, {0xBB, "Equal"}, {0xBC, "Comma"}, {0xBD, "Minus"}, {0xBE, "Dot"}, {0xBF, "Slash"},
   {0xC0, "Tilde"}, {0xDB, "Left Bracket"}, {0xDC, "Backslash"}, {0xDD, "Right Bracket"}, {0xDE, "Apostrophe"},
   {0xFB, "Zoom In"}, {0xFC, "Zoom Out"},
};

struct ShortName { Byte key; CChar *name; };
constexpr ShortName OwnShortNames[] = {
   {0x08, u"Back"}, {0x11, u"Ctrl"}, {0x1B, u"Esc"}, {0x22, u"PageDn"},
   {0x25, u"\u2BC7"}, {0x26, u"\u2BC5"}, {0x27, u"\u2BC8"}, {0x28, u"\u2BC6"},
   {0x2D, u"Ins"}, {0x2E, u"Del"}, {0xA2, u"LeftCtrl"}, {0xA3, u"RightCtrl"},
   {0xBA, u";"}, {0xBB, u"="}, {0xBC, u","}, {0xBD, u"-"}, {0xBE, u"."}, {0xBF, u"/"},
   {0xDB, u"["}, {0xDC, u"\\"}, {0xDD, u"]"}, {0xDE, u"'"},
};

constexpr Int ShortNameUnits = 24;                     // the longest long name fits
Char ShortNameText[256][ShortNameUnits];

void FillKeyNames()
{
   for(const NamedKey &n : NamedKeys)
   {
      KeyNames[n.key] = n.name;
      // Builds the short name by leaving out the spaces, so "Page Up" becomes "PageUp". The text
      // lives in a static array because KeyShortNames keeps pointing to it.
      Char *const out = ShortNameText[n.key];
      Int length = 0;
      for(CChar8 *c = n.name; *c; c++) if(*c != ' ') out[length++] = Char(*c);
      out[length] = 0;
      KeyShortNames[n.key] = out;
   }
   // Runs after the loop so that these names replace the derived ones, such as "Ctrl" for
   // "Control".
   for(const ShortName &s : OwnShortNames) KeyShortNames[s.key] = s.name;
}

// Gives the unshifted character of a key: letters in lower case, and the same digits for the top
// row and the numeric pad. Keys not set here stay 0.
void FillKeyChars()
{
   KeyChars[0x09] = '\t';
   KeyChars[0x0D] = '\n';
   KeyChars[0x20] = ' ';
   for(Int i = 0; i < 10; i++) KeyChars[0x30 + i] = KeyChars[0x60 + i] = Byte('0' + i);
   for(Int i = 0; i < 26; i++) KeyChars[0x41 + i] = Byte('a' + i);
   for(const auto &[key, c] : {std::pair<Byte, Char8>{0x6A, '*'}, {0x6B, '+'}, {0x6D, '-'}, {0x6F, '/'}, {0xBA, ';'}, {0xBB, '='},
                               {0xBC, ','}, {0xBD, '-'}, {0xBE, '.'}, {0xBF, '/'}, {0xC0, '`'}, {0xDB, '['}, {0xDC, '\\'},
                               {0xDD, ']'}, {0xDE, '\''}})
      KeyChars[key] = Byte(c);
}

// Raw records carry the generic Shift, Control and Alt and the numeric pad's navigation keys;
// the engine keeps sides and pad keys apart. 0: the record is ignored.
Int KeyOfRecord(const RawKey &r)
{
   const Bool e = r.extended;
   switch(r.virtualKey)
   {
      case 0x0C: return e ? 0 : 0x65;
      // Both Shift keys arrive with the same virtual key, so the scan code tells them apart; a
      // record with any other scan code is ignored.
      case 0x10: return r.makeCode == 0x2A ? KEY_LSHIFT : r.makeCode == 0x36 ? KEY_RSHIFT : 0;
      case 0x11: return r.makeCode != 0x1D ? 0 : e ? KEY_RCTRL : KEY_LCTRL;
      case 0x12: return e ? KEY_RALT : KEY_LALT;
      // From here on, the extended flag marks the separate navigation keys. Virtual key 0x25 with
      // the flag is Left; without it, it is pad key 4 and becomes 0x64.
      case 0x21: return e ? 0x21 : 0x69;
      case 0x22: return e ? 0x22 : 0x63;
      case 0x23: return e ? 0x23 : 0x61;
      case 0x24: return e ? 0x24 : 0x67;
      case 0x25: return e ? 0x25 : 0x64;
      case 0x26: return e ? 0x26 : 0x68;
      case 0x27: return e ? 0x27 : 0x66;
      case 0x28: return e ? 0x28 : 0x62;
      case 0x2D: return e ? 0x2D : 0x60;
      case 0x2E: return e ? 0x2E : 0x6E;
      default  : return r.virtualKey > 0 && r.virtualKey < 0xFF ? r.virtualKey : 0;
   }
}

} // namespace

KeyboardClass::KeyboardClass()
{
   FillKeyNames();
   FillKeyChars();
   for(Int k = 0; k < 256; k++) KeyLayoutMap[k] = Byte(k);
}

Byte KeyboardClass::modifiers()const
{
   const auto held = [this](Byte left, Byte right) { return b(left) || b(right); };
   Byte m = 0;
   if(held(KEY_LCTRL , KEY_RCTRL )) m |= KM_CTRL;
   if(held(KEY_LSHIFT, KEY_RSHIFT)) m |= KM_SHIFT;
   if(held(KEY_LALT  , KEY_RALT  )) m |= KM_ALT;
   if(held(KEY_LWIN  , KEY_RWIN  )) m |= KM_WIN;
   // Left Alt is reported in addition to KM_ALT, so callers can tell it from the right one.
   if(b(KEY_LALT)) m |= KM_LALT;
   return m;
}

void KeyboardClass::addEntry(const KeyEntry &entry)
{
   // A full queue drops the new entry; the key's state and event have already been recorded by
   // push.
   if(ringCount >= RingLimit) return;
   // The cast wraps the position at 256: start 250 with 10 entries waiting writes to slot 4.
   ring[Byte(ringStart + ringCount)] = entry;
   ringCount++;
}

void KeyboardClass::push(const Byte key, const Int scan)
{
   if(!key) return;
   Byte &s = state[key];
   Byte kind;
   Bool first = true;
   // A push of a key that is already down is an auto-repeat. It leaves heldKey and the
   // double-press memory alone, and its entry lacks KM_FIRST.
   if(s & BS_ON)
   {
      kind = BS_REPEATED;
      s |= BS_ON | BS_REPEATED;
      first = false;
   }
   else
   {
      heldKey = key;
      // One remembered key serves the whole keyboard, so A, B, A in quick succession is no double
      // press. After a double, the memory is emptied and a third quick press counts as single
      // again.
      if(doubleKey == key && Time.appTime - lastPressTime <= Time.delta + DoublePressSeconds)
      {
         kind = BS_PUSHED | BS_DOUBLE;
         s |= BS_ON | BS_PUSHED | BS_DOUBLE;
         doubleKey = -1;
      }
      else
      {
         kind = BS_PUSHED;
         s |= BS_ON | BS_PUSHED;
         doubleKey = key;
         lastPressTime = Time.appTime;
      }
   }
   AddInputEvent(kind, INPUT_KEYBOARD, key);
   addEntry({0, key, Byte(modifiers() | (first ? KM_FIRST : 0))});
   // Remembered so that queueChar can recognise the character belonging to this press.
   lastScan = scan;
}

void KeyboardClass::release(const Byte key)
{
   Byte &s = state[key];
   // A release without a recorded press is ignored, so it adds no event.
   if(!(s & BS_ON)) return;
   // Only the newest pressed key is tracked; letting go of an older one leaves heldKey as it is.
   if(heldKey == key) heldKey = -1;
   s = Byte((s & ~BS_ON) | BS_RELEASED);
   AddInputEvent(BS_RELEASED, INPUT_KEYBOARD, key);
}

void KeyboardClass::releaseAll()
{
   for(Int key = 255; key >= 0; key--) release(Byte(key));
}

void KeyboardClass::imeAssociate(const Bool on)
{
   // The platform is told only about a change, so repeated calls with the same value cost nothing.
   if(imeAssociated == on) return;
   imeAssociated = on;
   Platform::WindowTextInput(App.window.handle, on);
}

// The scan codes are the ones the focus change gives; AltGr reports a left Control that is not there.
Int KeyboardClass::pushHeldModifiers(Byte pushed[8])
{
   using namespace Platform;
   const unsigned held = KeyModifiersHeld();
   const struct { unsigned bit; Byte key; Int scan; } modifiers[] = {
      {KEY_HELD_LCTRL , KEY_LCTRL , 0x1D}, {KEY_HELD_RCTRL , KEY_RCTRL , 0x1D},
      {KEY_HELD_LSHIFT, KEY_LSHIFT, 0x2A}, {KEY_HELD_RSHIFT, KEY_RSHIFT, 0x36},
      {KEY_HELD_LALT  , KEY_LALT  , 0x38}, {KEY_HELD_RALT  , KEY_RALT  , 0x38},
      {KEY_HELD_LWIN  , KEY_LWIN  , 0x5B}, {KEY_HELD_RWIN  , KEY_RWIN  , 0x5C},
   };
   Int count = 0;
   for(const auto &m : modifiers)
   {
      // Keys already recorded as down are skipped, which keeps them from being counted as
      // auto-repeats. The caller's array has one place for each of the eight table rows, and the
      // result says how many were filled.
      if(!(held & m.bit) || b(m.key)) continue;
      if(m.key == KEY_LCTRL && (held & KEY_HELD_RALT)) continue;
      push(m.key, m.scan);
      pushed[count++] = m.key;
   }
   return count;
}

void KeyboardClass::queueChar(const Char c, const Int scan)
{
   // Control characters below 32 are dropped.
   if(c < 32) return;
   KeyEntry *const newest = ringCount ? &ring[Byte(ringStart + ringCount - 1)] : nullptr;
   // Pressing A queues an entry with the key and no character; the 'a' that follows from the same
   // scan code fills that entry in, so the user of the queue sees one entry with both. A second
   // character from the same press finds the place taken and gets its own entry, as does one with
   // a negative scan code.
   if(scan >= 0 && scan == lastScan && newest && !newest->c)
   {
      newest->c = c;
      return;
   }
   addEntry({c, 0, Byte(modifiers() | KM_FIRST)});
   lastScan = scan;
}

// The system makes no characters for Control combinations; without Alt they are made here.
void KeyboardClass::raw(const RawKey &r)
{
   const Int key = KeyOfRecord(r);
   if(!key) return;
   if(r.up) { release(Byte(key)); return; }
   push(Byte(key), r.makeCode);
   const Byte m = modifiers();
   if(!(m & KM_CTRL) || (m & KM_ALT)) return;
   // Control+C has key 0x43 and gives 0x43 + 32 = 'c', or 'C' with Shift. Passing the same scan
   // code as the push puts the character into the entry just queued.
   if(key >= 0x41 && key <= 0x5A) queueChar(Char((m & KM_SHIFT) ? key : key + 32), r.makeCode);
   else if(key >= 0x30 && key <= 0x39) queueChar(Char(key), r.makeCode);
}

void KeyboardClass::caret()
{
   // While a key is held the caret stays visible, and blinking starts afresh once it is let go.
   if(heldKey >= 0)
   {
      caretHidden = false;
      caretTimer = 0;
      return;
   }
   caretTimer += Flt(Time.delta);
   if(caretTimer <= caretPeriod) return;
   // The excess is carried over to keep the rhythm: with a period of 0.5, a timer of 0.52 goes on
   // from 0.02. After a frame of two periods or more it starts from 0, so the caret does not flip
   // on several frames in a row to catch up.
   if(caretTimer >= 2 * caretPeriod) caretTimer = 0;
   else                              caretTimer -= caretPeriod;
   caretHidden = !caretHidden;
}

void KeyboardClass::shortcuts()
{
   if(!b(KEY_LALT) || ctrl || win) return;
   if(!(App.flags & APP_NO_CLOSE) && pushed(KEY_F4) && !shift)
   {
      if(App.closeHook) App.closeHook();
      else              App.exitRequest = true;
      // Removes the push from the state and the current entry so that later readers in this frame
      // do not act on it too, while the key still counts as held. The event in InputEventList
      // stays.
      state[KEY_F4] &= KeptBits;
      if(k.key == KEY_F4) k = {};
   }
   if((App.flags & APP_FULL_TOGGLE) && pushed(KEY_ENTER))
   {
      D.toggleFullscreen(shift);
      state[KEY_ENTER] &= KeptBits;
      if(k.key == KEY_ENTER) k = {};
   }
}

void KeyboardClass::updateModifiers()
{
   // The pushed bit counts as well as the held one, so a modifier tapped and released within one
   // frame still applies to that frame.
   const auto down = [this](Byte left, Byte right) { return ((state[left] | state[right]) & (BS_ON | BS_PUSHED)) != 0; };
   ctrl  = down(KEY_LCTRL , KEY_RCTRL );
   shift = down(KEY_LSHIFT, KEY_RSHIFT);
   alt   = down(KEY_LALT  , KEY_RALT  );
   win   = down(KEY_LWIN  , KEY_RWIN  );
}

void KeyboardClass::update()
{
   caret();
   updateModifiers();
   // One entry is taken per frame and the others wait, so three keys typed within a frame are
   // delivered over three frames. With nothing waiting, k is emptied.
   if(ringCount)
   {
      k = ring[ringStart];
      ringStart++;
      ringCount--;
   }
   else k = {};
   // Comes last because it reads the modifiers and the entry set above.
   shortcuts();
}

void KeyboardClass::clear()
{
   // A character arriving after this point no longer matches the earlier press and gets an entry
   // of its own.
   lastScan = -1;
   k = {};
   for(Byte &s : state) s &= KeptBits;
}

// Each non-extended scan code's US-layout key, by scan code; 0 where the layout table has none.
constexpr Byte UsLayoutKeys[128] = {
   0, 27, 49, 50, 51, 52, 53, 54, 55, 56, 57, 48, 189, 187, 8, 9, 81, 87, 69, 82, 84, 89, 85, 73, 79, 80, 219, 221, 13, 162,
   65, 83, 68, 70, 71, 72, 74, 75, 76, 186, 222, 192, 160, 220, 90, 88, 67, 86, 66, 78, 77, 188, 190, 191, 161, 0, 164, 32,
   20, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 144, 145, 36, 38, 33, 109, 37, 0, 39, 107, 35, 40, 34, 45, 46, 0,
   0, 0, 122, 123,
};

void KeyLayoutMapFill()
{
   // Starting from the identity removes what an earlier layout had set, and it remains the answer
   // for keys the loop does not reach.
   for(Int k = 0; k < 256; k++) KeyLayoutMap[k] = Byte(k);
   for(Int scan = 0; scan < 128; scan++)
   {
      const Byte us = UsLayoutKeys[scan];
      if(!us) continue;
      const Int key = Platform::KeyLayoutKey(scan);
      // Maps the US key at a scan code to the key the current layout has there. If the layout
      // gives 90 at scan code 21, where the table has 89, entry 89 becomes 90. A result of 0
      // leaves the key mapped to itself.
      if(key && key != us) KeyLayoutMap[us] = Byte(key);
   }
}

} // namespace TG
