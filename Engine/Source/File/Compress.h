#pragma once
// Compression between two Files by a one-byte type. The compressed bytes carry no header of their
// own: a pak table or the stream header of the ...WithHeader pair says the type and the sizes.
// Decompress leaves the destination's position at its end (callers set it back to 0) and, on
// success, the source's after the compressed bytes. Every call makes and frees its own codec
// state, so different Files may be worked on by different threads at once. Failures report
// nothing but false.
#include "Misc/Base.h"

namespace TG {

struct File;

enum COMPRESSION_TYPE : Byte { // the types that are built; 3, 4, 6 and 8 up are refused
   COMPRESSION_NONE = 0,       // the bytes as they are
   COMPRESSION_ZLIB = 1,       // one raw deflate stream
   COMPRESSION_LZMA = 2,       // 5 property bytes, then the stream without an end mark
   COMPRESSION_LZ4  = 5,       // one block up to LZ4ChunkBytes, dependent chunks above
   COMPRESSION_ZSTD = 7,       // zstd blocks behind the engine's chunk headers
};

constexpr Int LZ4ChunkBytes  = 65536;  // input of one LZ4 chunk; larger data is chunked and may stream
constexpr Int LZ4ChunkBound  = 65809;  // LZ4's bound of one compressed chunk
constexpr Int ZSTDBlockBytes = 131072; // input of one zstd block; larger data has length headers and may stream
constexpr Int ZSTDBlockBound = 131584; // zstd's bound of one compressed block

// Whether 'compressed' bytes of the type can decode to 'size' bytes at all, by the format's
// largest expansion. Every decoder checks it before it allocates the destination, so a damaged
// size fails instead of asking for gigabytes.
Bool SizeCanComeFrom(Byte type, Long compressed, Long size);

Bool Compress            (File &src, File &dest, Byte type);   // the rest of src, compressed, at dest's position
Bool Decompress          (File &src, File &dest, Byte type, Long compressed, Long size); // into dest as an owned memory File of size bytes; true when exactly size came out
Bool CompressWithHeader  (File &src, File &dest, Byte type);   // the stream header, then the data; stored when compressing does not pay
Bool DecompressWithHeader(File &src, File &dest);              // the current or the older header, then Decompress

} // namespace TG
