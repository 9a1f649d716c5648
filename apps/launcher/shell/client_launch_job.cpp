/*
 * Starts the client program on a background job, so the window keeps running meanwhile.
 * beginClientLaunch copies the environment and arguments into the job and moves the launcher to
 * its launching phase; on the job's thread, runClientLaunch finds the program, splits its path and
 * hands it to startProcess. Failures travel back as a message key in LaunchResult, not as
 * exceptions. The job works on its own copies, so the caller's strings may go away once
 * beginClientLaunch returns.
 */
#include "shell/client_launch.h"

#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"

#include "i18n/messages.h"

#include "Platform/Spawn.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// folder + "/" + file against the working folder, without "." steps: the child changes folder
// before exec, so a relative path would miss.
std::string AbsoluteProgramPath(const std::string &folder, const std::string &file)
{
   // With folder "." and file "client" in /opt/app, the joined "/opt/app/./client" becomes
   // "/opt/app/client". Steps of ".." stay as they are. An error gives "", which startProcess
   // takes as a failed start.
   std::error_code error;
   const std::filesystem::path joined = std::filesystem::absolute(std::filesystem::path(folder + "/" + file), error);
   if(error) return "";
   std::filesystem::path program;
   for(const auto &step : joined)
      if(step != ".") program /= step;
   return program.string();
}

// The name of a "NAME=value" entry matches when the entry starts with it and the "=".
bool NamesVariable(const std::string &entry, const std::string &name)
{
   // The "=" test keeps PATH from matching "PATHEXT=x"; the size test comes first so that
   // entry[name.size()] is inside the string. Letter case counts.
   return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}

} // namespace

EnvironmentBlock clientEnvironment(const EnvironmentPairs &pairs)
{
   EnvironmentBlock block;
   TG::Platform::ForEachEnvironmentEntry([](const char *entry, void *user) { static_cast<EnvironmentBlock *>(user)->push_back(entry); }, &block);
   // Pairs are applied one after the other, so a name given twice ends with its last value. The
   // first entry of that name is overwritten in place, further ones are erased, and a new name
   // goes to the end.
   for(const auto &[name, value] : pairs)
   {
      std::string entry = name;
      entry += '=';
      entry += value;                     // an empty value stays an empty variable
      bool placed = false;
      for(auto it = block.begin(); it != block.end();)
      {
         if(!NamesVariable(*it, name)) { ++it; continue; }
         if(placed) { it = block.erase(it); continue; }
         *it++  = entry;
         placed = true;
      }
      if(!placed) block.push_back(std::move(entry));
   }
   return block;
}

void beginClientLaunch(const LaunchKind kind, const EnvironmentPairs &pairs, std::vector<std::string> arguments, const char *what)
{
   EnvironmentBlock environment = clientEnvironment(pairs);
   launchKind = kind;
   // start also returns true when no thread could be made; the job is then already done with the
   // default LaunchResult, which has ok false and no error key.
   const bool started = launchJob.start([environment = std::move(environment), arguments = std::move(arguments),
                                         what = std::string(what ? what : "")](const std::atomic<bool> &) {
      return runClientLaunch(environment, arguments, what.c_str());
   }, LaunchResult{}, "the program start");
   if(!started)
   {
      // The slot still holds an earlier job: waiting in the launching phase would never end.
      launcherLog(std::string("[launcher] a program start is already in progress"));
      showErrorState(translateKey("launcher.error.client_start"));
      return;
   }
   LauncherPhase = 7;
}

LaunchResult runClientLaunch(const EnvironmentBlock &environment, const std::vector<std::string> &arguments, const char *what)
{
   LaunchResult result;
   const std::string path = findClientExe();
   if(path.empty())
   {
      result.errorKey = "launcher.error.no_client";
      return result;
   }
   const std::size_t cut = path.find_last_of("/\\");
   // "/opt/app/client" gives "/opt/app" and "client", "/client" gives "/" and "client", and a bare
   // "client" gives ".".
   const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
   const std::string file   = cut == std::string::npos ? path : path.substr(cut + 1);

   std::string line = "[launcher] starting ";
   line += what ? what : "";
   line += ": ";
   line += path;
   if(!arguments.empty())
   {
      line += ' ';
      line += arguments.front();
   }
   launcherLog(line);

   const auto start = std::chrono::steady_clock::now();
   if(!startProcess(folder, file, environment, arguments))
   {
      result.errorKey = "launcher.error.client_start";
      return result;
   }
   const std::string slow = slowStartLine(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
   if(!slow.empty()) launcherLog(slow);
   result.ok = true;
   return result;
}

std::string findExeFile(const std::string &base)
{
   // Without this test an empty base would look for a file named just ".exe".
   if(base.empty()) return "";
   if(fileExists(base + ".exe")) return base + ".exe";
   if(fileExists(base)) return base;
   return "";
}

bool startProcess(const std::string &folder, const std::string &file, const EnvironmentBlock &environment,
                  const std::vector<std::string> &arguments)
{
   const std::string program = AbsoluteProgramPath(folder, file);
   if(program.empty()) return false;
   // argv and envp only borrow the characters of program, arguments and environment, so those must
   // stay unchanged until SpawnProgram returns. Both lists end with a null pointer, and the
   // program's full path is the first argument.
   std::vector<const char *> argv{program.c_str()};
   for(const std::string &argument : arguments) argv.push_back(argument.c_str());
   argv.push_back(nullptr);
   std::vector<const char *> envp;
   for(const std::string &entry : environment) envp.push_back(entry.c_str());
   envp.push_back(nullptr);
   return TG::Platform::SpawnProgram(program.c_str(), argv.data(), envp.data(), folder.c_str()) == TG::Platform::SPAWN_STARTED;
}

std::string slowStartLine(const double seconds)
{
   // Written as a negation so that NaN also gives no line.
   if(!(seconds >= 2.0)) return "";
   // One decimal, half up; the nudge keeps 2.05 from reading as 2.0499...
   const long long tenths = static_cast<long long>(std::floor(seconds * 10.0 + 0.5 + 1e-9));
   std::string line = "[launcher] starting it took ";
   // 2.05 seconds makes 21 tenths, which prints as "2.1".
   line += std::to_string(tenths / 10);
   line += '.';
   line += std::to_string(tenths % 10);
   line += " s (the window kept running)";
   return line;
}
