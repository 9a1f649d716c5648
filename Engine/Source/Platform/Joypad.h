#pragma once
// Game controllers over SDL's joystick and game-controller subsystems. A game controller is a
// joystick SDL knows a mapping for; both are opened by device index and are reference counted.
// Plain C types only.
#include <cstdint>

namespace TG::Platform {

enum GAMEPAD_FLAG : std::uint32_t {                     // bits of GamepadState::buttons
   GAMEPAD_MENU = 0x1, GAMEPAD_VIEW = 0x2, GAMEPAD_A = 0x4, GAMEPAD_B = 0x8, GAMEPAD_X = 0x10, GAMEPAD_Y = 0x20,
   GAMEPAD_UP = 0x40, GAMEPAD_DOWN = 0x80, GAMEPAD_LEFT = 0x100, GAMEPAD_RIGHT = 0x200,
   GAMEPAD_LEFT_SHOULDER = 0x400, GAMEPAD_RIGHT_SHOULDER = 0x800, GAMEPAD_LEFT_THUMB = 0x1000, GAMEPAD_RIGHT_THUMB = 0x2000,
};

struct GamepadState {
   std::uint32_t buttons;                               // GAMEPAD_FLAG
   double leftTrigger, rightTrigger;                    // 0..1
   double leftX, leftY, rightX, rightY;                 // -1..1, y up
};

bool  JoypadsStart        ();                           // the subsystems; devices then arrive as pointer events
void  JoypadsStop         ();
void  JoypadsLock         ();                           // SDL's joystick lock, around every read below
void  JoypadsUnlock       ();
void  JoypadsRefresh      ();                           // the devices' newest state into SDL

void *GamepadOpen         (int deviceIndex);            // null when it cannot be opened
void  GamepadClose        (void *gamepad);
void *GamepadJoystick     (void *gamepad);              // a new reference to its joystick
bool  GamepadRead         (void *gamepad, GamepadState &out);
const char *GamepadName   (void *gamepad);              // "" when it has none
int   GamepadInstance     (void *gamepad);              // its joystick's instance id; -1 for null

void *JoystickOpen        (int deviceIndex);
void  JoystickClose       (void *joystick);
bool  JoystickIsGamepad   (void *joystick);             // SDL has a mapping for it
int   JoystickInstance    (void *joystick);             // -1 for null
std::uint16_t JoystickVendor (void *joystick);
std::uint16_t JoystickProduct(void *joystick);
int   JoystickButtons     (void *joystick);
int   JoystickHats        (void *joystick);
int   JoystickAxes        (void *joystick);
const char *JoystickName  (void *joystick);             // "" when it has none
bool  JoystickPath        (void *joystick, char *out, int size); // its device path, else its GUID text; false when neither
bool  JoystickRead        (void *joystick, std::uint8_t *pressed, int buttons, int *hat, double *axes, int axisCount); // axes 0..1; hat: 1 up .. 8 up-left clockwise, 0 centred

std::uint64_t HashXXH3    (const void *data, std::uint64_t bytes); // 64-bit XXH3, no seed

} // namespace TG::Platform
