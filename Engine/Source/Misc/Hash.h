#pragma once
// Message digests fed in pieces: MD5 (RFC 1321) and SHA-256 (FIPS 180-4), exactly as the
// standards give them.
#include "Misc/Base.h"

namespace TG {

struct MD5 {
   MD5();
   void        update   (CPtr data, Int size);   // size <= 0, or a finished digest, takes nothing
   const Byte *finish   ();                      // 16 bytes, valid as long as the object; later calls give the same
   void        transform(const Byte *block);     // one 64-byte block into state

   Byte  buffer[64];                             // the block being filled
   ULong bitCount = 0;                           // bits fed so far
   Bool  finished = false;
   UInt  state[4];                               // A, B, C, D; the digest in little-endian order
};

struct SHA256 {
   SHA256();
   void        update   (CPtr data, Int size);   // size <= 0, or a finished digest, takes nothing
   const Byte *finish   ();                      // 32 bytes, valid as long as the object; later calls give the same
   void        transform(const Byte *block);     // one 64-byte block into state

   Byte  buffer[64];
   ULong byteCount = 0;                          // bytes fed so far
   Bool  finished  = false;
   UInt  state[8];                               // turned into the big-endian digest by finish
};

// The two forms of the SHA-256 block function; SHA256 uses the processor's SHA extensions
// when it has them. Both advance state by count 64-byte blocks.
void SHA256BlocksPortable  (UInt state[8], const Byte *blocks, Long count);
void SHA256BlocksExtensions(UInt state[8], const Byte *blocks, Long count); // only where SHA256HasExtensions
Bool SHA256HasExtensions   ();

} // namespace TG
