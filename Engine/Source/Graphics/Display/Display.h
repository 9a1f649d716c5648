#pragma once
// The engine's display: the Vulkan device and swapchain (Device.h, Swapchain.h), the monitors and
// their modes (Monitor.h), the display settings and GpuLock. One object, D, lives for the whole
// process; everything it makes on the GPU lives between create and del.
#include "Graphics/Display/Monitor.h"
#include "Graphics/Renderer/ImageRT.h"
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
   Bool highPrecision    = false;          // ask for a linear scRGB swapchain
   Bool swapchainRebuild = false;          // the swapchain is made again before the next frame
   Byte density          = 127;            // render resolution: (density + 1) / 128 of the display's
   Int  width = 0, height = 0;             // requested display size; 0 takes the window's
   Int  clientWidth = 0, clientHeight = 0; // the window's client area in pixels
   Flt  pixelToScreenScale[2]  = {1, -1};  // screen = pixel x scale + offset, per axis; y grows upwards
   Flt  pixelToScreenOffset[2] = {0, 0};
   Flt  screenRect[4] = {-1, -1, 1, 1};    // the client area in screen coordinates: min x, min y, max x, max y
   Flt  scaleFactor = 1;                   // scales touch and mouse distances
   Flt  gamma = 0;                         // gamma correction; 0 keeps the initial ramp
   Long deviceMemory = -1;                 // bytes of the largest device-local heap; -1 without a device
   UShort initialGamma[3][256] = {};         // the screen's ramp as found by create, red, green, blue
   Mems<Monitor>     monitors;             // by display index; filled on first sight
   Mems<MonitorMode> modes;                // every monitor's modes, ordered as a monitor's are
   void (*shaderHook)() = nullptr;         // the application's: shaders re-selected after a setting flipped
   ImageRTPtr frameMainTarget;             // the frame's main colour target, held from the draw to the frame end
   Flt  profileScale = 0.5f;               // the render scale the GPU profiler stamps its frames with

   Bool create          ();                // false ends start-up; a failure without the no-GPU flag ends the process
   void del             ();
   Bool created         ()const;           // a device exists
   Bool swapchainExists ()const;
   void createDevice    ();                // the whole Vulkan bring-up; no device only in the no-GPU mode
   void createSwapchain (Int width, Int height);
   void destroySwapchain();
   void recreateSwapchain(Int width, Int height);
   void resetMeshShaders();
   void captureGamma    ();                // initialGamma from the window's ramp, linear when it cannot be read
   void mode            (Int width, Int height, Bool full); // ends the process when neither this nor the previous mode applies
   void updateRenderSize();
   void setupHdr        ();
   void updateColorLUT  ();
   void clearAuxTarget  ();
   Bool setMonitorMode  ();                // the monitor's desktop mode back when this display changed it; false when refused
   Bool switchMonitorMode();               // the monitor to this display's mode; true when that changed it
   Monitor *curMonitor  ();                // the window's monitor, filled on first use; null without a window
   void toggleFullscreen(Bool keepSize);   // windowed and full screen swapped; keepSize: full screen at the windowed size
   void frameStatistics ();                // once a second: counters into per-frame averages
   void fade            (Dbl delta);       // the fade image fades by delta times its speed, dropped at 0
   void clearCol        (const Color &srgb); // the current colour target cleared to the colour made linear
   void setSync         (Bool on);         // vertical sync; a device remakes its swapchain
   void setFullViewport ();                // the viewport and clip cover the whole render target
   void fadeStep        ();                // a running screen fade drawn, an asked-for one started
   void finish          ();                // waits until the device is idle
   const Str8 &deviceName()const { return _deviceName; } // the GPU's name; empty until a device exists
   CChar8 *apiName      ()const { return "Vulkan"; }

   Str8 _deviceName;
};

inline Display D;

// What a test puts in place of the device. Null members keep the real answer.
struct DisplaySeamDoubles {
   Bool (*create)() = nullptr;             // creation's result, no device made
   void (*clear)(const Vec4 &linear) = nullptr; // sees each clearCol
};
inline DisplaySeamDoubles DisplaySeam;

// Where the screen's gamma ramp is read: the window's unless a test makes the read fail.
struct GammaRampCalls { Bool (*read)(UShort *red, UShort *green, UShort *blue); }; // 256 entries each
extern GammaRampCalls GammaRamp;

Bool DrawFrame           ();               // the active state's draw, submitted and presented; false: the state has no draw
void DrawFrameEndJob     (Ptr data, Ptr user, Int thread); // the frame end on a "TG.Draw #" worker
Bool EnumMonitorsCallback(Int display);    // records one monitor; true

} // namespace TG
