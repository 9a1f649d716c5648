// SoundStream::openFile over any bytes in memory, then reads, a seek and reads again: every kind
// the first bytes can choose. Anything but a clean open or refusal and reads that end, a crash, a
// sanitizer report or an allocation beyond what the bytes can hold, is a finding.
#include "File/File.h"
#include "Sound/SoundStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace TG;

namespace {

constexpr Int ReadLimit = 4 << 20; // PCM bytes read per input: long enough for every decoder path

void ReadSome(SoundStream &s, Byte *buffer, Int chunk)
{
   for(Int total = 0, n; total < ReadLimit && (n = s.read(buffer, chunk)) > 0;) total += n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Bool ready = (SoundStreamCallbacksFill(), true);
   (void)ready;
   SoundStream s;
   File memory(data, Long(size));
   s.file.swap(memory);
   if(!s.openFile()) return 0;
   static Byte buffer[65536];
   const Int chunk = size ? Int(data[size - 1]) * 64 + 4 : 4096;
   ReadSome(s, buffer, chunk);
   Long to = 0;
   if(size >= 8) std::memcpy(&to, data + size - 8, 4);
   if(s.format.total > 0) to %= s.format.total + 1;
   if(s.seek(to)) ReadSome(s, buffer, chunk);
   s.seek(-1);
   return 0;
}
