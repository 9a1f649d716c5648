#pragma once
// The renderer over the engine's device globals on lavapipe: the formats' usage from the device,
// fresh candidate tables; at the end every target released, the frame slots retired and no image
// left in the tracker.
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/ResourceTracker.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VirtualReality.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

namespace TG::Fixture {

class RendererDevice : public EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      VkResetDeviceState();                // as a created device starts: a display deleted before left it shutting down
      ImageTypeUsageFill(gpu.physicalDevice);
      Renderer.resetCandidates();
   }
   void TearDown() override
   {
      VkOomInjectCountdown = 0;
      VirtualReality.shut();
      Renderer.rtDel();
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      EXPECT_EQ(VkResourceTracker.images.elms(), 0) << "a render target outlived its release";
      EngineDevice::TearDown();
   }
   static Int trackedImages() { return VkResourceTracker.images.elms(); }
   static ImageRTDesc desc(Int w, Int h, ImageRTClass c)
   {
      ImageRTDesc d;
      d.w = w;
      d.h = h;
      d.rtClass = c;
      return d;
   }
};

} // namespace TG::Fixture
