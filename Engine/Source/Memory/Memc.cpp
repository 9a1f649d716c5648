/*
 * Keeps elements of a run-time size in one contiguous buffer, with callbacks doing the
 * construction and destruction. Growth allocates a new buffer, copies the bytes and frees the old
 * one without running callbacks, so addresses taken from elm are stale afterwards and element
 * types must tolerate being moved as bytes. The same holds for the shifts in NewAt, remove and
 * removeFirst.
 */
#include "Memory/Memc.h"

#include "Memory/Mem.h"
#include "Misc/Numeric.h"

#include <cstring>
#include <utility>

namespace TG {
namespace {

[[noreturn]] void ZeroSizeExit()
{
   ContainerExit("Attempting to create an object of zero size in 'Memc' container.\n"
                 "The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
}

} // namespace

MemcCore::MemcCore(UInt elm_size, ElmFunc new_callback, ElmFunc del_callback)
   : _elm_size(elm_size), _new_callback(new_callback), _del_callback(del_callback) {}

void MemcCore::replaceClass(UInt elm_size, ElmFunc new_callback, ElmFunc del_callback)
{
   // Must come first: it destroys the old elements with the old size and callback.
   del();
   _elm_size     = elm_size;
   _new_callback = new_callback;
   _del_callback = del_callback;
}

void MemcCore::constructRange(Int from, Int to)
{
   if(from >= to) return;
   if(!_new_callback)
   {
      std::memset(elm(from), 0, size_t(to - from) * _elm_size);
      return;
   }
   for(Int i = from; i < to; i++) _new_callback(elm(i));
}

void MemcCore::destroyRange(Int from, Int to)
{
   if(!_del_callback) return;
   for(Int i = to - 1; i >= from; i--) _del_callback(elm(i));
}

void MemcCore::reserve(Int n)
{
   // Compared as Long because the capacity can reach 2^31, beyond Int; a zero or negative n
   // returns here too.
   if(Long(n) <= Long(_max_elms)) return;
   if(!_elm_size) ZeroSizeExit();
   const UInt capacity = CeilPow2(UInt(n));
   Ptr fresh = AllocElms(capacity, _elm_size);
   if(_elms) std::memcpy(fresh, _data, size_t(_elms) * _elm_size);
   MemFree(_data);
   _data     = fresh;
   _max_elms = capacity;
}

void MemcCore::reserveAdd(Int n)
{
   const Long total = Long(_elms) + n;
   if(total <= 0) return;
   if(total > INT_MAX_) ContainerExit("'Memc.reserveAdd' size too big");
   reserve(Int(total));
}

void MemcCore::setNum(Int n)
{
   if(n < 0) n = 0;
   if(n > _elms)
   {
      reserve(n);
      const Int old = _elms;
      _elms = n; // callbacks already see the new count
      constructRange(old, n);
   }
   else if(n < _elms)
   {
      destroyRange(n, _elms);
      _elms = n;
   }
}

void MemcCore::setNumDiscard(Int n)
{
   if(n < 0) n = 0;
   if(UInt(n) <= _max_elms)
   {
      setNum(n);
      return;
   }
   // Reached only when n exceeds the capacity; a smaller n went through setNum above and kept the
   // leading elements.
   clear();
   reserve(n); // nothing left to copy
   _elms = n;
   constructRange(0, n);
}

Ptr MemcCore::New()
{
   if(_elms == INT_MAX_) ContainerExit("'Memc.addNum' size too big");
   setNum(_elms + 1);
   return elm(_elms - 1);
}

Ptr MemcCore::NewAt(Int i)
{
   if(i < 0) i = 0; else if(i > _elms) i = _elms;
   if(_elms == INT_MAX_) ContainerExit("'Memc.NewAt' size too big");
   const Int    old  = _elms;
   const size_t size = _elm_size;
   // A full buffer is copied in two parts so that the tail moves once: inserting at 1 among 4
   // copies element 0, then elements 1 to 3 to index 2 onwards.
   if(UInt(old) + 1 > _max_elms)
   {
      if(!_elm_size) ZeroSizeExit();
      const UInt capacity = CeilPow2(UInt(old) + 1);
      auto *fresh = static_cast<Byte *>(AllocElms(capacity, size));
      if(i) std::memcpy(fresh, _data, size_t(i) * size);
      if(old > i) std::memcpy(fresh + size_t(i + 1) * size, elm(i), size_t(old - i) * size);
      MemFree(_data);
      _data     = fresh;
      _max_elms = capacity;
   }
   else if(old > i) std::memmove(elm(i + 1), elm(i), size_t(old - i) * size);
   _elms = old + 1;
   constructRange(i, i + 1);
   return elm(i);
}

void MemcCore::remove(Int i, Bool keep_order)
{
   // The unsigned comparison also rejects negative indexes.
   if(UInt(i) >= UInt(_elms)) return;
   if(_del_callback) _del_callback(elm(i));
   const Int last = _elms - 1;
   // Removing index 1 of 5 shifts 4 - 1 = 3 elements down in order, or copies just element 4 into
   // the gap. The vacated last slot gets no destructor call, since its element lives on at the new
   // place.
   if(i < last)
   {
      if(keep_order) std::memmove(elm(i), elm(i + 1), size_t(last - i) * _elm_size);
      else           std::memcpy (elm(i), elm(last),  _elm_size);
   }
   _elms = last;
}

void MemcCore::removeLast()
{
   if(!_elms) return;
   if(_del_callback) _del_callback(elm(_elms - 1));
   _elms--;
}

void MemcCore::removeFirst(Int n)
{
   if(n < 1 || !_elms) return;
   // Clamped so that asking for more than the count empties the array.
   const Int removed = n < _elms ? n : _elms;
   destroyRange(0, removed);
   const Int rest = _elms - removed;
   // Source and destination may overlap, hence memmove.
   if(rest) std::memmove(_data, elm(removed), size_t(rest) * _elm_size);
   _elms = rest;
}

void MemcCore::clear()
{
   destroyRange(0, _elms);
   _elms = 0;
}

void MemcCore::del()
{
   clear();
   MemFree(_data);
   _max_elms = 0;
}

void MemcCore::swap(MemcCore &other)
{
   // Size and callbacks travel with the buffer, as its elements were built with them.
   std::swap(_elms, other._elms);
   std::swap(_elm_size, other._elm_size);
   std::swap(_max_elms, other._max_elms);
   std::swap(_data, other._data);
   std::swap(_new_callback, other._new_callback);
   std::swap(_del_callback, other._del_callback);
}

void MemcCore::sort(CompareFunc compare) { Sort(_data, _elms, Int(_elm_size), compare); }
void MemcCore::sort(CompareUserFunc compare, CPtr user) { SortUser(_data, _elms, Int(_elm_size), compare, user); }

} // namespace TG
