#pragma once
// The display settings the foundation and the application shell read. The display and device
// code adds its own members here and replaces the definition; until then the operations below
// stand in for it: there is no device, creation succeeds, and a test may put doubles in DisplaySeam.
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Vec.h"

namespace TG {

struct Display {
   Bool     vSync = true;                  // presentation waits for the vertical blank
   SyncLock GpuLock;                       // guards the device; never held while waiting for a cache lock

   Bool full             = false;          // full screen
   Bool swapchainRebuild = false;          // the swapchain is made again before the next frame
   Byte density          = 127;            // render resolution: (density + 1) / 128 of the display's
   Int  width = 0, height = 0;             // requested display size; 0 takes the window's
   Int  clientWidth = 0, clientHeight = 0; // the window's client area in pixels
   Flt  pixelToScreenScale[2]  = {1, -1};  // screen = pixel x scale + offset, per axis; y grows upwards
   Flt  pixelToScreenOffset[2] = {0, 0};
   Flt  screenRect[4] = {-1, -1, 1, 1};    // the client area in screen coordinates: min x, min y, max x, max y
   Flt  scaleFactor = 1;                   // scales touch and mouse distances

   Bool create          ();                // false ends start-up
   void del             ();
   Bool created         ()const;           // a device exists
   Bool swapchainExists ()const;
   void mode            (Int width, Int height, Bool full); // ends the process when neither this nor the previous mode applies
   void updateRenderSize();
   void setupHdr        ();
   void updateColorLUT  ();
   void clearAuxTarget  ();
   void setMonitorMode  ();                // the monitor's desktop mode back
   Bool switchMonitorMode();               // the monitor to this display's mode; false when it is already there
   void toggleFullscreen(Bool keepSize);   // windowed and full screen swapped; keepSize: full screen at the windowed size
   void frameStatistics ();                // once a second: counters into per-frame averages
   void fade            (Dbl delta);       // the fade image fades by delta times its speed, dropped at 0
   void clearCol        (const Color &srgb); // the current colour target cleared to the colour made linear
   void setSync         (Bool on);         // vertical sync; a device remakes its swapchain
   const Str8 &deviceName()const;          // the GPU's name; empty until a device exists
   CChar8 *apiName      ()const { return "Vulkan"; }
};

inline Display D;

// What a test puts in place of the device. Null members keep the stand-in's answer.
struct DisplaySeamDoubles {
   Bool (*create)() = nullptr;             // creation's result
   Bool  device = false;                   // created() after a successful creation
   void (*clear)(const Vec4 &linear) = nullptr; // sees each clearCol
};
inline DisplaySeamDoubles DisplaySeam;

struct MonitorArea { Int left, top, right, bottom; };

Bool DrawFrame           ();               // the active state's draw; false ends the loop
Bool EnumMonitorsCallback(const MonitorArea &full, const MonitorArea &work, CChar8 *name); // records one monitor; true

} // namespace TG
