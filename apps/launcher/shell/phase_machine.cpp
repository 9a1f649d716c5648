/*
 * Drives the launcher one frame at a time. Update handles Esc and quit requests, polls the feed
 * and the pre-check, then lets PhaseStep act on LauncherPhase: 1 waits for the browser sign-in, 2
 * and 4 for the sign-in job, 5 follows a patch run, 6 the preflight and 7 the launch, while 0 and
 * 3 are idle and error. Work runs on other threads, and its results are polled here and lead to
 * the next step. The Play and mode buttons start a patch run, whose end in RunEnded leads to
 * preflight or to an offline launch. The last step of a frame sets how long the loop may rest.
 */
#include "shell/phase_machine.h"

#include "shell/client_launch.h"
#include "shell/crash_reporting.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/launcher_keys.h"
#include "shell/launcher_log.h"
#include "shell/patch_status.h"
#include "shell/platform_helpers.h"
#include "shell/quiet_release.h"
#include "shell/settings_writer.h"
#include "shell/sign_in.h"

#include "feed/feed.h"
#include "i18n/messages.h"
#include "i18n/plurals.h"
#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "patcher/patch_mode.h"
#include "ui/launcher_ui.h"

#include "Application/Application.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <atomic>
#include <cmath>

bool        offlineAfterUpdate = false;
bool        autoplayDone = false, autotutorialDone = false;
std::string authCode;
// Negative means no estimate yet; ShowDownloading then leaves the speed out.
double      downloadSpeed = -1;
double       speedSampleTime = 0, lastProgressLog = 0;
std::int64_t speedSampleBytes = 0;

namespace {
double SteadySeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }
} // namespace

// ShowDownloading takes its time from this pointer, so replacing the function changes the clock
// behind the speed and the progress log.
double (*phaseClock)() = SteadySeconds;

namespace {

using Clock = std::chrono::steady_clock;


const char *ModeName(const std::string &arg)
{
   if(arg == "--arena") return "arena";
   if(arg == "--citybuild") return "city builder";
   // Every other argument ends here, "--tutorial" included.
   return "training grounds";
}

void StartMode(const char *arg)
{
   if(!launcherIdle()) return;
   launchModeArg = arg;
   setStatusText("", false);
   stopFeedPolling();
   // Remembered across the patch run: RunEnded and RunSucceeded read it to choose the offline
   // launch over the preflight.
   offlineAfterUpdate = true;
   if(envIsSet("VNH_NO_PATCH")) startLaunchOffline();
   else startPatch(false);
}

PatchStatus CopyStatus()
{
   // The whole record is copied under the lock, so the phase, counters and texts of one frame
   // belong together and the worker is held up only for the copy.
   const std::lock_guard lock(patchStatusMutex);
   return sharedPatchStatus;
}

void UpdateSpeed(double t, std::int64_t bytesDone)
{
   // A sample time of 0 means no sample yet; the first call only sets the starting point.
   if(speedSampleTime == 0)
   {
      speedSampleTime = t;
      speedSampleBytes = bytesDone;
      return;
   }
   // Samples closer than half a second are skipped, since a short interval would make the rate
   // jump.
   if(t - speedSampleTime < 0.5) return;
   const double rate = double(bytesDone - speedSampleBytes) / (t - speedSampleTime);
   // The first rate is taken as it is, later ones are smoothed: an estimate of 20 and a new rate
   // of 10 give 0.3 * 10 + 0.7 * 20 = 17.
   downloadSpeed = downloadSpeed < 0 ? rate : 0.3 * rate + 0.7 * downloadSpeed;
   speedSampleTime = t;
   speedSampleBytes = bytesDone;
}

void ShowDownloading(const PatchStatus &s)
{
   // With nothing to download the fraction stays 0, which also avoids a division by zero.
   const float fraction = s.downloadBytes < 1 ? 0.0f : float(s.bytesDone) / float(s.downloadBytes);
   const double t = phaseClock();
   UpdateSpeed(t, s.bytesDone);
   const std::string sub = downloadSpeed >= 0
      ? translateMessage(I18nMessage("launcher.sub.progress_speed").argText("done", formatBytes(double(s.bytesDone)))
                            .argText("total", formatBytes(double(s.downloadBytes))).argText("speed", formatBytes(downloadSpeed)))
      : translateMessage(I18nMessage("launcher.sub.progress").argText("done", formatBytes(double(s.bytesDone)))
                            .argText("total", formatBytes(double(s.downloadBytes))));
   const std::string label = translateMessage(I18nMessage(repairRun ? "launcher.play.repairing_pct" : "launcher.play.updating_pct")
                                                 .argNumber("percent", std::int64_t(fraction * 100)));
   setPlayButton(PLAY_BUSY, label, sub);
   // The screen is updated every frame, the log at most once a second.
   if(t - lastProgressLog >= 1)
   {
      lastProgressLog = t;
      const std::string files = " files=" + std::to_string(s.filesDone) + "/" + std::to_string(s.filesTotal);
      if(s.downloadBytes < 1) launcherLog("[patcher] ui: nothing needs fetching" + files);
      else launcherLog("[patcher] ui: " + label + " " + sub + files);
   }
   const std::string status = translateMessage(I18nMessage(repairRun ? "launcher.status.repairing" : "launcher.status.downloading")
                                                  .argNumber("done", s.filesDone).argNumber("count", s.filesTotal));
   setProgress(fraction, status.c_str());
}

void ShowChecking(const PatchStatus &s)
{
   // A percentage appears only after the check has run for a second and the total is known, so a
   // quick check does not flash one.
   if(oneSecondSince(patchStartTime) && s.totalBytes > 0)
   {
      // Multiplying first keeps the integer division useful: 150 of 200 bytes gives 15000 / 200 =
      // 75. The minimum holds the result at 100 if more was checked than planned.
      const std::int64_t percent = std::min(s.checkedBytes, s.totalBytes) * 100 / s.totalBytes;
      const std::string status = translateMessage(I18nMessage(repairRun ? "launcher.status.verifying_all" : "launcher.status.checking_files")
                                                     .argNumber("percent", percent));
      setProgress(float(percent) / 100.0f, status.c_str());
      return;
   }
   setProgress(-1.0f, translateKey(repairRun ? "launcher.status.verifying_all" : "launcher.status.checking_updates").c_str());
}

bool ClientInstalled() { return isInstallComplete(installDir()) && !findClientExe().empty(); }

// The checks run in order of priority: a launcher below the manifest's minimum comes first, then a
// pending downloads choice, and only then the start of the game.
void RunSucceeded(const PatchStatus &s)
{
   if(!s.clientVersion.empty()) clientVersion = s.clientVersion;
   queueSettingsWrite([] {});
   setDefaultPlaySub(upToDateText());
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.signing_in"), "");
   const bool outdated = !s.minLauncherVersion.empty() && versionBelow(LauncherRelease, s.minLauncherVersion);
   // This marker prevents a restart loop. It is set before the first restart for a newer launcher;
   // if the release is still too old with the marker present, the error is shown instead.
   if(outdated && envIsSet("VNH_LAUNCHER_SELFUPDATED"))
   {
      showErrorState(translateKey("launcher.error.launcher_outdated"));
      return;
   }
   if(outdated)
   {
      setPlayButton(PLAY_BUSY, translateKey("launcher.play.updating_launcher"), "");
      setStatusText(translateKey("launcher.status.updating_launcher"), false);
      setEnvUtf8("VNH_LAUNCHER_SELFUPDATED", "1");
      // Carries the chosen mode over the restart. Automation reads the variable and turns "arena"
      // into "--arena", "citybuild" into "--citybuild" and "1" into "--tutorial".
      if(offlineAfterUpdate)
         setEnvUtf8("VNH_LAUNCHER_AUTOTUTORIAL", launchModeArg == "--arena" ? "arena" : launchModeArg == "--citybuild" ? "citybuild" : "1");
      startRestart("");
      return;
   }
   if(downloadsApplyPending)
   {
      downloadsApplyPending = false;
      // A run that only applied a downloads choice returns to idle instead of starting the game,
      // and a new check refreshes what is known.
      LauncherPhase = 0;
      setPlayButton(PLAY_READY, translateKey("launcher.play.play"), "");
      setStatusText(translateKey("launcher.status.download_done"), false);
      downloadChoicePending = false;
      startPreCheck();
      return;
   }
   if(offlineAfterUpdate) startLaunchOffline();
   else startPreflight();
}

void RunEnded()
{
   // Joining comes before the copy, so the status read next is the worker's last word.
   if(patchWorker.joinable()) patchWorker.join();
   const PatchStatus s = CopyStatus();
   setProgress(-1.0f, "");
   const bool ok = patchResult.load();
   // Falling back to the installed build requires that this run fetched no bytes and finished no
   // file, so a half-applied update is not started this way.
   if(!ok && offlineAfterUpdate && s.bytesDone == 0 && s.filesDone == 0 && ClientInstalled())
   {
      launcherLog("[launcher] update check failed (" + s.errorKey + ") - starting the installed " + ModeName(launchModeArg));
      startLaunchOffline();
      return;
   }
   // A refused older release does not stop play: the installed build starts, with a notice in
   // place of the error state.
   if(!ok && s.errorKey == "launcher.patch.rollback" && ClientInstalled())
   {
      launcherLog("[launcher] ROLLBACK REFUSED: the update server offers an older release than the installed " + s.installedVersion + " - playing the installed release");
      if(!s.installedVersion.empty()) clientVersion = s.installedVersion;
      setMotd("maintenance", translateKey("launcher.patch.rollback"));
      if(offlineAfterUpdate) startLaunchOffline();
      else startPreflight();
      return;
   }
   // Not a failure for the user: the run stopped because a download choice is needed, so the
   // launcher goes back to idle and opens the panel.
   if(!ok && s.errorKey == "launcher.patch.choose_download")
   {
      downloadsApplyPending = false;
      // The whole status is kept because onPlay later reads tierUnchosen from it to decide whether
      // Play must open the panel again.
      downloadsStatus = s;
      downloadChoicePending = true;
      LauncherPhase = 0;
      offlineAfterUpdate = false;
      setPlayButton(PLAY_UPDATE, translateKey("launcher.play.download"), translateKey("launcher.sub.choose_download"));
      openDownloadsPanel();
      return;
   }
   if(ok)
   {
      RunSucceeded(s);
      return;
   }
   downloadsApplyPending = false;
   if(s.errorKey == "launcher.patch.disk_full")
   {
      // Its own sentence: how much is free and how much the update still has to write.
      showErrorState(translateMessage(I18nMessage("launcher.patch.disk_full")
                                         .argPlain("need", formatBytes(double(s.stillNeededBytes)))
                                         .argPlain("free", formatBytes(double(std::max<std::int64_t>(0, s.freeBytes))))));
      return;
   }
   showErrorState(s.errorKey.empty() ? translateKey("launcher.error.update_failed")
                                     : translateMessage(I18nMessage("launcher.error.update_failed_reason").argKey("reason", s.errorKey.c_str())));
}

void PatchingStep()
{
   const PatchStatus s = CopyStatus();
   if(s.phase == "downloading") ShowDownloading(s);
   else if(s.phase == "checking") ShowChecking(s);
   // The screen is updated even in the frame where the worker has ended; RunEnded then copies the
   // status again for the final values.
   if(patchBusy.load()) return;
   RunEnded();
}

// False when the launcher's work is done: the client or the new launcher runs.
bool LaunchStep()
{
   if(!launchJob.done()) return true;
   const LaunchResult r = launchJob.take();
   // A successful launch ends the loop: the false goes through PhaseStep to Update.
   if(r.ok) return false;
   if(launchKind == Restart || launchKind == LanguageRestart)
   {
      int expected = RestartPending;
      // A failed restart gives its claim back from either the pending or the committed state. The
      // exchange writes only if the state still has the expected value, so any other value is left
      // alone.
      if(!restartState.compare_exchange_strong(expected, RestartNone))
      {
         expected = RestartCommitted;
         restartState.compare_exchange_strong(expected, RestartNone);
      }
   }
   if(launchKind == LanguageRestart)
   {
      // A failed language restart is no error state: the phase from before it returns, and the
      // status tells the user that a saved language applies at the next start.
      LauncherPhase = savedPhase;
      if(r.languageSaved) setStatusText(translateKey("launcher.status.language_next_start"), false);
      // changeLanguage cancelled the check before restarting, so an idle launcher starts a new one
      // unless one is running or pending.
      if(LauncherPhase.load() == 0 && !preCheckBusy.load() && !preCheckPending) startPreCheck();
   }
   else if(launchKind == Restart) showErrorState(translateKey("launcher.error.relaunch_failed"));
   else showErrorState(translateKey(r.errorKey.empty() ? "launcher.error.client_start" : r.errorKey.c_str()));
   return true;
}

bool PhaseStep()
{
   switch(LauncherPhase.load())
   {
      case 1:
      {
         std::string code;
         if(!pollSignInCallback(code))
         {
            // Without a callback the wait goes on until the sign-in fails or its time runs out;
            // expiry is looked at only when no failure was found.
            if(!browserSignInFailed() && browserWaitExpired()) endBrowserWait();
            break;
         }
         // One code is enough, so the listener is closed before the code is exchanged.
         signInListener.close();
         authCode = code;
         setPlayButton(PLAY_BUSY, translateKey("launcher.play.signing_in"), "");   // no longer waiting: Play does nothing now
         setStatusText(translateKey("launcher.status.signing_you_in"), false);
         startSignIn(false);
         break;
      }
      case 2:
      case 4:
         if(signInJob.done())
         {
            SignInResult r = signInJob.take();
            // Phases 2 and 4 share this step; the second argument tells the handler which of them
            // the result belongs to.
            onSignInResult(r, LauncherPhase.load() == 4);
         }
         break;
      case 5: PatchingStep(); break;
      case 6: if(preflightJob.done()) realmGate(preflightJob.take()); break;
      case 7: return LaunchStep();
      default: break;
   }
   return true;
}

// Switches whose steps are counted in frames: while one is set every frame runs at the refresh rate.
bool FrameDrivenAutomation()
{
   // The environment is read once, on the first call, as this runs for resting frames. The crash
   // test is asked about each time because its state can change.
   static const bool set = [] {
      for(const char *name : {"VNH_LAUNCHER_UI_DEMO", "VNH_LAUNCHER_WINDOW_SELFTEST", "VNH_LAUNCHER_AUTOPLAY", "VNH_LAUNCHER_AUTOTUTORIAL", "TG_AUTO_QUIT"})
         if(envIsSet(name)) return true;
      return false;
   }();
   return set || crashTestPending();
}

// How long a frame that draws nothing may wait for input: none (the refresh period) while anything
// is under way or moves by itself; otherwise until the launcher's next timer, the hang watch's
// heartbeat or the heap release due after a burst of drawing at the latest. A result of a job is polled, so a job in flight keeps the frames coming.
int RestWaitMs()
{
   constexpr double HeartbeatSeconds = 1;   // well inside the hang watch's limit
   // Finished but untaken results count as well, since they are only noticed by polling in a later
   // frame.
   if(FrameDrivenAutomation() || !launcherIdle() || preCheckPending || preflightJob.held() || signInJob.held() || launchJob.held()) return 0;
   double rest = feedRestSeconds();
   // A negative value from the feed asks for no rest at all.
   if(rest < 0) return 0;
   // A frame kept after the due time hands the burst's freed memory back (see Draw).
   if(const double release = heapRelease().secondsUntilDue(QuietRelease::Clock::now()); release >= 0) rest = std::min(rest, release);
   // With the feed due in 30 s and the hang watch on, the wait is cut to 1 s.
   if(crashHangWatched()) rest = std::min(rest, HeartbeatSeconds);
   // No timer is due, so -1 is returned. This must come before the conversion below, as infinity
   // has no int value.
   if(std::isinf(rest)) return -1;
   // Rounded up and at least 1, because 0 would mean no rest: 0.0004 s becomes 1 ms.
   return std::max(1, int(std::ceil(rest * 1000)));
}

// False ends the loop.
bool HandleEsc()
{
   if(!escPushed()) return true;
   // An open menu takes the key first, so one press closes the menu and does not also quit.
   if(escapeAction())
   {
      launcherLog(std::string("[launcher] Esc: menu closed"));
      return true;
   }
   const int phase = LauncherPhase.load();
   // Esc quits only while idle, waiting for the browser or showing an error; in the other phases
   // work is under way.
   if(phase == 0 || phase == 1 || phase == 3)
   {
      launcherLog(std::string("[launcher] quit: Esc"));
      return false;
   }
   launcherLog(std::string("[launcher] Esc ignored while busy (close the window to abort)"));
   return true;
}

void Automation()
{
   if(!autoplayDone && preCheckFinished && LauncherPhase.load() == 0 && envIsSet("VNH_LAUNCHER_AUTOPLAY"))
   {
      // Set before the press, so the automation fires once even if Play leaves the launcher idle.
      autoplayDone = true;
      launcherLog(std::string("[launcher] VNH_LAUNCHER_AUTOPLAY: pressing Play"));
      onPlay();
   }
   const char *const mode = TG::Platform::GetEnv("VNH_LAUNCHER_AUTOTUTORIAL");
   // The phase is read again here, because the autoplay step above may just have left idle.
   if(!autotutorialDone && preCheckFinished && LauncherPhase.load() == 0 && mode)
   {
      autotutorialDone = true;
      const std::string value = mode;
      const char *const arg = value == "arena" ? "--arena" : value == "citybuild" ? "--citybuild" : "--tutorial";
      launcherLog(std::string("[launcher] VNH_LAUNCHER_AUTOTUTORIAL: opening the ") + ModeName(arg));
      StartMode(arg);
   }
}

} // namespace

bool Update()
{
   crashFrameHook();
   // The command-line patch mode does all its work within this one call and then ends the loop,
   // before any window or feed step.
   if(patchModeRequest)
   {
      patchModeRequest = false;
      runPatchCli();
      return false;
   }
   if(!HandleEsc()) return false;
   if(quitRequest)
   {
      launcherLog(std::string("[launcher] quit: requested"));
      return false;
   }
   uiFrame();
   launcherWindowFrame();
   feedPoll();
   preCheckPoll();
   Automation();
   if(!PhaseStep()) return false;
   // Downloads… acts only when idle or after an error, and looks so.
   setMenuRowEnabled("downloads", launcherIdle());
   updateUi();
   const bool uiResting = uiAtRest();      // every frame: it compares with the frame before
   // The wait is worked out after all steps of the frame, so work started in this frame already
   // prevents the rest.
   TG::App.restWaitMs = uiResting ? RestWaitMs() : 0;
   return true;
}

void onPlay()
{
   // While the browser is awaited, Play means trying the sign-in page again, so this comes before
   // the idle test, which phase 1 would fail.
   if(LauncherPhase.load() == 1)
   {
      restartBrowserSignIn();
      return;
   }
   if(!launcherIdle()) return;
   // Without a chosen texture tier a patch run would have nothing to go by, so Play leads to the
   // panel first.
   if(downloadChoicePending && downloadsStatus.tierUnchosen)
   {
      openDownloadsPanel();
      return;
   }
   setStatusText("", false);
   stopFeedPolling();
   if(envIsSet("VNH_NO_PATCH")) startPreflight();
   else startPatch(false);
}

void onTutorialButton () { StartMode("--tutorial"); }
void onArenaButton    () { StartMode("--arena"); }
void onCitybuildButton() { StartMode("--citybuild"); }

// The error phase counts as idle, which lets Play act as retry and keeps the menu actions usable
// after a failure.
bool launcherIdle()
{
   const int phase = LauncherPhase.load();
   return phase == 0 || phase == 3;
}

// The result is always false, so a caller can report an error and return failure in one statement.
bool showErrorState(const std::string &text)
{
   setStatusText(text, true);
   setPlayButton(PLAY_ERROR, translateKey("launcher.play.retry"), "");
   LauncherPhase = 3;
   launcherLog("[launcher] " + text);
   return false;
}

std::string StrToStd(const TG::Str &s)
{
   static std::atomic<int> warnings{0};
   if(!s.is()) return "";
   const int n = s.length();
   bool multiByte = false;
   int i = 0;
   // Looks for text whose characters are really UTF-8 bytes: C3 followed by A9 passes as a
   // two-byte sequence, while a true U+00E9 is taken as a three-byte lead and stops the scan when
   // no continuation follows.
   while(i < n)
   {
      const unsigned u = s[i];
      // A value of 256 or more cannot be a widened byte, so the text is real Unicode.
      if(u >= 256) break;
      if(u < 128) { i++; continue; }
      const int len = u >= 194 && u <= 223 ? 2 : u >= 224 && u <= 239 ? 3 : u >= 240 && u <= 247 ? 4 : 0;
      if(!len || i + len > n) break;
      bool continuation = true;
      for(int k = 1; k < len; k++) continuation = continuation && (unsigned(s[i + k]) & 0xC0) == 0x80;
      if(!continuation) break;
      multiByte = true;
      i += len;
   }
   const TG::Str8 utf8 = TG::ToUTF8(s);
   std::string out(utf8.data(), std::size_t(utf8.length()));
   // The scan reaches the end only if every character fitted the pattern, and plain ASCII alone
   // does not count. The counter is raised last, so only real hits use up the eight warnings.
   if(i == n && multiByte && warnings.fetch_add(1) < 8)
      launcherLog("[utf8] a Str that LOOKS like widened UTF-8 bytes reached StrToStd -- if it shows as mojibake (\"\xC3\x83\xC2\xA9\"), convert it with StdToStr at its source: '" + out + "'");
   return out;
}

std::string formatBytes(double x)
{
   static const char *const Keys[] = {"launcher.bytes.b", "launcher.bytes.kb", "launcher.bytes.mb", "launcher.bytes.gb", "launcher.bytes.tb"};
   int unit = 0, decimals = 0;
   while(x >= 1024 && unit < 4)
   {
      x /= 1024;
      unit++;
   }
   // Shows about three digits: 1536 becomes 1.5 with two decimals, 20480 becomes 20 with one, and
   // 100 or more has none. Plain bytes are shown whole.
   if(unit) decimals = x >= 100 ? 0 : x >= 10 ? 1 : 2;
   return translateMessage(I18nMessage(Keys[unit]).argText("n", formatNumber(x, decimals)));
}

std::string upToDateText() { return translateMessage(I18nMessage("launcher.sub.up_to_date").argText("version", clientVersion)); }

// Decodes form-style text: "a%20b+c" becomes "a b c". A "%" without two hex digits after it, as in
// "%zz" or a final "%4", is kept as it stands.
std::string percentDecode(const std::string &text)
{
   const auto hex = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
   std::string out;
   for(std::size_t i = 0; i < text.size(); i++)
   {
      const char c = text[i];
      if(c == '+') out += ' ';
      else if(c == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0)
      {
         out += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
         i += 2;
      }
      else out += c;
   }
   return out;
}

namespace {

// The digits at pos (none is 0); pos moves past the next "." or to the end.
unsigned long long VersionPart(const std::string &v, std::size_t &pos)
{
   unsigned long long value = 0;
   while(pos < v.size() && v[pos] >= '0' && v[pos] <= '9') value = value * 10 + unsigned(v[pos++] - '0');
   // Anything between the digits and the next dot is skipped, so "12-rc.3" reads as 12 and then 3.
   // The position moves forward on each call, which ends the loop in versionBelow.
   const std::size_t dot = v.find('.', pos);
   pos = dot == std::string::npos ? v.size() : dot + 1;
   return value;
}

} // namespace

// Compares part by part as numbers, so "0.9.1" is below "0.12.7" because 9 < 12. Missing parts
// count as 0, which makes "1.2" and "1.2.0" equal and the answer false.
bool versionBelow(const std::string &a, const std::string &b)
{
   std::size_t i = 0, j = 0;
   while(i < a.size() || j < b.size())
   {
      const unsigned long long x = i < a.size() ? VersionPart(a, i) : 0;
      const unsigned long long y = j < b.size() ? VersionPart(b, j) : 0;
      if(x != y) return x < y;
   }
   return false;
}

// More than 999999999 ns means that exactly one second already counts.
bool oneSecondSince(std::chrono::steady_clock::time_point since) { return Clock::now() - since > std::chrono::nanoseconds(999999999); }
