#pragma once
// The sound system over OpenAL Soft's null driver (no output, sources advance in real time), with
// the engine clock replaced so that pass deltas are chosen by the test, and every buffer upload
// recorded. Passes are driven one at a time with the thread not started.
#include "Engine/TempFolder.h"
#include "Misc/Str.h"
#include "Misc/Time.h"
#include "Misc/Vec.h"
#include "Platform/SoundDevice.h"
#include "Sound/Sound.h"
#include "Sound/SoundSource.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace TG::Fixture {

using Bytes = std::vector<Byte>;

// OpenAL reads its driver list and configuration once, at its first call: a process that was
// started with other settings (a death-test child) keeps them.
inline const bool SoundNullDriver = [] {
   setenv("ALSOFT_DRIVERS", "null", 0);
   setenv("ALSOFT_CONF", "/dev/null", 0);
   return true;
}();

// A RIFF WAVE file of little-endian PCM; sample(frame, channel) gives each value (unsigned for 8 bits).
inline void WriteWav(const std::string &path, int channels, int rate, int bits, int frames, const std::function<std::int64_t(int, int)> &sample)
{
   const int bps = bits / 8, align = bps * channels;
   Bytes data;
   for(int f = 0; f < frames; f++)
      for(int c = 0; c < channels; c++)
      {
         const std::int64_t v = sample(f, c);
         for(int b = 0; b < bps; b++) data.push_back(Byte(std::uint64_t(v) >> (8 * b)));
      }
   auto u32 = [](Bytes &o, std::uint32_t v) { for(int i = 0; i < 4; i++) o.push_back(Byte(v >> (8 * i))); };
   auto u16 = [](Bytes &o, std::uint16_t v) { o.push_back(Byte(v)); o.push_back(Byte(v >> 8)); };
   Bytes out{'R', 'I', 'F', 'F'};
   u32(out, std::uint32_t(36 + data.size()));
   for(char ch : std::string("WAVEfmt ")) out.push_back(Byte(ch));
   u32(out, 16); u16(out, 1); u16(out, std::uint16_t(channels)); u32(out, std::uint32_t(rate));
   u32(out, std::uint32_t(rate) * std::uint32_t(align)); u16(out, std::uint16_t(align)); u16(out, std::uint16_t(bits));
   for(char ch : std::string("data")) out.push_back(Byte(ch));
   u32(out, std::uint32_t(data.size()));
   out.insert(out.end(), data.begin(), data.end());
   std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(out.data()), std::streamsize(out.size()));
}

// The PCM bytes WriteWav puts in the data chunk.
inline Bytes PcmBytes(int channels, int bits, int frames, const std::function<std::int64_t(int, int)> &sample)
{
   Bytes data;
   for(int f = 0; f < frames; f++)
      for(int c = 0; c < channels; c++)
         for(int b = 0; b < bits / 8; b++) data.push_back(Byte(std::uint64_t(sample(f, c)) >> (8 * b)));
   return data;
}

inline std::int64_t Ramp16(int f, int c) { return std::int16_t((f * 37 + c * 5003) & 0xFFFF); }

struct Upload {
   unsigned buffer;
   int      bits, channels, rate;
   Bytes    data;
};

struct UploadLog {
   std::mutex          lock;
   std::vector<Upload> seen;

   static void Record(void *user, unsigned buffer, int bits, int channels, const void *data, int bytes, int rate)
   {
      UploadLog &log = *static_cast<UploadLog *>(user);
      const std::lock_guard<std::mutex> guard(log.lock);
      const Byte *const p = static_cast<const Byte *>(data);
      log.seen.push_back({buffer, bits, channels, rate, Bytes(p, p + bytes)});
   }
   std::vector<Upload> taken()
   {
      const std::lock_guard<std::mutex> guard(lock);
      std::vector<Upload> out;
      out.swap(seen);
      return out;
   }
};

// The clock stands still until the test moves it.
inline std::atomic<Long> SoundClockNs{0};
inline Long SoundClock() { return SoundClockNs.load(); }

class SoundSystem : public ::testing::Test {
protected:
   void SetUp() override
   {
      previousCounter = SetTimeCounter(SoundClock);
      saved = {Time.highResolution, Time.startCount, Time.secondsPerTick};
      Time.highResolution = 1;
      Time.startCount = 0;
      Time.secondsPerTick = 1e-9;
      SoundClockNs = 1000000000;
      Platform::SoundSetUploadHook(UploadLog::Record, &uploads);
      InitSound(false);
   }
   void TearDown() override
   {
      for(SoundHandle &h : handles) h.del();
      ShutSound();
      handles.clear();
      Platform::SoundSetUploadHook(nullptr, nullptr);
      SetTimeCounter(previousCounter);
      Time.highResolution = saved.highResolution;
      Time.startCount = saved.startCount;
      Time.secondsPerTick = saved.secondsPerTick;
      for(SoundGroup &g : SoundGroupState) { g.volume = 1; g.priorityBias = 0; g.lowPass = 0; }
      SoundListenerOrient(Vec(0, 0, 1), Vec(0, 1, 0));
      SoundListenerPos(Vec(0, 0, 0));
      SoundListenerVel(Vec(0, 0, 0));
      SoundListener.changed = LISTENER_ALL;
      SoundMasterVolume = 1;
      SoundControl = 0;
   }

   static void Advance(double seconds) { SoundClockNs += Long(seconds * 1e9); }
   static void Pass()
   {
      SoundWake.signal();
      SoundThreadFunc();
   }

   std::string wav(const std::string &name, int channels, int rate, int bits, int frames, const std::function<std::int64_t(int, int)> &sample = Ramp16)
   {
      const std::string path = folder / name;
      WriteWav(path, channels, rate, bits, frames, sample);
      return path;
   }

   // A new record of the file, playing, owned by the test.
   SoundSource &sound(const std::string &path, Byte group = 0, const std::function<void(SoundSource &)> &before = {})
   {
      handles.emplace_back();
      SoundSource &s = *handles.back().create(Str(path.c_str()), group).source();
      if(before) before(s);
      s.play();
      return s;
   }

   static int Sourced()
   {
      int n = 0;
      for(Int i = 0; i < SoundList.elms(); i++) n += SoundList[i].al.source != 0;
      return n;
   }

   TempFolder             folder;
   UploadLog              uploads;
   std::deque<SoundHandle> handles;      // a deque: handles never move
   TimeCounter            previousCounter = nullptr;
   struct { Byte highResolution; Long startCount; Dbl secondsPerTick; } saved{};
};

} // namespace TG::Fixture
