#pragma once
// Files of the operating system by descriptor, and the few path queries the engine needs.
// Names are UTF-8 with "/" separators. Transfers retry interrupted calls and continue partial
// ones, so a short count means the end of the file or an error.
#include <cstdint>
#include <string>

namespace TG::Platform {

int          FileOpenRead (const char *utf8Path);                   // -1 on failure; a directory is refused
int          FileOpenWrite(const char *utf8Path);                   // read-write, created or truncated, 0666 under the umask; errno 0 after success
std::int64_t FileLength   (int fd);                                 // -1 when unknown
std::int64_t FileSeek     (int fd, std::int64_t pos);               // absolute; the new position, -1 on failure
std::int64_t FileRead     (int fd, void *dest, std::int64_t size);  // bytes read: less than size only at the end or on an error
std::int64_t FileWrite    (int fd, const void *src, std::int64_t size); // bytes written: less than size only on an error
bool         FileSetLength(int fd, std::int64_t size);
void         FileClose    (int fd);
// The first size bytes of an open file mapped read-only and shared with the system's file cache:
// nothing is read until touched, and the mapping outlives the descriptor. Null on failure or size 0.
const void  *FileMapRead  (int fd, std::int64_t size);
void         FileUnmap    (const void *data, std::int64_t size);

bool         PathExists      (const char *utf8Path);                // a file, a folder or anything else the name reaches
std::string  CurrentDirectory();                                    // "" when the system cannot tell

} // namespace TG::Platform
