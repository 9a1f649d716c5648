#include "Graphics/Display/Display.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/ImageRegistry.h"

#include "Application/Application.h"
#include "Application/Error.h"
#include "Application/Loop.h"
#include "Application/Seams.h"
#include "Graphics/Display/ComputeSelfTest.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/VulkanCompute.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/Image/StreamLoad.h"
#include "Graphics/Image/TexBudget.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Renderer/Viewport.h"
#include "File/Caches.h"
#include "Mesh/Mesh.h"
#include "Misc/Log.h"
#include "Misc/Process.h"
#include "Misc/Time.h"
#include "Physics/Physics.h"
#include "Graphics/Gpu/DrawRoutines.h"
#include "Graphics/Gpu/GpuResources.h"
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/PipelineLayer.h"
#include "Graphics/Display/RenderingScope.h"
#include "Graphics/Lighting/Bespoke.h"
#include "Graphics/Lighting/GI.h"
#include "Graphics/Lighting/Meshlet.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/RenderGraph/RenderGraph.h"
#include "Graphics/RenderGraph/TargetRegistry.h"
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/GUI.h"
#include "Graphics/SRGBTables.h"
#include "Platform/Window.h"

#include <algorithm>

namespace TG {

GammaRampCalls GammaRamp = {
   [](UShort *r, UShort *g, UShort *b) { return Platform::WindowGammaRamp(App.window.handle, r, g, b); },
   [](const UShort *r, const UShort *g, const UShort *b) { return Platform::WindowSetGammaRamp(App.window.handle, r, g, b); },
};

namespace {

Bool CreatedFlag = false;

// The main shader set, linked once the device's capabilities are known, and the shared buffers it
// declares checked against what the engine writes; without a device there is nothing to draw with.
void CreateShaders()
{
   if(!VkLogicalDevice) return;
   Sh.create();
   SetMatrixCount(1);
   DisplayState::checkBufferSizes();
   D.coordsChanged = true;                 // the freshly linked "Coords" holds nothing yet
}

// After the targets exist and the last one-shot submission of the creation waited: nothing from
// here to the first frame's end waits for the queue, which works on the warm-up meanwhile. Not
// while a profiler opened the frame (its stamps belong to one command buffer) or a screenshot waits.
void WarmUpFirstFrame()
{
   if(!D.firstFrameWarmUp || !VkCurrentCommandBuffer || !VkRenderingActive || GpuProfile.active || VkRGProfile.profilerOn || ScreenshotRequested()) return;
   const AlphaMode alpha = DisplayStates[0].alphaMode();
   D.firstFrameWarmUp();
   SetAlphaMode(alpha);
   VkSubmitFrameSoFar("frame-warm-up/vkQueueSubmit");
}

void TeardownDevice()
{
   VkPreShutdown();
   VkSubmitWorker.stop();
   if(!VkCheckedDeviceWaitIdle("display-teardown/vkDeviceWaitIdle")) return;
   VkSubmitWorker.retireSlot(1);
   VkSubmitWorker.retireSlot(0);
   VkComputeReleaseClose();        // the device is idle: nothing can dispatch them any more
   VkDestroyPipelineObjects();
   GIRT.fullClear();
   VkComputeSelfTestRelease();       // while the device and the allocator still exist
   VkRetireFrameSlot(0);
   VkRetireFrameSlot(1);
   D.destroySwapchain();
   GpuCull.shut();
   VkRGResetState();
   VkRGTargetRegistry.reset();
   GpuProfile.del();
   ShutBespokeFeatures();
   GpuMeshlet.shut();
   DestroyDeviceObjects();
   VkResetFrameState();
   // The objects released after the graph's reset above retired their handles into the registry.
   // They name the old device's images, and a new device may hand out the same values: forget them.
   VkRGImageRegistry::get().reset();
}

} // namespace

void Display::captureGamma()
{
   if(GammaRamp.read(initialGamma[0], initialGamma[1], initialGamma[2])) return;
   for(Int i = 0; i < 256; i++) initialGamma[0][i] = initialGamma[1][i] = initialGamma[2][i] = UShort((i * 65535 + 128) / 255);
}

Bool Display::create()
{
   TraceStartStep("Display.create");
   if(DisplaySeam.create) return DisplaySeam.create();
   createDevice();
   GpuProfile.create();
   VulkanBeginFrame();
   captureGamma();
   getCaps();
   DisplayState::create();
   CreateShaders();
   setFullViewport();
   InitVtxInd();
   Renderer.create();
   if(!Renderer.rtCreate()) return false;
   after(false);
   WarmUpFirstFrame();
   GUI.create();
   applyDeviceSettings();
   SetViewMatrixParam();
   SetViewMatrixPrevParam();
   CreatedFlag = true;
   return true;
}

void Display::del()
{
   GUI.releaseLists();
   const ScopedSyncLock guard(GpuLock);
   CreatedFlag = false;
   GpuProfile.stopScaleMeasurement();
   if(gamma) { gamma = 0; applyGamma(); } // the screen's own ramp back
   releaseEffects();
   colorCorrection = nullptr;
   colorLUT.del();
   lutSetting = 0;
   lutProfile.del();
   colorPalette = nullptr;
   colorPaletteMemory.del();
   fadeImage.clear();
   Renderer.del();
   ShutVtxInd();
   ShutMeshVtxFormats();
   Sh.del();
   ShutShaderParams();
   ViewMatrixParams = {};                  // they pointed into the parameters just freed
   DisplayStates[0].matrixCount = 0;
   modes.del();
   DrawThreads.del();
   if(VkLogicalDevice) TeardownDevice();
   if(VkLogicalDevice) return; // lost before shut-down: what is left stays alive until the process ends
   VkDeviceCaps.shadingRatePipeline = VkDeviceCaps.shadingRateAttachment = VkDeviceCaps.shadingRate2x2 = false;
   VkDeviceCaps.shadingRateTexel = {};
   VkDeviceCaps.deviceFault = VkDeviceCaps.deviceFaultVendorBinary = false;
   if(VkSurfaceHandle) vkDestroySurfaceKHR(VkInstanceHandle, VkSurfaceHandle, nullptr);
   VkSurfaceHandle = VK_NULL_HANDLE;
   if(VkInstanceHandle) vkDestroyInstance(VkInstanceHandle, nullptr);
   VkInstanceHandle = VK_NULL_HANDLE;
   VkPhysicalDeviceHandle = VK_NULL_HANDLE; // went with its instance
}

Bool Display::created        ()const { return CreatedFlag; }
Bool Display::swapchainExists()const { return VkSwapchainHandle != VK_NULL_HANDLE; }

void Display::resetMeshShaders()
{
   if(!VkLogicalDevice) return;
   // Every cached mesh picks its shaders again, each part for its own level; the cache's lock keeps
   // loads and releases out meanwhile (taking it lets go of a display lock this thread holds).
   MeshCache.lock();
   for(Int i = 0; i < MeshCache.elms(); i++) {
      Mesh &mesh = *static_cast<Mesh *>(MeshCache[i]);
      for(Int l = 0; l < mesh.lodCount(); l++) {
         MeshLod &level = mesh.lod(l);
         for(Int p = 0; p < level.parts.elms(); p++) level.parts[p].setShader(l);
      }
   }
   MeshCache.unlock();
   if(shaderHook) shaderHook();
}

void Display::frameStatistics  () {}

namespace {

// The frame-presented event: the main thread waits on it while a "TG.Draw #" worker ends the frame.
SyncEvent         FramePresented(true);
std::atomic<Bool> FrameDrawerWaits{false}, FramePresentedSignalled{false};

Bool SkipsDrawing()
{
   if(App.minimized || !VkLogicalDevice) return true;
   return D.full && !App.active && !(App.flags & APP_WORK_IN_BACKGROUND);
}

// A frame that presents nothing is paced as a presented one would be by the vertical sync: the
// loop waits for the window's news until a refresh period has passed since the last frame, so that
// an idle window neither spins nor answers input later than a drawing one.
Dbl LastFrameAt = 0;

Dbl RefreshPeriod()
{
   static Int hertz = -1;
   if(hertz < 0)
   {
      const Int display = App.window.handle ? Platform::WindowDisplay(App.window.handle) : -1;
      hertz = display >= 0 ? Platform::DisplayRefreshRate(display) : 0;
      if(hertz <= 0 || hertz > 1000) hertz = 60;
   }
   return 1.0 / hertz;
}

// An application at rest waits for input, a wake or its next timer instead of the next refresh.
void RestUntilNews(const Int restMs)
{
   Int wait = restMs;
   const Flt due = NextCallbackTime();
   if(due >= 0)
   {
      const Int dueMs = Int(std::clamp((Dbl(due) - Time.curTime()) * 1000 + 0.999, 0.0, Dbl(INT_MAX_)));
      wait = wait < 0 ? dueMs : std::min(wait, dueMs);
   }
   if(wait != 0) Platform::WindowEventWait(wait);
}

void PaceUndrawnFrame()
{
   const Int restMs = App.restWaitMs;
   App.restWaitMs = 0;                     // asked for one frame at a time
   if(restMs != 0)
   {
      RestUntilNews(restMs);
      LastFrameAt = Time.curTime();
      return;
   }
   const Dbl now = Time.curTime(), remaining = LastFrameAt + RefreshPeriod() - now;
   if(remaining > 0 && remaining <= 1) Platform::WindowEventWait(Int(remaining * 1000 + 0.999));
   LastFrameAt = Time.curTime();
}

void SignalPresented()
{
   if(FramePresentedSignalled.exchange(true)) return;
   FramePresented.signal();
}

// The submit worker's path; the main thread goes on once the frame has been handed over.
void EndFrameOnWorker()
{
   FramePresentedSignalled = false;
   FrameDrawerWaits = true;
   D.GpuLock.unlock();
   DrawThreads.queue(nullptr, DrawFrameEndJob);
   // A stuck worker must not hang the main thread for good.
   for(Int timeouts = 0; !FramePresented.wait(1000);)
      if(++timeouts == 30)
      {
         LogLine(Str("[VkSubmitWorker] timed out draining frame present for slot ") + VkFrameSlot);
         FatalExit("Vulkan submission worker timed out while draining frame present.");
      }
   FrameDrawerWaits = false;
   if(Renderer.gpuWait == 2)
   {
      const ScopedSyncLock guard(D.GpuLock);
      D.finish();
   }
}

} // namespace

void VkSignalFramePresented()
{
   if(FrameDrawerWaits) SignalPresented();
}

void DrawFrameEndJob(Ptr, Ptr, Int)
{
   const ScopedSyncLock guard(D.GpuLock);
   if(!FrameDrawerWaits && !FramePresentedSignalled) SignalPresented();
   VulkanEndFrame();                       // signals once the frame is handed over, before the next begins
   SignalPresented();                      // a frame that was not handed over still lets the drawer go
}

Bool Display::keepFrame()
{
   frameKept = false;
   if(redrawNeeded || fadeImage || fadeWanted || swapchainRebuild || Renderer.rtRecreate || !VkCurrentCommandBuffer || ScreenshotRequested()) return false;
   return frameKept = true;
}

void Display::redraw() { redrawNeeded = true; }

Bool DrawFrame()
{
   if(SkipsDrawing())
   {
      // Finished streamed textures still reach their images while nothing is drawn.
      if(StreamLoadPending() || TexBudgetDue())
      {
         const ScopedSyncLock guard(D.GpuLock);
         StreamLoadApplyFrame();
      }
      if(VkLogicalDevice) PaceUndrawnFrame();
      D.redrawNeeded = true;               // what the window shows next must be drawn anew
      return true;
   }
   if(!StateActive || !StateActive->draw) return false;
   const Dbl t0 = Time.curTime();
   D.GpuLock.lock();
   StreamLoadApplyFrame();
   D.frameKept = false;
   Dbl waited = 0;
   if(Renderer.gpuWait)
   {
      const Dbl start = Time.curTime();
      if(Renderer.gpuWait == 2) D.finish();
      waited += Time.curTime() - start;
   }
   D.frameMainTarget = Renderer.curMain;
   {
      ImageRTPtr depth(Renderer.curMainDepth);
      D.setFullViewport();
      D.setCoords();                       // writes "Coords" when it changed
      StateActive->draw();
      Physics.update();
      Renderer.extraTarget.clear();
   }
   if(D.frameKept)
   {
      // The screen keeps the last presented picture; the open frame stays open for the next one.
      D.frameKept = false;
      D.GpuLock.unlock();
      Time.drawDuration = Flt(Time.curTime() - t0);
      PaceUndrawnFrame();
      return true;
   }
   D.redrawNeeded = false;                 // before the end: a swapchain remade by the next begin asks again
   D.fadeStep();
   // SDR white on HDR output: the frame multiplied up to the white's luminance.
   if(D.highPrecision && D.whiteScale != 1)
   {
      const AlphaMode alpha = SetAlphaMode(ALPHA_MUL);
      DrawColorRect(Vec4(D.whiteScale, D.whiteScale, D.whiteScale, 1));
      SetAlphaMode(alpha);
   }
   const Dbl endStart = Time.curTime();
   if(Renderer.gpuWait == 2) D.finish();
   if(VkSubmitWorker.running()) EndFrameOnWorker();
   else
   {
      VulkanEndFrame();
      if(Renderer.gpuWait == 2) D.finish();
      D.GpuLock.unlock();
   }
   if(Renderer.gpuWait) waited += Time.curTime() - endStart;
   LastFrameAt = Time.curTime();
   Time.drawDuration = Flt(LastFrameAt - t0);
   if(Renderer.gpuWait)
   {
      Renderer.gpuWaitFrames++;
      Renderer.gpuWaitTime += Flt(waited);
   }
   Physics.update();
   return true;
}

} // namespace TG
