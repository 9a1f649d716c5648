// Compress and Decompress against the libraries called directly on the whole buffer, on one
// 64 MiB mixed corpus. Each row times the engine (the reported time) and the library in the same
// iteration; the counters give both speeds, their ratio and both compressed sizes.
#include <benchmark/benchmark.h>

#include "File/Compress.h"
#include "File/File.h"

#include <lz4.h>
#include <lz4hc.h>
#include <lzma.h>
#include <zlib.h>
#include <zstd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

using Bytes = std::vector<TG::Byte>;

// The corpus is filled in whole segments, 64 of them here, so CorpusBytes has to stay a multiple
// of Segment or the last fill would write past the end.
constexpr size_t CorpusBytes = size_t(64) << 20;
constexpr size_t Segment     = size_t(1) << 20;

// 1 MiB segments in turn: text, records of counters and slowly moving values, noise, sparse
// bytes, and a short pattern repeated with small changes.
void FillText(TG::Byte *p, size_t n, std::mt19937 &random)
{
   // The modulus 12 in the loop below is the number of words here; change both together. The last
   // word is cut off where the segment ends.
   static const char *const words[] = {"realm ", "gate ", "the ", "of ", "patch ", "Varnhollow ", "server ", "dawn ", "\n", "1024 ", "and ", "shard "};
   size_t i = 0;
   while(i < n)
      for(const char *w = words[random() % 12]; *w && i < n; w++) p[i++] = TG::Byte(*w);
}

void FillRecords(TG::Byte *p, size_t n, std::mt19937 &random)
{
   // The value grows by 0.00 to 0.99 per record, so neighbouring records differ mostly in the low
   // bytes of the float while id counts up by one.
   float value = 0;
   // Writes only whole 16-byte records: 1 MiB gives 65536 of them, with ids 0 to 65535 starting
   // again in each record segment.
   for(size_t i = 0; i + 16 <= n; i += 16)
   {
      const UInt id = UInt(i / 16), kind = random() % 4;
      value += float(random() % 100) * 0.01f;
      std::memcpy(p + i, &id, 4);
      std::memcpy(p + i + 4, &kind, 4);
      std::memcpy(p + i + 8, &value, 4);
      std::memset(p + i + 12, 0, 4);
   }
}

void FillNoise (TG::Byte *p, size_t n, std::mt19937 &random) { for(size_t i = 0; i < n; i++) p[i] = TG::Byte(random()); }
// On average one byte in 16 gets a random value; the others are zero and cost one draw instead of
// two.
void FillSparse(TG::Byte *p, size_t n, std::mt19937 &random) { for(size_t i = 0; i < n; i++) p[i] = random() % 16 ? 0 : TG::Byte(random()); }

void FillPattern(TG::Byte *p, size_t n, std::mt19937 &random)
{
   // Repeats every 251 bytes; the product is cut to a byte, so i = 40 gives 280 - 256 = 24.
   for(size_t i = 0; i < n; i++) p[i] = TG::Byte((i % 251) * 7);
   // One byte in 97 is replaced, which leaves stretches of at most 96 bytes of the pattern
   // unbroken.
   for(size_t i = 0; i < n; i += 97) p[i] = TG::Byte(random());
}

const Bytes &Corpus()
{
   // Built once, on first use, and shared by all rows. The fills draw from one generator with a
   // fixed seed, so changing their order or the number of draws in one of them changes the
   // segments that follow.
   static const Bytes corpus = [] {
      void (*const fills[])(TG::Byte *, size_t, std::mt19937 &) = {FillText, FillRecords, FillNoise, FillSparse, FillPattern};
      Bytes b(CorpusBytes);
      std::mt19937 random(7);
      // Segment s gets fill s % 5: segment 0 is text, 4 the pattern, 5 text again. The last one,
      // 63, is sparse, so the pattern has 12 segments and the others 13 each.
      for(size_t at = 0, s = 0; at < b.size(); at += Segment, s++) fills[s % 5](b.data() + at, Segment, random);
      return b;
   }();
   return corpus;
}

// The direct library calls on the whole buffer; each returns the output size, 0 on failure.
size_t ZlibCompress(const Bytes &in, Bytes &out)
{
   z_stream z{};
   // Negative window bits mean a raw deflate stream without zlib header and checksum;
   // ZlibDecompress has to pass the same value to read it.
   deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
   z.next_in   = const_cast<TG::Byte *>(in.data());
   z.avail_in  = UInt(in.size());
   z.next_out  = out.data();
   z.avail_out = UInt(out.size());
   // One call is enough because the whole input and the output room are there from the start.
   // Z_STREAM_END comes only when all the output did fit; any other result is reported as 0.
   const Bool done = deflate(&z, Z_FINISH) == Z_STREAM_END;
   deflateEnd(&z);
   return done ? z.total_out : 0;
}

size_t ZlibDecompress(const Bytes &in, size_t inSize, Bytes &out)
{
   z_stream z{};
   inflateInit2(&z, -MAX_WBITS);
   z.next_in   = const_cast<TG::Byte *>(in.data());
   z.avail_in  = UInt(inSize);
   z.next_out  = out.data();
   z.avail_out = UInt(out.size());
   const Bool done = inflate(&z, Z_FINISH) == Z_STREAM_END;
   inflateEnd(&z);
   return done ? z.total_out : 0;
}

// liblzma's LZMA1 encoder at preset 9: what "xz --format=lzma -9" writes.
size_t LzmaCompress(const Bytes &in, Bytes &out)
{
   lzma_options_lzma options;
   lzma_lzma_preset(&options, 9);
   lzma_stream s = LZMA_STREAM_INIT;
   if(lzma_alone_encoder(&s, &options) != LZMA_OK) return 0;
   s.next_in   = in.data();
   s.avail_in  = in.size();
   s.next_out  = out.data();
   s.avail_out = out.size();
   const Bool done = lzma_code(&s, LZMA_FINISH) == LZMA_STREAM_END;
   // Read before lzma_end, so that the size doesn't depend on what the cleanup leaves in the
   // stream.
   const size_t size = s.total_out;
   lzma_end(&s);
   return done ? size : 0;
}

size_t LzmaDecompress(const Bytes &in, size_t inSize, Bytes &out)
{
   lzma_stream s = LZMA_STREAM_INIT;
   // UINT64_MAX lifts the decoder's memory limit, so a large dictionary can't make it refuse the
   // stream.
   if(lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) return 0;
   s.next_in   = in.data();
   s.avail_in  = inSize;
   s.next_out  = out.data();
   s.avail_out = out.size();
   const lzma_ret result = lzma_code(&s, LZMA_FINISH);
   const size_t size = s.total_out;
   lzma_end(&s);
   // LZMA_OK counts as well: the output buffer can be exactly full before the decoder has read the
   // stream's end marker. The caller still compares size and content with the corpus.
   return result == LZMA_STREAM_END || result == LZMA_OK ? size : 0;
}

size_t LZ4Compress(const Bytes &in, Bytes &out)
{
   // LZ4 takes int sizes, which the 64 MiB corpus and the 73 MiB of room fit, and itself returns 0
   // on failure, so the result needs no mapping.
   return size_t(LZ4_compress_HC(reinterpret_cast<const char *>(in.data()), reinterpret_cast<char *>(out.data()), Int(in.size()), Int(out.size()), 9));
}

size_t LZ4Decompress(const Bytes &in, size_t inSize, Bytes &out)
{
   // A negative result means malformed input or too little room, and must become 0 before the cast
   // to size_t makes it a huge size.
   const Int n = LZ4_decompress_safe(reinterpret_cast<const char *>(in.data()), reinterpret_cast<char *>(out.data()), Int(inSize), Int(out.size()));
   return n < 0 ? 0 : size_t(n);
}

size_t ZSTDCompress(const Bytes &in, Bytes &out)
{
   // ZSTD reports errors as special size_t values, so the result is a size only once ZSTD_isError
   // has ruled them out.
   const size_t n = ZSTD_compress(out.data(), out.size(), in.data(), in.size(), 9);
   return ZSTD_isError(n) ? 0 : n;
}

size_t ZSTDDecompress(const Bytes &in, size_t inSize, Bytes &out)
{
   const size_t n = ZSTD_decompress(out.data(), out.size(), in.data(), inSize);
   return ZSTD_isError(n) ? 0 : n;
}

// One row's pair of direct library calls, beside the type that selects the same method in the
// engine and the slot in PackedCorpus.
struct Codec {
   TG::Byte type;
   size_t (*compress  )(const Bytes &in, Bytes &out);
   size_t (*decompress)(const Bytes &in, size_t inSize, Bytes &out);
};

// In the order of the names in Register, which pairs the two arrays by index.
const Codec Codecs[] = {
   {COMPRESSION_ZLIB, ZlibCompress, ZlibDecompress},
   {COMPRESSION_LZMA, LzmaCompress, LzmaDecompress},
   {COMPRESSION_LZ4,  LZ4Compress,  LZ4Decompress},
   {COMPRESSION_ZSTD, ZSTDCompress, ZSTDDecompress},
};

// 64 + 8 + 1 = 73 MiB, which also fits the casts to Int below.
const size_t OutputRoom = CorpusBytes + CorpusBytes / 8 + (1 << 20); // above every codec's bound

// Runs f once and returns the wall time in seconds; a result of f has to leave through what the
// lambda captures.
template<typename F> Dbl Seconds(F &&f)
{
   const auto start = std::chrono::steady_clock::now();
   f();
   return std::chrono::duration<Dbl>(std::chrono::steady_clock::now() - start).count();
}

// The engine's output through a memory File whose block is already in place, like the library's.
Long EngineCompress(const Bytes &corpus, File &dest, TG::Byte type)
{
   File src(corpus.data(), Long(corpus.size()));
   // Rewinding makes each run overwrite the same block from its start, and makes the final
   // position equal to the output size.
   dest.setPos(0);
   return Compress(src, dest, type) ? dest.pos() : 0;
}

// Both compressed forms of the corpus, kept from the compression row for the decompression row:
// LZMA at level 9 takes long enough to be run once.
struct Packed {
   Bytes engine, library;
};

Packed &PackedCorpus(TG::Byte type)
{
   // The type is the index, so it must be below 8. The slots live until exit, which keeps the
   // returned references valid across rows.
   static Packed packed[8];
   return packed[type];
}

void Keep(TG::Byte type, File &engine, Long engineBytes, const Bytes &library, size_t libraryBytes)
{
   Packed &p = PackedCorpus(type);
   p.engine.resize(size_t(engineBytes));
   // The file was left at the end of the output, so it goes back to the start. Only engineBytes
   // are read, as the block behind the file is larger than the compressed data.
   engine.setPos(0);
   engine.readBytes(p.engine.data(), Int(engineBytes));
   p.library.assign(library.begin(), library.begin() + Long(libraryBytes));
}

// engine and library: the seconds of all iterations together.
void Report(benchmark::State &state, Dbl engine, Dbl library, size_t engineBytes, size_t libraryBytes)
{
   // Five iterations over 64 MiB make 320 MiB; in 2 seconds that is 160 MiB/s.
   const Dbl mib = Dbl(state.iterations()) * Dbl(CorpusBytes) / (1 << 20);
   state.counters["engine_MiBps"]  = mib / engine;
   state.counters["library_MiBps"] = mib / library;
   // Above 1 the engine is faster: 3 s for the library against 2 s for the engine gives 1.5.
   state.counters["speed_ratio"]   = library / engine;
   state.counters["engine_bytes"]  = Dbl(engineBytes);
   state.counters["library_bytes"] = Dbl(libraryBytes);
   state.SetBytesProcessed(Long(state.iterations()) * Long(CorpusBytes));
}

void CompressPair(benchmark::State &state, const Codec &codec)
{
   const Bytes &corpus = Corpus();
   Bytes libraryOut(OutputRoom);
   File dest;
   dest.writeMem(Long(OutputRoom));
   dest.put(nullptr, Int(OutputRoom)); // touched once, as the library's vector is
   Dbl engine = 0, library = 0;
   Long engineBytes = 0;
   size_t libraryBytes = 0;
   for(auto _ : state)
   {
      const Dbl e = Seconds([&] { engineBytes = EngineCompress(corpus, dest, codec.type); });
      const Dbl l = Seconds([&] { libraryBytes = codec.compress(corpus, libraryOut); });
      // The row uses manual time, so only the engine's seconds are reported; the library's reach
      // the output through the counters.
      state.SetIterationTime(e);
      engine  += e;
      library += l;
   }
   // Must come before Keep, so that a failed run doesn't leave a half-filled slot for the
   // decompression row.
   if(!engineBytes || !libraryBytes) return state.SkipWithError("a compressor failed");
   Keep(codec.type, dest, engineBytes, libraryOut, libraryBytes);
   Report(state, engine, library, size_t(engineBytes), libraryBytes);
}

const Packed &Compressed(const Codec &codec)
{
   Packed &p = PackedCorpus(codec.type);
   // Empty when the compression row hasn't run, for example when a filter selects decompression
   // only; the forms are then made here, untimed.
   if(p.engine.empty())
   {
      File dest;
      dest.writeMem(Long(OutputRoom));
      Bytes library(OutputRoom);
      // dest and library are taken by reference, so both compressors have written their output
      // before Keep reads it, in whichever order the arguments are evaluated.
      Keep(codec.type, dest, EngineCompress(Corpus(), dest, codec.type), library, codec.compress(Corpus(), library));
   }
   return p;
}

void DecompressPair(benchmark::State &state, const Codec &codec)
{
   const Bytes  &corpus = Corpus();
   const Packed &packed = Compressed(codec);
   Bytes libraryOut(CorpusBytes);
   File  out, warm(packed.engine.data(), Long(packed.engine.size()));
   Bool  same = Decompress(warm, out, codec.type, warm.size(), Long(CorpusBytes)); // the block in place and touched, as the library's vector is
   Dbl   engine = 0, library = 0;
   for(auto _ : state)
   {
      File src(packed.engine.data(), Long(packed.engine.size()));
      // The call stands before "&& same" so that it is run and timed even after a failure, while
      // one failure keeps same false to the end.
      const Dbl e = Seconds([&] { same = Decompress(src, out, codec.type, src.size(), Long(CorpusBytes)) && same; });
      const Dbl l = Seconds([&] { same = codec.decompress(packed.library, packed.library.size(), libraryOut) == CorpusBytes && same; });
      state.SetIterationTime(e);
      engine  += e;
      library += l;
   }
   // The contents are compared once, outside the timing, and so cover the output of the last
   // iteration; the earlier ones are covered by same.
   Bytes back(CorpusBytes);
   out.setPos(0);
   out.readBytes(back.data(), Int(back.size()));
   if(!same || back != corpus || libraryOut != corpus) return state.SkipWithError("a round trip failed");
   Report(state, engine, library, packed.engine.size(), packed.library.size());
}

void Register()
{
   const char *const names[] = {"zlib", "lzma", "lz4", "zstd"};
   for(Int i = 0; i < 4; i++)
   {
      // Compression is registered ahead of decompression for each codec, so in a full run the
      // second row finds the packed forms of the first.
      benchmark::RegisterBenchmark((std::string("Compress/") + names[i]).c_str(), CompressPair, Codecs[i])
         ->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((std::string("Decompress/") + names[i]).c_str(), DecompressPair, Codecs[i])
         ->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
   }
}

// The initializer registers the rows before main starts; the comma gives the constant a value, as
// Register returns none.
const Int Registered = (Register(), 0);

} // namespace
