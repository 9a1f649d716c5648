// The render-graph profile report's document for 900 captured frames (three events and one
// submission each, with measured-looking values) written into memory, against nlohmann-json
// dumping the same content from a tree built outside the timing: the tree is the report itself,
// parsed once, so both hold the same keys in the same order. The write stalls the frame it runs in.
#include "Graphics/RenderGraph/VkRGProfile.h"
#include "Graphics/RenderGraph/VkRGProfileReport.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <random>
#include <string>

namespace {

using namespace TG;

// Also written to captureFrames, so the run's settings and the number of frames appended agree.
constexpr Int Frames = 900;

// Appends one event to the frame and fills it from the shared generator. Each call takes four
// times and one serial from it, so adding, dropping or moving a draw changes the values of
// everything generated afterwards.
void AddEvent(ProfileFrame &f, Byte kind, CChar8 *graph, CChar8 *pass, CChar8 *name, std::mt19937 &random)
{
   std::uniform_real_distribution<Dbl> ms(0.01, 4.0);
   ProfileEvent &e = f.events.New();
   e.kind = kind;
   e.graph = graph;
   e.pass = pass;
   e.name = name;
   e.status = "complete";
   e.completionStatus = "complete";
   e.complete = e.timelineValid = e.cpuRecordValid = true;
   e.startMs = ms(random);
   e.durationMs = ms(random);
   // Only pass events carry valid completion times. The frame and stage events get the numbers
   // below as well, but with both flags false.
   e.completionValid = e.completionTimelineValid = kind == VK_RG_SCOPE_PASS;
   e.completionStartMs = e.startMs;
   e.completionDurationMs = e.durationMs * 0.9;
   e.cpuStartMs = ms(random);
   e.cpuDurationMs = ms(random) * 0.01;
   e.serial = UInt(random() % 5000);
   e.images = 3;
   e.imageBarriers = 4;
}

void Prepare()
{
   // The profile is global and both benchmarks call this, and the library may enter a benchmark
   // function several times while it settles the iteration count. Without the guard each call
   // would append another 900 frames and the two sides would no longer hold the same document.
   static bool done = false;
   if(done) return;
   done = true;
   // The fixed seed repeats the same sequence in every run, which keeps the lengths of the printed
   // numbers, and so the document's size, comparable.
   std::mt19937 random(7);
   std::uniform_real_distribution<Dbl> ms(0.05, 16.0);
   VkRGProfileClass &p = VkRGProfile;
   p.suite = "nightly";
   p.workload = "weather-fog";
   p.mode = "G1L1";
   p.run = "0";
   p.warmupFrames = 300;
   p.captureFrames = Frames;
   p.timestampPeriod = 1;
   p.graphicsTimestampBits = 64;
   p.maxObservedDeviationNs = 812.25;
   p.hostTimeDomain = VK_TIME_DOMAIN_CLOCK_MONOTONIC_EXT;
   for(Int i = 0; i < Frames; i++)
   {
      ProfileFrame &f = p.frames.New();
      // Numbering continues after the 300 warm-up frames: the first captured frame is 301 and the
      // last 301 + 899 = 1200.
      f.profileFrame = ULong(301 + i);
      f.appFrame = UInt(1000 + i);
      f.gpuResolved = f.gpuAligned = f.hostAligned = f.cpuValid = f.coverageValid = f.cadenceValid = true;
      f.gpuMs = ms(random);
      f.calibrationDeviationNs = 400 + ms(random) * 10;
      // The derived times are kept consistent: busy 0.93 and gap 0.07 of gpuMs add up to the
      // critical span, and named 0.8 of busy 0.93 gives the 86.02 percent below.
      f.graphicsBusyMs = f.gpuMs * 0.93;
      f.criticalSpanMs = f.gpuMs;
      f.unattributedGapMs = f.gpuMs * 0.07;
      f.graphicsCoveredPercent = 100;
      f.namedGraphicsMs = f.gpuMs * 0.8;
      f.namedCoveredPercent = 86.02150537634408;
      f.completion[0].attributedMs = f.gpuMs * 0.6;
      f.cadenceMs = 16.6667 + ms(random) * 0.01;
      f.fenceWait.valid = f.acquire.valid = f.present.valid = true;
      f.fenceWait.durationMs = ms(random) * 0.1;
      f.acquire.durationMs = ms(random) * 0.05;
      f.present.durationMs = ms(random) * 0.02;
      f.frameRecordMs = ms(random) * 0.5;
      f.commandBufferEnvelopeMs = f.frameRecordMs * 1.1;
      f.frameSubmitMs = ms(random) * 0.01;
      f.stats.passes = 3;
      f.stats.image_barriers = 17;
      f.stats.transient_logical_bytes = 83886080;
      AddEvent(f, VK_RG_SCOPE_FRAME, "Frame", "GPU", "Frame/GPU", random);
      AddEvent(f, VK_RG_SCOPE_PASS, "Main", "Opaque", "Main/Opaque", random);
      AddEvent(f, VK_RG_SCOPE_STAGE, "Vulkan", "FinalizeSubmission", "Vulkan/FinalizeSubmission", random);
      ProfileSubmissionRecord &s = f.submissions.New();
      s.reason = "final";
      s.detailsRecorded = s.timelineValid = s.latencyValid = true;
      for(Int k = 0; k < 4; k++) { s.phaseValid[k] = true; s.phaseMs[k] = ms(random) * 0.01; }
      s.cpuStartMs = ms(random);
      s.submitTimelineMs = ms(random);
      // The draw is at least 0.05, so the start does not fall below zero.
      s.cpuStartTimelineMs = s.submitTimelineMs - 0.05;
      s.submitToGpuStartMs = ms(random) * 0.01;
   }
}

std::string Document()
{
   ProfileReportText w;
   VkRGProfile.writeReportDocument(w, true);
   const Str8 text = w.contents();
   return std::string(text.data(), size_t(text.length()));
}

void BM_WriteReportDocument(benchmark::State &state)
{
   Prepare();
   Long bytes = 0;
   for(auto _ : state)
   {
      ProfileReportText w;
      VkRGProfile.writeReportDocument(w, true);
      // Finishing the writer is part of the timed work. Each iteration starts a new writer on
      // unchanged data, so the last size stands for all of them in the total below.
      bytes = w.finish().file().size();
      benchmark::DoNotOptimize(bytes);
   }
   state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_WriteReportDocument)->Unit(benchmark::kMillisecond);

void BM_NlohmannDump(benchmark::State &state)
{
   Prepare();
   const nlohmann::ordered_json tree = nlohmann::ordered_json::parse(Document());
   size_t bytes = 0;
   for(auto _ : state)
   {
      // The string is created and freed in each iteration, so its allocation counts towards the
      // dump.
      const std::string text = tree.dump();
      bytes = text.size();
      benchmark::DoNotOptimize(text.data());
   }
   state.SetBytesProcessed(Long(state.iterations() * bytes));
}
BENCHMARK(BM_NlohmannDump)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
