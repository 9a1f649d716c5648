#pragma once
// ASTC decoding through the ASTC encoder library (2D blocks up to 8 x 8, LDR and LDR sRGB). Each
// key (sRGB flag, block width, height) keeps the library's configuration and pools of decoder
// contexts, one pool per thread count: the block-size tables are built once per context, a steady
// state allocates nothing, and any number of calls decode one key at once, none sharing a context
// and none holding a lock while decoding. Mips of 4096 blocks or more decode on the image workers.
#include "Misc/Base.h"

#include <atomic>

struct astcenc_context;

namespace TG {

void InitASTCDecoderCache();               // start-up: the lock and an empty cache; registers the exit routine
void FreeASTCDecoderCache();               // exit: frees every idle context; one still decoding is freed when given back

struct ASTCContextDeleter {                // gives a per-call context back to the pool of its key and thread count
   Int key, pool;
   void operator()(astcenc_context *context)const;
};

struct ASTCDecodeJob {                     // one slice shared by the threads that decode it
   astcenc_context *context;
   const Byte      *data;
   size_t           length;                // blocks across * blocks down * 16
   Ptr              output;                // padded width x padded height x 4 bytes
   UInt             width, height;
   std::atomic<Bool> success;              // starts true, only ever cleared
};
void DecompressASTCJob(Int index, Ptr job, Int thread); // a loop function of ThreadPool::process

// Test counters: decoder contexts allocated so far, and slices decoded on the image workers.
Int ASTCContextsCreated();
Int ASTCPooledDecodes();

} // namespace TG
