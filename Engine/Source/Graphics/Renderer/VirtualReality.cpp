/*
 * Routes headset drawing through one current back-end and returns to the do-nothing one when the
 * headset's images cannot be created, so callers can use the pointer without a null test. The
 * shared object holds references to the back-end's images next to a depth buffer of its own; the
 * references are dropped before the images are deleted or made again. The simulated headset
 * publishes its display values into the shared object and the display when it starts. Changes of
 * the eye image or of the active state are followed by rebinding the main targets if there is a
 * device.
 */
#include "Graphics/Renderer/VirtualReality.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/Viewport.h"
#include "Input/Mouse.h"
#include "Misc/Sync.h"

#include <algorithm>
#include <cstring>

namespace TG {

namespace {

VirtualRealityApi NoHeadset;               // static: its destructor at exit only restores the base table

// The simulated headset's display.
constexpr Int DummyWidth = 1280, DummyHeight = 720;

void Forget(ImageRT &image)
{
   UntrackImage(image);
   image.del();
}

// The window follows the headset's state (the frame shows the GUI image in it while a headset
// draws): the cursor; then the view frustum for one eye or both.
void RefreshWindow()
{
   Ms.updateCursor();                      // the window's cursor again once no headset draws, else the system arrow
   UpdateFrustum();
}

} // namespace

VirtualRealityClass VirtualReality;

VirtualRealityClass::VirtualRealityClass() : api(&NoHeadset) {}

VirtualRealityClass::~VirtualRealityClass()
{
   gui.clear();
   render.clear();
}

Bool VirtualRealityClass::isDefault()const { return api == &NoHeadset; }

void VirtualRealityClass::shut()
{
   if(isDefault()) return;
   VirtualRealityApi *const was = api;
   // The back-end is shut while it is still current: the simulated one deletes its images through
   // the current pointer, and after a switch that call would reach the do-nothing table and leave
   // them alive.
   was->shut();
   api = &NoHeadset;
}

void VirtualRealityClass::delImages()
{
   gui.clear();
   render.clear();
   Forget(renderDepth);
   api->delImages();
}

Vec2i VirtualRealityClass::clampSize(Vec2i size)const
{
   const Int m = D.maxTexSize;
   if(m > 0) {
      // Each step keeps the proportions: with a maximum of 4096, 8192 x 2048 becomes 4096 x 1024.
      // A very thin size can round to 0, as 10000 x 1 does, and is raised to 1 at the end. A
      // maximum of 0 means no limit.
      if(size.x > m) { size.y = Int(Dbl(m) / size.x * size.y + 0.5); size.x = m; }
      if(size.y > m) { size.x = Int(Dbl(m) / size.y * size.x + 0.5); size.y = m; }
   }
   return {std::max(size.x, 1), std::max(size.y, 1)};
}

ImageRT *VirtualRealityClass::uiColor()
{
   if(!active()) return nullptr;
   // Fetched on first use and held until the image is recreated or deleted. A null result is not
   // remembered as final; the next call asks again.
   if(!render) render = api->renderImage();
   return render.get();
}

void VirtualRealityClass::rebindMain()
{
   const ScopedSyncLock guard(D.GpuLock);
   Renderer.setMainTargets();
   D.updateAspect(true);
}

Bool VirtualRealityClass::createRender()
{
   if(!VkLogicalDevice || !active()) return true;
   render.clear();
   const Vec2i size = clampSize(renderSize.x > 0 && renderSize.y > 0 ? renderSize : Vec2i{resolution[0], resolution[1]});
   const IMAGE_TYPE depthType = Renderer.swapchainDepth.hwType ? Renderer.swapchainDepth.hwType : IMAGE_D32;
   // The depth image is tried only once the colour image exists; if either fails, the whole
   // headset is shut.
   if(!api->createRender(size) || !renderDepth.ensureRT(size.x, size.y, depthType, IMAGE_DS, 1, 1)) {
      shut();
      return false;
   }
   rebindMain();
   return true;
}

Bool VirtualRealityClass::createGuiImage()
{
   if(!VkLogicalDevice || !active()) return true;
   gui.clear();
   if(api->createGuiImage()) return true;
   shut();
   return false;
}

Bool VirtualRealityDummyApi::init()
{
   VirtualRealityClass &vr = VirtualReality;
   std::strcpy(vr.name, "Dummy VR");
   vr.resolution[0] = DummyWidth;
   vr.resolution[1] = DummyHeight;
   vr.refreshRate = 60.0f;
   vr.eyeDistance = 0.064f;
   vr.fov[0] = 1.8412734f;
   vr.fov[1] = 1.9468672f;
   vr.eyeOffset[0] = 0.057034254f;
   vr.eyeOffset[1] = -0.057034254f;
   D.eyeDistance = vr.eyeDistance;         // what the eye cameras and the stereo frustum use
   D.eyeProjOffset[0] = vr.eyeOffset[0];
   D.eyeProjOffset[1] = vr.eyeOffset[1];
   vr.mirrorAspect = 0.8435374f;
   const Flt mirror[4] = {0.028517127f, 0, 0.5f, 1.0f};
   std::copy(mirror, mirror + 4, vr.mirrorRect);
   // Set before the images are created, because both creation functions return true without doing
   // anything while the back-end is inactive. The test below asks the current back-end, so images
   // are made here only if this one, or another active one, is already current.
   _active = true;
   if(VkLogicalDevice && vr.active()) {    // a failure falls back to no headset; init still succeeded
      if(!vr.createGuiImage() || !vr.createRender()) vr.api = &NoHeadset;
   }
   RefreshWindow();
   return true;
}

void VirtualRealityDummyApi::shut()
{
   VirtualRealityClass &vr = VirtualReality;
   vr.gui.clear();
   vr.render.clear();
   Forget(vr.renderDepth);
   vr.api->delImages();
   // Cleared before the rebinding and the window refresh, so that both already find the headset
   // inactive.
   _active = false;
   if(VkLogicalDevice) vr.rebindMain();
   RefreshWindow();
}

void VirtualRealityDummyApi::delImages()
{
   Forget(_gui);
   Forget(_render);
}

Bool VirtualRealityDummyApi::createRender(const Vec2i &size) { return _render.ensureRT(size.x, size.y, IMAGE_R8G8B8A8_SRGB, IMAGE_RT, 1, 1); }
Bool VirtualRealityDummyApi::createGuiImage() { return _gui.ensureRT(DummyWidth, DummyHeight, IMAGE_R8G8B8A8_SRGB, IMAGE_RT, 1, 1); }

VirtualRealityDummyApi::~VirtualRealityDummyApi()
{
   // Keeps the shared pointer from dangling when the current back-end is destroyed.
   if(VirtualReality.api == this) VirtualReality.api = &NoHeadset;
}

void VirtualRealityShut  () { VirtualReality.shut(); }
Bool VirtualRealityActive() { return VirtualReality.active(); }

} // namespace TG
