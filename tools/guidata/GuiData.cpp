#include "GuiData.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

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

Bytes Font(const std::uint32_t version, const FontFields &p)
{
   File f;
   Begin(f, "FONT", version);
   if(version >= 4) f.putByte(p.subPixel).putByte(p.height).putByte(p.paddingLeft).putByte(p.paddingTop).putByte(p.paddingRight).putByte(p.paddingBottom);
   else
   {
      if(version >= 2) f.putByte(p.subPixel);
      f.putByte(p.height).putByte(p.paddingLeft).putByte(p.paddingRight);
      if(version >= 1) f.putByte(p.paddingTop).putByte(p.paddingBottom);
   }
   const UInt sheets = p.sheetCount >= 0 ? UInt(p.sheetCount) : UInt(p.sheets.size());
   const UInt glyphs = p.glyphCount >= 0 ? UInt(p.glyphCount) : UInt(p.glyphs.size());
   const auto putGlyphs = [&]() {
      if(version >= 3) f.putVarUInt(glyphs);
      else             f.putUInt(glyphs);
      for(const FontGlyphRec &g : p.glyphs)
      {
         f.putByte(Byte(g.chr)).putByte(Byte(g.chr >> 8)).putByte(g.sheet);
         if(version >= 5)
         {
            f.putByte(g.top).putByte(g.width).putByte(g.height).putByte(g.boxWidth).putByte(g.boxHeight);
            for(std::uint8_t v : g.left)  f.putByte(v);
            for(std::uint8_t v : g.right) f.putByte(v);
         }
         else
         {
            if(version >= 3) f.putByte(g.top).putByte(g.width).putByte(g.height);
            else             f.putByte(g.width);
            for(int k = 0; k < 8; k++) f.putByte(g.left[size_t(k)]).putByte(g.right[size_t(k)]);
            if(version >= 3) f.putByte(0).putByte(0);
         }
         PutFloats(f, g.tex);
      }
   };
   const auto putSheets = [&]() {
      for(const Bytes &s : p.sheets)
      {
         const size_t skip = version >= 5 && s.size() >= 4 ? 4 : 0;
         f.put(s.data() + skip, Int(s.size() - skip));
      }
   };
   if(version >= 3) f.putVarUInt(sheets);
   else             f.putUInt(sheets);
   if(version >= 5) { putSheets(); putGlyphs(); }
   else             { putGlyphs(); putSheets(); }
   return Take(f);
}

Bytes TextStyle(const std::uint32_t version, const TextStyleFields &p)
{
   File f;
   Begin(f, "TXDS", version);
   f.putByte(p.spacing).putByte(p.shadow);
   const auto &c = p.color;
   if(version >= 3)
   {
      f.putByte(p.shade).putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
      if(version == 4) for(std::uint8_t v : p.selectionColor) f.putByte(v);
   }
   else
   {
      f.putByte(version == 0 ? 0 : p.shade).putByte(0);
      if(version == 2) f.putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
      else             f.putByte(c[2]).putByte(c[1]).putByte(c[0]).putByte(c[3]);
   }
   PutFloats(f, p.align);
   PutFloats(f, p.size);
   PutFloat(f, p.space);
   PutFloat(f, p.lineSpacing);
   const Str name = ToStr(p.font);
   if(version == 0)
   {
      f.putUInt(UInt(p.font.size()));
      for(char16_t u : p.font) f.putByte(Byte(u));
      f.putByte(0);                        // the stored terminator
   }
   else if(version < 4) f.putStrFixedCount(name);
   else                 f.putResourceName(name.data());
   return Take(f);
}

Bytes Panel(const std::uint32_t version, const PanelFields &p)
{
   File f;
   Begin(f, "GSTL", version);
   const auto color = [&](const std::array<std::uint8_t, 4> &c) {
      if(version <= 2) f.putByte(c[2]).putByte(c[1]).putByte(c[0]).putByte(c[3]);
      else             f.putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
   };
   const auto vec2 = [&](const float x, const float y) { PutFloat(f, x); PutFloat(f, y); };
   const auto unused = [&](const int n) { for(int i = 0; i < n; i++) f.putByte(0); };
   const auto cornerCentre = [&]() { vec2(p.topCornerOffset[0] + p.topCornerHeight / 2, p.topCornerOffset[1] + p.topCornerHeight / 2); };
   std::vector<PanelSlot> order;
   if(version >= 7)
   {
      f.putByte(p.centerStretch).putByte(p.shadowShifted).putByte(p.shadowOpacity);
      if(version >= 8) f.putByte(p.imageMode);
      for(const auto *c : {&p.centerColor, &p.barColor, &p.borderColor, &p.imageColor, &p.blurColor}) color(*c);
      for(float v : {p.shadowSize, p.shadowOffset, p.centerScale, p.barHeight, p.borderSize, p.imageMinScale, p.topHeight,
                     p.bottomHeight, p.sideWidth, p.topCornerHeight, p.bottomCornerHeight, p.topOffset, p.bottomOffset}) PutFloat(f, v);
      PutFloats(f, p.sideOffset); PutFloats(f, p.topCornerOffset); PutFloats(f, p.bottomCornerOffset);
      order = {PANEL_CENTER, PANEL_BAR, PANEL_BORDER, PANEL_TOP, PANEL_BOTTOM, PANEL_SIDE, PANEL_TOP_CORNER, PANEL_BOTTOM_CORNER, PANEL_IMAGE};
   }
   else if(version >= 5)
   {
      f.putByte(p.centerStretch).putByte(p.barFromTop).putByte(p.shadowShifted).putByte(p.shadowOpacity);
      for(const auto *c : {&p.centerColor, &p.borderColor, &p.imageColor, &p.blurColor}) color(*c);
      for(float v : {p.shadowSize, p.shadowOffset, -p.borderSize, p.centerScale, p.topHeight, p.bottomHeight, p.sideWidth,
                     p.topCornerHeight, p.bottomCornerHeight}) PutFloat(f, v);
      PutFloat(f, p.topOffset + p.topHeight / 2);
      PutFloat(f, p.bottomOffset - p.bottomHeight / 2);
      vec2(p.sideOffset[0] + p.sideWidth / 2, p.sideOffset[1]);
      cornerCentre();
      vec2(p.bottomCornerOffset[0] + p.bottomCornerHeight / 2, p.bottomCornerOffset[1] - p.bottomCornerHeight / 2);
      order = {PANEL_CENTER, PANEL_BORDER, PANEL_TOP, PANEL_BOTTOM, PANEL_SIDE, PANEL_TOP_CORNER, PANEL_BOTTOM_CORNER, PANEL_IMAGE};
   }
   else if(version >= 2)
   {
      f.putByte(p.centerStretch).putByte(p.shadowOpacity);
      for(const auto *c : {&p.centerColor, &p.borderColor, &p.blurColor}) color(*c);
      for(float v : {p.shadowFactor, p.shadowSize, -p.borderSize, p.centerScale, p.topCornerHeight, p.topHeight}) PutFloat(f, v);
      if(version == 4)
      {
         PutFloat(f, p.bottomHeight); PutFloat(f, p.sideWidth);
         cornerCentre();
         unused(4);
         PutFloat(f, p.topOffset + p.topHeight / 2);
         unused(4);
         PutFloat(f, p.bottomOffset - p.bottomHeight / 2);
         vec2(p.sideOffset[0] + p.sideWidth / 2, p.sideOffset[1]);
         order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER, PANEL_BOTTOM, PANEL_SIDE};
      }
      else
      {
         cornerCentre();
         unused(4);
         PutFloat(f, p.topOffset + p.topHeight / 2);
         order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER};
      }
   }
   else
   {
      f.putByte(p.shadowOpacity).putByte(p.centerStretch);
      unused(2);
      color(p.centerColor); color(p.borderColor);
      if(version == 1) color(p.blurColor);
      for(float v : {p.centerScale, p.size, p.shadowSize, p.shadowFactor}) PutFloat(f, v);
      order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER};
   }
   for(const PanelSlot s : order)
   {
      const std::u16string &name = p.names[size_t(s)];
      if(version >= 6)
      {
         UID id;
         std::memcpy(id.b, p.ids[size_t(s)].data(), 16);
         f.putID16(id);
      }
      else if(version == 5) f.putResourceName(ToStr(name).data());
      else if(version == 4) PutStrLegacy(f, name);
      else if(version >= 2) f.putStrFixedCount(ToStr(name));
      else
      {
         f.putUInt(UInt(name.size()));
         for(char16_t u : name) f.putByte(Byte(u));
         f.putByte(0);                     // the stored terminator
      }
   }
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
