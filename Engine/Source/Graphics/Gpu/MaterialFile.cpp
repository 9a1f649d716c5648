// The "MTRL" reader: nineteen versions converted on the fly into the current record.
#include "Graphics/Gpu/Material.h"

#include "File/File.h"
#include "Misc/Color.h"
#include "Misc/Str.h"

#include <bit>

namespace TG {
namespace {

constexpr UInt VersionNewest = 18;
constexpr Int  NameUnits     = 1024;       // a name keeps at most NameUnits - 1 of its units
constexpr Int  C80Bytes      = 80;
constexpr Flt  Ext[9]        = {0.8f, 0.2f, 0.34f, 0.1f, 0.25f, 0.5f, 0.5f, 1.0f, 0.5f};

enum NAME_CODING : Byte {
   NAME_C80,                               // a zero-terminated 8-bit name in a fixed 80-byte field
   NAME_S8,                                // u32 byte count
   NAME_S32,                               // u32: top bit UTF-16, the low 31 bits count
   NAME_SLV,                               // the older signed varInt length, negative for UTF-16
   NAME_SV,                                // the signed varInt length, negative for UTF-16
};

// The image cache's lock for one whole read, so that a material's texture look-ups happen
// together; left on every way out. With unlocked loads the cache has no lock to take for it.
struct ImageCacheHold {
   const Bool held = !CacheUnlockedLoads();
   ImageCacheHold() { if(held) ImageCache.lock(); }
  ~ImageCacheHold() { if(held) ImageCache.unlock(); }
   ImageCacheHold(const ImageCacheHold &) = delete;
   ImageCacheHold &operator=(const ImageCacheHold &) = delete;
};

Flt GetFlt(File &f) { return std::bit_cast<Flt>(f.getUInt()); }

void GetFlts(File &f, Flt *dest, Int n)
{
   for(Int i = 0; i < n; i++) dest[i] = GetFlt(f);
}

// count units of one or two bytes; past the end the File fails at its end and the name is empty.
void GetUnits(File &f, const Long count, const Bool wide, Str &name)
{
   const Long width = wide ? 2 : 1;
   if(count <= 0 || !f.expectLeft(count * width)) return;
   const Int keep = Int(count < NameUnits - 1 ? count : NameUnits - 1);
   Char units[NameUnits];
   for(Int i = 0; i < keep; i++)
      units[i] = wide ? Char(f.getUShort()) : Char(f.getByte());
   units[keep] = 0;
   f.setPos(f.pos() + (count - keep) * width);
   if(f.ok()) name = Str(units);
}

Str GetName(File &f, const NAME_CODING coding)
{
   Str name;
   switch(coding)
   {
      case NAME_C80:
      {
         Byte field[C80Bytes];
         if(!f.get(field, C80Bytes)) return name;
         Char units[C80Bytes + 1];
         Int n = 0;
         for(; n < C80Bytes && field[n]; n++) units[n] = Char(field[n]);
         units[n] = 0;
         name = Str(units);
      } break;
      case NAME_S8 : GetUnits(f, Long(f.getUInt()), false, name); break;
      case NAME_S32:
      {
         const UInt word = f.getUInt();
         GetUnits(f, Long(word & 0x7FFFFFFFu), (word & 0x80000000u) != 0, name);
      } break;
      case NAME_SLV:
      case NAME_SV:
      {
         const Long length = coding == NAME_SV ? f.getVarInt() : f.getVarIntLegacy();
         GetUnits(f, length < 0 ? -length : length, length < 0, name);
      } break;
   }
   return name;
}

// Names in file order: a slot number, or -1 for one that is read and ignored.
struct NameList { const Int *slots; Int count; NAME_CODING coding; };

struct Reader {
   Material &m;
   File     &f;
   CChar    *folder;
   Bool      named[5] = {};                // the slot's name was not empty

   void names(const NameList &list)
   {
      for(Int i = 0; i < list.count; i++)
      {
         const Str name = GetName(f, list.coding);
         const Int slot = list.slots[i];
         if(slot < 0) continue;
         named[slot] = name.length() > 0;
         m.texture[slot].requireName(name.data(), folder); // an empty name releases the old one
      }
   }

   // Versions 14 to 18: the three bytes, the raw block, the names, then the extension part.
   void current(const UInt version)
   {
      static constexpr Int five[] = {0, 1, 2, 3, 4}, six[] = {0, 1, 2, 3, -1, 4};
      m.cull      = f.getByte();
      m.b1        = f.getByte();
      m.technique = f.getByte();
      GetFlts(f, m.param, 18);
      names(version == 14 ? NameList{six, 6, NAME_SV} : NameList{five, 5, NAME_SV});
      if(version < 16) return;
      m.extWord = f.getUInt();
      if(version == 16) return;
      GetFlts(f, m.ext, version == 17 ? 6 : 9);
   }

   // Versions 10 to 13.
   void older(const UInt version)
   {
      static constexpr Int six[] = {0, 1, 2, 3, -1, 4};
      m.cull      = f.getByte();
      m.technique = f.getByte();
      m.b1        = 0;
      Flt x = 0, y = 0;
      if(version == 13) GetFlts(f, m.param, 18);
      else
      {
         GetFlts(f, m.param, 7);           // P0..P3, P4..P6
         m.param[7] = 0;
         if(version == 12) GetFlts(f, &m.param[8], 10);
         else if(version == 11) { x = GetFlt(f); GetFlts(f, &m.param[10], 8); }
         else { x = GetFlt(f); y = GetFlt(f); GetFlts(f, &m.param[12], 6); }
      }
      names({six, 6, NAME_SV});
      const Bool slot2 = named[2];
      if(version == 11)
      {
         m.param[9] = slot2 ? 1 : 1 - x;
         m.param[8] = slot2 ? -x : 0;
      }
      else if(version == 10)
      {
         m.param[11] = slot2 ? 0.04f : y;
         m.param[9]  = slot2 ? 1 : 1 - x;
         m.param[8]  = 0;
         m.param[10] = 0;
      }
   }

   // Versions 0 to 9: an sRGB colour, slot 2 unknown.
   void srgb(const UInt version)
   {
      static constexpr Int eight[] = {0, 1, 3, -1, -1, 4, -1, -1}, six[] = {0, 1, 3, -1, -1, 4}, five[] = {0, 1, 3, -1, 4}, four[] = {0, 1, 3, -1};
      Flt *const p = m.param;
      Flt x = 0;
      const auto tail = [&](Bool p17) { // P12, P13, P14, (P17,) P16, P15, then y ignored
         GetFlts(f, &p[12], 3);
         if(p17) p[17] = GetFlt(f);
         p[16] = GetFlt(f);
         p[15] = GetFlt(f);
         GetFlt(f);
      };
      if(version >= 8)
      {
         m.cull      = f.getByte();
         m.technique = f.getByte();
         GetFlts(f, p, 7);
         x = GetFlt(f);
         GetFlt(f);                        // z
         tail(true);
         names({eight, 8, version == 9 ? NAME_SV : NAME_SLV});
      }
      else if(version >= 3)
      {
         GetFlts(f, p, 7);
         x = GetFlt(f);
         GetFlt(f);
         tail(version >= 4);
         if(version == 3) p[17] = 1;
         m.cull      = f.getByte();
         m.technique = f.getByte();
         if(version == 3) names({five, 5, NAME_S8});
         else if(version == 4) names({five, 5, NAME_S32});
         else if(version == 7) names({eight, 8, NAME_S32});
         else
         {
            names(version == 5 ? NameList{five, 5, NAME_S32} : NameList{six, 6, NAME_S32});
            GetName(f, NAME_S8);           // ignored
         }
      }
      else
      {
         f.getByte();                      // skipped
         GetFlts(f, p, 4);
         x = GetFlt(f);
         if(version == 2) GetFlt(f);       // z
         tail(false);
         m.cull = f.getByte();
         if(version >= 1) m.technique = f.getByte();
         else
         {
            const Byte old = f.getByte();
            m.technique = old == 1 ? 1 : old == 4 ? 2 : old == 5 ? 3 : 0;
         }
         p[4] = p[5] = p[6] = 0;
         p[17] = 1;
         if(m.technique == 2)              // blending kept its opacity in the colour's alpha
         {
            p[15] = p[3];
            p[3]  = 1;
         }
         names({four, 4, version == 0 ? NAME_C80 : NAME_S8});
         m.texture[4].clear();
      }
      for(Int i = 0; i < 3; i++) p[i] = SRGBToLinear(p[i]);
      p[7] = 0;
      m.b1 = 0;
      m.texture[2].clear();
      p[9]  = named[1] ? 1 : 1 - x;
      p[8]  = 0;
      p[11] = 0.04f;
      p[10] = 0;
      p[13] = 0;
   }
};

} // namespace

Bool Material::load(File &f, CChar *folder)
{
   extWord = 0;
   for(Int i = 0; i < 9; i++) ext[i] = Ext[i];
   {
      const ImageCacheHold hold;
      const UInt version = f.getVarUInt();
      if(f.ok() && version <= VersionNewest)
      {
         Reader r{*this, f, folder};
         if(version >= 14) r.current(version);
         else if(version >= 10) r.older(version);
         else r.srgb(version);
         if(f.ok())
         {
            validate();
            return true;
         }
      }
      // The textures taken so far go while the image cache is still held, with the defaults' values.
      reset();
   }
   return false;
}

} // namespace TG
