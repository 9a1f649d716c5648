#pragma once
// A display on a window under the test display that links the build's Bin/Engine.pak: its compiled
// "Main" rather than the display tests' synthetic one.
#include "File/PakSet.h"

#include "Engine/Graphics/Display/RealDisplay.h"

namespace TG::Fixture {

class PakDisplay : public RealDisplay {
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
};

} // namespace TG::Fixture
