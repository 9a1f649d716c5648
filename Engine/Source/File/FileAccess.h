#pragma once
// What the decoders see of a File beyond its public face: the window that narrows a source to one
// compressed stream, the memory block that decoded bytes go straight into, and the memory a File
// holds. Only the compressors, the streams and the image readers that decode in place use it.
#include "File/File.h"

namespace TG {

struct FileAccess {
   static Long  openWindow (File &f, Long length);   // position 0 and size length (at most what the outer window has left) from here on; returns the position it started at
   static void  closeWindow(File &f, Long start, Long size); // size restored, the position after what the decoder consumed
   static Byte *memory     (File &f);                // a writable FILE_MEM without cipher: its bytes at the position; else null
   static const Byte *readMemory(const File &f);     // any FILE_MEM without cipher: its bytes at the position; else null
   static void  swap       (File &a, File &b);       // every field exchanged: an open handle travels with its buffer
   static Long  buffered   (const File &f);          // a disk File's bytes already read ahead past the position; 0 for other kinds
   static Long  heldBytes  (const File &f);          // the buffer's capacity plus an owned block, the block store or the stream
};

} // namespace TG
