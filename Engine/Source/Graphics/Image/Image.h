#pragma once
// The engine's one image object, and the size and type arithmetic every allocation, lock and copy
// shares. Memory images keep their pixels in one block: mip levels smallest first (the last mip at
// offset 0), the faces of a level one after the other; rows of blocks at ImagePitch.
#include "Graphics/Pixel/ImageType.h"

struct VkImage_T;                          // VkImage, VkImageView and the allocator's VmaAllocation,
struct VkImageView_T;                      // without the Vulkan headers
struct VmaAllocation_T;

namespace TG {

struct Color;
struct File;
struct ImageHeader;
struct ImageRT;
struct Rect;
struct Recti;
struct Str;
struct SyncLock;
struct Vec2;
struct Vec4;
enum FILTER_TYPE : Byte;

enum IMAGE_MODE : Byte {
   IMAGE_2D,                               // sampled 2D texture
   IMAGE_3D,                               // volume texture
   IMAGE_CUBE,                             // sampled cube, 6 faces
   IMAGE_MEMORY,                           // pixels in system memory only
   IMAGE_MEMORY_CUBE,                      // system-memory cube
   IMAGE_RT,                               // render target
   IMAGE_RT_CUBE,                          // cube render target
   IMAGE_DS,                               // depth-stencil target
   IMAGE_SHADOW_MAP,                       // shadow-map depth target
   IMAGE_STAGING,                          // host-visible linear image for transfers
};

enum LOCK_MODE : Byte {
   LOCK_READ       = 1,
   LOCK_WRITE      = 2,
   LOCK_READ_WRITE = 3,
   LOCK_APPEND     = 4,                    // reads the content like LOCK_READ_WRITE, nests with LOCK_WRITE
};

struct Image {                             // a zero-filled record is a valid empty image
   IMAGE_TYPE type;                        // the type the caller asked for
   IMAGE_TYPE hwType;                      // the type actually stored (differs from type after a fallback)
   IMAGE_MODE mode;
   Byte       lockMode;                    // LOCK_MODE of the current lock of a GPU image, 0 when none
   Byte       lockFace;                    // face of the current lock (0 for non-cube images)
   Byte       mips;
   Byte       samples;                     // always 1 for images made by createEx
   Byte       lockMip;
   Byte       bytePP;                      // bytes per pixel of hwType
   Byte       skippedMips;                 // largest levels left out for later streaming
   Byte       streamFlags;                 // bit 0 a stream load is queued or running, bit 1 levels are missing
   Bool       partial;                     // the stored extent is larger than the size
   Int        lockCount;                   // nesting count of the current lock
   UInt       pitch;                       // bytes per row of blocks of the locked level
   UInt       pitch2;                      // bytes per depth slice of the locked level
   Int        w, h, d;                     // size in pixels
   Int        hwW, hwH, hwD;               // padded size: the layout of stored pixels
   Int        lockW, lockH, lockD;         // size of the locked level, each at least 1
   Flt        partialScale[3];             // texture-coordinate scale of the used area
   Byte      *lockData;                    // pixels of the locked level and face
   Byte      *memory;                      // the pixel block of memory modes, null otherwise
   VkImage_T       *vkImage;
   VkImageView_T   *vkView;                // view of all mips and layers
   VmaAllocation_T *vkMemory;              // memory of vkImage
   UInt             vkLayout;              // VkImageLayout the image is known to be in
   Bool             discardPending;        // the contents need not be kept: the next rendering scope drops them; travels with vkLayout

   Image();
  ~Image();
   Image(const Image &) = delete;
   Image &operator=(const Image &) = delete;

   // mipData: null, or one pointer per level (null entries allowed), laid out like that level of memory.
   Bool createEx(Int w, Int h, Int d, IMAGE_TYPE type, IMAGE_MODE mode, Int mips, Int samples, const Byte *const *mipData, Int skippedMips);
   Bool create  (Int w, Int h, Int d, IMAGE_TYPE type, IMAGE_MODE mode, Int mips, Bool allowFallback = true); // walks ImageTypeFallback
   Bool createMemory    (Int w, Int h, IMAGE_TYPE type); // one mip in IMAGE_MEMORY
   void mustCreateMemory(Int w, Int h, IMAGE_TYPE type); // the same; a failure ends the program
   void setRTInfo(Int w, Int h, IMAGE_TYPE type); // an IMAGE_RT whose Vulkan objects are made elsewhere; no GPU work
   void del     ();                        // releases everything; afterwards the record is all zero

   Bool lock             (LOCK_MODE mode, Int mip = 0, Int face = 0); // false for a level that is not there or another level held
   void unlock           ();               // ends one lock level; nothing when none is held; the last write lock uploads
   void setMemoryLockInfo();               // the lock fields of a memory image for lockMip and lockFace
   void clear            ();               // every level and face zero bytes; levels that cannot be locked are skipped

   Bool waitStream  ();                    // a pending stream load finished; false while levels are missing
   void cancelStream();                    // the image's queued stream loads and results dropped

   Int   faces    ()const;                 // 0 for an empty image, 6 for cube modes, else 1
   ULong memSize  ()const;                 // bytes of the memory block
   ULong memUsage ()const;                 // bytes of GPU storage, 0 for memory modes
   Byte *pixelData(Int mip, Int face)const; // where a level's face starts in memory
   void  gpuSize  (Int &gw, Int &gh, Int &gd)const; // the extent a Vulkan image is created with
   void  copyRowLength(Int mip, UInt &rowLength, UInt &imageHeight)const; // buffer layout of a transfer in pixels, 0 for tight
   void  setPartial();
   Bool  typesCompatible(const Image &other, Bool ignoreGamma)const; // same stored type, and other's type is that or this one's

   // Decoders of whole images (Graphics/Pixel) into dest, mips below mipLimit: an empty dest is made
   // R8G8B8A8 (sRGB for an sRGB source), one that is not must have this image's size. Mips already
   // written stay when a later one fails.
   Bool decompressPVRTC(Image &dest, Int mipLimit)const;
   Bool decompressASTC (Image &dest, Int mipLimit)const; // block sizes up to 8 x 8

   // Conversion (ImageCopy*.cpp). Sizes and type below 1, mode and mips below 0 keep this image's;
   // dest may be this image. Filters are FILTER_TYPE numbers, flags the COPY_* bits.
   Bool copy            (Image &dest, Int w = -1, Int h = -1, Int d = -1, Int type = -1, Int mode = -1, Int mips = -1,
                         Int filter = 10, UInt flags = 0, Int mipFilter = 10)const;
   void mustCopy        (Image &dest, Int w = -1, Int h = -1, Int d = -1, Int type = -1, Int mode = -1, Int mips = -1,
                         Int filter = 10, UInt flags = 0)const; // a failure ends the program
   Bool updateMipMaps   (const Image &source, Int sourceMip, Int mipFilter = 10, UInt flags = 0, Int startLevel = 0); // levels after startLevel, each from the one above
   Bool extractMipMap   (Image &dest, Int type, Int mip, Int face = 0, UInt flags = 0)const; // one level and face as a one-level memory image
   Bool injectMipMap    (const Image &src, Int mip, Int face = 0, Int filter = 10, UInt flags = 0); // src into one level and face
   Bool crop            (Image &dest, Int x, Int y, Int w, Int h, Int d = 1, const Color *fill = nullptr)const;
   Bool decompress      (Image &dest, Int maxMips = 255)const; // a block type's pixels, into an empty image or one of this size
   static Bool createFromMemory(Image &dest, const Image &src, Int type, Int mode, UInt flags); // a device image from a memory image's levels
   // GPU copies by drawing one quad into a pooled target (Graphics/Renderer/ImageCopyGpu.cpp); nothing onto itself.
   void copyGpu       (ImageRT &dest, Bool restoreTargets, const Recti *srcRect, const Recti *destRect)const; // pixel rectangles, null: whole
   void copyScreenRect(ImageRT &dest, const Rect &screen)const; // the part of this full-screen image under a screen rectangle
   Bool cubeToStrip     (const Image &cube, Int type = -1); // this becomes the six faces side by side: -X, +Z, +X, -Z, -Y, +Y

   // The engine's image files (ImageFile.cpp, ImageHeader.cpp).
   Bool save      (File &f)const;          // "IMG" and saveData
   Bool saveData  (File &f)const;          // always version 2
   Bool load      (File &f);               // "IMG" or "GFX", by the magic
   Bool load      (const Str &name);       // from the mounted paks, else the disk
   Bool loadIMG   (File &f, const Str &name, Bool exclusive);
   Bool loadIMGOld(File &f, const ImageHeader &header, const Str &name); // versions 0 and 1, and "GFX" 3 and 4
   Bool loadGFX   (File &f, const Str &name);

   // Image files of other kinds (ImageImport.cpp and one source per format). The readers start at the
   // File's position and decode into an IMAGE_MEMORY image of the type that holds the file best.
   Bool import    (const Str &name, IMAGE_MODE mode); // by content: IMAGE_R8G8B8A8_SRGB, one mip, in mode; an empty name gives an empty image
   Bool exportFile(const Str &name)const;  // by the name's extension; a failure leaves what stood under the name
   Bool importPNG (File &f);
   Bool importJPG (File &f);               // turned upright by its Exif orientation
   Bool importWEBP(File &f);
   Bool importTIF (File &f);
   Bool importBMP (File &f, Bool icon, Long pixelOffset = -1); // after the 14-byte file header; pixelOffset: the File position of the rows, -1 right after the headers
   Bool importTGA (File &f, IMAGE_MODE mode); // converts to IMAGE_R8G8B8A8_SRGB in mode itself
   Bool importPSD (File &f);
   Bool importDDS (File &f, IMAGE_MODE mode);
   Bool importHDR (File &f);
   Bool importICO (File &f);               // ICO and CUR
   Bool exportPNG (File &f, Flt compression)const; // below 0 the library's default level, else round(compression * 9)
   Bool exportJPG (File &f)const;          // quality 80, colour sampled 2 x 2
   Bool exportTIF (File &f)const;          // uncompressed
   Bool exportTIF (const Str &name)const;
   Bool exportBMP (File &f)const;
   Bool writeBMP  (File &f, Int filePP, Bool icon)const; // info header, grey palette (filePP 1), rows bottom-up and, in icon mode, the AND mask; the image locked for reading
   Bool exportTGA (File &f)const;
   Bool exportICO (File &f)const;
   Bool exportICNS(File &f)const;

   // Every pixel of alpha 0 takes the alpha-weighted colour of its neighbourhood, keeping alpha 0;
   // images without alpha bits and of one pixel are left as they are.
   Image &fillTransparentColor();

   // Orientation transforms of every level, for chaining; on any failure the image stays as it was.
   Image &mirrorX    ();                   // (x, y) from (w - 1 - x, y)
   Image &mirrorY    ();                   // (x, y) from (x, h - 1 - y)
   Image &rotate180  ();
   Image &rotateLeft ();                   // 90 degrees counter-clockwise: h x w, (x, y) from (w - 1 - y, x)
   Image &rotateRight();                   // 90 degrees clockwise: h x w, (x, y) from (y, h - 1 - x)

   // Pixels of the locked level (Graphics/Pixel): outside it reads give zeros and writes do nothing.
   UInt  pixel     (Int x, Int y)const;    // the raw 1 to 4 bytes, least significant first; 0 for block types
   void  setPixel  (Int x, Int y, UInt value); // nothing for block types
   Flt   pixelF    (Int x, Int y)const;    // the first channel as stored
   Color color     (Int x, Int y)const;
   Vec4  colorF3D  (Int x, Int y, Int z)const;
   void  setColor  (Int x, Int y, const Color &color); // reduced to what type holds first
   void  setColor3D(Int x, Int y, Int z, const Color &color);

   // Values of every combination of the given columns, rows (and slices) of the locked level, which
   // must lie inside it: out[(k * ny + j) * nx + i]. As GetPixelF (first channel) or GetPixelVec4 read them.
   void gatherF       (Flt  *out, const Int *xs, Int nx, const Int *ys, Int ny)const;
   void gatherColorF  (Vec4 *out, const Int *xs, Int nx, const Int *ys, Int ny)const;
   void gather3DF     (Flt  *out, const Int *xs, Int nx, const Int *ys, Int ny, const Int *zs, Int nz)const;
   void gather3DColorF(Vec4 *out, const Int *xs, Int nx, const Int *ys, Int ny, const Int *zs, Int nz)const;
   void gatherFLinear (Flt  *out, const Int *xs, Int nx, const Int *ys, Int ny)const; // the first channel in linear light

   // Samplers of the locked level (Graphics/Pixel/Filter.h), one per filter, kind and dimension.
   Flt  pixelFPoint         (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFBilinear      (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFMitchell      (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFBSpline       (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFCubicSoft     (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFCatmullRom    (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFCubicWide     (Flt x, Flt y, Bool clamp)const;
   Flt  pixelFCubicWideSharp(Flt x, Flt y, Bool clamp)const;
   Flt  pixelFLinearBilinear(Flt x, Flt y)const; // linear-light values interpolated, edges clamped

   Flt  pixel3DFPoint         (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFLinear        (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFMitchell      (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFBSpline       (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFCubicSoft     (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFCatmullRom    (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFCubicWide     (Flt x, Flt y, Flt z, Bool clamp)const;
   Flt  pixel3DFCubicWideSharp(Flt x, Flt y, Flt z, Bool clamp)const;

   Vec4 colorFPoint         (Flt x, Flt y, Bool clamp, Bool alphaWeight)const; // alphaWeight ignored
   Vec4 colorFLinear        (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFMitchell      (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFBSpline       (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFCubicSoft     (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFCatmullRom    (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFCubicWide     (Flt x, Flt y, Bool clamp, Bool alphaWeight)const;
   Vec4 colorFCubicWideSharp(Flt x, Flt y, Bool clamp, Bool alphaWeight)const;

   Vec4 color3DFPoint         (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const; // alphaWeight ignored
   Vec4 color3DFLinear        (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFMitchell      (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFBSpline       (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFCubicSoft     (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFCatmullRom    (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFCubicWide     (Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;
   Vec4 color3DFCubicWideSharp(Flt x, Flt y, Flt z, Bool clamp, Bool alphaWeight)const;

   // Reads of the locked level for the copy paths: the gathers take indices inside the level,
   // columns fastest (out[j * nx + i] is pixel (xs[i], ys[j])), without and with linear decoding.
   void gatherColor       (Color *out, const Int *xs, Int nx, const Int *ys, Int ny)const;
   void gatherColorFLinear(Vec4  *out, const Int *xs, Int nx, const Int *ys, Int ny)const;
   void copyNoScale       (Image &dst, Bool clamp, Bool ignoreGamma)const; // both levels locked: overlap as it is, the rest repeated
   // Filtered colour of a source area (centre and size in source pixels) with the kernel stretched
   // over the area; clamp or wrap at the edges; (0, 0, 0, 0) for an empty level.
   Vec4 areaColorAverage       (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const; // tent, linear light
   Vec4 areaColorMitchell      (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const; // linear light
   Vec4 areaColorBSpline       (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const; // linear light
   Vec4 areaColorCubicSoft     (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const;
   Vec4 areaColorCatmullRom    (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const;
   Vec4 areaColorCubicWide     (const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const;
   Vec4 areaColorCubicWideSharp(const Vec2 &centre, const Vec2 &size, Bool clamp, Bool alphaWeight)const;

private:
   void keep        (Int newSkippedMips, const Byte *const *mipData); // createEx of an identical image
   Bool createDevice(const Byte *const *mipData); // the Vulkan objects of a GPU mode, the given levels uploaded
   Bool lockDevice  (LOCK_MODE mode, Int mip, Int face);
   void unlockDevice();
};

extern SyncLock MemoryImageLock;           // guards the lock fields of memory images with more than one level

Bool IsMemoryMode(IMAGE_MODE mode);
Bool IsCubeMode  (IMAGE_MODE mode);        // IMAGE_CUBE, IMAGE_MEMORY_CUBE, IMAGE_RT_CUBE
Bool IsPVRTC     (IMAGE_TYPE type);        // the four PVRTC types

// Sizes of mip level mip of an image of w x h pixels: padded to whole blocks (PVRTC: to a square
// power of two of at least 2 blocks each way), bytes per row of blocks, rows of blocks.
Int  PaddedWidth (Int w, Int h, Int mip, IMAGE_TYPE type);
Int  PaddedHeight(Int w, Int h, Int mip, IMAGE_TYPE type);
Long ImagePitch  (Int w, Int h, Int mip, IMAGE_TYPE type);
Int  ImageBlocksY(Int w, Int h, Int mip, IMAGE_TYPE type);
Int  FullMipCount(Int w, Int h, Int d);    // binary digits of the largest side

Bool       IsSRGB               (IMAGE_TYPE type);
IMAGE_TYPE ImageTypeExcludeSRGB (IMAGE_TYPE type); // the linear twin of an sRGB type, others unchanged
IMAGE_TYPE ImageTypeUncompressed(IMAGE_TYPE type); // the plain type that holds a block type's pixels
IMAGE_TYPE ImageTypeFallback    (IMAGE_TYPE type); // the next type to try; IMAGE_NONE ends the chain
Bool       IgnoreGamma          (UInt copyFlags, IMAGE_TYPE a, IMAGE_TYPE b); // values may be copied without sRGB conversion
Bool       ImageTypesMatch      (IMAGE_TYPE a, IMAGE_TYPE b, Bool ignoreGamma); // sRGB twins count as equal with ignoreGamma
Bool       ImageSupported       (IMAGE_TYPE type, IMAGE_MODE mode, Int samples = 1); // the device can create it; true before the usage bytes are known
Bool       CanDecompress        (IMAGE_TYPE type); // false while the type's optional codec is not registered

// One locked level into another of another layout: min(depth) slices of min(rows) rows of
// min(pitch) bytes; the rest of each destination row, its further rows and slices become zero.
void CopyImageData(const Byte *src, Byte *dest, UInt srcPitch, UInt destPitch, Int srcRows, Int destRows,
                   UInt srcSlicePitch, UInt destSlicePitch, Int srcDepth, Int destDepth);

// One face of one mip between two layouts, as CopyImageData does (rows of equal pitch in one block);
// both pointers move past the whole face, extra source slices included.
void CopyMipData(const Byte *&src, Byte *&dst, UInt srcPitch, UInt dstPitch, Int srcRows, Int dstRows,
                 UInt srcPitch2, UInt dstPitch2, Int srcDepth, Int dstDepth);

// Image versions: one process-wide sequence; every change of a watched image's content or Vulkan
// objects draws a new number. Images nobody asked for stay unwatched and cost one flag test.
ULong  ImageVersionGet (const Image &image); // registers the image with a new version when it has none
Image &ImageVersionBump(Image &image);     // a new version for a watched image; unwatched ones stay so

} // namespace TG
