/*
 * Tests how a fatal error ends the process and what it writes first, then the choice of caption
 * and message language, and last the error box on a real X server. The fatal tests use
 * EXPECT_EXIT, which runs its statement in a child process, so flags and hooks set inside it don't
 * reach the next test. An exit value of -1 shows up as 255, because only its low eight bits are
 * kept. The box test forks by hand, as it has to look at the screen while the child still runs.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Application/Error.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

using namespace TG;
using testing::AllOf;
using testing::ContainsRegex;
using testing::EndsWith;
using testing::ExitedWithCode;
using testing::HasSubstr;
using testing::Not;

namespace {

// Fatal tests run without the error box unless they ask for it: a box waits for a click.
struct FatalExitDeath : testing::Test {
   void SetUp() override
   {
      setenv("TG_NO_MSG_BOX", "1", 1);
      App.flags = 0;
      App.errorHook = nullptr;
      App.language = 0;
   }
};

// Kept out of line so that it has a frame of its own, which the stack tests expect as the first
// one named.
[[gnu::noinline]] void RaiseFatalWithStack(const Str &message)
{
   App.flags |= APP_CALL_STACK;
   FatalExit(message);
}

// The walk's own report lines come first on standard error; the error text is the last thing written.
constexpr char FirstNamedFrame[] = "(anonymous namespace)::RaiseFatalWithStack(TG::Str const&)\n";

// The markers show on standard error where the hook's text begins and ends, and so whether it came
// before the error text.
void RecordingHook(CChar *text)
{
   Platform::DebugOutput("<hook>");
   Platform::DebugOutput16(text);
   Platform::DebugOutput("</hook>\n");
}

} // namespace

TEST_F(FatalExitDeath, waysOutEndWithMinusOneAndTheirText)
{
   // The patterns are anchored at both ends, so they cover all of standard error: an empty message
   // must write nothing, not even a line break.
   const struct {
      CChar8 *name;
      UInt    flags;
      Bool    noBoxVariable;
      void  (*exit)();
      CChar8 *stderrText;
   } cases[] = {
      {"fatal, no box variable", 0, true, [] { FatalExit("'Memc.addNum' size too big"); }, "^'Memc\\.addNum' size too big\n$"},
      {"fatal, no box flag", APP_NO_ERROR_BOX, false, [] { FatalExit("'Memc.addNum' size too big"); }, "^'Memc\\.addNum' size too big\n$"},
      {"UTF-16 text", 0, true, [] { ShowErrorAndExit(u"Błąd"); }, "^Błąd\n$"},
      {"empty message", 0, true, [] { FatalExit(""); }, "^$"},
      {"exit only", 0, true, [] { ExitNow(); }, "^$"},
      {"break flag, no debugger", APP_BREAK_ON_FATAL, true, [] { ExitNow(); }, "^$"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      EXPECT_EXIT({
         if(!c.noBoxVariable) unsetenv("TG_NO_MSG_BOX");
         App.flags = c.flags;
         c.exit();
      }, ExitedWithCode(255), c.stderrText);
   }
}

TEST_F(FatalExitDeath, callStackFollowsTheMessageOnItsOwnLine)
{
   // After "boom" a line break is added before the stack heading, after "boom\n" the message's own
   // one serves, and with an empty message the heading directly follows the walk's report lines.
   const struct {
      CChar8 *message;
      CChar8 *textStart;
   } cases[] = {
      {"boom", "\nboom\nCurrent Call Stack:\n"},
      {"boom\n", "\nboom\nCurrent Call Stack:\n"},  // no second line break
      {"", "\nCurrent Call Stack:\n"},              // none at all
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.message);
      // The fatal routine's own frames never show; the runtime's frames beneath main neither.
      EXPECT_EXIT(RaiseFatalWithStack(c.message), ExitedWithCode(255),
                  AllOf(HasSubstr(std::string(c.textStart) + FirstNamedFrame), Not(HasSubstr("\n\nCurrent Call Stack:")),
                        Not(HasSubstr("TG::FatalExit(")), Not(HasSubstr("TG::StackWalker")), EndsWith("\nmain\n")));
   }
}

TEST_F(FatalExitDeath, hookSeesTheFullTextBeforeTheBox)
{
   EXPECT_EXIT({
      App.errorHook = RecordingHook;
      FatalExit("'Memc.addNum' size too big");
   }, ExitedWithCode(255), "^<hook>'Memc\\.addNum' size too big</hook>\n'Memc\\.addNum' size too big\n$");

   EXPECT_EXIT({
      App.errorHook = RecordingHook;
      RaiseFatalWithStack("boom");
   }, ExitedWithCode(255), ContainsRegex("<hook>boom\nCurrent Call Stack:\n.*RaiseFatalWithStack.*\nmain</hook>\nboom\nCurrent Call Stack:\n"));
}

// The hook's own FatalExit must end the process without calling the hook again, which would
// recurse without end. Neither text is written, as the outer call is still in its hook.
TEST_F(FatalExitDeath, fatalInsideTheHookEndsAtOnce)
{
   EXPECT_EXIT({
      App.errorHook = [](CChar *) { FatalExit("again"); };
      FatalExit("first");
   }, ExitedWithCode(255), "^$");
}

TEST_F(FatalExitDeath, fatalOnAWorkerWhileOthersRun)
{
   // The fatal call ends the whole process from the worker, so its join doesn't return. The lines
   // after it matter only if the call came back: the busy threads then finish, and EXPECT_EXIT
   // reports that the child did not exit.
   EXPECT_EXIT({
      std::atomic<Bool> stop{false};
      std::vector<std::thread> busy;
      for(Int i = 0; i < 4; i++)
         busy.emplace_back([&] {
            while(!stop.load())
            {
               Str s("working");
               s += Int(7);
            }
         });
      std::thread([] { RaiseFatalWithStack("worker"); }).join();
      stop = true;
      for(auto &t : busy) t.join();
   }, ExitedWithCode(255), HasSubstr(std::string("\nworker\nCurrent Call Stack:\n") + FirstNamedFrame));
}

TEST(ErrorCaption, byLanguageWithEnglishForTheRest)
{
   const struct {
      Byte   language;
      CChar *caption;
   } cases[] = {
      {9, u"Error"}, {10, u"Error"}, {33, u"Error"}, {0, u"Error"}, {200, u"Error"}, {255, u"Error"},
      {4, u"错误"}, {17, u"エラー"}, {21, u"Błąd"}, {30, u"ข้อผิดพลาด"}, {127, u"錯誤"},
   };
   for(const auto &c : cases)
      EXPECT_EQ(std::u16string(ErrorCaption(c.language)), std::u16string(c.caption)) << int(c.language);
}

TEST(EnglishOrPolish, polishOnlyForLanguage21)
{
   // No fixture resets App here, so the test puts the language back itself.
   const Byte saved = App.language;
   for(const Byte language : {Byte(21), Byte(9), Byte(0), Byte(5)})
   {
      App.language = language;
      CChar *const expected = language == 21 ? u"Nie można utworzyć okienka" : u"Can't create window";
      EXPECT_EQ(std::u16string(EnglishOrPolish(u"Can't create window", u"Nie można utworzyć okienka")), expected);
      const Str chosen = EnglishOrPolish(Str(u"Can't create window"), Str(u"Nie można utworzyć okienka"));
      EXPECT_EQ(std::u16string(chosen.data()), expected);
   }
   App.language = saved;
}

namespace {

// A child process in its own process group: the box may live in a process of its own, and killing
// the group takes it down too.
struct BoxChild {
   pid_t pid = -1;
   ~BoxChild()
   {
      // At -1 there is no child left to end, and 0 is the forked child's own copy; the group kill
      // below would then hit process 1 or the caller's own group.
      if(pid <= 0) return;
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
   }
};

// Lists the display's window tree with xwininfo and searches it. A listing that can't be run gives
// false, the same as no such window.
Bool WindowNamed(const std::string &display, const std::string &name)
{
   const std::string command = "xwininfo -display " + display + " -root -tree 2>/dev/null";
   FILE *const listing = popen(command.c_str(), "r");
   if(!listing) return false;
   std::string text;
   char chunk[4096];
   for(size_t n; (n = fread(chunk, 1, sizeof(chunk), listing)) > 0;) text.append(chunk, n);
   pclose(listing);
   // The quotes are part of the search, so a longer title that merely contains the name doesn't
   // match.
   return text.find('"' + name + '"') != std::string::npos;
}

} // namespace

// The box is shown on the display and waited for; the flag and the variable (any value) keep it away.
// Every wait here is bounded, and every child is killed with its box at the end.
TEST(ErrorBox, shownWithTheTranslatedCaptionUnlessSwitchedOff)
{
   const char *const display = getenv("TG_TEST_DISPLAY");
   if(!display || !*display) GTEST_SKIP() << "TG_TEST_DISPLAY names no X server";
   const struct {
      CChar8 *name;
      UInt    flags;
      CChar8 *noBoxVariable;   // null: not set
      Bool    boxShown;
   } cases[] = {
      {"flag", APP_NO_ERROR_BOX, nullptr, false},
      {"variable with an empty value", 0, "", false},
      {"box", 0, nullptr, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      BoxChild child;
      child.pid = fork();
      ASSERT_GE(child.pid, 0);
      if(child.pid == 0)
      {
         // Parent and child both set the group, so it exists whichever of them runs first; the
         // group kill in BoxChild relies on it.
         setpgid(0, 0);
         setenv("DISPLAY", display, 1);
         if(c.noBoxVariable) setenv("TG_NO_MSG_BOX", c.noBoxVariable, 1);
         else unsetenv("TG_NO_MSG_BOX");
         App.flags = c.flags;
         // Language 21 gives the caption that the parent looks for.
         App.language = 21;
         ShowErrorAndExit(u"Varnhollow error box test");
      }
      setpgid(child.pid, child.pid);

      Bool shown = false, ended = false;
      int status = 0;
      // At most 200 polls, 100 ms apart; the loop stops once the window shows or the child ends.
      for(Int waited = 0; waited < 20000 && !shown && !ended; waited += 100)
      {
         ended = waitpid(child.pid, &status, WNOHANG) == child.pid;
         shown = WindowNamed(display, "Błąd");
         if(!shown && !ended) usleep(100 * 1000);
      }
      // The child is already reaped, so its number may be reused and must not be killed.
      if(ended) child.pid = -1;
      EXPECT_EQ(shown, c.boxShown);
      if(c.boxShown) EXPECT_FALSE(ended) << "the box must be waited for";
      else EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 255);
   }
}
