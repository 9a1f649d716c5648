#pragma once
#include "Application/CallLater.h"
#include "Memory/Mems.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"

namespace TG::Platform { struct WindowEvent; }

namespace TG {

struct Cipher;

enum APP_FLAG : UInt {                   // bits of Application::flags
   APP_NO_FRAME              = 0x1,      // borderless window
   APP_NO_CLOSE              = 0x2,      // the user cannot close the window
   APP_MINIMIZABLE           = 0x4,
   APP_MAXIMIZABLE           = 0x8,
   APP_RESIZABLE             = 0x10,
   APP_HIDDEN                = 0x20,     // start-up does not show the window
   APP_FULL_TOGGLE           = 0x40,     // Alt+Enter toggles full screen
   APP_WORK_IN_BACKGROUND    = 0x80,     // frames keep running while inactive, paced by backgroundWait
   APP_EXIT_IF_OTHER_COPY    = 0x100,    // another running copy: activate its window and do not start
   APP_WAIT_FOR_OTHER_COPY   = 0x200,    // another running copy: start once it has ended
   APP_MEM_LEAKS             = 0x400,    // leaked allocations reported at exit
   APP_MODAL_LOOP_TIMER      = 0x800,    // modal loops keep frames running on a 10 ms timer
   APP_PHYSICS_RELEASE_SOURCE= 0x4000,   // physics bodies drop their source buffer once built
   APP_ALLOW_NO_GPU          = 0x8000,   // display creation goes on without a device instead of ending the process
   APP_NO_DISPLAY            = 0x10000,  // no display and no input devices: the headless mode
   APP_DONT_START            = 0x20000,  // the other-copy check fails at once
   APP_BREAK_ON_FATAL        = 0x40000,  // a fatal exit breaks into an attached debugger first
   APP_CALL_STACK            = 0x80000,  // fatal errors carry the call stack
   APP_FADE_OUT              = 0x200000, // window and sounds fade at shut-down
   APP_JOYPAD_THREAD         = 0x1000000,// game controllers polled on their own thread
   APP_NO_CACHE_UPDATE       = 0x4000000,// the frame step leaves the resource caches alone
   APP_NO_ERROR_BOX          = 0x8000000,// fatal errors show no error box
};

struct WindowRect { Int left, top, right, bottom; };

struct SysWindow {                       // a top-level window: ours, or another program's
   Ptr   handle = nullptr;               // ours: the platform's window; null for another program's
   ULong id     = 0;                     // the window system's id

   Bool  is       ()const { return handle || id; }
   void  activate ()const;               // restored when minimised, raised, given the focus
   Bool  minimized()const;
   void  minimize (Bool now)const;       // not now: as the user's request, refused without a minimise box
   void  moveBy   (Int dx, Int dy)const; // keeps the size
   void  move     (Int x, Int y)const;   // the frame's top-left; keeps the size
   Vec2i pos      ()const;               // the frame's top-left, (0, 0) when unknown
   WindowRect rect(Bool client)const;    // on the desktop; all zero when unknown
};

// The process-wide object standing for the running program. It is constructed before any other
// engine global and destroyed at exit after them; LiveAllocations is never touched by that.
struct Application {
   Int   x = -1;                                 // new window in the work area: -1 left, 0 centred, 1 right
   Int   y = 1;                                  // 1 top, 0 centred, -1 bottom
   UInt  flags = 0;                              // APP_FLAG bits
   Int   activeWait = 0;                         // ms waited for messages before each active frame; negative: until one
   Int   backgroundWait = 0;                     // the same while inactive with APP_WORK_IN_BACKGROUND
   Int   restWaitMs = 0;                         // set by an update for its frame: when that frame draws nothing, ms the loop may wait for news (negative: until some, or a timed callback); 0: one refresh period
   Mems<Str> args;                               // the command line after the program name
   void (*deactivateHook)() = nullptr;
   void (*activateHook)() = nullptr;
   void (*dropHook)(const Mems<Str> &names, Ptr guiObject, const Vec2 &point) = nullptr;
   void (*copyDataHook)(CPtr data, Int size, Ptr sender) = nullptr;
   void (*closeHook)() = nullptr;                // the user asked to close; null sets exitRequest instead
   void (*errorHook)(CChar *text) = nullptr;     // sees a fatal error's full text before the error box
   void (*powerHook)(Bool suspending) = nullptr;
   void (*joypadChangedHook)() = nullptr;
   Byte  active = 0;                             // the window is the active one, or counts as such
   Byte  initialised = 0;                        // the activity hooks run only while set
   Byte  minimized = 0, maximized = 0;
   Byte  exitRequest = 0;                        // the main loop ends after this frame; never cleared
   Int   exitCode = 0;                           // the process's exit status, returned after the normal shut-down
   Byte  closed = 0;                             // shut-down has finished
   Byte  deleteSelfAtExit = 0;                   // the executable's file is deleted after shut-down
   Byte  elevated = 0;
   Byte  keepForeground = 0;                     // counts as foreground even while inactive
   Byte  stayAwake = 0;                          // 2 keeps the display on; no other mode is kept here
   Byte  keepAwake = 0;                          // set while start-up work asks the system not to sleep
   Byte  language = 0;                           // user-interface language id; 21 is Polish
   Byte  skipGuiLayout = 0;                      // GUI slide bars keep their buttons where they are; nothing here sets it
   SByte priority = 0;                           // main thread priority -3..3
   // Number of live heap blocks. Changed only by atomic adds in the allocator; lives in
   // zero-initialised storage and neither the constructor nor the destructor touches it, so
   // blocks taken by earlier static initialisers stay counted.
   Int   LiveAllocations;
   UInt  processId = 0;
   ULong mainThreadId = 0;
   SysWindow window;                             // the main window
   Int   windowPos[2]     = {INT_MAX_, INT_MAX_};// top-left of the windowed window; INT_MAX_ when not known
   Int   windowedSize[2]  = {0, 0};
   Int   pendingResize[2] = {-1, -1};            // client size for the display to apply; -1 when none
   Int   screen[2]        = {0, 0};              // desktop width and height at start-up
   WindowRect workArea{}, borderNormal{}, borderMaximized{};
   Str   exe;                                    // full path of the executable
   Str   backgroundText;
   UInt  styleNormal = 0, styleMaximized = 0, styleFullscreen = 0;
   Ptr   instance = nullptr;
   Ptr   icon = nullptr;                         // custom window icon
   CallLaterQueue callLater;                     // calls queued for the main thread

   Application();
  ~Application();
   Application(const Application &) = delete;
   Application &operator=(const Application &) = delete;

   const Str &title ()const { return _title; }
   void  title      (const Str &text);           // stored and shown as the window's text
   void  setActive  (Bool active);
   Bool  hidden     ()const;                     // the window is not visible
   void  show       (Bool activate);
   void  hide       ();
   Bool  otherInstanceCheck();                   // false: do not start
   void  loadPaksFromResources(const Cipher *cipher); // the paks linked into the executable join the pak set
   void  windowCreate();                         // the main window, or a fatal exit
   void  applyWindowMode();                      // style and place again for the display's mode
   void  computeBorders();                       // the frames of the normal and maximised styles
   void  loop       ();                          // frames until exitRequest
   void  update     ();                          // one frame
   void  pumpMessages();
   void  del        ();                          // the shut-down; may end the process itself after a leak report
   void  showError  (CChar *text)const;          // the error box with the language's caption; returns

private:
   Bool  foreground ()const { return active || keepForeground; }
   void  applyForeground(Bool was);              // full screen follows the foreground
   void  applyStayAwake();
   void  exitFade   ();
   void  deleteSelf ();

   Str   _title;
};

extern Application App;
extern Bool MonitorModeChanged;                // the monitor runs at the display's mode instead of the desktop's

void WindowProc      (const Platform::WindowEvent &event); // an event of the main window or the keyboard, on the main thread
const Str &WindowClassName();                    // the main window's class name
void RequestLeakCheck();                         // the last exit routine reports the blocks still live and ends with -1

} // namespace TG
