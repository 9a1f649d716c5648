#include "Memory/Sort.h"

#include "Memory/Memt.h"
#include "Memory/Memx.h"

#include <cstring>

namespace TG {
namespace {

struct SortRange { Int first, last; };               // both inclusive

// The quicksort shared by every sort of the engine. 'Elms' reaches the elements by index:
// greater(a, b), belowPivot(a), abovePivot(a), swap(a, b), takePivot(a) and insert(from, to)
// (element 'from' to position 'to' < from, the elements between one place up).
template<typename Elms> void InsertionSort(Elms &e, Int first, Int last)
{
   for(Int i = first + 1; i <= last; i++)
   {
      Int g = i;
      while(g > first && e.greater(g - 1, i)) g--; // equal elements stay in their order
      if(g != i) e.insert(i, g);
   }
}

template<typename Elms> void QuickSort(Elms &e, Int elms, Int insertion_span)
{
   if(elms < 2) return;
   Memt<SortRange, 8192> stack;
   stack.add({0, elms - 1});
   while(const Int pending = stack.elms())
   {
      const SortRange range = stack[pending - 1];
      stack.removeLast();
      const Int first = range.first, last = range.last;
      if(last - first <= insertion_span)
      {
         InsertionSort(e, first, last);
         continue;
      }

      const Int mid = Int((UInt(first) + UInt(last)) >> 1);
      if(e.greater(first, last)) e.swap(first, last);
      if(e.greater(first, mid )) e.swap(first, mid );
      if(e.greater(mid,   last)) e.swap(mid,   last);
      e.takePivot(mid);

      // The scans are bounded by the range: with a consistent order the median of three stops
      // them anyway, and an inconsistent compare (or a NaN) must not run them off the array.
      Int i = first, j = last;
      do
      {
         while(i < last  && e.belowPivot(i)) i++;
         while(j > first && e.abovePivot(j)) j--;
         if(j < i) break;
         e.swap(i, j);
         i++;
         j--;
      } while(j >= i);

      if(first < j) stack.add({first, j});
      if(i < last ) stack.add({i, last}); // the right part is taken next
   }
}

// Elements as raw bytes, compared through a callback. Size 0 is read at run time; the common
// sizes get their own copy so that exchanges and copies are a few register moves.
template<size_t FixedSize, typename Compare> struct ByteElms {
   Byte   *data;
   size_t  runtimeSize;
   Byte   *pivot;
   Compare compare;

   size_t size    ()const { return FixedSize ? FixedSize : runtimeSize; }
   Byte  *at      (Int i)const { return data + size_t(i) * size(); }
   Bool   greater   (Int a, Int b) { return compare(at(a), at(b)) > 0; }
   Bool   belowPivot(Int a)        { return compare(at(a), pivot) < 0; }
   Bool   abovePivot(Int a)        { return compare(at(a), pivot) > 0; }
   void   takePivot (Int a)        { std::memcpy(pivot, at(a), size()); }
   void   swap      (Int a, Int b)
   {
      if constexpr(FixedSize && FixedSize <= 64)
      {
         Byte t[FixedSize];
         std::memcpy(t, at(a), FixedSize);
         std::memcpy(at(a), at(b), FixedSize);
         std::memcpy(at(b), t, FixedSize);
      }
      else MemSwapFast(at(a), at(b), Long(size()));
   }
   void insert(Int from, Int to)
   {
      std::memcpy(pivot, at(from), size());
      std::memmove(at(to + 1), at(to), size_t(from - to) * size());
      std::memcpy(at(to), pivot, size());
   }
};

struct PlainCompare {
   CompareFunc func;
   Int operator()(CPtr a, CPtr b)const { return func(a, b); }
};

struct UserCompare {
   CompareUserFunc func;
   CPtr            user;
   Int operator()(CPtr a, CPtr b)const { return func(a, b, user); }
};

template<size_t FixedSize, typename Compare> void SortBytesAs(Ptr data, Int elms, Int elm_size, const Compare &compare)
{
   Memt<Byte, 65536> pivot;
   pivot.setNum(elm_size);
   ByteElms<FixedSize, Compare> e{static_cast<Byte *>(data), size_t(elm_size), pivot.data(), compare};
   QuickSort(e, elms, 16);
}

template<typename Compare> void SortBytes(Ptr data, Int elms, Int elm_size, const Compare &compare)
{
   if(elms < 2 || elm_size <= 0) return;
   switch(elm_size)
   {
      case 4 : SortBytesAs< 4>(data, elms, elm_size, compare); return;
      case 8 : SortBytesAs< 8>(data, elms, elm_size, compare); return;
      case 16: SortBytesAs<16>(data, elms, elm_size, compare); return;
      case 32: SortBytesAs<32>(data, elms, elm_size, compare); return;
   }
   SortBytesAs<0>(data, elms, elm_size, compare);
}

struct FloatElms {
   Flt *data;
   Flt  pivot;

   Bool greater   (Int a, Int b)const { return data[a] > data[b]; }
   Bool belowPivot(Int a)const        { return data[a] < pivot; }
   Bool abovePivot(Int a)const        { return data[a] > pivot; }
   void takePivot (Int a)             { pivot = data[a]; }
   void swap      (Int a, Int b)      { const Flt t = data[a]; data[a] = data[b]; data[b] = t; }
   void insert    (Int from, Int to)
   {
      const Flt moved = data[from];
      std::memmove(data + to + 1, data + to, size_t(from - to) * sizeof(Flt));
      data[to] = moved;
   }
};

// The order of a Memx: exchanges and insertions change positions only, and the pivot is the
// element itself, which stays at its address.
template<typename Compare> struct OrderElms {
   MemxCore &set;
   Compare   compare;
   CPtr      pivot = nullptr;

   Bool greater   (Int a, Int b) { return compare(set.elm(a), set.elm(b)) > 0; }
   Bool belowPivot(Int a)        { return compare(set.elm(a), pivot) < 0; }
   Bool abovePivot(Int a)        { return compare(set.elm(a), pivot) > 0; }
   void takePivot (Int a)        { pivot = set.elm(a); }
   void swap      (Int a, Int b) { set.swapOrder(a, b); }
   void insert    (Int from, Int to) { set.moveElm(from, to); }
};

template<typename Compare> void SortOrder(MemxCore &set, const Compare &compare)
{
   OrderElms<Compare> e{set, compare};
   QuickSort(e, set.elms(), 16);
}

} // namespace

void Sort(Ptr data, Int elms, Int elm_size, CompareFunc compare) { SortBytes(data, elms, elm_size, PlainCompare{compare}); }

void SortUser(Ptr data, Int elms, Int elm_size, CompareUserFunc compare, CPtr user) { SortBytes(data, elms, elm_size, UserCompare{compare, user}); }

void SortFloats(Flt *data, Int elms)
{
   FloatElms e{data, 0};
   QuickSort(e, elms, 48);
}

void MemxCore::sort(CompareFunc compare) { SortOrder(*this, PlainCompare{compare}); }
void MemxCore::sort(CompareUserFunc compare, CPtr user) { SortOrder(*this, UserCompare{compare, user}); }

Bool BinarySearch(CPtr data, Int elms, Int elm_size, CPtr key, Int &index, CompareFunc compare)
{
   auto *const bytes = static_cast<const Byte *>(data);
   UInt lo = 0, hi = elms > 0 ? UInt(elms) : 0;
   while(lo < hi)
   {
      const UInt mid = (lo + hi) >> 1;
      const Int  r   = compare(bytes + size_t(mid) * size_t(elm_size), key);
      if(r < 0) lo = mid + 1;
      else if(r > 0) hi = mid;
      else
      {
         index = Int(mid);
         return true;
      }
   }
   index = Int(lo);
   return false;
}

Int Compare(const Dbl &a, const Dbl &b)
{
   if(a > b) return 1;
   if(a == b) return 0;
   return -1;
}

} // namespace TG
