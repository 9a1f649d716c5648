/*
 * Tracks which bytes of a block are taken, using one vector of range records that are joined in
 * two ways: to their neighbours in offset order, covering the block without holes, and, while
 * free, into a list chosen by size. take() searches the lists and has split() carve the place out;
 * give() merges the range with free neighbours and lists the result again. A range must leave its
 * list before its size changes, because the size is what identifies the list. Records refer to
 * each other by index, since the vector may move when it grows. Nothing here locks, so callers
 * must serialise access to a block.
 */
#include "block_space.h"

#include <bit>

namespace gpualloc {

BlockSpace::BlockSpace(const uint64_t size) : size_(size)
{
   // Index 0 is a real record, so empty lists need None as their mark. The block then starts as a
   // single free range.
   for(uint32_t &head : heads_) head = None;
   link(newRange(0, size, None, None, true));
}

// Sizes below 16 have a list each; above that, the four bits after the leading one pick the step.
// For 1000 the power is 9 and the step 15, giving list 6 * 16 + 15 = 111, which holds sizes 992 to
// 1023.
uint32_t BlockSpace::listOf(const uint64_t size)
{
   if(size < Steps) return static_cast<uint32_t>(size);
   const uint32_t power = static_cast<uint32_t>(std::bit_width(size)) - 1; // 4..63
   const uint32_t step  = static_cast<uint32_t>(size >> (power - StepBits)) & (Steps - 1);
   return (power - StepBits + 1) * Steps + step;
}

uint32_t BlockSpace::firstAtOrAbove(const uint32_t list)const
{
   const uint32_t sizeClass = list / Steps;
   // Steps below the wanted one are masked off, so a hit stays in the same class; otherwise the
   // lowest non-empty class above serves.
   if(const uint32_t steps = stepMap_[sizeClass] & (0xFFFFu << (list % Steps)) & 0xFFFFu)
      return sizeClass * Steps + static_cast<uint32_t>(std::countr_zero(steps));
   // Shifting a 64-bit value by 64 is undefined, so the last class stops here.
   if(sizeClass + 1 >= Classes) return None;
   const uint64_t classes = classMap_ & (~uint64_t(0) << (sizeClass + 1));
   if(!classes) return None;
   const uint32_t found = static_cast<uint32_t>(std::countr_zero(classes));
   // A class bit is set only while its step map is non-zero, so there is a bit to find.
   return found * Steps + static_cast<uint32_t>(std::countr_zero(static_cast<uint32_t>(stepMap_[found])));
}

// Only fills a record; the caller updates the neighbours and the free list. The push_back may move
// the vector, so no reference into ranges_ may be held across this call.
uint32_t BlockSpace::newRange(const uint64_t offset, const uint64_t size, const uint32_t before, const uint32_t after, const bool free)
{
   const Range range{offset, size, before, after, None, None, free};
   if(spare_.empty())
   {
      ranges_.push_back(range);
      return static_cast<uint32_t>(ranges_.size() - 1);
   }
   const uint32_t index = spare_.back();
   spare_.pop_back();
   ranges_[index] = range;
   return index;
}

void BlockSpace::link(const uint32_t index)
{
   Range         &range = ranges_[index];
   const uint32_t list  = listOf(range.size);
   range.free         = true;
   range.previousFree = None;
   range.nextFree     = heads_[list];
   if(heads_[list] != None) ranges_[heads_[list]].previousFree = index;
   heads_[list] = index;
   stepMap_[list / Steps] |= static_cast<uint16_t>(1u << (list % Steps));
   classMap_ |= uint64_t(1) << (list / Steps);
}

// Finds the list from the current size, so it must run before the size is changed. The list's bit
// goes when its last range leaves, and the class bit when its last step empties.
void BlockSpace::unlink(const uint32_t index)
{
   Range         &range = ranges_[index];
   const uint32_t list  = listOf(range.size);
   if(range.previousFree != None) ranges_[range.previousFree].nextFree = range.nextFree;
   else heads_[list] = range.nextFree;
   if(range.nextFree != None) ranges_[range.nextFree].previousFree = range.previousFree;
   range.free = false;
   if(heads_[list] == None)
   {
      stepMap_[list / Steps] &= static_cast<uint16_t>(~(1u << (list % Steps)));
      if(!stepMap_[list / Steps]) classMap_ &= ~(uint64_t(1) << (list / Steps));
   }
}

// Alignment can use up the room: a range at 100 of 300 bytes, aligned to 256, takes 100 bytes (256
// to 356) but not 200, which would end at 456, past 400.
bool BlockSpace::fits(const uint32_t index, const uint64_t size, const uint64_t alignment)const
{
   const Range &range = ranges_[index];
   return alignUp(range.offset, alignment) + size <= range.offset + range.size;
}

// The free range becomes the placed one; what lies before its aligned start and after its end
// stays free as ranges of their own.
BlockSpace::Placement BlockSpace::split(uint32_t index, const uint64_t size, const uint64_t alignment)
{
   unlink(index);
   const uint64_t placed = alignUp(ranges_[index].offset, alignment);
   // Taking 100 bytes at alignment 256 from the range 100 to 400 leaves a free front of 156 bytes,
   // and a free back of 44 bytes from 356.
   if(const uint64_t gap = placed - ranges_[index].offset)
   {
      const uint32_t front = newRange(ranges_[index].offset, gap, ranges_[index].before, index, true);
      if(ranges_[front].before != None) ranges_[ranges_[front].before].after = front;
      ranges_[index].before = front;
      ranges_[index].offset = placed;
      ranges_[index].size  -= gap;
      link(front);
   }
   if(const uint64_t rest = ranges_[index].size - size)
   {
      const uint32_t back = newRange(placed + size, rest, index, ranges_[index].after, true);
      if(ranges_[back].after != None) ranges_[ranges_[back].after].before = back;
      ranges_[index].after = back;
      ranges_[index].size  = size;
      link(back);
   }
   used_ += size;
   return {placed, index};
}

// First the lists whose every range is large enough (the size rounded up to the next step);
// then the request's own list, whose ranges may or may not be.
std::optional<BlockSpace::Placement> BlockSpace::take(const uint64_t size, const uint64_t alignment)
{
   // A range of size 0 would not raise used_, and empty() would then report a block with a placed
   // range as empty.
   if(size == 0 || size > size_) return std::nullopt;
   const uint32_t power   = size < Steps ? 0 : static_cast<uint32_t>(std::bit_width(size)) - 1;
   // For 1000 this gives 1031, whose list starts at 1024, so every range found is long enough and
   // only alignment can rule it out. A free range of exactly 1000 sits in list 111 and is left to
   // the second search.
   const uint64_t rounded = size < Steps ? size : size + (uint64_t(1) << (power - StepBits)) - 1;
   for(uint32_t list = rounded <= size_ ? firstAtOrAbove(listOf(rounded)) : None; list != None;
       list = list + 1 < Classes * Steps ? firstAtOrAbove(list + 1) : None)
      for(uint32_t index = heads_[list]; index != None; index = ranges_[index].nextFree)
         if(fits(index, size, alignment)) return split(index, size, alignment);
   for(uint32_t index = heads_[listOf(size)]; index != None; index = ranges_[index].nextFree)
      if(fits(index, size, alignment)) return split(index, size, alignment);
   return std::nullopt;
}

// Takes a range once only: its record may be merged away and reused, so the index is void
// afterwards.
void BlockSpace::give(uint32_t index)
{
   used_ -= ranges_[index].size;
   if(const uint32_t before = ranges_[index].before; before != None && ranges_[before].free)
   {
      unlink(before);
      ranges_[before].size += ranges_[index].size;
      ranges_[before].after = ranges_[index].after;
      if(ranges_[before].after != None) ranges_[ranges_[before].after].before = before;
      spare_.push_back(index);
      // The earlier neighbour's record survives, and the merge below must extend that one. Freeing
      // 100 to 300 between free ranges 0 to 100 and 300 to 400 thus ends as one range, 0 to 400.
      index = before;
   }
   if(const uint32_t after = ranges_[index].after; after != None && ranges_[after].free)
   {
      unlink(after);
      ranges_[index].size += ranges_[after].size;
      ranges_[index].after = ranges_[after].after;
      if(ranges_[index].after != None) ranges_[ranges_[index].after].before = index;
      spare_.push_back(after);
   }
   // Comes last, when the size is final, so the range lands in the right list.
   link(index);
}

} // namespace gpualloc
