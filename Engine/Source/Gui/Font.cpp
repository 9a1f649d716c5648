#include "Gui/Font.h"

#include "File/Cache.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "File/Pak.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Misc/Color.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/UID.h"

#include <cstring>

namespace TG {

Cache FontCache("Font");
const Pak *GuiEmojiPak = nullptr;

namespace {

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool FontCacheClosed = false;

Bool LoadFont(const Ptr elm, const Str &name) { return static_cast<Font *>(elm)->load(name); }

// Built after the cache in this module, so destroyed before it.
struct FontCacheSetup {
   FontCacheSetup()
   {
      FontCache.setType<Font>(LoadFont);
   }
  ~FontCacheSetup() { FontCacheClosed = true; }
} const Setup;

struct NonLetterBits {
   UInt bits[65536 / 32] = {};
   NonLetterBits() { for(Int c = 0; c < 0x10000; c++) if(CharFlag(Char(c)) & CHARF_NON_LETTER) bits[c >> 5] |= 1u << (c & 31); }
};

constexpr Int  GlyphBytesNew = 40;         // versions 3 to 6
constexpr Int  GlyphBytesOld = 36;         // versions 0 to 2
constexpr Long SheetBodyMin  = 16;         // a version varUInt and the 15 header bytes of an IMG or GFX body
constexpr Char FallbackChars[] = {0x2370, 0xFFFD, u'?', u'*', u'#', u'.'};

Byte BoxSide(const Int inner, const Int a, const Int b) { const Int s = inner + a + b; return Byte(s > 255 ? 255 : s); }

} // namespace

Font::Font()
{
   subPixel = height = paddingLeft = paddingTop = paddingRight = paddingBottom = 0;
   std::memset(charMap8, 0, sizeof(charMap8));
   std::memset(charMap,  0, sizeof(charMap));
}

void Font::reset()
{
   _kernedPairs.del();
   subPixel = height = paddingLeft = paddingTop = paddingRight = paddingBottom = 0;
   std::memset(charMap8, 0, sizeof(charMap8));
   std::memset(charMap,  0, sizeof(charMap));
   glyphs.del();
   for(Int i = 0; i < sheets.elms(); i++) sheets[i].del();
   sheets.del();
}

Bool Font::load(const Str &name)
{
   File f;
   if(!f.readFromPaks(name, nullptr, nullptr, false) && !f.readStd(name)) { reset(); return false; }
   const Bool ok = load(f);
   f.del();
   return ok;
}

Bool Font::load(File &f)
{
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   if(std::memcmp(magic, "FONT", 4) || version > 6 || !f.ok()) { reset(); return false; }
   reset();

   Byte h[6];
   if(version >= 2) { if(!f.get(h, 6)) { reset(); return false; } }
   else
   {
      if(!f.get(h + 1, version == 1 ? 5 : 3)) { reset(); return false; }
      h[0] = 0;
      if(version == 0) { h[4] = h[2]; h[5] = h[3]; } // top = left, bottom = right
   }
   subPixel = h[0]; height = h[1]; paddingLeft = h[2];
   if(version >= 4) { paddingTop = h[3]; paddingRight = h[4]; paddingBottom = h[5]; } // left, top, right, bottom
   else             { paddingRight = h[3]; paddingTop = h[4]; paddingBottom = h[5]; } // left, right, top, bottom

   // Every count is held against the bytes left before anything is sized by it: a corrupt count
   // fails the load instead of asking for memory.
   const Long sheetMin = version >= 5 ? SheetBodyMin : 4 + SheetBodyMin;
   const UInt sheetCount = version >= 3 ? f.getVarUInt() : f.getUInt();
   if(!f.ok() || sheetCount > UInt(INT_MAX_) || !f.expectLeft(Long(sheetCount) * sheetMin)) { reset(); return false; }

   auto readGlyphs = [&]() -> Bool {
      Long count;
      if(version >= 3) count = f.getVarUInt();
      else { const Int c = Int(f.getUInt()); count = c < 0 ? 0 : c; }
      const Int bytes = version >= 3 ? GlyphBytesNew : GlyphBytesOld;
      if(!f.ok() || count > INT_MAX_ / bytes || !f.expectLeft(count * bytes)) return false;
      glyphs.setNumDiscard(Int(count));
      if(version >= 5) return glyphs.loadRaw(f);
      Byte rec[GlyphBytesNew];
      for(Int i = 0; i < Int(count); i++)
      {
         if(!f.get(rec, bytes)) { glyphs.del(); return false; }
         FontGlyph &g = glyphs[i];
         std::memset(&g, 0, sizeof(g));
         g.chr   = UShort(rec[0] | rec[1] << 8);
         g.sheet = rec[2];
         const Byte *pairs, *tex;
         if(version >= 3) { g.top = rec[3]; g.width = rec[4]; g.height = rec[5]; pairs = rec + 6; tex = rec + 24; }
         else             { g.top = 0; g.width = rec[3]; g.height = height; pairs = rec + 4; tex = rec + 20; }
         for(Int k = 0; k < 8; k++) { g.left[k] = pairs[2 * k]; g.right[k] = pairs[2 * k + 1]; }
         std::memcpy(g.tex, tex, 16);
         g.boxWidth  = BoxSide(g.width,  paddingLeft, paddingRight);
         g.boxHeight = BoxSide(g.height, paddingTop,  paddingBottom);
      }
      return true;
   };

   if(version <= 4 && !readGlyphs()) { reset(); return false; }
   sheets.setNum(Int(sheetCount));
   for(Int i = 0; i < sheets.elms(); i++)
   {
      Bool ok;
      if(version == 6) ok = sheets[i].loadIMG(f, Str(), false);
      else
      {
         if(version <= 4) f.readBytes(nullptr, 4); // the embedded file's magic, not compared
         ok = f.ok() && sheets[i].loadGFX(f, Str());
      }
      if(!ok || !f.ok()) { reset(); return false; }
   }
   if(version >= 5 && !readGlyphs()) { reset(); return false; }
   if(!f.ok()) { reset(); return false; }

   if(version <= 5 && !convertSheets(version >= 4 ? 1 : 0)) { reset(); return false; }
   buildMaps();
   return true;
}

Bool Font::convertSheets(const Int channelMode)
{
   for(Int i = sheets.elms() - 1; i >= 0; i--)
   {
      Image &sheet = sheets[i];
      if(sheet.type == IMAGE_NONE) continue;
      Image fresh;
      if(subPixel)
      {
         if(!sheet.copy(fresh, -1, -1, -1, ImageTypeExcludeSRGB(sheet.type), -1, -1)) return false;
         ReplaceImage(sheet, fresh);
         continue;
      }
      Bool made = false;
      for(IMAGE_TYPE t = IMAGE_R8G8; t != IMAGE_NONE && !made; t = ImageTypeFallback(t))
         made = ImageSupported(t, sheet.mode) && fresh.createEx(sheet.w, sheet.h, 1, t, sheet.mode, sheet.mips, 1, nullptr, 0);
      if(!made) return false;
      fresh.type = IMAGE_R8G8;             // whatever stores it, the sheet reads as two channels

      Image plain;
      const Image *src = &sheet;
      if(ImageTypeInfos[sheet.hwType].compressed)
      {
         if(!plain.createEx(sheet.w, sheet.h, 1, ImageTypeUncompressed(sheet.hwType), IMAGE_MEMORY, 1, 1, nullptr, 0)
         || !sheet.decompress(plain, 1)) return false;
         src = &plain;
      }
      Image &from = const_cast<Image &>(*src); // a read lock changes only the lock fields
      if(!from.lock(LOCK_READ)) return false;
      if(!fresh.lock(LOCK_WRITE)) { from.unlock(); return false; }
      for(Int y = 0; y < fresh.lockH; y++)
         for(Int x = 0; x < fresh.lockW; x++)
         {
            const Color c = from.color(x, y); // transparent black outside the source
            fresh.setColor(x, y, channelMode == 0 ? Color{c.r, c.g, 0, 0} : Color{c.g, c.a, 0, 0});
         }
      fresh.unlock();
      from.unlock();
      if(fresh.mips > 1 && !fresh.updateMipMaps(fresh, 0)) return false;
      sheet.del();
      ReplaceImage(sheet, fresh);
   }
   return true;
}

void Font::buildMaps()
{
   _kernedPairs.del();                     // its entries came from the maps and glyphs being replaced
   for(UShort &m : charMap8) m = FontNoGlyph;
   for(UShort &m : charMap)  m = FontNoGlyph;
   for(Int i = glyphs.elms() - 1; i >= 0; i--) // the lowest index wins a duplicated chr
   {
      const UShort c = glyphs[i].chr;
      if(!c) continue;
      charMap[c] = UShort(i);
      if(c < 256) charMap8[c] = UShort(i);
   }
   UShort fallback = FontNoGlyph;
   for(const Char c : FallbackChars) if(charMap[UShort(c)] != FontNoGlyph) { fallback = charMap[UShort(c)]; break; }
   if(fallback != FontNoGlyph)
   {
      // Characters that begin an emoji file name stay unmapped in the full map: the drawer then
      // finds their image instead of the fallback glyph.
      // One bit per UTF-16 unit on the stack: a per-thread table would be zeroed, and so made
      // resident, in every thread the process starts, whether it ever loads a font or not.
      UInt exempt[0x10000 / 32] = {};
      if(const Pak *pak = GuiEmojiPak)
         for(Int i = 0; i < pak->entries.elms(); i++)
         {
            const PakEntry &e = pak->entries[i];
            if(!e.removed() && e.childCount == 0 && e.name && e.name[0]) exempt[UShort(e.name[0]) >> 5] |= 1u << (UShort(e.name[0]) & 31);
         }
      for(Int c = 1; c < 256; c++) if(charMap8[c] == FontNoGlyph) charMap8[c] = fallback;
      for(Int c = 1; c < 0x10000; c++)
         if(charMap[c] == FontNoGlyph && (c < 0xD800 || c >= 0xDC00) && !(exempt[c >> 5] >> (c & 31) & 1)) charMap[c] = fallback;
   }
   if(charMap[u' '] < glyphs.elms()) charMap[0xA0] = charMap[u' '];
}

Int Font::advance(const Char prev, const Char next, const Byte spacing)const
{
   if(spacing == SPACING_KERNED && prev && UShort(prev) < 256 && UShort(next) < 256) return kernedPair(UShort(prev), UShort(next));
   return pairAdvance(glyph(prev), prev, next ? glyph(next) : nullptr, next, spacing);
}

const Short *Font::makeKernedPairs()const
{
   _kernedPairs.setNumDiscard(256 * 256);
   Short *const t = _kernedPairs.data();
   for(Int i = 0; i < 256 * 256; i++) t[i] = FontPairUnknown;
   return t;
}

// ---------------------------------------------------------------------------------------------
// FontPtr

FontPtr::FontPtr(const FontPtr &p)
{
   if(p._elm && !FontCacheClosed) FontCache.incRef(p._elm);
   _elm = FontCacheClosed ? nullptr : p._elm;
}

FontPtr &FontPtr::operator=(Font *const elm)
{
   if(_elm == elm) return *this;
   if(FontCacheClosed) { _elm = nullptr; return *this; }
   FontCache.incDecRef(elm, _elm);
   _elm = elm;
   return *this;
}

void FontPtr::replace(const Ptr counted)
{
   Font *const old = _elm;
   _elm = static_cast<Font *>(counted);
   if(old && !FontCacheClosed) FontCache.decRef(old);
   if(FontCacheClosed) _elm = nullptr;
}

FontPtr &FontPtr::clear()                { replace(nullptr); return *this; }
FontPtr &FontPtr::require(CChar *name, CChar *path)
{
   replace(name && *name && !FontCacheClosed ? FontCache.require(name, path) : nullptr);
   return *this;
}
FontPtr &FontPtr::require(const UID &id, CChar *path)
{
   replace(id.is() && !FontCacheClosed ? FontCache.requireUID(id, path) : nullptr);
   return *this;
}

// ---------------------------------------------------------------------------------------------

Bool FontNonLetter(const Char c)
{
   static const NonLetterBits table; // built once, whichever thread asks first
   return (table.bits[UShort(c) >> 5] >> (UShort(c) & 31)) & 1;
}

Bool GuiSafeFileName(const Str &name, const Str &folder, Str &useName, Bool &useFolder)
{
   useName.clear();
   useFolder = false;
   if(!name.is() || FullPath(name.data())) return false;
   auto climbs = [](const Str &s) { return s[0] == u'.' && s[1] == u'.' && (s[2] == 0 || s[2] == u'/' || s[2] == u'\\'); };
   const Str plain = PathNormalize(name);
   if(!climbs(plain)) { useName = name; useFolder = true; return true; }
   // Only a folder inside the data can take a climbing name: joined, it must still lie inside.
   CChar *rest = folder.is() ? SkipStartPath(folder.data(), GetDataPath().data()) : nullptr;
   if(!rest || !*rest || FullPath(rest)) return false;
   Str joined(rest);
   if(joined[joined.length() - 1] != u'/' && joined[joined.length() - 1] != u'\\') joined += u'/';
   joined += name;
   const Str normal = PathNormalize(joined);
   if(!normal.is() || FullPath(normal.data()) || climbs(normal)) return false;
   useName = normal;
   return true;
}

} // namespace TG
