/*
 * Runs the crash library's test child and reads back what it left on disk. The child's standard
 * output comes through a pipe and its wait status is returned undecoded, so a test can tell a
 * signal from an exit. Report paths, raw bytes and parsed envelopes are separate steps that a test
 * chains. Files are handled in binary mode because envelope items are cut by byte length.
 */
#include "CrashFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <sys/wait.h>
#include <unistd.h>

namespace crash_test {

namespace {

// AddressSanitizer would otherwise catch these signals itself and report them in its own way. The
// leak check at exit is off too, as it could change the child's exit status.
constexpr const char *SanitizerSignalsOff =
   "handle_segv=0:handle_abort=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:detect_leaks=0";

} // namespace

ChildRun runChild(const std::vector<std::string> &args, const std::map<std::string, std::string> &env)
{
   int out[2];
   if(pipe(out) != 0) return {};
   const pid_t pid = fork();
   if(pid == 0)
   {
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      // Set before the caller's variables, so a test can still replace the sanitizer options
      // through env.
      setenv("ASAN_OPTIONS", SanitizerSignalsOff, 1);
      for(const auto &[name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char *> argv{const_cast<char *>(CRASH_CHILD)};
      for(const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
      argv.push_back(nullptr);
      execv(CRASH_CHILD, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
      // from the test process.
      _exit(127);
   }
   // The parent must drop its own write end, or read would never see the end of the output. The
   // pipe is drained before waitpid because a child blocked on a full pipe would never end.
   close(out[1]);
   ChildRun run;
   char buffer[4096];
   for(ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) run.out.append(buffer, size_t(n));
   close(out[0]);
   waitpid(pid, &run.status, 0);
   return run;
}

// Payloads are cut by the header's length and not at line feeds, so a log attachment may hold
// several lines. The line feed after a payload is optional.
Envelope parseEnvelope(const std::string &bytes)
{
   Envelope envelope;
   size_t at = bytes.find('\n');
   if(at == std::string::npos) throw std::runtime_error("no envelope header line");
   envelope.header = nlohmann::json::parse(bytes.substr(0, at));
   at++;
   while(at < bytes.size())
   {
      const size_t end = bytes.find('\n', at);
      if(end == std::string::npos) throw std::runtime_error("item header without its line feed");
      Item item;
      item.header = nlohmann::json::parse(bytes.substr(at, end - at));
      const size_t length = item.header.at("length").get<size_t>();
      // substr would silently shorten a truncated payload, so the length is checked first.
      if(end + 1 + length > bytes.size()) throw std::runtime_error("item shorter than its length");
      item.payload = bytes.substr(end + 1, length);
      at = end + 1 + length;
      if(at < bytes.size() && bytes[at] == '\n') at++;
      envelope.items.push_back(std::move(item));
   }
   return envelope;
}

std::vector<std::string> reportsIn(const std::string &database)
{
   std::vector<std::string> reports;
   std::error_code e;
   // A missing pending folder only sets the error code, which gives an empty list instead of an
   // exception.
   for(std::filesystem::directory_iterator it(std::filesystem::path(database) / "pending", e), end; !e && it != end; it.increment(e))
      reports.push_back(it->path().string());
   std::sort(reports.begin(), reports.end());
   return reports;
}

std::string readFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are written out before the
// caller goes on.
void writeFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

} // namespace crash_test
