#pragma once
// Container views: a routine that produces or reads a list takes a view and lets its caller
// decide where the list lives. A view points at one container of any kind, or at a plain
// buffer (PTR mode), and forwards each operation to that container's own operation, so the
// container's growth rules, callbacks and fatal texts apply. A view owns nothing.
#include "Memory/Memb.h"
#include "Memory/Memc.h"
#include "Memory/Meml.h"
#include "Memory/Mems.h"
#include "Memory/Memt.h"
#include "Memory/Memx.h"

namespace TG {

template<typename T> struct CMemPtr {                // read access to any container of T
   enum Mode : Int { PTR, MEMS, MEMC, MEMT, MEMB, MEMX, MEML };

   CMemPtr(const T *data, Int elms) : _ptr(const_cast<T *>(data)), _mode(PTR), _elms(elms) {}
   CMemPtr(const Mems<T> &c) : _ptr(raw(&c)), _mode(MEMS) {}
   CMemPtr(const Memc<T> &c) : _ptr(raw(static_cast<const MemcCore *>(&c))), _mode(MEMC) {}
   CMemPtr(const MemtBase<T> &c) : _ptr(raw(&c)), _mode(MEMT) {}
   CMemPtr(const Memb<T> &c) : _ptr(raw(static_cast<const MembCore *>(&c))), _mode(MEMB) {}
   CMemPtr(const Memx<T> &c) : _ptr(raw(static_cast<const MemxCore *>(&c))), _mode(MEMX) {}
   CMemPtr(const Meml<T> &c) : _ptr(raw(static_cast<const MemlCore *>(&c))), _mode(MEML) {}

   Mode     mode      ()const { return Mode(_mode); }
   Int      elms      ()const;
   Bool     validIndex(Int i)const { return UInt(i) < UInt(elms()); }
   const T *operator[](Int i)const { return static_cast<const T *>(at(i)); } // unchecked, except MEML: null outside
   const T *data      ()const { return static_cast<const T *>(first()); }    // fatal for MEMB, MEMX and MEML
   Bool     contiguous()const { return _mode != MEMB && _mode != MEMX && _mode != MEML; }

protected:
   static Ptr raw(CPtr p) { return const_cast<Ptr>(p); }
   Ptr  at   (Int i)const;
   Ptr  first()const;

   Mems<T>     &mems()const { return *static_cast<Mems<T>     *>(_ptr); }
   MemcCore    &memc()const { return *static_cast<MemcCore    *>(_ptr); }
   MemtBase<T> &memt()const { return *static_cast<MemtBase<T> *>(_ptr); }
   MembCore    &memb()const { return *static_cast<MembCore    *>(_ptr); }
   MemxCore    &memx()const { return *static_cast<MemxCore    *>(_ptr); }
   MemlCore    &meml()const { return *static_cast<MemlCore    *>(_ptr); }

   Ptr _ptr;                                         // the container, or the first element in PTR mode
   Int _mode;
   Int _elms = 0;                                    // PTR mode only
};

template<typename T> struct MemPtr : CMemPtr<T> {    // read and change access; PTR mode refuses every change of the count
   using Base = CMemPtr<T>;
   MemPtr(T *data, Int elms) : Base(data, elms) {}
   MemPtr(Mems<T> &c) : Base(c) {}
   MemPtr(Memc<T> &c) : Base(c) {}
   MemPtr(MemtBase<T> &c) : Base(c) {}
   MemPtr(Memb<T> &c) : Base(c) {}
   MemPtr(Memx<T> &c) : Base(c) {}
   MemPtr(Meml<T> &c) : Base(c) {}

   T   *operator[](Int i)const { return static_cast<T *>(this->at(i)); }
   T   *data      ()const { return static_cast<T *>(this->first()); }

   void clear        ()const;
   void setNum       (Int n)const;
   void setNumDiscard(Int n)const;                   // contents need not survive
   T   &New          ()const;
   void add          (const T &value)const;          // value may be an element of the viewed container
   void removeLast   ()const;
};

Long CountTrue     (CMemPtr<Byte> flags);                          // sum of the flag bytes: the set flags for 0/1 flags
Bool FlagAt        (CMemPtr<Byte> flags, Int index);               // false outside the flags
void BuildKeepRemap(MemPtr<Int> remap, CMemPtr<Byte> keep, Int n); // n entries: the new index of each kept element, -1 for the others

// ---------------------------------------------------------------------------------------------

template<typename T> Int CMemPtr<T>::elms()const
{
   switch(_mode)
   {
      case MEMS: return mems().elms();
      case MEMC: return memc().elms();
      case MEMT: return memt().elms();
      case MEMB: return memb().elms();
      case MEMX: return memx().elms();
      case MEML: return meml().elms();
   }
   return _elms;
}

template<typename T> Ptr CMemPtr<T>::at(Int i)const
{
   switch(_mode)
   {
      case MEMS: return mems().data() + i;
      case MEMC: return memc().elm(i);
      case MEMT: return memt().data() + i;
      case MEMB: return memb().elm(i);
      case MEMX: return memx().elm(i);
      case MEML: return meml().elm(i);
   }
   return static_cast<T *>(_ptr) + i;
}

template<typename T> Ptr CMemPtr<T>::first()const
{
   switch(_mode)
   {
      case MEMS: return mems().data();
      case MEMC: return memc().data();
      case MEMT: return memt().data();
      case MEMB: ContainerExit("'CMemPtr.data' does not support MEMB mode");
      case MEMX: ContainerExit("'CMemPtr.data' does not support MEMX mode");
      case MEML: ContainerExit("'CMemPtr.data' does not support MEML mode");
   }
   return _ptr;
}

template<typename T> void MemPtr<T>::clear()const
{
   switch(this->_mode)
   {
      case Base::MEMS: this->mems().del  (); return;
      case Base::MEMC: this->memc().clear(); return;
      case Base::MEMT: this->memt().clear(); return;
      case Base::MEMB: this->memb().clear(); return;
      case Base::MEMX: this->memx().clear(); return;
      case Base::MEML: this->meml().del  (); return;
   }
   if(this->_elms) ContainerExit("'MemPtr.clear' does not support PTR mode");
}

template<typename T> void MemPtr<T>::setNum(Int n)const
{
   switch(this->_mode)
   {
      case Base::MEMS: this->mems().setNum(n); return;
      case Base::MEMC: this->memc().setNum(n); return;
      case Base::MEMT: this->memt().setNum(n); return;
      case Base::MEMB: this->memb().setNum(n); return;
      case Base::MEMX: this->memx().setNum(n); return;
      case Base::MEML: this->meml().setNum(n); return;
   }
   if(n != this->_elms) ContainerExit("'MemPtr.setNum' does not support PTR mode");
}

template<typename T> void MemPtr<T>::setNumDiscard(Int n)const
{
   switch(this->_mode)
   {
      case Base::MEMS: this->mems().setNumDiscard(n); return;
      case Base::MEMC: this->memc().setNumDiscard(n); return;
      case Base::MEMT: this->memt().setNumDiscard(n); return;
      case Base::MEMB: this->memb().setNum(n); return;
      case Base::MEMX: this->memx().setNum(n); return;
      case Base::MEML: this->meml().setNum(n); return;
   }
   if(n != this->_elms) ContainerExit("'MemPtr.setNumDiscard' does not support PTR mode");
}

template<typename T> T &MemPtr<T>::New()const
{
   switch(this->_mode)
   {
      case Base::MEMS: return this->mems().New();
      case Base::MEMC: return *static_cast<T *>(this->memc().New());
      case Base::MEMT: return this->memt().New();
      case Base::MEMB: return *static_cast<T *>(this->memb().New());
      case Base::MEMX: return *static_cast<T *>(this->memx().New());
      case Base::MEML: return *static_cast<T *>(this->meml().New());
   }
   ContainerExit("'MemPtr.New' does not support PTR mode");
}

template<typename T> void MemPtr<T>::add(const T &value)const
{
   // Contiguous storage may move while growing: an element of the container is re-read by index.
   Int from = -1;
   if(this->_mode != Base::PTR && this->contiguous())
   {
      const Int count = this->elms();
      if(count && Inside(&value, data(), ULong(count) * sizeof(T))) from = Int(&value - data());
   }
   T &dest = New();
   dest = from >= 0 ? *(*this)[from] : value;
}

template<typename T> void MemPtr<T>::removeLast()const
{
   switch(this->_mode)
   {
      case Base::MEMS: this->mems().removeLast(); return;
      case Base::MEMC: this->memc().removeLast(); return;
      case Base::MEMT: this->memt().removeLast(); return;
      case Base::MEMB: this->memb().removeLast(); return;
      case Base::MEMX: this->memx().removeValid(this->memx().elms() - 1, false); return;
      case Base::MEML: this->meml().removeLast(); return;
   }
   if(this->_elms) ContainerExit("'MemPtr.removeLast' does not support PTR mode");
}

} // namespace TG
