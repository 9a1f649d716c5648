/*
 * Builds image files in an in-memory File and returns their bytes: magic and version first, then
 * the header in that version's field order, then the pixel data as given, whose length is not
 * compared with the header.
 */
#include "ImgFixtures.h"

#include "File/File.h"

namespace TG::ImgFixtures {

namespace {

// Rewinds before reading, as writing has left the position at the end.
Bytes Take(File &f)
{
   Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

// Four bytes of magic are put, so a three-letter literal brings its closing zero along.
void Begin(File &f, const char *magic, const std::uint32_t version)
{
   f.writeMemBlocks(65536);
   f.put(magic, 4);
   f.putVarUInt(version);
}

// width, height, depth as 32-bit integers, then type, mode and mip count
void PutIMGHeader(File &f, const Header &h)
{
   f.putUInt(UInt(h.width)).putUInt(UInt(h.height)).putUInt(UInt(h.depth));
   f.putByte(h.type).putByte(h.mode).putByte(h.mips);
}

} // namespace

Bytes IMG(const std::uint32_t version, const Header &header, const Bytes &data)
{
   File f;
   Begin(f, "IMG", version);
   PutIMGHeader(f, header);
   f.put(data.data(), Int(data.size()));
   return Take(f);
}

Bytes GFX(const std::uint32_t version, const Header &header, const Bytes &data)
{
   File f;
   Begin(f, "GFX", version);
   if(version >= 3) PutIMGHeader(f, header);
   else {
      f.putByte(0).putUInt(UInt(header.width)).putUInt(UInt(header.height));
      if(version >= 1) f.putUInt(UInt(header.depth));
      f.putByte(0).putByte(header.type);
      if(version == 0) f.putByte(header.mips).putByte(header.mode);
      else             f.putByte(header.mode).putByte(header.mips);
   }
   f.put(data.data(), Int(data.size()));
   return Take(f);
}

} // namespace TG::ImgFixtures
