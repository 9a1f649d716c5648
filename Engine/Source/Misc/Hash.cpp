/*
 * Computes MD5 and SHA-256 digests of data that arrives in pieces. Each class keeps a running
 * state, a buffer for the unfinished block and a length; update sends bytes through Feed, which
 * hands whole 64-byte blocks to the block functions. finish sends the padding and the message
 * length down the same path, then marks the object finished so that later updates are ignored.
 * SHA-256 has a portable and an instruction-set block function with the same state layout, and the
 * choice between them is made once, at first use.
 */
#include "Misc/Hash.h"

#include "Platform/Cpu.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <immintrin.h>

namespace TG {

// Both digests store words in memory order; this engine runs on little-endian processors.
static_assert(std::endian::native == std::endian::little);

namespace {

// memcpy reads from any address, aligned or not, which matters because whole blocks are read
// straight from the caller's data.
inline UInt LoadLE(const Byte *p) { UInt v; std::memcpy(&v, p, 4); return v; }
inline UInt Swap  (UInt v)        { return __builtin_bswap32(v); }
inline UInt LoadBE(const Byte *p) { return Swap(LoadLE(p)); }

// Feeds bytes to a 64-byte block buffer: completes a started block, runs every further whole
// block straight from the data and keeps the rest. `have` is what the buffer already holds.
template<typename Blocks> void Feed(Byte (&buffer)[64], Int have, const Byte *data, Int size, Blocks blocks)
{
   // With have 60 and size 100, 4 bytes complete the buffer and run as one block; of the other 96,
   // 64 run straight from the data and 32 are kept.
   if(have)
   {
      const Int take = std::min(64 - have, size);
      std::memcpy(buffer + have, data, size_t(take));
      // The block is still short, so its bytes just wait in the buffer; the caller's length
      // already counts them.
      if(have + take < 64) return;
      blocks(buffer, 1);
      data += take;
      size -= take;
   }
   const Int whole = size / 64;
   if(whole) blocks(data, whole);
   // No started block is left at this point, so the rest goes to the start of the buffer. It is 0
   // to 63 bytes, and the buffer is never left holding a full block that has not run.
   std::memcpy(buffer, data + whole * 64, size_t(size % 64));
}

// zero bytes up to 56 modulo 64 after the 0x80, then the 8 length bytes
constexpr Byte Padding[64] = {0x80};
// The result is 1 to 64, so the Padding table is long enough. 3 bytes need 53 (3 + 53 + 8 = 64);
// 56 bytes have no room left for the length and need 64, which makes 128 in all.
constexpr Int PaddingLength(ULong bytes) { return Int((bytes & 63) < 56 ? 56 - (bytes & 63) : 120 - (bytes & 63)); }

// MD5

// b is the word the previous step has just produced, the one on the critical path: each function
// is written so that as much of it as can be is computed from c and d while b is still coming.
// G's two terms have no bit in common, so their sum is their or, and the c-d term joins the
// early sum.
inline UInt F(UInt x, UInt y, UInt z) { return z ^ (x & (y ^ z)); }
inline UInt H(UInt x, UInt y, UInt z) { return x ^ y ^ z; }
inline UInt I(UInt x, UInt y, UInt z) { return y ^ (x | ~z); }

// Changes only a. The callers rotate the four names from step to step instead of moving values, so
// the word written here is passed as b to the next step.
template<UInt (*Fn)(UInt, UInt, UInt)> inline void Step(UInt &a, UInt b, UInt c, UInt d, UInt x, UInt t, Int s)
{
   const UInt early = a + x + t;
   a = b + std::rotl(early + Fn(b, c, d), s);
}

// G(b, c, d) = (b & d) | (c & ~d)
inline void StepG(UInt &a, UInt b, UInt c, UInt d, UInt x, UInt t, Int s)
{
   const UInt early = a + x + t + (c & ~d);
   a = b + std::rotl(early + (b & d), s);
}

// Blocks must come in message order, because each one starts from the state the one before it
// left. A count of 0 leaves the state as it is.
void MD5Blocks(UInt state[4], const Byte *blocks, Long count)
{
   for(; count > 0; count--, blocks += 64)
   {
      UInt x[16];
      for(Int i = 0; i < 16; i++) x[i] = LoadLE(blocks + i * 4);
      UInt a = state[0], b = state[1], c = state[2], d = state[3];
      // The first 16 steps take the message words in order; the three later groups of 16 take the
      // same words in other orders.
      Step<F>(a, b, c, d, x[ 0], 0xd76aa478,  7);
      Step<F>(d, a, b, c, x[ 1], 0xe8c7b756, 12);
      Step<F>(c, d, a, b, x[ 2], 0x242070db, 17);
      Step<F>(b, c, d, a, x[ 3], 0xc1bdceee, 22);
      Step<F>(a, b, c, d, x[ 4], 0xf57c0faf,  7);
      Step<F>(d, a, b, c, x[ 5], 0x4787c62a, 12);
      Step<F>(c, d, a, b, x[ 6], 0xa8304613, 17);
      Step<F>(b, c, d, a, x[ 7], 0xfd469501, 22);
      Step<F>(a, b, c, d, x[ 8], 0x698098d8,  7);
      Step<F>(d, a, b, c, x[ 9], 0x8b44f7af, 12);
      Step<F>(c, d, a, b, x[10], 0xffff5bb1, 17);
      Step<F>(b, c, d, a, x[11], 0x895cd7be, 22);
      Step<F>(a, b, c, d, x[12], 0x6b901122,  7);
      Step<F>(d, a, b, c, x[13], 0xfd987193, 12);
      Step<F>(c, d, a, b, x[14], 0xa679438e, 17);
      Step<F>(b, c, d, a, x[15], 0x49b40821, 22);
      // Here step i takes word (5 * i + 1) % 16: 1, 6, 11, 0 and so on.
      StepG(a, b, c, d, x[ 1], 0xf61e2562,  5);
      StepG(d, a, b, c, x[ 6], 0xc040b340,  9);
      StepG(c, d, a, b, x[11], 0x265e5a51, 14);
      StepG(b, c, d, a, x[ 0], 0xe9b6c7aa, 20);
      StepG(a, b, c, d, x[ 5], 0xd62f105d,  5);
      StepG(d, a, b, c, x[10], 0x02441453,  9);
      StepG(c, d, a, b, x[15], 0xd8a1e681, 14);
      StepG(b, c, d, a, x[ 4], 0xe7d3fbc8, 20);
      StepG(a, b, c, d, x[ 9], 0x21e1cde6,  5);
      StepG(d, a, b, c, x[14], 0xc33707d6,  9);
      StepG(c, d, a, b, x[ 3], 0xf4d50d87, 14);
      StepG(b, c, d, a, x[ 8], 0x455a14ed, 20);
      StepG(a, b, c, d, x[13], 0xa9e3e905,  5);
      StepG(d, a, b, c, x[ 2], 0xfcefa3f8,  9);
      StepG(c, d, a, b, x[ 7], 0x676f02d9, 14);
      StepG(b, c, d, a, x[12], 0x8d2a4c8a, 20);
      // Here step i takes word (3 * i + 5) % 16: 5, 8, 11, 14 and so on.
      Step<H>(a, b, c, d, x[ 5], 0xfffa3942,  4);
      Step<H>(d, a, b, c, x[ 8], 0x8771f681, 11);
      Step<H>(c, d, a, b, x[11], 0x6d9d6122, 16);
      Step<H>(b, c, d, a, x[14], 0xfde5380c, 23);
      Step<H>(a, b, c, d, x[ 1], 0xa4beea44,  4);
      Step<H>(d, a, b, c, x[ 4], 0x4bdecfa9, 11);
      Step<H>(c, d, a, b, x[ 7], 0xf6bb4b60, 16);
      Step<H>(b, c, d, a, x[10], 0xbebfbc70, 23);
      Step<H>(a, b, c, d, x[13], 0x289b7ec6,  4);
      Step<H>(d, a, b, c, x[ 0], 0xeaa127fa, 11);
      Step<H>(c, d, a, b, x[ 3], 0xd4ef3085, 16);
      Step<H>(b, c, d, a, x[ 6], 0x04881d05, 23);
      Step<H>(a, b, c, d, x[ 9], 0xd9d4d039,  4);
      Step<H>(d, a, b, c, x[12], 0xe6db99e5, 11);
      Step<H>(c, d, a, b, x[15], 0x1fa27cf8, 16);
      Step<H>(b, c, d, a, x[ 2], 0xc4ac5665, 23);
      // Here step i takes word 7 * i % 16: 0, 7, 14, 5 and so on.
      Step<I>(a, b, c, d, x[ 0], 0xf4292244,  6);
      Step<I>(d, a, b, c, x[ 7], 0x432aff97, 10);
      Step<I>(c, d, a, b, x[14], 0xab9423a7, 15);
      Step<I>(b, c, d, a, x[ 5], 0xfc93a039, 21);
      Step<I>(a, b, c, d, x[12], 0x655b59c3,  6);
      Step<I>(d, a, b, c, x[ 3], 0x8f0ccc92, 10);
      Step<I>(c, d, a, b, x[10], 0xffeff47d, 15);
      Step<I>(b, c, d, a, x[ 1], 0x85845dd1, 21);
      Step<I>(a, b, c, d, x[ 8], 0x6fa87e4f,  6);
      Step<I>(d, a, b, c, x[15], 0xfe2ce6e0, 10);
      Step<I>(c, d, a, b, x[ 6], 0xa3014314, 15);
      Step<I>(b, c, d, a, x[13], 0x4e0811a1, 21);
      Step<I>(a, b, c, d, x[ 4], 0xf7537e82,  6);
      Step<I>(d, a, b, c, x[11], 0xbd3af235, 10);
      Step<I>(c, d, a, b, x[ 2], 0x2ad7d2bb, 15);
      Step<I>(b, c, d, a, x[ 9], 0xeb86d391, 21);
      // The names are back in their first places after 64 steps, so a belongs to state[0] again.
      // Adding, rather than storing, carries the earlier blocks forward.
      state[0] += a;
      state[1] += b;
      state[2] += c;
      state[3] += d;
   }
}

// SHA-256

alignas(16) constexpr UInt K[64] = {
   0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
   0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
   0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
   0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
   0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
   0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
   0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
   0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2
};

// Takes the bit of y where x is set and the bit of z elsewhere: x 1100, y 1010, z 0101 give 1001.
inline UInt Ch (UInt x, UInt y, UInt z) { return z ^ (x & (y ^ z)); }
// Each result bit is the value that at least two of the three inputs have.
inline UInt Maj(UInt x, UInt y, UInt z) { return (x & y) | (z & (x | y)); }
inline UInt Sum0(UInt x) { return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22); }
inline UInt Sum1(UInt x) { return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25); }
// The last term is a plain shift, not a rotation, here and in Sig1; Sum0 and Sum1 rotate in all
// three terms.
inline UInt Sig0(UInt x) { return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3); }
inline UInt Sig1(UInt x) { return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10); }

// the message schedule kept as a ring of the last 16 words
inline UInt Next(UInt (&w)[16], Int i)
{
   // w[i] still holds the word from 16 rounds ago, which is why += is enough. The offsets 14, 9
   // and 1 reach the words 2, 7 and 15 rounds back: round 16 (i = 0) reads w[14], w[9] and w[1].
   // The ring is right only if the calls come once per round with i rising.
   return w[i] += Sig1(w[(i + 14) & 15]) + w[(i + 9) & 15] + Sig0(w[(i + 1) & 15]);
}

// one round, the eight working variables named in their place for this round
inline void Round(UInt a, UInt b, UInt c, UInt &d, UInt e, UInt f, UInt g, UInt &h, UInt k, UInt w)
{
   // t1 needs the old h, so it is taken before h is overwritten. Only d and h change: h now holds
   // the new a and d the new e, so the next call passes the names shifted by one place.
   const UInt t1 = h + Sum1(e) + Ch(e, f, g) + k + w;
   d += t1;
   h = t1 + Sum0(a) + Maj(a, b, c);
}

void PortableBlock(UInt state[8], const Byte *block)
{
   UInt w[16];
   for(Int i = 0; i < 16; i++) w[i] = LoadBE(block + i * 4);
   UInt a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
   // After eight calls the names stand in their first order again. Rounds 0 to 15 read the message
   // words directly, and the constants repeat table K in order.
   Round(a, b, c, d, e, f, g, h, 0x428a2f98, w[ 0]);
   Round(h, a, b, c, d, e, f, g, 0x71374491, w[ 1]);
   Round(g, h, a, b, c, d, e, f, 0xb5c0fbcf, w[ 2]);
   Round(f, g, h, a, b, c, d, e, 0xe9b5dba5, w[ 3]);
   Round(e, f, g, h, a, b, c, d, 0x3956c25b, w[ 4]);
   Round(d, e, f, g, h, a, b, c, 0x59f111f1, w[ 5]);
   Round(c, d, e, f, g, h, a, b, 0x923f82a4, w[ 6]);
   Round(b, c, d, e, f, g, h, a, 0xab1c5ed5, w[ 7]);
   Round(a, b, c, d, e, f, g, h, 0xd807aa98, w[ 8]);
   Round(h, a, b, c, d, e, f, g, 0x12835b01, w[ 9]);
   Round(g, h, a, b, c, d, e, f, 0x243185be, w[10]);
   Round(f, g, h, a, b, c, d, e, 0x550c7dc3, w[11]);
   Round(e, f, g, h, a, b, c, d, 0x72be5d74, w[12]);
   Round(d, e, f, g, h, a, b, c, 0x80deb1fe, w[13]);
   Round(c, d, e, f, g, h, a, b, 0x9bdc06a7, w[14]);
   Round(b, c, d, e, f, g, h, a, 0xc19bf174, w[15]);
   // From here on each call first replaces the oldest word of the ring, so the order of these
   // lines is also the order of the schedule.
   Round(a, b, c, d, e, f, g, h, 0xe49b69c1, Next(w,  0));
   Round(h, a, b, c, d, e, f, g, 0xefbe4786, Next(w,  1));
   Round(g, h, a, b, c, d, e, f, 0x0fc19dc6, Next(w,  2));
   Round(f, g, h, a, b, c, d, e, 0x240ca1cc, Next(w,  3));
   Round(e, f, g, h, a, b, c, d, 0x2de92c6f, Next(w,  4));
   Round(d, e, f, g, h, a, b, c, 0x4a7484aa, Next(w,  5));
   Round(c, d, e, f, g, h, a, b, 0x5cb0a9dc, Next(w,  6));
   Round(b, c, d, e, f, g, h, a, 0x76f988da, Next(w,  7));
   Round(a, b, c, d, e, f, g, h, 0x983e5152, Next(w,  8));
   Round(h, a, b, c, d, e, f, g, 0xa831c66d, Next(w,  9));
   Round(g, h, a, b, c, d, e, f, 0xb00327c8, Next(w, 10));
   Round(f, g, h, a, b, c, d, e, 0xbf597fc7, Next(w, 11));
   Round(e, f, g, h, a, b, c, d, 0xc6e00bf3, Next(w, 12));
   Round(d, e, f, g, h, a, b, c, 0xd5a79147, Next(w, 13));
   Round(c, d, e, f, g, h, a, b, 0x06ca6351, Next(w, 14));
   Round(b, c, d, e, f, g, h, a, 0x14292967, Next(w, 15));
   Round(a, b, c, d, e, f, g, h, 0x27b70a85, Next(w,  0));
   Round(h, a, b, c, d, e, f, g, 0x2e1b2138, Next(w,  1));
   Round(g, h, a, b, c, d, e, f, 0x4d2c6dfc, Next(w,  2));
   Round(f, g, h, a, b, c, d, e, 0x53380d13, Next(w,  3));
   Round(e, f, g, h, a, b, c, d, 0x650a7354, Next(w,  4));
   Round(d, e, f, g, h, a, b, c, 0x766a0abb, Next(w,  5));
   Round(c, d, e, f, g, h, a, b, 0x81c2c92e, Next(w,  6));
   Round(b, c, d, e, f, g, h, a, 0x92722c85, Next(w,  7));
   Round(a, b, c, d, e, f, g, h, 0xa2bfe8a1, Next(w,  8));
   Round(h, a, b, c, d, e, f, g, 0xa81a664b, Next(w,  9));
   Round(g, h, a, b, c, d, e, f, 0xc24b8b70, Next(w, 10));
   Round(f, g, h, a, b, c, d, e, 0xc76c51a3, Next(w, 11));
   Round(e, f, g, h, a, b, c, d, 0xd192e819, Next(w, 12));
   Round(d, e, f, g, h, a, b, c, 0xd6990624, Next(w, 13));
   Round(c, d, e, f, g, h, a, b, 0xf40e3585, Next(w, 14));
   Round(b, c, d, e, f, g, h, a, 0x106aa070, Next(w, 15));
   Round(a, b, c, d, e, f, g, h, 0x19a4c116, Next(w,  0));
   Round(h, a, b, c, d, e, f, g, 0x1e376c08, Next(w,  1));
   Round(g, h, a, b, c, d, e, f, 0x2748774c, Next(w,  2));
   Round(f, g, h, a, b, c, d, e, 0x34b0bcb5, Next(w,  3));
   Round(e, f, g, h, a, b, c, d, 0x391c0cb3, Next(w,  4));
   Round(d, e, f, g, h, a, b, c, 0x4ed8aa4a, Next(w,  5));
   Round(c, d, e, f, g, h, a, b, 0x5b9cca4f, Next(w,  6));
   Round(b, c, d, e, f, g, h, a, 0x682e6ff3, Next(w,  7));
   Round(a, b, c, d, e, f, g, h, 0x748f82ee, Next(w,  8));
   Round(h, a, b, c, d, e, f, g, 0x78a5636f, Next(w,  9));
   Round(g, h, a, b, c, d, e, f, 0x84c87814, Next(w, 10));
   Round(f, g, h, a, b, c, d, e, 0x8cc70208, Next(w, 11));
   Round(e, f, g, h, a, b, c, d, 0x90befffa, Next(w, 12));
   Round(d, e, f, g, h, a, b, c, 0xa4506ceb, Next(w, 13));
   Round(c, d, e, f, g, h, a, b, 0xbef9a3f7, Next(w, 14));
   Round(b, c, d, e, f, g, h, a, 0xc67178f2, Next(w, 15));
   state[0] += a;
   state[1] += b;
   state[2] += c;
   state[3] += d;
   state[4] += e;
   state[5] += f;
   state[6] += g;
   state[7] += h;
}

// Allows these instructions only in the functions that carry the attribute, so the rest of the
// file does not depend on them. Such a function may run only on a processor that has all three
// extensions.
#define SHA_TARGET __attribute__((target("sha,sse4.1,ssse3")))

// Four rounds: the SHA instruction does two per call, the upper half of the message next.
SHA_TARGET inline void Rounds4(__m128i &abef, __m128i &cdgh, __m128i w, Int group)
{
   // The aligned load relies on the alignas(16) of K; a group is four words, so each group starts
   // on a 16-byte boundary.
   __m128i msg = _mm_add_epi32(w, _mm_load_si128(reinterpret_cast<const __m128i *>(K + group * 4)));
   // The instruction returns the new ABEF, while the old ABEF serves as the new CDGH. After this
   // call the two variables have swapped roles, and the second call swaps them back.
   cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
   msg  = _mm_shuffle_epi32(msg, 0x0E);
   abef = _mm_sha256rnds2_epu32(abef, cdgh, msg);
}

SHA_TARGET void ExtensionBlocks(UInt state[8], const Byte *blocks, Long count)
{
   // Reverses the bytes within each 32-bit word, as the message words are big-endian.
   const __m128i bigEndian = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
   // the instructions want the state as ABEF and CDGH
   const __m128i dcba = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
   // Counted from the lowest lane, the first shuffle leaves b, a, d, c and this one h, g, f, e.
   // The next two lines join halves of them into f, e, b, a and h, g, d, c.
   const __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
   __m128i abef = _mm_alignr_epi8(dcba, efgh, 8);
   __m128i cdgh = _mm_blend_epi16(efgh, dcba, 0xF0);

   for(; count > 0; count--, blocks += 64)
   {
      // The state stays in the instruction's layout from block to block; only the values at the
      // start of the block are kept, to be added at its end.
      const __m128i abefStart = abef, cdghStart = cdgh;
      __m128i m[4];
      for(Int i = 0; i < 4; i++) m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(blocks + i * 16)), bigEndian);
      // group g runs rounds 4g..4g+3 on m[g % 4], completes the words of group g + 1 and
      // starts those of group g + 3
#pragma GCC unroll 16
      for(Int g = 0; g < 16; g++)
      {
         // Four vectors hold the whole schedule. prev has the words of group g - 1 and, being no
         // longer needed after this pass, becomes group g + 3.
         __m128i &cur = m[g & 3], &prev = m[(g + 3) & 3], &next = m[(g + 1) & 3];
         Rounds4(abef, cdgh, cur, g);
         // Must come before the next line, which overwrites the prev words read here for the term
         // 7 rounds back. At g = 3 this completes words 16 to 19 in m[0], and the next line starts
         // words 24 to 27 in m[2]. The limits fit groups 4 to 15, the ones that are computed and
         // not loaded.
         if(g >= 3 && g <= 14) next = _mm_sha256msg2_epu32(_mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4)), cur);
         if(g >= 1 && g <= 12) prev = _mm_sha256msg1_epu32(prev, cur);
      }
      abef = _mm_add_epi32(abef, abefStart);
      cdgh = _mm_add_epi32(cdgh, cdghStart);
   }

   // Undoes the layout: the shuffles give a, b, e, f and g, h, c, d from the lowest lane up, and
   // the two stores write a to d and e to h.
   const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
   const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
   _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
   _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SHA_TARGET

using BlocksFunc = void (*)(UInt state[8], const Byte *blocks, Long count);

BlocksFunc SHA256Blocks()
{
   // A function's static is set at the first call, and by one thread only, so the processor is
   // queried once and a digest computed during static initialisation also finds its function.
   static const BlocksFunc chosen = SHA256HasExtensions() ? SHA256BlocksExtensions : SHA256BlocksPortable;
   return chosen;
}

} // namespace

void SHA256BlocksPortable(UInt state[8], const Byte *blocks, Long count)
{
   for(; count > 0; count--, blocks += 64) PortableBlock(state, blocks);
}

// Call only where SHA256HasExtensions returns true; elsewhere the processor stops on an illegal
// instruction.
void SHA256BlocksExtensions(UInt state[8], const Byte *blocks, Long count) { ExtensionBlocks(state, blocks, count); }

Bool SHA256HasExtensions()
{
   UInt leaf1[4], leaf7[4];
   Platform::Cpuid(1, 0, leaf1);
   Platform::Cpuid(7, 0, leaf7);
   // The SHA bit is not enough: ExtensionBlocks also uses the byte shuffle and alignr of SSSE3 and
   // the blend of SSE4.1.
   const Bool ssse3 = leaf1[2] & (1u << 9), sse41 = leaf1[2] & (1u << 19), sha = leaf7[1] & (1u << 29);
   return ssse3 && sse41 && sha;
}

// MD5

MD5::MD5() : buffer{}, state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

// Works on the state alone; the buffer and bitCount do not see this block.
void MD5::transform(const Byte *block) { MD5Blocks(state, block, 1); }

void MD5::update(CPtr data, Int size)
{
   if(size <= 0 || finished) return;
   // The fill of the buffer follows from the length, so it must be read before the length grows:
   // 800 bits are 100 bytes, of which 36 are waiting.
   const Int have = Int((bitCount >> 3) & 63);
   // Widened before the shift, as a size of 0x10000000 times 8 no longer fits a 32-bit Int.
   bitCount += ULong(size) << 3;
   Feed(buffer, have, static_cast<const Byte *>(data), size, [this](const Byte *blocks, Long count) { MD5Blocks(state, blocks, count); });
}

const Byte *MD5::finish()
{
   if(!finished)
   {
      Byte length[8];
      // Copied first because the padding goes through update, which raises bitCount, while the
      // stored length must be that of the message alone.
      const ULong bits = bitCount;
      std::memcpy(length, &bits, 8);
      update(Padding, PaddingLength(bits >> 3));
      // The buffer holds 56 bytes by now, so these 8 fill the last block and Feed runs it.
      update(length, 8);
      // Set only after both updates, which would otherwise return without doing anything.
      finished = true;
   }
   // The 16 digest bytes are the state itself, so the pointer is good only as long as the object;
   // a repeated call returns the same bytes.
   return reinterpret_cast<const Byte *>(state);
}

// SHA256

SHA256::SHA256() : buffer{}, state{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19} {}

void SHA256::transform(const Byte *block) { SHA256Blocks()(state, block, 1); }

void SHA256::update(CPtr data, Int size)
{
   if(size <= 0 || finished) return;
   const Int have = Int(byteCount & 63);
   byteCount += ULong(size);
   // Fetched once per update, so that one function runs all blocks of this call.
   const BlocksFunc blocks = SHA256Blocks();
   Feed(buffer, have, static_cast<const Byte *>(data), size, [this, blocks](const Byte *b, Long count) { blocks(state, b, count); });
}

const Byte *SHA256::finish()
{
   if(!finished)
   {
      const ULong bytes = byteCount;
      // The length goes in as bits with the highest byte first: 3 bytes are 24 bits, stored as
      // seven zero bytes and 0x18.
      const ULong bits = __builtin_bswap64(bytes << 3);
      Byte length[8];
      std::memcpy(length, &bits, 8);
      update(Padding, PaddingLength(bytes));
      update(length, 8);
      // The digest is read as big-endian words, so the state is swapped in place. A second pass
      // would swap it back, which the finished flag prevents.
      for(UInt &word : state) word = Swap(word);
      finished = true;
   }
   return reinterpret_cast<const Byte *>(state);
}

} // namespace TG
