#include <gtest/gtest.h>

#include "Platform/Platform.h"

using namespace TG;

TEST(Platform, memoryFiguresAreConsistent)
{
   Platform::MemoryFigures f;
   ASSERT_TRUE(Platform::QueryMemory(f));
   EXPECT_GT(f.totalPhys, 0u);
   EXPECT_LE(f.availPhys, f.totalPhys);
   EXPECT_LE(f.availPage, f.totalPage);
   EXPECT_LE(f.availVirtual, f.totalVirtual);
   EXPECT_LE(f.load, 100);
}
