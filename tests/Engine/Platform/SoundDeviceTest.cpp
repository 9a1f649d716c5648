#include <gtest/gtest.h>

#include "Platform/SoundDevice.h"

#include <alsa/asoundlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Seen;

bool OpenalMapped()
{
   std::ifstream maps("/proc/self/maps");
   for(std::string line; std::getline(maps, line);)
      if(line.find("libopenal.so") != std::string::npos) return true;
   return false;
}

} // namespace

// OpenAL comes into the process with the first device asked for, not with the program; on OpenAL
// Soft's null back end that device then plays what is queued on it.
TEST(SoundDevice, theLibraryIsLoadedByTheFirstOpenAndThenPlays)
{
   setenv("ALSOFT_DRIVERS", "null", 0);
   EXPECT_FALSE(OpenalMapped());
   EXPECT_EQ(TG::Platform::SoundSourceCreate(), 0u);           // nothing to make sources on yet
   EXPECT_STREQ(TG::Platform::SoundDeviceName({}), "");
   EXPECT_FALSE(OpenalMapped());

   TG::Platform::SoundDeviceHandles device;
   ASSERT_TRUE(TG::Platform::SoundDeviceOpen(device));
   EXPECT_TRUE(OpenalMapped());
   EXPECT_STRNE(TG::Platform::SoundDeviceName(device), "");
   const unsigned source = TG::Platform::SoundSourceCreate();
   unsigned buffers[2] = {};
   ASSERT_NE(source, 0u);
   ASSERT_TRUE(TG::Platform::SoundBuffersCreate(buffers));
   const std::vector<short> tone(44100, 1000);
   for(const unsigned buffer : buffers)
   {
      TG::Platform::SoundBufferUpload(buffer, 16, 1, tone.data(), int(tone.size() * sizeof(short)), 44100);
      TG::Platform::SoundSourceQueue(source, buffer);
   }
   TG::Platform::SoundSourcePlay(source);
   EXPECT_TRUE(TG::Platform::SoundSourcePlaying(source));
   TG::Platform::SoundSourceStop(source);
   TG::Platform::SoundSourceDetach(source);
   TG::Platform::SoundSourceDelete(source);
   TG::Platform::SoundBuffersDelete(buffers);
   EXPECT_EQ(TG::Platform::SoundLiveSources(), 0);
   EXPECT_EQ(TG::Platform::SoundLiveBuffers(), 0);
   TG::Platform::SoundDeviceClose(device);
   EXPECT_EQ(device.device, nullptr);
}

// A libopenal.so.1 the loader cannot use (an empty file found first through LD_LIBRARY_PATH, which
// only a new process reads) is a device that does not open, said once through the error sink.
TEST(SoundDevice, aMissingLibraryIsADeviceThatDoesNotOpen)
{
   const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("vnh-no-openal-" + std::to_string(getpid()));
   std::filesystem::create_directories(dir);
   std::ofstream(dir / "libopenal.so.1").close();
   const char *const before = std::getenv("LD_LIBRARY_PATH");
   const std::string previous = before ? before : "";
   setenv("LD_LIBRARY_PATH", dir.c_str(), 1);
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT(
      {
         TG::Platform::SoundDeviceRouteErrors([](const char *line) { std::fprintf(stderr, "sink: %s\n", line); });
         TG::Platform::SoundDeviceHandles device;
         const bool opened = TG::Platform::SoundDeviceOpen(device);
         const bool empty = !device.device && !device.context && TG::Platform::SoundSourceCreate() == 0;
         std::exit(!opened && empty && !OpenalMapped() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "sink: OpenAL: libopenal.so.1 could not be opened; no sound device");
   if(before) setenv("LD_LIBRARY_PATH", previous.c_str(), 1);
   else       unsetenv("LD_LIBRARY_PATH");
   std::filesystem::remove_all(dir);
}

// ALSA's complaint about a device it does not know reaches the sink as one line, not the terminal;
// without a sink the library's own printing is back.
TEST(SoundDevice, theBackEndsErrorMessagesGoToTheSink)
{
   Seen.clear();
   TG::Platform::SoundDeviceRouteErrors([](const char *line) { Seen.emplace_back(line); });
   testing::internal::CaptureStderr();
   snd_pcm_t *pcm = nullptr;
   EXPECT_LT(snd_pcm_open(&pcm, "no-such-device-here", SND_PCM_STREAM_PLAYBACK, 0), 0);
   const std::string printed = testing::internal::GetCapturedStderr();
   TG::Platform::SoundDeviceRouteErrors(nullptr);
   EXPECT_EQ(printed, "");
   ASSERT_FALSE(Seen.empty());
   EXPECT_EQ(Seen[0].rfind("ALSA lib ", 0), 0u) << Seen[0];
   EXPECT_NE(Seen[0].find("no-such-device-here"), std::string::npos) << Seen[0];
   EXPECT_EQ(Seen[0].find('\n'), std::string::npos) << Seen[0];

   Seen.clear();
   testing::internal::CaptureStderr();
   EXPECT_LT(snd_pcm_open(&pcm, "no-such-device-here", SND_PCM_STREAM_PLAYBACK, 0), 0);
   EXPECT_NE(testing::internal::GetCapturedStderr().find("no-such-device-here"), std::string::npos);
   EXPECT_TRUE(Seen.empty());
}
