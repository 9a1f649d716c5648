// The sound fills on OpenAL Soft's null driver, uploads recorded by no one: the fill path of a
// 24-bit stereo stream played positional (24-to-16-bit conversion and down-mix) in stream bytes
// per second beside memcpy of the same bytes; LowPassProcess on 16-bit stereo beside a plain
// direct-form biquad; and one whole pass of the sound thread with 40 looping sounds.
#include <benchmark/benchmark.h>

#include "Misc/Str.h"
#include "Platform/SoundDevice.h"
#include "Sound/Sound.h"
#include "Sound/SoundSource.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

using namespace TG;

namespace {

using Clock = std::chrono::steady_clock;

// Runs during static initialisation, before any benchmark calls InitSound: OpenAL Soft takes its
// driver list and config path from these variables when it starts, so setting them later would
// have no effect. The process id in the folder name keeps two runs at once from writing over each
// other's files.
const std::string Folder = [] {
   setenv("ALSOFT_DRIVERS", "null", 1);
   setenv("ALSOFT_CONF", "/dev/null", 1);
   const std::string f = (std::filesystem::temp_directory_path() / ("tg-sound-mix-bench-" + std::to_string(getpid()))).string();
   std::filesystem::create_directories(f);
   return f;
}();

// Writes a minimal PCM WAV: a 44-byte header, then the samples. For 2 channels, 48000 Hz, 24 bits
// and 480000 frames, a frame is 6 bytes, the data 2,880,000 bytes, the RIFF size 2,880,036 and the
// byte rate 288,000. The integers go out in host byte order, so the host has to be little-endian,
// as the format is.
std::string WriteWav(const std::string &name, int channels, int rate, int bits, int frames)
{
   const int bps = bits / 8;
   std::vector<Byte> data(size_t(frames) * size_t(channels * bps));
   // Repeatable, non-silent data. i * 131 alone would repeat every 256 bytes; the shifted term
   // adds 1 per 128 bytes, so byte 256 is 2 where byte 0 is 0.
   for(size_t i = 0; i < data.size(); i++) data[i] = Byte(i * 131 + (i >> 7));
   auto u32 = [](std::ofstream &o, std::uint32_t v) { o.write(reinterpret_cast<const char *>(&v), 4); };
   auto u16 = [](std::ofstream &o, std::uint16_t v) { o.write(reinterpret_cast<const char *>(&v), 2); };
   const std::string path = Folder + "/" + name;
   std::ofstream o(path, std::ios::binary);
   o.write("RIFF", 4); u32(o, std::uint32_t(36 + data.size())); o.write("WAVEfmt ", 8);
   u32(o, 16); u16(o, 1); u16(o, std::uint16_t(channels)); u32(o, std::uint32_t(rate));
   u32(o, std::uint32_t(rate * channels * bps)); u16(o, std::uint16_t(channels * bps)); u16(o, std::uint16_t(bits));
   o.write("data", 4); u32(o, std::uint32_t(data.size()));
   o.write(reinterpret_cast<const char *>(data.data()), std::streamsize(data.size()));
   return path;
}

// Used as a function-local static, so the repeated calls the library makes to find an iteration
// count don't reopen the device. Folder is constructed earlier and therefore destroyed later,
// which keeps its path valid in this destructor; the error code keeps a failed removal from
// throwing there.
struct SoundOn {
   SoundOn() { InitSound(false); }
  ~SoundOn() { ShutSound(); std::error_code e; std::filesystem::remove_all(Folder, e); }
};

// Runs the sound thread's function on the calling thread. The signal has to come first: once the
// function is entered, nothing else here could raise SoundWake.
void Pass()
{
   SoundWake.signal();
   SoundThreadFunc();
}

void BM_Fill24BitStereoPositional(benchmark::State &state)
{
   static SoundOn on;
   SoundHandle h;
   // Ten seconds of sound, looped, so the number of fills isn't bound by the length of the file.
   h.create(Str(WriteWav("wide.wav", 2, 48000, 24, 48000 * 10).c_str()));
   h->setPositional(true);
   h->setLoop(true);
   h->play();
   Pass();
   SoundSource &s = *h.source();
   Platform::SoundSourceStop(s.al.source);   // every queued buffer counts as played: the fills can reuse them
   const Int n = s.al.queued;                 // stream bytes of one fill when down-mixing
   // Sized for two fills, so the memcpy below moves exactly the stream bytes that the two fills of
   // an iteration take.
   std::vector<Byte> from(size_t(n) * 2), to(size_t(n) * 2);
   for(size_t i = 0; i < from.size(); i++) from[i] = Byte(i);
   double fillSeconds = 0, copySeconds = 0;
   Long bytes = 0;
   for(auto _ : state)
   {
      const auto t0 = Clock::now();
      // Each fill is preceded by an unqueue because OpenAL refuses new data for a buffer that is
      // still queued on a source.
      for(Int b = 0; b < 2; b++)
      {
         Platform::SoundSourceUnqueue(s.al.source);
         s.fill(b, 0);
      }
      const auto t1 = Clock::now();
      std::memcpy(to.data(), from.data(), to.size());
      // Nothing reads the copy, so without these two barriers the compiler could drop the memcpy
      // and the reference time would shrink to nothing.
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      fillSeconds += std::chrono::duration<double>(t1 - t0).count();
      copySeconds += std::chrono::duration<double>(t2 - t1).count();
      bytes += 2 * Long(n);
   }
   // MB here means 10^6 bytes: 57600 bytes in 10 microseconds give 5760. Both rates share the same
   // byte count, so the ratio is simply copy time over fill time, and above 1 the fill beats the
   // memcpy.
   const double fillRate = double(bytes) / fillSeconds / 1e6, copyRate = double(bytes) / copySeconds / 1e6;
   state.counters["fill_MBps"] = fillRate;
   state.counters["memcpy_MBps"] = copyRate;
   state.counters["ratio"] = fillRate / copyRate;
   // The release is followed by one more pass, so the sound thread's code runs once with the
   // handle gone before the next call creates a new one.
   h.del();
   Pass();
}
// The time the library reports covers fills and copy together; the counters are what separates
// them.
BENCHMARK(BM_Fill24BitStereoPositional)->Unit(benchmark::kMicrosecond);

// The conversion step of the same fills alone, on the bytes of two fills (in cache, like the memcpy).
void BM_Convert24BitStereoDownMix(benchmark::State &state)
{
   // 28800 bytes are 0.1 s of 48 kHz 24-bit stereo (48000 * 6 / 10), so the block holds 9600
   // frames of 6 bytes.
   const Int n = 2 * 28800;
   const size_t size = static_cast<size_t>(n);
   std::vector<Byte> data(size), from(size), to(size);
   // The memcpy gets its own source and destination, apart from the block handed to the
   // conversion, so neither step works on the other's memory.
   for(size_t i = 0; i < data.size(); i++) data[i] = from[i] = Byte(i * 131);
   double convertSeconds = 0, copySeconds = 0;
   Long bytes = 0;
   for(auto _ : state)
   {
      const auto t0 = Clock::now();
      benchmark::DoNotOptimize(SoundConvertBlock(data.data(), n, 3, true));
      benchmark::ClobberMemory();
      const auto t1 = Clock::now();
      std::memcpy(to.data(), from.data(), to.size());
      benchmark::DoNotOptimize(to.data());
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      convertSeconds += std::chrono::duration<double>(t1 - t0).count();
      copySeconds += std::chrono::duration<double>(t2 - t1).count();
      bytes += n;
   }
   const double convertRate = double(bytes) / convertSeconds / 1e6, copyRate = double(bytes) / copySeconds / 1e6;
   state.counters["convert_MBps"] = convertRate;
   state.counters["memcpy_MBps"] = copyRate;
   state.counters["ratio"] = convertRate / copyRate;
}
BENCHMARK(BM_Convert24BitStereoDownMix)->Unit(benchmark::kMicrosecond);

// The reference: direct form I, the same coefficients, float state, rounded and clamped.
void PlainBiquad(std::int16_t *data, int frames, const Flt k[5], float state[2][4])
{
   for(int i = 0; i < frames; i++)
      for(int c = 0; c < 2; c++)
      {
         // One channel's history: z[0] and z[1] are the last two inputs, z[2] and z[3] the last
         // two outputs, newest first.
         float *const z = state[c];
         const float x = data[2 * i + c];
         const float y = k[0] * x + k[1] * z[0] + k[2] * z[1] - k[3] * z[2] - k[4] * z[3];
         // Older values move before newer ones are stored; with z[0] = x first, z[1] would receive
         // the current input instead of the previous one.
         z[1] = z[0]; z[0] = x; z[3] = z[2]; z[2] = y;
         // Clamping comes before the narrowing, which would otherwise wrap. The state keeps the
         // unclamped value: for y = 40000 the sample becomes 32767 while z[2] stays 40000.
         data[2 * i + c] = std::int16_t(std::lround(std::clamp(y, -32768.f, 32767.f)));
      }
}

void BM_LowPass16BitStereo(benchmark::State &state)
{
   const int frames = 9600;
   std::vector<std::int16_t> a(size_t(2 * frames)), b(size_t(2 * frames));
   // Both filters start from identical samples, with a peak of 20000 that leaves headroom below
   // 32767. PlainBiquad writes over its input, so each iteration filters the result of the one
   // before.
   for(size_t i = 0; i < a.size(); i++) a[i] = b[i] = std::int16_t(std::lround(20000 * std::sin(0.01 * double(i))));
   SoundLowPass filter;
   // The same 0.5 goes to the filter's state, to LowPassCoefs and to each LowPassProcess call, so
   // both sides run at one setting.
   filter.amount = 0.5f;
   Flt k[5];
   LowPassCoefs(0.5f, 48000, k);
   // Declared outside the loop so that the history carries over between iterations, as it would
   // between blocks of one stream.
   float plain[2][4] = {};
   double ours = 0, theirs = 0;
   Long bytes = 0;
   for(auto _ : state)
   {
      const auto t0 = Clock::now();
      LowPassProcess(filter, a.data(), frames * 4, 2, 2, 48000, 0.5f);
      benchmark::ClobberMemory();
      const auto t1 = Clock::now();
      PlainBiquad(b.data(), frames, k, plain);
      benchmark::ClobberMemory();
      const auto t2 = Clock::now();
      ours += std::chrono::duration<double>(t1 - t0).count();
      theirs += std::chrono::duration<double>(t2 - t1).count();
      bytes += frames * 4;
   }
   const double oursRate = double(bytes) / ours / 1e6, theirsRate = double(bytes) / theirs / 1e6;
   state.counters["lowpass_MBps"] = oursRate;
   state.counters["plain_MBps"] = theirsRate;
   state.counters["ratio"] = oursRate / theirsRate;
}
BENCHMARK(BM_LowPass16BitStereo)->Unit(benchmark::kMicrosecond);

void BM_PassFortyLoopingSounds(benchmark::State &state)
{
   static SoundOn on;
   // One second of mono, 88,200 bytes of data, shared by all forty handles.
   const std::string file = WriteWav("loop.wav", 1, 44100, 16, 44100);
   std::vector<SoundHandle> handles(40);
   for(SoundHandle &h : handles)
   {
      h.create(Str(file.c_str()));
      h->setLoop(true);
      h->play();
   }
   // This pass after play() stays outside the timing, so the first work on the new sounds doesn't
   // weigh on the average.
   Pass();
   double seconds = 0;
   Long passes = 0;
   for(auto _ : state)
   {
      const auto t0 = Clock::now();
      Pass();
      seconds += std::chrono::duration<double>(Clock::now() - t0).count();
      passes++;
   }
   // Read while the handles still exist; it shows how many sounds the measured passes really had
   // to handle.
   state.counters["sources"] = SoundPlaying.elms();
   state.counters["pass_us"] = seconds / double(passes) * 1e6;
   for(SoundHandle &h : handles) h.del();
   Pass();
}
BENCHMARK(BM_PassFortyLoopingSounds)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
