#pragma once
// A game controller as a virtual mouse over the launcher document: the left stick moves the system
// cursor, A is the left button, X the right, B is back, the right stick and the d-pad's up and down
// scroll. Controller mode follows whichever device was used last. Main thread only, after the
// engine's input update of the frame.
#include <array>
#include <cstdint>
#include <vector>

namespace Rml { class Context; }

// Engine joypad buttons 0-20, and the two triggers as buttons.
enum ControllerButton : int {
   PadA = 0, PadB = 1, PadX = 2, PadY = 3, PadLeftShoulder = 4, PadMenu = 11,
   PadDpadLeft = 17, PadDpadRight = 18, PadDpadDown = 19, PadDpadUp = 20,
   PadLeftTrigger = 22, PadRightTrigger = 23,
};

enum ControllerAnalog : int { LeftX, LeftY, RightX, RightY, LeftTriggerValue, RightTriggerValue };

struct ControllerState {                   // what the document is told each frame
   std::uint32_t        id = 0;            // the engine joypad's identifier
   int                  frame = -1;        // engine frame the state was built for
   int                  index = -1;        // position in the engine's joypad list; -1 none reported
   bool                 controllerMode = false;
   bool                 appActive = false;
   bool                 neutral = true;    // nothing held, both sticks inside the dead zone
   bool                 armed = false;     // neutral at least once since the application became active
   std::array<bool, 32> held{}, pushed{}, released{};
   std::array<float, 6> analog{};          // ControllerAnalog order; sticks -1..1 with y up, triggers 0..1
};

struct JoypadSample {                      // one engine joypad as this code reads it
   std::uint32_t                id = 0;
   std::array<std::uint8_t, 21> button{};  // the engine's button state bits
   std::array<float, 6>         analog{};  // ControllerAnalog order
};

struct PointerInput {                      // this frame's keyboard and mouse, as controllerState weighs them
   bool keyPushed = false;                 // any key code 0-255 pushed
   bool mouseButtonPushed = false;         // any of the mouse buttons 0-7 pushed
   bool wheelMoved = false;                // either wheel axis
   int  dx = 0, dy = 0;                    // mouse movement in pixels
   int  x = 0, y = 0;                      // cursor in window pixels
   int  frame = 0;                         // engine frame number
};

struct ControllerFrame {                   // this frame's clock and display
   float  frameTime = 0;                   // engine frame delta, seconds
   double now = 0;                         // engine time of the frame, seconds
   int    frame = 0;
   int    width = 0, height = 0;           // display size, pixels
};

struct ControllerIo {                      // what the virtual mouse drives and reads outside itself
   virtual ~ControllerIo() = default;
   virtual void mouseMove  (int x, int y) = 0;          // the document's pointer
   virtual void mouseButton(int button, bool down) = 0; // 0 left, 1 right
   virtual void mouseWheel (float delta) = 0;           // positive scrolls down
   virtual void cursorPixel(int &x, int &y) = 0;        // the system cursor in window pixels
   virtual void moveCursor (float x, float y) = 0;      // the system cursor to window pixels
   virtual void showCursor () = 0;
   virtual bool keyboardStep(bool /*usable*/) { return false; } // true: the on-screen keyboard used the controller
};

// The engine-facing operations the launcher frame calls.
const ControllerState &controllerState();  // weighs keyboard and mouse, polls the controllers
void pollControllers(int frame, bool keyboardOrMouse, bool appActive); // from the engine's joypad list

// The same steps over given input: what the engine-facing forms run.
bool                   pointerActivity   (const PointerInput &input); // keyboard or mouse used, not the controller's own cursor moves
void                   pollControllers   (int frame, bool keyboardOrMouse, bool appActive, const std::vector<JoypadSample> &joypads);
const ControllerState &reportedController();
bool                   controllerModeOn  ();
bool                   stickActivity     (float x, float y, float previousX, float previousY);
bool                   controllerStep    (const void *context, ControllerIo &io, const ControllerFrame &frame,
                                          const ControllerState &state, bool controllerMode); // true: back
void                   controllerShutdown(const void *context, ControllerIo &io);
void                   sendVirtualButtons(ControllerIo &io, const std::vector<int> &events, bool moveAway); // 0 left down, 1 left up, 2 right down, 3 right up
void                   forgetControllers ();  // records, report, controller mode and virtual mouse back to the start, sending nothing
