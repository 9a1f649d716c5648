#include <gtest/gtest.h>

int main(int argc, char **argv)
{
   testing::InitGoogleTest(&argc, argv);
   // Death tests re-run the binary: safe with the worker threads some tests leave behind.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   return RUN_ALL_TESTS();
}
