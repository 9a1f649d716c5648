/*
 * Keeps JoypadList in step with the controllers that come and go. A device notice becomes a
 * JoypadArrival record, and UpdateJoypadList later turns each record into a new joypad or a
 * removal. Adding a joypad also starts the optional polling thread, which collects raw events in
 * JoypadThreadEvents until the frame step applies them. JoypadArrivalLock guards the arrival
 * records and JoypadLock the list; where both are held, the arrival lock is taken first. Removing
 * a joypad renumbers the later ones, so queued events are renumbered with them.
 */
#include "Input/Joypad.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Misc/Text.h"
#include "Platform/Joypad.h"

#include <cfloat>
#include <cstring>

namespace TG {

Memt<Joypad, 4>     JoypadList;
SyncLock            JoypadLock;
Memc<InputEvent>    JoypadThreadEvents;
Memc<JoypadArrival> JoypadArrivalList;
SyncLock            JoypadArrivalLock;
Thread              JoypadThread;
SyncEvent           JoypadWakeEvent(true);

namespace {

constexpr Int  PollMs          = 5;
constexpr Int  ThreadPriority  = 2;        // highest below time-critical
constexpr Byte NoButton        = 255;

struct ButtonNames { CChar *longName, *shortName; };

// Per engine button: generic, Nintendo and PlayStation names.
constexpr ButtonNames ButtonNameTable[JoypadButtons][3] = {
   {{u"A", u"A"}, {u"B", u"B"}, {u"Cross", u"\u2715"}},
   {{u"B", u"B"}, {u"A", u"A"}, {u"Circle", u"\u25CB"}},
   {{u"X", u"X"}, {u"Y", u"Y"}, {u"Square", u"\u25A1"}},
   {{u"Y", u"Y"}, {u"X", u"X"}, {u"Triangle", u"\u25B3"}},
   {{u"Left Bumper", u"LB"}, {u"L", u"L"}, {u"L1", u"L1"}},
   {{u"Right Bumper", u"RB"}, {u"R", u"R"}, {u"R1", u"R1"}},
   {{u"Left Trigger", u"LT"}, {u"ZL", u"ZL"}, {u"L2", u"L2"}},
   {{u"Right Trigger", u"RT"}, {u"ZR", u"ZR"}, {u"R2", u"R2"}},
   {{u"Left Stick", u"LS"}, {u"Left Stick", u"LS"}, {u"Left Stick", u"L3"}},
   {{u"Right Stick", u"RS"}, {u"Right Stick", u"RS"}, {u"Right Stick", u"R3"}},
   {{u"Back", u"Back"}, {u"Minus", u"-"}, {u"Select", u"Select"}},
   {{u"Start", u"Start"}, {u"Plus", u"+"}, {u"Start", u"Start"}},
   {{u"Left SL", u"LeftSL"}, {u"Left SL", u"LeftSL"}, {u"Left SL", u"LeftSL"}},
   {{u"Left SR", u"LeftSR"}, {u"Left SR", u"LeftSR"}, {u"Left SR", u"LeftSR"}},
   {{u"Right SL", u"RightSL"}, {u"Right SL", u"RightSL"}, {u"Right SL", u"RightSL"}},
   {{u"Right SR", u"RightSR"}, {u"Right SR", u"RightSR"}, {u"Right SR", u"RightSR"}},
   {{u"Home", u"Home"}, {u"Home", u"Home"}, {u"Home", u"Home"}},
   {{u"Left", u"\u2BC7"}, {u"Left", u"\u2BC7"}, {u"Left", u"\u2BC7"}},
   {{u"Right", u"\u2BC8"}, {u"Right", u"\u2BC8"}, {u"Right", u"\u2BC8"}},
   {{u"Down", u"\u2BC6"}, {u"Down", u"\u2BC6"}, {u"Down", u"\u2BC6"}},
   {{u"Up", u"\u2BC5"}, {u"Up", u"\u2BC5"}, {u"Up", u"\u2BC5"}},
};

// Button maps by vendor and product: the engine button each raw button 0-16 drives; 255 and 254 none.
constexpr Byte N = NoButton;
constexpr Byte MicrosoftMap[JoypadRawButtons] = {0, 1, 2, 3, 4, 5, 10, 11, 8, 9, N, N, N, N, N, N, N};
constexpr Byte LogitechMap [JoypadRawButtons] = {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9, N, N, N, N, N};
constexpr Byte SamsungMap  [JoypadRawButtons] = {0, 1, N, 2, 3, N, 4, 5, N, N, 10, 11, N, N, N, 254, N};
constexpr Byte SonyMap     [JoypadRawButtons] = {2, 0, 1, 3, 4, 5, 6, 7, 10, 11, 8, 9, N, 254, N, N, N};
constexpr Byte JoyConLeftMap [JoypadRawButtons] = {0, 1, 2, 3, 4, 5, N, N, 10, N, 8, N, N, 11, 12, 13, N};
constexpr Byte JoyConRightMap[JoypadRawButtons] = {0, 1, 2, 3, 4, 5, N, N, N, 11, N, 8, 10, N, 12, 13, N};
constexpr Byte SwitchProMap  [JoypadRawButtons] = {1, 3, 0, 2, 4, 5, 6, 7, 10, 11, 8, 9, 16, 12, N, N, N};
constexpr Byte EightBitDoMap [JoypadRawButtons] = {1, 0, N, 3, 2, N, 4, 5, 6, 7, 10, 11, 16, 8, 9, N, N};

Bool ThreadWanted() { return App.flags & APP_JOYPAD_THREAD; }

void ChangedHook()
{
   if(App.joypadChangedHook) App.joypadChangedHook();
}

// One pass polls each joypad under JoypadLock and then the platform's joypad lock, the same order
// as in UpdateJoypads. The inner block ends before the wait, so the main thread can take the list
// while this one sleeps.
Bool JoypadThreadStep(Thread &)
{
   {
      const ScopedSyncLock guard(JoypadLock);
      Platform::JoypadsLock();
      Platform::JoypadsRefresh();
      for(Int i = JoypadList.elms() - 1; i >= 0; i--) JoypadList[i].poll();
      Platform::JoypadsUnlock();
   }
   JoypadWakeEvent.wait(PollMs);
   return true;
}

// Called for each added joypad, so it returns early when the thread already runs or the
// application flag is off. A thread that was created but is no longer active is deleted before it
// is created again.
void StartThread()
{
   if(!ThreadWanted() || JoypadThread.active()) return;
   if(JoypadThread.created()) JoypadThread.del();
   JoypadThread.create(JoypadThreadStep, nullptr, ThreadPriority, false, "TG.Joypad"); // failing leaves polling to the main thread
}

Bool IsJoypadEvent(const InputEvent &e) { return e.device == INPUT_JOYPAD || e.device == INPUT_JOYPAD_AXIS; }

// Events of joypad i go; those of later joypads follow it down one place.
void DropEventsOf(Memc<InputEvent> &events, Byte i)
{
   // Walking backward means a removal at k shifts only entries already visited. When joypad 1
   // goes, an event of joypad 2 becomes one of joypad 1, and an event of joypad 0 stays as it is.
   for(Int k = events.elms() - 1; k >= 0; k--)
   {
      InputEvent &e = events[k];
      if(!IsJoypadEvent(e)) continue;
      if(e.deviceIndex == i) events.remove(k, true);
      else if(e.deviceIndex > i) e.deviceIndex--;
   }
}

void ReleaseInterfaces(Joypad &j)
{
   Platform::GamepadClose(j.gamepad);
   Platform::JoystickClose(j.raw);
   j.gamepad = j.raw = nullptr;
   j.name.del();
}

// The record's removal: its events and interfaces go, later records are renumbered.
void Unlist(Int i)
{
   // The caller holds JoypadLock. The interfaces must be closed before the loop, because the next
   // record is copied over this one. With three records and i = 0, records 1 and 2 move to 0 and
   // 1, each gets its new index, and the leftover last slot is dropped.
   Joypad &j = JoypadList[i];
   DropEventsOf(InputEventList, Byte(i));
   DropEventsOf(JoypadThreadEvents, Byte(i));
   ReleaseInterfaces(j);
   for(Int k = i; k + 1 < JoypadList.elms(); k++)
   {
      JoypadList[k] = JoypadList[k + 1];
      JoypadList[k].index = Byte(k);
   }
   JoypadList.removeLast();
}

Int FindByInstance(Ptr Joypad::*field, Int instance)
{
   for(Int i = 0; i < JoypadList.elms(); i++)
   {
      Ptr const device = JoypadList[i].*field;
      if(!device) continue;
      // A game controller's instance is read through its joystick, so both fields are compared in
      // the same numbering.
      const Int own = field == &Joypad::gamepad ? Platform::JoystickInstance(JoypadList[i].raw) : Platform::JoystickInstance(device);
      if(own == instance) return i;
   }
   return -1;
}

// Tells whether a listed joypad already stands for the arriving device, either by the same
// controller pointer or by the same instance. A negative instance matches nothing, so two devices
// without one are not taken for each other.
Bool Holds(const JoypadArrival &a)
{
   const Int instance = a.gamepad ? Platform::GamepadInstance(a.gamepad) : Platform::JoystickInstance(a.raw);
   for(Int i = 0; i < JoypadList.elms(); i++)
   {
      const Joypad &j = JoypadList[i];
      if((a.gamepad && j.gamepad == a.gamepad) || (instance >= 0 && Platform::JoystickInstance(j.raw) == instance)) return true;
   }
   return false;
}

// Hashes the bytes of the device path after its conversion to engine text and keeps the low bits
// that fit a UInt. A device without a path gives 0; AddJoypad then counts up, so the first such
// joypad gets id 0 and a second gets 1.
UInt HashedId(Ptr raw)
{
   char text[256];
   if(!Platform::JoystickPath(raw, text, sizeof(text))) return 0;
   const Str id = FromUTF8(text);
   return UInt(Platform::HashXXH3(id.data(), ULong(id.length()) * sizeof(Char)));
}

Bool IdTaken(UInt id)
{
   for(Int i = 0; i < JoypadList.elms(); i++) if(JoypadList[i].id == id) return true;
   return false;
}

Int Clamped(Int v, Int most) { return v < 0 ? 0 : v > most ? most : v; }

void AddJoypad(JoypadArrival &a)
{
   // An early return leaves the references in the arrival record, where DropArrivals closes them.
   // The same goes for the joystick turned away just below.
   if(Holds(a)) return;
   if(a.gamepad) a.raw = Platform::GamepadJoystick(a.gamepad);
   else if(Platform::JoystickIsGamepad(a.raw)) return; // it arrives as a game controller too
   const UShort vendor = Platform::JoystickVendor(a.raw), product = Platform::JoystickProduct(a.raw);
   UInt id = HashedId(a.raw);
   // Held until the record is complete. StartThread runs before the fields are filled, and a
   // polling pass has to wait here instead of reading a half-built joypad.
   const ScopedSyncLock guard(JoypadLock);
   while(IdTaken(id)) id++;
   Joypad &j = JoypadList.New();
   j.index = Byte(JoypadList.elms() - 1);
   StartThread();
   j.id = id;
   j.connected = true;
   j.gamepad = a.gamepad;
   j.raw = a.raw;
   // The joypad owns both references now; clearing them in the record keeps DropArrivals from
   // closing them.
   a.gamepad = a.raw = nullptr;
   // The limits protect the fixed arrays that polling fills and indexes: a device reporting 32
   // buttons is read as having 17. Of several hats just one counts.
   j.rawButtons  = Clamped(Platform::JoystickButtons(j.raw), JoypadRawButtons);
   j.rawSwitches = Clamped(Platform::JoystickHats(j.raw), 1);
   j.rawAxes     = Clamped(Platform::JoystickAxes(j.raw), JoypadRawAxes);
   j.name = FromUTF8(j.gamepad ? Platform::GamepadName(j.gamepad) : Platform::JoystickName(j.raw));
   // Needs the raw axis count set above and must precede the reset, which centres the axes chosen
   // here. It may also drop the game controller, which is why the next line tests the pointer
   // again.
   j.setMapping(vendor, product);
   if(!j.gamepad) j.reset(); // a raw-only controller starts centred
   ChangedHook();
}

// The first search finds joypads that have a game controller, the second those read through their
// joystick alone. A second notice for a device already removed finds no record and changes
// nothing.
void RemoveArrival(const JoypadArrival &a)
{
   const Int byGamepad = FindByInstance(&Joypad::gamepad, a.instance);
   if(byGamepad >= 0) RemoveJoypad(byGamepad);
   const Int byRaw = FindByInstance(&Joypad::raw, a.instance);
   if(byRaw >= 0) RemoveJoypad(byRaw);
}

// Arrival records give back the references no joypad took. Arrival lock held.
void DropArrivals()
{
   for(Int i = 0; i < JoypadArrivalList.elms(); i++)
   {
      Platform::GamepadClose(JoypadArrivalList[i].gamepad);
      Platform::JoystickClose(JoypadArrivalList[i].raw);
   }
   JoypadArrivalList.clear();
}

} // namespace

Joypad::Joypad()
{
   std::memset(buttonMap, NoButton, sizeof(buttonMap));
   reset();
}

void Joypad::setMapping(UShort vendor, UShort product)
{
   // These defaults come first so that the vendor cases below can override them. With 4 or 5 axes
   // there is a right stick but no trigger axis; from 6 axes on there are both.
   if(rawAxes >= 4) { rightAxisX = 2; rightAxisY = 3; }
   if(rawAxes >= 6) { leftTriggerAxis = 4; rightTriggerAxis = 5; }
   const Byte *map = nullptr;
   family = JOYPAD_GENERIC;
   switch(vendor)
   {
      case 0x045E: if(product == 0x0B05) map = MicrosoftMap; break;
      case 0x046D: map = LogitechMap; break;
      case 0x04E8: if(product == 0xA000) map = SamsungMap; break;
      case 0x054C:
         map = SonyMap;
         family = JOYPAD_PLAYSTATION;
         if(rawAxes >= 6) { rightAxisX = 2; rightAxisY = 5; leftTriggerAxis = 3; rightTriggerAxis = 4; }
         break;
      case 0x057E:
         family = JOYPAD_NINTENDO;
         if(product == 0x2006) { map = JoyConLeftMap; singleJoyCon = true; }
         else if(product == 0x2007) { map = JoyConRightMap; singleJoyCon = true; }
         else if(product == 0x2009)
         {
            map = SwitchProMap;
            // Its raw buttons are read: the game-controller view goes.
            Platform::GamepadClose(gamepad);
            gamepad = nullptr;
         }
         break;
      case 0x2DC8:
         map = EightBitDoMap;
         if(rawAxes >= 6) { leftTriggerAxis = 5; rightTriggerAxis = 4; }
         break;
      default: break;
   }
   // Without a map, raw button i drives engine button i. Map entries 254 and 255 both fail
   // pollRaw's test against 17, so such raw buttons stay silent.
   for(Int i = 0; i < JoypadRawButtons; i++) buttonMap[i] = map ? map[i] : Byte(i);
}

void QueueJoypadEvent(Bool added, Ptr gamepad, Ptr raw, Int instance)
{
   {
      // The lock covers just the append. A later UpdateJoypadList call that finds the list already
      // emptied has nothing to do.
      const ScopedSyncLock guard(JoypadArrivalLock);
      JoypadArrivalList.add(JoypadArrival{added, gamepad, raw, instance});
   }
   App.callLater.add(UpdateJoypadList);
}

void UpdateJoypadList()
{
   // Records are handled in arrival order, so a device that came and went before this call ends up
   // unlisted. The lock is held throughout, and thus also while the changed hook runs from here.
   const ScopedSyncLock guard(JoypadArrivalLock);
   for(Int i = 0; i < JoypadArrivalList.elms(); i++)
   {
      JoypadArrival &a = JoypadArrivalList[i];
      if(a.added) AddJoypad(a);
      else        RemoveArrival(a);
   }
   DropArrivals();
}

void UpdateXInputJoypads() {}

void RemoveJoypad(Int index)
{
   if(index < 0 || index >= JoypadList.elms()) return;
   {
      // The block releases JoypadLock before the changed hook is called.
      const ScopedSyncLock guard(JoypadLock);
      Unlist(index);
   }
   ChangedHook();
}

void JoypadDeviceEvent(Bool added, Int device, Bool gameController)
{
   // For a removal, device is an instance id and nothing is opened. For an arrival it is a device
   // index, and a device that fails to open is not queued.
   if(!added)             { QueueJoypadEvent(false, nullptr, nullptr, device); return; }
   if(gameController)     { if(Ptr const g = Platform::GamepadOpen(device)) QueueJoypadEvent(true, g, nullptr, -1); return; }
   if(Ptr const j = Platform::JoystickOpen(device)) QueueJoypadEvent(true, nullptr, j, -1);
}

CChar *JoypadButtonName(Int button, Byte family, Bool shortName)
{
   // The family is checked as well as the button because it picks one of the three name columns.
   if(button < 0 || button >= JoypadButtons || family > JOYPAD_PLAYSTATION) return nullptr;
   const ButtonNames &names = ButtonNameTable[button][family];
   return shortName ? names.shortName : names.longName;
}

void InitJoypads()
{
   TraceStartStep("InitJoypads");
   Platform::JoypadsStart();
   UpdateXInputJoypads();
}

void ShutJoypads()
{
   // The stop request comes first, then the signal cuts short the wait between polls, so the
   // thread can end before it is deleted. Only then are its events and the list torn down.
   JoypadThread.stop();
   JoypadWakeEvent.signal();
   JoypadThread.del();
   JoypadThreadEvents.del();
   {
      // Taking the last record each time means no other record has to shift.
      const ScopedSyncLock guard(JoypadLock);
      while(JoypadList.elms()) Unlist(JoypadList.elms() - 1);
      JoypadList.del();
   }
   {
      const ScopedSyncLock guard(JoypadArrivalLock);
      DropArrivals();
   }
   Platform::JoypadsStop();
   ChangedHook();
}

void JoypadsAcquire(Bool on)
{
   const ScopedSyncLock guard(JoypadLock);
   if(on) { if(JoypadThread.paused()) { JoypadThread.resume(); } }
   else if(JoypadThread.active()) JoypadThread.pause();
   // Raw events still waiting are dropped before the release, so they cannot push a button again
   // after releaseAll has reset the joypad.
   JoypadThreadEvents.clear();
   for(Int i = JoypadList.elms() - 1; i >= 0; i--) JoypadList[i].releaseAll();
}

void JoypadsClear()
{
   if(!App.active) return;
   for(Int i = 0; i < JoypadList.elms(); i++)
   {
      Joypad &j = JoypadList[i];
      // Drops the one-frame bits and keeps the held state: a button pushed this frame goes from 3
      // to 1. The navigation steps are per-frame counts and start again from zero.
      for(Byte &b : j.button) b &= BS_ON | BS_RESERVED;
      j.dpadStep[0] = j.dpadStep[1] = j.leftStep[0] = j.leftStep[1] = j.rightStep[0] = j.rightStep[1] = 0;
   }
}

void JoypadsUpdate() { UpdateJoypads(); }

} // namespace TG
