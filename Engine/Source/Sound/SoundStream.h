#pragma once
// SoundStream: one sound file turned into little-endian PCM readable from any byte. The format is
// told by the first four bytes, never by the name. Used by one thread at a time; a sound moves its
// stream into its own record once it opened, and the move re-points every decoder at the new File.
#include "File/File.h"
#include "Misc/Base.h"

namespace TG {

struct Str;

enum SOUND_STREAM_KIND : Byte {
   SOUND_STREAM_NONE        = 0,
   SOUND_STREAM_PCM         = 1,   // read straight from the file at the data offset
   SOUND_STREAM_FLAC        = 2,
   SOUND_STREAM_OGG_VORBIS  = 3,
   SOUND_STREAM_OGG_OPUS    = 4,
   SOUND_STREAM_WEBM_VORBIS = 5,
   SOUND_STREAM_WEBM_OPUS   = 6,
   SOUND_STREAM_SND_OPUS    = 8,   // the engine's SND file with Opus packets
   SOUND_STREAM_MP3         = 9,
   SOUND_STREAM_USER        = 11,
};

struct SoundStreamFormat {         // copied as one record by the sound bank
   Byte bytesPerSample = 0;        // 1 to 4
   Byte channels       = 0;
   Byte blockAlign     = 0;        // bytes per sample × channels
   Int  rate           = 0;        // samples per second
   Int  bitRate        = 0;        // bits per second of the file
   Long total          = 0;        // PCM bytes of the whole stream; negative when not known
};

struct SoundUserStream {           // PCM delivered by code; the stream owns it once opened over it
   virtual Bool info(Int &bits, Int &channels, Int &rate, Long &total, Int &bitRate) = 0; // total and bit rate arrive as -1
   virtual Bool seek(Long pos) = 0;                                                       // a PCM byte position
   virtual Int  read(Ptr data, Int size) = 0;                                             // bytes delivered
   virtual ~SoundUserStream() = default;
   virtual Int  queueMs() { return 0; }                                                   // preferred queue length, 0 = none
};

struct SoundDecoder {              // every decoder object reads the stream's File through this reference
   File *file = nullptr;
   virtual ~SoundDecoder() = default;
};

struct SoundStream {
   SoundStream() = default;
  ~SoundStream() { del(); }
   SoundStream(const SoundStream &) = delete;
   SoundStream &operator=(const SoundStream &) = delete;
   SoundStream(SoundStream &&s) noexcept { take(s); }
   SoundStream &operator=(SoundStream &&s) noexcept;     // the old stream closed; s is left closed

   Bool open(const Str &name);                           // closes first; false leaves it closed
   Bool open(SoundUserStream *user);                     // kind 11 over the object, which the stream then owns (deleted on failure)
   Bool openFile();                                      // the format read from what 'file' already holds (memory files, the bank)
   Int  read(Ptr data, Int size);                        // up to size bytes from the position; 0 or less: nothing more
   Bool seek(Long pos);                                  // a PCM byte position
   void del ();                                          // decoder, file and bank entry released, format cleared

   Byte              kind       = SOUND_STREAM_NONE;
   Long              dataOffset = 0;                     // kind 1: file position of the first PCM byte
   SoundDecoder     *decoder    = nullptr;               // the kind's decoder; null for kinds 0, 1 and 11
   Long              position   = 0;                     // PCM byte position of the next read
   File              file;
   SoundStreamFormat format;
   SoundUserStream  *user       = nullptr;
   Ptr               bankEntry  = nullptr;               // the sound bank entry this stream reads from

private:
   void take       (SoundStream &s);
   Bool openRiff   ();
   Bool openOgg    ();
   Bool openFlac   ();
   Bool fail       ();                                   // del, then false
   Int  readKind   (Ptr data, Int size);
   Bool seekKind   (Long pos);
};

void SoundStreamCallbacksFill();                         // the Ogg callback tables; once at start-up, before InitPre

// The sound bank's side of an open (Sound/SoundBank.h) and the WebM reader.
extern thread_local Bool SoundBankDecoding;              // set while a thread decodes for the sound bank
Bool SoundBankOpen   (SoundStream &stream, const Str &name); // a bank hit makes the stream kind 1 over the entry's data
void SoundBankRelease(Ptr entry);
Bool OpenWebmStream  (SoundStream &stream);              // after the EBML magic

} // namespace TG
