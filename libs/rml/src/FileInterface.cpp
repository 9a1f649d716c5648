/*
 * Provides file access through the C library, handing out FILE pointers as handles, and derives a
 * file's length from Seek and Tell.
 */
#include "RmlUi/Core/FileInterface.h"

#include <cstdio>
#include <memory>

namespace Rml {

FileInterface::~FileInterface() = default;

size_t FileInterface::Length(FileHandle file)
{
   // The position is remembered and restored afterwards, so asking for the length does not disturb
   // reading.
   const size_t position = Tell(file);
   if(!Seek(file, 0, SEEK_END)) return 0;
   const size_t length = Tell(file);
   Seek(file, long(position), SEEK_SET);
   return length;
}

namespace {

// Plain files; a path that is not absolute is relative to the working directory.
class FileInterfaceDefault final : public FileInterface {
public:
   // Binary mode keeps byte counts equal to offsets; a failed open gives a zero handle.
   FileHandle Open(const String &path) override { return FileHandle(std::fopen(path.c_str(), "rb")); }
   void       Close(FileHandle file) override { std::fclose(asFile(file)); }
   size_t     Read(void *buffer, size_t size, FileHandle file) override { return std::fread(buffer, 1, size, asFile(file)); }
   bool       Seek(FileHandle file, long offset, int origin) override { return std::fseek(asFile(file), offset, origin) == 0; }
   size_t     Tell(FileHandle file) override
   {
      const long position = std::ftell(asFile(file));
      // A failed ftell is negative and would become a huge size.
      return position < 0 ? 0 : size_t(position);
   }

private:
   static std::FILE *asFile(FileHandle file) { return reinterpret_cast<std::FILE *>(file); }
};

} // namespace

std::unique_ptr<FileInterface> makeDefaultFileInterface() { return std::make_unique<FileInterfaceDefault>(); }

} // namespace Rml
