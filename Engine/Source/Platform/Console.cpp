/*
 * Holds SIGINT ignored between attach and detach and writes straight to the descriptor. Calls must
 * pair up, as a second attach would save the ignoring action as the earlier one.
 */
#include "Platform/Console.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

struct sigaction InterruptBefore{}; // what Ctrl+C did before the console opened

} // namespace

bool ConsoleAttach()
{
   if(::fcntl(STDOUT_FILENO, F_GETFD) < 0) return false;
   struct sigaction ignore{};
   ignore.sa_handler = SIG_IGN;
   ::sigaction(SIGINT, &ignore, &InterruptBefore);
   return true;
}

void ConsoleDetach() { ::sigaction(SIGINT, &InterruptBefore, nullptr); }

void ConsoleWrite(const char *bytes, size_t n)
{
   while(n)
   {
      const ssize_t written = ::write(STDOUT_FILENO, bytes, n);
      if(written < 0 && errno == EINTR) continue;
      // Output that cannot be written is dropped without a report.
      if(written <= 0) return;
      bytes += written;
      n     -= size_t(written);
   }
}

} // namespace TG::Platform
