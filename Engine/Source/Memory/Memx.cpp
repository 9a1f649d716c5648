/*
 * Elements sit in slots that keep their address, while one list of slot indices gives the order
 * and a stack of indices holds the released slots. The last four bytes of a slot point back into
 * whichever list holds it, so a change to the order must also rewrite the back-indices of the
 * positions it touched. Through that link an address becomes a position without a search of the
 * order.
 */
#include "Memory/Memx.h"

#include <cstring>

namespace TG {

namespace {
constexpr UInt FreeBit = 0x80000000u; // marks the back-index of a released slot
}

Int MemxCore::SlotSize(Int elm_size, Int elm_align)
{
   // The back-index follows the element bytes; the slot is padded to the element's alignment
   // so that every slot of a block starts aligned.
   const Int bytes = elm_size + 4;
   if(elm_size <= 0 || elm_align <= 1) return bytes;
   // A 16-byte element aligned to 16 needs 20 bytes and gets a slot of 32, with the back-index in
   // bytes 28 to 31.
   return (bytes + elm_align - 1) / elm_align * elm_align;
}

MemxCore::MemxCore(Int elm_size, Int elm_align, Int block_elms, ElmFunc new_callback, ElmFunc del_callback)
   : _slots(SlotSize(elm_size, elm_align), block_elms, nullptr, nullptr), _valid(4), _free(4),
     _new_callback(new_callback), _del_callback(del_callback) {}

void MemxCore::replaceClass(Int elm_size, Int elm_align, ElmFunc new_callback, ElmFunc del_callback)
{
   // Must come first: the old elements need the old delete callback and the old slot size.
   del();
   _slots.replaceClass(SlotSize(elm_size, elm_align), nullptr, nullptr);
   _new_callback = new_callback;
   _del_callback = del_callback;
}

Int MemxCore::backIndex(Int slot)const
{
   Int index;
   // Copied as bytes because the index can be unaligned: a 5-byte element with alignment 1 puts it
   // at offset 5.
   std::memcpy(&index, static_cast<const Byte *>(_slots.elm(slot)) + slotSize() - 4, 4);
   return index;
}

void MemxCore::setBackIndex(Int slot, Int index)
{
   std::memcpy(static_cast<Byte *>(_slots.elm(slot)) + slotSize() - 4, &index, 4);
}

Ptr MemxCore::New()
{
   Int slot;
   if(const Int released = _free.elms())
   {
      slot = *static_cast<const Int *>(_free.elm(released - 1)); // the most recently released first
      _free.removeLast();
   }
   else
   {
      slot = _slots.elms();
      _slots.New(); // fatal "'Memb.addNum' size too big" at INT_MAX slots
   }
   const Int position = elms();
   *static_cast<Int *>(_valid.New()) = slot; // fatal "'Memc.addNum' size too big" at INT_MAX elements
   setBackIndex(slot, position);

   Ptr const element = _slots.elm(slot);
   if(_new_callback) _new_callback(element);
   else if(slotSize() == 4)
      ContainerExit("Attempting to create an object of zero size in 'Memx' container.\n"
                    "The container is not initialized or it is abstract and 'replaceClass' hasn't been called.");
   return element;
}

void MemxCore::removeValid(Int i, Bool keep_order)
{
   if(UInt(i) >= UInt(elms())) return;
   const Int slot = slotAt(i);
   if(_del_callback)
   {
      _del_callback(_slots.elm(slot));
      i = backIndex(slot); // the callback may have reordered the elements
   }
   const Int released = _free.elms();
   *static_cast<Int *>(_free.New()) = slot;
   // Bit 31 makes the value negative as an Int, so validIndex rejects a released slot; stack
   // position 2 is stored as 0x80000002.
   setBackIndex(slot, Int(UInt(released) | FreeBit));

   _valid.remove(i, keep_order);
   // Keeping the order shifts every later position; otherwise just the element that filled the gap
   // gets a new one.
   if(keep_order)
      for(Int k = i; k < elms(); k++) setBackIndex(slotAt(k), k);
   else if(i < elms())
      setBackIndex(slotAt(i), i);
}

Int MemxCore::validIndex(CPtr elm)const
{
   if(!elm || !elms()) return -1;
   const ULong blockElms = _slots.blockElms();
   const ULong blockSize = blockElms * ULong(slotSize());
   const Int   used      = Int((ULong(_slots.elms()) + blockElms - 1) / blockElms);
   for(Int b = 0; b < used; b++)
   {
      const UIntPtr offset = UIntPtr(elm) - UIntPtr(_slots.block(b));
      // The unsigned difference wraps to a huge value for an address below the block, so one
      // comparison tests both ends.
      if(offset >= blockSize) continue;
      const ULong slot = ULong(b) * blockElms + offset / ULong(slotSize());
      if(slot >= ULong(_slots.elms())) return -1;
      const Int position = backIndex(Int(slot));
      if(position < 0 || position >= elms()) return -1;
      // An address inside an element reaches the same slot but is not its start.
      return this->elm(position) == elm ? position : -1;
   }
   return -1;
}

void MemxCore::setNum(Int n)
{
   if(n < 0) n = 0;
   if(n <= elms())
   {
      for(Int i = elms() - 1; i >= n; i--) removeValid(i, false);
      return;
   }
   _slots.reserve(n);
   _valid.reserve(n);
   while(elms() < n) New();
}

void MemxCore::swapOrder(Int a, Int b)
{
   if(UInt(a) >= UInt(elms()) || UInt(b) >= UInt(elms()) || a == b) return;
   const Int slotA = slotAt(a), slotB = slotAt(b);
   setSlotAt(a, slotB);
   setSlotAt(b, slotA);
   setBackIndex(slotB, a);
   setBackIndex(slotA, b);
}

void MemxCore::moveElm(Int from, Int to)
{
   if(UInt(from) >= UInt(elms()) || to < 0 || to >= from) return;
   // Saved first, since the memmove overwrites this entry; moving 3 to 1 turns a b c d into a d b
   // c.
   const Int moved = slotAt(from);
   std::memmove(_valid.elm(to + 1), _valid.elm(to), size_t(from - to) * 4);
   setSlotAt(to, moved);
   setBackIndex(moved, to);
   for(Int k = to + 1; k <= from; k++) setBackIndex(slotAt(k), k);
}

void MemxCore::clear()
{
   // Walks the order, not the slots: removeValid has already destroyed the elements of released
   // slots.
   if(_del_callback) for(Int i = elms() - 1; i >= 0; i--) _del_callback(elm(i));
   _slots.clear();
   _valid.clear();
   _free.clear();
}

void MemxCore::del()
{
   clear();
   _slots.del();
   _valid.del();
   _free.del();
}

} // namespace TG
