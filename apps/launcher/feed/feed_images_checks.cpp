/*
 * Reads picture references out of the feed and judges picture bytes by their headers, without
 * decoding them. readImageRef returns either a reference with URL and extension or an empty one,
 * and an empty URL is how other code knows there is no picture. validateImageBytes goes from cheap
 * to specific: byte count, signature, header, animation, canvas. The size readers count on the
 * signature having been matched first, but check the lengths they need themselves.
 */
#include "feed/feed_images.h"

#include "feed/feed.h"
#include "feed/url_trust.h"
#include "shell/platform_helpers.h"

namespace {

constexpr std::size_t WarnedUrlBytes = 120;

// Upper-case digits fail and empty text passes; readImageRef lowers the case first and tests the
// length itself.
bool isHexDigits(const std::string &text)
{
   for(const char c : text) if(!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
   return true;
}

// The cast stops a signed char from turning 0x89 into a huge value. There is no bounds check, so
// callers must test the length first.
unsigned byteAt(const std::string &bytes, const std::size_t i) { return static_cast<unsigned char>(bytes[i]); }

std::uint32_t bigEndian16(const std::string &b, const std::size_t i) { return byteAt(b, i) << 8 | byteAt(b, i + 1); }
std::uint32_t bigEndian32(const std::string &b, const std::size_t i) { return bigEndian16(b, i) << 16 | bigEndian16(b, i + 2); }
std::uint32_t littleEndian16(const std::string &b, const std::size_t i) { return byteAt(b, i) | byteAt(b, i + 1) << 8; }
std::uint32_t littleEndian24(const std::string &b, const std::size_t i) { return littleEndian16(b, i) | byteAt(b, i + 2) << 16; }
std::uint32_t littleEndian32(const std::string &b, const std::size_t i) { return littleEndian24(b, i) | byteAt(b, i + 3) << 24; }

bool readPngSize(const std::string &b, ImageSize &size)
{
   // The signature takes 8 bytes and the chunk length 4, so IHDR stands at 12, with width at 16
   // and height at 20.
   if(b.size() < 24 || b.compare(12, 4, "IHDR") != 0) return false;
   size.width = bigEndian32(b, 16);
   size.height = bigEndian32(b, 20);
   return true;
}

bool readWebpSize(const std::string &b, ImageSize &size)
{
   // The chunk tag is at 12 and its data starts at 20; 30 bytes reach the last size byte of the
   // VP8X and VP8 layouts.
   if(b.size() < 30) return false;
   const std::string tag = b.substr(12, 4);
   if(tag == "VP8X")
   {
      size.animated = (byteAt(b, 20) & 2) != 0;
      // The canvas is stored less one: bytes 7F 07 00 are 1919, giving a width of 1920.
      size.width = 1 + std::int64_t(littleEndian24(b, 24));
      size.height = 1 + std::int64_t(littleEndian24(b, 27));
      return true;
   }
   if(tag == "VP8 ")
   {
      if(byteAt(b, 23) != 0x9D || byteAt(b, 24) != 0x01 || byteAt(b, 25) != 0x2A) return false;
      // The upper two bits of each field are a scaling hint, not part of the size.
      size.width = littleEndian16(b, 26) & 0x3FFF;
      size.height = littleEndian16(b, 28) & 0x3FFF;
      return true;
   }
   if(tag == "VP8L")
   {
      if(byteAt(b, 20) != 0x2F) return false;
      const std::uint32_t v = littleEndian32(b, 21);
      // Width and height, each less one, are packed as 14 bits apiece, width lowest.
      size.width = (v & 0x3FFF) + 1;
      size.height = ((v >> 14) & 0x3FFF) + 1;
      return true;
   }
   return false;
}

// The three codes left out lie in the same range but are not frame headers: Huffman tables, a
// reserved code and arithmetic coding conditions.
bool isStartOfFrame(const unsigned m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Walks the segments up to the first frame header; a scan before it means there is no size to read.
bool readJpegSize(const std::string &b, ImageSize &size)
{
   if(b.size() < 6) return false;
   for(std::size_t i = 2; i + 4 <= b.size();)
   {
      if(byteAt(b, i) != 0xFF) return false;
      const unsigned m = byteAt(b, i + 1);
      // Extra FF bytes may pad a marker, so step one byte and look again.
      if(m == 0xFF) { i += 1; continue; }
      // These markers stand alone with no length field after them.
      if((m >= 0xD0 && m <= 0xD8) || m == 0x01) { i += 2; continue; }
      if(m == 0xD9 || m == 0xDA) return false;
      const std::uint32_t length = bigEndian16(b, i + 2);
      if(length < 2) return false;
      if(isStartOfFrame(m))
      {
         if(b.size() < i + 9) return false;
         size.height = bigEndian16(b, i + 5);
         size.width = bigEndian16(b, i + 7);
         return true;
      }
      // The length counts its own two bytes but not the marker: a segment at 2 with length 16
      // leads to 20.
      i += 2 + length;
   }
   return false;
}

} // namespace

std::string imageExtensionOf(const std::string &url)
{
   // Query and fragment are cut off first, so "pic.PNG?v=2" gives "png". A dot before the last
   // slash belongs to a folder, so "/v1.2/pic" gives nothing.
   const std::string path = url.substr(0, url.find_first_of("?#"));
   const std::size_t dot = path.rfind('.'), slash = path.rfind('/');
   if(dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
   const std::string extension = toLowerAscii(path.substr(dot + 1));
   if(extension == "webp" || extension == "png" || extension == "jpg" || extension == "jpeg") return extension;
   return "";
}

FeedImageRef readImageRef(const JsonValue &object, const char *name, std::vector<std::string> &warnings)
{
   if(object.type != JsonType::Object) return {};
   const std::string label = name;
   FeedImageRef ref;
   ref.url = readFeedUrl(object.member("image"), label + ".image", warnings);
   if(ref.url.empty()) return {};
   ref.extension = imageExtensionOf(ref.url);
   if(ref.extension.empty())
   {
      warnings.push_back(label + ".image: extension not webp/png/jpg - dropped: " + ref.url.substr(0, WarnedUrlBytes));
      return {};
   }
   ref.sha256 = toLowerAscii(object.member("sha256").asString(""));
   if(!ref.sha256.empty() && (ref.sha256.size() != 64 || !isHexDigits(ref.sha256)))
   {
      warnings.push_back(label + ".sha256 is not 64 hex chars - ignoring the hash");
      // A malformed hash costs only the hash; the picture stays and is then cached under its URL's
      // hash.
      ref.sha256.clear();
   }
   return ref;
}

bool magicMatchesExtension(const std::string &extension, const std::string &bytes)
{
   if(bytes.size() < 12) return false;
   if(extension == "webp") return bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WEBP") == 0;
   if(extension == "png") return bytes.compare(0, 8, "\x89PNG\r\n\x1A\n") == 0;
   // Any extension other than webp and png is taken as JPEG, here and in readImageSize.
   return byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8;
}

bool readImageSize(const std::string &extension, const std::string &bytes, ImageSize &size)
{
   size = ImageSize();
   if(extension == "png") return readPngSize(bytes, size);
   if(extension == "webp") return readWebpSize(bytes, size);
   return readJpegSize(bytes, size);
}

bool validateImageBytes(const std::string &extension, const std::string &bytes, std::string &reason)
{
   if(bytes.size() > ImageMaxBytes)
   {
      reason = "over " + std::to_string(ImageMaxBytes) + " bytes";
      return false;
   }
   if(!magicMatchesExtension(extension, bytes))
   {
      reason = "bytes are not a " + extension;
      return false;
   }
   ImageSize size;
   if(!readImageSize(extension, bytes, size))
   {
      reason = "no readable " + extension + " header";
      return false;
   }
   if(size.animated)
   {
      reason = "animated WebP";
      return false;
   }
   const std::int64_t w = size.width, h = size.height;
   // 4096x2048 is exactly 8 Mpx and passes, 4096x2049 does not. The side tests must precede the
   // product, since two 32-bit PNG sides could overflow it.
   if(w == 0 || h == 0 || w > ImageMaxSide || h > ImageMaxSide || w * h > ImageMaxMpx * 1048576)
   {
      reason = "canvas " + std::to_string(w) + "x" + std::to_string(h) + " over the " + std::to_string(ImageMaxSide) + " px / " +
               std::to_string(ImageMaxMpx) + " Mpx cap";
      return false;
   }
   return true;
}
