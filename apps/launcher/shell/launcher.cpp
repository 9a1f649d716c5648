#include "shell/launcher.h"

#include "shell/boot.h"
#include "shell/crash_reporting.h"
#include "shell/language_restart.h"
#include "shell/launcher_log.h"
#include "shell/log_writer.h"
#include "shell/menus.h"
#include "shell/quiet_release.h"
#include "shell/platform_helpers.h"
#include "shell/settings_writer.h"
#include "shell/sign_in.h"

#include "feed/feed.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "patcher/launcher_patching.h"
#include "patcher/patch_mode.h"
#include "ui/launcher_ui.h"

#include "Application/Application.h"
#include "Application/Main.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/Staging.h"
#include "Platform/FileSystem.h"
#include "Platform/Platform.h"

#include <chrono>
#include <thread>

std::string       launcherExePath;
std::string       clientVersion = LauncherRelease;
std::string       rememberedRefreshToken;
std::atomic<bool> rememberSignIn{true};
bool              patchModeRequest = false;
bool              quitRequest = false;
std::atomic<int>  LauncherPhase{0};

BackgroundJob<PreflightResult> preflightJob;
BackgroundJob<SignInResult>    signInJob;
BackgroundJob<LaunchResult>    launchJob;

namespace {

using Clock = std::chrono::steady_clock;

bool StopWorkersAndJobs()
{
   const Clock::time_point deadline = Clock::now() + std::chrono::seconds(3);
   patchCancel.store(true);
   preCheckCancel.store(true);
   const bool patchStopped = stopThreadBefore(patchWorker, patchBusy, deadline, "patch worker");
   const bool preCheckStopped = stopThreadBefore(preCheckWorker, preCheckBusy, deadline, "update pre-check");
   // Jobs are cancelled, then taken when they end in time, else left detached with their record.
   bool allStopped = patchStopped && preCheckStopped;
   allStopped = preflightJob.giveUp(deadline) && allStopped;
   allStopped = signInJob.giveUp(deadline) && allStopped;
   if(!launchJob.giveUp(deadline))
   {
      launcherLog(std::string("[launcher] a program start was still in progress at quit"));
      allStopped = false;
   }
   return allStopped;
}

void ArbitrateRestart()
{
   if(!claimQuit()) launcherLog(std::string("[launcher] quit: a restart was already committed"));
}

// The texts and the document need no device: they are read, styled and laid out on a thread of
// their own while the main thread makes the window and the device, and are joined before Init
// goes on, so every step after keeps its order. Heap-held and never freed: a process that ends
// before Init or Shut (a fatal exit) is not ended again by a joinable thread's destructor.
std::thread *uiPreparation = nullptr;

void StartUiPreparation()
{
   const int width = TG::D.width, height = TG::D.height;   // the size launcherWindowPreInit asked for
   uiPreparation = new std::thread([width, height] {
      initI18n(readTweaksLanguage());
      prepareUi(width, height);   // initUi takes its outcome
   });
}

// False when nothing was started.
bool JoinUiPreparation()
{
   if(!uiPreparation) return false;
   uiPreparation->join();
   delete uiPreparation;
   uiPreparation = nullptr;
   return true;
}

void StartFeedOrDemo()
{
   const char *const demo = TG::Platform::GetEnv("VNH_LAUNCHER_UI_DEMO");
   const bool feedGiven = TG::Platform::GetEnv("VNH_LAUNCHER_FEED") != nullptr;
   if(!demo || feedGiven) startFeed();
   else launcherLog(std::string("[feed] disabled: VNH_LAUNCHER_UI_DEMO without VNH_LAUNCHER_FEED (hardcoded demo content)"));
   if(demo) startUiDemo(demo);
}

} // namespace

void InitPre()
{
   // The command-line patch mode needs no display: it boots headless, with no window shown.
   const bool patchMode = isPatchCommand();
   commonInitPre(TG::Str("Varnhollow Launcher"), TG::Str("log_launcher.txt"), true, patchMode, false);
   if(patchMode) TG::App.flags |= TG::APP_HIDDEN;
   CrashReporterOptions crash;
   crash.component = "launcher";
   crash.release = std::string("launcher@") + LauncherRelease;
   crash.gameInstalled = fileExists(installDir() + "/.vnh-patch-state");
   crash.hangTimeoutMs = 5000;
   initCrashReporter(crash);
   vnh::log_writer::Start({"VNH_LAUNCHER_SYNC_LOG"});
   launcherWindowPreInit();
   // Without a display there is no device to overlap, and the document does not start.
   if(!patchMode && !(TG::App.flags & TG::APP_NO_DISPLAY)) StartUiPreparation();
}

bool Init()
{
   launcherExePath = exePath();
   if(isPatchCommand())
   {
      patchModeRequest = true;
      return true;
   }
   if(!JoinUiPreparation()) initI18n(readTweaksLanguage());
   if(!initUi()) launcherLog(std::string("[launcher] UI init failed — check Bin/Data/RmlUi assets"));
   launcherWindowInit();
   TG::App.closeHook = onCloseRequest;
   setDefaultPlaySub(translateMessage(I18nMessage("launcher.sub.version").argText("version", clientVersion)));
   setPlayButton(PLAY_READY, translateKey("launcher.play.play"), "");
   setStatusPip(PIP_UNKNOWN, translateKey("launcher.pip.unknown"));
   setAccountName(translateKey("launcher.account.not_signed_in"), false);
   buildLanguageMenu();
   restoreRememberedSignIn();
   StartFeedOrDemo();
   startPreCheck();
   return true;
}

void Draw()
{
   QuietRelease &release = heapRelease();
   // An idle window keeps its picture: the document is drawn only when its frame would change.
   if(!uiChanged() && TG::D.keepFrame())
   {
      if(release.kept(QuietRelease::Clock::now()))
      {
         // The idle staging buffers go too (the draw holds the GPU lock, and none is in flight):
         // the next upload makes what it needs, and the still window has none to make.
         TG::VkStagingPool::destroyAll();
         TG::Platform::ReleaseFreeMemory();
      }
      return;
   }
   TG::D.clearCol(TG::Color{0x0B, 0x0D, 0x12, 0xFF});
   drawUi();
   release.drawn(QuietRelease::Clock::now());
}

void onCloseRequest()
{
   launcherLog(std::string("[launcher] quit: OS close request (WM_DELETE_WINDOW / Alt+F4)"));
   quitRequest = true;
}

void Shut()
{
   JoinUiPreparation();   // a start that ended before Init
   ArbitrateRestart();
   suspendHangDetection();
   TG::App.hide();
   bool allStopped = StopWorkersAndJobs();
   if(!settingsWriter->waitIdleUntil(Clock::now() + std::chrono::seconds(30)))
   {
      launcherLog(std::string("[launcher] a settings write was still waiting on the disk 30 s after quit - abandoned"));
      allStopped = false;
   }
   if(!shutdownFeed()) allStopped = false;
   shutdownUi();
   signInListener.close();
   const bool crashClosed = closeCrashReporter(4000);
   if(crashClosed && allStopped) return;
   if(!crashClosed) launcherLog(std::string("[launcher] quit: the crash reporter is still closing (held up by the disk)"));
   launcherLog(std::string("[launcher] quit: something is still busy - ending the process now"));
   logWriterFlush(2000);
   quitNow(unsigned(TG::App.exitCode));
}

void quitNow(unsigned code) { TG::Platform::AbortProcess(int(code)); }

std::string exePath()
{
   for(int size = 260; size < 32768; size *= 2)
   {
      std::string path(std::size_t(size), '\0');
      const int n = TG::Platform::ExecutableLink(path.data(), size);
      if(n <= 0) return "";
      if(n < size) return path.substr(0, std::size_t(n));
   }
   return "";
}

bool fileExists(const std::string &path)
{
   TG::Platform::PathStatus status{};
   return TG::Platform::StatusOf(path.c_str(), status) && !status.directory;
}

bool closeCrashReporter(int limitMs)
{
   auto *const done = new std::atomic<bool>(false);
   std::thread([done] { stopCrashReporter(); done->store(true); }).detach();
   const Clock::time_point end = Clock::now() + std::chrono::milliseconds(limitMs);
   while(!done->load() && Clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
   if(!done->load()) return false; // the closing thread still writes the flag
   delete done;
   return true;
}
