#include <gtest/gtest.h>

#include "Platform/SoundDevice.h"

#include <alsa/asoundlib.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> Seen;

} // namespace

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
