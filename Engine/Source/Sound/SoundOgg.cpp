/*
 * Connects libvorbisfile and libopusfile to the engine File. The callbacks find the File through
 * the decoder passed as their source, and the call tables are loaded on first use.
 * SoundStreamCallbacksFill has to run before a stream is opened with the callback tables, which
 * are empty until then.
 */
#include "Sound/SoundOgg.h"

#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/LibraryCalls.h"

#include <climits>

namespace TG {

ov_callbacks      VorbisCallbacks{};
OpusFileCallbacks OpusCallbacks{};

namespace {
// The source must have been passed as a SoundDecoder pointer, as the cast from an untyped pointer
// adjusts nothing.
File &SourceFile(Ptr source) { return *static_cast<SoundDecoder *>(source)->file; }

// Debian's libvorbisfile3 and libopusfile0, the runtimes of the -dev packages whose headers this
// file is built against.
constexpr const char *VorbisFileLibrary = "libvorbisfile.so.3";
constexpr const char *OpusFileLibrary   = "libopusfile.so.0";
} // namespace

const VorbisFileCalls *VorbisFile()
{
   // The static is set once, so a failed load is remembered as null and not tried again.
   static const VorbisFileCalls *const loaded = OpenLibraryCalls<VorbisFileCalls>(VorbisFileLibrary, "Ogg Vorbis", "Ogg Vorbis streams are not read");
   return loaded;
}

const OpusFileCalls *OpusFile()
{
   static const OpusFileCalls *const loaded = OpenLibraryCalls<OpusFileCalls>(OpusFileLibrary, "Ogg Opus", "Ogg Opus streams are not read");
   return loaded;
}

// The result counts bytes, which equals items for the size of 1 that libvorbisfile passes.
size_t OggRead(Ptr dest, size_t size, size_t count, Ptr source)
{
   const size_t want = size * count;
   if(!want) return 0;
   const Int n = want > size_t(INT_MAX) ? INT_MAX : Int(want);
   const Int got = SourceFile(source).readBytes(dest, n);
   return got > 0 ? size_t(got) : 0;
}

int OggSeek(Ptr source, ogg_int64_t offset, int whence)
{
   File &f = SourceFile(source);
   Long to;
   switch(whence)
   {
      case 0 : to = offset; break;
      case 1 : to = f.pos() + offset; break;
      case 2 : to = f.size() + offset; break;
      default: return -1;
   }
   // The end itself is a valid target.
   if(to < 0 || to > f.size()) return -1;
   return f.setPos(to) ? 0 : -1;
}

long OggTell(Ptr source) { return long(SourceFile(source).pos()); }

int OpusRead(Ptr source, unsigned char *dest, int size)
{
   if(size <= 0) return 0;
   const Int got = SourceFile(source).readBytes(dest, size);
   return got > 0 ? got : 0;
}

opus_int64 OpusTell(Ptr source) { return SourceFile(source).pos(); }

void SoundStreamCallbacksFill()
{
   // The close entries are null, so neither library closes the File; the two structs order tell
   // and close differently.
   VorbisCallbacks = {OggRead, OggSeek, nullptr, OggTell};
   OpusCallbacks   = {OpusRead, OggSeek, OpusTell, nullptr};
}

} // namespace TG
