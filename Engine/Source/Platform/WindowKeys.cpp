/*
 * Translates SDL scancodes into PC make codes and virtual keys through one constant table, then
 * lets the current keyboard layout replace the virtual key of character keys. KeyOfScancode goes
 * from scancode to key, while KeyLayoutKey goes from make code back to a scancode; both ask the
 * layout through LayoutKeyOf. Nothing is cached here, so a layout change shows in the next call.
 * Anything that depends on SDL's keyboard state first checks that the video subsystem is up and
 * otherwise gives zero, leaving only the table's US-layout values.
 */
#include "Platform/WindowKeys.h"

#include <SDL.h>

namespace TG::Platform {
namespace {

// One table row, searched from either side. A scancode stands in one row at most, but a make code
// can stand in several: 0x35 is both the slash key and, with the extended flag, the keypad's
// divide key.
struct ScanRow { SDL_Scancode scancode; KeyCode key; };

// SDL's scan codes (USB usages) as the PC keyboard's make codes and US-layout virtual keys. The
// numeric pad's keys carry their navigation keys, as the system reports them without Num Lock.
constexpr ScanRow ScanRows[] = {
   {SDL_SCANCODE_A, {0x1E, false, 0x41}}, {SDL_SCANCODE_B, {0x30, false, 0x42}}, {SDL_SCANCODE_C, {0x2E, false, 0x43}},
   {SDL_SCANCODE_D, {0x20, false, 0x44}}, {SDL_SCANCODE_E, {0x12, false, 0x45}}, {SDL_SCANCODE_F, {0x21, false, 0x46}},
   {SDL_SCANCODE_G, {0x22, false, 0x47}}, {SDL_SCANCODE_H, {0x23, false, 0x48}}, {SDL_SCANCODE_I, {0x17, false, 0x49}},
   {SDL_SCANCODE_J, {0x24, false, 0x4A}}, {SDL_SCANCODE_K, {0x25, false, 0x4B}}, {SDL_SCANCODE_L, {0x26, false, 0x4C}},
   {SDL_SCANCODE_M, {0x32, false, 0x4D}}, {SDL_SCANCODE_N, {0x31, false, 0x4E}}, {SDL_SCANCODE_O, {0x18, false, 0x4F}},
   {SDL_SCANCODE_P, {0x19, false, 0x50}}, {SDL_SCANCODE_Q, {0x10, false, 0x51}}, {SDL_SCANCODE_R, {0x13, false, 0x52}},
   {SDL_SCANCODE_S, {0x1F, false, 0x53}}, {SDL_SCANCODE_T, {0x14, false, 0x54}}, {SDL_SCANCODE_U, {0x16, false, 0x55}},
   {SDL_SCANCODE_V, {0x2F, false, 0x56}}, {SDL_SCANCODE_W, {0x11, false, 0x57}}, {SDL_SCANCODE_X, {0x2D, false, 0x58}},
   {SDL_SCANCODE_Y, {0x15, false, 0x59}}, {SDL_SCANCODE_Z, {0x2C, false, 0x5A}},
   {SDL_SCANCODE_1, {0x02, false, 0x31}}, {SDL_SCANCODE_2, {0x03, false, 0x32}}, {SDL_SCANCODE_3, {0x04, false, 0x33}},
   {SDL_SCANCODE_4, {0x05, false, 0x34}}, {SDL_SCANCODE_5, {0x06, false, 0x35}}, {SDL_SCANCODE_6, {0x07, false, 0x36}},
   {SDL_SCANCODE_7, {0x08, false, 0x37}}, {SDL_SCANCODE_8, {0x09, false, 0x38}}, {SDL_SCANCODE_9, {0x0A, false, 0x39}},
   {SDL_SCANCODE_0, {0x0B, false, 0x30}},
   {SDL_SCANCODE_RETURN, {0x1C, false, 0x0D}}, {SDL_SCANCODE_ESCAPE, {0x01, false, 0x1B}},
   {SDL_SCANCODE_BACKSPACE, {0x0E, false, 0x08}}, {SDL_SCANCODE_TAB, {0x0F, false, 0x09}}, {SDL_SCANCODE_SPACE, {0x39, false, 0x20}},
   {SDL_SCANCODE_MINUS, {0x0C, false, 0xBD}}, {SDL_SCANCODE_EQUALS, {0x0D, false, 0xBB}},
   {SDL_SCANCODE_LEFTBRACKET, {0x1A, false, 0xDB}}, {SDL_SCANCODE_RIGHTBRACKET, {0x1B, false, 0xDD}},
   {SDL_SCANCODE_BACKSLASH, {0x2B, false, 0xDC}}, {SDL_SCANCODE_NONUSHASH, {0x2B, false, 0xDC}},
   {SDL_SCANCODE_SEMICOLON, {0x27, false, 0xBA}}, {SDL_SCANCODE_APOSTROPHE, {0x28, false, 0xDE}},
   {SDL_SCANCODE_GRAVE, {0x29, false, 0xC0}}, {SDL_SCANCODE_COMMA, {0x33, false, 0xBC}},
   {SDL_SCANCODE_PERIOD, {0x34, false, 0xBE}}, {SDL_SCANCODE_SLASH, {0x35, false, 0xBF}},
   {SDL_SCANCODE_CAPSLOCK, {0x3A, false, 0x14}},
   {SDL_SCANCODE_F1, {0x3B, false, 0x70}}, {SDL_SCANCODE_F2, {0x3C, false, 0x71}}, {SDL_SCANCODE_F3, {0x3D, false, 0x72}},
   {SDL_SCANCODE_F4, {0x3E, false, 0x73}}, {SDL_SCANCODE_F5, {0x3F, false, 0x74}}, {SDL_SCANCODE_F6, {0x40, false, 0x75}},
   {SDL_SCANCODE_F7, {0x41, false, 0x76}}, {SDL_SCANCODE_F8, {0x42, false, 0x77}}, {SDL_SCANCODE_F9, {0x43, false, 0x78}},
   {SDL_SCANCODE_F10, {0x44, false, 0x79}}, {SDL_SCANCODE_F11, {0x57, false, 0x7A}}, {SDL_SCANCODE_F12, {0x58, false, 0x7B}},
   {SDL_SCANCODE_F13, {0x64, false, 0x7C}}, {SDL_SCANCODE_F14, {0x65, false, 0x7D}}, {SDL_SCANCODE_F15, {0x66, false, 0x7E}},
   {SDL_SCANCODE_F16, {0x67, false, 0x7F}}, {SDL_SCANCODE_F17, {0x68, false, 0x80}}, {SDL_SCANCODE_F18, {0x69, false, 0x81}},
   {SDL_SCANCODE_F19, {0x6A, false, 0x82}}, {SDL_SCANCODE_F20, {0x6B, false, 0x83}}, {SDL_SCANCODE_F21, {0x6C, false, 0x84}},
   {SDL_SCANCODE_F22, {0x6D, false, 0x85}}, {SDL_SCANCODE_F23, {0x6E, false, 0x86}}, {SDL_SCANCODE_F24, {0x76, false, 0x87}},
   {SDL_SCANCODE_PRINTSCREEN, {0x37, true, 0x2C}}, {SDL_SCANCODE_SCROLLLOCK, {0x46, false, 0x91}},
   {SDL_SCANCODE_PAUSE, {0x1D, false, 0x13}},
   {SDL_SCANCODE_INSERT, {0x52, true, 0x2D}}, {SDL_SCANCODE_HOME, {0x47, true, 0x24}}, {SDL_SCANCODE_PAGEUP, {0x49, true, 0x21}},
   {SDL_SCANCODE_DELETE, {0x53, true, 0x2E}}, {SDL_SCANCODE_END, {0x4F, true, 0x23}}, {SDL_SCANCODE_PAGEDOWN, {0x51, true, 0x22}},
   {SDL_SCANCODE_RIGHT, {0x4D, true, 0x27}}, {SDL_SCANCODE_LEFT, {0x4B, true, 0x25}},
   {SDL_SCANCODE_DOWN, {0x50, true, 0x28}}, {SDL_SCANCODE_UP, {0x48, true, 0x26}},
   {SDL_SCANCODE_NUMLOCKCLEAR, {0x45, false, 0x90}},
   {SDL_SCANCODE_KP_DIVIDE, {0x35, true, 0x6F}}, {SDL_SCANCODE_KP_MULTIPLY, {0x37, false, 0x6A}},
   {SDL_SCANCODE_KP_MINUS, {0x4A, false, 0x6D}}, {SDL_SCANCODE_KP_PLUS, {0x4E, false, 0x6B}},
   {SDL_SCANCODE_KP_ENTER, {0x1C, true, 0x0D}},
   {SDL_SCANCODE_KP_1, {0x4F, false, 0x23}}, {SDL_SCANCODE_KP_2, {0x50, false, 0x28}}, {SDL_SCANCODE_KP_3, {0x51, false, 0x22}},
   {SDL_SCANCODE_KP_4, {0x4B, false, 0x25}}, {SDL_SCANCODE_KP_5, {0x4C, false, 0x0C}}, {SDL_SCANCODE_KP_6, {0x4D, false, 0x27}},
   {SDL_SCANCODE_KP_7, {0x47, false, 0x24}}, {SDL_SCANCODE_KP_8, {0x48, false, 0x26}}, {SDL_SCANCODE_KP_9, {0x49, false, 0x21}},
   {SDL_SCANCODE_KP_0, {0x52, false, 0x2D}}, {SDL_SCANCODE_KP_PERIOD, {0x53, false, 0x2E}},
   {SDL_SCANCODE_NONUSBACKSLASH, {0x56, false, 0xE2}}, {SDL_SCANCODE_APPLICATION, {0x5D, true, 0x5D}},
   {SDL_SCANCODE_MUTE, {0x20, true, 0xAD}}, {SDL_SCANCODE_VOLUMEUP, {0x30, true, 0xAF}}, {SDL_SCANCODE_VOLUMEDOWN, {0x2E, true, 0xAE}},
   {SDL_SCANCODE_AUDIONEXT, {0x19, true, 0xB0}}, {SDL_SCANCODE_AUDIOPREV, {0x10, true, 0xB1}},
   {SDL_SCANCODE_AUDIOSTOP, {0x24, true, 0xB2}}, {SDL_SCANCODE_AUDIOPLAY, {0x22, true, 0xB3}},
   {SDL_SCANCODE_AC_BACK, {0x6A, true, 0xA6}}, {SDL_SCANCODE_AC_FORWARD, {0x69, true, 0xA7}}, {SDL_SCANCODE_AC_SEARCH, {0x65, true, 0xAA}},
   {SDL_SCANCODE_LCTRL, {0x1D, false, 0x11}}, {SDL_SCANCODE_LSHIFT, {0x2A, false, 0x10}}, {SDL_SCANCODE_LALT, {0x38, false, 0x12}},
   {SDL_SCANCODE_LGUI, {0x5B, true, 0x5B}}, {SDL_SCANCODE_RCTRL, {0x1D, true, 0x11}}, {SDL_SCANCODE_RSHIFT, {0x36, false, 0x10}},
   {SDL_SCANCODE_RALT, {0x38, true, 0x12}}, {SDL_SCANCODE_RGUI, {0x5C, true, 0x5C}},
};

// Linear search by scancode; null for a key the table does not list, which the caller must check.
const ScanRow *RowOf(SDL_Scancode scancode)
{
   for(const ScanRow &row : ScanRows) if(row.scancode == scancode) return &row;
   return nullptr;
}

// The character keys' virtual keys; 0 for keys that give no plain character.
int VirtualKeyOfCharacter(SDL_Keycode key)
{
   // SDL names letter keys by their lower-case character, so only that range is tested. For 'q':
   // 0x71 - 0x61 + 0x41 = 0x51.
   if(key >= 'a' && key <= 'z') return int(key - 'a' + 0x41);
   if(key >= '0' && key <= '9') return int(key - '0' + 0x30);
   // On a US layout these give the same virtual keys as the table's rows. Other characters, such
   // as an accented letter, and keys such as Return or the keypad's end in the default 0.
   switch(key)
   {
      case ' ' : return 0x20;
      case ';' : return 0xBA;
      case '=' : return 0xBB;
      case ',' : return 0xBC;
      case '-' : return 0xBD;
      case '.' : return 0xBE;
      case '/' : return 0xBF;
      case '`' : return 0xC0;
      case '[' : return 0xDB;
      case '\\': return 0xDC;
      case ']' : return 0xDD;
      case '\'': return 0xDE;
      default  : return 0;
   }
}

// The layout's virtual key for a physical key, or 0 when it gives none of the characters above or
// when video is not initialised. The two causes look alike to the caller.
int LayoutKeyOf(SDL_Scancode scancode)
{
   return SDL_WasInit(SDL_INIT_VIDEO) ? VirtualKeyOfCharacter(SDL_GetKeyFromScancode(scancode)) : 0;
}

} // namespace

// The make code and extended flag come from the table whatever the layout; only the virtual key
// can change. On a German layout the key at SDL_SCANCODE_Y yields 'z', so the result is make code
// 0x15 with virtual key 0x5A instead of 0x59.
KeyCode KeyOfScancode(int scancode)
{
   const ScanRow *const row = RowOf(SDL_Scancode(scancode));
   // An unlisted scancode gives an all-zero key, and no row has make code 0, so callers can tell
   // it from a real key.
   if(!row) return {0, false, 0};
   KeyCode key = row->key;
   // A layout answer of 0 keeps the table's virtual key. Return, the function keys and the
   // keypad's navigation keys rely on this, as does a digit key on which the layout puts an
   // accented letter. Extended keys are never looked up in the layout.
   if(!key.extended)
      if(const int layout = LayoutKeyOf(row->scancode)) key.virtualKey = layout;
   return key;
}

// Unlike KeyOfScancode, this does not fall back on the table's virtual key: make code 0x1C
// (Return) gives 0 here, but 0x0D there.
int KeyLayoutKey(int makeCode)
{
   // The first non-extended row with the make code decides, even if its answer is 0, so row order
   // matters. Make code 0x2B stands in two rows, and the layout is asked about
   // SDL_SCANCODE_BACKSLASH because it comes before SDL_SCANCODE_NONUSHASH.
   for(const ScanRow &row : ScanRows)
      if(!row.key.extended && row.key.makeCode == makeCode) return LayoutKeyOf(row.scancode);
   return 0;
}

// SDL's own modifier state, which advances as its events are processed, rather than a fresh
// reading of the hardware.
unsigned KeyModifiersHeld()
{
   if(!SDL_WasInit(SDL_INIT_VIDEO)) return 0;
   const SDL_Keymod mod = SDL_GetModState();
   unsigned held = 0;
   // Bits are mapped one by one because SDL's modifier bits are arranged differently from
   // KEY_HELD. Left Control with right Shift gives 0x01 | 0x08 = 0x09. Lock states such as Caps
   // Lock and Num Lock are dropped.
   if(mod & KMOD_LCTRL ) held |= KEY_HELD_LCTRL;
   if(mod & KMOD_RCTRL ) held |= KEY_HELD_RCTRL;
   if(mod & KMOD_LSHIFT) held |= KEY_HELD_LSHIFT;
   if(mod & KMOD_RSHIFT) held |= KEY_HELD_RSHIFT;
   if(mod & KMOD_LALT  ) held |= KEY_HELD_LALT;
   if(mod & KMOD_RALT  ) held |= KEY_HELD_RALT;
   if(mod & KMOD_LGUI  ) held |= KEY_HELD_LWIN;
   if(mod & KMOD_RGUI  ) held |= KEY_HELD_RWIN;
   return held;
}

// Decided by the video subsystem's state alone, the same condition under which the layout and
// modifier queries above give answers; no device is enumerated.
bool KeyboardPresent() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

} // namespace TG::Platform
