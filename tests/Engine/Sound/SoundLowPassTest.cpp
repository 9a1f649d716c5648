// The fills' low-pass biquad: its coefficients, its response to a steady tone, the ramp of a
// changed amount across one block, and the clamping of 8- and 16-bit results.
#include "Sound/SoundSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

namespace TG {
namespace {

// Coefficients already divided by a0, in the order in which LowPassCoefs writes its five values.
struct Expected { double b0, b1, b2, a1, a2; };

Expected Formula(double amount, int rate)
{
   // The cut-off as a fraction of the rate. Amount 0.5 at 48000 gives 0.25 * 24000 / 48000 =
   // 0.125, or 6 kHz. Amount 0 at 8000 would give 3 and is held at 0.4999, just below half the
   // rate, where the sine would become 0.
   const double f = std::clamp((1 - amount) * (1 - amount) * 24000 / rate, 0.0001, 0.4999), w = 2 * M_PI * f;
   const double alpha = std::sin(w) * 0.70710677, a0 = 1 + alpha, c = std::cos(w);
   return {(1 - c) / 2 / a0, (1 - c) / a0, (1 - c) / 2 / a0, -2 * c / a0, (1 - alpha) / a0};
}

std::vector<std::int16_t> Tone16(int frames, double hz, int rate, double amplitude)
{
   std::vector<std::int16_t> v(static_cast<size_t>(frames));
   for(int i = 0; i < frames; i++) v[size_t(i)] = std::int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * i / rate)));
   return v;
}

TEST(LowPass, coefficientsFollowTheFormula)
{
   // Amount 0 meets the upper clamp at both 48000 and 8000, and amount 1 meets the lower one. The
   // other two rows lie between: 0.9 at 44100 puts the cut-off at 240 Hz.
   const struct { float amount; int rate; } cases[] = {{0, 48000}, {0.5f, 48000}, {0.9f, 44100}, {1, 48000}, {0, 8000}};
   for(const auto &c : cases)
   {
      SCOPED_TRACE(testing::Message() << c.amount << " " << c.rate);
      Flt k[5];
      LowPassCoefs(c.amount, c.rate, k);
      const Expected e = Formula(c.amount, c.rate);
      // The filter works in Flt and the formula in double, hence the tolerance.
      EXPECT_NEAR(k[0], e.b0, 1e-5);
      EXPECT_NEAR(k[1], e.b1, 1e-5);
      EXPECT_NEAR(k[2], e.b2, 1e-5);
      EXPECT_NEAR(k[3], e.a1, 1e-5);
      EXPECT_NEAR(k[4], e.a2, 1e-5);
   }
}

// At 48 kHz and amount 0.5 the cut-off is 6 kHz: an 8 kHz tone comes out scaled by |H|.
TEST(LowPass, aSteadyToneIsScaledByTheMagnitudeResponse)
{
   const int rate = 48000, frames = 12000;
   std::vector<std::int16_t> pcm = Tone16(frames, 8000, rate, 10000);
   SoundLowPass state;
   // Set to the amount passed below, so the block runs with constant coefficients and no ramp.
   state.amount = 0.5f;
   LowPassProcess(state, pcm.data(), frames * 2, 2, 1, rate, 0.5f);
   const Expected e = Formula(0.5, rate);
   // This is z to the power -1 on the unit circle at 8 kHz, so the next line evaluates the
   // transfer function directly.
   const std::complex<double> z = std::polar(1.0, -2 * M_PI * 8000 / rate);
   const double gain = std::abs((e.b0 + e.b1 * z + e.b2 * z * z) / (1.0 + e.a1 * z + e.a2 * z * z));
   double sum = 0;
   // 6000 samples are exactly 1000 periods, so the mean square is not skewed by a partial one.
   const int from = 6000, n = 6000;                   // whole periods of 6 samples, after the start-up
   for(int i = from; i < from + n; i++) sum += double(pcm[size_t(i)]) * pcm[size_t(i)];
   // The root of twice the mean square is the amplitude of a sine. With a gain of about 0.46 the
   // tone of 10000 comes out near 4580, within one percent.
   EXPECT_NEAR(std::sqrt(2 * sum / n), 10000 * gain, 10000 * gain * 0.01);
   // Makes sure the case really damps the tone, so an untouched signal could not pass.
   EXPECT_LT(gain, 0.6);
}

// From amount 0 to 0.5 each coefficient moves by i / frames at frame i; the next block runs at 0.5.
TEST(LowPass, aChangedAmountRampsTheCoefficientsAcrossOneBlock)
{
   const int rate = 48000, frames = 480;
   const std::vector<std::int16_t> input = Tone16(2 * frames, 3000, rate, 12000);
   std::vector<std::int16_t> got = input;
   SoundLowPass state;
   // Both calls share one state, which carries the filter memory and the last amount. The first
   // call therefore ramps, while the second continues without a jump at the final amount.
   LowPassProcess(state, got.data(), frames * 2, 2, 1, rate, 0.5f);
   LowPassProcess(state, got.data() + frames, frames * 2, 2, 1, rate, 0.5f);
   EXPECT_EQ(state.amount, 0.5f);
   const Expected from = Formula(0, rate), to = Formula(0.5, rate);
   double z1 = 0, z2 = 0;
   for(int i = 0; i < 2 * frames; i++)
   {
      // Frame 0 still uses the old coefficients, frame 240 is half way, and the full new value is
      // first reached at frame 480, in the second block.
      const double w = i < frames ? double(i) / frames : 1;
      const double b0 = from.b0 + (to.b0 - from.b0) * w, b1 = from.b1 + (to.b1 - from.b1) * w, b2 = from.b2 + (to.b2 - from.b2) * w;
      const double a1 = from.a1 + (to.a1 - from.a1) * w, a2 = from.a2 + (to.a2 - from.a2) * w;
      const double x = input[size_t(i)], y = b0 * x + z1;
      // Has to come before z2 is updated, because it needs the value from the previous frame.
      z1 = b1 * x + z2 - a1 * y;
      z2 = b2 * x - a2 * y;
      // Leaves room for rounding to whole samples and for single precision. A wrong step would
      // feed back into later frames, so the test stops at the first one.
      ASSERT_NEAR(got[size_t(i)], y, 1.5) << "frame " << i;
   }
}

// A full-scale square wave overshoots after the filter: the results stay at the ends of the range.
TEST(LowPass, eightAndSixteenBitResultsClamp)
{
   // Twelve stretches of 400 frames, alternately at the top and the bottom of the range.
   const int frames = 4800, half = 400;
   std::vector<std::int16_t> s16(static_cast<size_t>(2 * frames));
   std::vector<Byte> s8(static_cast<size_t>(2 * frames));
   for(int i = 0; i < frames; i++)
      for(int c = 0; c < 2; c++)
      {
         const bool high = (i / half) % 2 == 0;
         s16[size_t(2 * i + c)] = high ? 32767 : -32768;
         s8[size_t(2 * i + c)] = high ? 255 : 0;
      }
   SoundLowPass a, b;
   a.amount = b.amount = 0.8f;
   // The size is in bytes: two channels of two bytes make 4 per frame here, and 2 per frame in the
   // 8-bit call.
   LowPassProcess(a, s16.data(), frames * 4, 2, 2, 48000, 0.8f);
   LowPassProcess(b, s8.data(), frames * 2, 1, 2, 48000, 0.8f);
   int top16 = 0, bottom16 = 0, top8 = 0, bottom8 = 0;
   // Skips the first stretch, where the filter is still starting from an empty state.
   for(int i = half; i < frames; i++)
   {
      const bool high = (i / half) % 2 == 0, settled = i % half > half / 2;
      for(int c = 0; c < 2; c++)
      {
         const int v16 = s16[size_t(2 * i + c)], v8 = s8[size_t(2 * i + c)];
         // In the later half of a stretch the output has settled at the input's level, so it must
         // sit exactly at the end of the range. The 8-bit data is unsigned, with 0 as its lowest
         // value.
         if(settled) { ASSERT_EQ(v16, high ? 32767 : -32768) << i; ASSERT_EQ(v8, high ? 255 : 0) << i; }
         top16 += v16 == 32767; bottom16 += v16 == -32768; top8 += v8 == 255; bottom8 += v8 == 0;
      }
   }
   EXPECT_GT(top16, 0);
   EXPECT_GT(bottom16, 0);
   EXPECT_GT(top8, 0);
   EXPECT_GT(bottom8, 0);
}

TEST(LowPass, otherChannelCountsAreLeftAlone)
{
   // 300 samples are 100 frames of three channels. Only one and two channels are filtered
   // elsewhere in these tests, and here the data must come back unchanged.
   std::vector<std::int16_t> pcm(300, 1234);
   SoundLowPass state;
   LowPassProcess(state, pcm.data(), 600, 2, 3, 48000, 0.5f);
   EXPECT_EQ(pcm, std::vector<std::int16_t>(300, 1234));
}

} // namespace
} // namespace TG
