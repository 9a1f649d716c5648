#pragma once
// Memc: the general growable array. Capacity grows to powers of two; the element size and the
// element callbacks live in the container, so one copy of each storage operation serves every
// element type. Elements move as raw bytes whenever the buffer grows or elements shift.
#include "Memory/Element.h"
#include "Memory/Sort.h"

#include <cstring>

namespace TG {

struct MemcCore {                                    // the untyped array that Memc<T> and the views work on
   explicit MemcCore(UInt elm_size = 0, ElmFunc new_callback = nullptr, ElmFunc del_callback = nullptr);
   MemcCore(const MemcCore &) = delete;
   MemcCore &operator=(const MemcCore &) = delete;
  ~MemcCore() { del(); }

   Int  elms   ()const { return _elms; }
   UInt elmSize()const { return _elm_size; }
   UInt maxElms()const { return _max_elms; }         // capacity, 0 before the first allocation
   Ptr  data   ()const { return _data; }
   Ptr  elm    (Int i)const { return static_cast<Byte *>(_data) + IntPtr(i) * IntPtr(_elm_size); } // unchecked

   void replaceClass (UInt elm_size, ElmFunc new_callback, ElmFunc del_callback); // del, then the new element type
   void reserve      (Int n);                        // capacity CeilPow2(n) when n is above it
   void reserveAdd   (Int n);                        // reserve(elms + n)
   void setNum       (Int n);                        // new elements constructed ascending (zeroed without a callback), removed ones destroyed from the top
   void setNumDiscard(Int n);                        // as setNum, but old contents are dropped when the buffer must grow
   Ptr  New          ();                             // appends a default element
   Ptr  NewAt        (Int i);                        // inserts a default element at clamp(i, 0, elms)
   void remove       (Int i, Bool keep_order);       // without keep_order the last element fills the gap
   void removeLast   ();
   void removeFirst  (Int n);
   void clear        ();                             // destroys every element; buffer and capacity stay
   void del          ();                             // clear, then the buffer is freed
   void swap         (MemcCore &other);              // contents, capacity and element type exchanged in constant time
   void sort         (CompareFunc compare);
   void sort         (CompareUserFunc compare, CPtr user);

protected:
   void constructRange(Int from, Int to);            // callbacks on [from, to), or zero fill
   void destroyRange  (Int from, Int to);            // callbacks on [from, to) from the top

   Int     _elms     = 0;
   UInt    _elm_size = 0;                            // 0: no element type set yet
   UInt    _max_elms = 0;                            // a power of two once allocated
   Ptr     _data     = nullptr;
   ElmFunc _new_callback;
   ElmFunc _del_callback;
};

template<typename T> struct Memc : MemcCore {        // Memc of T; replaceClass may give it a type derived from T
   Memc() : MemcCore(ElmSize<T>(), ElmNew<T>(), ElmDel<T>()) {}
   Memc(const Memc &) = delete;
   Memc &operator=(const Memc &src);                 // clear, then every element of src added; capacity never shrinks

   T       *data      ()      { return static_cast<T *>(_data); }
   const T *data      ()const { return static_cast<const T *>(_data); }
   T       &operator[](Int i)      { return *static_cast<T *>(elm(i)); }        // unchecked
   const T &operator[](Int i)const { return *static_cast<const T *>(elm(i)); }

   T    &New  ()      { return *static_cast<T *>(MemcCore::New()); }
   T    &NewAt(Int i) { return *static_cast<T *>(MemcCore::NewAt(i)); }
   Memc &add  (const T &value);                      // value may be an element of this container

   template<typename U> void replaceClass() { static_assert(std::is_same_v<T, U> || std::is_base_of_v<T, U>); MemcCore::replaceClass(ElmSize<U>(), ElmNew<U>(), ElmDel<U>()); }

   using MemcCore::sort;
   void sort(Int (*compare)(const T &a, const T &b));

private:
   [[gnu::noinline]] Memc &addCopy   (const T value);  // plain types, kept out of add's loop: it runs once per doubling
   Memc &addReread(const T &value);                   // other types: an element of this container is re-read by index
};

// ---------------------------------------------------------------------------------------------

template<typename T> Memc<T> &Memc<T>::operator=(const Memc &src)
{
   if(this == &src) return *this;
   clear();
   for(Int i = 0; i < src.elms(); i++) add(src[i]);
   return *this;
}

template<typename T> Memc<T> &Memc<T>::add(const T &value)
{
   // A capacity of 2^31 masks to 0 here, so only the slow path can meet the INT_MAX limit.
   if constexpr(ElmPlain<T>)
   {
      const Int n = _elms;
      if(UInt(n) < (_max_elms & UInt(INT_MAX_)) && _elm_size == sizeof(T) && !_new_callback)
      {
         static_cast<T *>(_data)[n] = value;
         _elms = n + 1;
         return *this;
      }
      return addCopy(value);
   }
   else return addReread(value);
}

template<typename T> Memc<T> &Memc<T>::addCopy(const T value)
{
   New() = value; // the copy was taken before New could move the storage
   return *this;
}

template<typename T> Memc<T> &Memc<T>::addReread(const T &value)
{
   // The value is re-read by index after New, which may move the storage it lies in.
   const Bool own  = Inside(&value, _data, ULong(_elms) * _elm_size);
   const Int  from = own ? Int((static_cast<const Byte *>(static_cast<CPtr>(&value)) - static_cast<const Byte *>(_data)) / _elm_size) : 0;
   T &dest = New();
   dest = own ? (*this)[from] : value;
   return *this;
}

template<typename T> void Memc<T>::sort(Int (*compare)(const T &a, const T &b))
{
   const TypedCompare<T> typed{compare};
   MemcCore::sort(&TypedCompare<T>::Call, &typed);
}

} // namespace TG
