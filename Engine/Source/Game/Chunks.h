#pragma once
// The framing of area data files: named, versioned, size-prefixed chunks after the file's magic,
// ended by a byte 0, so that a reader skips chunks it does not know and each chunk's reader sees
// only its own bytes.
#include "Misc/Str.h"

namespace TG {

struct File;

struct ChunkWriter {
   explicit ChunkWriter(File &f) : _file(&f) {}
  ~ChunkWriter() { end(); }                // an open chunk is closed; no terminator
   ChunkWriter(const ChunkWriter &) = delete;
   ChunkWriter &operator=(const ChunkWriter &) = delete;

   File *begin (const Str &name, UInt version); // the file to write the body into; null once finished
   void  end   ();                         // the open chunk's size patched
   void  finish();                         // the open chunk closed, the terminating 0 written, the file let go

private:
   Long  _chunkStart = 0;                  // position of the open chunk's size field; 0 = none open
   File *_file;
};

struct ChunkReader {
   explicit ChunkReader(File *f);          // f stands just after the magic; null (the magic did not match) yields no chunk
  ~ChunkReader() { leaveChunk(); }         // the outer window exactly as it was
   ChunkReader(const ChunkReader &) = delete;
   ChunkReader &operator=(const ChunkReader &) = delete;

   File      *next   ();                   // the next chunk's body as a file of its own, from position 0; null at the end
   UInt       version()const { return _version; }
   const Str &name   ()const { return _name; }

private:
   void leaveChunk();                      // the outer window back, the position at the chunk's end

   UInt  _version   = 0;
   Long  _chunkEnd  = 0;                   // where the next header starts, in the outer file
   Long  _savedSize = 0;                   // the outer window's size
   Long  _base      = 0;                   // the body's position in the outer file; 0 while no chunk is entered
   Bool  _entered   = false;               // a body at position 0 of the outer file is still entered
   Str   _name;
   File *_file;
};

} // namespace TG
