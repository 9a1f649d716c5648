#pragma once
// Memt: a growable array with an inline buffer of N elements inside the container; the heap is
// touched only when the count outgrows it. The default N fills 65536 bytes, so a default Memt
// serves as a stack temporary. While the inline buffer is in use 'data' is null, so a Memt may
// itself be moved as raw bytes.
#include "Memory/Element.h"
#include "Memory/LoadRaw.h"
#include "Memory/Mem.h"

#include <cstring>

namespace TG {

void MemtGrow(Ptr &heap, CPtr storage, Int elms, UInt &max_elms, Int n, Int elm_size, Int gap_at); // heap of CeilPow2(n) elements, one-element gap at gap_at (or none for gap_at < 0)

template<typename T> struct MemtBase {               // Memt without its inline count: what the views reach
   MemtBase(const MemtBase &) = delete;
   MemtBase &operator=(const MemtBase &) = delete;

   Int      elms      ()const { return _elms; }
   UInt     maxElms   ()const { return _max_elms; }  // N while the inline buffer is in use
   Bool     onHeap    ()const { return _data != nullptr; }
   T       *data      ()      { return _data ? _data : inlineData(); } // the current storage
   const T *data      ()const { return _data ? _data : inlineData(); }
   T       &operator[](Int i)      { return data()[i]; } // unchecked
   const T &operator[](Int i)const { return data()[i]; }
   T       &operator()(Int i);                       // element i, the count raised to i+1 with zeroed elements when needed

   void reserve      (Int n);                        // a heap buffer of CeilPow2(n) elements when n is above the capacity
   void setNum       (Int n);                        // new elements constructed ascending, removed ones destroyed from the top
   void setNumZero   (Int n);                        // as setNum, new elements' bytes zeroed first
   void setNumDiscard(Int n);                        // as setNum, but old contents are dropped when the storage must grow
   T   &New          ();                             // appends a default element
   Int  addNum       (Int n);                        // appends n default elements; the index of the first
   MemtBase &add     (const T &value);               // value may be an element of this container
   T   &NewAt        (Int i);                        // inserts a default element at clamp(i, 0, elms)
   void include      (const T &value);               // appends the value unless an equal one is present
   void removeLast   ();
   void clear        ();                             // destroys every element; the storage stays
   Bool loadRaw      (File &f);                      // a raw 32-bit count, then the elements' bytes; false leaves it empty

protected:
   explicit MemtBase(UInt inline_elms) : _max_elms(inline_elms) {}
  ~MemtBase() = default;

   static constexpr size_t InlineOffset = (sizeof(T *) + 8 + alignof(T) - 1) / alignof(T) * alignof(T);
   T       *inlineData()      { return reinterpret_cast<T *>(reinterpret_cast<Byte *>(this) + InlineOffset); }
   const T *inlineData()const { return reinterpret_cast<const T *>(reinterpret_cast<const Byte *>(this) + InlineOffset); }
   void     construct (Int from, Int to) { if constexpr(!std::is_trivially_default_constructible_v<T>) { T *const d = data(); for(Int i = from; i < to; i++) new(static_cast<Ptr>(d + i)) T; } }
   void     destroy   (Int from, Int to) { if constexpr(!std::is_trivially_destructible_v<T>) { T *const d = data(); for(Int i = to - 1; i >= from; i--) d[i].~T(); } }
   void     grow      (Int n, Int gap_at);
   Int      countAfterAdding(Long n)const;           // fatal past INT_MAX

   T   *_data = nullptr;                             // heap buffer, null while the inline buffer is in use
   Int  _elms = 0;
   UInt _max_elms;
};

template<typename T> constexpr Int MemtDefaultElms = sizeof(T) < 65536 ? Int(65536 / sizeof(T)) : 1;

template<typename T, Int N = MemtDefaultElms<T>> struct Memt : MemtBase<T> {
   static_assert(N >= 1);
   Memt() : MemtBase<T>(N) { static_assert(sizeof(Memt) == (MemtBase<T>::InlineOffset + sizeof(_inline) + alignof(Memt) - 1) / alignof(Memt) * alignof(Memt), "inline buffer must follow the header"); }
  ~Memt() { del(); }
   void del();                                       // clear, then a heap buffer is freed and the capacity is N again

private:
   alignas(T) Byte _inline[size_t(N) * sizeof(T)];
};

// ---------------------------------------------------------------------------------------------

template<typename T> Int MemtBase<T>::countAfterAdding(Long n)const
{
   const Long total = Long(_elms) + n;
   if(total > INT_MAX_) ContainerExit("'Memt.addNum' size too big");
   return Int(total);
}

template<typename T> void MemtBase<T>::grow(Int n, Int gap_at)
{
   Ptr heap = _data;
   MemtGrow(heap, _elms ? data() : nullptr, _elms, _max_elms, n, Int(sizeof(T)), gap_at);
   _data = static_cast<T *>(heap);
}

template<typename T> void MemtBase<T>::reserve(Int n)
{
   if(n > 0 && UInt(n) > _max_elms) grow(n, -1);
}

template<typename T> void MemtBase<T>::setNum(Int n)
{
   if(n < 0) n = 0;
   const Int old = _elms;
   if(n > old)
   {
      reserve(n);
      _elms = n;
      construct(old, n);
   }
   else if(n < old)
   {
      destroy(n, old);
      _elms = n;
   }
}

template<typename T> void MemtBase<T>::setNumZero(Int n)
{
   if(n < 0) n = 0;
   const Int old = _elms;
   if(n <= old)
   {
      setNum(n);
      return;
   }
   reserve(n);
   std::memset(static_cast<Ptr>(data() + old), 0, size_t(n - old) * sizeof(T));
   _elms = n;
   construct(old, n);
}

template<typename T> void MemtBase<T>::setNumDiscard(Int n)
{
   if(n < 0) n = 0;
   if(n == _elms) return;
   if(UInt(n) > _max_elms) clear(); // nothing to carry into the new buffer
   setNum(n);
}

template<typename T> T &MemtBase<T>::operator()(Int i)
{
   if(i < 0) ContainerExit("i<0 inside 'Memt.operator()(Int i)'");
   if(i >= _elms) setNumZero(countAfterAdding(Long(i) + 1 - _elms));
   return data()[i];
}

template<typename T> T &MemtBase<T>::New()
{
   const Int at = _elms;
   setNum(countAfterAdding(1));
   return data()[at];
}

template<typename T> Int MemtBase<T>::addNum(Int n)
{
   const Int first = _elms;
   if(n > 0) setNum(countAfterAdding(n));
   return first;
}

template<typename T> MemtBase<T> &MemtBase<T>::add(const T &value)
{
   const Int count = countAfterAdding(1);
   if(UInt(count) > _max_elms)
   {
      // Growing moves the storage the value may lie in: re-read it by index.
      const Bool own  = Inside(&value, data(), ULong(_elms) * sizeof(T));
      const Int  from = own ? Int(&value - data()) : 0;
      reserve(count);
      new(static_cast<Ptr>(data() + _elms)) T(own ? data()[from] : value);
   }
   else new(static_cast<Ptr>(data() + _elms)) T(value);
   _elms = count;
   return *this;
}

template<typename T> T &MemtBase<T>::NewAt(Int i)
{
   if(i < 0) i = 0; else if(i > _elms) i = _elms;
   if(_elms == INT_MAX_) ContainerExit("'Memt.NewAt' size too big");
   if(UInt(_elms) + 1 > _max_elms) grow(_elms + 1, i);
   else
   {
      T *const d = data();
      std::memmove(static_cast<Ptr>(d + i + 1), static_cast<CPtr>(d + i), size_t(_elms - i) * sizeof(T));
   }
   _elms++;
   construct(i, i + 1);
   return data()[i];
}

template<typename T> void MemtBase<T>::include(const T &value)
{
   const T *const d = data();
   for(Int i = _elms - 1; i >= 0; i--) if(d[i] == value) return;
   add(value);
}

template<typename T> void MemtBase<T>::removeLast()
{
   if(!_elms) return;
   destroy(_elms - 1, _elms);
   _elms--;
}

template<typename T> void MemtBase<T>::clear()
{
   destroy(0, _elms);
   _elms = 0;
}

template<typename T> Bool MemtBase<T>::loadRaw(File &f)
{
   static_assert(ElmPlain<T>, "raw bytes only make plain elements");
   const Int count = LoadRawCount(f, Long(sizeof(T)));
   if(count >= 0)
   {
      setNum(count);
      if(LoadRawElements(f, data(), Long(count) * Long(sizeof(T)))) return true;
   }
   clear();
   return false;
}

template<typename T, Int N> void Memt<T, N>::del()
{
   this->clear();
   if(!this->_data) return;
   MemFree(this->_data);
   this->_max_elms = N;
}

} // namespace TG
