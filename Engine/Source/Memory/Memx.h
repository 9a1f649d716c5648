#pragma once
// Memx: elements in stable Memb slots with a dense order of their own. Any element can be
// removed without moving the others, the order can be changed and sorted without moving any
// element, and an element's position is found from its address through its slot's back-index.
// Released slots are reused, the most recently released first.
#include "Memory/Memb.h"
#include "Memory/Memc.h"
#include "Memory/LoadRaw.h"

namespace TG {

struct MemxCore {                                    // the untyped set that Memx<T>, Map and the views work on
   MemxCore(Int elm_size, Int elm_align, Int block_elms, ElmFunc new_callback, ElmFunc del_callback);
   MemxCore(const MemxCore &) = delete;
   MemxCore &operator=(const MemxCore &) = delete;
  ~MemxCore() { del(); }

   Int  elms      ()const { return _valid.elms(); }
   Int  slotCount ()const { return _slots.elms(); }  // slots ever taken, in use or released
   Int  slotSize  ()const { return _slots.elmSize(); }
   Int  slotAt    (Int i)const { return *static_cast<const Int *>(_valid.elm(i)); } // slot of element i of the order, unchecked
   Int  backIndex (Int slot)const;                   // position in the order; for a released slot its position in the free list with bit 31 set
   Ptr  elm       (Int i)const { return _slots.elm(slotAt(i)); } // element i of the order, unchecked

   void replaceClass(Int elm_size, Int elm_align, ElmFunc new_callback, ElmFunc del_callback); // del, then built again; the block size stays
   Ptr  New         ();                              // the last released slot, else a new one, appended to the order
   void removeValid (Int i, Bool keep_order);        // without keep_order the last position fills the gap
   Int  validIndex  (CPtr elm)const;                 // position of the element starting at that address, else -1
   void setNum      (Int n);                         // shrinking removes from the last position down
   void swapOrder   (Int a, Int b);
   void moveElm     (Int from, Int to);              // towards the front only; the elements between move one position later
   void sort        (CompareFunc compare);           // reorders the order; no element moves
   void sort        (CompareUserFunc compare, CPtr user);
   void clear       ();                              // destroys from the last position; blocks and list buffers stay
   void del         ();

private:
   static Int SlotSize(Int elm_size, Int elm_align);
   void setBackIndex(Int slot, Int index);
   void setSlotAt   (Int i, Int slot) { *static_cast<Int *>(_valid.elm(i)) = slot; }

   MembCore _slots;                                  // element bytes, then the Int back-index at the slot's end
   MemcCore _valid;                                  // slot indices in the order
   MemcCore _free;                                   // released slot indices, a stack
   ElmFunc  _new_callback;
   ElmFunc  _del_callback;
};

template<typename T> struct Memx : MemxCore {        // Memx of T
   explicit Memx(Int block_elms = 32) : MemxCore(Int(ElmSize<T>()), Int(alignof(T)), block_elms, ElmNew<T>(), ElmDel<T>()) {}

   T       &operator[](Int i)      { return *static_cast<T *>(elm(i)); }       // unchecked
   const T &operator[](Int i)const { return *static_cast<const T *>(elm(i)); }
   T       &New()                  { return *static_cast<T *>(MemxCore::New()); }
   Bool     loadRaw(File &f);      // a varUInt count, then each element's bytes; false leaves it empty

   template<typename U> void replaceClass() { static_assert(std::is_base_of_v<T, U>); MemxCore::replaceClass(Int(ElmSize<U>()), Int(alignof(U)), ElmNew<U>(), ElmDel<U>()); }

   using MemxCore::sort;
   void sort(Int (*compare)(const T &a, const T &b)) { const TypedCompare<T> typed{compare}; MemxCore::sort(&TypedCompare<T>::Call, &typed); }
};

template<typename T> Bool Memx<T>::loadRaw(File &f)
{
   static_assert(ElmPlain<T>, "raw bytes only make plain elements");
   return LoadRawMemx(f, *this, Int(sizeof(T)));
}

} // namespace TG
