/*
 * Reads an "IMGA" file into an atlas: a header, then the part records, then the images, in one
 * forward pass over the File. Loading by name opens the file and hands over to the stream
 * overload, which the cache reaches through its registered loader. Each count is checked against
 * the bytes left before its array is sized, and a failed load leaves the atlas empty.
 */
#include "Gui/ImageAtlas.h"

#include "File/Cache.h"
#include "File/File.h"

#include <cstring>

namespace TG {

Cache ImageAtlasCache("ImageAtlas");

namespace {

Bool LoadImageAtlas(const Ptr elm, const Str &name) { return static_cast<ImageAtlas *>(elm)->load(name); }

// Built after the cache in this module, so destroyed before it.
struct ImageAtlasCacheSetup {
   ImageAtlasCacheSetup() { ImageAtlasCache.setType<ImageAtlas>(LoadImageAtlas); }
} const Setup;

// The least a record can take in the file, so that a count is checked before anything is sized: a
// part's fixed bytes and one name byte; an image's magic and one version byte.
constexpr Long PartRecordV0 = 49, PartRecord = 50, LeastName = 1, LeastImage = 5;

} // namespace

void ImageAtlas::del()
{
   parts.del();
   for(Int i = 0; i < images.elms(); i++) images[i].del();
   images.del();
}

Bool ImageAtlas::loadImagesN(File &f, const UInt count)
{
   // The INT_MAX_ bound keeps the cast to Int from turning negative, and the product is taken in
   // Long so that a huge count cannot wrap past the length check.
   if(count > UInt(INT_MAX_) || !f.expectLeft(Long(count) * LeastImage))
   {
      images.del();
      return false;
   }
   images.setNum(Int(count));
   for(Int i = 0; i < images.elms(); i++)
      if(!images[i].load(f))
      {
         for(Int j = 0; j < images.elms(); j++) images[j].del();
         images.del();
         return false;
      }
   if(f.ok()) return true;
   for(Int j = 0; j < images.elms(); j++) images[j].del();
   images.del();
   return false;
}

Bool ImageAtlas::loadImages(File &f)
{
   const UInt count = f.getVarUInt();
   return loadImagesN(f, count);
}

Bool ImageAtlas::loadPart(File &f, ImageAtlasPart &part, const UInt version)
{
   part.index = f.getByte();
   part.flag  = version == 0 ? 0 : f.getByte();
   f.getZeroFill(part.area, sizeof(part.area));
   f.getZeroFill(part.extra0, sizeof(part.extra0));
   f.getZeroFill(part.extra1, sizeof(part.extra1));
   f.getZeroFill(part.extra2, sizeof(part.extra2));
   f.getZeroFill(part.extra3, sizeof(part.extra3));
   // The name's encoding depends on the version, so a wrong branch would misplace every later
   // read.
   if(version == 2)      f.getStr(part.name);
   else if(version == 1) f.getStrLegacy(part.name);
   else                  f.getStrFixedCount(part.name);
   return f.ok();
}

Bool ImageAtlas::load(const Str &name)
{
   File f;
   if(!f.read(name)) { del(); return false; }
   return load(f);
}

Bool ImageAtlas::load(File &f)
{
   // Emptied first, so a failed reload does not keep the previous content.
   del();
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   if(std::memcmp(magic, "IMGA", 4) || version > 2 || !f.ok()) { del(); return false; }
   const UInt partCount = f.getVarUInt();
   // 1 index byte + 16 for area + 4 * 8 for the extras = 49, and the flag makes 50; three
   // version-2 parts thus need at least 3 * 51 = 153 bytes.
   const Long least = (version == 0 ? PartRecordV0 : PartRecord) + LeastName;
   if(partCount > UInt(INT_MAX_) || !f.expectLeft(Long(partCount) * least)) { del(); return false; }
   parts.setNum(Int(partCount));
   for(Int i = 0; i < parts.elms(); i++)
      if(!loadPart(f, parts[i], version)) { del(); return false; }
   // Version 0 stores the image count as a plain UInt, later versions as a varUInt.
   const Bool imagesLoaded = version == 0 ? loadImagesN(f, f.getUInt()) : loadImages(f);
   if(!imagesLoaded || !f.ok()) { del(); return false; }
   return true;
}

} // namespace TG
