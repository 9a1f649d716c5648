/*
 * Drives a stack walker from known call chains and checks the text it reports. A recording
 * subclass captures the output, and the helper functions stay out of line so that their names can
 * appear as frames. Each helper returns the walk's result unchanged; the tests assert it, then
 * search the captured lines. Walks cover a repeated walk, another thread's id, an overlong frame
 * name and deep recursion, with one check run in a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application/StackWalker.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using testing::ContainsRegex;
using testing::HasSubstr;
using testing::StartsWith;

namespace {

struct RecordingWalker : StackWalker {
   using StackWalker::StackWalker;
   std::vector<std::string> lines;
   std::string text()const
   {
      std::string all;
      for(const auto &line : lines) all += line;
      return all;
   }
   Int count(const std::string &part)const
   {
      // Counts matching lines, not occurrences: a line that holds the part twice adds one.
      return Int(std::count_if(lines.begin(), lines.end(), [&](const std::string &l) { return l.find(part) != std::string::npos; }));
   }

protected:
   // Builds a string from the text, so a recorded line doesn't depend on the caller's buffer.
   void output(CChar8 *text) override { lines.emplace_back(text); }
};

volatile Int Sink = 0; // work after each call keeps the calls from becoming jumps

[[gnu::noinline]] Bool WalkFromNamedFrame(StackWalker &walker)
{
   const Bool ran = walker.showCallstack(Platform::CurrentThreadId());
   Sink = Sink + 1;
   return ran;
}

// Puts depth + 1 frames of itself on the stack, and the innermost one, at depth 0, starts the
// walk.
[[gnu::noinline]] Bool Recurse(StackWalker &walker, Int depth)
{
   const Bool ran = depth ? Recurse(walker, depth - 1) : walker.showCallstack(Platform::CurrentThreadId());
   Sink = depth;
   return ran;
}

template<Int N> struct PayloadTypeWithAVeryLongNameSoThatTheFrameLineMustBeCut {};

template<typename... Payload> [[gnu::noinline]] Bool WalkWithLongName(StackWalker &walker)
{
   const Bool ran = walker.showCallstack(Platform::CurrentThreadId());
   Sink = Sink + Int(sizeof...(Payload));
   return ran;
}

// An alias is transparent to the compiler, so the long struct name still ends up in the function's
// name while the call stays short.
template<Int N> using P = PayloadTypeWithAVeryLongNameSoThatTheFrameLineMustBeCut<N>;

} // namespace

TEST(StackWalker, reportsItsSetUpModulesAndNamedFramesOnce)
{
   RecordingWalker walker;
   ASSERT_TRUE(WalkFromNamedFrame(walker));
   const std::string report = walker.text();
   EXPECT_THAT(walker.lines.front(), StartsWith("SymInit: Symbol-SearchPath: '', symOptions: 15, UserName: '"));
   EXPECT_THAT(report, ContainsRegex("\nOS-Version: [0-9]+\\.[0-9]+\\.[0-9]+ \\(.*\\) 0x0-0x0\n"));
   EXPECT_THAT(report, ContainsRegex(":application_tests \\(0x[0-9a-f]+\\), size: [0-9]+ \\(result: 1\\), SymType: 'SYM', PDB: '[^']*'\n"));
   EXPECT_THAT(report, ContainsRegex(":libc\\.so\\.6 \\(0x[0-9a-f]+\\), size: [0-9]+ \\(result: 1\\), SymType: '[^']+', PDB: '[^']*', fileVersion: 6\\.0\\.0\\.0\n"));
   // With line tables the frame names its file and line, without them its address and module.
   EXPECT_THAT(report, ContainsRegex("\n(/[^\n]*StackWalkerTest\\.cpp \\([0-9]+\\)|0x[0-9a-f]+ \\(application_tests\\): \\(filename not available\\))"
                                     ": \\(anonymous namespace\\)::WalkFromNamedFrame\\(TG::StackWalker&\\)\n"));

   // Walks again with the same object: the frame count rises to 2 while the set-up and module
   // lines must stay at 1.
   ASSERT_TRUE(WalkFromNamedFrame(walker));
   EXPECT_EQ(walker.count("SymInit:"), 1);
   EXPECT_EQ(walker.count(":application_tests ("), 1);
   EXPECT_EQ(walker.count("WalkFromNamedFrame"), 2);
}

// Returns false too when the maps file can't be opened, since the loop then never runs.
bool FrameNamingLibraryMapped()
{
   std::ifstream maps("/proc/self/maps");
   for(std::string line; std::getline(maps, line);)
      if(line.find("libdw") != std::string::npos) return true;
   return false;
}

// The library that names frames is no part of the start: the first walk opens it.
TEST(StackWalker, theFrameNamingLibraryIsOpenedByTheFirstWalkOnly)
{
   // Runs in a child process, whose exit code tells the failed step: 2 for a library mapped too
   // early, 3 for a failed walk, 4 for a library or frame missing afterwards.
   EXPECT_EXIT({
      if(FrameNamingLibraryMapped()) std::_Exit(2);
      RecordingWalker walker;
      if(!WalkFromNamedFrame(walker)) std::_Exit(3);
      std::_Exit(FrameNamingLibraryMapped() && walker.count("WalkFromNamedFrame") == 1 ? 0 : 4);
   }, testing::ExitedWithCode(0), "");
}

TEST(StackWalker, anotherThreadsStackIsNotWalked)
{
   ULong other = 0;
   // The join finishes the write to the id before it is read below.
   std::thread([&] { other = Platform::CurrentThreadId(); }).join();
   RecordingWalker walker;
   EXPECT_FALSE(walker.showCallstack(other));
   EXPECT_TRUE(walker.lines.empty());
}

TEST(StackWalker, lineOfALongNameIsCutTo511)
{
   RecordingWalker walker;
   // The extra parentheses keep the macro from splitting its argument at the template commas.
   ASSERT_TRUE((WalkWithLongName<P<0>, P<1>, P<2>, P<3>, P<4>, P<5>, P<6>, P<7>, P<8>, P<9>>(walker)));
   ASSERT_EQ(walker.count("WalkWithLongName"), 1);
   for(const auto &line : walker.lines)
   {
      EXPECT_LE(line.size(), 511u);
      // Exactly 511 shows that this line was cut; the upper bound alone would also accept a short
      // name.
      if(line.find("WalkWithLongName") != std::string::npos) { EXPECT_EQ(line.size(), 511u) << line; }
   }
}

TEST(StackWalker, endlessRecursionEndsTheWalkPastTheLimit)
{
   const struct {
      Int  depth;
      Bool cut;
   } cases[] = {{5, false}, {30, true}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.depth);
      RecordingWalker walker(StackWalker::OPTIONS_ALL, 10);
      ASSERT_TRUE(Recurse(walker, c.depth));
      EXPECT_EQ(walker.count("ERROR: backtrace-Endless-Callstack!, GetLastError: 0 (Address: 0x"), c.cut ? 1 : 0);
      // Depth 5 must show all 6 frames, so 6 < 6 is false; depth 30 must show fewer than 31.
      EXPECT_EQ(walker.count("Recurse(") < c.depth + 1, c.cut);
      EXPECT_EQ(walker.count(": main\n"), c.cut ? 0 : 1); // a cut walk never reaches main
   }
}
