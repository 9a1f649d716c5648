#pragma once
// ImageAtlas: images bundled with a list of named parts, elements of the "ImageAtlas" cache read
// from "IMGA" files. Nothing in the engine interprets the part values: they keep the file's bytes,
// four-byte values in file byte order.
#include "Graphics/Image/Image.h"
#include "Memory/Mems.h"
#include "Misc/Str.h"

namespace TG {

struct Cache;
struct File;

struct ImageAtlasPart {
   Byte index = 0;                         // the record's first byte
   Byte flag  = 0;                         // its second byte; 0 in version-0 files
   UInt area[4]   = {};
   UInt extra0[2] = {}, extra1[2] = {}, extra2[2] = {}, extra3[2] = {};
   Str  name;
};

struct ImageAtlas {
   Mems<Image>          images;            // in file order
   Mems<ImageAtlasPart> parts;             // in file order

   ImageAtlas() = default;
   ImageAtlas(const ImageAtlas &) = delete;
   ImageAtlas &operator=(const ImageAtlas &) = delete;
  ~ImageAtlas() { del(); }

   void del       ();                      // every part and image released, both arrays freed
   Bool load      (const Str &name);       // an "IMGA" file from the paks, else the disk; false leaves it empty
   Bool load      (File &f);               // from the File's position
   Bool loadImages(File &f);               // a varUInt count, then the images; false leaves no images

private:
   Bool loadPart   (File &f, ImageAtlasPart &part, UInt version);
   Bool loadImagesN(File &f, UInt count);  // count checked against the bytes left before anything is sized
};

extern Cache ImageAtlasCache;              // "ImageAtlas"

} // namespace TG
