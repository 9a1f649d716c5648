#pragma once
// The main window's styles and where it goes: pure rules over the work area, the monitor and the
// frame sizes, so that every case can be checked without a window system.
#include "Application/Application.h"

namespace TG {

enum WINDOW_STYLE : UInt {                       // bits of the three styles of Application
   WS_POPUP       = 0x80000000,                  // no caption
   WS_VISIBLE     = 0x10000000,
   WS_MAXIMIZE    = 0x01000000,
   WS_CAPTION     = 0x00C00000,
   WS_SYSMENU     = 0x00080000,                  // the window menu and the close button
   WS_THICKFRAME  = 0x00040000,                  // resizable
   WS_MINIMIZEBOX = 0x00020000,
   WS_MAXIMIZEBOX = 0x00010000,
};

struct WindowStyles { UInt normal, maximized, fullscreen; };

enum WINDOW_MODE : Byte { WINDOW_NORMAL, WINDOW_MAXIMIZED, WINDOW_FULL };

struct WindowArea {                              // what a placement starts from
   UInt       flags;                             // APP_FLAG bits
   Int        x, y;                              // Application::x and y
   WindowRect monitor, work;
   WindowRect borderNormal, borderMaximized;     // frames around the client: left and top negative
};

struct NewWindow {                               // where a new window goes
   WINDOW_MODE mode;
   Int        clientWidth, clientHeight;         // the display's size
   Int        windowedWidth, windowedHeight;
   WindowRect window;                            // with its frame
};

WindowStyles StylesOf      (UInt flags);
NewWindow    PlaceNewWindow(const WindowArea &area, Int requestWidth, Int requestHeight, Bool full); // requests of 0: the default size
Int          ReachableMargin(UInt flags);        // pixels of the window kept inside the work area's left edge
WindowRect   KeepReachable (const WindowRect &window, const WindowRect &work, Int margin); // moved back so its caption can be reached
WindowRect   PlaceWindowed (const WindowArea &area, Int displayWidth, Int displayHeight, Int pos[2]); // a mode change; unknown coordinates of pos are filled

} // namespace TG
