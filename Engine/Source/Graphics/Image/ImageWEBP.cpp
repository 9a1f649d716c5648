// WebP through libwebp: the RIFF container checked here, the bitstream decoded straight into the
// image's pixels (from a memory File's own bytes when it has them), and lossless encoding from the
// image's BGRA bytes read as ARGB words.
#include "Graphics/Image/ImageImport.h"
#include "Graphics/Image/ImageWriterSource.h"

#include "File/File.h"
#include "File/FileAccess.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/LibraryCalls.h"

#include <webp/decode.h>
#include <webp/encode.h>

#include <climits>
#include <cstring>
#include <memory>

namespace TG {

namespace {

constexpr Int  InlineFile   = 65536;       // files up to this size are read without an allocation
constexpr Int  WebPMaxSide  = 16383;       // the bitstream's limit

// libwebp is opened on the first WebP read or write, not at the program's load. Debian's libwebp7,
// the runtime of libwebp-dev whose headers this file is built against; the header's inline
// set-up calls are made here as it makes them, through the versioned entries with its ABI versions.
constexpr const char *WebpLibrary = "libwebp.so.7";

#define TG_WEBP_CALLS(X) \
   X(WebPInitDecoderConfigInternal) X(WebPGetFeaturesInternal) X(WebPDecode) X(WebPFreeDecBuffer) \
   X(WebPConfigInitInternal) X(WebPPictureInitInternal) X(WebPEncode) X(WebPPictureFree)

TG_LIBRARY_CALLS(WebpCalls, TG_WEBP_CALLS);

// Null when the library or one of its calls is missing: then no WebP is read or written.
const WebpCalls *Webp()
{
   static const WebpCalls *const calls = OpenLibraryCalls<WebpCalls>(WebpLibrary, "WebP", "WebP files are not read or written");
   return calls;
}

Bool DecodeInto(Image &image, const Byte *data, const size_t size, const Bool rgba)
{
   const WebpCalls *const webp = Webp();
   if(!webp) return false;
   WebPDecoderConfig config;
   if(!webp->WebPInitDecoderConfigInternal(&config, WEBP_DECODER_ABI_VERSION) ||
      webp->WebPGetFeaturesInternal(data, size, &config.input, WEBP_DECODER_ABI_VERSION) != VP8_STATUS_OK) return false;
   if(!ImportSizeAllowed(config.input.width, config.input.height)) return false;
   const Bool alpha = config.input.has_alpha || rgba; // an opaque image decoded as RGBA gets alpha 255
   if(!image.createMemory(config.input.width, config.input.height, alpha ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8_SRGB)) return false;
   config.output.colorspace         = alpha ? MODE_RGBA : MODE_RGB;
   config.output.is_external_memory = 1;
   config.output.u.RGBA.rgba        = image.lockData;
   config.output.u.RGBA.stride      = Int(image.pitch);
   config.output.u.RGBA.size        = image.pitch2;
   const VP8StatusCode status = webp->WebPDecode(data, size, &config);
   webp->WebPFreeDecBuffer(&config.output);
   return status == VP8_STATUS_OK;
}

Int WriteToFile(const uint8_t *data, const size_t size, const WebPPicture *picture)
{
   File &f = *static_cast<File *>(picture->custom_ptr);
   return size <= size_t(INT_MAX) && f.put(data, Int(size)) ? 1 : 0; // a short write clears the File's ok flag and stops the encoder
}

Bool ImportWebp(Image &image, File &f, const Bool rgba)
{
   image.del();
   Byte riff[4], form[4];
   if(!f.get(riff, 4) || std::memcmp(riff, "RIFF", 4)) return false;
   const UInt riffSize = f.getUInt();
   if(!f.ok() || f.left() < Long(riffSize)) return false;
   if(!f.get(form, 4) || std::memcmp(form, "WEBP", 4) || !f.setPos(f.pos() - 12)) return false;
   const Long whole = Long(riffSize) + 8;
   if(whole > INT_MAX) return false;
   const Long end = f.pos() + whole;
   Bool ok;
   if(const Byte *const memory = FileAccess::readMemory(f)) ok = DecodeInto(image, memory, size_t(whole), rgba);
   else {
      Byte inlineBuffer[InlineFile];
      std::unique_ptr<Byte[]> allocated;
      Byte *const buffer = whole <= InlineFile ? inlineBuffer : (allocated = std::make_unique<Byte[]>(size_t(whole))).get();
      ok = f.get(buffer, Int(whole)) && DecodeInto(image, buffer, size_t(whole), rgba);
   }
   if(!ok) { image.del(); return false; }
   f.setPos(end);
   return true;
}

} // namespace

Bool Image::importWEBP(File &f) { return ImportWebp(*this, f, false); }
Bool ImportWebpRGBA(Image &image, File &f) { return ImportWebp(image, f, true); }

Bool ExportWEBP(const Image &image, File &f)
{
   ImageWriterSource source;
   if(!source.take(image, IMAGE_B8G8R8A8_SRGB)) return false;
   if(source.image->w > WebPMaxSide || source.image->h > WebPMaxSide) return false;
   const IMAGE_TYPE stored = source.image->hwType;
   if(stored != IMAGE_B8G8R8A8 && stored != IMAGE_B8G8R8A8_SRGB && !source.convert(IMAGE_B8G8R8A8_SRGB)) return false;
   if(!source.lock()) return false;
   const WebpCalls *const webp = Webp();
   if(!webp) return false;
   WebPConfig config;
   WebPPicture picture;
   if(!webp->WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75, WEBP_ENCODER_ABI_VERSION) ||
      !webp->WebPPictureInitInternal(&picture, WEBP_ENCODER_ABI_VERSION)) return false;
   config.lossless      = 1;
   config.quality       = 100;
   config.alpha_quality = 100;
   config.autofilter    = 1;
   config.thread_level  = 1;
   config.exact         = 1;               // the colour under transparent pixels is kept
   config.use_sharp_yuv = 1;
   const Image &pixels = *source.image;
   picture.use_argb    = 1;
   picture.width       = pixels.lockW;
   picture.height      = pixels.lockH;
   picture.argb        = reinterpret_cast<uint32_t *>(pixels.lockData); // B, G, R, A bytes are a little-endian ARGB word
   picture.argb_stride = Int(pixels.pitch / pixels.bytePP);
   picture.writer      = WriteToFile;
   picture.custom_ptr  = &f;
   const Bool encoded = webp->WebPEncode(&config, &picture);
   webp->WebPPictureFree(&picture);
   return encoded && f.ok();
}

} // namespace TG
