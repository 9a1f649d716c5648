// The binary codings every engine format is written in. Stored files depend on these bytes.
#include "File/File.h"

#include "Memory/Mem.h"
#include "Misc/Matrix.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"

#include <bit>
#include <cstring>

namespace TG {

static_assert(std::endian::native == std::endian::little, "fixed-width values are stored as they lie in memory");

namespace {

constexpr Int  UnitPiece = 4096;          // units narrowed or widened per step through the stack
constexpr UInt WideCount = 0x80000000u;   // fixed-count strings: UTF-16 units follow

enum RESOURCE_REFERENCE : Byte { RESOURCE_NONE, RESOURCE_NAMED, RESOURCE_UID };

template<typename T> T Min(T a, T b) { return a < b ? a : b; }
template<typename T> T Max(T a, T b) { return a > b ? a : b; }

template<typename T> T GetRaw(File &f)
{
   T v;
   f.getZeroFill(&v, sizeof(v));
   return v;
}

Int UnitLength(CChar *t)
{
   Int n = 0;
   if(t) while(t[n]) n++;
   return n;
}

Bool AllUnitsUpTo(CChar *t, Int n, Char highest)
{
   for(Int i = 0; i < n; i++) if(t[i] > highest) return false;
   return true;
}

// A name is stored as a UID only when its short text gives exactly the name back.
Bool IsExactShortText(CChar *name, Int length, UID &id)
{
   if(length != 24 || !id.fromShortText(name)) return false;
   Char text[25];
   id.asShortText(text);
   return !std::memcmp(text, name, sizeof(Char) * 24);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// fixed width

Byte File::getByte()
{
   Byte v = 0;
   if(readBytes(&v, 1) != 1) _ok = false;
   return v;
}

UShort  File::getUShort() { return GetRaw<UShort>(*this); }
UInt    File::getUInt  () { return GetRaw<UInt  >(*this); }
ULong   File::getULong () { return GetRaw<ULong >(*this); }

UID File::getUID()
{
   UID id;
   getZeroFill(id.b, sizeof(id.b));
   return id;
}

Vec File::getVec()
{
   Vec v(0, 0, 0);
   getZeroFill(&v, sizeof(v));
   return v;
}

Bool File::getVecs(Ptr dest, Int count)
{
   if(count <= 0) return count == 0;
   return getZeroFill(dest, Long(count) * 12);
}

Matrix3 File::getMatrix3()
{
   Matrix3 m{};
   getZeroFill(&m, sizeof(m));
   return m;
}

Bool File::getChar16ZeroFill(Char *dest, Int n) { return getZeroFill(dest, Long(n) * 2); }

File &File::putByte(Byte   v) { put(&v, 1); return *this; }
File &File::putU16 (UShort v) { put(&v, 2); return *this; }
File &File::putUInt(UInt   v) { put(&v, 4); return *this; }

// ---------------------------------------------------------------------------------------------
// variable-length integers

File &File::putVarUInt(UInt v)
{
   Byte bytes[5];
   Int  n = 0;
   while(n < 4 && v >= 0x80)
   {
      bytes[n++] = Byte(v | 0x80);
      v >>= 7;
   }
   bytes[n++] = Byte(v); // after four bytes: bits 28-31
   put(bytes, n);
   return *this;
}

UInt File::getVarUInt()
{
   UInt v = 0;
   for(Int i = 0; i < 4; i++)
   {
      const Byte b = getByte();
      v |= UInt(b & 0x7F) << (7 * i);
      if(!(b & 0x80)) return v;
   }
   return v | UInt(getByte()) << 28; // the fifth byte whole; bits past 31 are lost
}

// First byte: continuation in bit 7, the sign bit in bit 6, six bits of m; then 7, 7, 7 bits
// and the rest of m whole.
File &File::putVarIntBits(Bool sign, UInt m)
{
   Byte bytes[5];
   bytes[0] = Byte((m & 0x3F) | (sign ? 0x40 : 0));
   m >>= 6;
   Int n = 1;
   if(m) bytes[0] |= 0x80;
   while(m)
   {
      if(n == 4)
      {
         bytes[n++] = Byte(m);
         break;
      }
      bytes[n] = Byte(m & 0x7F);
      m >>= 7;
      if(m) bytes[n] |= 0x80;
      n++;
   }
   put(bytes, n);
   return *this;
}

UInt File::getVarIntBits(Bool &sign)
{
   Byte b = getByte();
   sign = b & 0x40;
   UInt m = b & 0x3F;
   if(!(b & 0x80)) return m;
   for(Int shift = 6; shift <= 20; shift += 7)
   {
      b = getByte();
      m |= UInt(b & 0x7F) << shift;
      if(!(b & 0x80)) return m;
   }
   return m | UInt(getByte()) << 27;
}

File &File::putVarInt(Int v) { return v < 0 ? putVarIntBits(true, ~UInt(v)) : putVarIntBits(false, UInt(v)); }

Int File::getVarInt()
{
   Bool sign;
   const UInt m = getVarIntBits(sign);
   return Int(sign ? ~m : m);
}

Int File::getVarIntLegacy()
{
   Bool sign;
   const UInt m = getVarIntBits(sign);
   return Int(sign ? m + 1 : 0u - m);
}

File &File::putVarULong(ULong v)
{
   Byte bytes[9];
   Int  n = 0;
   while(n < 8 && v >= 0x80)
   {
      bytes[n++] = Byte(v | 0x80);
      v >>= 7;
   }
   bytes[n++] = Byte(v); // after eight bytes: bits 56-63
   put(bytes, n);
   return *this;
}

ULong File::getVarULong()
{
   ULong v = 0;
   for(Int i = 0; i < 8; i++)
   {
      const Byte b = getByte();
      v |= ULong(b & 0x7F) << (7 * i);
      if(!(b & 0x80)) return v;
   }
   return v | ULong(getByte()) << 56;
}

// ---------------------------------------------------------------------------------------------
// length-prefixed strings

File &File::putStrUnits(CChar *t, Int length, Bool legacyLength)
{
   const Bool wide   = !AllUnitsUpTo(t, length, 255);
   const Int  stored = wide ? -length : length;
   if(!legacyLength)          putVarInt(stored);
   else if(stored > 0)        putVarIntBits(true, UInt(stored) - 1); // the older form stores positives minus one
   else                       putVarIntBits(false, 0u - UInt(stored));
   if(wide)
   {
      for(Int done = 0; done < length; done += UnitPiece) put(t + done, Min(UnitPiece, length - done) * 2);
      return *this;
   }
   Char8 bytes[UnitPiece];
   for(Int done = 0; done < length; done += UnitPiece)
   {
      const Int piece = Min(UnitPiece, length - done);
      Copy16To8(bytes, t + done, piece);
      put(bytes, piece);
   }
   return *this;
}

File &File::putStr(const Str  &s) { return putStrUnits(s.data(), s.length(), false); }
File &File::putStr(CChar      *t) { return putStrUnits(t, UnitLength(t), false); }
File &File::putStr(const Str8 &s)
{
   putVarInt(s.length());
   put(s.data(), s.length());
   return *this;
}

Bool File::storedStrFits(Int length)
{
   if(length == Int(0x80000000u)) // its unit count does not exist
   {
      failToEnd();
      return false;
   }
   return expectLeft(length < 0 ? Long(-length) * 2 : Long(length));
}

// count characters stored as bytes or UTF-16 units into 8- or 16-bit characters; a short read
// zero-fills and clears 'ok'.
template<typename C> void File::readChars(C *dest, Int count, Bool wide)
{
   if(sizeof(C) == 2 && wide)  { getZeroFill(dest, Long(count) * 2); return; }
   if(sizeof(C) == 1 && !wide) { getZeroFill(dest, count); return; }
   if(sizeof(C) == 2)
   {
      // Bytes into the front of the units, widened from the back so that none is overwritten unread.
      const Byte *bytes = reinterpret_cast<const Byte *>(dest);
      getZeroFill(dest, count);
      for(Int i = count - 1; i >= 0; i--) dest[i] = C(bytes[i]);
      return;
   }
   Char units[UnitPiece];
   for(Int done = 0; done < count; done += UnitPiece)
   {
      const Int piece = Min(UnitPiece, count - done);
      getZeroFill(units, Long(piece) * 2);
      Copy16To8(dest + done, units, piece);
   }
}

template<typename S> File &File::getStrAs(S &s, Int length)
{
   if(!length || !storedStrFits(length)) return *this;
   const Bool wide  = length < 0;
   const Int  count = wide ? -length : length;
   s.reserve(count);
   readChars(s._d, count, wide);
   s._length   = count;
   s._d[count] = 0;
   if(!_ok) s.clear(); // a record that went wrong gives no text, also when it went wrong earlier
   return *this;
}

File &File::getStr       (Str  &s) { s.clear(); return getStrAs(s, getVarInt()); }
File &File::getStr8      (Str8 &s) { s.clear(); return getStrAs(s, getVarInt()); }
File &File::getStrLegacy (Str  &s) { s.clear(); return getStrAs(s, getVarIntLegacy()); }
File &File::getStr8Legacy(Str8 &s) { s.clear(); return getStrAs(s, getVarIntLegacy()); }

Str File::getStr()
{
   Str s;
   getStr(s);
   return s;
}

File &File::getStrIntoAs(Char8 *buffer, Int size, Int length)
{
   const Bool target = buffer && size > 0;
   if(target) buffer[0] = 0;
   if(!length || !storedStrFits(length)) return *this;
   const Bool wide  = length < 0;
   const Int  count = wide ? -length : length;
   const Int  keep  = target ? Min(count, size - 1) : 0;
   if(keep)
   {
      readChars(buffer, keep, wide);
      buffer[keep] = 0;
   }
   setPos(_pos + Long(count - keep) * (wide ? 2 : 1));
   if(!_ok && target) buffer[0] = 0;
   return *this;
}

File &File::getStrInto      (Char8 *buffer, Int size) { return getStrIntoAs(buffer, size, getVarInt()); }
File &File::getStrIntoLegacy(Char8 *buffer, Int size) { return getStrIntoAs(buffer, size, getVarIntLegacy()); }

// ---------------------------------------------------------------------------------------------
// fixed-count and raw strings

File &File::putStrFixedCount(const Str &s)
{
   const Int  n    = s.length();
   const Bool wide = !AllUnitsUpTo(s.data(), n, 127);
   putUInt(UInt(n) | (wide ? WideCount : 0));
   if(wide)
   {
      for(Int done = 0; done < n; done += UnitPiece) put(s.data() + done, Min(UnitPiece, n - done) * 2);
      return *this;
   }
   Char8 bytes[UnitPiece];
   for(Int done = 0; done < n; done += UnitPiece)
   {
      const Int piece = Min(UnitPiece, n - done);
      Copy16To8(bytes, s.data() + done, piece);
      put(bytes, piece);
   }
   return *this;
}

File &File::getStrFixedCount(Str &s)
{
   s.clear();
   const UInt word = getUInt();
   const Bool wide = word & WideCount;
   const Long room = Max<Long>(_size - _pos, 0) / (wide ? 2 : 1);
   const Int  n    = Int(Min<Long>(word & ~WideCount, room)); // cut to what is there, 'ok' kept
   if(!n) return *this;
   s.reserve(n);
   readChars(s._d, n, wide);
   s._length = n;
   s._d[n]   = 0;
   return *this;
}

Str File::getStrFixedCount()
{
   Str s;
   getStrFixedCount(s);
   return s;
}

// A raw length is checked before anything is sized: one that cannot be there fails the record
// instead of asking for an allocation the file could never fill.
template<typename S> S File::getRawStrAs()
{
   constexpr Int width = Int(sizeof(*S()._d));
   const UInt length = getUInt();
   S s;
   if(length >= UInt(INT_MAX_))
   {
      failToEnd();
      return s;
   }
   if(!expectLeft((Long(length) + 1) * width)) return s;
   if(!length) { readBytes(nullptr, width); return s; } // only the terminator: an empty string has no buffer to write it to
   s.reserve(Int(length));
   readChars(s._d, Int(length) + 1, width == 2); // the stored terminator too
   s._length    = Int(length);
   s._d[length] = 0;
   return s;
}

Str8 File::getStr8Raw() { return getRawStrAs<Str8>(); }
Str  File::getStrRaw () { return getRawStrAs<Str >(); }

// ---------------------------------------------------------------------------------------------
// identifiers and references

File &File::putID16(const UID &id)
{
   Int count = 16;
   while(count && !id.b[count - 1]) count--;
   putByte(Byte(count));
   put(id.b, count);
   return *this;
}

UID File::getID16()
{
   constexpr Byte OlderName = 0xFF; // an older record held a name string here
   const Byte count = getByte();
   UID id;
   if(count <= 16)
   {
      if(!get(id.b, count)) return UID();
      return id;
   }
   if(count == OlderName)
   {
      const Int  length = getVarInt();
      const Long bytes  = length >= 0 ? Long(length) : -Long(length) * 2;
      if(expectLeft(bytes)) setPos(_pos + bytes);
   }
   return UID();
}

File &File::putResourceName(CChar *name)
{
   const Int length = UnitLength(name);
   if(!length) return putByte(RESOURCE_NONE);
   UID id;
   if(IsExactShortText(name, length, id))
   {
      putByte(RESOURCE_UID);
      put(id.b, sizeof(id.b));
      return *this;
   }
   putByte(RESOURCE_NAMED);
   return putStrUnits(name, length, true); // the older layout, which the loaders read
}

Str File::getResourceName()
{
   const Byte type = getByte();
   if(type == RESOURCE_NAMED) { Str s; getStrLegacy(s); return s; }
   if(type != RESOURCE_UID) return Str();
   const UID id = getUID();
   Char text[25];
   return Str(id.asShortText(text));
}

} // namespace TG
