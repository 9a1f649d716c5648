/*
 * Wraps an integer so that flags of one enumeration combine without mixing with those of another.
 * Operators that build a new set return it by value, while set, clear, raise and the assigning
 * forms change the object and return it for chaining. Arithmetic is cast back to S because C++
 * widens small integers to int.
 */
#pragma once
// A set of bits of one flag enumeration, stored in an integer of the given width.
#include "foundation/PxSimpleTypes.h"

namespace physx {

template<typename E, typename S> class PxFlags {
public:
   PxFlags() : mBits(0) {}
   PxFlags(E e) : mBits(static_cast<S>(e)) {}                // implicit: a single flag is a set
   // Explicit, so a raw number must be wrapped on purpose; two plain enumerators joined with |
   // give an integer and need this too.
   explicit PxFlags(S bits) : mBits(bits) {}

   // Needs every bit of e: with bits 1 and e = 3 this is false, though operator& gives 1, which
   // tests true. An e of zero always counts as set.
   bool isSet(E e)const { return (mBits & static_cast<S>(e)) == static_cast<S>(e); }
   PxFlags &set  (E e) { mBits = static_cast<S>(mBits | static_cast<S>(e)); return *this; }
   PxFlags &clear(E e) { mBits = static_cast<S>(mBits & ~static_cast<S>(e)); return *this; }
   PxFlags &raise(E e) { return set(e); }

   PxFlags  operator| (E e)const             { return PxFlags(static_cast<S>(mBits | static_cast<S>(e))); }
   PxFlags  operator| (const PxFlags &f)const { return PxFlags(static_cast<S>(mBits | f.mBits)); }
   PxFlags  operator& (E e)const             { return PxFlags(static_cast<S>(mBits & static_cast<S>(e))); }
   PxFlags  operator& (const PxFlags &f)const { return PxFlags(static_cast<S>(mBits & f.mBits)); }
   PxFlags &operator|=(E e)                  { return set(e); }
   PxFlags &operator|=(const PxFlags &f)     { mBits = static_cast<S>(mBits | f.mBits); return *this; }
   bool     operator==(const PxFlags &f)const { return mBits == f.mBits; }
   bool     operator!=(const PxFlags &f)const { return mBits != f.mBits; }
   explicit operator bool()const             { return mBits != 0; }
   operator S()const                         { return mBits; }  // the raw bits

private:
   S mBits;
};

} // namespace physx
