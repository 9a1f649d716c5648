#pragma once
// Str: owned, zero-terminated UTF-16 text. Str8: its 8-bit twin with the same record and rules.
// Both start empty as {null, 0, 0}; capacity counts the terminator; lengths stop at 2147483646.
#include "Misc/Base.h"

namespace TG {

struct Str8;

struct Str {
   // construction
   Str() = default;
   Str(CChar8 *t);                       // bytes widened
   Str(CChar  *t);
   Str(const Str  &s);
   Str(const Str8 &s);                   // widened copy
   Str(Str &&s) noexcept;
   Str(const Str  &s, Int extra);        // copy with room for extra units
   Str(const Str8 &s, Int extra);
  ~Str() { del(); }

   // state
   CChar *data    ()const { return _d; }              // null for a string that never allocated
   Int    length  ()const { return _length; }
   Int    capacity()const { return _max; }
   Bool   is      ()const { return _length > 0; }
   Char   operator[](Int i)const;                     // 0 outside the text
   Str   &clear   ();                                 // length 0, buffer kept
   Str   &del     ();                                 // buffer freed

   // assignment (never shrinks the buffer)
   Str &operator=(CChar8 *t);
   Str &operator=(CChar  *t);
   Str &operator=(const Str  &s);
   Str &operator=(const Str8 &s);
   Str &operator=(Str &&s) noexcept;
   Str &operator=(Char c);                            // the one unit

   // capacity
   Str &reserve       (Int n);                        // room for n units plus the terminator
   Str &reserveAdd    (Int n);                        // reserve(length + n)
   void reserveDiscard(Int n);                        // at least n units, old text dropped
   void reallocate    (Int n, Int keep);              // exactly n units, first keep carried over
   void grow          (Int n, Bool keepOne = false);  // room for n more units before an append

   // appending
   Str &operator+=(CChar8 *t);
   Str &operator+=(CChar  *t);                        // may point inside this string
   Str &operator+=(const Str  &s);
   Str &operator+=(const Str8 &s);
   Str &operator+=(Char8 c);
   Str &operator+=(Char  c);
   Str &operator+=(Bool  b);                          // "1" or "0"
   Str &operator+=(Int   i);
   Str &operator+=(Long  i);
   Str &operator+=(Byte  i);
   Str &operator+=(UInt  i);
   Str &operator+=(ULong i);
   Str &operator+=(Flt   f);                          // three decimals
   Str &operator+=(Dbl   d);                          // nine decimals
   Str &operator+=(CPtr  p);                          // "0x" and 16 upper-case hex digits
   Str &appendStr (const Str  &s) { return *this += s; }
   Str &appendStr8(const Str8 &s) { return *this += s; }

   Str &endLine();                                    // "\n" unless empty or already ending with one
   Str &trim   ();                                    // tabs, line breaks, spaces and U+3000 off both ends

   void swap(Str &s) noexcept;

   Char *_d      = nullptr;
   Int   _max    = 0;
   Int   _length = 0;

private:
   Str &appendDigits(CChar8 *digits);
   Str &appendUnits (CChar8 *t, Int n);
};

struct Str8 {
   Str8() = default;
   Str8(CChar8 *t);
   Str8(CChar  *t);                      // low byte of each unit
   Str8(const Str8 &s);
   Str8(const Str  &s);
   Str8(Str8 &&s) noexcept;
   Str8(const Str8 &s, Int extra);
  ~Str8() { if(_d) del(); }            // inline: large records hold many empty texts

   CChar8 *data    ()const { return _d; }
   Int     length  ()const { return _length; }
   Int     capacity()const { return _max; }
   Bool    is      ()const { return _length > 0; }
   Char8   operator[](Int i)const;
   Str8   &clear   ();
   Str8   &del     ();

   Str8 &operator=(CChar8 *t);
   Str8 &operator=(CChar  *t);
   Str8 &operator=(const Str8 &s);
   Str8 &operator=(const Str  &s);
   Str8 &operator=(Str8 &&s) noexcept;

   Str8 &reserve       (Int n);
   void  reserveDiscard(Int n);
   void  reallocate    (Int n, Int keep);
   void  grow          (Int n, Bool keepOne = false);

   Str8 &operator+=(CChar8 *t);                       // may point inside this string
   Str8 &operator+=(const Str8 &s);
   Str8 &operator+=(Char8 c);
   Str8 &operator+=(Bool  b);
   Str8 &operator+=(Int   i);
   Str8 &operator+=(Long  i);
   Str8 &operator+=(UInt  i);

   void swap(Str8 &s) noexcept;

   Char8 *_d      = nullptr;
   Int    _max    = 0;
   Int    _length = 0;
};

inline Bool NonEmpty(const Str8 &s) { return s.length() > 0; }

// concatenation: a copy of the left side with room for the right, the right appended
Str8 operator+(const Str8 &a, CChar8 *b);
Str  operator+(const Str  &a, CChar8 *b);
Str  operator+(const Str  &a, CChar  *b);
Str  operator+(const Str  &a, const Str &b);
Str  operator+(const Str  &a, Int   i);
Str  operator+(const Str  &a, UInt  i);
Str  operator+(const Str  &a, ULong i);
Str  operator+(Str &&a, CChar8 *b);                    // a chain appends into its one temporary
Str  operator+(Str &&a, Int   i);
Str  operator+(Str &&a, UInt  i);
Str  operator+(Str &&a, ULong i);

extern Str  EmptyStr;
extern Str8 EmptyStr8;

} // namespace TG
