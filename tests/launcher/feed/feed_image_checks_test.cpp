/*
 * Checks how the feed reads picture headers and picture references. Header parsing is compared
 * with fixture files of known size, with bytes broken by hand, and with what libpng, libjpeg and
 * libwebp report for pictures they encoded in memory just before. For the last of these, an encode
 * function makes the bytes and the matching header function turns the library's answer into an
 * ImageSize, which readImageSize must equal. The reference test parses small JSON values and
 * compares the URL, hash, extension and warnings that readImageRef yields.
 */
#include "launcher/feed/feed_fakes.h"

#include "feed/feed_images.h"

#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file that cannot be opened gives an empty string and no error, which is why the first test
// asserts that the bytes are not empty.
std::string fixture(const std::string &name)
{
   std::ifstream in(std::string(FEED_FIXTURES) + "/" + name, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

TEST(ImageBytes, fixturesAreAcceptedOrRefusedWithTheirReason)
{
   // The extension is given apart from the file name, so a good picture can be offered under the
   // wrong type. The two canvas files hit different halves of the cap: 4096x4096 has allowed sides
   // but 16777216 pixels, while 5000x10 has only 50000 pixels but too long a side. 4096x2048, with
   // 8388608 pixels, still passes.
   const struct { const char *file, *extension; bool ok; std::string reason; } cases[] = {
      {"still.png", "png", true, ""},
      {"still_4096x2048.webp", "webp", true, ""},
      {"animated.webp", "webp", false, "animated WebP"},
      {"lossy.webp", "webp", true, ""},
      {"lossless.webp", "webp", true, ""},
      {"baseline.jpg", "jpg", true, ""},
      {"progressive.jpg", "jpeg", true, ""},
      {"scan_first.jpg", "jpg", false, "no readable jpg header"},
      {"still.png", "jpg", false, "bytes are not a jpg"},
      {"baseline.jpg", "webp", false, "bytes are not a webp"},
      {"canvas_4096x4096.png", "png", false, "canvas 4096x4096 over the 4096 px / 8 Mpx cap"},
      {"canvas_5000x10.png", "png", false, "canvas 5000x10 over the 4096 px / 8 Mpx cap"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::string(c.file) + " as " + c.extension);
      const std::string bytes = fixture(c.file);
      ASSERT_FALSE(bytes.empty());
      std::string reason;
      EXPECT_EQ(validateImageBytes(c.extension, bytes, reason), c.ok);
      EXPECT_EQ(reason, c.reason);
   }
}

TEST(ImageBytes, sizesComeFromTheHeaderFields)
{
   // The animated file is read successfully here and only flagged. Turning animations down is the
   // job of validateImageBytes, as the test above shows.
   const struct { const char *file, *extension; std::int64_t width, height; bool animated; } cases[] = {
      {"still.png", "png", 64, 32, false},
      {"still_4096x2048.webp", "webp", 4096, 2048, false},
      {"animated.webp", "webp", 320, 200, true},
      {"lossy.webp", "webp", 640, 360, false},
      {"lossless.webp", "webp", 300, 150, false},
      {"baseline.jpg", "jpg", 800, 450, false},
      {"progressive.jpg", "jpg", 1024, 576, false},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.file);
      ImageSize size;
      ASSERT_TRUE(readImageSize(c.extension, fixture(c.file), size));
      EXPECT_EQ(size.width, c.width);
      EXPECT_EQ(size.height, c.height);
      EXPECT_EQ(size.animated, c.animated);
   }
}

TEST(ImageBytes, truncatedOrBrokenHeadersAndTheByteCap)
{
   std::string reason;
   std::string big = fixture("still.png");
   // The zeros go after the end of the PNG and leave its header alone, so only the length decides:
   // one byte over the cap is refused, exactly the cap is accepted.
   big.resize(ImageMaxBytes + 1, '\0');
   EXPECT_FALSE(validateImageBytes("png", big, reason));
   EXPECT_EQ(reason, "over 2097152 bytes");
   big.resize(ImageMaxBytes);
   EXPECT_TRUE(validateImageBytes("png", big, reason));

   std::string lossy = fixture("lossy.webp");
   // The RIFF header takes 12 bytes, the chunk header 8 and the frame tag 3, so the start code
   // begins at offset 23 and this is its middle byte.
   lossy[24] = 0x02;                                  // start code 9D 01 2A broken
   EXPECT_FALSE(validateImageBytes("webp", lossy, reason));
   EXPECT_EQ(reason, "no readable webp header");
   std::string lossless = fixture("lossless.webp");
   // Offset 20 is the first byte after the RIFF and chunk headers. A lossless stream has its
   // signature byte 0x2F there, so one changed bit makes it unreadable.
   lossless[20] = 0x2E;
   EXPECT_FALSE(validateImageBytes("webp", lossless, reason));
   const std::string jpg = fixture("baseline.jpg");
   // The cut at 5 splits the two-byte segment length at offsets 4 and 5; the other two keep that
   // length but still end before the frame size can be read.
   for(const std::size_t cut : {std::size_t(11), std::size_t(5), std::size_t(24)})
   {
      SCOPED_TRACE(cut);
      EXPECT_FALSE(validateImageBytes("jpg", jpg.substr(0, cut), reason));
   }
   std::string zeroLength = jpg;
   // A JPEG segment length counts its own two bytes, so anything under 2 is invalid and cannot be
   // used to step to the next segment.
   zeroLength[5] = 0;                                  // APP0 length 0
   EXPECT_FALSE(validateImageBytes("jpg", zeroLength, reason));
   EXPECT_EQ(reason, "no readable jpg header");
   // The 8-byte PNG signature is complete in these 11 bytes, so a match takes more than the
   // signature alone.
   EXPECT_FALSE(magicMatchesExtension("png", fixture("still.png").substr(0, 11)));
}

// ---- what the image libraries read from files they wrote --------------------------------------

std::string encodePng(const int width, const int height)
{
   std::string out;
   png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
   png_infop info = png_create_info_struct(png);
   // libpng delivers its output in pieces. The callback is a plain C function pointer, so the
   // lambda cannot capture anything and gets the string back through the io pointer.
   png_set_write_fn(png, &out, [](png_structp p, png_bytep data, png_size_t n) {
      static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), n);
   }, nullptr);
   png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
   png_write_info(png, info);
   // One row of three bytes per pixel is written again for every line, since only the size in the
   // header matters.
   std::vector<png_byte> row(std::size_t(width) * 3, 0x55);
   for(int y = 0; y < height; y++) png_write_row(png, row.data());
   png_write_end(png, nullptr);
   png_destroy_write_struct(&png, &info);
   return out;
}

bool pngHeader(const std::string &bytes, ImageSize &size)
{
   png_image image{};
   image.version = PNG_IMAGE_VERSION;
   // This call reads the header without decoding pixels. The size is filled in even when it fails,
   // so callers must look at the result first.
   const bool ok = png_image_begin_read_from_memory(&image, bytes.data(), bytes.size());
   size = {std::int64_t(image.width), std::int64_t(image.height), false};
   png_image_free(&image);
   return ok;
}

std::string encodeJpeg(const int width, const int height, const bool progressive)
{
   jpeg_compress_struct c{};
   jpeg_error_mgr error{};
   // The error manager has to be in place before the compressor is created, because creation can
   // already report errors.
   c.err = jpeg_std_error(&error);
   jpeg_create_compress(&c);
   unsigned char *buffer = nullptr;
   unsigned long size = 0;
   jpeg_mem_dest(&c, &buffer, &size);
   c.image_width = JDIMENSION(width);
   c.image_height = JDIMENSION(height);
   c.input_components = 3;
   c.in_color_space = JCS_RGB;
   // The defaults depend on the input colour space, so they come after the input fields. The
   // progressive scan script builds on the defaults and must in turn be set before compression
   // starts.
   jpeg_set_defaults(&c);
   if(progressive) jpeg_simple_progression(&c);
   jpeg_start_compress(&c, TRUE);
   std::vector<JSAMPLE> row(std::size_t(width) * 3, 0x80);
   JSAMPROW rows[1] = {row.data()};
   while(c.next_scanline < c.image_height) jpeg_write_scanlines(&c, rows, 1);
   jpeg_finish_compress(&c);
   jpeg_destroy_compress(&c);
   // The buffer pointer and size are final only after jpeg_finish_compress. The memory was
   // allocated by the library but belongs to the caller, hence the copy followed by free.
   std::string out(reinterpret_cast<const char *>(buffer), size);
   std::free(buffer);
   return out;
}

bool jpegHeader(const std::string &bytes, ImageSize &size)
{
   jpeg_decompress_struct d{};
   jpeg_error_mgr error{};
   d.err = jpeg_std_error(&error);
   jpeg_create_decompress(&d);
   jpeg_mem_src(&d, reinterpret_cast<const unsigned char *>(bytes.data()), static_cast<unsigned long>(bytes.size()));
   const bool ok = jpeg_read_header(&d, TRUE) == JPEG_HEADER_OK;
   // The size has to be copied out before the decompressor is destroyed. A JPEG has no animation,
   // so that flag is fixed.
   size = {std::int64_t(d.image_width), std::int64_t(d.image_height), false};
   jpeg_destroy_decompress(&d);
   return ok;
}

std::string encodeWebp(const int width, const int height, const bool lossless)
{
   std::vector<std::uint8_t> rgb(std::size_t(width) * std::size_t(height) * 3, 0x40);
   std::uint8_t *out = nullptr;
   // The stride is width * 3 because the rows are packed without padding. Both encoders allocate
   // the output themselves, and it must go back through WebPFree.
   const std::size_t n = lossless ? WebPEncodeLosslessRGB(rgb.data(), width, height, width * 3, &out)
                                  : WebPEncodeRGB(rgb.data(), width, height, width * 3, 80, &out);
   std::string bytes(reinterpret_cast<const char *>(out), n);
   WebPFree(out);
   return bytes;
}

std::string encodeAnimatedWebp(const int width, const int height)
{
   WebPAnimEncoderOptions options;
   WebPAnimEncoderOptionsInit(&options);
   WebPAnimEncoder *encoder = WebPAnimEncoderNew(width, height, &options);
   WebPConfig config;
   WebPConfigInit(&config);
   for(int frame = 0; frame < 2; frame++)
   {
      WebPPicture picture;
      WebPPictureInit(&picture);
      picture.width = width;
      picture.height = height;
      // This flag decides which pixel buffer WebPPictureAlloc creates, so it is set before the
      // allocation; the loop below writes to argb.
      picture.use_argb = 1;
      WebPPictureAlloc(&picture);
      // Frame 0 is opaque red and frame 1 opaque green. They must differ, because the encoder may
      // merge equal frames and the file might then hold no animation.
      for(int i = 0; i < width * height; i++) picture.argb[i] = frame ? 0xFF00FF00u : 0xFFFF0000u;
      WebPAnimEncoderAdd(encoder, &picture, frame * 100, &config);
      WebPPictureFree(&picture);
   }
   // A null picture marks the end, and its timestamp gives the last frame its duration: 200 - 100
   // = 100 ms. It has to come before the assembly.
   WebPAnimEncoderAdd(encoder, nullptr, 200, nullptr);
   WebPData data;
   WebPDataInit(&data);
   WebPAnimEncoderAssemble(encoder, &data);
   // The bytes are copied first, since WebPDataClear frees them.
   std::string bytes(reinterpret_cast<const char *>(data.bytes), data.size);
   WebPDataClear(&data);
   WebPAnimEncoderDelete(encoder);
   return bytes;
}

bool webpHeader(const std::string &bytes, ImageSize &size)
{
   WebPBitstreamFeatures features;
   const bool ok = WebPGetFeatures(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size(), &features) == VP8_STATUS_OK;
   size = {std::int64_t(features.width), std::int64_t(features.height), features.has_animation != 0};
   return ok;
}

TEST(ImageBytes, headerFieldsAgreeWithTheImageLibraries)
{
   // Several sizes need more than one byte, such as 333 (0x014D) and 1201 (0x04B1), so a wrong
   // byte order would show. 4097x2 is wider than the cap on purpose: readImageSize reports a size
   // and leaves limits to validateImageBytes.
   const struct { std::string name, extension, bytes; bool (*reference)(const std::string &, ImageSize &); } cases[] = {
      {"png 1x1", "png", encodePng(1, 1), pngHeader},
      {"png 333x77", "png", encodePng(333, 77), pngHeader},
      {"jpeg baseline 640x360", "jpg", encodeJpeg(640, 360, false), jpegHeader},
      {"jpeg progressive 97x1201", "jpeg", encodeJpeg(97, 1201, true), jpegHeader},
      {"webp lossy 300x171", "webp", encodeWebp(300, 171, false), webpHeader},
      {"webp lossless 4097x2", "webp", encodeWebp(4097, 2, true), webpHeader},
      {"webp animated 64x48", "webp", encodeAnimatedWebp(64, 48), webpHeader},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      ImageSize ours, theirs;
      ASSERT_TRUE(c.reference(c.bytes, theirs));
      ASSERT_TRUE(magicMatchesExtension(c.extension, c.bytes));
      ASSERT_TRUE(readImageSize(c.extension, c.bytes, ours));
      EXPECT_EQ(ours.width, theirs.width);
      EXPECT_EQ(ours.height, theirs.height);
      EXPECT_EQ(ours.animated, theirs.animated);
   }
}

// ---- references in the document -----------------------------------------------------------------

TEST(ImageRefs, extensionsHashesAndTheirWarnings)
{
   const std::string hash(64, 'a'), site = "https://www.varnhollow.com/img/";
   // The extension is lowercased and taken from before any query or fragment, while the URL stays
   // as written. A hash is lowercased too: 64 times "A" comes out as 64 times "a". A text hash of
   // the wrong length or with a non-hex digit costs only the hash and adds a warning; a number is
   // ignored silently. A bad extension or scheme empties the whole reference. A value that is not
   // an object gives an empty reference without a warning.
   const struct { std::string json; FeedImageRef ref; std::vector<std::string> warnings; } cases[] = {
      {R"({"image":")" + site + R"(Banner.PNG"})", {site + "Banner.PNG", "", "png"}, {}},
      {R"({"image":")" + site + R"(b.jpg?v=3#top","sha256":")" + std::string(64, 'A') + "\"}", {site + "b.jpg?v=3#top", hash, "jpg"}, {}},
      {R"({"image":")" + site + R"(b.webp","sha256":")" + std::string(63, 'a') + "\"}", {site + "b.webp", "", "webp"},
       {"banner.sha256 is not 64 hex chars - ignoring the hash"}},
      {R"({"image":")" + site + R"(b.jpeg","sha256":")" + std::string(63, 'a') + "g\"}", {site + "b.jpeg", "", "jpeg"},
       {"banner.sha256 is not 64 hex chars - ignoring the hash"}},
      {R"({"image":")" + site + R"(b.jpg","sha256":7})", {site + "b.jpg", "", "jpg"}, {}},
      {R"({"image":")" + site + R"(anim.gif"})", {}, {"banner.image: extension not webp/png/jpg - dropped: " + site + "anim.gif"}},
      {R"({"image":")" + site + R"(logo.svg"})", {}, {"banner.image: extension not webp/png/jpg - dropped: " + site + "logo.svg"}},
      {R"({"image":")" + site + R"(banner"})", {}, {"banner.image: extension not webp/png/jpg - dropped: " + site + "banner"}},
      {R"({"image":"https://www.varnhollow.com/latest"})", {}, {"banner.image: extension not webp/png/jpg - dropped: https://www.varnhollow.com/latest"}},
      {R"({"image":"http://www.varnhollow.com/a.png"})", {}, {"banner.image: refused URL (scheme/host not allowed): http://www.varnhollow.com/a.png"}},
      {R"("x.png")", {}, {}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.json);
      JsonValue value;
      ASSERT_TRUE(parseJson(c.json, value, nullptr));
      std::vector<std::string> warnings;
      const FeedImageRef ref = readImageRef(value, "banner", warnings);
      EXPECT_EQ(ref.url, c.ref.url);
      EXPECT_EQ(ref.sha256, c.ref.sha256);
      EXPECT_EQ(ref.extension, c.ref.extension);
      EXPECT_EQ(warnings, c.warnings);
   }
   // The last path segment is empty, and the dots in the host name must not be taken for the start
   // of an extension.
   EXPECT_EQ(imageExtensionOf("https://cdn.example.com/path/"), "");
}

} // namespace
