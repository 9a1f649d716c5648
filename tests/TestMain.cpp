#include <gtest/gtest.h>

#include <cstdlib>

// Sanitizer settings of every test program. The sanitizer hands back null for a huge request,
// so the engine's own out-of-memory report is what the tests see.
extern "C" const char *__asan_default_options() { return "allocator_may_return_null=1:detect_leaks=1"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1"; }
// One-time allocations of the system libraries behind SDL's video subsystem, kept until exit.
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\n"; }

int main(int argc, char **argv)
{
   testing::InitGoogleTest(&argc, argv);
   // Death tests re-run the binary: safe with the worker threads some tests leave behind.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The tests read the engine log's lines on standard error, in this process and in the programs
   // it starts; a test of the quiet terminal unsets it for its child.
   setenv("TG_LOG_STDERR", "1", 0);
   return RUN_ALL_TESTS();
}
