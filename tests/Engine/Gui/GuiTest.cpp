#include "Gui/GUI.h"

#include "Engine/LogLines.h"

#include <gtest/gtest.h>

using namespace TG;

namespace {

TEST(Gui, creationLeavesItsTraceLineOnlyWithInitLogging)
{
   for(const Bool initLogging : {false, true})
   {
      SCOPED_TRACE(initLogging);
      InitLogging = initLogging;
      const LogLines log;
      GUI.create();
      InitLogging = false;
      EXPECT_EQ(log.all(), initLogging ? std::vector<std::string>{"GUI.create"} : std::vector<std::string>{});
      EXPECT_EQ(GuiShadowImage(), nullptr);
      EXPECT_FALSE(GUI.dragging);
   }
}

TEST(Gui, releaseListsFreesTheListsAndTheDeferredCalls)
{
   GUI.objects.add(nullptr);
   GUI.calls.add({nullptr, nullptr});
   GUI.releaseLists();
   EXPECT_EQ(GUI.objects.elms(), 0);
   EXPECT_EQ(GUI.objects.maxElms(), 0u);
   EXPECT_EQ(GUI.calls.elms(), 0);
   EXPECT_EQ(GUI.calls.maxElms(), 0u);
}

} // namespace
