// Pak::loadMem with and without ranges, find, and File::readPakFile whole and streamed.
#include "File/File.h"
#include "File/Pak.h"
#include "Memory/Memc.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace TG;

namespace {

constexpr Int MostEntries = 256;

// Climbs the parent links and puts each name in front, so entry "b" under "a" gives "b", then
// "a/b". A negative parent ends the climb, and the 64-step limit ends one whose links form a loop.
std::u16string PathOf(const Pak &pak, Int index)
{
   std::u16string path;
   for(Int depth = 0; index >= 0 && depth < 64; depth++)
   {
      const PakEntry &e = pak.entries[index];
      path = std::u16string(e.name) + (path.empty() ? u"" : u"/") + path;
      index = e.parent;
   }
   return path;
}

// A short read ends the loop, at the end of the data or on failure. The piece must not exceed the
// 4096-byte buffer.
void ReadToEnd(File &f, Int piece)
{
   Byte buffer[4096];
   while(f.readBytes(buffer, piece) == piece) {}
}

void Walk(const Pak &pak)
{
   File f;
   for(Int i = 0; i < pak.entries.elms() && i < MostEntries; i++)
   {
      const PakEntry &e = pak.entries[i];
      pak.find(PathOf(pak, i).c_str());
      if(e.childCount || e.removed()) continue;
      Bool processed = false;
      if(f.readPakFile(e, pak, nullptr, &processed, false)) ReadToEnd(f, 4096);
      if(f.readPakFile(e, pak, nullptr, &processed, true)) ReadToEnd(f, 1000);
   }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   Pak plain;
   // Relies on the order of the result codes: PAK_TRUNCATED and those above it still get walked.
   if(plain.loadMem(data, Long(size)) >= PAK_TRUNCATED) Walk(plain);
   Memc<FileRange> ranges;
   Pak ranged;
   ranged.loadMem(data, Long(size), nullptr, ranges);
   return 0;
}
