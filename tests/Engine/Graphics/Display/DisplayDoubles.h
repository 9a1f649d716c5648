#pragma once
// Stand-ins for the display's surroundings in tests without a GPU: a desktop of one monitor, and a
// device handle that code which only tests for a device sees (nothing may call Vulkan through it).
#include "Application/Application.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/Monitor.h"

namespace TG::Fixture {

struct OneMonitor {                        // the main window on one monitor of the given size; restored at scope end
   static inline Int width = 1920, height = 1080, refresh = 60;

   OneMonitor(Int w, Int h, Int hz = 60)
   {
      width = w; height = h; refresh = hz;
      D.monitors.del();
      MonitorSystemCalls calls = DesktopMonitors;
      calls.count         = [] { return 1; };
      calls.area          = [](Int, MonitorArea &full, MonitorArea &work) { full = work = {0, 0, width, height}; return true; };
      calls.name          = [](Int) { return "test"; };
      calls.modeCount     = [](Int) { return 0; };
      calls.windowDisplay = [] { return 0; };
      calls.refreshRate   = [](Int) { return refresh; };
      MonitorSystem = calls;
   }
  ~OneMonitor() { MonitorSystem = DesktopMonitors; D.monitors.del(); }
};

struct DeviceHandle {                      // VkLogicalDevice set for the scope
   DeviceHandle() { VkLogicalDevice = reinterpret_cast<VkDevice>(size_t(0x1000)); }
  ~DeviceHandle() { VkLogicalDevice = VK_NULL_HANDLE; }
};

} // namespace TG::Fixture
