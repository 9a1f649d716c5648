#pragma once
// How the library opens files (documents, style sheets, fonts). The default reads paths
// relative to the working directory.
#include <cstddef>
#include <cstdint>

#include "Types.h"

namespace Rml {

using FileHandle = uintptr_t;   // 0: no file

class FileInterface {
public:
   FileInterface() = default;
   FileInterface(const FileInterface &) = delete;
   FileInterface &operator=(const FileInterface &) = delete;
   virtual ~FileInterface();

   virtual FileHandle Open  (const String &path) = 0;                      // 0 when it cannot be opened
   virtual void       Close (FileHandle file) = 0;
   virtual size_t     Read  (void *buffer, size_t size, FileHandle file) = 0;   // bytes read
   virtual bool       Seek  (FileHandle file, long offset, int origin) = 0;     // origin: SEEK_SET, SEEK_CUR, SEEK_END
   virtual size_t     Tell  (FileHandle file) = 0;
   virtual size_t     Length(FileHandle file);                              // through Tell and Seek, position kept
};

} // namespace Rml
