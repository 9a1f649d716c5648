#pragma once
// Shared by the image-import tests: a private folder for files on the disk, bytes in and out of
// memory Files, and the pixels of an image's first level.
#include <gtest/gtest.h>

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Str.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace TG::Test {

using Bytes = std::vector<std::uint8_t>;

struct ImportFolder {                      // removed with everything in it at the end of the test
   std::filesystem::path path = std::filesystem::temp_directory_path() / ("image_import_" + std::to_string(getpid()) + "_" +
                                std::to_string(reinterpret_cast<std::uintptr_t>(this)));
   ImportFolder() { std::filesystem::create_directories(path); }
  ~ImportFolder() { std::filesystem::remove_all(path); }
   std::string name(const std::string &file)const { return (path / file).string(); }
   Str  str  (const std::string &file)const { return Str(name(file).c_str()); }
   void write(const std::string &file, const Bytes &bytes)const
   {
      std::ofstream(name(file), std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
   }
   Bytes read(const std::string &file)const
   {
      std::ifstream in(name(file), std::ios::binary);
      return Bytes(std::istreambuf_iterator<char>(in), {});
   }
   Bool exists(const std::string &file)const { return std::filesystem::exists(path / file); }
   Int  entries()const { return Int(std::distance(std::filesystem::directory_iterator(path), {})); }
};

inline Bytes Written(File &f)              // everything a writer put into a memory File
{
   Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

template<typename W> Bytes Exported(W writer)
{
   File f;
   f.writeMemBlocks(65536);
   if(!writer(f)) return {};
   return Written(f);
}

// The bytes of each pixel of mip 0, rows without padding.
inline Bytes Pixels(Image &image)
{
   Bytes out;
   if(!image.lock(LOCK_READ)) return out;
   const size_t row = size_t(image.lockW) * image.bytePP;
   for(Int y = 0; y < image.lockH; y++) out.insert(out.end(), image.lockData + size_t(y) * image.pitch, image.lockData + size_t(y) * image.pitch + row);
   image.unlock();
   return out;
}

inline Bool Empty(const Image &image) { return image.type == IMAGE_NONE && image.w == 0 && image.h == 0 && !image.memory; }

using Reader = Bool (Image::*)(File &f);

inline Bool Read(const Reader reader, Image &image, const Bytes &bytes)
{
   File f(bytes.data(), Long(bytes.size()));
   return (image.*reader)(f);
}

struct Refused { const char *what; Bytes bytes; };

// Every file fails and leaves an empty image; a reader that may keep what it decoded before a late
// error is released first, as the import does.
inline void ExpectRefused(const Reader reader, const std::vector<Refused> &files, const Bool mayKeepPartial = false)
{
   for(const Refused &file : files) {
      SCOPED_TRACE(file.what);
      Image image;
      EXPECT_FALSE(Read(reader, image, file.bytes));
      if(mayKeepPartial) image.del();
      EXPECT_TRUE(Empty(image));
   }
}

} // namespace TG::Test
