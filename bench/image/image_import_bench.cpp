// Image::import from the disk (decode plus the conversion to sRGB RGBA8) of a 2048 x 1536 photo as
// JPEG and lossy WebP and of a 1024 x 1024 piece of interface art as PNG, against each library
// called directly to RGBA8 on the file's bytes read from the disk: libpng's simplified reader,
// TurboJPEG with TJPF_RGBA, WebPDecodeRGBA; stb_image beside them for reference. Then
// Image::exportFile to PNG against libpng's simplified writer, both at the default level; the
// export's whole road ends in a synced replace of the target, so its encoding is measured alone too.
// Last, the BMP and TGA readers on a 2048 x 2048 picture (24-bit BMP, 32-bit run-length TGA) held in
// a memory file, against stb_image on the same bytes, with the BMP's closing conversion beside;
// the same for a 2048 x 2048 8-bit RGB PSD in PackBits and a 2048 x 2048 run-length Radiance file.
#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Str.h"
#include "ImportFixtures.h"

#include <benchmark/benchmark.h>
#include <png.h>
#include <stb/stb_image.h>
#include <turbojpeg.h>
#include <webp/decode.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using namespace TG;
namespace Fx = TG::ImportFixtures;
using Bytes = Fx::Bytes;

namespace {

// Measures picture decoding, encoding and conversion, first over whole files on the disk and then
// stage by stage in memory. A single Files object makes every input: JPEG, WebP and PNG go to a
// folder of its own, while BMP, TGA, PSD and HDR stay in memory. The benchmarks take their input
// from it through Fixtures() and report megapixels per second through Pixels(). Where an import is
// split, one benchmark runs the reader on bytes already loaded, and another decodes once and then
// times only the copy to RGBA8.
constexpr Int PhotoW = 2048, PhotoH = 1536, ArtSide = 1024;

struct Files {
   // The process id keeps two runs at the same time out of each other's folder, which matters
   // because the destructor deletes it whole.
   std::filesystem::path folder = std::filesystem::temp_directory_path() / ("image_import_bench_" + std::to_string(getpid()));
   Bytes art;                               // RGBA pixels of the interface art
   std::string jpeg, webp, png;
   Bytes bmp, tga, psd, hdr;                // whole files, read from memory

   static constexpr Int Side = 2048;
   // a picture with flat stretches (runs) beside gradients and noise (literal packets), as painted art has
   static Byte Channel(const Int x, const Int y, const Int c)
   {
      // Cells of 64 x 64 alternate like a chessboard. The even ones, such as the one at 0, 0, are
      // flat in 40, 70, 100, so each of their rows is a stretch of 64 equal pixels.
      if(((x / 64) + (y / 64)) % 2 == 0) return Byte(40 + 30 * c);
      // The products stay within a 32-bit Int: at x = y = 2047 the hashed sum is about 231
      // million. The shift grows with c, so the channels take different bits of it.
      return Byte((x * (c + 1) + y * 3 + ((x * 7919 + y * 104729) >> (c + 3))) & 0xFF);
   }
   static Bytes Bmp24()
   {
      Fx::Bmp b;
      b.width = b.height = Side;
      b.bits = 24;
      // BMP rows are padded to a multiple of four bytes. 2048 * 3 = 6144 already is one, so the
      // rows are packed with no padding; another Side would have to keep this true.
      const size_t row = size_t(Side) * 3;
      b.rows.resize(row * size_t(Side));
      for(Int y = 0; y < Side; y++)
         for(Int x = 0; x < Side; x++)
            for(Int c = 0; c < 3; c++) b.rows[size_t(y) * row + size_t(x) * 3 + size_t(c)] = Channel(x, y, c);
      return Fx::WriteBmp(b);
   }
   static Bytes RleTga32()
   {
      // Width and height are written low byte first: 2048 becomes 0, 8.
      Bytes out = {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, Byte(Side), Byte(Side >> 8), Byte(Side), Byte(Side >> 8), 32, 8};
      std::vector<std::uint32_t> pixels(size_t(Side) * Side);
      // A pixel is packed into one integer so that the run search compares all four channels at
      // once. Channel 0 is in the low byte, which put() writes first, and alpha is always 255.
      for(Int y = 0; y < Side; y++)
         for(Int x = 0; x < Side; x++)
            pixels[size_t(y) * Side + size_t(x)] = Channel(x, y, 0) | UInt(Channel(x, y, 1)) << 8 | UInt(Channel(x, y, 2)) << 16 | 0xFF000000u;
      const auto put = [&](const std::uint32_t p) { for(Int i = 0; i < 4; i++) out.push_back(Byte(p >> (8 * i))); };
      for(size_t i = 0; i < pixels.size();) {   // packets may cross row ends
         // A packet holds at most 128 pixels, because its header keeps the count less one in seven
         // bits. The row of a flat cell, 64 equal pixels, becomes 0xBF and one pixel.
         size_t run = 1;
         while(run < 128 && i + run < pixels.size() && pixels[i + run] == pixels[i]) run++;
         if(run >= 2) { out.push_back(Byte(0x80 | (run - 1))); put(pixels[i]); i += run; continue; }
         // A literal packet grows until the next two pixels are equal, leaving them to start a
         // run. For A B C C C it takes A B with header 0x01, and the next turn writes 0x82 and C.
         // The bound inside the test lets the very last pixel join the literal without reading
         // past the end. Each turn consumes at least one pixel, so the loop ends.
         size_t lit = 1;
         while(lit < 128 && i + lit < pixels.size() && !(i + lit + 1 < pixels.size() && pixels[i + lit] == pixels[i + lit + 1])) lit++;
         out.push_back(Byte(lit - 1));
         for(size_t k = 0; k < lit; k++) put(pixels[i + k]);
         i += lit;
      }
      return out;
   }
   Files()
   {
      // Filled here because the benchmarks fetch their input from this object before they import,
      // export or convert, so the tables are ready by then.
      FillSRGBTables();
      std::filesystem::create_directories(folder);
      // write() needs the folder made just above. The call of photo() also fills photoPixels,
      // which the next lines read, so this line must stay ahead of them.
      jpeg = write("photo.jpg", Fx::WriteJpeg(PhotoW, PhotoH, 3, photo(), 90));
      Bytes rgba;
      // The photo has three channels and the WebP writer is given four, so each pixel gets an
      // opaque alpha.
      for(size_t i = 0, n = size_t(PhotoW) * PhotoH; i < n; i++) { rgba.insert(rgba.end(), &photoPixels[3 * i], &photoPixels[3 * i] + 3); rgba.push_back(255); }
      webp = write("photo.webp", Fx::WriteWebp(PhotoW, PhotoH, rgba, false, false));
      Fx::Png png8;
      png8.width = png8.height = ArtSide; png8.colorType = 6; png8.pixels = artPixels();
      // The raw pixels are kept as well: the export benchmarks encode exactly the picture that the
      // PNG import decodes.
      art = png8.pixels;
      png = write("art.png", Fx::WritePng(png8));
      bmp = Bmp24();
      tga = RleTga32();
      Fx::Psd doc;
      doc.width = doc.height = Side; doc.channels = 3; doc.compression = 1;
      doc.planes.resize(size_t(Side) * Side * 3);
      // PSD stores its channels as whole planes one after another, not interleaved: the first
      // sample of channel 1 is at 2048 * 2048 = 4194304.
      for(Int c = 0; c < 3; c++)
         for(Int y = 0; y < Side; y++)
            for(Int x = 0; x < Side; x++) doc.planes[(size_t(c) * Side + size_t(y)) * Side + size_t(x)] = Channel(x, y, c);
      psd = Fx::WritePsd(doc);
      Fx::Hdr radiance;
      radiance.width = radiance.height = Side; radiance.rle = true;
      radiance.rgbe.resize(size_t(Side) * Side * 4);
      for(Int y = 0; y < Side; y++)
         for(Int x = 0; x < Side; x++) {
            Byte *p = &radiance.rgbe[(size_t(y) * Side + size_t(x)) * 4];
            // In RGBE the largest of the three mantissas should be at least 128, which setting the
            // top bit of red ensures. The shared exponent rises by one every 256 columns, from 120
            // to 127, so with the format's bias of 128 the scale goes from 2^-8 to 2^-1, and the
            // exponent channel has long runs.
            p[0] = Byte(128 | Channel(x, y, 0)); p[1] = Channel(x, y, 1); p[2] = Channel(x, y, 2); p[3] = Byte(120 + (x / 256));
         }
      hdr = Fx::WriteHdr(radiance);
   }
  // Takes the exported files along with the inputs. As the object is a function's static, this
  // happens when the program exits normally.
  ~Files() { std::filesystem::remove_all(folder); }

   Bytes photoPixels;
   // Fills the member and returns a reference to it, so photoPixels is empty until this has been
   // called.
   const Bytes &photo()                     // smooth light with sensor-like noise
   {
      // The fixed seed gives the same noise in every run, so results of different runs are for the
      // same picture.
      std::mt19937 random(3);
      photoPixels.resize(size_t(PhotoW) * PhotoH * 3);
      for(Int y = 0; y < PhotoH; y++)
         for(Int x = 0; x < PhotoW; x++)
            for(Int c = 0; c < 3; c++) {
               // The wave stays within 128 ± 90 and the noise adds -8 to 8, so values lie between
               // 30 and 226. The clamp below only matters if these amplitudes are raised, when the
               // cast to Byte could go out of range.
               const Dbl v = 128 + 90 * std::sin(x * 0.004 * (c + 1) + y * 0.003) * std::cos(y * 0.002 * (c + 2)) + Int(random() % 17) - 8;
               photoPixels[(size_t(y) * PhotoW + size_t(x)) * 3 + size_t(c)] = Byte(std::clamp(v, 0.0, 255.0));
            }
      return photoPixels;
   }
   static Bytes artPixels()                 // flat panels, a gradient band and soft-edged alpha
   {
      Bytes p(size_t(ArtSide) * ArtSide * 4);
      for(Int y = 0; y < ArtSide; y++)
         for(Int x = 0; x < ArtSide; x++) {
            Byte *o = &p[(size_t(y) * ArtSide + size_t(x)) * 4];
            // Cells of 128 x 96 pixels, every third one along a row or column a flat panel.
            // Elsewhere red and green are gradients that just fit a byte: 1023 / 4 = 255.
            const Bool panel = (x / 128 + y / 96) % 3 == 0;
            o[0] = panel ? 40 : Byte(x / 4);
            o[1] = panel ? 60 : Byte(y / 4);
            o[2] = panel ? 90 : 200;
            // Alpha follows the distance to the nearest border: 0 at the rim, 248 at 31 pixels,
            // and opaque from 32 on. Without the limit, 32 * 8 = 256 would wrap to 0.
            const Int edge = std::min(std::min(x, y), std::min(ArtSide - 1 - x, ArtSide - 1 - y));
            o[3] = Byte(std::min(edge * 8, 255));
         }
      return p;
   }
   std::string write(const char *name, const Bytes &bytes)const
   {
      const std::string path = (folder / name).string();
      // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
      // and closed before its path is handed out.
      std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
      return path;
   }
};

Files &Fixtures() { static Files files; return files; }

// Opened at its end so that tellg() gives the size, then rewound. The library benchmarks on JPEG,
// WebP and PNG call this inside the timed loop, because the engine's import pays for reading the
// file too.
Bytes ReadWhole(const std::string &path)
{
   std::ifstream in(path, std::ios::binary | std::ios::ate);
   Bytes bytes(size_t(in.tellg()));
   in.seekg(0);
   in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(bytes.size()));
   return bytes;
}

void Pixels(benchmark::State &state, const Int w, const Int h)
{
   // The value is the work of one iteration; the flag multiplies it by the iterations and divides
   // by the time. A photo is 3.146 megapixels, so 10 ms per pass shows as about 315.
   state.counters["MPix/s"] = benchmark::Counter(Dbl(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void EngineImport(benchmark::State &state, const std::string &path, const Int w, const Int h)
{
   const Str name(path.c_str());
   for(auto _ : state) {
      // A new Image every pass, so that allocating and freeing the result is part of the time.
      Image image;
      if(!image.import(name, IMAGE_MEMORY)) state.SkipWithError("import failed");
      benchmark::DoNotOptimize(image.memory);
   }
   Pixels(state, w, h);
}

void ImportJpeg(benchmark::State &state) { EngineImport(state, Fixtures().jpeg, PhotoW, PhotoH); }
void ImportWebp(benchmark::State &state) { EngineImport(state, Fixtures().webp, PhotoW, PhotoH); }
void ImportPng (benchmark::State &state) { EngineImport(state, Fixtures().png, ArtSide, ArtSide); }

void TurboJpegRGBA(benchmark::State &state)
{
   tjhandle handle = tjInitDecompress();
   // The handle and the output buffer are reused by all passes, so TurboJPEG is timed without
   // their set-up.
   std::vector<unsigned char> out(size_t(PhotoW) * PhotoH * 4);
   for(auto _ : state) {
      const Bytes file = ReadWhole(Fixtures().jpeg);
      // Returns 0 on success, hence the test without a negation. The pitch of 0 means rows packed
      // at width times four bytes.
      if(tjDecompress2(handle, file.data(), static_cast<unsigned long>(file.size()), out.data(), PhotoW, 0, PhotoH, TJPF_RGBA, 0))
         state.SkipWithError("tjDecompress2 failed");
      benchmark::DoNotOptimize(out.data());
   }
   tjDestroy(handle);
   Pixels(state, PhotoW, PhotoH);
}

void LibwebpRGBA(benchmark::State &state)
{
   for(auto _ : state) {
      const Bytes file = ReadWhole(Fixtures().webp);
      int w = 0, h = 0;
      uint8_t *out = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
      if(!out) state.SkipWithError("WebPDecodeRGBA failed");
      benchmark::DoNotOptimize(out);
      // The decoder allocates the pixels itself, and they must go back through the library's own
      // free. Both are inside the timed loop, as the engine's image is in EngineImport.
      WebPFree(out);
   }
   Pixels(state, PhotoW, PhotoH);
}

void LibpngSimplifiedRGBA(benchmark::State &state)
{
   std::vector<png_byte> out(size_t(ArtSide) * ArtSide * 4);
   for(auto _ : state) {
      const Bytes file = ReadWhole(Fixtures().png);
      // The simplified reader needs a zeroed struct with the version set, and finishing a read
      // releases its inner state, so each pass starts a new one.
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      if(!png_image_begin_read_from_memory(&image, file.data(), file.size())) state.SkipWithError("png_image_begin_read failed");
      // Must come after the begin call, which sets the format to that of the file; changing it
      // here is what asks for RGBA8.
      image.format = PNG_FORMAT_RGBA;
      if(!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("png_image_finish_read failed");
      benchmark::DoNotOptimize(out.data());
   }
   Pixels(state, ArtSide, ArtSide);
}

void StbRGBA(benchmark::State &state, const std::string &path, const Int w, const Int h)
{
   for(auto _ : state) {
      const Bytes file = ReadWhole(path);
      int sw = 0, sh = 0, channels = 0;
      // The last argument asks for four channels whatever the file has, so the output matches that
      // of the other decoders.
      stbi_uc *out = stbi_load_from_memory(file.data(), int(file.size()), &sw, &sh, &channels, 4);
      if(!out) state.SkipWithError("stbi_load_from_memory failed");
      benchmark::DoNotOptimize(out);
      stbi_image_free(out);
   }
   Pixels(state, w, h);
}
void StbJpeg(benchmark::State &state) { StbRGBA(state, Fixtures().jpeg, PhotoW, PhotoH); }
void StbPng (benchmark::State &state) { StbRGBA(state, Fixtures().png, ArtSide, ArtSide); }

void ExportPng(benchmark::State &state)
{
   Image image;
   image.createMemory(ArtSide, ArtSide, IMAGE_R8G8B8A8_SRGB);
   // One copy for the whole picture, 1024 * 1024 * 4 bytes, which relies on the image's rows lying
   // without gaps between them.
   std::memcpy(image.lockData, Fixtures().art.data(), Fixtures().art.size());
   const std::string path = (Fixtures().folder / "export.png").string();
   const Str name(path.c_str());
   for(auto _ : state)
      if(!image.exportFile(name)) state.SkipWithError("export failed");
   Pixels(state, ArtSide, ArtSide);
}

void LibpngSimplifiedWrite(benchmark::State &state)
{
   const std::string path = (Fixtures().folder / "simplified.png").string();
   for(auto _ : state) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = image.height = ArtSide;
      image.format = PNG_FORMAT_RGBA;
      if(!png_image_write_to_file(&image, path.c_str(), 0, Fixtures().art.data(), 0, nullptr)) state.SkipWithError("png_image_write failed");
   }
   Pixels(state, ArtSide, ArtSide);
}

// The split of the JPEG import: the reader alone on the file's bytes, then the conversion alone.
void ImportJpegReaderOnly(benchmark::State &state)
{
   const Bytes file = ReadWhole(Fixtures().jpeg);
   for(auto _ : state) {
      // Built anew in each pass so that reading starts at the first byte. The bytes were loaded
      // before the loop, so no disk access is timed.
      File f(file.data(), Long(file.size()));
      Image image;
      if(!image.importJPG(f)) state.SkipWithError("importJPG failed");
   }
   Pixels(state, PhotoW, PhotoH);
}

void ImportJpegConversionOnly(benchmark::State &state)
{
   const Bytes file = ReadWhole(Fixtures().jpeg);
   File f(file.data(), Long(file.size()));
   Image decoded;
   // Decoded once, ahead of the loop; the passes all convert this same picture.
   if(!decoded.importJPG(f)) state.SkipWithError("importJPG failed");
   for(auto _ : state) {
      Image image;
      // ImportBmpConversionOnly and ConversionOnly make this call with the same arguments; keep
      // the three alike, or their figures stop being comparable.
      if(!decoded.copy(image, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 10, 0, 10)) state.SkipWithError("copy failed");
   }
   Pixels(state, PhotoW, PhotoH);
}

// The split of the export: the encoding alone into memory, against the simplified writer's own.
void ExportPngToMemory(benchmark::State &state)
{
   Image image;
   image.createMemory(ArtSide, ArtSide, IMAGE_R8G8B8A8_SRGB);
   std::memcpy(image.lockData, Fixtures().art.data(), Fixtures().art.size());
   for(auto _ : state) {
      // A new memory file per pass, so that no encoding is appended to the one before.
      File f;
      f.writeMemBlocks(65536);
      if(!image.exportPNG(f, -1)) state.SkipWithError("exportPNG failed");
   }
   Pixels(state, ArtSide, ArtSide);
}

void LibpngSimplifiedWriteToMemory(benchmark::State &state)
{
   // Five bytes per pixel against the four of the raw picture leave a quarter to spare for data
   // that does not compress.
   std::vector<Byte> out(size_t(ArtSide) * ArtSide * 5);
   for(auto _ : state) {
      png_image image{};
      image.version = PNG_IMAGE_VERSION;
      image.width = image.height = ArtSide;
      image.format = PNG_FORMAT_RGBA;
      // The call takes the capacity in size and leaves the written length there, so it is set
      // again every pass; otherwise the next one would be told that the buffer is only as large as
      // the last PNG.
      png_alloc_size_t size = out.size();
      if(!png_image_write_to_memory(&image, out.data(), &size, 0, Fixtures().art.data(), 0, nullptr)) state.SkipWithError("png_image_write failed");
   }
   Pixels(state, ArtSide, ArtSide);
}

// The offset of the pixels is stored low byte first: 54, 0, 0, 0 reads as 54. The top byte is
// widened to UInt because shifting a value of 128 or more by 24 would not fit a signed int.
Long DataOffset(const Bytes &bmp) { return Long(bmp[10] | bmp[11] << 8 | bmp[12] << 16 | UInt(bmp[13]) << 24); }

// BMP and TGA, the readers alone on a memory file (the BMP's 14-byte file header stepped over as
// import does), the BMP's conversion to RGBA8 alone, and stb_image on the same bytes.
void ImportBmpReaderOnly(benchmark::State &state)
{
   const Bytes &file = Fixtures().bmp;
   for(auto _ : state) {
      File f(file.data(), Long(file.size()));
      f.setPos(14);
      Image image;
      // The offset of the pixels is in the file header that was stepped over, so it is passed in
      // separately.
      if(!image.importBMP(f, false, DataOffset(file))) state.SkipWithError("importBMP failed");
      benchmark::DoNotOptimize(image.lockData);
   }
   Pixels(state, Files::Side, Files::Side);
}

void ImportBmpConversionOnly(benchmark::State &state)
{
   const Bytes &file = Fixtures().bmp;
   File f(file.data(), Long(file.size()));
   f.setPos(14);
   Image decoded;
   if(!decoded.importBMP(f, false, DataOffset(file))) state.SkipWithError("importBMP failed");
   for(auto _ : state) {
      Image image;
      if(!decoded.copy(image, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 10, 0, 10)) state.SkipWithError("copy failed");
   }
   Pixels(state, Files::Side, Files::Side);
}

void ImportTgaReaderOnly(benchmark::State &state)  // 32-bit: the reader writes RGBA8 itself
{
   const Bytes &file = Fixtures().tga;
   for(auto _ : state) {
      File f(file.data(), Long(file.size()));
      Image image;
      if(!image.importTGA(f, IMAGE_MEMORY)) state.SkipWithError("importTGA failed");
      benchmark::DoNotOptimize(image.lockData);
   }
   Pixels(state, Files::Side, Files::Side);
}

// The rate is computed for a Side x Side picture whatever the file holds, so pass only the
// pictures that Files keeps in memory.
void StbFromMemory(benchmark::State &state, const Bytes &file)
{
   for(auto _ : state) {
      int sw = 0, sh = 0, channels = 0;
      stbi_uc *out = stbi_load_from_memory(file.data(), int(file.size()), &sw, &sh, &channels, 4);
      if(!out) state.SkipWithError("stbi_load_from_memory failed");
      benchmark::DoNotOptimize(out);
      stbi_image_free(out);
   }
   Pixels(state, Files::Side, Files::Side);
}
void StbBmp(benchmark::State &state) { StbFromMemory(state, Fixtures().bmp); }
void StbPsd(benchmark::State &state) { StbFromMemory(state, Fixtures().psd); }

void StbHdr(benchmark::State &state)
{
   const Bytes &file = Fixtures().hdr;
   for(auto _ : state) {
      int sw = 0, sh = 0, channels = 0;
      // The float loader keeps the range of the Radiance file; the 8-bit one would tone-map it and
      // do different work. Three channels are asked for, as the format has no alpha.
      float *out = stbi_loadf_from_memory(file.data(), int(file.size()), &sw, &sh, &channels, 3);
      if(!out) state.SkipWithError("stbi_loadf_from_memory failed");
      benchmark::DoNotOptimize(out);
      stbi_image_free(out);
   }
   Pixels(state, Files::Side, Files::Side);
}

// The reader is a template argument, so one body serves every import method that takes just a
// File. The BMP and TGA readers are given more arguments and have functions of their own.
template<Bool (Image::*Reader)(File &)>
void ReaderOnly(benchmark::State &state, const Bytes &file)
{
   for(auto _ : state) {
      File f(file.data(), Long(file.size()));
      Image image;
      if(!(image.*Reader)(f)) state.SkipWithError("reader failed");
      benchmark::DoNotOptimize(image.lockData);
   }
   Pixels(state, Files::Side, Files::Side);
}

template<Bool (Image::*Reader)(File &)>
void ConversionOnly(benchmark::State &state, const Bytes &file)
{
   File f(file.data(), Long(file.size()));
   Image decoded;
   // Decoding is outside the loop, so its cost does not enter the conversion's figure.
   if(!(decoded.*Reader)(f)) state.SkipWithError("reader failed");
   for(auto _ : state) {
      Image image;
      if(!decoded.copy(image, -1, -1, -1, IMAGE_R8G8B8A8_SRGB, IMAGE_MEMORY, 1, 10, 0, 10)) state.SkipWithError("copy failed");
   }
   Pixels(state, Files::Side, Files::Side);
}

void ImportPsdReaderOnly    (benchmark::State &state) { ReaderOnly    <&Image::importPSD>(state, Fixtures().psd); }
void ImportPsdConversionOnly(benchmark::State &state) { ConversionOnly<&Image::importPSD>(state, Fixtures().psd); }
void ImportHdrReaderOnly    (benchmark::State &state) { ReaderOnly    <&Image::importHDR>(state, Fixtures().hdr); }
void ImportHdrConversionOnly(benchmark::State &state) { ConversionOnly<&Image::importHDR>(state, Fixtures().hdr); }
void StbTga(benchmark::State &state) { StbFromMemory(state, Fixtures().tga); }

} // namespace

// Rates go by wall-clock time, as CPU time would leave out waiting for the disk and any work on
// other threads. The order here is the order of the report, which puts each engine benchmark next
// to its rivals.
BENCHMARK(ImportJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TurboJpegRGBA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportJpegReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportJpegConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportWebp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibwebpRGBA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibpngSimplifiedRGBA)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportPng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibpngSimplifiedWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ExportPngToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibpngSimplifiedWriteToMemory)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportBmpReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportBmpConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbBmp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportTgaReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbTga)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportPsdReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportPsdConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StbPsd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportHdrReaderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ImportHdrConversionOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
// Ends at floats, with no RGBA8 made, so it has no counterpart to ImportHdrConversionOnly.
BENCHMARK(StbHdr)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
