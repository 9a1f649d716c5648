#pragma once
// A check in a child process whose address space has no room for another thread's stack.
#include "Engine/AddressSpace.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace TG::Fixture {

// The child caps its address space at 2 MiB more than in use (room for small allocations, none
// for a thread's stack) and runs check; the test passes when check is true and the child's
// standard error matches output.
inline void ExpectWithoutThreadRoom(bool (*check)(), const char *output)
{
#if defined(__SANITIZE_ADDRESS__)
   GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
   EXPECT_EXIT({
      if(!LimitAddressSpace(2u << 20)) std::_Exit(4);
      std::_Exit(check() ? 0 : 1);
   }, ::testing::ExitedWithCode(0), output);
}

} // namespace TG::Fixture
