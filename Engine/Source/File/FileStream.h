#pragma once
// Decoders that read a large compressed pak entry chunk by chunk into a fixed window, for a File
// of kind FILE_STREAM. The stream owns the inner File: the pak File positioned at the entry's
// compressed bytes. The outer File reads the decoded bytes from the window at its bufPos and calls
// next whenever it has read all of them, so each chunk lands right after the previous one and the
// history a chunk refers to stays in place. Used by one thread at a time.
#include "File/File.h"

namespace TG {

struct FileStream {
   virtual Byte *start   () = 0;                 // the window, or null when the decoder cannot be set up
   virtual Int   next    (Int &bufPos) = 0;      // decodes the next chunk at bufPos, which moves to 0 when the window wraps; the decoded count, 0 once the stream has ended
   virtual Long  memUsage()const;                // bytes held: the object and the inner File's buffer and memory
   virtual ~FileStream() = default;              // closes the inner File

   File &inner() { return _inner; }              // where the chunks are read from

   static void *operator new   (size_t size);    // counted, like every engine allocation
   static void  operator delete(void *p);

protected:
   FileStream() = default;
   File _inner;
};

struct FileStreamLZ4 : FileStream {              // 64 KB chunks into a 128 KB ring: the chunk and the 64 KB it refers back to
   Byte *start   ()override;
   Int   next    (Int &bufPos)override;
   Long  memUsage()const override;

private:
   Int  end();                                   // the stream is over: 0

   alignas(8) Byte _state[32];                   // LZ4's streaming-decode state
   Bool _ok = false;
   Byte _ring[131072];
};

struct FileStreamZSTD : FileStream {             // zstd blocks into the window for the entry's size plus one block
   static FileStreamZSTD *Create(Long size);     // object, decoder context and window in one allocation; size is the decompressed size, negative when not given
   static UInt  WindowBytes(Long size);          // 2^windowLog + 131072, windowLog = ceil(log2 size) clamped to 10..30

   Byte *start   ()override;
   Int   next    (Int &bufPos)override;
   Long  memUsage()const override;

private:
   FileStreamZSTD(Int contextBytes, UInt windowBytes) : _context_bytes(contextBytes), _window_bytes(windowBytes) {}
   static Long ContextOffset();                  // from the object's start, aligned for the context
   Byte *context()const;
   Byte *window ()const;
   Int   end    ();

   Ptr  _context       = nullptr;                // the library's context, inside the block
   Int  _context_bytes;
   UInt _window_bytes;
   Bool _ok = false;
};

} // namespace TG
