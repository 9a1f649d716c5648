/*
 * Stands in for a graphics device: most operations only report their name through SeamCalled(),
 * while DisplaySeam decides whether creation succeeds, whether a device counts as present and who
 * sees a clear.
 */
#include "Graphics/Display.h"

#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Graphics/SRGBTables.h"

namespace TG {

namespace {

Bool DeviceCreated = false;

} // namespace

Bool Display::create()
{
   SeamCalled("Display.create");
   const Bool ok = DisplaySeam.create ? DisplaySeam.create() : true;
   // Success and a device are separate answers: with no doubles set, create() returns true while
   // created() stays false.
   DeviceCreated = ok && DisplaySeam.device;
   return ok;
}

void Display::del()
{
   SeamCalled("Display.del");
   DeviceCreated = false;
}

Bool Display::created        ()const { return DeviceCreated; }
Bool Display::swapchainExists()const { return DeviceCreated; }

void Display::mode(Int w, Int h, Bool fullScreen)
{
   SeamCalled("Display.mode");
   width = w;
   height = h;
   full = fullScreen;
}

void Display::updateRenderSize () { SeamCalled("Display.updateRenderSize"); }
void Display::setupHdr         () { SeamCalled("Display.setupHdr"); }
void Display::updateColorLUT   () { SeamCalled("Display.updateColorLUT"); }
void Display::clearAuxTarget   () { SeamCalled("Display.clearAuxTarget"); }
void Display::setMonitorMode   () { SeamCalled("Display.setMonitorMode"); }
Bool Display::switchMonitorMode() { SeamCalled("Display.switchMonitorMode"); return true; }
void Display::toggleFullscreen (Bool keepSize) { SeamCalled("Display.toggleFullscreen", keepSize ? "1" : "0"); }
void Display::frameStatistics  () {}
void Display::fade             (Dbl) {}

void Display::clearCol(const Color &srgb)
{
   // Only the colour channels go through the table; alpha is linear already and is just scaled, so
   // 51 becomes 0.2.
   const Vec4 linear(SRGBToLinearTable[srgb.r], SRGBToLinearTable[srgb.g], SRGBToLinearTable[srgb.b], srgb.a / 255.0f);
   if(DisplaySeam.clear) DisplaySeam.clear(linear);
}

void Display::setSync(Bool on)
{
   // Stored before the device check, so a choice made without a device is kept; only an existing
   // device needs its swapchain rebuilt.
   vSync = on;
   if(!created()) return;
   const ScopedSyncLock guard(GpuLock);
   swapchainRebuild = true;
}

const Str8 &Display::deviceName()const { return EmptyStr8; }

Bool DrawFrame()
{
   // With no active state or no draw function the result is still true, and the loop goes on.
   if(StateActive && StateActive->draw) StateActive->draw();
   return true;
}

Bool EnumMonitorsCallback(const MonitorArea &, const MonitorArea &, CChar8 *name)
{
   SeamCalled("EnumMonitorsCallback", name);
   return true;
}

} // namespace TG
