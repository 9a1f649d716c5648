/*
 * Stores elements in equally sized heap blocks reached through a pointer table, so growth
 * reallocates the table while the elements stay at their addresses. setNum has reserve supply the
 * blocks before it runs the constructors, and New, addNum and clear are built on it. Memory is
 * given back only by del and keepFirstBlock, and both destroy the elements first.
 */
#include "Memory/Memb.h"

#include "Memory/Mem.h"
#include "Misc/Numeric.h"

#include <bit>
#include <cstring>

namespace TG {

// The shift is derived from the rounded block size, which is ready by then because members
// initialize in declaration order.
MembCore::MembCore(Int elm_size, Int block_elms, ElmFunc new_callback, ElmFunc del_callback)
   : _elm_size(elm_size), _block_elms(CeilPow2(UInt(block_elms < 0 ? 0 : block_elms))),
     _block_shift(std::countr_zero(_block_elms)), _new_callback(new_callback), _del_callback(del_callback) {}

void MembCore::replaceClass(Int elm_size, ElmFunc new_callback, ElmFunc del_callback)
{
   // The old elements need the old size and destructor callback, so they go before the fields
   // change.
   del();
   _elm_size     = elm_size;
   _new_callback = new_callback;
   _del_callback = del_callback;
}

void MembCore::reserve(Int n)
{
   if(n <= 0) return;
   // Rounds up to whole blocks: with 32 per block, 65 elements give (64 + 32) >> 5 = 3, which the
   // power of two below turns into 4.
   const UInt needed = (UInt(n) - 1 + _block_elms) >> _block_shift;
   if(needed <= UInt(_blocks)) return;
   if(!_elm_size)
      ContainerExit("Attempting to create an object of zero size in 'Memb' container.\n"
                    "The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
   const Int target = Int(CeilPow2(needed));
   MemRealloc(_block_table, Long(target) * Long(sizeof(Ptr)), Long(_blocks) * Long(sizeof(Ptr)));
   for(; _blocks < target; _blocks++) _block_table[_blocks] = MemAlloc(blockBytes());
}

void MembCore::setNum(Int n)
{
   if(n < 0) n = 0;
   if(n > _elms)
   {
      reserve(n);
      const Int old = _elms;
      _elms = n; // callbacks already see the new count
      if(_new_callback) for(Int i = old; i < n; i++) _new_callback(elm(i));
   }
   else if(n < _elms)
   {
      // The count drops after the callbacks, so they still see the old one.
      if(_del_callback) for(Int i = _elms - 1; i >= n; i--) _del_callback(elm(i));
      _elms = n;
   }
}

Ptr MembCore::New()
{
   if(_elms == INT_MAX_) ContainerExit("'Memb.addNum' size too big");
   setNum(_elms + 1);
   return elm(_elms - 1);
}

Int MembCore::addNum(Int n)
{
   if(n < 0) n = 0;
   const Int  first = _elms;
   const Long total = Long(_elms) + n;
   if(total > INT_MAX_) ContainerExit("'Memb.addNum' size too big");
   setNum(Int(total));
   return first;
}

void MembCore::removeLast()
{
   if(!_elms) return;
   if(_del_callback) _del_callback(elm(_elms - 1));
   _elms--;
}

void MembCore::clear() { setNum(0); }

void MembCore::del()
{
   clear();
   for(Int b = _blocks - 1; b >= 0; b--) MemFree(_block_table[b]);
   MemFree(_block_table);
   _blocks = 0;
}

void MembCore::keepFirstBlock()
{
   clear();
   if(_blocks <= 1) return;
   for(Int b = _blocks - 1; b >= 1; b--) MemFree(_block_table[b]);
   MemRealloc(_block_table, Long(sizeof(Ptr)), Long(_blocks) * Long(sizeof(Ptr)));
   _blocks = 1;
}

void MembCore::copyTo(Ptr dest)const
{
   if(!_elms || !dest) return;
   auto *to = static_cast<Byte *>(dest);
   // 70 elements in blocks of 32 make 70 >> 5 = 2 full copies, and 70 & 31 = 6 elements remain for
   // the partial one.
   const Int full = Int(UInt(_elms) >> _block_shift);
   for(Int b = 0; b < full; b++, to += blockBytes()) std::memcpy(to, _block_table[b], size_t(blockBytes()));
   const Int rest = Int(UInt(_elms) & (_block_elms - 1));
   if(rest) std::memcpy(to, _block_table[full], size_t(rest) * size_t(_elm_size));
}

} // namespace TG
