#pragma once
// One iterative quicksort over raw element bytes (median of three, insertion sort for short
// ranges, an explicit range stack), and the binary search that goes with it.
#include "Misc/Base.h"

namespace TG {

using CompareFunc     = Int (*)(CPtr a, CPtr b);            // < 0: a sorts before b, 0: equal, > 0: after
using CompareUserFunc = Int (*)(CPtr a, CPtr b, CPtr user); // the same with the caller's pointer

void Sort        (Ptr data, Int elms, Int elm_size, CompareFunc compare);                  // nothing below 2 elements
void SortUser    (Ptr data, Int elms, Int elm_size, CompareUserFunc compare, CPtr user);
void SortFloats  (Flt *data, Int elms);                                                    // ascending, direct comparisons
Bool BinarySearch(CPtr data, Int elms, Int elm_size, CPtr key, Int &index, CompareFunc compare); // found: true and its index; else false and the insertion index

Int  Compare     (const Dbl &a, const Dbl &b); // 1 when a > b, 0 when equal, else -1 (so NaN gives -1)

// Typed compare functions reach the byte sort through this trampoline, with the function as the user pointer.
template<typename T> struct TypedCompare {
   Int (*compare)(const T &a, const T &b);
   static Int Call(CPtr a, CPtr b, CPtr user) { return static_cast<const TypedCompare *>(user)->compare(*static_cast<const T *>(a), *static_cast<const T *>(b)); }
};

} // namespace TG
