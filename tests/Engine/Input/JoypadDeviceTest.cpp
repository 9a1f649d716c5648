// Controllers as SDL's virtual joysticks: arrival through the pointer queue and the call-later
// list, identity and mapping, readings, removal, the polling thread and shut-down.
#include "Application/Application.h"
#include "Application/Seams.h"
#include "Input/Joypad.h"
#include "Input/Mouse.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Pointer.h"

#include <SDL.h>
#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

// What a test varies about a device. Vendor and product select the button mapping and the family;
// with both zero the joypad stays JOYPAD_GENERIC.
struct VirtualPad { Int type; UShort vendor, product; Int axes, buttons, hats; };

constexpr VirtualPad Controller{SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0, 0, 6, 15, 0};

Int HookCalls = 0;
std::vector<std::string> LoggedLines;

class JoypadDevices : public ::testing::Test {
protected:
   void SetUp() override
   {
      HookCalls = 0;
      App.joypadChangedHook = [] { HookCalls++; };
      App.active = 1;
      Time.appTime = 5;
      Time.delta = 0.01;
      InitJoypads();
   }
   void TearDown() override
   {
      for(const SDL_JoystickID id : attached) SDL_JoystickDetachVirtual(indexOf(id));
      ShutJoypads();
      InputEventList.clear();
      App.joypadChangedHook = nullptr;
      App.flags = 0;
      App.active = 0;
   }

   // SDL's device indices shift when a device goes away, so the fixture remembers instance ids and
   // looks the index up when it needs one. Gives -1 when no present device has the id.
   static Int indexOf(SDL_JoystickID id)
   {
      for(Int i = 0; i < SDL_NumJoysticks(); i++) if(SDL_JoystickGetDeviceInstanceID(i) == id) return i;
      return -1;
   }
   // The message pump's pointer queue, then the calls it left for the frame.
   static void pump()
   {
      for(Platform::PointerEvent e; Platform::PointerEventNext(e);) PointerProc(e);
      App.callLater.run();
   }
   // Pumps before returning, so JoypadList already holds the new joypad when the test goes on. The
   // returned device index is good only until the next attach or detach; the instance id is what
   // stays in attached.
   Int attach(const VirtualPad &p, CChar8 *name = "Test Pad")
   {
      SDL_VirtualJoystickDesc d{};
      d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
      d.type = Uint16(p.type);
      d.naxes = Uint16(p.axes);
      d.nbuttons = Uint16(p.buttons);
      d.nhats = Uint16(p.hats);
      d.vendor_id = p.vendor;
      d.product_id = p.product;
      d.name = name;
      const Int index = SDL_JoystickAttachVirtualEx(&d);
      EXPECT_GE(index, 0) << SDL_GetError();
      attached.push_back(SDL_JoystickGetDeviceInstanceID(index));
      pump();
      return index;
   }
   // which counts in attached, the order of attaching, and later entries move down by one after
   // the erase. The pump lets the engine handle the removal before the test looks.
   void detach(Int which)
   {
      SDL_JoystickDetachVirtual(indexOf(attached[which]));
      attached.erase(attached.begin() + which);
      pump();
   }
   static SDL_Joystick *joystickOf(const Joypad &j) { return static_cast<SDL_Joystick *>(j.raw); }

   std::vector<SDL_JoystickID> attached;
};

// Works out the identity apart from the engine: SDL's GUID text is widened to UTF-16 and its bytes
// are hashed, then cut to UInt. The 32 hexadecimal digits make 64 hashed bytes, without the
// terminator.
UInt ExpectedId(Int deviceIndex)
{
   char guid[64];
   SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(deviceIndex), guid, sizeof(guid));
   const std::u16string text(guid, guid + std::strlen(guid));
   return UInt(XXH3_64bits(text.data(), text.size() * sizeof(char16_t)));
}

// Two equal devices share a GUID and so a hash, which is why the second takes the next number. The
// hook count runs 1 and 2 for the arrivals, 3 for the removal and 4 for the shut-down with one
// joypad left.
TEST_F(JoypadDevices, gameControllerBecomesOneJoypadAndTwinsGetConsecutiveIds)
{
   const Int first = attach(Controller);
   ASSERT_EQ(JoypadList.elms(), 1);
   const Joypad &j = JoypadList[0];
   EXPECT_TRUE(j.gamepad != nullptr);
   EXPECT_TRUE(j.raw != nullptr);
   EXPECT_STREQ(ToUTF8(j.name).data(), "Test Pad");
   EXPECT_EQ(j.id, ExpectedId(first));
   EXPECT_EQ(j.family, JOYPAD_GENERIC);
   EXPECT_EQ(HookCalls, 1);
   attach(Controller);
   ASSERT_EQ(JoypadList.elms(), 2);
   EXPECT_EQ(JoypadList[1].id, JoypadList[0].id + 1);
   detach(0);
   ASSERT_EQ(JoypadList.elms(), 1);  // the joystick and the controller removal remove it once
   // The remaining joypad was at index 1 and has to be renumbered to its new place in the list.
   EXPECT_EQ(JoypadList[0].index, 0);
   EXPECT_EQ(HookCalls, 3);
   ShutJoypads();
   EXPECT_EQ(HookCalls, 4);          // once for the shut-down, not per joypad
}

// The device type is unknown to SDL's controller interface, so gamepad stays null and the engine
// reads the raw joystick through its own tables. buttonMap is indexed by raw button and gives the
// engine button: raw 0 gives 2, raw 1 gives 0.
TEST_F(JoypadDevices, sonyJoystickTakesThePlayStationMapping)
{
   attach({SDL_JOYSTICK_TYPE_UNKNOWN, 0x054C, 0x05C4, 6, 14, 1});
   ASSERT_EQ(JoypadList.elms(), 1);
   const Joypad &j = JoypadList[0];
   EXPECT_EQ(j.gamepad, nullptr);
   EXPECT_EQ(j.family, JOYPAD_PLAYSTATION);
   const Byte sony[JoypadRawButtons] = {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9, 255, 254, 255, 255, 255};
   EXPECT_EQ(std::vector<Byte>(j.buttonMap, j.buttonMap + JoypadRawButtons), std::vector<Byte>(sony, sony + JoypadRawButtons));
   EXPECT_EQ(j.rightAxisX, 2);
   EXPECT_EQ(j.rightAxisY, 5);
   EXPECT_EQ(j.leftTriggerAxis, 3);
   EXPECT_EQ(j.rightTriggerAxis, 4);
   EXPECT_EQ(j.rawButtons, 14);
   EXPECT_EQ(j.rawSwitches, 1);
   EXPECT_EQ(std::u16string(JoypadButtonName(1, j.family, false)), u"Circle");
   // Raw button 0 drives engine button 2; the switch at down-right holds right and down.
   SDL_JoystickSetVirtualButton(joystickOf(j), 0, 1);
   SDL_JoystickSetVirtualHat(joystickOf(j), 0, SDL_HAT_RIGHTDOWN);
   // Axis 5 is rightAxisY here. SDL's y axes grow downwards and the engine's upwards, so the
   // lowest raw value, -32768, has to read as +1.
   SDL_JoystickSetVirtualAxis(joystickOf(j), 5, -32768);  // right stick y at the top
   UpdateJoypads();
   EXPECT_EQ(j.button[2] & BS_ON, BS_ON);
   EXPECT_EQ(j.button[18] & BS_ON, BS_ON);
   EXPECT_EQ(j.button[19] & BS_ON, BS_ON);
   EXPECT_FLOAT_EQ(j.rightStick.y, 1);
   EXPECT_NEAR(j.leftStick.x, 0, 1e-4);   // centred
}

// SDL is told this is a game controller, yet gamepad must stay null while raw is open. The detach
// then shows that removal works for a joypad that has no controller interface.
TEST_F(JoypadDevices, switchProKeepsOnlyItsRawInterface)
{
   attach({SDL_JOYSTICK_TYPE_GAMECONTROLLER, 0x057E, 0x2009, 6, 15, 1});
   ASSERT_EQ(JoypadList.elms(), 1);
   EXPECT_EQ(JoypadList[0].gamepad, nullptr);
   EXPECT_TRUE(JoypadList[0].raw != nullptr);
   EXPECT_EQ(JoypadList[0].family, JOYPAD_NINTENDO);
   EXPECT_EQ(JoypadList[0].buttonMap[0], 1);
   detach(0);
   EXPECT_EQ(JoypadList.elms(), 0);
}

// Polls many times before a single UpdateJoypads, as the thread would. Seventeen readings must
// merge into one axis event from 0 to 1, followed by one push of button 6, the button the left
// trigger drives.
TEST_F(JoypadDevices, triggerCrossingThePressPointGivesOneEventAndOnePush)
{
   attach(Controller);
   ASSERT_EQ(JoypadList.elms(), 1);
   Joypad &j = JoypadList[0];
   SDL_GameController *const pad = static_cast<SDL_GameController *>(j.gamepad);
   // Virtual axes are set on the joystick, not on the controller, so the raw axis behind the left
   // trigger is taken from SDL's own mapping.
   const Int axis = SDL_GameControllerGetBindForAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT).value.axis;
   // Step 0 gives -32768 and step 8 gives 0, the middle. Step 16 would give 32768, which does not
   // fit Sint16, so it is replaced by 32767.
   for(Int step = 0; step <= 16; step++)
   {
      // The polling thread's passes between two frames.
      SDL_JoystickSetVirtualAxis(joystickOf(j), axis, Sint16(step == 16 ? 32767 : step * 4096 - 32768)); // the full range is the trigger's 0..1
      // JoypadLock covers the SDL update and the poll together. The guard ends with each pass, so
      // UpdateJoypads below runs without the test holding the lock.
      const ScopedSyncLock guard(JoypadLock);
      SDL_JoystickUpdate();
      j.poll();
   }
   UpdateJoypads();
   std::vector<Byte> devices;
   for(Int i = 0; i < InputEventList.elms(); i++) devices.push_back(InputEventList[i].device);
   EXPECT_EQ(devices, (std::vector<Byte>{INPUT_JOYPAD_AXIS, INPUT_JOYPAD}));
   ASSERT_EQ(InputEventList.elms(), 2);
   EXPECT_FLOAT_EQ(InputEventList[0].oldValue, 0);
   EXPECT_FLOAT_EQ(InputEventList[0].newValue, 1);
   EXPECT_EQ(InputEventList[1].button, 6);
   EXPECT_FLOAT_EQ(j.trigger[0], 1);
}

// The flag is set between ShutJoypads and InitJoypads, so the second start sees it; the first
// start, without it, must leave no thread even with a device attached. Losing the focus pauses the
// thread but keeps it, while shut-down removes it.
TEST_F(JoypadDevices, joypadThreadRunsOnlyWithItsFlagAndPausesWhileInactive)
{
   attach(Controller);
   EXPECT_FALSE(JoypadThread.created());
   ShutJoypads();
   App.flags = APP_JOYPAD_THREAD;
   InitJoypads();
   attach(Controller);
   ASSERT_TRUE(JoypadThread.active());
   EXPECT_FALSE(JoypadThread.paused());
   JoypadsAcquire(false);
   EXPECT_TRUE(JoypadThread.paused());
   JoypadsAcquire(true);
   EXPECT_FALSE(JoypadThread.paused());
   ShutJoypads();
   EXPECT_FALSE(JoypadThread.created());
}

TEST_F(JoypadDevices, startUpTraceNamesTheStep)
{
   // SetUp has already started the joypads, so they are shut down first and the start can run
   // again with logging on. The previous hook is put back afterwards, since the hook outlives this
   // test.
   ShutJoypads();
   LoggedLines.clear();
   const LogHookFunc previous = LogHook.exchange([](const Str &line) { LoggedLines.push_back(ToUTF8(line).data()); });
   InitLogging = true;
   InitJoypads();
   InitLogging = false;
   LogHook = previous;
   // Searches for the line instead of comparing the whole log, so other lines logged during the
   // start do not matter.
   EXPECT_NE(std::find(LoggedLines.begin(), LoggedLines.end(), "InitJoypads\n"), LoggedLines.end());
}

} // namespace
} // namespace TG
