#pragma once
// The free ranges of one device-memory block: best-fit placement, and freed ranges merged with
// their free neighbours so that a block that holds nothing is one free range again.
#include <cstdint>
#include <map>
#include <optional>

namespace gpualloc {

class BlockSpace {
public:
   explicit BlockSpace(uint64_t size);

   std::optional<uint64_t> take   (uint64_t size, uint64_t alignment); // offset of the placed range, none when nothing fits
   void                    give   (uint64_t offset, uint64_t size);    // a range take returned, back to the free space
   bool                    empty  ()const { return used_ == 0; }
   uint64_t                size   ()const { return size_; }

private:
   uint64_t                                     size_;
   uint64_t                                     used_ = 0;
   std::map<uint64_t, uint64_t>                 byOffset_; // free range start -> length
   std::multimap<uint64_t, uint64_t>            bySize_;   // free range length -> start

   void insertFree(uint64_t offset, uint64_t size);
   void eraseFree (std::map<uint64_t, uint64_t>::iterator range);
};

inline uint64_t alignUp  (const uint64_t value, const uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
inline uint64_t alignDown(const uint64_t value, const uint64_t alignment) { return value / alignment * alignment; }

} // namespace gpualloc
