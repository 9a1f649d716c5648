// The low-pass filter of sound fills: a biquad with Q = 1/√2 per channel (transposed direct form
// II), its coefficients moved linearly across a block when the amount changes.
#include "Sound/SoundSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {
namespace {

constexpr Flt Q = 0.70710677f;
constexpr Flt Pi2 = 6.2831853f;

struct Coefs { Flt b0, b1, b2, a1, a2; };

Coefs ToCoefs(const Flt c[5]) { return {c[0], c[1], c[2], c[3], c[4]}; }

// Samples as floats and back, each width clamped to its own range.
template<Int Bps> Flt Load(const Byte *p)
{
   // 8-bit samples are centred on 127.5, so byte 200 loads as 72.5. The 24-bit case builds the
   // value in the top three bytes and shifts it down, which extends the sign: FF FF FF gives -1.
   if constexpr(Bps == 1) return Flt(*p) - 127.5f;
   else if constexpr(Bps == 2) { Short v; std::memcpy(&v, p, 2); return v; }
   else if constexpr(Bps == 3) return Flt(Int(UInt(p[0]) << 8 | UInt(p[1]) << 16 | UInt(p[2]) << 24) >> 8);
   else { Int v; std::memcpy(&v, p, 4); return Flt(v); }
}

// The cast truncates towards zero, so 2.5 becomes 3 and -2.5 becomes -3. Callers clamp first, as
// converting an out-of-range float is undefined.
Int RoundHalfAway(const Flt y) { return Int(y + (y >= 0 ? 0.5f : -0.5f)); }

template<Int Bps> void Store(Byte *p, const Flt y)
{
   if constexpr(Bps == 1)
   {
      // Adding 128 undoes the 127.5 offset with half a step to spare before truncation: 72.5
      // becomes 200.5 and is stored as 200.
      const Flt t = y < -127.5f ? std::trunc(y + 127) : std::trunc(y + 128);
      *p = Byte(std::clamp(t, 0.f, 255.f));
   }
   else if constexpr(Bps == 2)
   {
      const Short v = Short(RoundHalfAway(std::clamp(y, -32768.f, 32767.f)));
      std::memcpy(p, &v, 2);
   }
   else if constexpr(Bps == 3)
   {
      const Int v = RoundHalfAway(std::clamp(y, -8388608.f, 8388607.f));
      p[0] = Byte(v);
      p[1] = Byte(v >> 8);
      p[2] = Byte(v >> 16);
   }
   else
   {
      // This goes through Dbl because a float can't hold 2147483647; it would round up to
      // 2147483648 and overflow the Int.
      const Dbl r = std::clamp(std::round(Dbl(y)), -2147483648.0, 2147483647.0);
      const Int v = Int(r);
      std::memcpy(p, &v, 4);
   }
}

template<Int Bps, Int Ch, Bool Ramp>
void Run(SoundLowPass &state, Byte *data, const Int frames, const Coefs &from, const Coefs &to)
{
   // The filter memory is worked on locally and written back after the loop, which lets the next
   // block continue without a break.
   Flt z[Ch][2];
   for(Int c = 0; c < Ch; c++) { z[c][0] = state.z[c][0]; z[c][1] = state.z[c][1]; }
   Coefs k = from;
   const Flt step = frames ? 1.f / Flt(frames) : 0;
   for(Int i = 0; i < frames; i++, data += Bps * Ch)
   {
      if constexpr(Ramp)
      {
         // The weight starts at 0 and stops one step short of 1: four frames use 0, 0.25, 0.5 and
         // 0.75. The next block begins exactly at the target.
         const Flt w = Flt(i) * step;
         k = {from.b0 + (to.b0 - from.b0) * w, from.b1 + (to.b1 - from.b1) * w, from.b2 + (to.b2 - from.b2) * w,
              from.a1 + (to.a1 - from.a1) * w, from.a2 + (to.a2 - from.a2) * w};
      }
      for(Int c = 0; c < Ch; c++)
      {
         Byte *const p = data + c * Bps;
         const Flt x = Load<Bps>(p);
         const Flt y = k.b0 * x + z[c][0];
         // This line needs the old z[c][1], so it must run before the next one replaces it. The
         // feedback uses the unclamped y, not the stored sample.
         z[c][0] = k.b1 * x + z[c][1] - k.a1 * y;
         z[c][1] = k.b2 * x - k.a2 * y;
         Store<Bps>(p, y);
      }
   }
   for(Int c = 0; c < Ch; c++) { state.z[c][0] = z[c][0]; state.z[c][1] = z[c][1]; }
}

template<Int Bps, Int Ch> void RunEither(SoundLowPass &state, Byte *data, Int frames, Bool ramp, const Coefs &from, const Coefs &to)
{
   if(ramp) Run<Bps, Ch, true>(state, data, frames, from, to);
   else     Run<Bps, Ch, false>(state, data, frames, from, to);
}

template<Int Bps> void RunWidth(SoundLowPass &state, Byte *data, Int frames, Int channels, Bool ramp, const Coefs &from, const Coefs &to)
{
   if(channels == 1) RunEither<Bps, 1>(state, data, frames, ramp, from, to);
   else              RunEither<Bps, 2>(state, data, frames, ramp, from, to);
}

} // namespace

// The cutoff falls with the square of what the amount leaves: at 48000 Hz, amount 0.5 gives 6000
// Hz, or f = 0.125. An amount of 0 reaches the upper clamp, which stays below half the rate. The
// lower clamp keeps f above 0, where the filter would pass nothing.
void LowPassCoefs(const Flt amount, const Int rate, Flt coefs[5])
{
   const Flt keep = 1 - amount;
   const Flt f = std::clamp(keep * keep * 24000.f / Flt(rate), 0.0001f, 0.4999f);
   const Flt w = Pi2 * f, cw = std::cos(w);
   // The usual alpha is sin(w) / (2Q); for this Q, 1 / (2Q) equals Q, hence the product.
   const Flt alpha = std::sin(w) * Q, a0 = 1 + alpha;
   coefs[0] = (1 - cw) / 2 / a0;
   coefs[1] = (1 - cw) / a0;
   coefs[2] = coefs[0];
   coefs[3] = -2 * cw / a0;
   coefs[4] = (1 - alpha) / a0;
}

void LowPassProcess(SoundLowPass &state, const Ptr data, const Int bytes, const Int bytesPerSample, const Int channels, const Int rate, const Flt newAmount)
{
   // Other formats leave the data and the state untouched.
   if(channels < 1 || channels > 2 || bytesPerSample < 1 || bytesPerSample > 4 || rate < 1) return;
   const Int frames = bytes / (bytesPerSample * channels);
   Flt from[5], to[5];
   // The old amount's coefficients must be taken before state.amount is overwritten below.
   LowPassCoefs(state.amount, rate, from);
   const Bool ramp = newAmount != state.amount;
   if(ramp)
   {
      LowPassCoefs(newAmount, rate, to);
      state.amount = newAmount;
   }
   const Coefs a = ToCoefs(from), b = ramp ? ToCoefs(to) : a;
   Byte *const p = static_cast<Byte *>(data);
   switch(bytesPerSample)
   {
      case 1 : RunWidth<1>(state, p, frames, channels, ramp, a, b); break;
      case 2 : RunWidth<2>(state, p, frames, channels, ramp, a, b); break;
      case 3 : RunWidth<3>(state, p, frames, channels, ramp, a, b); break;
      default: RunWidth<4>(state, p, frames, channels, ramp, a, b); break;
   }
}

} // namespace TG
