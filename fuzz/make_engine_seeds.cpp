// Seeds of the engine's fuzz targets, made by the engine's own writers and the pak writer:
// make_engine_seeds FOLDER writes FOLDER/<target>/<n> for every engine target.
#include "File/Compress.h"
#include "File/File.h"
#include "File/FileText.h"
#include "Game/AreaData.h"
#include "Game/Chunks.h"
#include "Game/Enum.h"
#include "Game/NavMeshTile.h"
#include "Mesh/MeshGeometry.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/BlockDecode.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"
#include "AnimFixtures.h"
#include "BoneMapFixtures.h"
#include "ParticlesFixtures.h"
#include "EnvFixtures.h"
#include "GuiData.h"
#include "ImgFixtures.h"
#include "ImportFixtures.h"
#include "MeshFileFixtures.h"
#include "MeshFixtures.h"
#include "MtrlFixtures.h"
#include "WaterFixtures.h"
#include "SkelFixtures.h"
#include "PakWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace TG;
using Bytes = std::vector<Byte>;

namespace {

std::string Root;

void Seed(const std::string &target, const Bytes &bytes)
{
   static int count = 0;
   static std::set<std::string> made;
   const std::filesystem::path folder = std::filesystem::path(Root) / target;
   if(made.insert(target).second) // seeds of an earlier run go: every seed is made again
   {
      std::filesystem::remove_all(folder);
      std::filesystem::create_directories(folder);
   }
   std::ofstream((folder / std::to_string(count++)).string(), std::ios::binary)
      .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

Bytes Contents(File &f)
{
   Bytes b(size_t(f.size()));
   f.setPos(0);
   f.readBytes(b.data(), Int(b.size()));
   return b;
}

Bytes Text(size_t n, unsigned seed)
{
   static const char *const words[] = {"realm ", "patch ", "news ", "Varnhollow ", "gate ", "\xC3\xA9t\xC3\xA9 ", "tower\n"};
   Bytes b;
   unsigned x = seed;
   while(b.size() < n)
   {
      x = x * 1103515245 + 12345;
      const char *w = words[(x >> 16) % 7];
      b.insert(b.end(), w, w + std::strlen(w));
   }
   b.resize(n);
   return b;
}

Bytes Compressed(const Bytes &data, Byte type, Bool header)
{
   File src(data.data(), Long(data.size())), dest;
   dest.writeMemBlocks(65536);
   if(!(header ? CompressWithHeader(src, dest, type) : Compress(src, dest, type))) std::fprintf(stderr, "compression %d failed\n", type);
   return Contents(dest);
}

void Paks()
{
   const Byte types[] = {0, 1, 2, 5, 7};
   for(std::uint32_t version = 0; version <= 6; version++)
      for(const Bool legacy : {false, true})
      {
         if(legacy && version != 2 && version != 3) continue;
         std::vector<PakWriter::Item> items;
         auto add = [&](const std::string &path, Bytes data, Byte compression, PakWriter::ItemKind kind = PakWriter::ItemKind::File) {
            PakWriter::Item item;
            item.path = path;
            item.kind = kind;
            item.data = std::move(data);
            item.compression = version >= 2 ? compression : 0;
            items.push_back(std::move(item));
         };
         for(const Byte t : types) add("data/t" + std::to_string(t) + ".txt", Text(300, t), t);
         if(version >= 2) // entries large enough to stream; stored whole below version 2
         {
            add("big/lz4", Text(70000, 5), 5);
            add("big/zstd", Text(140000, 7), 7);
         }
         add("empty", {}, 0, PakWriter::ItemKind::Folder);
         if(version) add("gone", {}, 0, PakWriter::ItemKind::Removal);
         PakWriter::Options options;
         options.version = version;
         options.legacyHeaders = legacy;
         Bytes out;
         std::string error;
         if(PakWriter::Build(items, options, out, error)) Seed("pak_load", out);
         else std::fprintf(stderr, "pak version %u: %s\n", version, error.c_str());
      }
}

// The first byte picks the call as the target reads it: a type with a 3-byte size, or 5 for the headers.
void Streams()
{
   const Byte types[] = {COMPRESSION_NONE, COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4, COMPRESSION_ZSTD};
   for(Byte i = 0; i < 5; i++)
      for(const size_t n : {size_t(300), size_t(70000), size_t(140000)}) // past the LZ4 and zstd chunk limits
      {
         if(n > 300 && types[i] == COMPRESSION_NONE) continue; // stored, they would only make long seeds
         const Bytes data = Text(n, i), packed = Compressed(data, types[i], false);
         Bytes seed{i, Byte(n), Byte(n >> 8), Byte(n >> 16)};
         seed.insert(seed.end(), packed.begin(), packed.end());
         Seed("decompress", seed);
         Bytes headed{5};
         const Bytes stream = Compressed(data, types[i], true);
         headed.insert(headed.end(), stream.begin(), stream.end());
         headed.insert(headed.end(), stream.begin(), stream.end()); // a second stream after the first
         Seed("decompress", headed);
      }
   for(const Byte type : {COMPRESSION_NONE, COMPRESSION_ZLIB, COMPRESSION_LZMA, COMPRESSION_LZ4}) // the older header
   {
      const Bytes data = Text(1000, type), packed = type ? Compressed(data, type, false) : data;
      File f;
      f.writeMemBlocks(65536);
      f.putByte(5).putByte(0).putByte(type).putVarUInt(UInt(data.size())).putUInt(UInt(packed.size()));
      f.put(packed.data(), Int(packed.size()));
      Seed("decompress", Contents(f));
   }
}

void Texts()
{
   const Str sample(u"Varnhollow \u00E9t\u00E9 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35 \U0001F600\r\nline two\t\u0645\u0631\u062D\u0628\u0627");
   for(const Byte encoding : {TEXT_ANSI, TEXT_UTF16, TEXT_UTF8_BOM, TEXT_UTF8})
   {
      FileText text;
      text.writeMem(encoding);
      text.putText(sample);
      Seed("file_text", Contents(text.file()));
   }
}

void PutName(File &f, UInt version, const char *name)
{
   switch(version)
   {
      case 3: f.putStr(Str8(name)); return;
      case 2: // the older string coding: length minus one with bit 6 set, 6 bits in the first byte
      {
         const UInt m = UInt(std::strlen(name) - 1);
         f.putByte(Byte(0x40 | (m & 0x3F) | (m >> 6 ? 0x80 : 0)));
         if(m >> 6) f.putByte(Byte(m >> 6));
         f.put(name, Int(std::strlen(name)));
         return;
      }
      case 1: f.putStrFixedCount(Str(name)); return;
   }
   char field[64] = {};
   std::strncpy(field, name, 63);
   f.put(field, 64);
}

void Enums()
{
   const char *const names[] = {"Door", "chest", "Lever", "gate"};
   for(UInt version = 0; version <= 3; version++)
   {
      File f;
      f.writeMemBlocks(65536);
      f.put("ENUM", 4);
      f.putVarUInt(version);
      if(version == 0)
      {
         f.putByte(9);
         PutName(f, 0, "Legacy");
         f.putUInt(4);
         for(const char *name : names) PutName(f, 0, name);
         for(Int i = 0; i < 4; i++) f.putUInt(0);
      }
      else
      {
         PutName(f, version, "Kinds");
         f.putVarUInt(4);
         Enum sorted;
         std::vector<Enum::Elm> elms(4);
         for(Int i = 0; i < 4; i++)
         {
            std::strncpy(elms[i].name, names[i], 63);
            for(Int b = 0; b < 16; b++) elms[i].id.b[b] = Byte(i * 16 + b + 1);
            PutName(f, version, names[i]);
            f.put(elms[i].id.b, 16);
         }
         sorted.create(u"", CMemPtr<Enum::Elm>(elms.data(), 4));
         for(Int i = 0; i < 8; i++) f.putUInt(UInt(sorted.order[i]));
      }
      Seed("enum_load", Contents(f));
   }
}

// "PHMT" version 0: six floats and the two mode bytes, without and with the 20-byte extra block.
void PhysicsMaterials()
{
   for(Byte extra = 0; extra <= 1; extra++)
   {
      File f;
      f.writeMemBlocks(256);
      f.put("PHMT", 4);
      f.putVarUInt(0);
      for(const Flt v : {0.4f, 0.8f, 0.6f, 1.0f, 0.05f, 0.05f})
      {
         UInt bits;
         std::memcpy(&bits, &v, 4);
         f.putUInt(bits);
      }
      f.putByte(Byte(extra ? 3 : 0));
      f.putByte(Byte(extra ? 1 : 2));
      f.putByte(extra);
      if(extra)
         for(Int i = 0; i < 5; i++) f.putUInt(UInt(i));
      Seed("physics_material_load", Contents(f));
   }
}

// Every "ANIM" version the reader knows, from the fixture maker the animation tests use.
void Animations()
{
   for(UInt version = 0; version <= 11; version++) Seed("animation_load", AnimFx::Write(version, AnimFx::Sample()));
}

// Every "SKEL" version, from the same maker.
void Skeletons()
{
   for(UInt version = 0; version <= 9; version++) Seed("skeleton_load", SkelFx::Write(version, SkelFx::Sample()));
}

// The sample map in every stored layout, an empty one, and one whose names area is padded.
void BoneMaps()
{
   for(const BoneMapFx::Layout layout : {BoneMapFx::CURRENT, BoneMapFx::FIELDS, BoneMapFx::OLD})
   {
      Seed("bone_map_load", BoneMapFx::Write(layout, BoneMapFx::Sample()));
      Seed("bone_map_load", BoneMapFx::Write(layout, BoneMapFx::Map{}));
      BoneMapFx::Map padded = BoneMapFx::Sample();
      padded.namesSize = 24;
      Seed("bone_map_load", BoneMapFx::Write(layout, padded));
   }
}

// Both "PRTC" versions: defaults, every field set with raw and zero elements, both images named,
// and a shape of every type.
void ParticlesFiles()
{
   PrtcFx::Prtc v0;
   v0.version = 0;
   Seed("particles_load", PrtcFx::Write(v0));
   PrtcFx::Prtc v1;
   Seed("particles_load", PrtcFx::Write(v1));
   v1.fields = PrtcFx::Sample();
   v1.elementsStored = 1;
   v1.count = 2;
   v1.elements.assign(88, 0x5A);
   v1.image[0] = 1;
   v1.secondImage[0] = 2;
   v1.secondImage[15] = 3;
   Seed("particles_load", PrtcFx::Write(v1));
   v1.elementsStored = 0;
   v1.count = 5;
   v1.elements.clear();
   v1.shape = PrtcFx::Shape(SHAPE_PYRAMID, std::vector<float>(11, 0.5f));
   Seed("particles_load", PrtcFx::Write(v1));
}

// Version 0, the type, then floats: as many as the type's primitive holds.
void Shapes()
{
   const size_t floats[] = {0, sizeof(Vec), sizeof(Segment), sizeof(Rect), sizeof(Box), sizeof(OBox), sizeof(Circle), sizeof(Ball),
                            sizeof(Capsule), sizeof(Cylinder), sizeof(Torus), sizeof(Cone), sizeof(Pyramid), sizeof(Plane)};
   Bytes all;
   for(Byte type = 0; type < sizeof floats / sizeof floats[0]; type++)
   {
      Bytes one{0, type};
      for(size_t i = 0; i < floats[type] / sizeof(Flt); i++)
      {
         const Flt v = Flt(i % 3 == 2 ? 0.5 : 1.0 + Flt(i));
         Byte b[4];
         std::memcpy(b, &v, 4);
         one.insert(one.end(), b, b + 4);
      }
      Seed("shape_load", one);
      all.insert(all.end(), one.begin(), one.end());
   }
   Seed("shape_load", all);
}

// The first byte is what the request asked for, as the target reads it: 0 all, 1 the header, 2 a range.
void Responses()
{
   const struct { Byte ask; const char *text; } responses[] = {
      {0, "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\nhello"},
      {0, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6;x=y\r\n world\r\n0\r\nTrailer: t\r\n\r\n"},
      {0, "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nread to the close"},
      {2, "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 100-149/1000\r\nContent-Length: 50\r\n\r\n01234567890123456789012345678901234567890123456789"},
      {2, "HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\nContent-Length: 0\r\n\r\n"},
      {1, "HTTP/1.1 200 OK\r\nContent-Length: 12345\r\n\r\n"},
      {0, "HTTP/1.1 301 Moved Permanently\r\nLocation: /elsewhere/object\r\nContent-Length: 0\r\n\r\n"},
      {0, "HTTP/1.1 302 Found\r\nLocation: http://other.invalid/x\r\n\r\n"},
      {0, "HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found"},
      {4, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n40\r\n0123456789012345678901234567890123456789012345678901234567890123\r\n1\r\nx\r\n0\r\n\r\n"},
   };
   for(const auto &r : responses)
   {
      Bytes seed{r.ask};
      seed.insert(seed.end(), r.text, r.text + std::strlen(r.text));
      Seed("download_response", seed);
   }
}

// Per block format: the byte that picks it (its place among the formats with decoders), then a
// few random whole blocks.
void Blocks()
{
   std::mt19937 random(7);
   Byte choice = 0;
   for(Int t = 0; t < IMAGE_TYPES; t++)
   {
      if(!BlockDecoders(IMAGE_TYPE(t))) continue;
      Bytes seed{choice++};
      for(Int n = 0; n < 4 * ImageTypeInfos[t].blockBytes; n++) seed.push_back(Byte(random()));
      Seed("block_decoders", seed);
   }
   // The two whole-image decoders follow the block formats: a 4 bpp and a 2 bpp PVRTC slice of
   // 4 x 4 words, and an ASTC 4x4 and 8x8 image of 16 x 16 pixels.
   for(const Byte sizes : {Byte(2), Byte(3)}) {
      Bytes seed{choice, sizes, 1};
      for(Int n = 0; n < 16 * 8; n++) seed.push_back(Byte(random()));
      Seed("block_decoders", seed);
   }
   for(const Byte type : {Byte(0), Byte(14)}) {
      Bytes seed{Byte(choice + 1), type, 15, 15};
      for(Int n = 0; n < 16 * 16; n++) seed.push_back(Byte(random()));
      Seed("block_decoders", seed);
   }
}

// Shader sources with initializers inside and outside buffer declarations, comments over lines,
// comparisons and preprocessor lines.
void ShaderSources()
{
   static const char *const sources[] = {
      "BUFFER(Material)\n   float4 Tint = 1;\n   float Weights[4] = {1, 2, 3, 4};\n   float Bias;\nBUFFER_END\n",
      "BUFFER_I(Camera, 2)\r\n\tfloat Near = 0.1; // near plane\r\n#if X == 1\r\n/* float Far = 1;\r\n*/ bool b = a <= c;\r\nBUFFER_END\r\n",
      "float before = 1;\nBUFFER( Sky ) BUFFER_I(Sun, 1)\nfloat3 *p = 0; x.y = 2; float &r = v;\n/* unterminated",
   };
   for(const char *s : sources) Seed("shader_defaults", Bytes(s, s + std::strlen(s)));
}

// Shader cache entries as the cache writes them: "SHCC" 4, a key, then the stage's records.
void ShaderCacheEntries()
{
   struct Writer {
      Bytes b;
      void u32(UInt v) { for(int i = 0; i < 4; i++) b.push_back(Byte(v >> (8 * i))); }
      void var(UInt v) { do { b.push_back(Byte((v & 0x7F) | (v > 0x7F ? 0x80 : 0))); v >>= 7; } while(v); }
      void text(const char *t) { const UInt n = UInt(std::strlen(t)); var(n); b.insert(b.end(), t, t + n); } // n < 64: one byte
      void bytes(const Bytes &x) { var(UInt(x.size())); b.insert(b.end(), x.begin(), x.end()); }
   };
   Writer empty, full;
   for(Writer *w : {&empty, &full})
   {
      w->u32(0x43434853);
      w->u32(4);
      for(int i = 0; i < 16; i++) w->b.push_back(Byte(0x30 + i));
   }
   for(int i = 0; i < 5; i++) empty.u32(0);
   empty.bytes({});
   full.u32(1);                                        // one buffer with one param of two translations
   full.text("Camera"); full.u32(1); full.b.push_back(1); full.u32(32); full.u32(1);
   full.text("Eye"); full.u32(2); full.u32(8); full.u32(20);
   full.var(2); full.u32(0); full.u32(0); full.u32(4); full.u32(4); full.u32(16); full.u32(4);
   full.bytes(Bytes(20, 1));
   full.u32(1); full.text("Color"); full.u32(0);       // images
   full.u32(1); full.text("Output"); full.u32(1);      // RW images
   for(const char *semantic : {"TEXCOORD", "SV_Target"})
   {
      full.u32(1);
      for(Byte v : {Byte(0), Byte(1), Byte(3), Byte(0), Byte(0xF)}) full.b.push_back(v);
      full.text(semantic);
   }
   full.bytes({0x03, 0x02, 0x23, 0x07, 0, 0, 1, 0});
   Seed("shader_cache_entry", empty.b);
   Seed("shader_cache_entry", full.b);
}

} // namespace

// Image files: version 2 from the writer (flat with mips, cube, volume, block), the old versions from the fixture maker.
void Images()
{
   struct Kind { Int w, h, d; IMAGE_TYPE type; IMAGE_MODE mode; };
   const Kind kinds[] = {{16, 8, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY}, {4, 4, 1, IMAGE_R8G8, IMAGE_MEMORY_CUBE}, {4, 4, 4, IMAGE_R8, IMAGE_MEMORY},
                         {8, 8, 1, IMAGE_BC1, IMAGE_MEMORY}};
   for(const Kind &k : kinds)
   {
      Image image;
      if(!image.create(k.w, k.h, k.d, k.type, k.mode, 0)) continue;
      File f;
      f.writeMemBlocks(65536);
      if(image.save(f)) Seed("image_load", Contents(f));
   }
   namespace Fx = ImgFixtures;
   Seed("image_load", Fx::IMG(0, {4, 4, 1, 36, IMAGE_MEMORY, 1}, Bytes(16, 5)));
   Seed("image_load", Fx::IMG(1, {4, 4, 1, IMAGE_R8, IMAGE_MEMORY, 2}, Bytes(20, 7)));
   Seed("image_load", Fx::GFX(0, {2, 1, 1, 3, 1, 1}, Bytes(6, 9)));
   Seed("image_load", Fx::GFX(1, {2, 2, 1, 7, IMAGE_MEMORY, 1}, Bytes(4, 1)));
   Seed("image_load", Fx::GFX(2, {4, 4, 1, 13, IMAGE_MEMORY, 1}, Bytes(16, 2)));
   Seed("image_load", Fx::GFX(3, {2, 2, 1, 5, IMAGE_MEMORY, 1}, Bytes(4, 3)));
   Seed("image_load", Fx::GFX(4, {4, 4, 1, 30, IMAGE_MEMORY, 1}, Bytes(16, 4)));
}

// Image files of other kinds from the import fixture maker: each layout a reader treats apart.
void ImportedImages()
{
   namespace Fx = ImportFixtures;
   // Every reader's file is also a picture for the whole import, which adds the TGA fallback.
   const auto Seed = [](const char *target, const Bytes &bytes) { ::Seed(target, bytes); ::Seed("picture_import", bytes); };
   Bytes tga{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 32, 8}; // uncompressed 2 x 2, 32 bits, origin at the bottom
   for(Int i = 0; i < 4; i++) for(const Byte c : {Byte(40 * i), Byte(200), Byte(10), Byte(128)}) tga.push_back(c);
   ::Seed("picture_import", tga);
   Bytes rgba;
   for(Int i = 0; i < 16 * 8; i++) for(Int c = 0; c < 4; c++) rgba.push_back(Byte(i * (c + 1)));
   Fx::Png png;
   png.width = 16; png.height = 8; png.colorType = 6; png.pixels = rgba;
   Seed("image_import", Fx::WritePng(png));
   Fx::Png palette;
   palette.width = 8; palette.height = 2; palette.colorType = 3; palette.depth = 4; palette.pixels = Bytes(8, 0x12);
   palette.palette = {255, 0, 0, 0, 255, 0, 0, 0, 255}; palette.trns = {0, 128}; palette.gamma = 1.0; palette.interlaced = true;
   Seed("image_import", Fx::WritePng(palette));
   Bytes rgb;
   for(Int i = 0; i < 16 * 8; i++) for(Int c = 0; c < 3; c++) rgb.push_back(Byte(i * (c + 2)));
   const Bytes jpeg = Fx::WriteJpeg(16, 8, 3, rgb, 90);
   Seed("image_import", jpeg);
   Seed("image_import", Fx::AfterSoi(jpeg, Fx::ExifSegment(6, false)));
   Seed("image_import", Fx::AfterSoi(Fx::WriteJpeg(8, 8, 1, Bytes(64, 90), 80), Fx::ExifSegment(7, true)));
   Seed("image_import", Fx::WriteWebp(16, 8, rgba, true, true));
   Seed("image_import", Fx::WriteWebp(16, 8, rgba, false, false));
   Fx::Tiff tiff;
   tiff.width = 16; tiff.height = 8; tiff.samples = 3; tiff.photometric = 2; tiff.compression = 5; tiff.rowsPerStrip = 3; tiff.pixels = rgb;
   Seed("image_import", Fx::WriteTiff(tiff));
   Seed("image_import", Fx::PaletteTiffDirectoryFirst(4, 4, Bytes(16, 1), std::vector<std::uint16_t>(3 * 256, 0x8000)));
   for(const Int bits : {8, 16, 24, 32}) {
      Fx::Bmp bmp;
      bmp.width = 5; bmp.height = 3; bmp.bits = bits;
      for(Int i = 0; i < 5 * 3 * bits / 8; i++) bmp.rows.push_back(Byte(i * 11));
      if(bits == 8) { bmp.colorsUsed = 16; for(Int i = 0; i < 64; i++) bmp.palette.push_back(Byte(i * 4)); }
      if(bits == 16) { bmp.compression = 3; bmp.masks = {0xF800, 0x07E0, 0x001F}; }
      if(bits == 32) { bmp.headerSize = 124; bmp.gap = 4; }
      Seed("image_import", Fx::WriteBmp(bmp));
      bmp.icon = true; bmp.height *= 2; bmp.mask = Bytes(12, 0); bmp.colorsUsed = 0; bmp.palette.resize(bits == 8 ? 1024 : 0);
      Seed("image_import", Fx::WriteBmp(bmp));
   }
   // TGA: a colour map with run-length indices, 16-bit run-length true colour, top-down mirrored grey.
   Seed("image_import", {0, 1, 9, 0, 0, 2, 0, 24, 0, 0, 0, 0, 4, 0, 2, 0, 8, 0, 1, 2, 3, 4, 5, 6, 130, 1, 2, 0, 1, 1, 3});
   Seed("image_import", {0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 2, 0, 16, 0, 132, 0xFF, 0x7F, 0, 0x1F, 0x00});
   Seed("image_import", {0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 0, 8, 0x30, 10, 20, 30, 40});
   // ICO with a 32-bit and an 8-bit bitmap entry and a PNG entry; a cursor with one bitmap.
   Fx::Bmp icon32;
   icon32.icon = true; icon32.width = 4; icon32.height = 8; icon32.bits = 32; icon32.rows = Bytes(64, 200); icon32.mask = Bytes(16, 0);
   Fx::Bmp icon8 = icon32;
   icon8.bits = 8; icon8.rows = Bytes(16, 3); icon8.palette = Bytes(1024, 90);
   const Bytes iconPng = Fx::WritePng(png);
   Seed("image_import", Fx::WriteIco(1, {{4, 4, 0, 32, Fx::WriteBmp(icon32)}, {4, 4, 0, 8, Fx::WriteBmp(icon8)}, {16, 8, 0, 32, iconPng}}));
   Seed("image_import", Fx::WriteIco(2, {{4, 4, 0, 2, Fx::WriteBmp(icon8)}}));
   // DDS: BC3 blocks, a mask layout and half floats.
   Fx::Dds dds;
   dds.width = 8; dds.height = 4; dds.formatFlags = 0x4; dds.fourCC = Fx::FourCC("DXT5");
   dds.data = {255, 0, 0x88, 0xC6, 0xFA, 0x11, 0x53, 0x77, 0x00, 0xFC, 0x1F, 0x00, 0x1B, 0x6C, 0xB1, 0xE4,
               128, 128, 0, 0, 0, 0, 0, 0, 0xE0, 0x07, 0xE0, 0x07, 0, 0, 0, 0};
   Seed("image_import", Fx::WriteDds(dds));
   Fx::Dds masks;
   masks.width = 3; masks.formatFlags = 0x40; masks.bits = 32; masks.r = 0xFF0000; masks.g = 0xFF00; masks.b = 0xFF; masks.a = 0xFF000000;
   masks.data = Bytes(12, 77);
   Seed("image_import", Fx::WriteDds(masks));
   Fx::Dds halves;
   halves.width = 2; halves.formatFlags = 0x4; halves.fourCC = 113; halves.data = Bytes(16, 0x3C);
   Seed("image_import", Fx::WriteDds(halves));
   // PSD: raw and PackBits RGB, with merged transparency; 16-bit Lab.
   for(const Int compression : {0, 1}) {
      Fx::Psd psd;
      psd.width = 6; psd.height = 3; psd.channels = 4; psd.mergedAlpha = true; psd.compression = compression;
      for(Int i = 0; i < 6 * 3 * 4; i++) psd.planes.push_back(i < 36 ? Byte(200) : Byte(i * 5));
      Seed("image_import", Fx::WritePsd(psd));
   }
   Fx::Psd lab;
   lab.width = 2; lab.height = 2; lab.channels = 3; lab.depth = 16; lab.mode = 9; lab.planes = Bytes(24, 0x80);
   Seed("image_import", Fx::WritePsd(lab));
   // Radiance: run-length and flat scanlines.
   Fx::Hdr hdr;
   hdr.width = 12; hdr.height = 2; hdr.rle = true;
   for(Int i = 0; i < 24; i++) hdr.rgbe.insert(hdr.rgbe.end(), {Byte(i < 8 ? 100 : 10 * i), 50, 20, 130});
   Seed("image_import", Fx::WriteHdr(hdr));
   hdr.width = 4; hdr.height = 6;
   Seed("image_import", Fx::WriteHdr(hdr));
}

// Every format version with the oldest and the newest block versions, images named and by id, and
// the fixture maker's damaged forms.
void Environments()
{
   namespace Ef = EnvFixtures;
   Ef::Values v = Ef::Sample();
   for(Ef::Layer &l : v.layers) l.image = "cloud.img";
   v.skyImage1 = "sky.img";
   v.sunImage  = "sun.img";
   v.sunId[0]  = 7;
   const Ef::Versions versions[] = {
      {2, 1, 0, 0, 0, 1, 1, 0, 0}, {2, 0, 0, 0, 0, 0, 0, 1, 0}, {2, 1, 0, 0, 0, 1, 0, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1, 0},
      {0, 0, 0, 0, 0, 1, 1, 0, 0}, {0, 1, 2, 0, 0, 0, 0, 1, 0}, {0, 1, 3, 0, 0, 1, 1, 0, 0}, {0, 0, 4, 0, 0, 1, 0, 0, 0},
      {0, 1, 5, 0, 0, 1, 1, 0, 0}, {2, 1, 0, 0, 1, 1, 1, 0, 0}, {3, 1, 0, 0, 0, 1, 1, 0, 0},
   };
   for(const Ef::Versions &ver : versions) Seed("environment_load", Ef::Write(v, ver));
   Ef::Offsets at{};
   Bytes cut = Ef::Write(v, {}, &at);
   cut.resize(at.sky + 9);
   Seed("environment_load", cut);
}

// Every material version after its magic, 8-bit and UTF-16 names.
void MaterialFiles()
{
   namespace Mf = MtrlFixtures;
   Mf::Fields f;
   for(int i = 0; i < 18; i++) f.p[size_t(i)] = 0.1f * float(i);
   f.names = {u"t0.img", u"t1.img", u"", u"t3.img", u"x.img", u"t4.img"};
   f.x = 0.25f;
   for(std::uint32_t version = 0; version <= 18; version++)
      for(const bool wide : {false, true})
      {
         if(wide && Mf::NameCoding(version) != Mf::Coding::S32 && Mf::NameCoding(version) != Mf::Coding::SV && Mf::NameCoding(version) != Mf::Coding::SLV) continue;
         f.wide = wide;
         const Bytes file = Mf::Write(version, f);
         Seed("material_load", Bytes(file.begin() + 4, file.end()));
      }
}

void PutU32(Bytes &b, UInt v) { for(Int i = 0; i < 4; i++) b.push_back(Byte(v >> (8 * i))); }

// The vertex and index buffers' file form, version 0 (the only one), behind the target's kind
// byte (even: vertices, odd: indices): three 12-byte vertices, and three 16-bit and 32-bit indices.
void VertexBuffers()
{
   Bytes vertices{0, 0};
   PutU32(vertices, 12);
   PutU32(vertices, 3);
   for(Int i = 0; i < 36; i++) vertices.push_back(Byte(i * 7));
   Seed("vertex_buffer_file", vertices);
   for(const Bool bit16 : {true, false})
   {
      Bytes indices{1, 0, Byte(bit16 ? 1 : 0)};
      PutU32(indices, 3);
      for(UInt i = 0; i < 3; i++) for(Int b = 0; b < (bit16 ? 2 : 4); b++) indices.push_back(b ? 0 : Byte(2 - i));
      Seed("vertex_buffer_file", indices);
   }
}

// Read-back layouts: components (two bytes), compression, vertex count, index size (0: 16-bit,
// 1: 32-bit), then two vertices and three indices. Positions with normals and one texture set in
// floats; every compact form with tangents; bones, weights, scalar, blend and colour.
void ReadBackBuffers()
{
   const struct { UInt components; Byte compression; Int stride; } layouts[] = {
      {0x23, 0x00, 32}, {0x2F, 0x3F, 20}, {0x3E01, 0x20, 28},
   };
   for(const auto &l : layouts)
      for(const Byte wide : {0, 1})
      {
         Bytes b{Byte(l.components), Byte(l.components >> 8), l.compression, 2, wide};
         for(Int i = 0; i < 2 * l.stride; i++) b.push_back(Byte(i * 37 + 11));
         for(UInt i = 0; i < 3; i++) for(Int k = 0; k < (wide ? 4 : 2); k++) b.push_back(k ? 0 : Byte(i & 1));
         Seed("mesh_read_back", b);
      }
}

// Mesh files: every body version (the older ones with their inline part records), every part and
// geometry version, bone maps of every layout, variation tables, groups of every version, and the
// standalone records.
void MeshFiles()
{
   namespace Sf = MeshFixtures;
   const auto body = [](std::uint32_t version, std::uint32_t part) {
      Sf::Body b;
      b.version = version;
      b.levels.push_back({0, 0, {Sf::TrianglePart(part)}});
      if(version >= 1) b.levels.push_back({0, 4, {Sf::TrianglePart(part)}});
      if(version >= 4) b.bones = {{0, 0, 0, 0xFFFF, "root"}, {0, 0, 0, 0, "arm"}};
      if(version >= 6) b.variations = {{{11, 0}, {12, 2}}, {'a', 0, 'b', 0}};
      return b;
   };
   for(std::uint32_t v = 0; v <= 9; v++) Seed("mesh_load", Sf::MeshFile(body(v, v >= 2 ? v : 0)));
   for(std::uint32_t p = 0; p <= 9; p++) {
      Sf::Body b = body(9, p);
      b.levels[0].parts[0].materialNames = {"a.mtrl", "", "b.mtrl", ""};
      b.levels[0].parts[0].variations = {Sf::Id{{1}}, Sf::Id{{2}}};
      b.levels[0].parts[0].m = 1;
      Seed("mesh_load", Sf::MeshFile(b));
   }
   for(std::uint32_t g = 0; g <= 5; g++) {
      Sf::Geometry geometry = Sf::Triangle(g);
      Seed("mesh_load", Sf::Record("MSHB", Sf::GeometrySection(geometry)));
   }
   Sf::Geometry rich;
   rich.version = 5;
   rich.mask = 0x1 | 0x2 | 0x200 | 0x800 | 0x1000 | 0x8000 | 0x10000 | 0x20000 | 0x200000 | 0x400000 | 0x800000;
   rich.vtxs = 3;
   rich.edges = 1;
   rich.tris = 1;
   Sf::Writer w;
   for(int i = 0; i < 3; i++) w.f32(float(i)).f32(0).f32(0);
   for(int i = 0; i < 3; i++) w.f32(0).f32(0).f32(1);
   for(int i = 0; i < 3; i++) w.u32(0xFF8040C0u);
   for(int i = 0; i < 3; i++) w.u16(1).u16(2).u16(0).u16(0);
   for(int i = 0; i < 3; i++) w.u8(200).u8(55).u8(0).u8(0);
   for(int i = 0; i < 3; i++) w.u32(std::uint32_t(i));
   w.bytes(Sf::Indexes(8, {0, 1})).bytes(Sf::Indexes(16, {0, 1, 2})).bytes(Sf::Indexes(32, {0, 0xFFFFFFFFu}));
   w.bytes(Sf::Indexes(32, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu})).bytes(Sf::Indexes(24, {0, 0, 0}));
   rich.arrays = w.b;
   Seed("mesh_load", Sf::Record("MSHB", Sf::GeometrySection(rich)));
   Seed("mesh_load", Sf::Record("MSHL", Sf::LevelRecord({0, 1, {Sf::TrianglePart(9), Sf::TrianglePart(5)}})));
   const float ext[3] = {1, 1, 1}, center[3] = {0, 0, 0};
   for(std::uint32_t g = 0; g <= 3; g++) Seed("mesh_load", Sf::GroupFile(g, {{body(7, 9), 12}, {body(9, 9), 0}}, ext, center));
   Sf::Render grid = Sf::Grid(4);
   const Sf::Payload payload = Sf::Build(grid, 1, false);
   Sf::Body withMeshlets = body(9, 9);
   withMeshlets.levels[0].parts[0].render = Sf::Section(13, grid, &payload);
   Seed("mesh_load", Sf::MeshFile(withMeshlets));
}


// MeshRender sections: every old version from the same small triangles (legacy words, biased
// normals, B, G, R, A colours, float weights, a bone range), and the newest with payloads cut by
// meshoptimizer: two levels with groups and without, quantised, skinned.
void MeshRenderSections()
{
   namespace Sf = MeshFixtures;
   Sf::Render tri;
   tri.vtxSize = 24;
   tri.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
   tri.indices = {0, 1, 2};
   tri.vertices.assign(72, 0);
   for(Int v = 0; v < 3; v++) {
      std::memcpy(&tri.vertices[size_t(v) * 24], &tri.positions[size_t(v) * 3], 12);
      const Byte rest[12] = {128, 255, 0, 128, 1, 2, 0, 0, 0, 0, 0x80, 0x3F};  // biased normal, bones, weight 1.0
      std::memcpy(&tri.vertices[size_t(v) * 24 + 12], rest, 12);
   }
   Sf::Legacy l;
   l.c = 1;
   l.d = 1;
   l.word = 0x1 | 0x2 | 0x40 | 0x80;
   l.mask = 0x1803;
   l.compression = 0x06;
   Sf::Range range;
   for(Int b = 0; b < 256; b++) range.table[size_t(b)] = Byte(255 - b);
   range.vtxs = 2;
   l.ranges = {range};
   l.oldMeshlets = 2;
   for(std::uint32_t version = 2; version <= 10; version++) Seed("mesh_render_section", Sf::LegacySection(version, tri, l));
   Sf::Render plain = tri;
   plain.vtxSize = 16;                              // position and colour in full form
   plain.vertices.assign(48, 0);
   for(Int v = 0; v < 3; v++) {
      std::memcpy(&plain.vertices[size_t(v) * 16], &plain.positions[size_t(v) * 3], 12);
      plain.vertices[size_t(v) * 16 + 12] = Byte(10 * v + 10);
   }
   Sf::Legacy word;
   word.word = 0x20000001;
   for(std::uint32_t version = 0; version <= 1; version++) Seed("mesh_render_section", Sf::LegacySection(version, plain, word));
   Seed("mesh_render_section", Sf::Section(13, Sf::Render{}));

   Sf::Render grid = Sf::Grid(6), ball = Sf::Ball(6), skinned = Sf::Grid(5);
   Sf::Skin(skinned);
   const Sf::Payload grouped = Sf::Build(grid, 2, true), groupless = Sf::Build(grid, 2, false);
   Sf::Payload quantised = Sf::Build(ball, 2, true), skin = Sf::Build(skinned, 2, true);
   Sf::Quantise(quantised, ball);
   Sf::Quantise(skin, skinned);
   Seed("mesh_render_section", Sf::Section(11, grid, &groupless));
   Seed("mesh_render_section", Sf::Section(12, grid, &grouped));
   Seed("mesh_render_section", Sf::Section(13, grid, &groupless));
   Seed("mesh_render_section", Sf::Section(13, ball, &quantised));
   Seed("mesh_render_section", Sf::Section(13, skinned, &skin));
   Seed("mesh_render_section", Sf::Section(13, grid));
}

// Every water material version, 8-bit and UTF-16 names, and one with a name past 1023 characters.
void WaterMaterialFiles()
{
   namespace Wf = WaterFixtures;
   Wf::Fields f;
   for(std::uint32_t version = 0; version <= 7; version++)
      for(const bool wide : {false, true})
      {
         f.wide = wide;
         Seed("water_material_load", Wf::Write(version, f));
      }
   f.wide = false;
   f.names[1] = std::u16string(1100, u'n');
   Seed("water_material_load", Wf::Write(7, f));
}

// Water-mesh records: a triangle with and without a render, a named material and none.
void WaterMeshRecords()
{
   namespace Sf = MeshFixtures;
   Sf::WaterMesh w;
   Seed("water_mesh_load", Sf::WaterMeshRecord(w));
   w.material = "lake.wmtrl";
   w.render = Sf::Record("MSHR", Sf::Section(13, Sf::Grid(2)));
   Seed("water_mesh_load", Sf::WaterMeshRecord(w));
}

// Chunk sequences: the header form written today with one- and two-byte versions, a UTF-16
// name, an empty body, and the two older forms; one without its terminator.
void AreaChunks()
{
   const auto seed = [](Bool terminated, Bool older) {
      File f;
      f.writeMemBlocks(256);
      f.put("CHNK", 4);
      ChunkWriter w(f);
      w.begin(Str("Heightmap"), 3)->put("abcdefgh", 8);
      w.begin(Str(u"Mesh\u00e9\u4e2d"), 200)->putVarUInt(123456);
      w.begin(Str("Object"), 0);
      w.end();
      if(older)
      {
         f.putByte(1); f.putStrFixedCount(Str("PathMesh")); f.putUInt(7); f.putUInt(2); f.putU16(0xBEEF);
         f.putByte(2); f.putByte(0x40 | 4); f.put("Decal", 5); f.putVarUInt(1); f.putUInt(1); f.putByte(9);
      }
      if(terminated) w.finish();
      Seed("area_chunks", Contents(f));
   };
   seed(true, false);
   seed(true, true);
   seed(false, true);
}

// Area data from its own writer, with what the fixture maker does not write by hand: a mesh group
// under every name the reader takes for it, water records and overlays with parts. They go into a
// folder of their own under the target's, beside the maker's files.
void AreaDataFiles()
{
   const auto triangle = [](MeshGeometry &g) {
      g.create(3, 0, 1, 0, 0x1 | 0x200000);
      g.pos()[0] = Vec(0, 0, 0); g.pos()[1] = Vec(4, 0, 0); g.pos()[2] = Vec(0, 1, 4);
      g.triVtx()[0] = VecI3{{0, 1, 2}};
   };
   Game::Area::Data d;
   d.tileRel = 1;
   Mesh &m = d.mesh.meshes.New();
   m.create(1);
   triangle(m.parts[0].geometry);
   m.setBox();
   d.mesh.setBox();
   for(Int i = 0; i < 2; i++)
   {
      WaterMesh &w = d.water.New();
      w.value = i; w.flag = Byte(i); w.params[0] = 2;
      triangle(w.base);
   }
   MeshOverlay &o = d.overlays.New();
   o.parts.setNum(2);
   o.parts[1].tag = 3;
   d.decals.New();
   Game::Area::Data::ObjectRecord &r = d.objects.New();
   r.obj.embed = EMBED_MESH;
   r.guid.b[0] = 1;
   File f;
   f.writeMemBlocks(4096);
   if(!d.save(f)) return;
   const Bytes whole = Contents(f);
   Seed("area_data_load/engine", whole);
   // the same data as a generated-area cache file, without water, with a height image
   d.water.del();
   d.heights.mustCreateMemory(5, 5, IMAGE_F32);
   for(const UInt flags : {15u, 6u, 1u})
   {
      File c;
      c.writeMemBlocks(4096);
      c.put("PCAC", 4);
      const Byte header[] = {10, 0, 0, 0};
      c.put(header, 4);
      Byte signature[16];
      for(Int i = 0; i < 16; i++) signature[i] = Byte(0xA0 + i);
      c.put(signature, 16);
      const Byte f4[] = {Byte(flags), 0, 0, 0};
      c.put(f4, 4);
      if(!d.save(c)) return;
      Seed("area_cache_read", Contents(c));
   }
   // the same group under the legacy names
   File mesh;
   mesh.writeMemBlocks(4096);
   if(!d.mesh.save(mesh)) return;
   for(const char *name : {"HeightmapMesh", "ObjectMesh"})
   {
      File g;
      g.writeMemBlocks(4096);
      g.put("CHNK", 4);
      ChunkWriter w(g);
      const Bytes body = Contents(mesh);
      w.begin(Str(name), 0)->put(body.data(), Int(body.size()));
      w.finish();
      Seed("area_data_load/engine", Contents(g));
   }
}

// Navigation-mesh cells: a built flat cell's "PathMesh" body in version 1, the same in version 0
// (uint32 counts, the heightfield in the general compressed stream), and its heightfield stream.
void PathMeshes()
{
   MeshGeometry g;
   g.create(4, 0, 0, 1, 0);
   g.pos()[0] = Vec(-4, 0, -4); g.pos()[1] = Vec(-4, 0, 36); g.pos()[2] = Vec(36, 1, 36); g.pos()[3] = Vec(36, 1, -4);
   g.quadVtx()[0] = VecI4{{0, 1, 2, 3}};
   NavMeshCell cell;
   if(!RecastTile::buildFromGeometry(cell, g, Vec2i(0, 0), NavMeshBuildParams{32, 0.33f, 2.0f, 0.7f, 0.785398f, 0.75f, 0.25f})) return;
   File chf; chf.writeMemBlocks(4096);
   writeCompactHeightfield(cell.chf, chf);
   Seed("compact_heightfield", Contents(chf));
   File v1; v1.writeMemBlocks(4096);
   cell.save(v1);
   Seed("path_mesh_load", Contents(v1));

   Mems<Byte> stored; NavTileToStored(cell.tileData, stored);
   File packed; packed.writeMemBlocks(4096);
   chf.setPos(0);
   CompressWithHeader(chf, packed, COMPRESSION_LZMA);
   const Bytes p = Contents(packed);
   File v0; v0.writeMemBlocks(4096);
   v0.putVarUInt(0).putUInt(UInt(stored.elms())).put(stored.data(), stored.elms());
   v0.putUInt(UInt(p.size())).put(p.data(), Int(p.size()));
   Seed("path_mesh_load", Contents(v0));
}

// The GUI's resource files from the GUI data writer: panel images of both versions, atlases of
// every version with old and new images, and one of each cut short.
void GuiResources()
{
   namespace Gd = GuiData;
   const auto pixel = [](int x, int y) { return std::array<std::uint8_t, 4>{std::uint8_t(x * 60), std::uint8_t(y * 60), 9, 255}; };
   const Bytes image = Gd::Image(4, 4, pixel), mipped = Gd::Image(4, 4, pixel, 3);
   const Bytes old = ImgFixtures::GFX(3, {2, 2, 1, 5, IMAGE_MEMORY, 1}, Bytes(4, 3));
   Gd::PanelImageFields p;
   p.borders = {0.1f, 0.2f, 0.1f, 0.2f, 0.1f, 0.2f};
   p.top = p.bottom = 0.1f;
   p.texColumns = {0.25f, 0.75f, 0.25f, 0.75f, 0.25f, 0.75f};
   p.texTop = 0.25f;
   p.texBottom = 0.75f;
   p.minSize = {0.3f, 0.3f};
   p.innerPadding = {0.05f, 0.05f, 0.05f, 0.05f};
   for(const std::uint32_t version : {0u, 1u})
      for(const Bytes *i : {&image, &mipped, &old}) Seed("gui_resource_load", Gd::PanelImage(version, p, *i));
   std::vector<Gd::AtlasPart> parts(2);
   parts[0].name = u"first";
   parts[0].area = {0, 0, 2, 2};
   parts[1].index = 1; parts[1].flag = 1; parts[1].name = u"zweite \u00fc";
   for(const std::uint32_t version : {0u, 1u, 2u})
   {
      Seed("gui_resource_load", Gd::ImageAtlas(version, parts, {image, old}));
      Seed("gui_resource_load", Gd::ImageAtlas(version, {}, {}));
   }
   Bytes cut = Gd::ImageAtlas(2, parts, {image});
   cut.resize(cut.size() / 2);
   Seed("gui_resource_load", cut);

   // Fonts of every version with one sheet in the version's image form, and styles of every version.
   Gd::FontFields font;
   font.height = 16;
   font.paddingLeft = font.paddingRight = 1;
   Gd::FontGlyphRec g;
   g.chr = u'a'; g.width = 8; g.height = 12; g.boxWidth = 10; g.boxHeight = 12;
   g.left.fill(2); g.right.fill(3); g.tex = {0, 0, 0.5f, 1};
   font.glyphs = {g, g};
   font.glyphs[1].chr = u'?';
   const Bytes gfx = ImgFixtures::GFX(4, {4, 4, 1, 2, IMAGE_MEMORY, 1}, Bytes(64, 7));
   for(std::uint32_t version = 0; version <= 6; version++)
   {
      font.sheets = {version == 6 ? image : gfx};
      Seed("gui_text_load", Gd::Font(version, font));
   }
   Gd::TextStyleFields style;
   style.font = u"a.font";
   for(std::uint32_t version = 0; version <= 4; version++) Seed("gui_text_load", Gd::TextStyle(version, style));

   // Panels of every version with names or ids in each slot, the bar-from-top flag and a blur colour to swap.
   Gd::PanelFields panel;
   panel.barFromTop = 1;
   panel.blurColor = {10, 20, 30, 40};
   panel.shadowFactor = 0.5f;
   panel.size = 0.02f;
   for(size_t slot = 0; slot < panel.names.size(); slot++)
   {
      panel.names[slot] = slot % 2 ? u"a.img" : u"../b.img";
      panel.ids[slot][0] = std::uint8_t(slot + 1);
   }
   for(std::uint32_t version = 0; version <= 9; version++) Seed("gui_panel_load", Gd::Panel(version, panel));

   // Skins: every file version with references in each coding, and the older record versions.
   for(std::uint32_t version = 0; version <= 2; version++)
   {
      Gd::SkinFields skin;
      skin.font.name = u"a.font";
      skin.textStyle.id[0] = 4;
      skin.button.normal.name = u"../b.pimg";
      skin.list.version = skin.panelImagePair.version = skin.window.version = version ? 1 : 0;
      skin.field.version = version ? 3 : 0;
      skin.list.image.id[0] = 1;
      skin.window.activePanel.name = u"c.gstl";
      skin.window.activePanel.id[0] = 3;
      skin.colorPanel.panel.id[0] = 3;
      Seed("gui_skin_load", Gd::Skin(version, skin));
      skin.field.version = 1 + version;
      Seed("gui_skin_load", Gd::Skin(version, skin));
   }
}

// GUI object records after the byte that picks the kind: the head in each version, with a
// description in the later ones; buttons in each version, version 8 with every rich kind; text
// labels in each version, with dropped records where they had them; windows in each version with
// their three bar buttons; tab rows in both versions over old and new tab records.
void GuiObjectSeeds()
{
   namespace Gd = GuiData;
   const auto seed = [](std::uint8_t kind, Gd::Bytes b) { b.insert(b.begin(), kind); Seed("gui_object_load", b); };
   Gd::ObjectFields fields;
   fields.rect = {-0.5f, -0.25f, 0.5f, 0.25f};
   fields.desc = u"hint \u0416";
   for(std::uint32_t version = 0; version <= 4; version++) seed(0, Gd::Object(version, fields));
   Gd::ButtonFields button;
   button.object = fields;
   button.text = u"Play";
   button.imageName = u"a.img";
   for(std::uint8_t kind = 1; kind <= 8; kind++) {
      Gd::RichPiece p;
      p.kind = kind;
      p.text = u"x";
      p.id[0] = kind;
      button.rich.push_back(p);
   }
   for(std::uint32_t version = 0; version <= 8; version++) seed(1, Gd::Button(version, button));
   Gd::TextFields text;
   text.object = fields;
   text.wrap = true;
   text.text = u"Label";
   text.rich = button.rich;
   text.styleName = u"a.txds";
   text.droppedCount = 2;
   for(std::uint32_t version = 0; version <= 7; version++) seed(2, Gd::Text(version, text));
   Gd::WindowFields window;
   window.object = fields;
   window.clientRect = {-0.5f, -0.25f, 0.5f, 0.2f};
   window.title = u"Title \u0416";
   window.skinName = u"a.skin";
   window.skin[0] = 9;
   for(Gd::ButtonFields &b : window.buttons) b = button;
   for(std::uint32_t version = 0; version <= 6; version++) {
      window.buttonVersion = version <= 2 ? 4 : 8;
      seed(3, Gd::Window(version, window));
   }
   Gd::TabsFields row;
   row.object = fields;
   row.selected = 1;
   row.spacing = 0.01f;
   row.skinName = u"a.gskn";
   for(const char16_t *t : {u"One", u"Two"}) { Gd::ButtonFields tab = button; tab.text = t; tab.mode = 2; row.tabs.push_back(tab); }
   for(std::uint32_t version = 0; version <= 1; version++)
      for(const std::uint32_t tabVersion : {0u, 5u, 8u}) { row.tabVersion = tabVersion; seed(4, Gd::Tabs(version, row)); }
}

// Cloth meshes: every version over one triangle's geometry and a small grid's render section; the
// index data of versions 2 and 3, an old bone map for 1 and 2 and a current one for 3, with names.
void ClothMeshes()
{
   namespace Sf = MeshFixtures;
   BoneMapFx::Map map;
   map.entries = {{0, 0, 0, BoneMapFx::None, "Root"}, {0, 0, 0, 0, "Spine"}, {0, 0, 0, 1, "Hat"}};
   for(std::uint32_t version = 0; version <= 3; version++)
      for(const bool named : {false, true})
      {
         Sf::Writer w;
         w.raw("CLMS", 4).var(version);
         const std::string material = named ? "cape.mtrl" : "";
         w.u32(std::uint32_t(material.size())).raw(material.data(), material.size());
         w.bytes(Sf::GeometrySection(Sf::Triangle()));
         w.bytes(Sf::Section(13, Sf::Grid(1)));
         if(version >= 2) w.var(0).u8(1).u32(3).u16(0).u16(1).u16(2);
         if(version >= 1)
         {
            w.bytes(BoneMapFx::Write(version == 3 ? BoneMapFx::CURRENT : BoneMapFx::OLD, named ? map : BoneMapFx::Map{}));
            const std::string skeleton = named ? "body.skel" : "";
            w.u32(std::uint32_t(skeleton.size())).raw(skeleton.data(), skeleton.size());
         }
         Seed("cloth_mesh_load", w.b);
      }
}

int main(int argc, char **argv)
{
   if(argc != 2)
   {
      std::fprintf(stderr, "usage: make_engine_seeds FOLDER\n");
      return 2;
   }
   Root = argv[1];
   Paks();
   Streams();
   Texts();
   Enums();
   PhysicsMaterials();
   Animations();
   Skeletons();
   BoneMaps();
   ParticlesFiles();
   Shapes();
   Responses();
   Blocks();
   ShaderSources();
   Images();
   ImportedImages();
   ShaderCacheEntries();
   Environments();
   MaterialFiles();
   VertexBuffers();
   ReadBackBuffers();
   MeshRenderSections();
   MeshFiles();
   ClothMeshes();
   WaterMaterialFiles();
   WaterMeshRecords();
   AreaChunks();
   AreaDataFiles();
   PathMeshes();
   GuiResources();
   GuiObjectSeeds();
   return 0;
}
