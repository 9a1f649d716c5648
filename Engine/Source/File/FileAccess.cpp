#include "File/FileAccess.h"

#include "File/FileStream.h"

namespace TG {

// The position moves into offset and cipherOffset, so that offset + pos (and the cipher position)
// stay what they were and the read-ahead of a disk File stays valid.
Long FileAccess::openWindow(File &f, Long length)
{
   const Long start = f._pos;
   f._offset        += start;
   f._cipher_offset  = Int(UInt(f._cipher_offset) + UInt(ULong(start)));
   f._extent        -= start;
   // Never past the outer window: a length a file claims beyond its end reads short instead of
   // reaching the bytes (or the memory) behind it.
   f._size           = length < 0 ? 0 : length < f._size - start ? length : (f._size - start > 0 ? f._size - start : 0);
   f._pos            = 0;
   return start;
}

void FileAccess::closeWindow(File &f, Long start, Long size)
{
   f._offset        -= start;
   f._cipher_offset  = Int(UInt(f._cipher_offset) - UInt(ULong(start)));
   f._extent        += start;
   f._pos           += start;
   f._size           = size;
}

Byte *FileAccess::memory(File &f)
{
   if(f._kind != FILE_MEM || !f._writable || f._cipher) return nullptr;
   return f._memory + f._offset + f._pos;
}

const Byte *FileAccess::readMemory(const File &f)
{
   if(f._kind != FILE_MEM || f._cipher) return nullptr;
   return f._memory + f._offset + f._pos;
}

void FileAccess::swap(File &a, File &b) { a.swapContents(b); }

Long FileAccess::buffered(const File &f) { return f._kind == FILE_STD_READ ? f._buf_len : 0; }

Long FileAccess::heldBytes(const File &f)
{
   Long bytes = f._buf_size;
   if(f._kind == FILE_MEM && f._owns_memory) bytes += f._extent;
   if(f._kind == FILE_MEMB) bytes += Long(f._blocks.blocks()) * f._blocks.blockElms() * f._blocks.elmSize();
   if(f._kind == FILE_STREAM) bytes += f._stream->memUsage();
   return bytes;
}

} // namespace TG
