// Image files of other kinds: import recognises the reader by the file's content in one fixed order
// (only TGA, which has no signature, by its name) and ends in one conversion; export picks the writer
// by the name's extension and replaces the target only with a complete file.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageCopyInternal.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "File/FileSystem.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {

Bool (*ImportAVIFHook)(Image &image, File &f) = nullptr;
Bool (*ImportJXLHook )(Image &image, File &f) = nullptr;
Bool (*ExportAVIFHook)(const Image &image, File &f, Flt quality, Flt compressionLevel, Flt speed) = nullptr;
Bool (*ExportJXLHook )(const Image &image, File &f, Flt quality, Flt effort) = nullptr;

Bool ImportSizeAllowed(const Long w, const Long h)
{
   return w >= 1 && h >= 1 && w <= ImportMaxSide && h <= ImportMaxSide && w * h <= ImportMaxPixels;
}

namespace {

// The text after the last '.' of the last path component; empty when that component has none.
Str Extension(const Str &name)
{
   const Int length = name.length();
   for(Int i = length - 1; i >= 0; i--) {
      const Char c = name[i];
      if(c == '/' || c == '\\') break;
      if(c == '.') return Str(name.data() + i + 1);
   }
   return Str();
}

Bool IsExtension(const Str &extension, CChar8 *wanted) { return extension.is() && !Compare(extension.data(), wanted); }

Bool ReadBMP(Image &image, File &f, IMAGE_MODE)
{
   const Long start = f.pos();
   Byte header[14];
   if(f.readBytes(header, 14) != 14 || header[0] != 'B' || header[1] != 'M') return false;
   const UInt offset = UInt(header[10]) | UInt(header[11]) << 8 | UInt(header[12]) << 16 | UInt(header[13]) << 24;
   return image.importBMP(f, false, start + Long(offset));
}

Bool ReadByHook(Bool (*hook)(Image &, File &), Image &image, File &f)
{
   if(hook) return hook(image, f);
   image.del();
   return false;
}

using Reader = Bool (*)(Image &image, File &f, IMAGE_MODE mode);
const Reader Readers[] = {
   [](Image &image, File &f, IMAGE_MODE) { return image.load(f); },
   ReadBMP,
   [](Image &image, File &f, IMAGE_MODE) { return image.importPNG(f); },
   [](Image &image, File &f, IMAGE_MODE) { return ImportJpegRGBA(image, f); },
   [](Image &image, File &f, IMAGE_MODE) { return ImportWebpRGBA(image, f); },
   [](Image &image, File &f, IMAGE_MODE) { return ReadByHook(ImportAVIFHook, image, f); },
   [](Image &image, File &f, IMAGE_MODE) { return ReadByHook(ImportJXLHook, image, f); },
   [](Image &image, File &f, IMAGE_MODE) { return image.importTIF(f); },
   [](Image &image, File &f, IMAGE_MODE) { return image.importPSD(f); },
   [](Image &image, File &f, IMAGE_MODE mode) { return image.importDDS(f, mode); },
   [](Image &image, File &f, IMAGE_MODE) { return image.importHDR(f); },
   [](Image &image, File &f, IMAGE_MODE) { return image.importICO(f); },
};

// The first reader that recognises the bytes from start; each gets them rewound, with a clear record.
Bool ReadByContent(Image &image, File &f, const Long start, const IMAGE_MODE mode)
{
   for(const Reader reader : Readers) {
      f.setPos(start);
      f.restoreOk();
      if(reader(image, f, mode)) return true;
   }
   return false;
}

using Writer = Bool (*)(const Image &image, File &f);
struct ExportKind { CChar8 *extension; Writer writer; };
const ExportKind ExportKinds[] = {
   {"img",  [](const Image &image, File &f) { return image.save(f); }},
   {"bmp",  [](const Image &image, File &f) { return image.exportBMP(f); }},
   {"tga",  [](const Image &image, File &f) { return image.exportTGA(f); }},
   {"png",  [](const Image &image, File &f) { return image.exportPNG(f, -1); }},
   {"jpg",  [](const Image &image, File &f) { return image.exportJPG(f); }},
   {"webp", ExportWEBP},
   {"avif", [](const Image &image, File &f) { return ExportAVIFHook && ExportAVIFHook(image, f, -1, -1, -1); }},
   {"jxl",  [](const Image &image, File &f) { return ExportJXLHook && ExportJXLHook(image, f, -1, -1); }},
   {"tif",  [](const Image &image, File &f) { return image.exportTIF(f); }},
   {"dds",  nullptr},
   {"ico",  [](const Image &image, File &f) { return image.exportICO(f); }},
   {"icns", [](const Image &image, File &f) { return image.exportICNS(f); }},
};

// Every writer runs into memory first: what stood under the name is replaced only by a complete
// file, and a failed export leaves it, and no temporary, behind.
Bool SaveToPath(const Image &image, const Str &name, const Writer writer)
{
   if(!name.is() || !writer) return false;
   File memory;
   if(!memory.writeMemBlocks(65536)) return false;
   if(!writer(image, memory) || !memory.ok() || !memory.setPos(0)) return false;
   return SafeOverwrite(memory, name);
}

} // namespace

Bool Image::import(const Str &name, const IMAGE_MODE mode)
{
   if(!name.is()) { del(); return true; }
   File f;
   if(!f.read(name)) { del(); return false; }
   const Long start = f.pos();
   if(ReadByContent(*this, f, start, mode) && copy(*this, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, mode, 1, 10, 0, 10)) return true;
   del();
   if(!IsExtension(Extension(name), "tga")) return false;
   f.setPos(0);
   f.restoreOk();
   return importTGA(f, mode);
}

Bool Image::exportFile(const Str &name)const
{
   const Str extension = Extension(name);
   for(const ExportKind &kind : ExportKinds)
      if(IsExtension(extension, kind.extension)) return SaveToPath(*this, name, kind.writer);
   return false;
}

Bool Image::exportTIF(const Str &name)const
{
   return SaveToPath(*this, name, [](const Image &image, File &f) { return image.exportTIF(f); });
}

// ---------------------------------------------------------------------------------------------
// the writers' source

Bool ImageWriterSource::take(const Image &src, const Int stripType)
{
   unlock();
   temporary.del();
   image = nullptr;
   if(src.type == IMAGE_NONE) return false;
   if(IsCubeMode(src.mode)) {
      if(!temporary.cubeToStrip(src, stripType)) return false;
      image = &temporary;
   } else image = &src;
   return true;
}

Bool ImageWriterSource::decompressBlocks()
{
   if(!IsBlock(image->hwType)) return true;
   return convert(ImageTypeUncompressed(image->type));
}

Bool ImageWriterSource::convert(const IMAGE_TYPE type)
{
   Image converted;
   if(!image->copy(converted, -1, -1, -1, type, IMAGE_MEMORY, 1, 10, 0, 10)) return false;
   ReplaceImage(temporary, converted);
   image = &temporary;
   return true;
}

Bool ImageWriterSource::lock()
{
   locked = const_cast<Image *>(image)->lock(LOCK_READ); // a read lock leaves the content as it was
   return locked;
}

void ImageWriterSource::unlock()
{
   if(locked) const_cast<Image *>(image)->unlock();
   locked = false;
}

} // namespace TG
