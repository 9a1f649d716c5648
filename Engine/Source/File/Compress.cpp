#include "File/Compress.h"

#include "File/File.h"
#include "File/FileAccess.h"
#include "Memory/Mem.h"
#include "Misc/Numeric.h"

#define ZSTD_STATIC_LINKING_ONLY // the block-level functions
#include <LzmaDec.h>
#include <LzmaEnc.h>
#include <lz4.h>
#include <lz4hc.h>
#include <zlib.h>
#include <zstd.h>

#include <climits>

namespace TG {
namespace {

// Fixed settings: no caller chooses a level.
constexpr Int ZlibLevel = 9, ZlibMemLevel = 9, LzmaLevel = 9, LZ4Level = 9, ZSTDLevel = 9;
constexpr Int Piece     = 65536;              // source reads of zlib and LZMA
constexpr Int LZ4Ring   = 2 * LZ4ChunkBytes;  // the chunk being compressed and the 64 KB it refers back to
constexpr Int LzmaDictionaryMin = 1 << 12;    // the SDK's smallest dictionary

template<typename T> T Min(T a, T b) { return a < b ? a : b; }
template<typename T> T Max(T a, T b) { return a > b ? a : b; }

char *Chars(Byte *p) { return reinterpret_cast<char *>(p); }

Bool Built(Int type)
{
   return type == COMPRESSION_NONE || type == COMPRESSION_ZLIB || type == COMPRESSION_LZMA
       || type == COMPRESSION_LZ4  || type == COMPRESSION_ZSTD;
}

// A counted heap block for the life of a scope.
struct HeapBytes {
   explicit HeapBytes(Long size) : data(static_cast<Byte *>(MemAlloc(size))) {}
  ~HeapBytes() { MemFree(data); }
   HeapBytes(const HeapBytes &) = delete;
   HeapBytes &operator=(const HeapBytes &) = delete;
   Byte *data;
};

// The engine's allocator behind the working memory of LZMA and zstd, so that it is counted.
void *EngineAlloc(void *, size_t size) { return MemAlloc(Long(size)); }
void  EngineFree (void *, void *p)     { MemFree(p); }

ISzAlloc       LzmaAllocator() { return {EngineAlloc, EngineFree}; }
ZSTD_customMem ZSTDAllocator() { return {EngineAlloc, EngineFree, nullptr}; }

// ceil(log2 n), clamped to 10..30; 30 when the size is not given.
UInt ZSTDWindowLog(Long n)
{
   if(n < 0) return 30;
   UInt log = 10;
   while(log < 30 && (Long(1) << log) < n) log++;
   return log;
}

// Where decoded bytes go: the destination's memory, sized by Decompress to exactly the data.
struct Output {
   Byte *data;
   Long  size;
   Long  done = 0;
   Byte *at  ()const { return data + done; }
   Long  room()const { return size - done; }
};

// Exact reads of any length into memory.
Bool ReadInto(File &src, Byte *dest, Long n)
{
   while(n > 0)
   {
      const Int piece = Int(Min<Long>(n, 1 << 30));
      if(!src.get(dest, piece)) return false;
      dest += piece;
      n    -= piece;
   }
   return true;
}

Int PieceLeft(const File &src, Long limit) { return Int(Min<Long>(Max<Long>(src.left(), 0), limit)); }

// The next n compressed bytes, read where they lie when the source is a plain memory block (the
// position moved past them), else copied into scratch, which holds at least n. Null when fewer
// than n are left or the read fails.
const Byte *Take(File &src, Long n, Byte *scratch)
{
   if(n < 0 || n > src.left()) return nullptr;
   if(const Byte *const memory = FileAccess::readMemory(src)) return src.setPos(src.pos() + n) ? memory : nullptr;
   return ReadInto(src, scratch, n) ? scratch : nullptr;
}

// ---------------------------------------------------------------------------------------------
// zlib: one raw deflate stream

Bool DeflateAll(File &src, File &dest, z_stream &z)
{
   Byte in[Piece], out[Piece];
   for(;;)
   {
      const Int n = PieceLeft(src, Piece);
      if(n && !src.get(in, n)) return false;
      z.next_in  = in;
      z.avail_in = UInt(n);
      const Int flush = src.left() > 0 ? Z_NO_FLUSH : Z_FINISH;
      Int result;
      do // until deflate leaves room: then it has taken the whole input
      {
         z.next_out  = out;
         z.avail_out = Piece;
         result = deflate(&z, flush);
         if(result == Z_STREAM_ERROR || !dest.put(out, Piece - Int(z.avail_out))) return false;
      } while(!z.avail_out);
      if(result == Z_STREAM_END) return true;
      if(flush == Z_FINISH) return false;
   }
}

Bool CompressZlib(File &src, File &dest)
{
   z_stream z{};
   if(deflateInit2(&z, ZlibLevel, Z_DEFLATED, -MAX_WBITS, ZlibMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) return false;
   const Bool done = DeflateAll(src, dest, z);
   deflateEnd(&z);
   return done;
}

Bool InflateAll(File &src, Output &out, z_stream &z)
{
   Byte in[Piece];
   for(;;)
   {
      if(!z.avail_in)
      {
         const Int n = PieceLeft(src, Piece);
         if(!n || !src.get(in, n)) return false;
         z.next_in  = in;
         z.avail_in = UInt(n);
      }
      const UInt room     = UInt(Min<Long>(out.room(), UINT_MAX));
      const UInt inBefore = z.avail_in;
      z.next_out  = out.at();
      z.avail_out = room;
      const Int result = inflate(&z, Z_NO_FLUSH);
      const UInt produced = room - z.avail_out;
      out.done += produced;
      if(result == Z_STREAM_END) return out.done == out.size;
      if(result != Z_OK && result != Z_BUF_ERROR) return false;
      if(!produced && z.avail_in == inBefore) return false; // the stream goes on past the size
   }
}

Bool DecodeZlib(File &src, Output &out)
{
   z_stream z{};
   if(inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
   const Bool done = InflateAll(src, out, z);
   inflateEnd(&z);
   return done;
}

// ---------------------------------------------------------------------------------------------
// LZMA: 5 property bytes, then the stream without an end mark

struct LzmaSource { ISeqInStream stream; File *file; }; // the stream first: the SDK passes its address back
struct LzmaSink   { ISeqOutStream stream; File *file; };

// A short read is an error, not the end: the encoder would otherwise stop early and succeed.
SRes LzmaRead(void *p, void *buf, size_t *size)
{
   File &file = *static_cast<LzmaSource *>(p)->file;
   const Int n = PieceLeft(file, Long(Min<size_t>(*size, size_t(INT_MAX_))));
   *size = size_t(n);
   return file.get(buf, n) ? SZ_OK : SZ_ERROR_READ;
}

size_t LzmaWrite(void *p, const void *buf, size_t size)
{
   return static_cast<LzmaSink *>(p)->file->put(buf, Int(size)) ? size : 0;
}

Bool CompressLzma(File &src, File &dest)
{
   ISzAlloc alloc = LzmaAllocator();
   CLzmaEncHandle encoder = LzmaEnc_Create(&alloc);
   if(!encoder) return false;
   CLzmaEncProps props;
   LzmaEncProps_Init(&props);
   props.level        = LzmaLevel;
   props.writeEndMark = 0;
   props.numThreads   = 1;
   props.reduceSize   = UInt32(Min<Long>(Max<Long>(src.left(), 0), 0xFFFFFFFF));
   Byte header[LZMA_PROPS_SIZE];
   SizeT headerSize = LZMA_PROPS_SIZE;
   LzmaSource in {{LzmaRead}, &src};
   LzmaSink   out{{LzmaWrite}, &dest};
   const Bool done = LzmaEnc_SetProps(encoder, &props) == SZ_OK
                  && LzmaEnc_WriteProperties(encoder, header, &headerSize) == SZ_OK
                  && dest.put(header, Int(headerSize))
                  && LzmaEnc_Encode(encoder, &out.stream, &in.stream, nullptr, &alloc, &alloc) == SZ_OK;
   LzmaEnc_Destroy(encoder, &alloc, &alloc);
   return done;
}

// The decoder's dictionary never has to hold more than the data: capping it keeps a damaged
// property byte from asking for gigabytes, and decodes every valid stream the same.
void CapDictionary(Byte (&props)[LZMA_PROPS_SIZE], Long size)
{
   const UInt cap  = UInt(Min<Long>(Max<Long>(size, LzmaDictionaryMin), 0xFFFFFFFF));
   const UInt dict = UInt(props[1]) | UInt(props[2]) << 8 | UInt(props[3]) << 16 | UInt(props[4]) << 24;
   if(dict <= cap) return;
   for(Int i = 0; i < 4; i++) props[1 + i] = Byte(cap >> (8 * i));
}

Bool LzmaDecodeAll(File &src, Output &out, CLzmaDec &decoder)
{
   Byte in[Piece];
   Int  inPos = 0, inLen = 0;
   while(out.done < out.size)
   {
      if(inPos == inLen)
      {
         inPos = 0;
         inLen = PieceLeft(src, Piece);
         if(inLen && !src.get(in, inLen)) return false;
      }
      SizeT produced = SizeT(out.room()), consumed = SizeT(inLen - inPos);
      ELzmaStatus status;
      if(LzmaDec_DecodeToBuf(&decoder, out.at(), &produced, in + inPos, &consumed, LZMA_FINISH_END, &status) != SZ_OK) return false;
      inPos    += Int(consumed);
      out.done += Long(produced);
      if(!produced && !consumed) return false;
   }
   return true;
}

Bool DecodeLzma(File &src, Output &out)
{
   Byte props[LZMA_PROPS_SIZE];
   if(!src.get(props, LZMA_PROPS_SIZE)) return false;
   CapDictionary(props, out.size);
   ISzAlloc alloc = LzmaAllocator();
   CLzmaDec decoder;
   LzmaDec_Construct(&decoder);
   if(LzmaDec_Allocate(&decoder, props, LZMA_PROPS_SIZE, &alloc) != SZ_OK) return false;
   LzmaDec_Init(&decoder);
   const Bool done = LzmaDecodeAll(src, out, decoder);
   LzmaDec_Free(&decoder, &alloc);
   return done;
}

// ---------------------------------------------------------------------------------------------
// LZ4: one block up to 64 KB, above it chunks of at most 64 KB input that refer back into the
// previous 64 KB, each behind a varUInt of its length minus 1

Bool CompressLZ4Block(File &src, File &dest, Int rest)
{
   Byte in[LZ4ChunkBytes], out[LZ4ChunkBound];
   if(!src.get(in, rest)) return false;
   const Int n = LZ4_compress_HC(Chars(in), Chars(out), rest, LZ4_compressBound(rest), LZ4Level);
   return n > 0 && dest.put(out, n);
}

Bool CompressLZ4Chunks(File &src, File &dest)
{
   HeapBytes state(sizeof(LZ4_streamHC_t)), ring(LZ4Ring);
   LZ4_streamHC_t *stream = LZ4_initStreamHC(state.data, sizeof(LZ4_streamHC_t));
   if(!stream) return false;
   LZ4_resetStreamHC_fast(stream, LZ4Level);
   Byte out[LZ4ChunkBound];
   Int  w = 0;
   while(src.left() > 0)
   {
      const Int n = PieceLeft(src, LZ4ChunkBytes);
      if(LZ4Ring - n < w) w = 0; // the previous chunk stays in place as history
      if(!src.get(ring.data + w, n)) return false;
      const Int c = LZ4_compress_HC_continue(stream, Chars(ring.data + w), Chars(out), n, LZ4ChunkBound);
      if(c <= 0) return false;
      dest.putVarUInt(UInt(c - 1));
      if(!dest.put(out, c)) return false;
      w += n;
   }
   return dest.ok();
}

Bool CompressLZ4(File &src, File &dest)
{
   const Long rest = Max<Long>(src.left(), 0);
   return rest <= LZ4ChunkBytes ? CompressLZ4Block(src, dest, Int(rest)) : CompressLZ4Chunks(src, dest);
}

// The whole window is one block; older headers use this form at any size.
Bool DecodeLZ4Block(File &src, Output &out)
{
   const Long length = src.left();
   if(length > INT_MAX_ || out.size > INT_MAX_) return false;
   const Bool inPlace = FileAccess::readMemory(src) != nullptr;
   Byte       local[LZ4ChunkBound];
   HeapBytes  heap(!inPlace && length > LZ4ChunkBound ? length : 0);
   const Byte *in = Take(src, length, heap.data ? heap.data : local);
   if(!in) return false;
   if(LZ4_decompress_safe(reinterpret_cast<const char *>(in), Chars(out.data), Int(length), Int(out.size)) != out.size) return false;
   out.done = out.size;
   return true;
}

Bool DecodeLZ4Chunks(File &src, Output &out)
{
   LZ4_streamDecode_t stream;
   LZ4_setStreamDecode(&stream, nullptr, 0);
   Byte chunk[LZ4ChunkBound];
   while(src.left() > 0)
   {
      const ULong length = ULong(src.getVarUInt()) + 1;
      if(!src.ok() || length > ULong(LZ4ChunkBound)) return false;
      const Byte *const in = Take(src, Long(length), chunk);
      if(!in) return false;
      const Int n = LZ4_decompress_safe_continue(&stream, reinterpret_cast<const char *>(in), Chars(out.at()), Int(length), Int(Min<Long>(out.room(), INT_MAX_)));
      if(n < 0) return false;
      out.done += n;
   }
   return out.done == out.size && src.ok();
}

// ---------------------------------------------------------------------------------------------
// zstd: blocks of at most 128 KB input. Above one block each has a varUInt header of its length,
// 0 for a piece stored raw; a single block has the header 1 (compressed, to the end) or 0 (raw).

// The chosen parameters travel in a CDict without content: the one way to begin block
// compression with parameters of our own that the library does not deprecate. The context keeps
// no reference to it once begun.
Bool BeginZSTD(ZSTD_CCtx *context, Long rest)
{
   // The library's own window for this level and size: a window wider than the level's costs
   // match-finder time for little gain. It is never wider than ZSTDWindowLog(rest), which the
   // readers size their history by, so every reader still holds each offset it may meet.
   ZSTD_parameters params = ZSTD_getParams(Min(ZSTD_maxCLevel(), ZSTDLevel), ULong(rest), 0);
   params.cParams.windowLog = Min(params.cParams.windowLog, ZSTDWindowLog(rest));
   ZSTD_CDict *dict = ZSTD_createCDict_advanced(nullptr, 0, ZSTD_dlm_byRef, ZSTD_dct_rawContent, params.cParams, ZSTDAllocator());
   if(!dict) return false;
   const size_t result = ZSTD_compressBegin_usingCDict(context, dict);
   ZSTD_freeCDict(dict);
   return !ZSTD_isError(result);
}

// One block of k bytes at in, with its header, the block stored raw when it does not shrink.
Bool PutZSTDBlock(File &dest, ZSTD_CCtx *context, Byte *out, const Byte *in, const Int k, const Bool lengthHeaders)
{
   const size_t n = ZSTD_compressBlock(context, out, ZSTDBlockBound, in, size_t(k));
   if(ZSTD_isError(n)) return false;
   dest.putVarUInt(lengthHeaders ? UInt(n) : UInt(n != 0));
   return n ? dest.put(out, Int(n)) : dest.put(in, k);
}

// A memory source is compressed where it lies: its bytes stay in place behind every block, which
// is all the window needs. Any other source is read into a buffer that is a ring only above 1 GiB:
// below, the window covers the whole rest. Both give the same blocks.
Bool CompressZSTDBlocks(File &src, File &dest, ZSTD_CCtx *context, Long rest)
{
   const Bool lengthHeaders = rest > ZSTDBlockBytes;
   HeapBytes out(ZSTDBlockBound);
   if(const Byte *const memory = FileAccess::readMemory(src))
   {
      for(Long u = 0; u < rest; )
      {
         const Int k = Int(Min<Long>(rest - u, ZSTDBlockBytes));
         if(!PutZSTDBlock(dest, context, out.data, memory + u, k, lengthHeaders)) return false;
         u += k;
      }
      return src.setPos(src.pos() + rest) && dest.ok();
   }
   const Long bufferSize = Min<Long>((Long(1) << ZSTDWindowLog(rest)) + ZSTDBlockBytes, rest);
   HeapBytes buffer(bufferSize);
   Long u = 0;
   while(src.left() > 0)
   {
      const Int k = PieceLeft(src, Min<Long>(bufferSize, ZSTDBlockBytes));
      if(bufferSize - k < u) u = 0;
      if(!src.get(buffer.data + u, k)) return false;
      if(!PutZSTDBlock(dest, context, out.data, buffer.data + u, k, lengthHeaders)) return false;
      u += k;
   }
   return dest.ok();
}

Bool CompressZSTD(File &src, File &dest)
{
   const Long rest = Max<Long>(src.left(), 0);
   ZSTD_CCtx *context = ZSTD_createCCtx_advanced(ZSTDAllocator());
   if(!context) return false;
   const Bool done = BeginZSTD(context, rest) && CompressZSTDBlocks(src, dest, context, rest);
   ZSTD_freeCCtx(context);
   return done;
}

Bool DecodeZSTDRaw(File &src, Output &out, ZSTD_DCtx *context)
{
   const Int k = PieceLeft(src, ZSTDBlockBytes);
   if(k > out.room() || !src.get(out.at(), k)) return false;
   if(ZSTD_isError(ZSTD_insertBlock(context, out.at(), size_t(k)))) return false;
   out.done += k;
   return true;
}

Bool DecodeZSTDBlocks(File &src, Output &out, ZSTD_DCtx *context)
{
   const Bool lengthHeaders = out.size > ZSTDBlockBytes;
   HeapBytes block(ZSTDBlockBound);
   while(src.left() > 0)
   {
      const UInt header = src.getVarUInt();
      if(!src.ok()) return false;
      if(!header)
      {
         if(!DecodeZSTDRaw(src, out, context)) return false;
         continue;
      }
      if(!lengthHeaders && header != 1) return false;
      const Long length = lengthHeaders ? Long(header) : src.left();
      if(length > ZSTDBlockBound) return false;
      const Byte *const in = Take(src, length, block.data);
      if(!in) return false;
      const size_t n = ZSTD_decompressBlock(context, out.at(), size_t(out.room()), in, size_t(length));
      if(ZSTD_isError(n)) return false;
      out.done += Long(n);
   }
   return out.done == out.size && src.ok();
}

Bool DecodeZSTD(File &src, Output &out)
{
   ZSTD_DCtx *context = ZSTD_createDCtx_advanced(ZSTDAllocator());
   if(!context) return false;
   const Bool done = !ZSTD_isError(ZSTD_decompressBegin(context)) && DecodeZSTDBlocks(src, out, context);
   ZSTD_freeDCtx(context);
   return done;
}

// ---------------------------------------------------------------------------------------------
// decoding into a prepared destination

enum class LZ4Form : Byte { BY_SIZE, ONE_BLOCK };

Bool Decode(File &src, Output &out, Byte type, LZ4Form lz4)
{
   switch(type)
   {
      case COMPRESSION_NONE: if(!ReadInto(src, out.data, out.size)) return false; out.done = out.size; return true;
      case COMPRESSION_ZLIB: return DecodeZlib(src, out);
      case COMPRESSION_LZMA: return DecodeLzma(src, out);
      case COMPRESSION_LZ4 : return lz4 == LZ4Form::BY_SIZE && out.size > LZ4ChunkBytes ? DecodeLZ4Chunks(src, out) : DecodeLZ4Block(src, out);
      case COMPRESSION_ZSTD: return DecodeZSTD(src, out);
      default              : return false;
   }
}

// dest is an owned writable memory File of the decompressed size at position 0, so decoders
// write straight into its block. The source is narrowed to the compressed bytes meanwhile. After
// a success the source stands past them, also where a decoder had all it needed before their end
// (an LZMA stream's last bytes): a caller reads on after a stream.
Bool DecodeInto(File &src, File &dest, Byte type, Long compressed, LZ4Form lz4)
{
   Byte spare = 0; // an address for empty output, which some decoders want all the same
   Byte *const memory = FileAccess::memory(dest);
   Output out{memory ? memory : &spare, dest.size()};
   const Long size  = src.size();
   const Long start = FileAccess::openWindow(src, compressed);
   const Bool done  = Decode(src, out, type, lz4) && src.setPos(compressed);
   FileAccess::closeWindow(src, start, size);
   dest.setPos(out.done);
   return done;
}

Bool Compressible(Long compressed, Long left) { return compressed >= 0 && compressed <= left; }

ULong GetLittleEndian(File &src, Int bytes)
{
   Byte b[8] = {};
   src.get(b, bytes);
   ULong v = 0;
   for(Int i = bytes - 1; i >= 0; i--) v = v << 8 | b[i];
   return v;
}

void PutLittleEndian(File &dest, ULong v, Int bytes)
{
   Byte b[8];
   for(Int i = 0; i < bytes; i++) b[i] = Byte(v >> (8 * i));
   dest.put(b, bytes);
}

// Older header: type byte, size varUInt, compressed length u32. LZ4 is always one block there;
// zstd never had this header.
Bool DecompressOlderHeader(File &src, File &dest)
{
   const Byte type       = src.getByte();
   const Long size       = src.getVarUInt();
   const Long compressed = src.getUInt();
   if(!src.ok() || type == COMPRESSION_ZSTD || !Built(type)) return false;
   const Long window = type == COMPRESSION_NONE ? size : compressed;
   if(!Compressible(window, src.left()) || !SizeCanComeFrom(type, window, size) || !dest.writeMem(size)) return false;
   return DecodeInto(src, dest, type, window, LZ4Form::ONE_BLOCK);
}

} // namespace

Bool Compress(File &src, File &dest, Byte type)
{
   switch(type)
   {
      case COMPRESSION_NONE: return src.copyTo(dest);
      case COMPRESSION_ZLIB: return CompressZlib(src, dest);
      case COMPRESSION_LZMA: return CompressLzma(src, dest);
      case COMPRESSION_LZ4 : return CompressLZ4(src, dest);
      case COMPRESSION_ZSTD: return CompressZSTD(src, dest);
      default              : return false;
   }
}

// The largest expansions per compressed byte: deflate 258 bytes from two 1-bit codes; an LZ4
// match grows by 255 per length byte; a zstd block of at most 128 KB costs at least its header
// byte and one more. An LZMA bit costs at least -log2(2017/2048) = 0.022 bits (11-bit
// probabilities that move by 1/32), and a 273-byte rep match takes 14 of them: under 7200 bytes
// per byte, rounded up.
Bool SizeCanComeFrom(Byte type, Long compressed, Long size)
{
   if(compressed < 0 || size < 0) return false;
   Long most;
   switch(type)
   {
      case COMPRESSION_NONE: return size <= compressed;
      case COMPRESSION_ZLIB: most = 1032; break;
      case COMPRESSION_LZMA: most = 8192; break;
      case COMPRESSION_LZ4 : most = 255; break;
      case COMPRESSION_ZSTD: most = ZSTDBlockBytes / 2; break;
      default              : return false;
   }
   return size / most + (size % most != 0) <= compressed; // size <= compressed * most without overflow
}

// A compressed length that cannot lie in the source, or a size it cannot produce, fails before
// the destination is allocated.
Bool Decompress(File &src, File &dest, Byte type, Long compressed, Long size)
{
   if(!Built(type) || !Compressible(compressed, src.left()) || !SizeCanComeFrom(type, compressed, size) || !dest.writeMem(size)) return false;
   return DecodeInto(src, dest, type, compressed, LZ4Form::BY_SIZE);
}

// The compressed length takes as many bytes as the size needs. When it needs more, the data is
// stored instead: it would not have paid anyway.
Bool CompressWithHeader(File &src, File &dest, Byte type)
{
   if(!Built(type)) return false;
   const Long start = src.pos(), n = Max<Long>(src.left(), 0), p0 = dest.pos();
   if(n < 4) type = COMPRESSION_NONE;
   for(;;)
   {
      dest.putVarUInt(UInt(type) + 1).putVarULong(ULong(n));
      if(type == COMPRESSION_NONE) return Compress(src, dest, type) && dest.ok();
      const Int  k  = BytesNeeded(ULong(n));
      const Long p1 = dest.pos();
      if(!dest.put(nullptr, k) || !Compress(src, dest, type)) return false;
      const Long end = dest.pos(), c = end - p1 - k;
      if(BytesNeeded(ULong(c)) > k)
      {
         if(!src.setPos(start) || !dest.setPos(p0) || !dest.setSize(p0)) return false;
         type = COMPRESSION_NONE;
         continue;
      }
      if(!dest.setPos(p1)) return false;
      PutLittleEndian(dest, ULong(c), k);
      return dest.setPos(end) && dest.ok();
   }
}

Bool DecompressWithHeader(File &src, File &dest)
{
   const UInt t = src.getVarUInt();
   if(!src.ok()) return false;
   if(!t) return DecompressOlderHeader(src, dest);
   if(t - 1 > 0xFF) return false;
   const Byte  type       = Byte(t - 1);
   const ULong size       = src.getVarULong();
   const ULong compressed = type == COMPRESSION_NONE ? size : GetLittleEndian(src, BytesNeeded(size));
   if(!src.ok() || size > ULong(LLONG_MAX) || compressed > ULong(LLONG_MAX)) return false;
   return Decompress(src, dest, type, Long(compressed), Long(size));
}

} // namespace TG
