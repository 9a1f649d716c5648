#pragma once
// Mems: the smallest array, a pointer and a count. Its buffer always holds exactly 'elms'
// elements, so every change of the count replaces the buffer (elements move as raw bytes).
#include "Memory/Element.h"
#include "Memory/LoadRaw.h"

namespace TG {

// Replaces 'data' (old_elms elements) by a buffer of exactly new_elms: a growth opens a gap of
// new_elms - old_elms elements at 'at', a shrink drops old_elms - new_elms elements from 'at' on.
void MemsRebuffer(Ptr &data, Int old_elms, Int new_elms, Int at, Int elm_size);

template<typename T> struct Mems {
   Mems() = default;
   Mems(const Mems &) = delete;
   Mems &operator=(const Mems &src);                 // setNum(src.elms()), then element-wise assignment
  ~Mems() { del(); }

   Int      elms      ()const { return _elms; }
   T       *data      ()      { return _data; }      // null exactly when empty
   const T *data      ()const { return _data; }
   T       &operator[](Int i)      { return _data[i]; } // unchecked
   const T &operator[](Int i)const { return _data[i]; }

   void setNum       (Int n);                        // new elements constructed ascending, removed ones destroyed from the top
   void setNumDiscard(Int n);                        // a new buffer of n default elements; nothing carried over
   T   &New          ();                             // appends a default element
   T   &NewAt        (Int i);                        // inserts a default element at clamp(i, 0, elms)
   void remove       (Int i);
   void removeLast   ();
   void clear        () { del(); }
   void del          ();                             // destroys every element and frees the buffer
   Bool loadRaw      (File &f);                      // elms() elements' bytes; the count is not read, so size the array first
   Bool load         (File &f, CChar *folder);       // a counted list of records that name files; defined only for the element types that have one
   void swap         (Mems &m) { T *const d = _data; _data = m._data; m._data = d; const Int n = _elms; _elms = m._elms; m._elms = n; } // buffers exchanged, nothing moves

private:
   void construct(Int from, Int to) { if constexpr(!std::is_trivially_default_constructible_v<T>) for(Int i = from; i < to; i++) new(static_cast<Ptr>(_data + i)) T; }
   void destroy  (Int from, Int to) { if constexpr(!std::is_trivially_destructible_v<T>) for(Int i = to - 1; i >= from; i--) _data[i].~T(); }
   void rebuffer (Int new_elms, Int at);

   T  *_data = nullptr;
   Int _elms = 0;
};

// ---------------------------------------------------------------------------------------------

template<typename T> void Mems<T>::rebuffer(Int new_elms, Int at)
{
   Ptr raw = _data;
   MemsRebuffer(raw, _elms, new_elms, at, Int(sizeof(T)));
   _data = static_cast<T *>(raw);
   _elms = new_elms;
}

template<typename T> Mems<T> &Mems<T>::operator=(const Mems &src)
{
   if(this == &src) return *this;
   setNum(src._elms);
   for(Int i = 0; i < _elms; i++) _data[i] = src._data[i];
   return *this;
}

template<typename T> void Mems<T>::setNum(Int n)
{
   if(n < 0) n = 0;
   const Int old = _elms;
   if(n > old)
   {
      rebuffer(n, old);
      construct(old, n);
   }
   else if(n < old)
   {
      destroy(n, old);
      rebuffer(n, n);
   }
}

template<typename T> void Mems<T>::setNumDiscard(Int n)
{
   if(n < 0) n = 0;
   if(n == _elms) return;
   del();
   rebuffer(n, 0);
   construct(0, n);
}

template<typename T> T &Mems<T>::New()
{
   if(_elms == INT_MAX_) ContainerExit("'Mems.addNum' size too big");
   const Int at = _elms;
   rebuffer(at + 1, at);
   construct(at, at + 1);
   return _data[at];
}

template<typename T> T &Mems<T>::NewAt(Int i)
{
   if(i < 0) i = 0; else if(i > _elms) i = _elms;
   if(_elms == INT_MAX_) ContainerExit("'Mems.NewAt' size too big");
   rebuffer(_elms + 1, i);
   construct(i, i + 1);
   return _data[i];
}

template<typename T> void Mems<T>::remove(Int i)
{
   if(UInt(i) >= UInt(_elms)) return;
   destroy(i, i + 1);
   rebuffer(_elms - 1, i);
}

template<typename T> void Mems<T>::removeLast() { if(_elms) remove(_elms - 1); }

template<typename T> Bool Mems<T>::loadRaw(File &f)
{
   static_assert(std::is_trivially_copyable_v<T>, "raw bytes only make plain elements");
   return LoadRawBytes(f, _data, Long(_elms) * Long(sizeof(T)));
}

template<typename T> void Mems<T>::del()
{
   destroy(0, _elms);
   rebuffer(0, 0);
}

} // namespace TG
