#pragma once
// SoundSource: one sound of the sound list. Any thread writes its parameters through the setters,
// each followed by its change bit; the update thread that owns the sound in a pass takes the bits,
// opens the stream on first use and streams it into OpenAL through two alternating buffers.
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"
#include "Sound/SoundStream.h"

#include <atomic>

namespace TG {

enum SOUND_CHANGE : UInt {
   SOUND_CHANGE_POS      = 0x01,
   SOUND_CHANGE_VEL      = 0x02,
   SOUND_CHANGE_RANGE    = 0x08,
   SOUND_CHANGE_VOLUME   = 0x10,
   SOUND_CHANGE_SPEED    = 0x20,
   SOUND_CHANGE_TIME     = 0x40,           // seek to the time field
   SOUND_CHANGE_USER_TIME= 0x80,           // a user wrote the time: the thread does not publish its own this update
   SOUND_DELETE          = 0x100,          // the sound thread removes the record
   SOUND_DELETE_FINISHED = 0x200,          // one-shot: the stop sets SOUND_DELETE
};

struct SoundPcmCallback {                  // sees every filled block, in the stream's own format
   virtual void data(Ptr data, Int size, const SoundStream &stream, Long pos) = 0; // pos: read position before the block
   virtual ~SoundPcmCallback() = default;
};

struct SoundLowPass {                      // a biquad per channel (two channels at most)
   Flt amount = 0;                         // in effect
   Flt z[2][2] = {};                       // [channel][state]
};

struct SoundAL {                           // the OpenAL part; only the update thread owning the sound touches it
   Byte bytesPerSample = 0;                // as the stream delivers
   Byte channels       = 0;                // output
   Byte blockAlign     = 0;                // bytes per sample × output channels
   Int  rate           = 0;
   Int  queued         = 0;                // bytes of both buffers together, in the stream's sample size
   Bool positional     = false;
   UInt buffer[2]      = {};
   UInt source         = 0;

   void del();                             // source stopped, detached, unregistered and deleted with both buffers
};

template<typename T> struct SoundShared : std::atomic<T> { // a value written whole by one thread and read by another
   SoundShared(T v = T()) : std::atomic<T>(v) {}
   operator T()const { return this->load(std::memory_order_relaxed); }
   SoundShared &operator=(T v) { this->store(v, std::memory_order_relaxed); return *this; }
};

struct SoundSource {
   SoundSource() = default;
  ~SoundSource();
   SoundSource(const SoundSource &) = delete;
   SoundSource &operator=(const SoundSource &) = delete;

   // Setters, any thread: the value, then its change bit, then the sound thread's wake.
   void play       (Bool on = true);
   void setLoop    (Bool on);
   void setPositional(Bool on);            // before the sound starts: it decides the output channels
   void setPos     (const Vec &pos);
   void setVel     (const Vec &vel);
   void setRange   (Flt range);
   void setVolume  (Flt volume);
   void setSpeed   (Flt speed);
   void setTime    (Flt seconds);          // a seek
   void setFade    (Flt level, Flt speed); // level 0..1 now, then speed per second
   void setCurve   (Byte curve);           // 0 linear, 1 square root, other values ignore the fade
   void setLowPass (Flt amount);           // 0..1
   void setPcmCallback(SoundPcmCallback *callback); // null: none; not owned
   Bool setUserStream(SoundUserStream *user);       // before the first update; the record then owns it; false when already opened

   void   setFile (const Str &name, Byte group); // under SoundListLock, on a new record
   SoundStream &stream();                  // opened on first use
   Flt    length  ();                      // seconds of the whole stream, 0 when not known
   Long   rawPos  ();                      // stream byte of the sample being heard
   Flt    time    ();                      // seconds of rawPos
   void   stop    ();                      // finished; OpenAL objects and stream released, parameters reset
   Bool   fill    (Int buffer, Int scratch); // one buffer filled and queued; false: the sound must stop
   void   update  (Int scratch);           // the per-sound step of a pass
   void   updateFilterActive();
   Flt    effectiveSpeedOf(Flt speed)const; // × the time speed in groups 0 and 3

   SoundShared<Bool> playing{false};
   Bool              started = false;
   SoundShared<Bool> loop{false};
   SoundShared<Bool> positional{false};
   std::atomic<Bool> streamOpened{false};
   std::atomic<Bool> finished{false};
   SoundShared<Bool> filterActive{false};
   Byte              lastQueued = 255;     // 0 or 1; 255 = none
   Byte              countdown = 0;        // 2 at the end or after a failure: one silent buffer, then the stop
   SoundShared<Byte> group{0};
   SoundShared<Byte> curve{0};
   Bool              virtualOpen = false;  // a virtual sound whose stream opens after the list lock is left
   std::atomic<UInt> changed{0};           // SOUND_CHANGE bits
   Long              readPos = 0;          // next stream byte to read, in the stream's format
   SoundShared<SoundPcmCallback *> pcm{nullptr};
   SoundShared<Flt>  volume{1}, speed{1}, effectiveSpeed{1}, range{1}, effectiveRange{1};
   std::atomic<Flt>  playTime{0};          // seconds; users write it with SOUND_CHANGE_TIME, the thread publishes it
   SoundShared<Flt>  fadeLevel{1}, fadeSpeed{0};
   Flt               priority = -1;        // computed by each pass
   SoundShared<Flt>  pos[3]{0, 0, 0}, vel[3]{0, 0, 0};
   SoundLowPass      lowPassState;
   SoundShared<Flt>  lowPass{0};
   Str               file;                 // empty: a user stream
   SoundStream       streamData;           // opened on first use through stream()
   SoundAL           al;

private:
   void markChanged(UInt bits);
   void reset();
   Bool startSource();                     // step 1 of the update; false when the sound stopped
   void applyChanges(UInt bits);
   void seekTo      (Flt seconds);         // the read position of a time change
   Int  produce(Byte *data, Int n);        // the stream bytes of one fill, silence included
   void convert(Byte *data, Int &bytes)const; // to 8- or 16-bit, down-mixed when mono output takes stereo
};

struct SoundHandle {                       // owns one record of the sound list; the sound thread destroys it
   SoundHandle() = default;
  ~SoundHandle() { del(); }
   SoundHandle(const SoundHandle &) = delete;
   SoundHandle &operator=(const SoundHandle &) = delete;

   SoundHandle &create(const Str &name, Byte group = 0); // not playing yet; nothing while sound is not initialised
   void  del      ();                      // the record's delete bit; the handle null
   Flt   remaining();                      // seconds left, 0 without a record
   void  swap     (SoundHandle &h) { SoundSource *const s = _source; _source = h._source; h._source = s; } // the records change owners
   SoundSource *source()const { return _source; }
   SoundSource *operator->()const { return _source; }

private:
   SoundSource *_source = nullptr;
};

void PlaySound(const Str &name);           // a one-shot interface sound in group 4; nothing without a device
// In place: 3- and 4-byte samples to their upper two bytes, then stereo pairs halved into mono
// (16 bits toward zero, 8 bits >> 1). The byte count after.
Int  SoundConvertBlock(Byte *data, Int bytes, Int bytesPerSample, Bool downMix);

void LowPassCoefs  (Flt amount, Int rate, Flt coefs[5]); // b0, b1, b2, a1, a2
void LowPassProcess(SoundLowPass &state, Ptr data, Int bytes, Int bytesPerSample, Int channels, Int rate, Flt newAmount);

} // namespace TG
