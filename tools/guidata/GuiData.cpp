#include "GuiData.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG::GuiData {

namespace {

Bytes Take(File &f)
{
   Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

void Begin(File &f, const char *magic, const std::uint32_t version)
{
   f.writeMemBlocks(65536);
   f.put(magic, 4);
   f.putVarUInt(version);
}

void PutFloat(File &f, const float v)
{
   UInt bits;
   std::memcpy(&bits, &v, 4);
   f.putUInt(bits);
}

template<size_t N> void PutFloats(File &f, const std::array<float, N> &v) { for(float x : v) PutFloat(f, x); }

Str ToStr(const std::u16string &s)
{
   Str out;
   for(char16_t c : s) out += Char(c);
   return out;
}

// The older length: a positive count of bytes stored with the sign bit as count - 1, a count of
// UTF-16 units as a plain positive number, which putVarInt writes from the negated stored length.
void PutStrLegacy(File &f, const std::u16string &name)
{
   bool wide = false;
   for(char16_t c : name) wide |= c > 255;
   const Int length = Int(name.size());
   f.putVarInt(wide ? length : -length);
   for(char16_t c : name)
   {
      f.putByte(Byte(c));
      if(wide) f.putByte(Byte(c >> 8));
   }
}

void PutName(File &f, const std::uint32_t version, const std::u16string &name)
{
   if(version >= 2)      f.putStr(ToStr(name));
   else if(version == 1) PutStrLegacy(f, name);
   else                  f.putStrFixedCount(ToStr(name));
}

} // namespace

Bytes PanelImage(const std::uint32_t version, const PanelImageFields &p, const Bytes &image)
{
   File f;
   Begin(f, "PIMG", version);
   f.putByte(p.uniformColumns).putByte(p.extend).putByte(p.extendRelativeX).putByte(p.extendRelativeY);
   PutFloats(f, p.borders);
   PutFloat(f, p.top);
   PutFloat(f, p.bottom);
   PutFloats(f, p.texColumns);
   PutFloat(f, p.texTop);
   PutFloat(f, p.texBottom);
   PutFloats(f, p.minSize);
   PutFloats(f, p.extendSize);
   PutFloats(f, p.reserved);
   if(version >= 1) PutFloats(f, p.innerPadding);
   f.put(image.data(), Int(image.size()));
   return Take(f);
}

Bytes AtlasName(const std::uint32_t version, const std::u16string &name)
{
   File f;
   f.writeMemBlocks(256);
   PutName(f, version, name);
   return Take(f);
}

Bytes ImageAtlas(const std::uint32_t version, const std::vector<AtlasPart> &parts, const std::vector<Bytes> &images,
                 const long long imageCount)
{
   File f;
   Begin(f, "IMGA", version);
   f.putVarUInt(UInt(parts.size()));
   for(const AtlasPart &p : parts)
   {
      f.putByte(p.index);
      if(version >= 1) f.putByte(p.flag);
      for(std::uint32_t v : p.area) f.putUInt(v);
      for(const auto &pair : p.extra) f.putUInt(pair[0]).putUInt(pair[1]);
      PutName(f, version, p.name);
   }
   const UInt count = imageCount >= 0 ? UInt(imageCount) : UInt(images.size());
   if(version == 0) f.putUInt(count);
   else             f.putVarUInt(count);
   for(const Bytes &b : images) f.put(b.data(), Int(b.size()));
   return Take(f);
}

Bytes Image(const int w, const int h, const PixelFunc pixel, const int mips)
{
   TG::Image image;
   if(!image.createEx(w, h, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, mips, 1, nullptr, 0)) return {};
   for(int mip = 0; mip < image.mips; mip++)
   {
      if(!image.lock(LOCK_WRITE, mip)) return {};
      for(int y = 0; y < image.lockH; y++)
         for(int x = 0; x < image.lockW; x++)
         {
            const std::array<std::uint8_t, 4> c = pixel(x, y);
            image.setPixel(x, y, UInt(c[0]) | UInt(c[1]) << 8 | UInt(c[2]) << 16 | UInt(c[3]) << 24);
         }
      image.unlock();
   }
   File f;
   f.writeMemBlocks(65536);
   return image.save(f) ? Take(f) : Bytes{};
}

} // namespace TG::GuiData
