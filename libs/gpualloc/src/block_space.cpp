#include "block_space.h"

namespace gpualloc {

BlockSpace::BlockSpace(const uint64_t size) : size_(size) { insertFree(0, size); }

void BlockSpace::insertFree(const uint64_t offset, const uint64_t size)
{
   byOffset_.emplace(offset, size);
   bySize_.emplace(size, offset);
}

void BlockSpace::eraseFree(const std::map<uint64_t, uint64_t>::iterator range)
{
   for(auto [it, end] = bySize_.equal_range(range->second); it != end; ++it)
      if(it->second == range->first)
      {
         bySize_.erase(it);
         break;
      }
   byOffset_.erase(range);
}

// Best fit: the smallest free range that still holds the request once its start is aligned.
std::optional<uint64_t> BlockSpace::take(const uint64_t size, const uint64_t alignment)
{
   for(auto it = bySize_.lower_bound(size); it != bySize_.end(); ++it)
   {
      const uint64_t start = it->second, length = it->first;
      const uint64_t placed = alignUp(start, alignment);
      if(placed + size > start + length) continue;
      eraseFree(byOffset_.find(start));
      if(placed > start) insertFree(start, placed - start);
      if(placed + size < start + length) insertFree(placed + size, start + length - placed - size);
      used_ += size;
      return placed;
   }
   return std::nullopt;
}

void BlockSpace::give(uint64_t offset, uint64_t size)
{
   used_ -= size;
   auto next = byOffset_.lower_bound(offset);
   if(next != byOffset_.begin())
   {
      const auto previous = std::prev(next);
      if(previous->first + previous->second == offset)
      {
         offset = previous->first;
         size += previous->second;
         eraseFree(previous);
      }
   }
   if(next != byOffset_.end() && offset + size == next->first)
   {
      size += next->second;
      eraseFree(next);
   }
   insertFree(offset, size);
}

} // namespace gpualloc
