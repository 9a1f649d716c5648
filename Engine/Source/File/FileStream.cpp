#include "File/FileStream.h"

#include "File/Compress.h"
#include "File/FileAccess.h"
#include "Memory/Mem.h"

#define ZSTD_STATIC_LINKING_ONLY // the block-level functions and the static context
#include <lz4.h>
#include <zstd.h>

#include <new>

namespace TG {
namespace {

constexpr Int  LZ4Ring        = 2 * LZ4ChunkBytes;
constexpr Long ContextAlign   = 64;
constexpr Long LargestEntry   = Long(1) << 29; // above it the window is the largest, 2^30 plus a block

char *Chars(Byte *p) { return reinterpret_cast<char *>(p); }

LZ4_streamDecode_t *LZ4State(Byte *state) { return reinterpret_cast<LZ4_streamDecode_t *>(state); }

} // namespace

// ---------------------------------------------------------------------------------------------
// FileStream

void *FileStream::operator new(size_t size) { return MemAlloc(Long(size)); }

void FileStream::operator delete(void *p) { MemFree(p); }

Long FileStream::memUsage()const { return FileAccess::heldBytes(_inner); }

// ---------------------------------------------------------------------------------------------
// FileStreamLZ4

Byte *FileStreamLZ4::start()
{
   static_assert(sizeof(LZ4_streamDecode_t) <= sizeof(_state) && alignof(LZ4_streamDecode_t) <= 8);
   static_assert(sizeof(_ring) == LZ4Ring);
   LZ4_setStreamDecode(LZ4State(_state), nullptr, 0);
   _ok = true;
   return _ring;
}

Int FileStreamLZ4::end()
{
   _ok = false;
   return 0;
}

// A chunk that starts past the first half would not fit whole: it goes to the ring's start, and
// the previous chunk, in the second half, stays as its history.
Int FileStreamLZ4::next(Int &bufPos)
{
   if(!_ok) return 0;
   const ULong length = ULong(_inner.getVarUInt()) + 1;
   Byte chunk[LZ4ChunkBound];
   if(!_inner.ok() || length > ULong(LZ4ChunkBound) || !_inner.get(chunk, Int(length))) return end();
   if(bufPos > LZ4ChunkBytes) bufPos = 0;
   const Int n = LZ4_decompress_safe_continue(LZ4State(_state), Chars(chunk), Chars(_ring + bufPos), Int(length), LZ4Ring - bufPos);
   return n > 0 ? n : end();
}

Long FileStreamLZ4::memUsage()const { return Long(sizeof(*this)) + FileStream::memUsage(); }

// ---------------------------------------------------------------------------------------------
// FileStreamZSTD: [object][context][window] in one block

UInt FileStreamZSTD::WindowBytes(Long size)
{
   if(size < 0 || size > LargestEntry) return (UInt(1) << 30) + ZSTDBlockBytes;
   UInt log = 10;
   while((Long(1) << log) < size) log++;
   return (UInt(1) << log) + ZSTDBlockBytes;
}

Long FileStreamZSTD::ContextOffset() { return (Long(sizeof(FileStreamZSTD)) + ContextAlign - 1) / ContextAlign * ContextAlign; }

FileStreamZSTD *FileStreamZSTD::Create(Long size)
{
   const Int  contextBytes = Int((ZSTD_estimateDCtxSize() + ContextAlign - 1) / ContextAlign * ContextAlign);
   const UInt windowBytes  = WindowBytes(size);
   Ptr block = MemAlloc(ContextOffset() + contextBytes + windowBytes);
   return ::new(block) FileStreamZSTD(contextBytes, windowBytes); // freed by FileStream's delete
}

Byte *FileStreamZSTD::context()const { return reinterpret_cast<Byte *>(const_cast<FileStreamZSTD *>(this)) + ContextOffset(); }
Byte *FileStreamZSTD::window ()const { return context() + _context_bytes; }

Byte *FileStreamZSTD::start()
{
   _context = ZSTD_initStaticDCtx(context(), size_t(_context_bytes));
   if(!_context || ZSTD_isError(ZSTD_decompressBegin(static_cast<ZSTD_DCtx *>(_context)))) return nullptr;
   _ok = true;
   return window();
}

Int FileStreamZSTD::end()
{
   _ok = false;
   return 0;
}

// Streams are made only above one block, so every header is a block length, 0 for a raw piece.
// A block that would not fit after bufPos goes to the window's start; what it refers to lies
// within the window before the old bufPos, which it does not reach.
Int FileStreamZSTD::next(Int &bufPos)
{
   if(!_ok) return 0;
   auto *const context = static_cast<ZSTD_DCtx *>(_context);
   Byte *const window  = this->window();
   const UInt header = _inner.getVarUInt();
   if(!_inner.ok()) return end();
   if(!header)
   {
      const Int k = Int(_inner.left() < ZSTDBlockBytes ? _inner.left() : ZSTDBlockBytes);
      if(k <= 0) return end();
      if(Long(_window_bytes) - k < bufPos) bufPos = 0;
      if(!_inner.get(window + bufPos, k) || ZSTD_isError(ZSTD_insertBlock(context, window + bufPos, size_t(k)))) return end();
      return k;
   }
   Byte block[ZSTDBlockBound];
   if(header > UInt(ZSTDBlockBound) || !_inner.get(block, Int(header))) return end();
   if(_window_bytes - ZSTDBlockBytes < UInt(bufPos)) bufPos = 0;
   const size_t n = ZSTD_decompressBlock(context, window + bufPos, _window_bytes - UInt(bufPos), block, header);
   return ZSTD_isError(n) ? end() : Int(n);
}

Long FileStreamZSTD::memUsage()const { return ContextOffset() + _context_bytes + _window_bytes + FileStream::memUsage(); }

} // namespace TG
