#include "Platform/Console.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace TG::Platform {

bool ConsoleAttach()
{
   if(::fcntl(STDOUT_FILENO, F_GETFD) < 0) return false;
   std::signal(SIGINT, SIG_IGN);
   return true;
}

void ConsoleDetach() { std::signal(SIGINT, SIG_DFL); }

void ConsoleWrite(const char *bytes, size_t n)
{
   while(n)
   {
      const ssize_t written = ::write(STDOUT_FILENO, bytes, n);
      if(written < 0 && errno == EINTR) continue;
      if(written <= 0) return;
      bytes += written;
      n     -= size_t(written);
   }
}

} // namespace TG::Platform
