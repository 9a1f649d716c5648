#pragma once
// The reader of "IMG" version 2: it fits the image to the device (size limit, supported format),
// picks the file mips it needs and creates the image straight from their data. Also the per-thread
// load values the image readers honour and the "[TexLoad]" diagnostics of texture loads.
#include "Graphics/Image/Image.h"

namespace TG {

struct File;
struct Str;

struct ImageHeader {                       // the loader record of one version-2 image
   Int  width = 0, height = 0, depth = 0, mips = 0; // the file header's values
   Byte type = 0, mode = 0;                // IMAGE_TYPE and IMAGE_MODE of the file
   Byte layoutCase = 0;                    // 0 mips read as they are, 1 same format in another padded layout, 2 another format or face count
   Byte createdType = 0;                   // the IMAGE_TYPE the image is created with
   Byte fileMemoryMode = 0;                // the memory twin of the file's mode
   Byte createMemoryMode = 0;              // the memory twin of the created image's mode
   Bool sameFormat = false;                // createdType is the file's type and the face counts agree
   Byte skip = 0;                          // the file's top mips not used
   Byte deferred = 0;                      // top mips left to the streaming thread
   UInt fileFaces = 1;
   Int  createdFaces = 1;
   Int  filePadded[3] = {}, createdPadded[3] = {}; // padded width, height and depth of mip 0
   File *file = nullptr;                   // the data is read from here, from its position on
   Int  fullWidth = 0, fullHeight = 0, fullDepth = 0;       // the complete image when mips are deferred
   UInt loadedWidth = 0, loadedHeight = 0, loadedDepth = 0; // the part loaded at once
   Byte fullMips = 0, loadedMips = 0;
   Byte fileType = 0, createMode = 0;      // kept for the streaming thread
   Byte *data = nullptr;                   // mip data kept for the streaming thread
   Int  dataSize = 0;

   ImageHeader() = default;
   ImageHeader(const ImageHeader &) = delete;
   ImageHeader &operator=(const ImageHeader &) = delete;
  ~ImageHeader() { freeData(); }
   void freeData();

   // Reads the pixel data that follows the header in file into image. exclusive: the file belongs
   // to this image alone, so the position may be left anywhere; otherwise it ends past the data.
   Bool load(Image &image, const Str &name, Bool exclusive);

   // One file mip into a memory image of the file's type and faces; another into the created
   // layout of a target mip at dest. Both read from the file's current position.
   Bool readMip    (Image &dest, Int fileMip);
   Bool readMipInto(Int fileMip, Int targetMip, Byte *dest);
   Bool mipLayoutsMatch(Int first, Int count)const; // file mips first.. against target mips 0..

   void moveInto(ImageHeader &dest);       // every field to dest, the data buffer with them; this keeps none

private:
   friend struct StreamLoadRequest;        // the streaming thread finishes the load from these
   Long mipSize  [32] = {};                // bytes of each file mip in the file's layout
   Long mipOffset[32] = {};                // from the start of the pixel data: the smaller mips before it
   Long dataStart = 0;                     // the file position of the pixel data
   Int  createdW = 0, createdH = 0, createdD = 0; // the size the image is created at
   Long createdMipSize(Int mip)const;      // bytes of a target mip in the created layout, all faces
};

struct ThreadLoadContext {                 // per-thread values the image readers read
   Bool  memoryOnly    = false;            // GPU modes become their system-memory twins
   const Str *reloadName = nullptr;        // the texture budget's reload
   Int   reloadLevel   = 0;
   Image *reloadImage  = nullptr;
   Int   standInLevel  = 0;                // set while a stand-in is chosen
   Image *standInImage = nullptr;
   Int   materialDepth = 0;                // material files being read

   // The budget's reload values put back as they were saved before a reload's load.
   void restore(const ThreadLoadContext &saved) { reloadName = saved.reloadName; reloadLevel = saved.reloadLevel; reloadImage = saved.reloadImage; }
};
ThreadLoadContext &LoadContext();          // the calling thread's


// Diagnostics of one GPU texture load, by TG_TEX_LOAD_LOG (read once): 1 logs format changes (the
// first 64) and the summaries, 2 every load.
void TexLoadLog(Int fileType, Int createdType, const ImageHeader &sizes, Int mips, const Str &name, Bool sameType);
void TexLoadLogReset();                    // the counters and the level read again; for tests

// One mip between a file layout and an image layout (CopyMipData for each face); the file reader
// zero-fills what it cannot read and leaves the file's ok flag cleared.
void CopyMipDataFaces(const Byte *&src, Byte *&dst, UInt srcPitch, UInt dstPitch, Int srcRows, Int dstRows,
                      UInt srcPitch2, UInt dstPitch2, Int srcDepth, Int dstDepth, Int faces);
void ReadMipData(File &f, Byte *&dst, UInt srcPitch, UInt dstPitch, Int srcRows, Int dstRows,
                 UInt srcPitch2, UInt dstPitch2, Int srcDepth, Int dstDepth, Int faces);

} // namespace TG
