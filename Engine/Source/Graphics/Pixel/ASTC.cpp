#include "Graphics/Pixel/ASTC.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Image/ImageThreads.h"
#include "Memory/Memc.h"
#include "Memory/Memt.h"
#include "Misc/Color.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/LibraryCalls.h"

#include <astcenc.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace TG {

namespace {

// Debian's libastcenc, the runtime of the -dev package whose header this file is built against. It is
// opened on the first ASTC decode, not at the program's load; contexts exist only once it is.
constexpr const char *AstcencLibrary = "libastcenc.so.3d";

#define TG_ASTCENC_CALLS(X) \
   X(astcenc_config_init) X(astcenc_context_alloc) X(astcenc_context_free) X(astcenc_decompress_image) X(astcenc_decompress_reset)

TG_LIBRARY_CALLS(AstcencCalls, TG_ASTCENC_CALLS);

// Null when the library or one of its calls is missing (logged once): then no ASTC image decodes.
const AstcencCalls *LoadAstcenc()
{
   static const AstcencCalls *const calls = OpenLibraryCalls<AstcencCalls>(AstcencLibrary, "ASTC", "ASTC images are not decoded");
   return calls;
}

// Only where a context or an entry exists, which LoadAstcenc gave the calls for.
const AstcencCalls &Astcenc() { return *LoadAstcenc(); }

constexpr Int PoolSingle = 0, PoolShared = 1; // contexts for one thread, and for the image workers plus the caller

struct ASTCDecoderEntry {                  // one key, created on its first use and kept until exit
   astcenc_config         config;
   astcenc_context       *cached;          // the key's first one-thread context
   Memc<astcenc_context *> idle[2];        // contexts given back, by pool
};

ASTCDecoderEntry *ASTCDecoderCache[2 * 9 * 9]; // sRGB * 81 + width * 9 + height
SyncLock         *ASTCDecoderLock;         // never destroyed: a decode still running at exit gives its context back under it
alignas(SyncLock) Byte ASTCDecoderLockRoom[sizeof(SyncLock)]; // its place: no heap block for the exit's leak check to count
Bool              ASTCCacheFreed;          // exit has run: contexts given back are freed at once
std::atomic<Int>  ContextsCreated{0}, PooledDecodes{0};

struct ASTCDecoderCacheInit { ASTCDecoderCacheInit() { InitASTCDecoderCache(); } } ASTCDecoderCacheInitialiser;

Int PoolThreads(const Int pool) { return pool == PoolShared ? ImageThreads().threads() + 1 : 1; }

astcenc_context *NewContext(const astcenc_config &config, const Int threads)
{
   astcenc_context *context = nullptr;
   if(Astcenc().astcenc_context_alloc(&config, UInt(threads), &context) != ASTCENC_SUCCESS) return nullptr;
   ContextsCreated++;
   return context;
}

// The key's entry, made with its configuration and first context on a miss; null when the library refuses.
// The configuration is copied out under the lock: exit may free the entry while the decode runs.
ASTCDecoderEntry *Entry(const Int key, const Bool srgb, const Int bw, const Int bh, astcenc_config &config)
{
   ScopedSyncLock guard(*ASTCDecoderLock);
   if(ASTCDecoderEntry *entry = ASTCDecoderCache[key]) { config = entry->config; return entry; }
   if(!LoadAstcenc()) return nullptr;
   auto entry = std::make_unique<ASTCDecoderEntry>();
   if(Astcenc().astcenc_config_init(srgb ? ASTCENC_PRF_LDR_SRGB : ASTCENC_PRF_LDR, UInt(bw), UInt(bh), 1, ASTCENC_PRE_FASTEST,
                          ASTCENC_FLG_DECOMPRESS_ONLY, &entry->config) != ASTCENC_SUCCESS) return nullptr;
   entry->cached = NewContext(entry->config, 1);
   if(!entry->cached) return nullptr;
   entry->idle[PoolSingle].add(entry->cached);
   config = entry->config;
   return ASTCDecoderCache[key] = entry.release();
}

using ASTCContext = std::unique_ptr<astcenc_context, ASTCContextDeleter>;

// A context of the key's pool, allocated from the stored configuration when the pool is empty.
// The entry is looked up under the lock: once exit has freed the cache, a decode still running
// allocates its own context from the configuration it copied.
ASTCContext TakeContext(const Int key, const Int pool, const astcenc_config &config)
{
   {
      ScopedSyncLock guard(*ASTCDecoderLock);
      if(ASTCDecoderEntry *const entry = ASTCDecoderCache[key]) {
         Memc<astcenc_context *> &idle = entry->idle[pool];
         if(idle.elms()) {
            astcenc_context *context = idle[idle.elms() - 1];
            idle.removeLast();
            return ASTCContext(context, ASTCContextDeleter{key, pool});
         }
      }
   }
   return ASTCContext(NewContext(config, PoolThreads(pool)), ASTCContextDeleter{key, pool});
}

Bool IsPlainRGBA(const IMAGE_TYPE type) { return type == IMAGE_R8G8B8A8 || type == IMAGE_R8G8B8A8_SRGB; }

struct MipDecode {                          // what one call keeps across its mips
   const Image &src;
   Image       &dest;
   Int          key, bw, bh;
   astcenc_config config;                  // the key's, copied when the call began
   ASTCContext  context{nullptr, ASTCContextDeleter{0, 0}};
   Int          pool = -1;
   Memt<Byte>   packed;                    // pitched source rows packed: 64 KB inline, then powers of two
   Memt<Color, 16384> pixels;              // the padded mip when it cannot go to the destination directly

   MipDecode(const Image &src, Image &dest, const Int key, const Int bw, const Int bh, const astcenc_config &config)
      : src(src), dest(dest), key(key), bw(bw), bh(bh), config(config) {}

   Bool decode(Int mip);
   Bool decodeSlice(Byte *out, Int s, Int U, Int V, Int bx, Int by); // one slice of the locked levels into out
};

Bool MipDecode::decodeSlice(Byte *out, const Int s, const Int U, const Int V, const Int bx, const Int by)
{
   const size_t rowBytes = size_t(bx) * 16, length = rowBytes * by;
   const Byte *data = src.lockData + size_t(s) * src.pitch2;
   if(src.pitch != rowBytes) {
      packed.setNumDiscard(Int(length));
      Byte *const to = packed.data();
      for(Int y = 0; y < by; y++) std::memcpy(to + y * rowBytes, data + size_t(y) * src.pitch, rowBytes);
      data = to;
   }
   ASTCDecodeJob job{context.get(), data, length, out, UInt(U), UInt(V), {true}};
   if(pool == PoolSingle) {
      DecompressASTCJob(0, &job, 0);
      return job.success;
   }
   if(Astcenc().astcenc_decompress_reset(context.get()) != ASTCENC_SUCCESS) return false;
   ImageThreads().process(PoolThreads(PoolShared), DecompressASTCJob, &job);
   PooledDecodes++;
   return job.success;
}

Bool MipDecode::decode(const Int mip)
{
   const Int U = PaddedWidth(src.hwW, src.hwH, mip, src.hwType), V = PaddedHeight(src.hwW, src.hwH, mip, src.hwType);
   const Int bx = U / bw, by = V / bh;
   const Int want = Long(bx) * by >= 4096 ? PoolShared : PoolSingle;
   if(!context || pool != want) {
      context.reset();
      pool = want;
      context = TakeContext(key, pool, config);
      if(!context) return false;
   }
   Image &source = const_cast<Image &>(src); // locking for reading changes only the lock fields
   for(Int face = IsCubeMode(dest.mode) ? 5 : 0; face >= 0; face--) {
      if(!source.lock(LOCK_READ, mip, face < src.faces() - 1 ? face : src.faces() - 1)) return false;
      if(!dest.lock(LOCK_WRITE, mip, face)) { source.unlock(); return false; }
      const Bool plain = IsPlainRGBA(dest.type) && IsPlainRGBA(dest.hwType);
      const Bool direct = plain && dest.lockW == U && dest.lockH == V && dest.pitch == UInt(U) * 4;
      const Int slices = src.lockD < dest.lockD ? src.lockD : dest.lockD;
      Bool ok = true;
      for(Int s = slices - 1; s >= 0 && ok; s--) {
         if(!direct) pixels.setNumDiscard(U * V);
         Byte *const out = direct ? dest.lockData + size_t(s) * dest.pitch2 : reinterpret_cast<Byte *>(pixels.data());
         ok = decodeSlice(out, s, U, V, bx, by);
         if(!ok || direct) continue;
         // The padding columns and rows of the decoded mip are dropped.
         const Int w = dest.lockW < U ? dest.lockW : U, h = dest.lockH < V ? dest.lockH : V;
         for(Int y = 0; y < h; y++) {
            const Byte *row = out + size_t(y) * U * 4;
            if(plain) { std::memcpy(dest.lockData + size_t(s) * dest.pitch2 + size_t(y) * dest.pitch, row, size_t(w) * 4); continue; }
            for(Int x = 0; x < w; x++) dest.setColor3D(x, y, s, Color{row[4 * x], row[4 * x + 1], row[4 * x + 2], row[4 * x + 3]});
         }
      }
      dest.unlock();
      source.unlock();
      if(!ok) return false;
   }
   return true;
}

} // namespace

void InitASTCDecoderCache()
{
   if(ASTCDecoderLock) return;
   ASTCDecoderLock = new(ASTCDecoderLockRoom) SyncLock;
   for(ASTCDecoderEntry *&entry : ASTCDecoderCache) entry = nullptr;
   std::atexit(FreeASTCDecoderCache);
}

void FreeASTCDecoderCache()
{
   ScopedSyncLock guard(*ASTCDecoderLock);
   for(Int i = 2 * 9 * 9 - 1; i >= 0; i--) {
      ASTCDecoderEntry *entry = ASTCDecoderCache[i];
      if(!entry) continue;
      for(Memc<astcenc_context *> &idle : entry->idle)
         for(Int k = 0; k < idle.elms(); k++) Astcenc().astcenc_context_free(idle[k]);
      delete entry;
      ASTCDecoderCache[i] = nullptr;
   }
   ASTCCacheFreed = true;
}

void ASTCContextDeleter::operator()(astcenc_context *const context)const
{
   ScopedSyncLock guard(*ASTCDecoderLock);
   if(ASTCCacheFreed || !ASTCDecoderCache[key]) { Astcenc().astcenc_context_free(context); return; }
   ASTCDecoderCache[key]->idle[pool].add(context);
}

void DecompressASTCJob(Int, const Ptr data, const Int thread)
{
   ASTCDecodeJob &job = *static_cast<ASTCDecodeJob *>(data);
   void *slices[1] = {job.output};
   astcenc_image image{job.width, job.height, 1, ASTCENC_TYPE_U8, slices};
   const astcenc_swizzle order{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
   if(Astcenc().astcenc_decompress_image(job.context, job.data, job.length, &image, &order, UInt(thread)) != ASTCENC_SUCCESS)
      job.success.store(false, std::memory_order_relaxed);
}

Int ASTCContextsCreated() { return ContextsCreated.load(); }
Int ASTCPooledDecodes  () { return PooledDecodes.load(); }

Bool Image::decompressASTC(Image &dest, const Int mipLimit)const
{
   if(hwType < IMAGE_ASTC_4x4 || hwType > IMAGE_ASTC_8x8_SRGB) return false;
   const Bool srgb = IsSRGB(hwType);
   if(dest.type == IMAGE_NONE) {
      if(!dest.create(w, h, d, srgb ? IMAGE_R8G8B8A8_SRGB : IMAGE_R8G8B8A8, IsCubeMode(mode) ? IMAGE_MEMORY_CUBE : IMAGE_MEMORY, mips))
         return false;
   } else if(dest.w != w || dest.h != h || dest.d != d) return false;
   const Int bw = ImageTypeInfos[hwType].blockW, bh = ImageTypeInfos[hwType].blockH;
   if(bw > 8 || bh > 8) return false;
   const Int key = Int(srgb) * 81 + bw * 9 + bh;
   astcenc_config config;
   if(!Entry(key, srgb, bw, bh, config)) return false;
   Int count = mips < dest.mips ? mips : dest.mips;
   if(mipLimit < count) count = mipLimit;
   MipDecode call(*this, dest, key, bw, bh, config);
   for(Int mip = count - 1; mip >= 0; mip--)
      if(!call.decode(mip)) return false;
   return true;
}

} // namespace TG
