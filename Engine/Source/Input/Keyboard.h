#pragma once
// The keyboard: one state byte per key code, key pushes and releases with double-press and
// auto-repeat detection, the ring of typed keys and characters exposed one entry a frame, the
// translation of raw key records, and the key name tables. Key codes are the one-byte virtual-key
// codes with left and right variants of Shift (0xA0, 0xA1), Control (0xA2, 0xA3) and Alt (0xA4, 0xA5).
#include "Input/InputEvent.h"
#include "Memory/Memc.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

namespace TG {

enum KEY_MOD : Byte {                     // modifier bits of a KeyEntry
   KM_CTRL  =  1,
   KM_SHIFT =  2,
   KM_ALT   =  4,
   KM_WIN   =  8,
   KM_LALT  = 16,                         // the left Alt in particular
   KM_FIRST = 32,                         // a first press or a character; clear on auto-repeats
};

struct KeyEntry {                         // a typed key or character
   Char c     = 0;                        // UTF-16 unit, 0 for none
   Byte key   = 0;                        // key code, 0 for none
   Byte flags = 0;                        // KEY_MOD bits
};
static_assert(sizeof(KeyEntry) == 4);

struct RawKey {                           // a raw keyboard record
   Int  makeCode;                         // PC scan code without the E0 prefix
   Bool up;                               // a break
   Bool extended;                         // E0 prefix
   Int  virtualKey;
};

struct KeyboardClass {
   static constexpr Int RingLimit = 255;  // entries in use at most

   KeyEntry k;                            // the typed key or character handed to this frame
   Bool  ctrl = false, shift = false, alt = false, win = false; // left or right key held or pushed this frame
   Bool  caretHidden = false;             // blink phase: carets are drawn while false
   Bool  imeAssociated = false;           // the window has its input-method context attached; none until a field takes the focus
   Bool  candidateSelector = false;       // which candidate list is being filled
   Bool  noHotKeys = false;               // raw registration asks the system to disable its hot keys
   Bool  present = false;                 // a keyboard device was found
   Bool  textInput = false;               // a text field asked for text input
   Bool  imeWanted = false;               // the input method should be attached
   Bool  screenKeyboardShown = false;     // the system's on-screen keyboard covers part of the window
   Byte  ringStart = 0, ringCount = 0;
   Byte  state[256] = {};                 // BUTTON_STATE per key code
   KeyEntry ring[256];                    // entry i of the queue at (ringStart + i) mod 256
   Int   heldKey = -1;                    // key of the last first press still held
   Int   doubleKey = -1;                  // key whose next press may be a double press
   Int   imeCursor = 0;                   // cursor inside the composition text
   Int   lastScan = -1;                   // scan code of the last push; links a following character to it
   Flt   caretTimer = 0, caretPeriod = 0.2f; // seconds
   Dbl   lastPressTime = 0;               // application time of the last plain first press
   Int   imeClauseStart = -1, imeClauseEnd = -1;
   Int   imeX = 0, imeY = 0, imeHeight = 0; // where the text input wants the composition (pixels)
   Recti screenKeyboardRect = {};         // what it covers, in window pixels (y down); kept only while shown
   Str   composition;
   Memc<Str> candidates[2];
   Ptr   imeContext = nullptr;

   KeyboardClass();

   Bool b        (Byte key)const { return state[key] & BS_ON; }
   Bool pushed   (Byte key)const { return state[key] & BS_PUSHED; }
   void push     (Byte key, Int scan);    // scan: make code, a fixed code from the focus change, or -1
   void release  (Byte key);
   void queueChar(Char c, Int scan);      // scan links it to the push with that scan code; -1 to none
   void raw      (const RawKey &record);  // a raw record: pushes or releases, and Control characters
   void update   ();                      // once per frame, before the mouse
   void updateModifiers();                // ctrl, shift, alt and win from the key states
   void clear    ();                      // the frame end: one-frame bits and the frame entry
   void releaseAll();                     // every held key, from 255 down
   void imeAssociate(Bool on);            // the input method attached to the window or detached; characters stop while detached
   Int  pushHeldModifiers(Byte pushed[8]);// the modifiers the system has held and the keyboard not; how many were pushed

private:
   Byte modifiers()const;                 // KM bits of the keys held now
   void addEntry (const KeyEntry &entry); // dropped when the ring is full
   void caret    ();
   void shortcuts();                      // Alt+F4 and Alt+Enter
};

extern KeyboardClass Keyboard;

extern CChar8    *KeyNames     [256];     // long name per key code, null where none
extern CChar     *KeyShortNames[256];     // short name, null where none
extern Byte       KeyChars     [256];     // the US-layout character of each key code, 0 where none
extern Byte       KeyLayoutMap [256];     // per US-layout key code, the key at the same place in the current layout

void KeyLayoutMapFill();                  // start-up and every layout change

} // namespace TG
