// The crash library's test child: starts the library on a database with the options given,
// then does one thing: dies of a signal, captures an event, or just starts, sends and closes.
// "start" and "capture" wait for the sending to finish; "capture-close" waits half a second for
// it, then closes and prints whether the flush finished and how long the close took.
//   crash_child DB ACTION [dsn=URL] [attach=PATH]... [tag=KEY:VALUE]... [user=ID] [release=R]
//                         [env=E] [consent=give|revoke|reset] [previous=1]
// previous=1 installs, before the library, a SIGABRT handler that ends the child with code 7.
#include "sentry.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

std::vector<std::string> attachments;

void configure(sentry_options_t *opts, const std::string &arg)
{
   const size_t eq = arg.find('=');
   const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
   if(key == "dsn") sentry_options_set_dsn(opts, value.c_str());
   else if(key == "attach") { sentry_options_add_attachment(opts, value.c_str()); attachments.push_back(value); }
   else if(key == "release") sentry_options_set_release(opts, value.c_str());
   else if(key == "env") sentry_options_set_environment(opts, value.c_str());
}

void applyScope(const std::string &arg)
{
   const size_t eq = arg.find('=');
   const std::string key = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
   if(key == "tag")
   {
      const size_t colon = value.find(':');
      sentry_set_tag(value.substr(0, colon).c_str(), value.substr(colon + 1).c_str());
   }
   else if(key == "user")
   {
      const sentry_value_t user = sentry_value_new_object();
      sentry_value_set_by_key(user, "id", sentry_value_new_string(value.c_str()));
      sentry_set_user(user);
   }
   else if(key == "consent")
   {
      if(value == "give") sentry_user_consent_give();
      else if(value == "revoke") sentry_user_consent_revoke();
      else sentry_user_consent_reset();
   }
}

// The attachments change after the start: a report must carry them as they stood at the crash.
void touchAttachments()
{
   for(const std::string &path : attachments) std::ofstream(path, std::ios::app) << "last line before the crash\n";
}

[[noreturn]] void busError()
{
   char path[] = "/tmp/crash-child-XXXXXX";
   const int fd = mkstemp(path);
   unlink(path);
   if(fd < 0 || ftruncate(fd, 4096) != 0) std::abort();
   volatile char *const page = static_cast<volatile char *>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
   if(page == MAP_FAILED || ftruncate(fd, 0) != 0) std::abort();
   page[0] = 1;                                   // past the file's end now
   std::abort();
}

void capture()
{
   const sentry_value_t event = sentry_value_new_event();
   sentry_event_add_exception(event, sentry_value_new_exception("TestEvent", "captured by the test child"));
   sentry_capture_event(event);
}

int crashBy(const std::string &action)
{
   touchAttachments();
   volatile uintptr_t unmapped = 16;              // read at run time: the compiler cannot see the fault
   if(action == "segv") *reinterpret_cast<volatile int *>(uintptr_t(unmapped)) = 1;
   else if(action == "abort") std::abort();
   else if(action == "bus") busError();
   else if(action == "fpe") raise(SIGFPE);
   else if(action == "ill") __builtin_trap();
   return 3;                                      // survived: the test sees the exit code
}

void previousHandler(int) { _exit(7); }

} // namespace

int main(int argc, char **argv)
{
   if(argc < 3) return 2;
   const std::string action = argv[2];
   sentry_options_t *const opts = sentry_options_new();
   sentry_options_set_database_path(opts, argv[1]);
   sentry_options_set_require_user_consent(opts, 1);
   sentry_options_set_cache_keep(opts, 1);
   sentry_options_set_send_retry(opts, 1);
   sentry_options_set_shutdown_timeout(opts, 2000);
   for(int i = 3; i < argc; i++)
   {
      configure(opts, argv[i]);
      if(std::strcmp(argv[i], "previous=1") == 0) signal(SIGABRT, previousHandler);
   }
   if(sentry_init(opts) != 0) return 4;
   for(int i = 3; i < argc; i++) applyScope(argv[i]);
   if(action == "capture" || action == "capture-close") capture();
   if(action == "capture-close")
   {
      const int flushed = sentry_flush(500);
      const auto before = std::chrono::steady_clock::now();
      const int closed = sentry_close();
      std::printf("flush=%d close_ms=%lld\n", flushed, static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before).count()));
      return closed == 0 ? 0 : 6;
   }
   if(action == "start" || action == "capture")
   {
      std::printf("crashed_last_run=%d\n", sentry_get_crashed_last_run());
      std::fflush(stdout);
      const int flushed = sentry_flush(10000);
      return sentry_close() == 0 && flushed == 0 ? 0 : 5;
   }
   return crashBy(action);
}
