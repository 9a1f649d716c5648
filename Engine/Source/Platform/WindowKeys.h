#pragma once
// The keyboard as the window system reports it, turned into PC scan codes and virtual keys.
// Plain C types only.

namespace TG::Platform {

struct KeyCode {                          // a physical key
   int  makeCode;                         // PC scan code without its E0 prefix; 0 when the key has none
   bool extended;                         // E0 prefix
   int  virtualKey;                       // the generic Shift, Control and Alt for either side
};

enum KEY_HELD : unsigned {                // bits of KeyModifiersHeld
   KEY_HELD_LCTRL  = 0x01, KEY_HELD_RCTRL  = 0x02,
   KEY_HELD_LSHIFT = 0x04, KEY_HELD_RSHIFT = 0x08,
   KEY_HELD_LALT   = 0x10, KEY_HELD_RALT   = 0x20,
   KEY_HELD_LWIN   = 0x40, KEY_HELD_RWIN   = 0x80,
};

KeyCode  KeyOfScancode   (int scancode);  // the window system's scan code; the virtual key follows the current layout
int      KeyLayoutKey    (int makeCode);  // the virtual key of a non-extended make code in the current layout; 0 when it gives no character key
unsigned KeyModifiersHeld();              // KEY_HELD bits, as the window system has them now
bool     KeyboardPresent ();              // the desktop session has a keyboard

} // namespace TG::Platform
