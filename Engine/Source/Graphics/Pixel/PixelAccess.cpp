/*
 * Reads and writes single pixels of a locked image level in the storage types it handles, as a
 * float, a Vec4 or a byte Color. A public function picks a family and a gamma, goes through a
 * table indexed by image type, and lands in a function where one large switch is already narrowed
 * to one case. Plain types are read at the data pointer; block types ignore it and find their 4x4
 * block from the image and the position. Writers first reduce a colour to what the declared type
 * holds when the stored type differs. Nothing is cached: the level's lock fields are the shared
 * state, so the level must stay locked during a call.
 */
#include "Graphics/Pixel/PixelAccess.h"

#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/BC.h"
#include "Graphics/Pixel/ETC.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Scalar.h"

#include <array>
#include <cstring>
#include <utility>

namespace TG {

namespace {

// Pixels are little-endian and need not be aligned.
UInt  Load16(const Byte *p) { return UInt(p[0]) | UInt(p[1]) << 8; }
UInt  Load24(const Byte *p) { return Load16(p) | UInt(p[2]) << 16; }
UInt  Load32(const Byte *p) { return Load16(p) | Load16(p + 2) << 16; }
// Copying through memcpy allows any address; casting the pointer to a float pointer would need
// alignment and break aliasing rules.
Flt   LoadF (const Byte *p) { Flt f; std::memcpy(&f, p, 4); return f; }
Flt   LoadH (const Byte *p) { return HalfToFloat(UShort(Load16(p))); }
// Bits above the stored width are dropped by the byte casts, so callers may pass a wider value;
// Store24 and Store32 build on this.
void  Store16(Byte *p, const UInt v) { p[0] = Byte(v); p[1] = Byte(v >> 8); }
void  Store24(Byte *p, const UInt v) { Store16(p, v); p[2] = Byte(v >> 16); }
void  Store32(Byte *p, const UInt v) { Store16(p, v); Store16(p + 2, v >> 16); }
void  StoreF (Byte *p, const Flt f) { std::memcpy(p, &f, 4); }
void  StoreH (Byte *p, const Flt f) { UShort h; Store16(p, FloatToHalf(h, f)); }
// N is deduced from the braced list at the call, so StoreFs(p, {a, b}) writes exactly two floats,
// 8 bytes; StoreHs writes 2 bytes per element in the same way.
template<Int N> void StoreFs(Byte *p, const Flt (&v)[N]) { for(Int i = 0; i < N; i++) StoreF(p + 4 * i, v[i]); }
template<Int N> void StoreHs(Byte *p, const Flt (&v)[N]) { for(Int i = 0; i < N; i++) StoreH(p + 2 * i, v[i]); }

Flt Max3(const Flt a, const Flt b, const Flt c) { const Flt m = a > b ? a : b; return m > c ? m : c; }
Byte Max3(const Byte a, const Byte b, const Byte c) { const Byte m = a > b ? a : b; return m > c ? m : c; }

// Alpha gets the same conversion as the colour channels, with no gamma curve on any of them.
Color ClampedBytes(const Flt r, const Flt g, const Flt b, const Flt a) { return {FltToByte(r), FltToByte(g), FltToByte(b), FltToByte(a)}; }
Flt  SByteToFlt(const SByte s) { return s <= -127 ? -1 : s / 127.0f; } // -128 reads as -1, like -127
// Negative values have no byte counterpart and give 0. The added s >> 6 is 1 from 64 upwards,
// which stretches the doubled range to reach 255: 63 gives 126, 64 gives 129.
Byte SByteToByte(const SByte s) { return s > 0 ? Byte(s * 2 + (s >> 6)) : 0; } // 127 gives 255, 64 gives 129
// The division runs in double because a float cannot hold every 32-bit integer; 0xFFFFFFFF gives
// exactly 1.
Flt  U32ToFlt(const UInt u) { return Flt(u / 4294967295.0); }
// Division rounded to nearest: 255 gives 1023 and 128 gives 514. Dropping the low two bits again,
// as ReadColor does, returns the original byte.
UInt ByteToU10(const Byte b) { return (UInt(b) * 1023 + 127) / 255; }
// Rounds an alpha to the nearest of the four codes 0 to 3: 0.5 gives t = 2, so code 2.
UInt FltTo2Bit(const Flt a)
{
   const Flt t = a * 3 + 0.5f;
   // The negated test also sends NaN to 0. The integer conversion is reached just for t from 1 up
   // to below 3, where it is well defined.
   return !(t >= 1) ? 0 : t >= 3 ? 3 : UInt(Int(t));
}

// The packed 16-bit formats from and to bytes: channels widened by rounded division, narrowed by shifts.
Byte Widen5(const UInt u) { return Byte((u * 255 + 15) / 31); }
// Widening and then shifting down returns the same code, so reading a packed pixel to bytes and
// writing it back changes nothing. For five bits, 16 becomes 4095 / 31 = 132, and 132 >> 3 is 16
// again.
Byte Widen6(const UInt u) { return Byte((u * 255 + 31) / 63); }
// Red sits in the top five bits, green in the middle six and blue in the lowest five; narrowing
// truncates, so 7 in red becomes 0.
UInt PackB5G6R5  (const Color &c) { return UInt(c.r >> 3) << 11 | UInt(c.g >> 2) << 5 | UInt(c.b >> 3); }
// The single alpha bit is the byte's top bit: 128 and above are opaque, 127 and below transparent.
UInt PackB5G5R5A1(const Color &c) { return UInt(c.a >> 7) << 15 | UInt(c.r >> 3) << 10 | UInt(c.g >> 3) << 5 | UInt(c.b >> 3); }
UInt PackB4G4R4A4(const Color &c) { return UInt(c.a >> 4) << 12 | UInt(c.r >> 4) << 8 | UInt(c.g >> 4) << 4 | UInt(c.b >> 4); }

// Passed as a template argument, so the choice of curve is settled at compile time. The curves are
// meant for colour channels; alpha is normally passed around them, with A8 in the float family and
// grey values in IMAGE_F32_4_SRGB as the special cases.
enum GAMMA : Byte {
   GAMMA_PLAIN,                            // values as stored
   GAMMA_LINEAR,                           // sRGB-encoded types decoded to linear light (writers: encoded from it)
   GAMMA_SRGB,                             // linear types encoded to sRGB (writers: the input is sRGB-encoded)
};

// ---------------------------------------------------------------------------------------------
// Block texels, kept out of line: the byte formats' paths through the readers stay short.

// The block holding texel (x, y) of slice z, null outside the locked level.
const Byte *BlockData(const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   // The unsigned comparison rejects negative positions as well, so the shifts below see
   // non-negative values. With plane set, z is neither tested nor used.
   if(UInt(x) >= UInt(image.lockW) || UInt(y) >= UInt(image.lockH) || (!plane && UInt(z) >= UInt(image.lockD))) return nullptr;
   // pitch counts bytes per row of blocks here, not per row of texels. Texel (6, 9) lies in block
   // column 1, row 2, so its block starts at 2 * pitch + blockBytes; the callers then pick texel
   // (2, 1) inside it with & 3.
   return image.lockData + size_t(plane ? 0 : z) * image.pitch2 + size_t(y >> 2) * image.pitch
                         + size_t(x >> 2) * ImageTypeInfos[image.hwType].blockBytes;
}

// Gives the bytes as the block holds them: the linear and sRGB variants of a type share one
// decoder, and the caller applies the curve.
[[gnu::noinline]] void BlockTexel(Color &out, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   // Cleared before anything can return, so a position outside the level and a type with no case
   // below both give zeros, alpha included.
   out = {0, 0, 0, 0};
   const Byte *block = BlockData(image, plane, x, y, z);
   if(!block) return;
   const Int tx = x & 3, ty = y & 3;
   switch(image.hwType) {
      case IMAGE_BC1: case IMAGE_BC1_SRGB: DecodeTexelBC1(out, block, tx, ty); return;
      case IMAGE_BC2: case IMAGE_BC2_SRGB: DecodeTexelBC2(out, block, tx, ty); return;
      case IMAGE_BC3: case IMAGE_BC3_SRGB: DecodeTexelBC3(out, block, tx, ty); return;
      case IMAGE_BC4                     : DecodeTexelBC4(out, block, tx, ty); return;
      case IMAGE_BC5                     : DecodeTexelBC5(out, block, tx, ty); return;
      case IMAGE_BC7: case IMAGE_BC7_SRGB: DecodeTexelBC7(out, block, tx, ty); return;
      // ETC2's RGB mode is a superset of ETC1, so one decoder serves both.
      case IMAGE_ETC1: case IMAGE_ETC2_RGB: case IMAGE_ETC2_RGB_SRGB: DecodeTexelETC2RGB  (out, block, tx, ty); return;
      case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA1_SRGB             : DecodeTexelETC2RGBA1(out, block, tx, ty); return;
      case IMAGE_ETC2_RGBA : case IMAGE_ETC2_RGBA_SRGB              : DecodeTexelETC2RGBA (out, block, tx, ty); return;
      case IMAGE_ETC2_R    : DecodeTexelETC2R (out, block, tx, ty); return;
      case IMAGE_ETC2_RG   : DecodeTexelETC2RG(out, block, tx, ty); return;
      default: return;
   }
}

// The signed one- and two-channel block types; zeros outside the level.
[[gnu::noinline]] SBytePair SignedBlockTexel(const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   // The one-channel types set r alone, so g keeps this zero.
   SBytePair out = {0, 0};
   const Byte *block = BlockData(image, plane, x, y, z);
   if(!block) return out;
   const Int tx = x & 3, ty = y & 3;
   switch(image.hwType) {
      case IMAGE_BC4_SIGN    : out.r = DecodeTexelBC4Signed(block, tx, ty); break;
      case IMAGE_BC5_SIGN    : DecodeTexelBC5Signed(out, block, tx, ty); break;
      case IMAGE_ETC2_R_SIGN : out.r = DecodeTexelETC2RSigned(block, tx, ty); break;
      case IMAGE_ETC2_RG_SIGN: DecodeTexelETC2RGSigned(out, block, tx, ty); break;
      default: break;
   }
   return out;
}

// The type is not tested here: both callers come from their IMAGE_BC6 case, and a call for another
// type would decode foreign data as BC6H. Outside the level the result is zero colour, to which
// the callers add opaque alpha.
[[gnu::noinline]] HalfRGB HalfBlockTexel(const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   HalfRGB out = {0, 0, 0};
   if(const Byte *block = BlockData(image, plane, x, y, z)) DecodeTexelBC6H(out, block, x & 3, y & 3);
   return out;
}

// ---------------------------------------------------------------------------------------------
// Readers: one body for the float and Vec4 families in the three gammas. First selects the float
// family's reading where it differs from the Vec4's first channel (A8's alpha, signed sRGB).

// A colour byte of a type stored linear (srgb false) or sRGB-encoded (srgb true).
template<GAMMA G, Bool srgb> Flt ReadByte(const Byte b)
{
   // A curve applies just when the stored encoding differs from the wanted one. An sRGB byte read
   // as sRGB, or a linear byte read as linear, falls through to the plain table.
   if constexpr(G == GAMMA_LINEAR &&  srgb) return SRGBToLinearTable[b];
   if constexpr(G == GAMMA_SRGB   && !srgb) return LinearToSRGBTable[b];
   return ByteToFloatTable[b];
}

// Alpha is linear in both kinds of type, so it takes the plain table whatever the gamma.
template<GAMMA G, Bool srgb> Vec4 ReadBytes(const Byte r, const Byte g, const Byte b, const Byte a)
{
   return Vec4(ReadByte<G, srgb>(r), ReadByte<G, srgb>(g), ReadByte<G, srgb>(b), ByteToFloatTable[a]);
}

template<GAMMA G, Bool srgb> Vec4 ReadBytes(const Color &c) { return ReadBytes<G, srgb>(c.r, c.g, c.b, c.a); }

// A colour channel wider than a byte of a linear type, and of the float sRGB types.
template<GAMMA G> Flt ReadWide    (const Flt v) { if constexpr(G == GAMMA_SRGB  ) return LinearToSRGB(v); else return v; }
// The counterpart of ReadWide for values already stored sRGB-encoded: asking for linear decodes
// them, and the other two gammas return them as they are.
template<GAMMA G> Flt ReadWideSRGB(const Flt v) { if constexpr(G == GAMMA_LINEAR) return SRGBToLinear(v); else return v; }

// A signed colour channel: signed types are never decoded from sRGB; the float family encodes
// with the plain curve (negative values on its linear segment), the Vec4 family mirrors it.
template<GAMMA G, Bool First> Flt ReadSigned(const SByte s)
{
   // Plain and linear readings are the same here, because no signed type is stored sRGB-encoded.
   const Flt v = SByteToFlt(s);
   if constexpr(G != GAMMA_SRGB) return v;
   else if constexpr(First) return LinearToSRGB(v);
   else return SignLinearToSRGB(v);
}

// For the types with one or two signed channels: blue reads as 0 and alpha as opaque. One-channel
// callers pass 0 for g.
template<GAMMA G, Bool First> Vec4 ReadSigned(const SByte r, const SByte g)
{
   return Vec4(ReadSigned<G, First>(r), ReadSigned<G, First>(g), 0, 1);
}

template<GAMMA G> Vec4 ReadWide(const Flt r, const Flt g, const Flt b, const Flt a)
{
   return Vec4(ReadWide<G>(r), ReadWide<G>(g), ReadWide<G>(b), a);
}

// The curve is evaluated once and its result copied to three channels.
template<GAMMA G> Vec4 ReadGrey(const Flt v) { const Flt c = ReadWide<G>(v); return Vec4(c, c, c, 1); }

// image is null for the type-only readers, which then read no block type.
template<GAMMA G, Bool First> [[gnu::always_inline]] inline Vec4 Read(const Byte *p, const IMAGE_TYPE type, const Image *image, const Bool plane, const Int x, const Int y, const Int z)
{
   // The callers pass type as a template constant and the function is forced inline, so each table
   // entry keeps a single case of this switch. p must point at the pixel itself; the block types
   // in the second switch do not use it.
   switch(type) {
      case IMAGE_R8G8B8A8     : return ReadBytes<G, false>(p[0], p[1], p[2], p[3]);
      case IMAGE_R8G8B8A8_SRGB: return ReadBytes<G, true >(p[0], p[1], p[2], p[3]);
      case IMAGE_R8G8B8A8_SIGN: {
         // Read through a signed pointer so that bytes from 128 up become negative; alpha skips
         // the curve.
         const SByte *s = reinterpret_cast<const SByte *>(p);
         return Vec4(ReadSigned<G, First>(s[0]), ReadSigned<G, First>(s[1]), ReadSigned<G, First>(s[2]), SByteToFlt(s[3]));
      }
      case IMAGE_R8G8B8       : return ReadBytes<G, false>(p[0], p[1], p[2], 255);
      case IMAGE_R8G8B8_SRGB  : return ReadBytes<G, true >(p[0], p[1], p[2], 255);
      case IMAGE_R8G8         : return ReadBytes<G, false>(p[0], p[1], 0, 255);
      case IMAGE_R8G8_SIGN    : return ReadSigned<G, First>(SByte(p[0]), SByte(p[1]));
      case IMAGE_R8           : return ReadBytes<G, false>(p[0], 0, 0, 255);
      case IMAGE_R8_SIGN      : return ReadSigned<G, First>(SByte(p[0]), 0);
      case IMAGE_R10G10B10A2  : {
         const UInt v = Load32(p);
         // Red occupies the lowest ten bits and alpha the top two. The factor is the float just
         // above a third, so that code 3 times it rounds to exactly 1.
         return ReadWide<G>((v & 1023) / 1023.0f, ((v >> 10) & 1023) / 1023.0f, ((v >> 20) & 1023) / 1023.0f, (v >> 30) * 0.33333334f);
      }
      // The float family hands back the x component, so A8 puts its value there, curve included;
      // the Vec4 family keeps it in alpha, without a curve, over black.
      case IMAGE_A8           : return First ? Vec4(ReadByte<G, false>(p[0]), 0, 0, 1) : Vec4(0, 0, 0, ByteToFloatTable[p[0]]);
      case IMAGE_L8           :
      case IMAGE_I8           : return ReadBytes<G, false>(p[0], p[0], p[0], 255);
      case IMAGE_L8_SRGB      : return ReadBytes<G, true >(p[0], p[0], p[0], 255);
      case IMAGE_L8A8         : return ReadBytes<G, false>(p[0], p[0], p[0], p[1]);
      case IMAGE_L8A8_SRGB    : return ReadBytes<G, true >(p[0], p[0], p[0], p[1]);
      case IMAGE_I16          : return ReadGrey<G>(Load16(p) / 65535.0f);
      // A 24-bit integer fits a float exactly, as does the divisor, so the largest value gives
      // exactly 1. The 32-bit case needs U32ToFlt instead.
      case IMAGE_I24          : return ReadGrey<G>(Load24(p) / 16777215.0f);
      case IMAGE_I32          : return ReadGrey<G>(U32ToFlt(Load32(p)));
      // Half and float values are not clamped, so colours above 1 and below 0 pass through.
      case IMAGE_F16          : return ReadWide<G>(LoadH(p), 0, 0, 1);
      case IMAGE_F32          : return ReadWide<G>(LoadF(p), 0, 0, 1);
      case IMAGE_F16_2        : return ReadWide<G>(LoadH(p), LoadH(p + 2), 0, 1);
      case IMAGE_F32_2        : return ReadWide<G>(LoadF(p), LoadF(p + 4), 0, 1);
      case IMAGE_F16_3        : return ReadWide<G>(LoadH(p), LoadH(p + 2), LoadH(p + 4), 1);
      case IMAGE_F32_3        : return ReadWide<G>(LoadF(p), LoadF(p + 4), LoadF(p + 8), 1);
      case IMAGE_F16_4        : return ReadWide<G>(LoadH(p), LoadH(p + 2), LoadH(p + 4), LoadH(p + 6));
      case IMAGE_F32_4        : return ReadWide<G>(LoadF(p), LoadF(p + 4), LoadF(p + 8), LoadF(p + 12));
      case IMAGE_F32_3_SRGB   : return Vec4(ReadWideSRGB<G>(LoadF(p)), ReadWideSRGB<G>(LoadF(p + 4)), ReadWideSRGB<G>(LoadF(p + 8)), 1);
      case IMAGE_F32_4_SRGB   : return Vec4(ReadWideSRGB<G>(LoadF(p)), ReadWideSRGB<G>(LoadF(p + 4)), ReadWideSRGB<G>(LoadF(p + 8)), LoadF(p + 12));
      case IMAGE_B8G8R8A8     : return ReadBytes<G, false>(p[2], p[1], p[0], p[3]);
      case IMAGE_B8G8R8A8_SRGB: return ReadBytes<G, true >(p[2], p[1], p[0], p[3]);
      case IMAGE_B8G8R8       : return ReadBytes<G, false>(p[2], p[1], p[0], 255);
      case IMAGE_B8G8R8_SRGB  : return ReadBytes<G, true >(p[2], p[1], p[0], 255);
      // The packed 16-bit formats: each channel over its maximum, like the wider linear types.
      case IMAGE_B5G6R5       : { const UInt v = Load16(p); return ReadWide<G>((v >> 11) / 31.0f, ((v >> 5) & 63) / 63.0f, (v & 31) / 31.0f, 1); }
      // Alpha is one bit and becomes 0 or 1 with no division.
      case IMAGE_B5G5R5A1     : { const UInt v = Load16(p); return ReadWide<G>(((v >> 10) & 31) / 31.0f, ((v >> 5) & 31) / 31.0f, (v & 31) / 31.0f, Flt(v >> 15)); }
      case IMAGE_B4G4R4A4     : {
         const UInt v = Load16(p);
         return ReadWide<G>(((v >> 8) & 15) / 15.0f, ((v >> 4) & 15) / 15.0f, (v & 15) / 15.0f, (v >> 12) / 15.0f);
      }
      // Depth: (d, 0, 0, 1).
      case IMAGE_D16          : return ReadWide<G>(Load16(p) / 65535.0f, 0, 0, 1);
      case IMAGE_D24X8        :
      // Depth is in the low 24 bits; the mask removes the top byte, which would otherwise swamp
      // the value. Like a colour channel, depth is encoded when sRGB is asked for.
      case IMAGE_D24S8        : return ReadWide<G>((Load32(p) & 0xFFFFFF) / 16777215.0f, 0, 0, 1);
      case IMAGE_D32          :
      // The first four bytes are the float depth; whatever follows in the 64-bit form is not read.
      case IMAGE_D32S8X24     : return ReadWide<G>(LoadF(p), 0, 0, 1);
      case IMAGE_R11G11B10F   : { const Vec c = DecodeR11G11B10F(Load32(p)); return ReadWide<G>(c.x, c.y, c.z, 1); }
      default: break;
   }
   // From here on the block has to be found through the image's size and pitch, so the type-only
   // readers stop with zeros.
   if(!image) return Vec4(0, 0, 0, 0);
   switch(type) {
      case IMAGE_BC1: case IMAGE_BC2: case IMAGE_BC3: case IMAGE_BC4: case IMAGE_BC5: case IMAGE_BC7:
      case IMAGE_ETC1: case IMAGE_ETC2_RGB: case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA: case IMAGE_ETC2_R: case IMAGE_ETC2_RG: {
         Color c;
         // The decoder fills c even outside the level, with zeros, so it needs no initial value
         // here.
         BlockTexel(c, *image, plane, x, y, z);
         return ReadBytes<G, false>(c);
      }
      case IMAGE_BC1_SRGB: case IMAGE_BC2_SRGB: case IMAGE_BC3_SRGB: case IMAGE_BC7_SRGB:
      case IMAGE_ETC2_RGB_SRGB: case IMAGE_ETC2_RGBA1_SRGB: case IMAGE_ETC2_RGBA_SRGB: {
         Color c;
         BlockTexel(c, *image, plane, x, y, z);
         return ReadBytes<G, true>(c);
      }
      case IMAGE_BC4_SIGN: case IMAGE_BC5_SIGN: case IMAGE_ETC2_R_SIGN: case IMAGE_ETC2_RG_SIGN: {
         const SBytePair s = SignedBlockTexel(*image, plane, x, y, z);
         return ReadSigned<G, First>(s.r, s.g);
      }
      case IMAGE_BC6: {
         const HalfRGB h = HalfBlockTexel(*image, plane, x, y, z);
         // Alpha is 1 even outside the level, where the halves are zero: the result is then opaque
         // black, unlike the zero alpha BlockTexel leaves.
         return ReadWide<G>(HalfToFloat(h.r), HalfToFloat(h.g), HalfToFloat(h.b), 1);
      }
      default: return Vec4(0, 0, 0, 0);    // PVRTC, ASTC, R9G9B9E5F, none
   }
}

// ---------------------------------------------------------------------------------------------
// The Color family

[[gnu::always_inline]] inline void ReadColor(Color &out, const Byte *p, const IMAGE_TYPE type, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   // This family has no gamma: linear and sRGB variants share a case and yield the stored bytes.
   // As in Read, the constant type leaves one case per table entry.
   switch(type) {
      // The plain copy relies on Color being four bytes in the order r, g, b, a.
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: std::memcpy(&out, p, 4); return;
      case IMAGE_R8G8B8A8_SIGN: {
         const SByte *s = reinterpret_cast<const SByte *>(p);
         out = {SByteToByte(s[0]), SByteToByte(s[1]), SByteToByte(s[2]), SByteToByte(s[3])};
         return;
      }
      case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: out = {p[0], p[1], p[2], 255}; return;
      case IMAGE_R8G8         : out = {p[0], p[1], 0, 255}; return;
      case IMAGE_R8G8_SIGN    : out = {SByteToByte(SByte(p[0])), SByteToByte(SByte(p[1])), 0, 255}; return;
      case IMAGE_R8           : out = {p[0], 0, 0, 255}; return;
      case IMAGE_R8_SIGN      : out = {SByteToByte(SByte(p[0])), 0, 0, 255}; return;
      case IMAGE_R10G10B10A2  : {
         const UInt v = Load32(p);
         // Each ten-bit channel keeps its upper eight bits, so 514 gives 128. The two alpha bits
         // are scaled by 85, giving 0, 85, 170 or 255.
         out = {Byte((v >> 2) & 255), Byte((v >> 12) & 255), Byte((v >> 22) & 255), Byte((v >> 30) * 85)};
         return;
      }
      case IMAGE_A8           : out = {0, 0, 0, p[0]}; return;
      case IMAGE_L8: case IMAGE_L8_SRGB: case IMAGE_I8: out = {p[0], p[0], p[0], 255}; return;
      case IMAGE_L8A8: case IMAGE_L8A8_SRGB: out = {p[0], p[0], p[0], p[1]}; return;
      // The wide integer types keep their most significant byte, which little-endian storage puts
      // last.
      case IMAGE_I16          : out = {p[1], p[1], p[1], 255}; return;
      case IMAGE_I24          : out = {p[2], p[2], p[2], 255}; return;
      case IMAGE_I32          : out = {p[3], p[3], p[3], 255}; return;
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: out = {p[2], p[1], p[0], p[3]}; return;
      case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: out = {p[2], p[1], p[0], 255}; return;
      case IMAGE_B5G6R5       : { const UInt v = Load16(p); out = {Widen5(v >> 11), Widen6((v >> 5) & 63), Widen5(v & 31), 255}; return; }
      case IMAGE_B5G5R5A1     : {
         const UInt v = Load16(p);
         out = {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31), Byte(v >> 15 ? 255 : 0)};
         return;
      }
      case IMAGE_B4G4R4A4     : {
         const UInt v = Load16(p);
         // Multiplying by 17 repeats the four bits in both halves of the byte: 0xA becomes 0xAA,
         // and 15 becomes 255.
         out = {Byte(((v >> 8) & 15) * 17), Byte(((v >> 4) & 15) * 17), Byte((v & 15) * 17), Byte((v >> 12) * 17)};
         return;
      }
      case IMAGE_BC1: case IMAGE_BC1_SRGB: case IMAGE_BC2: case IMAGE_BC2_SRGB: case IMAGE_BC3: case IMAGE_BC3_SRGB:
      case IMAGE_BC4: case IMAGE_BC5: case IMAGE_BC7: case IMAGE_BC7_SRGB: case IMAGE_ETC1: case IMAGE_ETC2_R: case IMAGE_ETC2_RG:
      case IMAGE_ETC2_RGB: case IMAGE_ETC2_RGB_SRGB: case IMAGE_ETC2_RGBA1: case IMAGE_ETC2_RGBA1_SRGB: case IMAGE_ETC2_RGBA: case IMAGE_ETC2_RGBA_SRGB:
         BlockTexel(out, image, plane, x, y, z);
         return;
      case IMAGE_BC4_SIGN: case IMAGE_BC5_SIGN: case IMAGE_ETC2_R_SIGN: case IMAGE_ETC2_RG_SIGN: {
         const SBytePair s = SignedBlockTexel(image, plane, x, y, z);
         // Negative channels come out as 0, and blue and alpha are filled in as for the unblocked
         // signed types.
         out = {SByteToByte(s.r), SByteToByte(s.g), 0, 255};
         return;
      }
      case IMAGE_BC6: {                    // sRGB-encoded, unlike the float formats' plain clamped bytes
         const HalfRGB h = HalfBlockTexel(image, plane, x, y, z);
         out = {LinearToSRGBByte(HalfToFloat(h.r)), LinearToSRGBByte(HalfToFloat(h.g)), LinearToSRGBByte(HalfToFloat(h.b)), 255};
         return;
      }
      // Half and float formats, depth and R11G11B10F: their values clamped to bytes.
      case IMAGE_F16          : out = ClampedBytes(LoadH(p), 0, 0, 1); return;
      case IMAGE_F32          : out = ClampedBytes(LoadF(p), 0, 0, 1); return;
      case IMAGE_F16_2        : out = ClampedBytes(LoadH(p), LoadH(p + 2), 0, 1); return;
      case IMAGE_F32_2        : out = ClampedBytes(LoadF(p), LoadF(p + 4), 0, 1); return;
      case IMAGE_F16_3        : out = ClampedBytes(LoadH(p), LoadH(p + 2), LoadH(p + 4), 1); return;
      // The sRGB float types share the case because their stored values are taken as they are,
      // without decoding.
      case IMAGE_F32_3: case IMAGE_F32_3_SRGB: out = ClampedBytes(LoadF(p), LoadF(p + 4), LoadF(p + 8), 1); return;
      case IMAGE_F16_4        : out = ClampedBytes(LoadH(p), LoadH(p + 2), LoadH(p + 4), LoadH(p + 6)); return;
      case IMAGE_F32_4: case IMAGE_F32_4_SRGB: out = ClampedBytes(LoadF(p), LoadF(p + 4), LoadF(p + 8), LoadF(p + 12)); return;
      case IMAGE_R11G11B10F   : { const Vec c = DecodeR11G11B10F(Load32(p)); out = ClampedBytes(c.x, c.y, c.z, 1); return; }
      case IMAGE_D16          : out = ClampedBytes(Load16(p) / 65535.0f, 0, 0, 1); return;
      case IMAGE_D24X8: case IMAGE_D24S8: out = ClampedBytes((Load32(p) & 0xFFFFFF) / 16777215.0f, 0, 0, 1); return;
      case IMAGE_D32: case IMAGE_D32S8X24: out = ClampedBytes(LoadF(p), 0, 0, 1); return;
      default: out = {0, 0, 0, 0}; return; // PVRTC, ASTC, R9G9B9E5F, none
   }
}

// The inverse of ReadColor for the types that can be written. It applies no curve, and types
// without a case leave the destination untouched.
[[gnu::always_inline]] inline void WriteColor(Byte *p, const IMAGE_TYPE type, const Color &c)
{
   switch(type) {
      case IMAGE_R8G8B8A8: case IMAGE_R8G8B8A8_SRGB: p[0] = c.r; p[1] = c.g; p[2] = c.b; p[3] = c.a; return;
      // Halving maps 0 to 255 onto 0 to 127, so negative codes are not produced. Reading back may
      // differ by one: 200 is stored as 100 and read as 201.
      case IMAGE_R8G8B8A8_SIGN: p[0] = c.r >> 1; p[1] = c.g >> 1; p[2] = c.b >> 1; p[3] = c.a >> 1; return;
      case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: p[0] = c.r; p[1] = c.g; p[2] = c.b; return;
      case IMAGE_R8G8         : p[0] = c.r; p[1] = c.g; return;
      case IMAGE_R8G8_SIGN    : p[0] = c.r >> 1; p[1] = c.g >> 1; return;
      case IMAGE_R8: case IMAGE_I8: p[0] = c.r; return;
      case IMAGE_R8_SIGN      : p[0] = c.r >> 1; return;
      // Colour is rescaled with rounding, while alpha keeps its top two bits: 191 gives code 2 and
      // 192 gives code 3.
      case IMAGE_R10G10B10A2  : Store32(p, ByteToU10(c.r) | ByteToU10(c.g) << 10 | ByteToU10(c.b) << 20 | UInt(c.a >> 6) << 30); return;
      case IMAGE_A8           : p[0] = c.a; return;
      case IMAGE_L8: case IMAGE_L8_SRGB: p[0] = Max3(c.r, c.g, c.b); return;
      case IMAGE_L8A8: case IMAGE_L8A8_SRGB: p[0] = Max3(c.r, c.g, c.b); p[1] = c.a; return;
      // The byte goes into the top of the integer with zeros below. ReadColor gets it back
      // exactly, but 255 is stored as 0xFF00, which Read turns into about 0.996 rather than 1.
      case IMAGE_I16          : Store16(p, UInt(c.r) << 8); return;
      case IMAGE_I24          : Store24(p, UInt(c.r) << 16); return;
      case IMAGE_I32          : Store32(p, UInt(c.r) << 24); return;
      case IMAGE_F16          : StoreH(p, ByteToFloatTable[c.r]); return;
      case IMAGE_F32          : StoreF(p, ByteToFloatTable[c.r]); return;
      case IMAGE_F16_2        : StoreHs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g]}); return;
      case IMAGE_F32_2        : StoreFs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g]}); return;
      case IMAGE_F16_3        : StoreHs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b]}); return;
      case IMAGE_F32_3: case IMAGE_F32_3_SRGB: StoreFs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b]}); return;
      case IMAGE_F16_4        : StoreHs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b], ByteToFloatTable[c.a]}); return;
      case IMAGE_F32_4: case IMAGE_F32_4_SRGB:
         StoreFs(p, {ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b], ByteToFloatTable[c.a]}); return;
      // Blue comes first in memory, so red and blue trade places against the Color order.
      case IMAGE_B8G8R8A8: case IMAGE_B8G8R8A8_SRGB: p[0] = c.b; p[1] = c.g; p[2] = c.r; p[3] = c.a; return;
      case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB: p[0] = c.b; p[1] = c.g; p[2] = c.r; return;
      case IMAGE_B5G6R5       : Store16(p, PackB5G6R5  (c)); return;
      case IMAGE_B5G5R5A1     : Store16(p, PackB5G5R5A1(c)); return;
      case IMAGE_B4G4R4A4     : Store16(p, PackB4G4R4A4(c)); return;
      // The encoder wants floats, so the bytes go through the plain table and are stored without a
      // curve.
      case IMAGE_R11G11B10F   : Store32(p, EncodeR11G11B10F(ByteToFloatTable[c.r], ByteToFloatTable[c.g], ByteToFloatTable[c.b])); return;
      default: return;                     // depth, R9G9B9E5F, block types, none
   }
}

// ---------------------------------------------------------------------------------------------
// Writers

// A colour channel into a byte of a linear (srgb false) or sRGB-encoded (srgb true) type.
template<GAMMA G, Bool srgb> Byte WriteByte(const Flt v)
{
   // Mirrors ReadByte: a curve runs just when the input's encoding differs from the type's;
   // matching encodings go straight to the byte conversion.
   if constexpr(G == GAMMA_LINEAR &&  srgb) return LinearToSRGBByte(v);
   if constexpr(G == GAMMA_SRGB   && !srgb) return SRGBToLinearByte(v);
   return FltToByte(v);
}

// Uses the mirrored curve, so it undoes what the Vec4 reader does to negative values. Linear input
// is stored unchanged, as no signed type is sRGB-encoded.
template<GAMMA G> SByte WriteSigned(const Flt v) { if constexpr(G == GAMMA_SRGB) return SFltToSByte(SignSRGBToLinear(v)); else return SFltToSByte(v); }
template<GAMMA G> Flt   WriteWide  (const Flt v) { if constexpr(G == GAMMA_SRGB  ) return SRGBToLinear(v); else return v; }
template<GAMMA G> Flt   WriteWideSRGB(const Flt v) { if constexpr(G == GAMMA_LINEAR) return LinearToSRGB(v); else return v; }

// Channels are written in argument order, so the B8G8R8 types call it with z and x swapped. Alpha,
// where present, is stored separately by the caller.
template<GAMMA G, Bool srgb> void WriteBytes(Byte *p, const Flt r, const Flt g, const Flt b) { p[0] = WriteByte<G, srgb>(r); p[1] = WriteByte<G, srgb>(g); p[2] = WriteByte<G, srgb>(b); }

// The colour encoded in type; the adaptation to a declared type has happened before.
template<GAMMA G> [[gnu::always_inline]] inline void Write(Byte *p, const IMAGE_TYPE type, const Vec4 &c)
{
   SByte *s = reinterpret_cast<SByte *>(p);
   switch(type) {
      case IMAGE_R8G8B8A8     : WriteBytes<G, false>(p, c.x, c.y, c.z); p[3] = FltToByte(c.w); return;
      case IMAGE_R8G8B8A8_SRGB: WriteBytes<G, true >(p, c.x, c.y, c.z); p[3] = FltToByte(c.w); return;
      case IMAGE_R8G8B8A8_SIGN: s[0] = WriteSigned<G>(c.x); s[1] = WriteSigned<G>(c.y); s[2] = WriteSigned<G>(c.z); s[3] = SFltToSByte(c.w); return;
      case IMAGE_R8G8B8       : WriteBytes<G, false>(p, c.x, c.y, c.z); return;
      case IMAGE_R8G8B8_SRGB  : WriteBytes<G, true >(p, c.x, c.y, c.z); return;
      case IMAGE_R8G8         : p[0] = WriteByte<G, false>(c.x); p[1] = WriteByte<G, false>(c.y); return;
      case IMAGE_R8G8_SIGN    : s[0] = WriteSigned<G>(c.x); s[1] = WriteSigned<G>(c.y); return;
      case IMAGE_R8           :
      case IMAGE_I8           : p[0] = WriteByte<G, false>(c.x); return;
      case IMAGE_R8_SIGN      : s[0] = WriteSigned<G>(c.x); return;
      case IMAGE_R10G10B10A2  :
         // Each code is made UInt before shifting, so the bits of blue and alpha do not run into a
         // sign bit. Alpha takes no curve.
         Store32(p, UInt(FltToU10(WriteWide<G>(c.x))) | UInt(FltToU10(WriteWide<G>(c.y))) << 10 | UInt(FltToU10(WriteWide<G>(c.z))) << 20 | FltTo2Bit(c.w) << 30);
         return;
      case IMAGE_A8           : p[0] = FltToByte(c.w); return;
      // The maximum is taken first so that one conversion suffices; the curves are increasing, so
      // the same channel would win afterwards.
      case IMAGE_L8           : p[0] = WriteByte<G, false>(Max3(c.x, c.y, c.z)); return;
      case IMAGE_L8_SRGB      : p[0] = WriteByte<G, true >(Max3(c.x, c.y, c.z)); return;
      case IMAGE_L8A8         : p[0] = WriteByte<G, false>(Max3(c.x, c.y, c.z)); p[1] = FltToByte(c.w); return;
      case IMAGE_L8A8_SRGB    : p[0] = WriteByte<G, true >(Max3(c.x, c.y, c.z)); p[1] = FltToByte(c.w); return;
      case IMAGE_I16          : Store16(p, FltToU16(WriteWide<G>(c.x))); return;
      case IMAGE_I24          : Store24(p, FltToU24(WriteWide<G>(c.x))); return;
      case IMAGE_I32          : Store32(p, FltToU32(WriteWide<G>(c.x))); return;
      case IMAGE_F16          : StoreH(p, WriteWide<G>(c.x)); return;
      case IMAGE_F32          : StoreF(p, WriteWide<G>(c.x)); return;
      case IMAGE_F16_2        : StoreHs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y)}); return;
      case IMAGE_F32_2        : StoreFs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y)}); return;
      case IMAGE_F16_3        : StoreHs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y), WriteWide<G>(c.z)}); return;
      case IMAGE_F32_3        : StoreFs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y), WriteWide<G>(c.z)}); return;
      // Alpha is stored raw, which is why WriteGrey has to prepare it when it wants alpha to equal
      // the colour.
      case IMAGE_F16_4        : StoreHs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y), WriteWide<G>(c.z), c.w}); return;
      case IMAGE_F32_4        : StoreFs(p, {WriteWide<G>(c.x), WriteWide<G>(c.y), WriteWide<G>(c.z), c.w}); return;
      case IMAGE_F32_3_SRGB   : StoreFs(p, {WriteWideSRGB<G>(c.x), WriteWideSRGB<G>(c.y), WriteWideSRGB<G>(c.z)}); return;
      case IMAGE_F32_4_SRGB   : StoreFs(p, {WriteWideSRGB<G>(c.x), WriteWideSRGB<G>(c.y), WriteWideSRGB<G>(c.z), c.w}); return;
      case IMAGE_B8G8R8A8     : WriteBytes<G, false>(p, c.z, c.y, c.x); p[3] = FltToByte(c.w); return;
      case IMAGE_B8G8R8A8_SRGB: WriteBytes<G, true >(p, c.z, c.y, c.x); p[3] = FltToByte(c.w); return;
      case IMAGE_B8G8R8       : WriteBytes<G, false>(p, c.z, c.y, c.x); return;
      case IMAGE_B8G8R8_SRGB  : WriteBytes<G, true >(p, c.z, c.y, c.x); return;
      // The packed 16-bit formats: to bytes first, then the byte coding of SetPixelColor.
      case IMAGE_B5G6R5       :
      case IMAGE_B5G5R5A1     :
      case IMAGE_B4G4R4A4     :
         // The curve is applied while making the bytes, since WriteColor has none. Passing through
         // bytes gives a Vec4 the same stored code as the equal byte Color.
         WriteColor(p, type, Color{WriteByte<G, false>(c.x), WriteByte<G, false>(c.y), WriteByte<G, false>(c.z), FltToByte(c.w)});
         return;
      case IMAGE_R11G11B10F   : Store32(p, EncodeR11G11B10F(WriteWide<G>(c.x), WriteWide<G>(c.y), WriteWide<G>(c.z))); return;
      default: return;                     // depth, R9G9B9E5F, block types, none
   }
}

// Each family's body with the type fixed, one function per IMAGE_TYPE: a call dispatches once,
// through its family's table, and the byte formats' functions are leaves.
template<template<IMAGE_TYPE> class Body, size_t... T> constexpr auto TypeTable(std::index_sequence<T...>)
{
   // The entry at index T belongs to the type with value T. The array's element type is deduced
   // from the entries, so each Of<T>::call in a family must have the same signature.
   return std::array{&Body<IMAGE_TYPE(T)>::call...};
}
// One constant table per family and gamma. Indexing is unchecked, so callers compare the type with
// IMAGE_TYPES first.
template<template<IMAGE_TYPE> class Body> constexpr auto Table = TypeTable<Body>(std::make_index_sequence<IMAGE_TYPES>());

// The gamma is bound outside and the type inside, which leaves Of with the single type parameter
// that Table expects.
template<GAMMA G> struct Vec4Readers {
   template<IMAGE_TYPE T> struct Of {
      static void call(Vec4 &out, const Byte *p, const Image *image, const Bool plane, const Int x, const Int y, const Int z)
      {
         out = Read<G, false>(p, T, image, plane, x, y, z);
      }
   };
};
// Reads with First set and keeps x alone, so a grey or alpha-only type yields its one value and a
// colour type its red.
template<GAMMA G> struct FloatReaders {
   template<IMAGE_TYPE T> struct Of {
      static Flt call(const Byte *p, const Image *image, const Bool plane, const Int x, const Int y, const Int z)
      {
         return Read<G, true>(p, T, image, plane, x, y, z).x;
      }
   };
};
template<GAMMA G> struct Vec4Writers {
   template<IMAGE_TYPE T> struct Of { static void call(Byte *p, const Vec4 &c) { Write<G>(p, T, c); } };
};
template<IMAGE_TYPE T> struct ColorReaders {
   static void call(Color &out, const Byte *p, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
   {
      ReadColor(out, p, T, image, plane, x, y, z);
   }
};
template<IMAGE_TYPE T> struct ColorWriters { static void call(Byte *p, const Color &c) { WriteColor(p, T, c); } };

// A type outside the table writes nothing. The template keyword is required because Of depends on
// G.
template<GAMMA G> void WriteVec4(Byte *p, const IMAGE_TYPE type, const Vec4 &c)
{
   if(type < IMAGE_TYPES) Table<Vec4Writers<G>::template Of>[type](p, c);
}

template<GAMMA G> Flt ReadFloat(const Byte *p, const IMAGE_TYPE type, const Image *image, const Bool plane, const Int x, const Int y, const Int z)
{
   return type < IMAGE_TYPES ? Table<FloatReaders<G>::template Of>[type](p, image, plane, x, y, z) : 0;
}

// Zeros are stored just when the type is outside the table; otherwise the table function has
// filled out and the call has returned.
template<GAMMA G> void ReadVec4(Vec4 &out, const Byte *p, const IMAGE_TYPE type, const Image *image, const Bool plane, const Int x, const Int y, const Int z)
{
   if(type < IMAGE_TYPES) return Table<Vec4Readers<G>::template Of>[type](out, p, image, plane, x, y, z);
   out = Vec4(0, 0, 0, 0);
}

// A grey value is the colour (v, v, v, 1), except where the type keeps it in alpha too.
template<GAMMA G> void WriteGrey(Byte *p, const IMAGE_TYPE type, const Flt v)
{
   // A8 stores nothing but alpha, so an alpha of 1 would lose the value. The four-channel float
   // types repeat it in alpha; since Write stores that channel raw, IMAGE_F32_4_SRGB encodes it
   // here to match its colour. Other types with alpha, such as IMAGE_R8G8B8A8, become opaque.
   Flt alpha = 1;
   if(type == IMAGE_A8 || type == IMAGE_F16_4 || type == IMAGE_F32_4) alpha = v;
   else if(type == IMAGE_F32_4_SRGB) alpha = WriteWideSRGB<G>(v);
   WriteVec4<G>(p, type, Vec4(v, v, v, alpha));
}

// What a declared type can hold, one standing for opaque alpha.
template<typename T> void Adapt(T &r, T &g, T &b, T &a, const T one, const IMAGE_TYPE declared)
{
   // Channels the declared type lacks are replaced before storing in a different type. A declared
   // IMAGE_L8 turns (0.2, 0.6, 0.4, 0.5) into (0.6, 0.6, 0.6, 1), while IMAGE_R8 keeps red and
   // clears green and blue. Types without a case pass unchanged.
   switch(declared) {
      case IMAGE_R8G8B8: case IMAGE_R8G8B8_SRGB: case IMAGE_F16_3: case IMAGE_F32_3: case IMAGE_F32_3_SRGB:
      case IMAGE_B8G8R8: case IMAGE_B8G8R8_SRGB:
         a = one; return;
      case IMAGE_R8G8: case IMAGE_F16_2: case IMAGE_F32_2:
         b = 0; a = one; return;
      case IMAGE_R8: case IMAGE_I8: case IMAGE_I16: case IMAGE_I24: case IMAGE_I32: case IMAGE_F16: case IMAGE_F32:
         g = b = 0; a = one; return;
      case IMAGE_A8:
         r = g = b = 0; return;
      case IMAGE_L8: case IMAGE_L8_SRGB:
         // The maximum is computed from all three old values before any of them is assigned.
         r = g = b = Max3(r, g, b); a = one; return;
      case IMAGE_L8A8: case IMAGE_L8A8_SRGB:
         r = g = b = Max3(r, g, b); return;
      default: return;
   }
}

template<GAMMA G> void WriteAdapted(Byte *p, const IMAGE_TYPE type, const IMAGE_TYPE hwType, const Vec4 &color)
{
   // With equal types the encoder itself leaves out what the type cannot hold, so the copy and the
   // adaptation are skipped. Otherwise a declared IMAGE_R8G8B8 kept in a type with alpha would
   // store the caller's alpha instead of 1.
   if(type == hwType) return WriteVec4<G>(p, hwType, color);
   Vec4 c = color;
   Adapt<Flt>(c.x, c.y, c.z, c.w, 1, type);
   WriteVec4<G>(p, hwType, c);
}

} // namespace

// ---------------------------------------------------------------------------------------------

const Byte *PixelData(const Image &image, const Int x, const Int y, const Int z)
{
   // A compressed pixel has no address of its own, so the start of the level is returned and the
   // block readers locate the texel from its coordinates.
   if(ImageTypeInfos[image.hwType].compressed) return image.lockData;
   // The position is not checked; callers must have done so. The products are formed in size_t, so
   // large levels do not overflow Int.
   return image.lockData + size_t(z) * image.pitch2 + size_t(y) * image.pitch + size_t(x) * image.bytePP;
}

// Reuses the const overload. Removing const is valid because the image came in as non-const.
Byte *PixelData(Image &image, const Int x, const Int y, const Int z)
{
   return const_cast<Byte *>(PixelData(static_cast<const Image &>(image), x, y, z));
}

// Packs three small unsigned floats, red lowest, with 11, 11 and 10 bits. They share the half's
// five exponent bits and keep six, six and five mantissa bits.
UInt EncodeR11G11B10F(const Flt r, const Flt g, const Flt b)
{
   UShort hr, hg, hb;
   FloatToHalf(hr, r); FloatToHalf(hg, g); FloatToHalf(hb, b);
   // A set sign bit gives 0, as the format has no negatives. Otherwise the shift cuts the lowest
   // mantissa bits without rounding: 1.0 is the half 0x3C00, so red and green become 0x3C0 and
   // blue 0x1E0, and white packs to 0x781E03C0.
   const UInt red   = hr & 0x8000 ? 0 : UInt(hr >> 4) & 0x7FF;
   const UInt green = hg & 0x8000 ? 0 : UInt(hg >> 4) & 0x7FF;
   const UInt blue  = hb & 0x8000 ? 0 : UInt(hb >> 5) & 0x3FF;
   return red | green << 11 | blue << 22;
}

// Shifting each field back up rebuilds a half with zeros in the dropped mantissa bits and in the
// sign, so decoding adds no further loss: 0x3C0 << 4 is 0x3C00, which is 1.
Vec DecodeR11G11B10F(const UInt packed)
{
   return Vec(HalfToFloat(UShort((packed & 0x7FF) << 4)), HalfToFloat(UShort(((packed >> 11) & 0x7FF) << 4)),
              HalfToFloat(UShort(((packed >> 22) & 0x3FF) << 5)));
}

// data must be the address PixelData gives for the same position; the coordinates matter for block
// types alone. With plane set, z is ignored.
Flt GetPixelF(const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   return ReadFloat<GAMMA_PLAIN>(data, image.hwType, &image, plane, x, y, z);
}
Flt GetPixelFLinear(const Byte *data, const Image &image, const Bool plane, const Int x, const Int y)
{
   return ReadFloat<GAMMA_LINEAR>(data, image.hwType, &image, plane, x, y, 0);
}
Flt GetPixelFSRGB(const Byte *data, const Image &image, const Bool plane, const Int x, const Int y)
{
   return ReadFloat<GAMMA_SRGB>(data, image.hwType, &image, plane, x, y, 0);
}
// Serves a bare pixel without an image; plane and the coordinates are placeholders, and block
// types give 0.
Flt GetPixelFLinearType(const Byte *data, const IMAGE_TYPE type) { return ReadFloat<GAMMA_LINEAR>(data, type, nullptr, true, 0, 0, 0); }

// type is the stored type here: grey values are not adapted to a declared one.
void SetPixelF      (Byte *data, const IMAGE_TYPE type, const Flt value) { WriteGrey<GAMMA_PLAIN >(data, type, value); }
void SetPixelFLinear(Byte *data, const IMAGE_TYPE type, const Flt value) { WriteGrey<GAMMA_LINEAR>(data, type, value); }

void GetPixelVec4Decoded(Vec4 &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   ReadVec4<GAMMA_PLAIN>(out, data, image.hwType, &image, plane, x, y, z);
}
void GetPixelVec4Linear(Vec4 &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   ReadVec4<GAMMA_LINEAR>(out, data, image.hwType, &image, plane, x, y, z);
}
void GetPixelVec4SRGB(Vec4 &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y)
{
   ReadVec4<GAMMA_SRGB>(out, data, image.hwType, &image, plane, x, y, 0);
}
// As in the float version, there is no image to find a block in, so block types give zeros.
void GetPixelVec4LinearType(Vec4 &out, const Byte *data, const IMAGE_TYPE type) { ReadVec4<GAMMA_LINEAR>(out, data, type, nullptr, true, 0, 0, 0); }

// type is what the image was declared as and hwType how its bytes are laid out; data is written in
// hwType's layout. The three versions differ in how color is encoded on input.
void SetPixelVec4      (Byte *data, const IMAGE_TYPE type, const IMAGE_TYPE hwType, const Vec4 &color) { WriteAdapted<GAMMA_PLAIN >(data, type, hwType, color); }
void SetPixelVec4Linear(Byte *data, const IMAGE_TYPE type, const IMAGE_TYPE hwType, const Vec4 &color) { WriteAdapted<GAMMA_LINEAR>(data, type, hwType, color); }
void SetPixelVec4SRGB  (Byte *data, const IMAGE_TYPE type, const IMAGE_TYPE hwType, const Vec4 &color) { WriteAdapted<GAMMA_SRGB  >(data, type, hwType, color); }

void GetPixelColorDecoded(Color &out, const Byte *data, const Image &image, const Bool plane, const Int x, const Int y, const Int z)
{
   // Returns from inside the condition, so the zeros below are stored just for a type outside the
   // table.
   if(image.hwType < IMAGE_TYPES) return Table<ColorReaders>[image.hwType](out, data, image, plane, x, y, z);
   out = {0, 0, 0, 0};
}

// type must be the stored type, and no adaptation to a declared type happens here.
void SetPixelColorEncoded(Byte *data, const IMAGE_TYPE type, const Color &color)
{
   if(type < IMAGE_TYPES) Table<ColorWriters>[type](data, color);
}

// The flat version ignores the level's depth and uses the first slice; the 3D version checks z
// against it.
void DecodeBlockTexel  (Color &out, const Image &image, const Int x, const Int y             ) { BlockTexel(out, image, true , x, y, 0); }
void DecodeBlockTexel3D(Color &out, const Image &image, const Int x, const Int y, const Int z) { BlockTexel(out, image, false, x, y, z); }

// ---------------------------------------------------------------------------------------------
// The image's own pixel members: positions compared as unsigned, so negative ones lie outside.

UInt Image::pixel(const Int x, const Int y)const
{
   // Compressed types are turned away because bits per pixel mean nothing for a block.
   if(UInt(x) >= UInt(lockW) || UInt(y) >= UInt(lockH) || ImageTypeInfos[hwType].compressed) return 0;
   const Byte *p = PixelData(*this, x, y, 0);
   // Returns the raw stored bits, not a colour, with the pixel's first byte lowest. Pixels wider
   // than four bytes do not fit the result and give 0.
   switch(bytePP) {
      case 1 : return p[0];
      case 2 : return Load16(p);
      case 3 : return Load24(p);
      case 4 : return Load32(p);
      default: return 0;
   }
}

void Image::setPixel(const Int x, const Int y, const UInt value)
{
   // The test comes before the address is formed, so a position outside the level writes nothing.
   if(UInt(x) >= UInt(lockW) || UInt(y) >= UInt(lockH) || ImageTypeInfos[hwType].compressed) return;
   Byte *p = PixelData(*this, x, y, 0);
   // Value bits beyond the pixel's size are dropped, and pixels wider than four bytes are left
   // alone.
   switch(bytePP) {
      case 1 : p[0] = Byte(value); return;
      case 2 : Store16(p, value); return;
      case 3 : Store24(p, value); return;
      case 4 : Store32(p, value); return;
      default: return;
   }
}

Flt Image::pixelF(const Int x, const Int y)const
{
   // Compressed types are let through, unlike in pixel(): the reader decodes their block.
   if(UInt(x) >= UInt(lockW) || UInt(y) >= UInt(lockH)) return 0;
   return GetPixelF(PixelData(*this, x, y, 0), *this, true, x, y, 0);
}

Color Image::color(const Int x, const Int y)const
{
   Color c = {0, 0, 0, 0};
   // Checked here because for uncompressed types nothing further down tests the position; outside
   // the level the zeros stay.
   if(UInt(x) < UInt(lockW) && UInt(y) < UInt(lockH)) GetPixelColor(c, PixelData(*this, x, y, 0), *this, true, x, y, 0);
   return c;
}

Vec4 Image::colorF3D(const Int x, const Int y, const Int z)const
{
   Vec4 c(0, 0, 0, 0);
   // plane is false so that z also selects the slice of a block type.
   if(UInt(x) < UInt(lockW) && UInt(y) < UInt(lockH) && UInt(z) < UInt(lockD)) GetPixelVec4(c, PixelData(*this, x, y, z), *this, false, x, y, z);
   return c;
}

void Image::setColor(const Int x, const Int y, const Color &color) { setColor3D(x, y, 0, color); }

void Image::setColor3D(const Int x, const Int y, const Int z, const Color &color)
{
   // setColor arrives with z = 0, so it too needs a level depth of at least 1.
   if(UInt(x) >= UInt(lockW) || UInt(y) >= UInt(lockH) || UInt(z) >= UInt(lockD)) return;
   Color c = color;
   // Works on a copy since Adapt changes the channels in place. Opaque alpha is 255 in bytes,
   // where the Vec4 path passes 1.
   if(type != hwType) Adapt<Byte>(c.r, c.g, c.b, c.a, 255, type);
   SetPixelColor(PixelData(*this, x, y, z), hwType, c);
}

} // namespace TG
