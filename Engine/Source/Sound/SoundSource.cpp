// Sound records: creation, the setters, the stream opened on first use and the per-sound update
// that feeds OpenAL's two buffers.
#include "Sound/SoundSource.h"

#include "Memory/Mem.h"
#include "Misc/Time.h"
#include "Platform/SoundDevice.h"
#include "Sound/Sound.h"
#include "Sound/SoundSnd.h"
#include "Sound/SoundWebm.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {
namespace {

// At 48000 Hz this is 9600 samples, so each of the two buffers holds 100 ms. It also bounds how
// long a change of stream position takes to be heard.
constexpr Int   QueueMs        = 200;      // both buffers together
constexpr Int   UserQueueMinMs = 75;
constexpr Int   UserQueueMaxMs = 200;
constexpr Int   RateMax        = 192000;
// fill() puts an array of this size on its stack, so a thread that runs it needs more than 512 KiB
// of stack.
constexpr Int   StackBlock     = 512 << 10; // fills up to this size use the stack
constexpr Flt   StereoGain     = 0.70710677f; // two channels at the listener: equal power
constexpr Flt   RolloffFactor  = 2;
constexpr Flt   SourceRadius   = 0.5f;
constexpr Byte  PreRollPackets = 4;        // Opus packets decoded before a seek target; the opener's default suits the bank
constexpr Int   EfxSerialStart = 1;

Int EfxSerial = EfxSerialStart;            // under SoundEfxLock

// g modulo L into 0..L-1.
Long Wrap(const Long g, const Long L)
{
   // An empty stream has length 0, and this test keeps the modulo from dividing by zero.
   if(L <= 0) return 0;
   const Long m = g % L;
   // The % of C++ keeps the sign of g: for g = -3 and L = 10, m is -3 and the result 7.
   return m < 0 ? m + L : m;
}

void RegisterPositional(const UInt source)
{
   const ScopedSyncLock efx(SoundEfxLock);
   SoundEfxSources.add(SoundEfxRecord{source, EfxSerial++, 0, 0.0});
}

// A source that was never registered is simply not found, so SoundAL::del() may call this for
// non-positional sources too.
void UnregisterPositional(const UInt source)
{
   const ScopedSyncLock efx(SoundEfxLock);
   for(Int i = 0; i < SoundEfxSources.elms(); i++)
      if(SoundEfxSources[i].source == source)
      {
         SoundEfxSources.remove(i, false);
         return;
      }
}

} // namespace

// The source goes before the buffers because OpenAL refuses to delete a buffer still attached to a
// source. It leaves the effects list while its name is still valid. Without a context only the
// fields are cleared; a second call finds source 0 and skips the source.
void SoundAL::del()
{
   if(SoundDevice.context)
   {
      if(source)
      {
         Platform::SoundSourceStop(source);
         Platform::SoundSourceDetach(source);
         if(SoundEfxReady) UnregisterPositional(source);
         Platform::SoundSourceDelete(source);
      }
      Platform::SoundBuffersDelete(buffer);
   }
   *this = SoundAL();
}

SoundSource::~SoundSource()
{
   stop();
   file.del();
}

void SoundSource::markChanged(const UInt bits)
{
   // The release order pairs with the exchange in update(): a thread that takes the bit also sees
   // the value stored before it. Setters must therefore store first and mark second.
   changed.fetch_or(bits, std::memory_order_release);
   SoundWake.signal();
}

Flt SoundSource::effectiveSpeedOf(const Flt s)const
{
   const Byte g = group;
   // In groups 0 and 3 a speed of 1 becomes 0.5 while Time.speed is 0.5; the other groups keep
   // their pitch when game time slows.
   return g == 0 || g == 3 ? Flt(s * Time.speed) : s;
}

void SoundSource::play(const Bool on)
{
   playing.store(on, std::memory_order_release);
   SoundWake.signal();
}

void SoundSource::setLoop      (const Bool on) { loop = on; SoundWake.signal(); }
// A running source keeps the channel count chosen in startSource(), and applyChanges() looks at
// al.positional, not at this field.
void SoundSource::setPositional(const Bool on) { positional = on; markChanged(SOUND_CHANGE_POS | SOUND_CHANGE_VEL); }

void SoundSource::setPos(const Vec &p)
{
   // The parts are stored one by one, so a pass running meanwhile may upload a mix of old and new.
   // The bit raised afterwards makes a later pass upload the whole vector.
   pos[0] = p.x; pos[1] = p.y; pos[2] = p.z;
   markChanged(SOUND_CHANGE_POS);
}

void SoundSource::setVel(const Vec &v)
{
   vel[0] = v.x; vel[1] = v.y; vel[2] = v.z;
   markChanged(SOUND_CHANGE_VEL);
}

void SoundSource::setRange(const Flt r)
{
   range = r;
   effectiveRange = r * SoundRangeScale;
   markChanged(SOUND_CHANGE_RANGE);
}

void SoundSource::setVolume(const Flt v) { volume = v; markChanged(SOUND_CHANGE_VOLUME); }

void SoundSource::setSpeed(const Flt s)
{
   speed = s;
   effectiveSpeed = effectiveSpeedOf(s);
   markChanged(SOUND_CHANGE_SPEED);
}

void SoundSource::setTime(const Flt seconds)
{
   playTime.store(seconds);
   // The second bit keeps update() from publishing the heard position over this value.
   // startSource() raises the first bit alone, to begin at playTime.
   markChanged(SOUND_CHANGE_TIME | SOUND_CHANGE_USER_TIME);
}

void SoundSource::setFade(const Flt level, const Flt perSecond)
{
   fadeLevel = level;
   fadeSpeed = perSecond;
   markChanged(SOUND_CHANGE_VOLUME);
}

void SoundSource::setCurve(const Byte c) { curve = c; markChanged(SOUND_CHANGE_VOLUME); }

// Other threads only raise the filter flag; the fill lowers it once nothing needs the filter.
void SoundSource::setLowPass(const Flt amount)
{
   lowPass = amount;
   if(amount != 0) filterActive = true;
   SoundWake.signal();
}

void SoundSource::setPcmCallback(SoundPcmCallback *const callback)
{
   pcm = callback;
   if(callback) filterActive = true;
   SoundWake.signal();
}

// On false the object is not taken and stays with the caller. On success an earlier user stream is
// deleted, and the file name is cleared because stream() chooses the user branch by an empty name.
Bool SoundSource::setUserStream(SoundUserStream *const user)
{
   const ScopedSyncLock guard(SoundStreamLock);
   if(streamOpened.load(std::memory_order_acquire) || finished.load(std::memory_order_acquire)) return false;
   file.del();
   delete streamData.user;
   streamData.user = user;
   return true;
}

void SoundSource::updateFilterActive()
{
   const Byte g = group;
   // The amount in effect counts as well as the wanted ones: after a low-pass is set back to 0,
   // the filter must keep running until its own amount has come down to 0.
   filterActive = pcm.load(std::memory_order_relaxed) || lowPassState.amount != 0 || std::max(Flt(SoundGroupState[g].lowPass), Flt(lowPass)) != 0;
}

void SoundSource::setFile(const Str &name, const Byte g)
{
   file = name;
   positional = false;
   delete streamData.user;
   streamData.user = nullptr;
   // Groups end up in 0..4, as this value indexes SoundGroupState. It must be stored before
   // effectiveSpeedOf() and updateFilterActive(), which both read it.
   group = g > 3 ? 4 : g;
   effectiveSpeed = effectiveSpeedOf(speed);
   effectiveRange = range * SoundRangeScale;
   updateFilterActive();
}

// The file decodes outside every lock; only the move into the record happens under the stream lock.
SoundStream &SoundSource::stream()
{
   // The acquire pairs with the release stores below, so a reader that sees the flag also sees the
   // complete stream without the lock. A finished sound returns its closed stream and is not
   // opened again.
   if(streamOpened.load(std::memory_order_acquire) || finished.load(std::memory_order_acquire)) return streamData;
   Str name;
   {
      const ScopedSyncLock guard(SoundStreamLock);
      // Another thread may have opened the stream between the first test and the lock.
      if(streamOpened.load(std::memory_order_relaxed)) return streamData;
      if(!file.is())
      {
         SoundUserStream *const user = streamData.user;
         // The pointer is taken out first so that del() cannot reach the user stream about to be
         // opened.
         streamData.user = nullptr;
         streamData.del();
         if(streamData.open(user))
         {
            const SoundStreamFormat &f = streamData.format;
            if(f.channels > 2 || f.rate < 1 || f.rate > RateMax) streamData.del();
         }
         // The flag is set after a failed or rejected open too, so the open is not tried again;
         // startSource() then judges the format.
         streamOpened.store(true, std::memory_order_release);
         return streamData;
      }
      name = file;
   }
   // Declared before the second guard, so if another thread opened the stream first, this copy is
   // closed after the lock is released.
   SoundStream opened;
   opened.open(name);
   if(opened.kind == SOUND_STREAM_SND_OPUS || opened.kind == SOUND_STREAM_WEBM_OPUS)
   {
      // Four packets of 960 samples mean 3840 samples decoded and dropped per seek, where the
      // default of 32 means 30720.
      if(auto *const packets = dynamic_cast<OpusPacketStream *>(opened.decoder)) packets->preRoll = PreRollPackets;
      if(auto *const webm = dynamic_cast<WebmOpusFile *>(opened.decoder)) webm->preRoll = PreRollPackets;
   }
   const ScopedSyncLock guard(SoundStreamLock);
   if(!streamOpened.load(std::memory_order_relaxed))
   {
      streamData = static_cast<SoundStream &&>(opened);
      streamOpened.store(true, std::memory_order_release);
   }
   return streamData;
}

Flt SoundSource::length()
{
   const SoundStreamFormat &f = stream().format;
   // Bytes per second: 16-bit stereo at 44100 Hz gives 176400, so a total of 352800 bytes lasts 2
   // seconds. It is 0 without a format, which the next line must not divide by.
   const Long perSecond = Long(f.blockAlign) * f.rate;
   return perSecond ? Flt(Dbl(f.total) / Dbl(perSecond)) : 0;
}

Long SoundSource::rawPos()
{
   // readPos lies behind everything already queued, so the sample being heard is earlier by the
   // part of the queue not yet played.
   Long p = readPos;
   if(lastQueued != 255 && al.source)
   {
      Long offset = Platform::SoundSourceByteOffset(al.source);
      // OpenAL holds 3- and 4-byte samples as 2-byte ones; the queue counts stream bytes.
      if(al.bytesPerSample > 2) offset = offset * al.bytesPerSample / 2;
      // The last factor turns output bytes into stream bytes when stereo is mixed to mono. For
      // 16-bit stereo at 48000 Hz, queued is 19200; at offset 4800 this adds (4800 - 19200) * 4 /
      // 2 = -28800 bytes, which is 7200 stereo blocks.
      if(al.blockAlign) p += (offset - al.queued) * streamData.format.blockAlign / al.blockAlign;
   }
   const Long L = streamData.format.total;
   // fill() has already wrapped readPos, so just after a loop the subtraction can go below 0;
   // wrapping again puts the position near the end of the stream.
   if(loop && L >= 0) p = Wrap(p, L);
   return p;
}

Flt SoundSource::time()
{
   const SoundStreamFormat &f = streamData.format;
   const Long perSecond = Long(f.blockAlign) * f.rate;
   return perSecond ? Flt(Dbl(rawPos()) / Dbl(perSecond)) : 0;
}

// The finished, streamOpened and changed fields are left as they are: clearing finished would let
// the next update() start the stopped sound again.
void SoundSource::reset()
{
   filterActive = false;
   lastQueued = 255;
   countdown = 0;
   group = 0;
   playing = false;
   started = false;
   loop = false;
   positional = false;
   curve = 0;
   readPos = 0;
   volume = 1;
   speed = 1;
   effectiveSpeed = 1;
   range = 1;
   effectiveRange = 1;
   fadeLevel = 1;
   playTime.store(0);
   fadeSpeed = 0;
   priority = -1;
   for(Int i = 0; i < 3; i++)
   {
      pos[i] = 0;
      vel[i] = 0;
   }
   pcm = nullptr;
   lowPassState = SoundLowPass();
   lowPass = 0;
}

void SoundSource::stop()
{
   // Set before anything is released, so that update(), stream() and setUserStream() called from
   // here on turn back at their first test.
   finished.store(true, std::memory_order_release);
   al.del();
   {
      // SoundHandle::remaining() reads the stream under this lock from other threads.
      const ScopedSyncLock guard(SoundStreamLock);
      streamData.del();
   }
   reset();
   // update() takes just the low eight bits, so the one-shot mark is still here when the sound
   // ends.
   if(changed.load(std::memory_order_acquire) & SOUND_DELETE_FINISHED) changed.fetch_or(SOUND_DELETE);
}

// Creates the source and its buffers for the stream's format; false when the sound stopped or
// OpenAL refused (then the next pass tries again).
Bool SoundSource::startSource()
{
   const SoundStreamFormat &f = stream().format;
   Long samples = Long(f.rate) * QueueMs / 1000;
   // A user stream may ask for a shorter queue, held to 75..200 ms; 0 or less keeps the default.
   if(streamData.kind == SOUND_STREAM_USER && streamData.user)
      if(const Int ms = streamData.user->queueMs(); ms > 0) samples = Long(std::clamp(ms, UserQueueMinMs, UserQueueMaxMs)) * f.rate / 1000;
   al.del();
   if(!SoundDeviceReady || f.rate < 1 || f.rate > RateMax || f.bytesPerSample < 1 || f.bytesPerSample > 4 || f.channels < 1 || f.channels > 2 || samples < 1)
   {
      stop();
      return false;
   }
   // Read once, since another thread may change it: the channel count, the positional flag and the
   // registration below must agree.
   const Bool pos3d = positional;
   al.rate = f.rate;
   al.bytesPerSample = f.bytesPerSample;
   // OpenAL places mono buffers in space but plays stereo ones without position, so a positional
   // sound is mixed down.
   al.channels = pos3d ? 1 : f.channels;
   al.blockAlign = Byte(al.bytesPerSample * al.channels);
   // An even sample count lets each buffer take half in whole blocks. At 11025 Hz, 2205 samples
   // become 2206, or 1103 per buffer.
   al.queued = Int(al.blockAlign * ((samples + 1) & ~Long(1)));
   al.positional = pos3d;
   if(!Platform::SoundBuffersCreate(al.buffer) || !(al.source = Platform::SoundSourceCreate()))
   {
      al.del();
      return false;
   }
   if(pos3d)
   {
      Platform::SoundSourceFloat(al.source, Platform::SOUND_ROLLOFF, RolloffFactor);
      Platform::SoundSourceFloat(al.source, Platform::SOUND_RADIUS, SourceRadius);
      if(SoundEfxReady) RegisterPositional(al.source);
   }
   else Platform::SoundSourceRelative(al.source, true);
   // A new OpenAL source has default settings, so every parameter is uploaded again, and the time
   // bit seeks to the stored playTime.
   changed.fetch_or(SOUND_CHANGE_POS | SOUND_CHANGE_VEL | SOUND_CHANGE_RANGE | SOUND_CHANGE_VOLUME | SOUND_CHANGE_SPEED | SOUND_CHANGE_TIME);
   return true;
}

void SoundSource::applyChanges(const UInt bits)
{
   const UInt source = al.source;
   if(bits & SOUND_CHANGE_VOLUME)
   {
      Flt gain = SoundGroupState[group].volume * volume * SoundMasterVolume.load(std::memory_order_relaxed);
      const Byte c = curve;
      if(c == 0) gain *= fadeLevel;
      else if(c == 1) gain *= std::sqrt(std::max(Flt(fadeLevel), 0.f));
      if(al.channels == 2) gain *= StereoGain;
      Platform::SoundSourceFloat(source, Platform::SOUND_GAIN, gain);
   }
   // A non-positional source is relative to the listener and must stay at its origin, so position
   // and velocity are not sent for it.
   if(al.positional && (bits & SOUND_CHANGE_POS)) Platform::SoundSourceVec(source, Platform::SOUND_POSITION, pos[0], pos[1], pos[2]);
   if(al.positional && (bits & SOUND_CHANGE_VEL)) Platform::SoundSourceVec(source, Platform::SOUND_VELOCITY, vel[0], vel[1], vel[2]);
   if(bits & SOUND_CHANGE_RANGE) Platform::SoundSourceFloat(source, Platform::SOUND_REFERENCE_DISTANCE, std::max(Flt(effectiveRange), 0.f));
   if(bits & SOUND_CHANGE_SPEED) Platform::SoundSourceFloat(source, Platform::SOUND_PITCH, std::clamp(Flt(effectiveSpeed), 0.f, 2.f));
}

// The seek of a time change: whole blocks, toward zero.
void SoundSource::seekTo(const Flt seconds)
{
   const SoundStreamFormat &f = streamData.format;
   const Long block = f.blockAlign;
   Long p = std::llround(Dbl(block) * f.rate * seconds);
   // A position inside a block would swap channels or split samples. With blocks of 4, 10 becomes
   // 8 and -10 becomes -8.
   if(block) p -= p % block;
   const Long L = f.total;
   // A seek back from the end revives a sound that was about to stop. After a failed read before
   // the end the countdown goes on.
   if(countdown && L >= 0 && readPos >= L && p < L) countdown = 0;
   readPos = p;
}

void SoundSource::update(const Int scratch)
{
   if(finished.load(std::memory_order_acquire)) return;
   if(!al.source && !startSource()) return;
   const Flt timeRead = playTime.load();
   // The mask leaves SOUND_DELETE and SOUND_DELETE_FINISHED in place for the code that removes
   // records.
   const UInt bits = changed.fetch_and(~0xFFu, std::memory_order_acq_rel) & 0xFF;
   applyChanges(bits);
   // The seek comes before the fills because they read from readPos. Buffers already queued are
   // not dropped, so the old position is still heard until they run out.
   if(bits & SOUND_CHANGE_TIME) seekTo(timeRead);
   if(!started)
   {
      // Both buffers are queued before playback starts; with just one, the source could run dry
      // before the next pass.
      if(!fill(0, scratch) || !fill(1, scratch))
      {
         stop();
         return;
      }
      started = true;
      Platform::SoundSourcePlay(al.source);
      return;
   }
   Int refilled = 0;
   for(Int n = Platform::SoundSourceProcessed(al.source); n > 0; n--)
   {
      const UInt b = Platform::SoundSourceUnqueue(al.source);
      // A name that is neither buffer means the unqueue went wrong, and refilling on a guess could
      // overwrite a buffer still in use.
      if(b != al.buffer[0] && b != al.buffer[1])
      {
         stop();
         return;
      }
      if(!fill(b == al.buffer[0] ? 0 : 1, scratch))
      {
         stop();
         return;
      }
      refilled++;
   }
   // OpenAL stops a source that has played its whole queue, and queuing more does not restart it.
   if(refilled && !Platform::SoundSourcePlaying(al.source)) Platform::SoundSourcePlay(al.source); // it ran dry
   // A time written by a user meanwhile wins over the position heard.
   if(!(bits & (SOUND_CHANGE_TIME | SOUND_CHANGE_USER_TIME)))
   {
      Flt expected = timeRead;
      // The exchange fails if a setter stored a new time after timeRead was loaded, even when its
      // change bit is not up yet.
      playTime.compare_exchange_strong(expected, time());
   }
}

// n bytes of the stream from the read position, silence where the sound has not begun or has ended.
Int SoundSource::produce(Byte *const data, const Int n)
{
   SoundStream &s = streamData;
   const Long L = s.format.total;
   // 8-bit PCM is unsigned with its middle at 128; the wider formats are signed, with silence at
   // 0.
   const Byte silence = s.format.bytesPerSample == 1 ? 128 : 0;
   Int done = 0;
   // Each turn either adds bytes or sets countdown, and with countdown set the next turn fills the
   // rest with silence, so the loop ends. A read that gives less than asked just takes another
   // turn.
   while(done < n)
   {
      const Int rest = n - done;
      Long g = readPos;
      if(L >= 0)
      {
         if(loop && (g < 0 || g >= L)) readPos = g = Wrap(g, L);
         // An empty looping stream also comes here, since Wrap() gives 0 and 0 >= 0; without this
         // it would turn forever.
         if(g >= L && !countdown) countdown = 2;
      }
      if(countdown || g < 0)
      {
         // A negative position is a silent lead-in: at -400 with 1000 bytes wanted, 400 are
         // silence and 600 come from the stream's start.
         const Int quiet = countdown ? rest : Int(std::min<Long>(rest, -g));
         std::memset(data + done, silence, size_t(quiet));
         done += quiet;
         readPos += quiet;
         continue;
      }
      if(g != s.position && !s.seek(g))
      {
         countdown = 2;
         continue;
      }
      // Reading stops at the end so that the next turn can wrap. With L = 1000, g = 900 and 400
      // bytes to go, a loop reads 100 bytes, then 300 from position 0.
      const Int want = L < 0 ? rest : Int(std::min<Long>(rest, L - g));
      const Int got = s.read(data + done, want);
      if(got < 1)
      {
         countdown = 2;
         continue;
      }
      done += got;
      readPos += got;
   }
   return done;
}

void SoundSource::convert(Byte *const data, Int &bytes)const
{
   bytes = SoundConvertBlock(data, bytes, al.bytesPerSample, al.channels == 1 && streamData.format.channels == 2);
}

namespace {

// 3-byte samples put these values at odd addresses, which memcpy allows and a cast pointer would
// not.
[[gnu::always_inline]] inline Int  Get16(const Byte *p)      { Short v; std::memcpy(&v, p, 2); return v; }
[[gnu::always_inline]] inline void Put16(Byte *p, const Int v) { const Short s = Short(v); std::memcpy(p, &s, 2); }

// Each output lies at or before the input it comes from, and a vector step loads before it
// stores, so the loops below may run in place without the compiler's aliasing care.
#if defined(__clang__)
#define LOOP_INDEPENDENT _Pragma("clang loop vectorize(assume_safety)")
#else
#define LOOP_INDEPENDENT _Pragma("GCC ivdep")
#endif
template<Int Bps> [[gnu::always_inline]] inline Int Narrow(Byte *const data, const Int bytes)
{
   const Int samples = bytes / Bps;
LOOP_INDEPENDENT
   for(Int i = 0; i < samples; i++) Put16(data + 2 * i, Get16(data + i * Bps + Bps - 2));
   return samples * 2;
}

// The two channels are added as Int, so loud pairs cannot overflow 16 bits before the halving.
template<Int Bps> [[gnu::always_inline]] inline Int NarrowMix(Byte *const data, const Int bytes)
{
   const Int frames = bytes / (2 * Bps);
LOOP_INDEPENDENT
   for(Int i = 0; i < frames; i++) Put16(data + 2 * i, (Get16(data + 2 * Bps * i + Bps - 2) + Get16(data + 2 * Bps * i + 2 * Bps - 2)) / 2);
   return frames * 2;
}

[[gnu::always_inline]] inline Int Mix8(Byte *const data, const Int bytes)
{
   const Int frames = bytes / 2;
LOOP_INDEPENDENT
   for(Int i = 0; i < frames; i++) data[i] = Byte((Int(data[2 * i]) + data[2 * i + 1]) >> 1);
   return frames;
}

// Inlining is required here, not just faster: the loops take on the instruction set of the
// function they are inlined into, which is what makes ConvertAvx2 differ from ConvertBase.
[[gnu::always_inline]] inline Int Convert(Byte *const data, const Int bytes, const Int bytesPerSample, const Bool downMix)
{
   switch(bytesPerSample)
   {
      case 1 : return downMix ? Mix8(data, bytes) : bytes;
      case 2 : return downMix ? NarrowMix<2>(data, bytes) : bytes;
      case 3 : return downMix ? NarrowMix<3>(data, bytes) : Narrow<3>(data, bytes);
      default: return downMix ? NarrowMix<4>(data, bytes) : Narrow<4>(data, bytes);
   }
}

// The strided byte gathers vectorise well only with AVX2: a second build of the loops for it,
// chosen on first use (no load-time resolver, which the sanitizers cannot run).
__attribute__((target("avx2"))) Int ConvertAvx2(Byte *data, Int bytes, Int bytesPerSample, Bool downMix) { return Convert(data, bytes, bytesPerSample, downMix); }
Int ConvertBase(Byte *data, Int bytes, Int bytesPerSample, Bool downMix) { return Convert(data, bytes, bytesPerSample, downMix); }

} // namespace

Int SoundConvertBlock(Byte *const data, const Int bytes, const Int bytesPerSample, const Bool downMix)
{
   static Int (*const convert)(Byte *, Int, Int, Bool) = __builtin_cpu_supports("avx2") ? ConvertAvx2 : ConvertBase;
   return convert(data, bytes, bytesPerSample, downMix);
}

Bool SoundSource::fill(const Int buffer, const Int scratch)
{
   // The end takes several fills: the one that meets it sets 2 and pads with silence, the next
   // queues a silent buffer, and the one after returns false. By then the last real samples have
   // been played, so the stop cuts off nothing but silence.
   if(countdown == 1)
   {
      countdown = 0;
      return false;
   }
   if(countdown == 2) countdown = 1; // this buffer is silence
   const Bool downMix = al.channels == 1 && streamData.format.channels == 2;
   // al.queued counts output channels, so a down-mixed buffer needs twice its half in stream
   // bytes. 16-bit stereo at 48000 Hz to mono: queued is 19200, 19200 bytes are read, and 9600
   // remain after mixing.
   const Int n = downMix ? al.queued : al.queued / 2;
   alignas(16) Byte local[StackBlock];
   Byte *data = local;
   if(n > StackBlock)
   {
      SoundScratch &own = SoundScratchBuffers[scratch];
      if(own.size < n)
      {
         MemFree(own.data);
         own.data = MemAlloc(n);
         own.size = n;
      }
      data = static_cast<Byte *>(own.data);
   }
   const Long before = readPos;
   produce(data, n);
   if(filterActive)
   {
      const Flt a = std::max(Flt(SoundGroupState[group].lowPass), Flt(lowPass));
      // Still entered when the wanted amount is 0 but the one in effect is not, so the filter can
      // fade out instead of cutting off.
      if(a != 0 || lowPassState.amount != 0)
      {
         if(lastQueued == 255) lowPassState.amount = a; // the first buffer starts filtered, without a ramp
         LowPassProcess(lowPassState, data, n, streamData.format.bytesPerSample, streamData.format.channels, streamData.format.rate, a);
      }
      if(a <= 0) updateFilterActive();
      // Loaded once into a local, so a setter storing null between the test and the call does no
      // harm. The callback gets the filtered block.
      if(SoundPcmCallback *const callback = pcm) callback->data(data, n, streamData, before);
   }
   const Long L = streamData.format.total;
   if(loop && L >= 0) readPos = Wrap(readPos, L);
   lastQueued = Byte(buffer);
   Int bytes = n;
   // Must follow the filter and the callback, which work in the stream's own sample size and
   // channels; this changes both, and the byte count.
   convert(data, bytes);
   Platform::SoundBufferUpload(al.buffer[buffer], al.bytesPerSample < 2 ? 8 : 16, al.channels, data, bytes, al.rate);
   Platform::SoundSourceQueue(al.source, al.buffer[buffer]);
   return true;
}

SoundHandle &SoundHandle::create(const Str &name, const Byte group)
{
   del();
   if(!name.is() || !SoundInitialised) return *this;
   const ScopedSyncLock list(SoundListLock);
   SoundSource &s = SoundList.New();
   s.setFile(name, group);
   _source = &s;
   return *this;
}

void SoundHandle::del()
{
   if(_source && SoundInitialised)
   {
      // The record is not freed here, as the sound thread may be using it; the handle just forgets
      // it.
      _source->changed.fetch_or(SOUND_DELETE, std::memory_order_release);
      SoundWake.signal();
   }
   _source = nullptr;
}

Flt SoundHandle::remaining()
{
   if(!_source || !SoundInitialised) return 0;
   // Opened before the lock is taken, because stream() takes the same lock itself. The call inside
   // length() then returns at its first test without locking.
   _source->stream();
   const ScopedSyncLock guard(SoundStreamLock); // the sound thread's stop closes the stream under it
   // These are seconds of the stream, not adjusted for speed: 10 long with 4 played gives 6 even
   // at double speed.
   return _source->length() - _source->playTime.load();
}

void PlaySound(const Str &name)
{
   if(!SoundDeviceReady) return;
   {
      const ScopedSyncLock list(SoundListLock);
      SoundSource &s = SoundList.New();
      s.changed.fetch_or(SOUND_DELETE_FINISHED);
      // Group 4 is not scaled by Time.speed, so interface sounds keep their pitch when game time
      // slows.
      s.setFile(name, 4);
      if(s.volume != 1)
      {
         s.volume = 1;
         s.changed.fetch_or(SOUND_CHANGE_VOLUME);
      }
      if(s.speed != 1)
      {
         s.speed = 1;
         s.effectiveSpeed = s.effectiveSpeedOf(1);
         s.changed.fetch_or(SOUND_CHANGE_SPEED);
      }
      if(const Flt amount = s.lowPass; amount != 0)
      {
         s.lowPass = 0;
         if(amount > 0) s.updateFilterActive();
      }
      s.playing.store(true, std::memory_order_release);
   }
   // Signalled after the list lock is released, so the woken thread does not have to wait for it
   // here.
   SoundWake.signal();
}

} // namespace TG
