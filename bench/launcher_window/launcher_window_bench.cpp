// What the launcher's window costs, side by side with a bare reference window (reference_window:
// SDL2 and a Vulkan swapchain, cleared and presented, no engine code) in the same run, both on a
// private Xvfb on lavapipe, the launcher against the local test peers (tools/peers):
//  - start to first frame: exec to the first frame on screen that shows the document (for the
//    reference: its clear colour), seen by sampling the window's pixels on the X server;
//  - resident memory: peak and steady resident set once the document and the feed are shown, and
//    the steady set's anonymous part (the heap and the driver's buffers; the engine counts its
//    allocations, not their bytes, so no finer share can be read from outside);
//  - idle cost: CPU seconds per second over 20 s with the window shown, frames counted by the X
//    server's damage events on the window, the reference paced to the launcher's measured rate;
//    and again with the window unmapped (what a window manager does to a minimised window).
// The figures and their ratios end in one table. Run by tools/bench; not part of the tests.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int  WindowWidth = 1280, WindowHeight = 760; // the launcher's window on a 1080-row screen
constexpr int  StartRuns = 10;
constexpr double IdleSeconds = 20;
constexpr unsigned Background = 0x0B0D12;              // the launcher's clear colour

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An interrupt ends every wait, so the peers, the X server and the work folder are still removed.
volatile std::sig_atomic_t Interrupted = 0;
void OnInterrupt(int) { Interrupted = 1; }

void Pause(double seconds)
{
   const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
   while(!Interrupted && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// ---- processes ---------------------------------------------------------------------------------

struct Child {
   pid_t pid = -1;

   bool start(const std::vector<std::string> &argv, const std::map<std::string, std::string> &env, const std::string &cwd,
              const std::string &output)
   {
      std::vector<std::string> envText;
      for(char **e = environ; *e; e++)
      {
         const std::string entry = *e;
         if(!env.count(entry.substr(0, entry.find('=')))) envText.push_back(entry);
      }
      for(const auto &[key, value] : env)
         if(value != "<unset>") envText.push_back(key + "=" + value);
      std::vector<char *> args, envp;
      for(const std::string &a : argv) args.push_back(const_cast<char *>(a.c_str()));
      args.push_back(nullptr);
      for(const std::string &e : envText) envp.push_back(const_cast<char *>(e.c_str()));
      envp.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
      posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
      const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
      posix_spawn_file_actions_destroy(&actions);
      if(r != 0) pid = -1;
      return r == 0;
   }
   bool running()
   {
      if(pid <= 0) return false;
      int status;
      if(waitpid(pid, &status, WNOHANG) == pid) { pid = -1; return false; }
      return true;
   }
   void stop()
   {
      if(pid <= 0) return;
      kill(pid, SIGTERM);
      for(int i = 0; i < 300 && running(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if(running()) { kill(pid, SIGKILL); waitpid(pid, nullptr, 0); }
      pid = -1;
   }
   ~Child() { stop(); }
};

int Run(const std::string &command) { return std::system(command.c_str()); }

std::string ReadAll(const fs::path &file)
{
   std::ifstream in(file, std::ios::binary);
   std::ostringstream text;
   text << in.rdbuf();
   return text.str();
}

// ---- /proc -------------------------------------------------------------------------------------

long StatusKb(pid_t pid, const char *field)
{
   std::ifstream in("/proc/" + std::to_string(pid) + "/status");
   std::string line;
   const std::size_t n = std::strlen(field);
   while(std::getline(in, line))
      if(line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
   return 0;
}

// User plus system time of the process and its threads, seconds.
double CpuSeconds(pid_t pid)
{
   std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
   std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   const std::size_t close = text.rfind(')');
   if(close == std::string::npos) return 0;
   std::istringstream fields(text.substr(close + 2));
   std::string field;
   double utime = 0, stime = 0;
   for(int i = 3; fields >> field; i++)
   {
      if(i == 14) utime = std::atof(field.c_str());
      if(i == 15) { stime = std::atof(field.c_str()); break; }
   }
   return (utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// ---- the X server ------------------------------------------------------------------------------

struct XServer {
   Child    server;
   int      number = 0;
   ::Display *x = nullptr;
   int      damageEvent = 0, damageError = 0;

   bool start()
   {
      for(number = 170; number < 200; number++)
         if(!fs::exists("/tmp/.X" + std::to_string(number) + "-lock")) break;
      const std::string name = ":" + std::to_string(number);
      if(!server.start({"/usr/bin/Xvfb", name, "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset"}, {}, "/", "/dev/null"))
         return false;
      for(int i = 0; i < 500 && !x; i++)
      {
         std::this_thread::sleep_for(std::chrono::milliseconds(10));
         x = XOpenDisplay(name.c_str());
      }
      return x && XDamageQueryExtension(x, &damageEvent, &damageError);
   }
   std::string display()const { return ":" + std::to_string(number); }
   ~XServer()
   {
      if(x) XCloseDisplay(x);
   }

   // The top-level window the process made, by its _NET_WM_PID.
   Window windowOf(pid_t pid)
   {
      const Atom pidAtom = XInternAtom(x, "_NET_WM_PID", True);
      if(pidAtom == None) return 0;
      Window root, parent, *children = nullptr;
      unsigned count = 0;
      Window found = 0;
      if(!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return 0;
      for(unsigned i = 0; i < count && !found; i++)
      {
         Atom type;
         int format;
         unsigned long items, after;
         unsigned char *data = nullptr;
         if(XGetWindowProperty(x, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success && data)
         {
            if(items == 1 && pid_t(*reinterpret_cast<unsigned long *>(data)) == pid)
            {
               XWindowAttributes attributes;
               if(XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable) found = children[i];
            }
            XFree(data);
         }
      }
      if(children) XFree(children);
      return found;
   }

   // Three rows across the window's area of the root: true once one pixel is neither the empty
   // root's black nor, when 'document' is asked, the bare clear colour.
   bool shows(bool document)
   {
      for(int y : {WindowHeight / 8, WindowHeight / 2, WindowHeight * 7 / 8})
      {
         XImage *row = XGetImage(x, DefaultRootWindow(x), 0, y, WindowWidth, 1, AllPlanes, ZPixmap);
         if(!row) continue;
         bool hit = false;
         for(int i = 0; i < WindowWidth && !hit; i++)
         {
            const unsigned pixel = unsigned(XGetPixel(row, i, 0)) & 0xFFFFFF;
            hit = pixel != 0 && (!document || pixel != Background);
         }
         XDestroyImage(row);
         if(hit) return true;
      }
      return false;
   }
};

// ---- the two programs --------------------------------------------------------------------------

struct Setup {
   fs::path build, source, work, app, peersRun;
   std::map<std::string, std::string> peers;
   std::string reference;
   bool ready = false, failed = false;
};

Setup &TheSetup()
{
   static Setup s;
   return s;
}

std::map<std::string, std::string> ReadEnvFile(const fs::path &file)
{
   std::map<std::string, std::string> env;
   std::istringstream lines(ReadAll(file));
   for(std::string line; std::getline(lines, line);)
   {
      if(line.empty() || line[0] == '#' || line.find('=') == std::string::npos) continue;
      std::string value = line.substr(line.find('=') + 1);
      if(value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      env[line.substr(0, line.find('='))] = value;
   }
   return env;
}

bool PrepareSetup()
{
   Setup &s = TheSetup();
   if(s.ready) return true;
   if(s.failed) return false;
   s.failed = true;
   s.build = LAUNCHER_BUILD_DIR;
   s.source = SOURCE_ROOT;
   s.reference = REFERENCE_WINDOW;
   s.work = fs::temp_directory_path() / ("vnh-window-bench-" + std::to_string(getpid()));
   fs::remove_all(s.work);
   fs::create_directories(s.work);
   // The launcher as installed: the executable, its Bin/ (engine pak, document, fonts), catalogs and fonts.
   s.app = s.work / "app";
   fs::create_directories(s.app);
   fs::copy_file(s.build / "VarnhollowLauncher", s.app / "VarnhollowLauncher");
   for(const char *folder : {"Bin", "i18n", "fonts"})
      if(fs::exists(s.build / folder)) fs::copy(s.build / folder, s.app / folder, fs::copy_options::recursive);
   s.peersRun = s.work / "peers";
   if(Run("'" + (s.source / "tools/peers/start").string() + "' '" + s.peersRun.string() + "' >'" + (s.work / "peers.log").string() + "' 2>&1") != 0)
   {
      std::fprintf(stderr, "the local peers did not start: %s\n", ReadAll(s.work / "peers.log").c_str());
      return false;
   }
   s.peers = ReadEnvFile(s.peersRun / "peers.env");
   s.ready = true;
   s.failed = false;
   return true;
}

void EndSetup()
{
   Setup &s = TheSetup();
   if(!s.ready) return;
   Run("'" + (s.source / "tools/peers/stop").string() + "' '" + s.peersRun.string() + "' >/dev/null 2>&1");
   fs::remove_all(s.work);
   s.ready = false;
}

bool StartLauncher(Child &child, const std::string &display)
{
   Setup &s = TheSetup();
   std::map<std::string, std::string> env = {
      {"DISPLAY", display},
      {"XDG_DATA_HOME", (s.work / "data").string()},
      {"DBUS_SESSION_BUS_ADDRESS", "<unset>"},
      {"VNH_NO_PATCH", "1"},                         // every run starts alike: no update runs beside the window
      {"VNH_LAUNCHER_NO_BROWSER", "1"},
      {"VNH_LAUNCHER_WINDOW_POS", "0,0"},
      {"VNH_CRASH_REPORTER", "0"},
      {"VNH_INSTALL_DIR", "<unset>"},
      {"VK_INSTANCE_LAYERS", "<unset>"},
      {"TG_AUTO_QUIT", "<unset>"},
   };
   for(const char *key : {"TG_TLS_TEST_CA", "VNH_PATCH_ORIGIN", "VNH_PATCH_PUBKEY_FILE", "VNH_LAUNCHER_IDP_BASE", "VNH_LAUNCHER_LOGIN_BASE",
                          "VNH_LAUNCHER_FEED", "VNH_LAUNCHER_ALLOW_HOST"})
      env[key] = s.peers[key];
   return child.start({(s.app / "VarnhollowLauncher").string()}, env, s.app.string(), (s.work / "launcher.out").string());
}

bool StartReference(Child &child, const std::string &display, double fps)
{
   Setup &s = TheSetup();
   std::vector<std::string> args = {s.reference, "--size", std::to_string(WindowWidth) + "x" + std::to_string(WindowHeight), "--pos", "0,0"};
   if(fps > 0) { args.push_back("--fps"); args.push_back(std::to_string(fps)); }
   return child.start(args, {{"DISPLAY", display}}, s.work.string(), (s.work / "reference.out").string());
}

// ---- measurements ------------------------------------------------------------------------------

enum Program { LAUNCHER, REFERENCE };

struct Figures {
   std::vector<double> firstFrame;       // seconds
   double peakMb = 0, steadyMb = 0, anonMb = 0;
   double fps = 0, cpuShown = 0, cpuHidden = 0, fpsHidden = 0;
};

Figures Results[2];

// Exec to the first frame that shows what the program draws; negative when it never came.
double FirstFrame(XServer &xs, Program program, Child &child, double referenceFps)
{
   const Clock::time_point start = Clock::now();
   if(!(program == LAUNCHER ? StartLauncher(child, xs.display()) : StartReference(child, xs.display(), referenceFps))) return -1;
   while(!Interrupted && Seconds(Clock::now() - start) < 60 && child.running())
   {
      if(xs.shows(program == LAUNCHER)) return Seconds(Clock::now() - start);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
   }
   return -1;
}

// Frames the window presents over 'seconds', as damage reports from the X server.
long CountFrames(XServer &xs, Window window, double seconds)
{
   const Damage damage = XDamageCreate(xs.x, window, XDamageReportNonEmpty);
   XSync(xs.x, False);
   long frames = 0;
   const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
   while(!Interrupted && Clock::now() < end)
   {
      while(XPending(xs.x))
      {
         XEvent event;
         XNextEvent(xs.x, &event);
         if(event.type == xs.damageEvent + XDamageNotify)
         {
            frames++;
            XDamageSubtract(xs.x, damage, None, None);
         }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   XDamageDestroy(xs.x, damage);
   XSync(xs.x, False);
   return frames;
}

void Idle(XServer &xs, Program program, Child &child, Figures &f)
{
   Window window = 0;
   for(int i = 0; i < 500 && !(window = xs.windowOf(child.pid)); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
   if(!window) return;
   // Settled: the document and the feed are shown (the feed's pictures load from the local site).
   Pause(8);
   f.steadyMb = StatusKb(child.pid, "VmRSS") / 1024.0;
   f.anonMb = StatusKb(child.pid, "RssAnon") / 1024.0;
   double cpu = CpuSeconds(child.pid);
   Clock::time_point t = Clock::now();
   long frames = CountFrames(xs, window, IdleSeconds);
   f.cpuShown = (CpuSeconds(child.pid) - cpu) / Seconds(Clock::now() - t);
   f.fps = frames / Seconds(Clock::now() - t);
   f.peakMb = StatusKb(child.pid, "VmHWM") / 1024.0;

   XUnmapWindow(xs.x, window);
   XSync(xs.x, False);
   Pause(1);
   cpu = CpuSeconds(child.pid);
   t = Clock::now();
   Pause(IdleSeconds);
   f.cpuHidden = (CpuSeconds(child.pid) - cpu) / Seconds(Clock::now() - t);
   XMapWindow(xs.x, window);
   XSync(xs.x, False);
   (void)program;
}

XServer *Server = nullptr;

void BM_FirstFrame(benchmark::State &state, Program program)
{
   if(!Server || !PrepareSetup()) { state.SkipWithError("no X server or no peers"); return; }
   for(auto _ : state)
   {
      if(Interrupted) { state.SkipWithError("interrupted"); return; }
      Child child;
      const double seconds = FirstFrame(*Server, program, child, Results[LAUNCHER].fps);
      child.stop();
      if(seconds < 0) { state.SkipWithError("the window never showed"); return; }
      Results[program].firstFrame.push_back(seconds);
      state.SetIterationTime(seconds);
      // The X server forgets the window; give it a moment before the next start.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
   }
}

void BM_Idle(benchmark::State &state, Program program)
{
   if(!Server || !PrepareSetup()) { state.SkipWithError("no X server or no peers"); return; }
   for(auto _ : state)
   {
      if(Interrupted) { state.SkipWithError("interrupted"); return; }
      Child child;
      // The reference presents at the launcher's measured rate (measured first).
      if(FirstFrame(*Server, program, child, program == REFERENCE ? Results[LAUNCHER].fps : 0) < 0)
      {
         state.SkipWithError("the window never showed");
         return;
      }
      Figures &f = Results[program];
      Idle(*Server, program, child, f);
      child.stop();
      state.SetIterationTime(IdleSeconds);
      state.counters["fps"] = f.fps;
      state.counters["cpu_per_s_shown"] = f.cpuShown;
      state.counters["cpu_per_s_hidden"] = f.cpuHidden;
      state.counters["peak_MB"] = f.peakMb;
      state.counters["steady_MB"] = f.steadyMb;
      state.counters["anon_MB"] = f.anonMb;
   }
}

double Median(std::vector<double> v)
{
   if(v.empty()) return 0;
   std::sort(v.begin(), v.end());
   return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

void PrintTable()
{
   const Figures &l = Results[LAUNCHER], &r = Results[REFERENCE];
   auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
   auto spread = [](const std::vector<double> &v) {
      return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()) - *std::min_element(v.begin(), v.end());
   };
   const double lf = Median(l.firstFrame), rf = Median(r.firstFrame);
   std::printf("\n%-34s %12s %12s %10s %s\n", "launcher window", "launcher", "reference", "ratio", "target");
   std::printf("%-34s %12.1f %12.1f %9.2fx %s\n", "first frame, median ms", lf * 1000, rf * 1000, ratio(lf, rf), "<= 1.5x");
   std::printf("%-34s %12.1f %12.1f %10s\n", "first frame, spread ms", spread(l.firstFrame) * 1000, spread(r.firstFrame) * 1000, "");
   std::printf("%-34s %12.1f %12.1f %9.1f+ %s\n", "steady resident MB", l.steadyMb, r.steadyMb, l.steadyMb - r.steadyMb, "<= +60 MB");
   std::printf("%-34s %12.1f %12.1f %9.1f+\n", "peak resident MB", l.peakMb, r.peakMb, l.peakMb - r.peakMb);
   std::printf("%-34s %12.1f %12.1f %9.1f+\n", "steady anonymous MB", l.anonMb, r.anonMb, l.anonMb - r.anonMb);
   std::printf("%-34s %12.2f %12.2f %10s\n", "frames per second shown", l.fps, r.fps, "");
   // CPU time comes in clock ticks: below a few ticks over the idle span a ratio says nothing.
   const double cpuFloor = 3.0 / double(sysconf(_SC_CLK_TCK)) / IdleSeconds;
   auto cpuRow = [&](const char *what, double a, double b, const char *target) {
      if(b >= cpuFloor) std::printf("%-34s %12.1f %12.1f %9.2fx %s\n", what, a * 1000, b * 1000, a / b, target);
      else std::printf("%-34s %12.1f %12.1f %10s %s\n", what, a * 1000, b * 1000, "n/a", target);
   };
   // Ticks of 1/_SC_CLK_TCK s over the idle span: the smallest step shown here is that over IdleSeconds.
   cpuRow("CPU ms per s, shown", l.cpuShown, r.cpuShown, "<= 2 ms and <= 1.5x");
   cpuRow("CPU ms per s, unmapped", l.cpuHidden, r.cpuHidden, "");
}

} // namespace

int main(int argc, char **argv)
{
   benchmark::Initialize(&argc, argv);
   std::signal(SIGINT, OnInterrupt);
   std::signal(SIGTERM, OnInterrupt);
   XServer xs;
   if(xs.start()) Server = &xs;
   else std::fprintf(stderr, "no private X server (Xvfb) could start\n");
   // The idle runs come first: the reference's pace and first frames follow the launcher's rate.
   benchmark::RegisterBenchmark("LauncherWindow/idle/launcher", BM_Idle, LAUNCHER)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
   benchmark::RegisterBenchmark("LauncherWindow/idle/reference", BM_Idle, REFERENCE)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
   for(int run = 0; run < StartRuns; run++)
   {
      benchmark::RegisterBenchmark("LauncherWindow/first_frame/launcher", BM_FirstFrame, LAUNCHER)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark("LauncherWindow/first_frame/reference", BM_FirstFrame, REFERENCE)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
   }
   benchmark::RunSpecifiedBenchmarks();
   benchmark::Shutdown();
   EndSetup();
   if(Server) PrintTable();
   return 0;
}
