#pragma once
// The monitors the display has seen, by the desktop's display index, with the modes each offers.
// The desktop is reached through MonitorSystem, which tests replace with a fake desktop.
#include "Memory/Mems.h"
#include "Misc/Base.h"

namespace TG {

struct MonitorArea { Int left = 0, top = 0, right = 0, bottom = 0; }; // right and bottom exclusive
struct MonitorMode { Int width = 0, height = 0; };

struct Monitor {
   MonitorArea       full;                 // desktop coordinates
   MonitorArea       work;                 // without task bars
   Bool              primary = false;      // display 0
   Char8             name[32] = {};        // at most 31 characters
   Mems<MonitorMode> modes;                // no duplicates, by height, then width, ascending

   Monitor() = default;
   Monitor(const Monitor &) = delete;
   Monitor &operator=(const Monitor &src);

   Bool filled     ()const { return full.right - full.left >= 1; }
   void currentMode(Int &width, Int &height)const; // (0, 0) when the desktop cannot tell
   Int  refreshRate()const;                // of the current mode in hertz; 0 when the desktop cannot tell

   Int  index = -1;                        // the desktop's display index
};

// Where the monitors come from: the platform layer's desktop unless a test puts its own here.
struct MonitorSystemCalls {
   Int  (*count      )();
   Bool (*area       )(Int display, MonitorArea &full, MonitorArea &work);
   CChar8 *(*name    )(Int display);
   Int  (*modeCount  )(Int display);
   Bool (*mode       )(Int display, Int mode, Int &width, Int &height);
   Bool (*currentMode)(Int display, Int &width, Int &height);
   Int  (*windowDisplay)();                // the main window's display, -1 without a window
   Bool (*enterFullscreen)(Int width, Int height); // the main window in exclusive full screen at that mode
   Bool (*leaveFullscreen)();
   Int  (*refreshRate)(Int display);       // hertz, 0 when unknown; null counts as unknown
};
extern MonitorSystemCalls MonitorSystem;
extern const MonitorSystemCalls DesktopMonitors;

void InsertMode(Mems<MonitorMode> &modes, const MonitorMode &mode); // kept sorted, duplicates skipped
void CollectDisplayModes();                // D.modes from every monitor seen

} // namespace TG
