#pragma once
// Memb: an array made of fixed-size blocks. Growing adds blocks and never moves an element, so
// element addresses stay valid until the element is removed; removal happens only at the end.
#include "Memory/Element.h"

namespace TG {

struct MembCore {                                    // the untyped block array that Memb<T>, Memx and the views work on
   MembCore(Int elm_size, Int block_elms, ElmFunc new_callback, ElmFunc del_callback); // block_elms rounded up to a power of two
   MembCore(const MembCore &) = delete;
   MembCore &operator=(const MembCore &) = delete;
  ~MembCore() { del(); }

   Int  elms     ()const { return _elms; }
   Int  elmSize  ()const { return _elm_size; }
   UInt blockElms()const { return _block_elms; }
   Int  blocks   ()const { return _blocks; }         // 0 or a power of two
   Ptr  block    (Int b)const { return _block_table[b]; }
   Ptr  elm      (Int i)const { return static_cast<Byte *>(_block_table[UInt(i) >> _block_shift]) + size_t(UInt(i) & (_block_elms - 1)) * size_t(_elm_size); } // unchecked

   void replaceClass(Int elm_size, ElmFunc new_callback, ElmFunc del_callback); // del, then the new element type; the block size stays
   void reserve     (Int n);                         // blocks for n elements, none constructed; the block count stays a power of two
   void setNum      (Int n);                         // new elements constructed ascending, removed ones destroyed from the top; blocks stay
   Ptr  New         ();                              // appends a default element
   Int  addNum      (Int n);                         // appends n default elements; the index of the first
   void removeLast  ();
   void clear       ();                              // destroys every element; blocks stay
   void del         ();                              // clear, then every block and the table freed
   void keepFirstBlock();                            // clear, then every block but the first freed
   void copyTo      (Ptr dest)const;                 // every element in order into one contiguous buffer

private:
   Long blockBytes()const { return Long(_block_elms) * _elm_size; }

   Int     _elms = 0;
   Int     _elm_size;                                // 0: no element type set yet
   UInt    _block_elms;
   Int     _blocks = 0;
   Int     _block_shift;
   Ptr    *_block_table = nullptr;
   ElmFunc _new_callback;
   ElmFunc _del_callback;
};

template<typename T> struct Memb : MembCore {        // Memb of T
   explicit Memb(Int block_elms = 32) : MembCore(Int(ElmSize<T>()), block_elms, ElmNew<T>(), ElmDel<T>()) {}

   T       &operator[](Int i)      { return *static_cast<T *>(elm(i)); }       // unchecked
   const T &operator[](Int i)const { return *static_cast<const T *>(elm(i)); }
   T       &New()                  { return *static_cast<T *>(MembCore::New()); }

   template<typename U> void replaceClass() { static_assert(std::is_base_of_v<T, U>); MembCore::replaceClass(Int(ElmSize<U>()), ElmNew<U>(), ElmDel<U>()); }
};

} // namespace TG
