/*
 * Builds, assigns, grows and joins owned text in 16-bit and 8-bit units, with the buffer logic of
 * both kinds shared through templates over the string type. Constructors and assignments measure
 * the source, obtain a buffer, copy the units with their terminator and then set _length. Appends
 * go through grow, which picks a capacity with GrownCapacity and moves the text with reallocate.
 * The buffer helpers change only _d and _max, so their callers must restore _length and the
 * terminator afterwards. Text of the other width is converted on the way in, and a source inside
 * the string's own buffer needs extra care wherever that buffer may be replaced.
 */
#include "Misc/Str.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Number.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace TG {

// constinit forces compile-time initialisation, so constructors of other static objects can use
// these whatever order they run in.
constinit Str  EmptyStr;
constinit Str8 EmptyStr8;

namespace {

// Counts units up to the first zero; null counts as empty. The limit is one below the largest Int,
// so length + 1 for the terminator still fits an Int everywhere below.
template<typename T> Int TextLength(const T *t)
{
   if(!t) return 0;
   const T *e = t;
   while(*e) e++;
   const auto n = e - t;
   if(n > 2147483646) FatalExit("Str size too big");
   return Int(n);
}

// Growth shared by both string kinds: the largest of 16, the need and 1.5 times the capacity.
Int GrownCapacity(Int capacity, Int length, Int n)
{
   // The sum is taken in Long because two Int lengths can overflow; once it passes, need below is
   // at most INT_MAX.
   if(Long(length) + n > 2147483646) FatalExit("Str size too big");
   const Int need = length + n + 1;
   if(capacity >= need) return capacity;
   // Growing by half keeps repeated small appends from reallocating each time. With capacity 16,
   // length 10 and 10 more units, need is 21 and the result 24; with capacity 6, length 5 and 1
   // more, need is 7, half again gives 9, and the floor makes it 16.
   Long next = Long(capacity) + capacity / 2;
   if(next > INT_MAX_) next = INT_MAX_;
   if(next < need) next = need;
   if(next < 16) next = 16;
   return Int(next);
}

// Capacity of a copy with room for n units: n + 1 + (n+1)/2, at least 16, capped at INT_MAX.
Int RoomCapacity(Long n)
{
   // For n = 31 this is 32 + 16 = 48; for n = 8 it is 9 + 4 = 13, raised to 16. At the cap the
   // buffer may hold fewer than n units, but the existing text still fits and a later append
   // checks its own size in grow.
   Long c = n + 1 + (n + 1) / 2;
   if(c > INT_MAX_) c = INT_MAX_;
   if(c < 16) c = 16;
   return Int(c);
}

// A negative room counts as none: the text itself always fits.
Long RoomNeed(Int length, Int extra) { return Long(length) + (extra > 0 ? extra : 0); }

// Moves the buffer to exactly n units, where n = 0 leaves none. The keep count is clamped to both
// the old and the new capacity, so the copy cannot run past either buffer. The old buffer is freed
// only after the copy.
template<typename S> void Reallocate(S &s, Int n, Int keep)
{
   if(n < 0) n = 0;
   if(s._max == n) return;
   using Unit = std::remove_pointer_t<decltype(s._d)>;
   Unit *fresh = n ? static_cast<Unit *>(MemAlloc(Long(n) * Long(sizeof(Unit)))) : nullptr;
   Int copy = keep < 0 ? 0 : keep;
   if(copy > s._max) copy = s._max;
   if(copy > n) copy = n;
   if(copy > 0) std::memcpy(fresh, s._d, size_t(copy) * sizeof(Unit));
   MemFree(s._d);
   s._d = fresh;
   s._max = n;
}

// Frees before allocating, since the old text is not wanted. When the capacity already suffices
// nothing is touched; assignment from a tail of the same string relies on that. _length is stale
// until the caller sets it.
template<typename S> void ReserveDiscard(S &s, Int n)
{
   if(s._max >= n) return;
   MemFree(s._d);
   s._max = n > 0 ? n : 0;
   using Unit = std::remove_pointer_t<decltype(s._d)>;
   if(s._max) s._d = static_cast<Unit *>(MemAlloc(Long(n) * Long(sizeof(Unit))));
}

// The exact-fit buffer rule of string-to-string assignment.
template<typename S> void FitForCopy(S &s, Int length)
{
   // The source must belong to another string, because a buffer that is too small is freed before
   // the caller copies. A larger buffer is kept, so assigning short text to a long string does not
   // allocate.
   if(s._max >= length + 1) return;
   MemFree(s._d);
   using Unit = std::remove_pointer_t<decltype(s._d)>;
   s._d = static_cast<Unit *>(MemAlloc(Long(length + 1) * Long(sizeof(Unit))));
   s._max = length + 1;
}

template<typename D, typename U> void Convert(D *dest, const U *src, Int n)
{
   // Going through the unsigned type prevents sign extension: byte 0xE9 becomes unit 0x00E9, not
   // 0xFFE9, where Char8 is signed.
   for(Int i = 0; i < n; i++) dest[i] = D(std::make_unsigned_t<U>(src[i]));
}

// Tells whether p points into the given bytes. Addresses are compared as integers because ordering
// pointers into unrelated buffers is not defined by the language. A null start contains nothing.
inline Bool Inside(CPtr p, CPtr start, Long bytes)
{
   const auto a = UIntPtr(p), b = UIntPtr(start);
   return start && a >= b && a < b + UIntPtr(bytes);
}

} // namespace

/******************************************************************************/
// Str
/******************************************************************************/
Str::Str(CChar8 *t)
{
   const Int n = TextLength(t);
   if(!n) return;
   // An empty or null source has already returned, so empty strings own no buffer. The n + 1 units
   // copied include the terminator.
   reallocate(n + 1, 0);
   Convert(_d, t, n + 1);
   _length = n;
}

Str::Str(CChar *t)
{
   const Int n = TextLength(t);
   if(!n) return;
   reallocate(n + 1, 0);
   std::memcpy(_d, t, size_t(n + 1) * sizeof(Char));
   _length = n;
}

// Copies go by length, so a copy keeps zero units inside the text.
Str::Str(const Str &s)
{
   if(!s._length) return;
   reallocate(s._length + 1, 0);
   std::memcpy(_d, s._d, size_t(s._length + 1) * sizeof(Char));
   _length = s._length;
}

Str::Str(const Str8 &s)
{
   if(!s._length) return;
   reallocate(s._length + 1, 0);
   Convert(_d, s._d, s._length + 1);
   _length = s._length;
}

// The members start out as the empty record, so the swap takes over the buffer and leaves s empty.
Str::Str(Str &&s) noexcept { swap(s); }

Str::Str(const Str &s, Int extra)
{
   const Long n = RoomNeed(s._length, extra);
   // With no text and no room asked for, the string stays unallocated.
   if(!n) return;
   reallocate(RoomCapacity(n), 0);
   // An empty source may have a null buffer, which memcpy must not be given even for zero bytes.
   // The terminator is therefore written separately below.
   if(s._length) std::memcpy(_d, s._d, size_t(s._length) * sizeof(Char));
   _length = s._length;
   _d[_length] = 0;
}

Str::Str(const Str8 &s, Int extra)
{
   const Long n = RoomNeed(s._length, extra);
   if(!n) return;
   reallocate(RoomCapacity(n), 0);
   Convert(_d, s._d, s._length);
   _length = s._length;
   _d[_length] = 0;
}

// The unsigned comparison covers both ends at once: -1 becomes 4294967295 and fails like any index
// past the text.
Char Str::operator[](Int i)const { return UInt(i) < UInt(_length) ? _d[i] : Char(0); }

Str &Str::clear()
{
   _length = 0;
   if(_d) _d[0] = 0;
   return *this;
}

Str &Str::del()
{
   MemFree(_d);
   _max = _length = 0;
   return *this;
}

Str &Str::operator=(CChar8 *t)
{
   const Int n = TextLength(t);
   if(!n) return clear();
   reserveDiscard(n + 1);
   Convert(_d, t, n + 1);
   _length = n;
   return *this;
}

Str &Str::operator=(CChar *t)
{
   // Assigning the string's own data changes nothing, so zero units inside the text survive here,
   // while any other pointer is read only up to its first zero.
   if(t == _d && t) return *this;
   const Int n = TextLength(t);
   if(!n) return clear();
   reserveDiscard(n + 1); // a tail of this string fits the buffer, which then stays
   // memmove, because a tail of this string overlaps its destination: assigning from _d + 2 shifts
   // the text down by two units.
   std::memmove(_d, t, size_t(n + 1) * sizeof(Char));
   _length = n;
   return *this;
}

Str &Str::operator=(const Str &s)
{
   // Turns self-assignment away before memcpy, which does not allow overlapping ranges.
   if(&s == this) return *this;
   if(!s._length) return clear();
   FitForCopy(*this, s._length);
   std::memcpy(_d, s._d, size_t(s._length + 1) * sizeof(Char));
   _length = s._length;
   return *this;
}

Str &Str::operator=(const Str8 &s)
{
   if(!s._length) return clear();
   FitForCopy(*this, s._length);
   Convert(_d, s._d, s._length + 1);
   _length = s._length;
   return *this;
}

Str &Str::operator=(Str &&s) noexcept
{
   // The old buffer passes to s and lives until s frees or replaces it.
   swap(s);
   return *this;
}

Str &Str::operator=(Char c)
{
   // The length is 1 even when c is zero, unlike assignment from a pointer, where a zero unit ends
   // the text.
   reserveDiscard(2);
   _d[0] = c;
   _d[1] = 0;
   _length = 1;
   return *this;
}

Str &Str::reserve(Int n)
{
   if(n <= 0) return *this;
   // n + 1 would overflow at this value.
   if(n == INT_MAX_) FatalExit("'Str.reserve' size too big");
   if(_max < n + 1)
   {
      reallocate(n + 1, _length);
      // Only _length units were carried over, and a first buffer holds no terminator yet.
      _d[_length] = 0;
   }
   return *this;
}

Str &Str::reserveAdd(Int n)
{
   // Added in Long so the sum cannot wrap. A total of zero or less asks for nothing, and a total
   // of exactly INT_MAX is stopped by reserve.
   const Long total = Long(_length) + n;
   if(total <= 0) return *this;
   if(total > INT_MAX_) FatalExit("'Str.reserveAdd' size too big");
   return reserve(Int(total));
}

void Str::reserveDiscard(Int n) { ReserveDiscard(*this, n); }

void Str::reallocate(Int n, Int keep) { Reallocate(*this, n, keep); }

// Makes room for n more units and the terminator without changing the text or _length. keepOne
// carries the old terminator over as well; otherwise the caller has to write a new one after
// appending.
void Str::grow(Int n, Bool keepOne)
{
   const Int capacity = GrownCapacity(_max, _length, n);
   if(capacity != _max) reallocate(capacity, keepOne ? _length + 1 : _length);
}

// Appends by count, not up to a zero, so zero units inside a Str8 are carried over.
Str &Str::appendUnits(CChar8 *t, Int n)
{
   if(n <= 0) return *this;
   grow(n);
   Convert(_d + _length, t, n);
   _length += n;
   _d[_length] = 0;
   return *this;
}

Str &Str::operator+=(CChar8 *t) { return appendUnits(t, TextLength(t)); }

Str &Str::operator+=(CChar *t)
{
   const Int n = TextLength(t);
   if(!n) return *this;
   if(Inside(t, _d, Long(_length) * Long(sizeof(Char))))
   {
      // grow may free the buffer t points into, so the position is kept as an offset and turned
      // back into a pointer in the new buffer.
      const auto offset = t - _d;
      grow(n, true);
      t = _d + offset;
   }
   else grow(n);
   std::memmove(_d + _length, t, size_t(n) * sizeof(Char));
   _length += n;
   _d[_length] = 0;
   return *this;
}

Str &Str::operator+=(const Str &s)
{
   if(!s._length) return *this;
   // When s is this string, the length must be read before it changes, and s._d is read after grow
   // so that it names the new buffer. "ab" += itself copies units 0..1 to 2..3.
   const Int n = s._length;
   grow(n, &s == this);
   std::memmove(_d + _length, s._d, size_t(n) * sizeof(Char));
   _length += n;
   _d[_length] = 0;
   return *this;
}

Str &Str::operator+=(const Str8 &s) { return appendUnits(s._d, s._length); }

Str &Str::operator+=(Char8 c)
{
   grow(1);
   // The cast to Byte keeps values above 127 from being sign-extended.
   _d[_length++] = Char(Byte(c));
   _d[_length] = 0;
   return *this;
}

Str &Str::operator+=(Char c)
{
   grow(1);
   _d[_length++] = c;
   _d[_length] = 0;
   return *this;
}

Str &Str::appendDigits(CChar8 *digits) { return appendUnits(digits, TextLength(digits)); }

Str &Str::operator+=(Bool b)  { return *this += Char8(b ? '1' : '0'); }
Str &Str::operator+=(Int i)   { NumberText t; return appendDigits(IntToText(i, t)); }
Str &Str::operator+=(Long i)  { NumberText t; return appendDigits(IntToText(i, t)); }
// A Byte is appended as a number: 65 gives "65", not "A".
Str &Str::operator+=(Byte i)  { NumberText t; return appendDigits(UIntToText(i, t)); }
Str &Str::operator+=(UInt i)  { NumberText t; return appendDigits(UIntToText(i, t)); }
Str &Str::operator+=(ULong i) { NumberText t; return appendDigits(UIntToText(i, t)); }

Str &Str::operator+=(Flt f) { NumberText t; return appendDigits(DoubleToText(f, t, 3)); }
Str &Str::operator+=(Dbl d) { NumberText t; return appendDigits(DoubleToText(d, t, 9)); }

Str &Str::operator+=(CPtr p)
{
   static constexpr CChar8 hex[] = "0123456789ABCDEF";
   Char8 t[19];
   UIntPtr v = UIntPtr(p);
   t[18] = 0;
   // Fills from the right, lowest four bits first, and always writes 16 digits: 0x1A2B becomes
   // "0x0000000000001A2B".
   for(Int i = 17; i >= 2; i--, v >>= 4) t[i] = hex[v & 15];
   t[0] = '0';
   t[1] = 'x';
   return appendUnits(t, 18);
}

Str &Str::endLine()
{
   if(_length && _d[_length - 1] != '\n') *this += Char8('\n');
   return *this;
}

Str &Str::trim()
{
   const auto blank = [](Char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == 0x3000; };
   // The end is trimmed first, so in all-blank text end reaches 0 and the start loop stops at
   // once. For " ab\n", end is 3 and start is 1, leaving length 2.
   Int end = _length;
   while(end > 0 && blank(_d[end - 1])) end--;
   Int start = 0;
   while(start < end && blank(_d[start])) start++;
   // Besides saving work, this returns for an empty string, whose _d may be null and must not be
   // written below.
   if(start == 0 && end == _length) return *this;
   _length = end - start;
   std::memmove(_d, _d + start, size_t(_length) * sizeof(Char));
   _d[_length] = 0;
   return *this;
}

void Str::swap(Str &s) noexcept
{
   std::swap(_d, s._d);
   std::swap(_max, s._max);
   std::swap(_length, s._length);
}

/******************************************************************************/
// Str8
/******************************************************************************/
Str8::Str8(CChar8 *t)
{
   const Int n = TextLength(t);
   if(!n) return;
   reallocate(n + 1, 0);
   std::memcpy(_d, t, size_t(n + 1));
   _length = n;
}

Str8::Str8(CChar *t)
{
   const Int n = TextLength(t);
   if(!n) return;
   reallocate(n + 1, 0);
   // Narrowing goes through Copy16To8, and n + 1 takes the terminator along.
   Copy16To8(_d, t, n + 1);
   _length = n;
}

Str8::Str8(const Str8 &s)
{
   if(!s._length) return;
   reallocate(s._length + 1, 0);
   std::memcpy(_d, s._d, size_t(s._length + 1));
   _length = s._length;
}

Str8::Str8(const Str &s)
{
   if(!s._length) return;
   reallocate(s._length + 1, 0);
   Copy16To8(_d, s._d, s._length + 1);
   _length = s._length;
}

Str8::Str8(Str8 &&s) noexcept { swap(s); }

Str8::Str8(const Str8 &s, Int extra)
{
   const Long n = RoomNeed(s._length, extra);
   if(!n) return;
   reallocate(RoomCapacity(n), 0);
   if(s._length) std::memcpy(_d, s._d, size_t(s._length));
   _length = s._length;
   _d[_length] = 0;
}

Char8 Str8::operator[](Int i)const { return UInt(i) < UInt(_length) ? _d[i] : Char8(0); }

Str8 &Str8::clear()
{
   _length = 0;
   if(_d) _d[0] = 0;
   return *this;
}

Str8 &Str8::del()
{
   MemFree(_d);
   _max = _length = 0;
   return *this;
}

Str8 &Str8::operator=(CChar8 *t)
{
   if(t == _d && t) return *this;
   const Int n = TextLength(t);
   if(!n) return clear();
   // If the buffer has to grow, t cannot be a tail of it, so freeing the old one does not lose the
   // source.
   reserveDiscard(n + 1); // a tail of this string fits the buffer, which then stays
   std::memmove(_d, t, size_t(n + 1));
   _length = n;
   return *this;
}

Str8 &Str8::operator=(CChar *t)
{
   const Int n = TextLength(t);
   if(!n) return clear();
   reserveDiscard(n + 1);
   Copy16To8(_d, t, n + 1);
   _length = n;
   return *this;
}

Str8 &Str8::operator=(const Str8 &s)
{
   if(&s == this) return *this;
   if(!s._length) return clear();
   FitForCopy(*this, s._length);
   std::memcpy(_d, s._d, size_t(s._length + 1));
   _length = s._length;
   return *this;
}

Str8 &Str8::operator=(const Str &s)
{
   if(!s._length) return clear();
   FitForCopy(*this, s._length);
   Copy16To8(_d, s._d, s._length + 1);
   _length = s._length;
   return *this;
}

Str8 &Str8::operator=(Str8 &&s) noexcept
{
   swap(s);
   return *this;
}

Str8 &Str8::reserve(Int n)
{
   if(n <= 0) return *this;
   if(n == INT_MAX_) FatalExit("'Str8.reserve' size too big");
   if(_max < n + 1)
   {
      reallocate(n + 1, _length);
      _d[_length] = 0;
   }
   return *this;
}

void Str8::reserveDiscard(Int n) { ReserveDiscard(*this, n); }

void Str8::reallocate(Int n, Int keep) { Reallocate(*this, n, keep); }

void Str8::grow(Int n, Bool keepOne)
{
   const Int capacity = GrownCapacity(_max, _length, n);
   if(capacity != _max) reallocate(capacity, keepOne ? _length + 1 : _length);
}

Str8 &Str8::operator+=(CChar8 *t)
{
   const Int n = TextLength(t);
   if(!n) return *this;
   // Units are single bytes here, so the length is also the byte count.
   if(Inside(t, _d, _length))
   {
      const auto offset = t - _d;
      grow(n, true);
      t = _d + offset;
   }
   else grow(n);
   std::memmove(_d + _length, t, size_t(n));
   _length += n;
   _d[_length] = 0;
   return *this;
}

Str8 &Str8::operator+=(const Str8 &s)
{
   if(!s._length) return *this;
   const Int n = s._length;
   // As in Str, self-append needs the length saved first and s._d read again after growing.
   grow(n, &s == this);
   std::memmove(_d + _length, s._d, size_t(n));
   _length += n;
   _d[_length] = 0;
   return *this;
}

Str8 &Str8::operator+=(Char8 c)
{
   grow(1);
   _d[_length++] = c;
   _d[_length] = 0;
   return *this;
}

Str8 &Str8::operator+=(Bool b) { return *this += Char8(b ? '1' : '0'); }
// The cast selects the text overload explicitly; a pointer could also convert to Bool.
Str8 &Str8::operator+=(Int i)  { NumberText t; return *this += static_cast<CChar8 *>(IntToText(i, t)); }
Str8 &Str8::operator+=(Long i) { NumberText t; return *this += static_cast<CChar8 *>(IntToText(i, t)); }
Str8 &Str8::operator+=(UInt i) { NumberText t; return *this += static_cast<CChar8 *>(UIntToText(i, t)); }

void Str8::swap(Str8 &s) noexcept
{
   std::swap(_d, s._d);
   std::swap(_max, s._max);
   std::swap(_length, s._length);
}

/******************************************************************************/
// concatenation
/******************************************************************************/
namespace {
// room is the longest text b can add, so the append normally fits the first buffer. Zero room
// means nothing to add and gives a plain exact-fit copy. Because out has its own buffer, b may
// point into a.
template<typename S, typename R> S Concat(const S &a, const R &b, Int room)
{
   if(!room) return S(a);
   S out(a, room);
   out += b;
   return out;
}
} // namespace

Str8 operator+(const Str8 &a, CChar8 *b) { return Concat(a, b, TextLength(b)); }
Str  operator+(const Str  &a, CChar8 *b) { return Concat(a, b, TextLength(b)); }
Str  operator+(const Str  &a, CChar  *b) { return Concat(a, b, TextLength(b)); }
Str  operator+(const Str  &a, const Str &b) { return Concat(a, b, b.length()); }
// The rooms are the longest decimal forms: "-2147483648" has 11 characters, 4294967295 has 10 and
// 18446744073709551615 has 20.
Str  operator+(const Str  &a, Int   i) { return Concat(a, i, 11); }
Str  operator+(const Str  &a, UInt  i) { return Concat(a, i, 10); }
Str  operator+(const Str  &a, ULong i) { return Concat(a, i, 20); }
// The chain's temporary is moved out, not copied: one buffer for the whole chain.
Str operator+(Str &&a, CChar8 *b) { a += b; return Str(std::move(a)); }
// A named rvalue parameter is an lvalue, so without std::move the return would copy the text.
Str operator+(Str &&a, Int   i) { a += i; return Str(std::move(a)); }
Str operator+(Str &&a, UInt  i) { a += i; return Str(std::move(a)); }
Str operator+(Str &&a, ULong i) { a += i; return Str(std::move(a)); }

} // namespace TG
