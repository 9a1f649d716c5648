/*
 * Wraps SDL's controllers and joysticks as void pointers and turns their raw readings into the
 * engine's flags and ranges. JoypadsStart comes first, since the open functions give null while
 * their subsystem is not running. A caller then opens a device by index, calls JoypadsRefresh for
 * new state, reads it and closes the handle. SDL names a device in two ways: by index, which
 * shifts as devices come and go, and by instance id, which stays with it while it is connected;
 * DeviceIndexOf leads from the second to the first.
 */
#include "Platform/Joypad.h"

#include <SDL.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cstring>

namespace TG::Platform {
namespace {

constexpr Uint32 JoypadParts = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

SDL_GameController *AsGamepad (void *p) { return static_cast<SDL_GameController *>(p); }
SDL_Joystick       *AsJoystick(void *p) { return static_cast<SDL_Joystick *>(p); }

// Pairs SDL's button with the engine's bit. The two numberings are unrelated, so GamepadRead goes
// through the table instead of shifting; a button without a row here is not reported.
struct FlagOfButton { SDL_GameControllerButton button; std::uint32_t flag; };
constexpr FlagOfButton GamepadButtons[] = {
   {SDL_CONTROLLER_BUTTON_A, GAMEPAD_A}, {SDL_CONTROLLER_BUTTON_B, GAMEPAD_B},
   {SDL_CONTROLLER_BUTTON_X, GAMEPAD_X}, {SDL_CONTROLLER_BUTTON_Y, GAMEPAD_Y},
   {SDL_CONTROLLER_BUTTON_BACK, GAMEPAD_VIEW}, {SDL_CONTROLLER_BUTTON_START, GAMEPAD_MENU},
   {SDL_CONTROLLER_BUTTON_LEFTSTICK, GAMEPAD_LEFT_THUMB}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, GAMEPAD_RIGHT_THUMB},
   {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, GAMEPAD_LEFT_SHOULDER}, {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, GAMEPAD_RIGHT_SHOULDER},
   {SDL_CONTROLLER_BUTTON_DPAD_UP, GAMEPAD_UP}, {SDL_CONTROLLER_BUTTON_DPAD_DOWN, GAMEPAD_DOWN},
   {SDL_CONTROLLER_BUTTON_DPAD_LEFT, GAMEPAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, GAMEPAD_RIGHT},
};

// The Sint16 range has one more step below zero than above, so -32768 is held at -1 instead of
// passing it slightly. 32767 gives exactly 1 and 0 gives exactly 0.
double Stick  (Sint16 v) { return v < -32767 ? -1.0 : v / 32767.0; }
// A trigger rests at 0 and runs to 32767; anything below counts as released.
double Trigger(Sint16 v) { return v <= 0 ? 0.0 : v / 32767.0; }
// Maps the whole range onto 0..1: -32768 gives 0, 32767 gives 1, and a centred axis at 0 gives
// 32768 / 65535, just above a half. The sum is done in int, so it cannot overflow.
double Unit   (Sint16 v) { return (v + 32768) / 65535.0; }

// SDL's hat bits as the switch's positions, clockwise from up.
int SwitchPosition(Uint8 hat)
{
   switch(hat)
   {
      case SDL_HAT_UP       : return 1;
      case SDL_HAT_RIGHTUP  : return 2;
      case SDL_HAT_RIGHT    : return 3;
      case SDL_HAT_RIGHTDOWN: return 4;
      case SDL_HAT_DOWN     : return 5;
      case SDL_HAT_LEFTDOWN : return 6;
      case SDL_HAT_LEFT     : return 7;
      case SDL_HAT_LEFTUP   : return 8;
      // Centred, and any combination that is not one of the eight directions.
      default               : return 0;
   }
}

// Gives -1 once the device is no longer listed. The index holds only until the list changes, so
// callers use it at once, and JoypadsLock keeps the list still meanwhile.
int DeviceIndexOf(SDL_JoystickID instance)
{
   for(int i = 0, n = SDL_NumJoysticks(); i < n; i++)
      if(SDL_JoystickGetDeviceInstanceID(i) == instance) return i;
   return -1;
}

} // namespace

bool JoypadsStart()
{
   // Activity is the engine's business: it pauses joypads itself while inactive.
   SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
   return SDL_InitSubSystem(JoypadParts) == 0;
}

void JoypadsStop()
{
   // True when either of the two subsystems runs, so a call without a successful start does
   // nothing.
   if(SDL_WasInit(JoypadParts)) SDL_QuitSubSystem(JoypadParts);
}

void JoypadsLock  () { SDL_LockJoysticks(); }
void JoypadsUnlock() { SDL_UnlockJoysticks(); }

void JoypadsRefresh()
{
   if(SDL_WasInit(SDL_INIT_JOYSTICK)) SDL_JoystickUpdate();
}

void *GamepadOpen(int deviceIndex) { return SDL_WasInit(SDL_INIT_GAMECONTROLLER) ? SDL_GameControllerOpen(deviceIndex) : nullptr; }

void GamepadClose(void *gamepad)
{
   if(gamepad) SDL_GameControllerClose(AsGamepad(gamepad));
}

void *GamepadJoystick(void *gamepad)
{
   // SDL_GameControllerGetJoystick lends the controller's own joystick without counting a
   // reference. Opening the same device again by index adds one, so the result outlives
   // GamepadClose and needs its own JoystickClose.
   SDL_Joystick *const joystick = gamepad ? SDL_GameControllerGetJoystick(AsGamepad(gamepad)) : nullptr;
   const int index = joystick ? DeviceIndexOf(SDL_JoystickInstanceID(joystick)) : -1;
   return index >= 0 ? SDL_JoystickOpen(index) : nullptr;
}

bool GamepadRead(void *gamepad, GamepadState &out)
{
   SDL_GameController *const g = AsGamepad(gamepad);
   // A handle stays valid after its device is unplugged, so attachment is asked for separately. On
   // false, out keeps its former values.
   if(!g || !SDL_GameControllerGetAttached(g)) return false;
   out.buttons = 0;
   for(const FlagOfButton &b : GamepadButtons)
      if(SDL_GameControllerGetButton(g, b.button)) out.buttons |= b.flag;
   out.leftTrigger  = Trigger(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
   out.rightTrigger = Trigger(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
   out.leftX  =  Stick(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTX));
   // SDL's vertical axes grow downwards while GamepadState has y up, hence the minus here and for
   // rightY.
   out.leftY  = -Stick(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_LEFTY));
   out.rightX =  Stick(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_RIGHTX));
   out.rightY = -Stick(SDL_GameControllerGetAxis(g, SDL_CONTROLLER_AXIS_RIGHTY));
   return true;
}

const char *GamepadName(void *gamepad)
{
   const char *const name = gamepad ? SDL_GameControllerName(AsGamepad(gamepad)) : nullptr;
   return name ? name : "";
}

int GamepadInstance(void *gamepad)
{
   SDL_Joystick *const joystick = gamepad ? SDL_GameControllerGetJoystick(AsGamepad(gamepad)) : nullptr;
   return joystick ? SDL_JoystickInstanceID(joystick) : -1;
}

void *JoystickOpen(int deviceIndex) { return SDL_WasInit(SDL_INIT_JOYSTICK) ? SDL_JoystickOpen(deviceIndex) : nullptr; }

void JoystickClose(void *joystick)
{
   if(joystick) SDL_JoystickClose(AsJoystick(joystick));
}

bool JoystickIsGamepad(void *joystick)
{
   // SDL_IsGameController takes a device index, not a handle. An unplugged joystick has none and
   // gives false.
   const int index = joystick ? DeviceIndexOf(SDL_JoystickInstanceID(AsJoystick(joystick))) : -1;
   return index >= 0 && SDL_IsGameController(index);
}

int JoystickInstance(void *joystick) { return joystick ? SDL_JoystickInstanceID(AsJoystick(joystick)) : -1; }

std::uint16_t JoystickVendor (void *joystick) { return joystick ? SDL_JoystickGetVendor(AsJoystick(joystick)) : 0; }
std::uint16_t JoystickProduct(void *joystick) { return joystick ? SDL_JoystickGetProduct(AsJoystick(joystick)) : 0; }

int JoystickButtons(void *joystick) { return joystick ? SDL_JoystickNumButtons(AsJoystick(joystick)) : 0; }
int JoystickHats   (void *joystick) { return joystick ? SDL_JoystickNumHats(AsJoystick(joystick)) : 0; }
int JoystickAxes   (void *joystick) { return joystick ? SDL_JoystickNumAxes(AsJoystick(joystick)) : 0; }

const char *JoystickName(void *joystick)
{
   const char *const name = joystick ? SDL_JoystickName(AsJoystick(joystick)) : nullptr;
   return name ? name : "";
}

bool JoystickPath(void *joystick, char *out, int size)
{
   // The GUID text is 32 hexadecimal digits and a terminating zero, so 33 is the least size that
   // holds it whole.
   if(!joystick || size < 33) return false;
   if(const char *const path = SDL_JoystickPath(AsJoystick(joystick)); path && *path)
   {
      // A path longer than the buffer is cut to size - 1 characters and still terminated.
      SDL_strlcpy(out, path, size_t(size));
      return true;
   }
   SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(AsJoystick(joystick)), out, size);
   return *out != 0;
}

bool JoystickRead(void *joystick, std::uint8_t *pressed, int buttons, int *hat, double *axes, int axisCount)
{
   SDL_Joystick *const j = AsJoystick(joystick);
   if(!j || !SDL_JoystickGetAttached(j)) return false;
   // The caller's arrays must hold buttons and axisCount elements; JoystickButtons and
   // JoystickAxes give the device's own counts.
   for(int i = 0; i < buttons; i++) pressed[i] = SDL_JoystickGetButton(j, i);
   // Only the first hat is read; a null hat skips it.
   if(hat) *hat = SwitchPosition(SDL_JoystickGetHat(j, 0));
   for(int i = 0; i < axisCount; i++) axes[i] = Unit(SDL_JoystickGetAxis(j, i));
   return true;
}

std::uint64_t HashXXH3(const void *data, std::uint64_t bytes) { return XXH3_64bits(data, size_t(bytes)); }

} // namespace TG::Platform
