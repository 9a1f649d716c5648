#include <gtest/gtest.h>

#include "Graphics/SRGBTables.h"

namespace {

// The program fills the tables at start-up; each test process does it before its first test.
struct SRGBTablesEnvironment : testing::Environment {
   void SetUp() override { TG::FillSRGBTables(); }
};

[[maybe_unused]] testing::Environment *const Registered = testing::AddGlobalTestEnvironment(new SRGBTablesEnvironment);

} // namespace
