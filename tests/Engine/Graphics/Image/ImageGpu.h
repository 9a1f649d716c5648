#pragma once
// The engine's device with the usage bytes of lavapipe's formats, for image tests that create GPU
// images; the releases they queued are retired at the end.
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Pixel/ImageType.h"

#include "Engine/Graphics/Gpu/EngineDevice.h"

namespace TG::Test {

class ImageGpu : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      if(HasFatalFailure()) return;
      ImageTypeUsageFill(gpu.physicalDevice);
   }
   void TearDown() override
   {
      for(Int slot = 0; slot < VkFrameSlots; slot++) VkRetireFrameSlot(slot);
      EngineDevice::TearDown();
   }
};

} // namespace TG::Test
