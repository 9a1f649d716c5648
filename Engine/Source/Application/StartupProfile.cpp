/*
 * Times the first frames of a run and writes the samples as one JSON report. readSettings has to
 * run first, since it alone turns sampling on; frameBegin and frameEnd then bracket a frame and
 * hand its time to addSample. The sample that fills the request stops the capture and starts the
 * write, and shutDown writes what there is if no report has been saved by then. write keeps the
 * report to one successful save, while saveReport builds the text from the Put helpers and
 * Summarize.
 */
#include "Application/StartupProfile.h"

#include "File/FileSystem.h"
#include "File/FileText.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace TG {
namespace {

// Digits only, 1 .. StartupProfileMaxFrames; accumulation stops once past the limit, so long texts
// cannot overflow. 0 for anything else.
Int ParseFrameCount(CChar8 *text)
{
   Int value = 0;
   if(!*text) return 0;
   for(; *text; text++)
   {
      if(*text < '0' || *text > '9') return 0;
      value = value * 10 + (*text - '0');
      if(value > StartupProfileMaxFrames) return 0;
   }
   // A text of zeros ends here with 0 and so counts as an error for readSettings, while leading
   // zeros do no harm: "0120" gives 120.
   return value;
}

Str EnvironmentText(CChar8 *name, CChar8 *fallback)
{
   CChar8 *const value = Platform::GetEnv(name);
   // Only an unset variable gets the fallback; one that is set but empty is converted like any
   // other value.
   return value ? FromUTF8(value) : Str(fallback);
}

// ceil(percent * n / 100) - 1, at least 0
Int PercentileIndex(Int percent, Int n)
{
   // For 120 samples the 95th percentile is (11400 + 99) / 100 - 1 = 113, an index into the sorted
   // times; for one sample it is 0.
   return std::max(0, Int((Long(percent) * n + 99) / 100) - 1);
}

void PutKey(FileText &text, CChar8 *key)
{
   text.putJsonString(key).putChar8(':');
}

void PutNumber(FileText &text, Dbl value)
{
   NumberText buffer;
   text.putText(DoubleToText(value, buffer, 9));
}

void PutCount(FileText &text, ULong value)
{
   NumberText buffer;
   text.putText(UIntToText(value, buffer));
}

void PutIdentity(FileText &text, const StartupFrameProfileClass &profile)
{
   text.putChar8('{');
   PutKey(text, "suite");    text.putJsonString(profile.suite).putChar8(',');
   PutKey(text, "workload"); text.putJsonString(profile.workload).putChar8(',');
   PutKey(text, "mode");     text.putJsonString(profile.mode).putChar8(',');
   PutKey(text, "run");      text.putJsonString(profile.run).putChar8('}');
}

void PutFrames(FileText &text, const Memc<FrameSample> &samples)
{
   text.putChar8('[');
   for(Int i = 0; i < samples.elms(); i++)
   {
      if(i) text.putChar8(',');
      text.putChar8('{');
      PutKey(text, "app_frame"); PutCount(text, samples[i].frame); text.putChar8(',');
      PutKey(text, "cpu_ms");    PutNumber(text, samples[i].cpuMs); text.putChar8('}');
   }
   text.putChar8(']');
}

void PutSummary(FileText &text, const FrameSummary &summary)
{
   text.putChar8('{');
   PutKey(text, "median_ms");           PutNumber(text, summary.medianMs); text.putChar8(',');
   PutKey(text, "p95_ms");              PutNumber(text, summary.p95Ms);    text.putChar8(',');
   PutKey(text, "p99_ms");              PutNumber(text, summary.p99Ms);    text.putChar8(',');
   PutKey(text, "max_ms");              PutNumber(text, summary.maxMs);    text.putChar8(',');
   PutKey(text, "one_percent_low_fps"); PutNumber(text, summary.onePercentLowFps); text.putChar8('}');
}

} // namespace

StartupFrameProfileClass StartupFrameProfile;

void StartupFrameProfileClass::readSettings()
{
   if(settingsRead) return;
   // Set before the checks, so a rejected setting is logged once and the profile then stays off.
   settingsRead = true;

   CChar8 *const output = Platform::GetEnv("TG_STARTUP_FRAME_PROFILE");
   if(!output || !*output) return;

   Int frames = StartupProfileDefaultFrames;
   if(CChar8 *const text = Platform::GetEnv("TG_STARTUP_FRAME_PROFILE_FRAMES"))
   {
      frames = ParseFrameCount(text);
      // A bad count turns the whole profile off instead of falling back to the default number.
      if(!frames)
      {
         LogLine("[StartupFrame/Profile] ERROR: TG_STARTUP_FRAME_PROFILE_FRAMES must be an integer from 1 through 10000");
         return;
      }
   }

   // FromUTF8 ends the text at an invalid sequence: such a path would name a different file.
   path = FromUTF8(output);
   const Str8 back = ToUTF8(path);
   if(!back.is() || std::strcmp(back.data(), output)) // output is not empty here
   {
      LogLine("[StartupFrame/Profile] ERROR: TG_STARTUP_FRAME_PROFILE is not a valid UTF-8 path");
      path.del();
      return;
   }
   suite     = EnvironmentText("TG_STARTUP_FRAME_PROFILE_SUITE", "unspecified");
   workload  = EnvironmentText("TG_STARTUP_FRAME_PROFILE_WORKLOAD", "unspecified");
   mode      = EnvironmentText("TG_STARTUP_FRAME_PROFILE_MODE", "unspecified");
   run       = EnvironmentText("TG_STARTUP_FRAME_PROFILE_RUN", "0");
   requested = frames;
   samples.reserve(requested);
   // Set last: each early return above leaves enabled false.
   enabled = true;
}

void StartupFrameProfileClass::frameBegin()
{
   if(!capturing()) return;
   _frameStart   = Time.curTime();
   _frameStarted = true;
}

void StartupFrameProfileClass::frameEnd()
{
   // A frame that was already running when the settings were read has no start time, because
   // frameBegin returned early, and is left out.
   if(!capturing() || !_frameStarted) return;
   _frameStarted = false;
   addSample(UInt(Time.frame), (Time.curTime() - _frameStart) * 1000);
}

void StartupFrameProfileClass::addSample(UInt frame, Dbl cpuMs)
{
   if(!capturing()) return;
   // The order of the arguments matters: std::max(cpuMs, 0.0) would let a NaN through, and a NaN
   // breaks the ordering that Summarize sorts by.
   samples.add({frame, std::max(0.0, cpuMs)}); // max(0, NaN) is 0 too
   if(samples.elms() < requested) return;
   // Set before the write, so sampling ends even when the save fails; shutDown then tries the full
   // report once more.
   captureDone = true;
   write(true);
}

void StartupFrameProfileClass::shutDown()
{
   if(settingsRead && enabled && !written) write(samples.elms() >= requested);
}

FrameSummary StartupFrameProfileClass::Summarize(const Memc<FrameSample> &samples)
{
   FrameSummary summary;
   const Int n = samples.elms();
   if(!n) return summary;

   // The times are sorted in a copy because the report lists the samples in frame order.
   Memc<Dbl> sorted;
   sorted.reserve(n);
   for(Int i = 0; i < n; i++) sorted.add(samples[i].cpuMs);
   sorted.sort(Compare);

   summary.medianMs = (n & 1) ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
   summary.p95Ms    = sorted[PercentileIndex(95, n)];
   summary.p99Ms    = sorted[PercentileIndex(99, n)];
   summary.maxMs    = sorted[n - 1];

   // With 120 samples this is 219 / 100 = 2; if those two frames took 40 and 60 ms, the rate below
   // is 2 * 1000 / 100 = 20 frames per second.
   const Int slowest = (n + 99) / 100;
   Dbl sum = 0;
   for(Int i = n - slowest; i < n; i++) sum += sorted[i];
   if(sum > 0) summary.onePercentLowFps = slowest * 1000.0 / sum;
   return summary;
}

Bool StartupFrameProfileClass::write(Bool complete)
{
   if(!enabled || written) return written;
   if(!saveReport(complete))
   {
      LogLine(Str("[StartupFrame/Profile] ERROR: failed to write ") + path);
      return false;
   }
   LogLine(Str("[StartupFrame/Profile] wrote ") + samples.elms() + "/" + requested + " whole-frame CPU samples to " + path
         + (complete ? " (complete)" : " (incomplete)"));
   // Only a save that worked sets this, so a failed one can be tried again.
   written = true;
   return true;
}

// Key order and the absence of white space are part of the format: readers compare reports bytewise.
Bool StartupFrameProfileClass::saveReport(Bool complete)const
{
   FileText text;
   text.writeMem(TEXT_UTF8);
   text.putChar8('{');
   PutKey(text, "schema");    text.putJsonString("tallgrim.startup_frame_profile/1").putChar8(',');
   PutKey(text, "complete");  text.putText(complete ? "true" : "false").putChar8(',');
   PutKey(text, "identity");  PutIdentity(text, *this); text.putChar8(',');
   PutKey(text, "requested"); PutCount(text, ULong(requested)); text.putChar8(',');
   PutKey(text, "captured");  PutCount(text, ULong(samples.elms())); text.putChar8(',');
   PutKey(text, "frames");    PutFrames(text, samples); text.putChar8(',');
   PutKey(text, "summary");   PutSummary(text, Summarize(samples));
   text.putChar8('}');
   // One check covers all the puts above, and it comes before the disk is touched: a report that
   // could not be built leaves an older file in place.
   if(!text.file().ok()) return false;

   CreateDirectories(PathDirectory(path)); // a failure shows as the save's failure
   return text.save(path, SafeOverwriteSuffix);
}

} // namespace TG
