#pragma once
// The ranges of one device-memory block, placed two-level segregated fit (TLSF): free ranges sit
// in lists by size class (a power of two split into 16 steps), found through two bitmaps in
// constant time; a freed range merges with its free neighbours, so an empty block is one range.
// Range records are reused, so placing and freeing allocate nothing in the steady state.
#include <cstdint>
#include <optional>
#include <vector>

namespace gpualloc {

class BlockSpace {
public:
   struct Placement { uint64_t offset; uint32_t range; }; // range: the record give() takes back

   explicit BlockSpace(uint64_t size);

   std::optional<Placement> take (uint64_t size, uint64_t alignment); // none when nothing fits
   void                     give (uint32_t range);                    // a range take() returned, back to the free space
   bool                     empty()const { return used_ == 0; }
   uint64_t                 size ()const { return size_; }

private:
   static constexpr uint32_t None = UINT32_MAX, Steps = 16, StepBits = 4, Classes = 64;

   struct Range {
      uint64_t offset, size;
      uint32_t before, after;        // neighbours in the block, None at its ends
      uint32_t previousFree, nextFree;
      bool     free;
   };

   uint64_t              size_;
   uint64_t              used_ = 0;
   std::vector<Range>    ranges_;
   std::vector<uint32_t> spare_;                 // indices of unused records
   uint32_t              heads_[Classes * Steps]; // first free range per size class and step
   uint64_t              classMap_ = 0;           // bit c: some step of class c has a free range
   uint16_t              stepMap_[Classes] = {};  // bit s: step s of the class has a free range

   static uint32_t listOf  (uint64_t size);       // the list a free range of this size sits in
   uint32_t        firstAtOrAbove(uint32_t list)const; // first non-empty list from this one up, None if none
   uint32_t        newRange(uint64_t offset, uint64_t size, uint32_t before, uint32_t after, bool free);
   void            link    (uint32_t range);      // into its free list
   void            unlink  (uint32_t range);      // out of its free list
   bool            fits    (uint32_t range, uint64_t size, uint64_t alignment)const;
   Placement       split   (uint32_t range, uint64_t size, uint64_t alignment);
};

inline uint64_t alignUp  (const uint64_t value, const uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
inline uint64_t alignDown(const uint64_t value, const uint64_t alignment) { return value / alignment * alignment; }

} // namespace gpualloc
