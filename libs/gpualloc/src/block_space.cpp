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
   bySize_.erase({range->second, range->first});
   byOffset_.erase(range);
}

// Best fit: the smallest free range that still holds the request once its start is aligned.
std::optional<uint64_t> BlockSpace::take(const uint64_t size, const uint64_t alignment)
{
   for(auto it = bySize_.lower_bound({size, 0}); it != bySize_.end(); ++it)
   {
      const auto [length, start] = *it;
      const uint64_t placed = alignUp(start, alignment);
      if(placed + size > start + length) continue;
      const uint64_t tail = start + length - placed - size;
      if(placed == start && tail > 0)
         moveFree(start, placed + size, tail); // the common case: taken from the front, no node is made
      else
      {
         eraseFree(byOffset_.find(start));
         if(placed > start) insertFree(start, placed - start);
         if(tail > 0) insertFree(placed + size, tail);
      }
      used_ += size;
      return placed;
   }
   return std::nullopt;
}

void BlockSpace::moveFree(const uint64_t from, const uint64_t offset, const uint64_t size)
{
   auto range = byOffset_.extract(from);
   auto order = bySize_.extract({range.mapped(), from});
   range.key()    = offset;
   range.mapped() = size;
   order.value()  = {size, offset};
   byOffset_.insert(std::move(range));
   bySize_.insert(std::move(order));
}

void BlockSpace::give(uint64_t offset, uint64_t size)
{
   used_ -= size;
   auto next = byOffset_.lower_bound(offset);
   const bool joinsNext = next != byOffset_.end() && offset + size == next->first;
   const bool joinsPrevious = next != byOffset_.begin() && std::prev(next)->first + std::prev(next)->second == offset;
   if(joinsNext != joinsPrevious) // one neighbour grows in place: no node is made
   {
      if(joinsNext) moveFree(next->first, offset, size + next->second);
      else
      {
         const auto previous = std::prev(next);
         moveFree(previous->first, previous->first, previous->second + size);
      }
      return;
   }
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
