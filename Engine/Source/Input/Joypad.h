#pragma once
// Game controllers: one record per controller in JoypadList, their arrival and removal, the
// optional polling thread "TG.Joypad", the button mapping by vendor and product, and the
// readings turned into button states, events, sticks, triggers and navigation steps.
#include "Input/InputEvent.h"
#include "Memory/Memt.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"
#include "Misc/Vec.h"

namespace TG {

constexpr Int  JoypadButtons   = 21;       // 0-3 face, 4-5 shoulders, 6-7 triggers, 8-9 stick clicks, 10 back, 11 start, 12-15 side, 16 home, 17-20 d-pad
constexpr Int  JoypadRawButtons= 17;
constexpr Int  JoypadRawAxes   = 6;
constexpr Byte JoypadNoAxis    = 255;

enum JOYPAD_FAMILY : Byte { JOYPAD_GENERIC, JOYPAD_NINTENDO, JOYPAD_PLAYSTATION }; // which button names apply

union JoypadReading {                      // the newest of two is current
   struct {
      Long timestamp;
      UInt buttons;                        // Platform::GAMEPAD_FLAG
      Dbl  leftTrigger, rightTrigger, leftX, leftY, rightX, rightY;
   } pad;
   struct {
      Byte buttons[20];
      Int  switchPos;                      // 0 centred, 1 up .. 8 up-left, clockwise
      Dbl  axes[7];                        // 0..1
   } raw;
};
static_assert(sizeof(JoypadReading) == 80);

struct Joypad {
   SByte dpad[2]       = {0, 0};           // direction x, y from the d-pad buttons; y up
   SByte dpadStep[2]   = {0, 0};           // navigation steps this frame
   SByte leftStep[2]   = {0, 0};
   SByte rightStep[2]  = {0, 0};
   Vec2  dpadVector{0, 0};                 // diagonals scaled to length 1
   Vec2  leftStick{0, 0}, rightStick{0, 0};// -1..1, y up
   Flt   trigger[2]    = {0, 0};           // 0..1
   Byte  button[JoypadButtons] = {};       // BUTTON_STATE bits
   Bool  singleJoyCon  = false;            // a detached Nintendo Joy-Con used alone
   Bool  connected     = false;
   Byte  triggerAxesSeen = 0;              // bit 0 left, bit 1 right: trigger values have arrived
   Byte  current       = 0;                // which reading is the newest
   Byte  index         = 255;              // position in JoypadList
   Byte  family        = JOYPAD_GENERIC;
   Byte  lastPushed    = 0;                // for button repeat
   Byte  buttonMap[JoypadRawButtons];      // raw button i drives this engine button; 17 and above none
   Byte  rightAxisX = JoypadNoAxis, rightAxisY = JoypadNoAxis, leftTriggerAxis = JoypadNoAxis, rightTriggerAxis = JoypadNoAxis; // raw axis positions
   Byte  xinputIndex   = 255;              // never set here: the controllers come from SDL
   Int   rawButtons = 0, rawSwitches = 0, rawAxes = 0;
   UInt  id            = 0;                // hash of the non-roamable id, +1 while taken
   Flt   lastPress[JoypadButtons];         // application time; -FLT_MAX none
   Flt   dpadRepeat, leftRepeat, rightRepeat, buttonRepeat;
   Str   name;
   Ptr   gamepad = nullptr;                // the platform's game controller, or null
   Ptr   raw     = nullptr;                // the platform's joystick, or null
   JoypadReading reading[2];

   Joypad();
   void push          (Int b);             // 21 and above ignored
   void release       (Int b);
   void updateAxes    ();
   void reset         ();
   void poll          ();                  // one reading; under JoypadLock when the thread runs
   void setMapping    (UShort vendor, UShort product);
   void queueButtonBit(UInt changed, UInt now, UInt flag, Byte b)const;
   void queueStickX   (SByte from, SByte to)const;
   void queueStickY   (SByte from, SByte to)const;
   void releaseAll    ();                  // the d-pad first, then every button from 20 down

private:
   void pollGamepad   (JoypadReading &next);
   void pollRaw       (JoypadReading &next);
   void centreRaw     ();
   void navRepeat     (const Vec2 &stick, SByte step[2], Flt &repeat)const;
};

struct JoypadArrival {                     // a device change, handled on the main thread
   Bool added;
   Ptr  gamepad;                           // references owned by the record until a joypad takes them
   Ptr  raw;
   Int  instance;                          // removals: the platform's instance id
};

extern Memt<Joypad, 4>     JoypadList;     // changed only under JoypadLock
extern SyncLock            JoypadLock;     // the list, the readings and JoypadThreadEvents
extern Memc<InputEvent>    JoypadThreadEvents; // raw button and axis events from polling
extern Memc<JoypadArrival> JoypadArrivalList;
extern SyncLock            JoypadArrivalLock;  // taken before JoypadLock
extern Thread              JoypadThread;   // "TG.Joypad", with the application's joypad-thread flag
extern SyncEvent           JoypadWakeEvent;

void QueueJoypadEvent    (Bool added, Ptr gamepad, Ptr raw, Int instance); // takes the references; UpdateJoypadList runs later
void UpdateJoypadList    ();
void UpdateXInputJoypads ();               // no source here: controllers come from SDL
void RemoveJoypad        (Int index);
void UpdateJoypads       ();               // the frame step, while the application is active
void QueueJoypadAxis     (Memc<InputEvent> &events, Flt from, Flt to, Byte axis, Byte index); // merges one axis moving one way
void SwitchToDirection   (Int position, SByte &x, SByte &y); // 1 up .. 8 up-left clockwise; (0, 0) otherwise
CChar *JoypadButtonName  (Int button, Byte family, Bool shortName); // null past 20
void JoypadDeviceEvent   (Bool added, Int device, Bool gameController); // an SDL device arrival (device index) or removal (instance id)

} // namespace TG
