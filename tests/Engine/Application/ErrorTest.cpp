#include <gtest/gtest.h>

#include "Application/Error.h"
#include "Misc/Str.h"

using namespace TG;

TEST(FatalExitDeath, messageGoesToDebugOutputAndExitCodeIsMinusOne)
{
   EXPECT_EXIT(FatalExit("'Memc.addNum' size too big"), testing::ExitedWithCode(255), "^'Memc\\.addNum' size too big\n$");
   EXPECT_EXIT(ShowErrorAndExit(u"Błąd"), testing::ExitedWithCode(255), "^Błąd\n$");
   EXPECT_EXIT(ExitNow(), testing::ExitedWithCode(255), "^$");
}
