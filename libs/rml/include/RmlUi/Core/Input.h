/*
 * Names keys by consecutive numbers and modifiers by separate bits, so one key fits a byte and
 * several modifiers fit one integer.
 */
#pragma once
// The keys and modifier bits the context is told of.
namespace Rml::Input {

// Values count up from KI_UNKNOWN at 0, so a name inserted midway renumbers those after it. Digits
// and letters are contiguous: KI_A + 3 is KI_D.
enum KeyIdentifier : unsigned char {
   KI_UNKNOWN,
   KI_SPACE,
   KI_0, KI_1, KI_2, KI_3, KI_4, KI_5, KI_6, KI_7, KI_8, KI_9,
   KI_A, KI_B, KI_C, KI_D, KI_E, KI_F, KI_G, KI_H, KI_I, KI_J, KI_K, KI_L, KI_M,
   KI_N, KI_O, KI_P, KI_Q, KI_R, KI_S, KI_T, KI_U, KI_V, KI_W, KI_X, KI_Y, KI_Z,
   KI_OEM_1, KI_OEM_PLUS, KI_OEM_COMMA, KI_OEM_MINUS, KI_OEM_PERIOD, KI_OEM_2, KI_OEM_3,
   KI_OEM_4, KI_OEM_5, KI_OEM_6, KI_OEM_7,
   KI_NUMPAD0, KI_NUMPAD1, KI_NUMPAD2, KI_NUMPAD3, KI_NUMPAD4, KI_NUMPAD5, KI_NUMPAD6, KI_NUMPAD7, KI_NUMPAD8, KI_NUMPAD9,
   KI_BACK, KI_TAB, KI_RETURN, KI_ESCAPE,
   KI_PRIOR, KI_NEXT, KI_END, KI_HOME, KI_LEFT, KI_UP, KI_RIGHT, KI_DOWN,
   KI_INSERT, KI_DELETE,
   KI_F1, KI_F2, KI_F3, KI_F4, KI_F5, KI_F6, KI_F7, KI_F8, KI_F9, KI_F10, KI_F11, KI_F12,
   KI_LSHIFT, KI_RSHIFT, KI_LCONTROL, KI_RCONTROL, KI_LMENU, KI_RMENU,
};

// Combined with bitwise or: KM_CTRL with KM_ALT is 5.
enum KeyModifier { KM_CTRL = 1 << 0, KM_SHIFT = 1 << 1, KM_ALT = 1 << 2 };

} // namespace Rml::Input
