#pragma once
// A display made on a window under the test display with the build's Bin/Engine.pak: its "Main"
// set, its start-up images, validation on. Each test creates the display; TearDown deletes it.
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"

#include "Engine/Graphics/Display/RealDisplay.h"

namespace TG::Fixture {

class EngineDisplay : public RealDisplay {
protected:
   void SetUp() override
   {
      RealDisplay::SetUp();
      if(IsSkipped()) return;
      SetDataPath(previousDataPath);       // the built "Main" from the pak, not the fixture's
      ASSERT_TRUE(Paks.add(ENGINE_PAK));
   }
   void TearDown() override
   {
      RealDisplay::TearDown();
      Paks.del();
   }
   static void endFrame()                  // what the open frame recorded, submitted and finished
   {
      const ScopedSyncLock guard(D.GpuLock);
      VulkanEndFrame();
      D.finish();
   }
};

} // namespace TG::Fixture
