// The WebM opener over any bytes in memory that start with the EBML magic: the segment index, the
// track choice, the codec headers, then reads in the input's chunk size, a seek and reads again.
// A crash, a sanitizer report, a read that never ends or an allocation beyond what the bytes can
// hold is a finding.
#include "File/File.h"
#include "Sound/SoundStream.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

using namespace TG;

namespace {

constexpr Int ReadLimit = 4 << 20; // PCM bytes read per input

void ReadSome(SoundStream &s, Byte *buffer, Int chunk)
{
   for(Int total = 0, n; total < ReadLimit && (n = s.read(buffer, chunk)) > 0;) total += n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   static const Byte magic[4] = {0x1A, 0x45, 0xDF, 0xA3};
   if(size < 4 || std::memcmp(data, magic, 4)) return 0;
   SoundStream s;
   File memory(data, Long(size));
   s.file.swap(memory);
   if(!s.openFile()) return 0;
   static Byte buffer[65536];
   // Chunks up to 64 KiB reach the Opus path that decodes straight into the caller's buffer.
   const Int chunk = Int(data[size - 1]) * 256 + 4;
   ReadSome(s, buffer, chunk);
   Long to = 0;
   if(size >= 8) std::memcpy(&to, data + size - 8, 4);
   if(s.format.total > 0) to %= s.format.total + 1;
   if(s.seek(to)) ReadSome(s, buffer, chunk);
   s.seek(-1);
   return 0;
}
