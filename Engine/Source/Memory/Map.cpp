#include "Memory/Map.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Numeric.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {
namespace {

[[noreturn]] void CreateFailed() { FatalExit("Can't create object in 'Map' from key"); }

} // namespace

MapCore::MapCore(const MapClass &type, MapCompare compare, MapFunc create, MapCreateCall create_call, MapCopyKey copy_key,
                 Ptr user, Int block_elms, MAP_MODE mode, Int mirror_size, MapKeyBytes key_bytes)
   : _mirror_size(mirror_size), _shared(key_bytes ? 0 : -1), _key_bytes(key_bytes), _mode(mode), _elements(type.flag_offset + 4, type.elm_align, block_elms, type.new_callback, type.del_callback), _user(user),
     _compare(compare), _create(create), _create_call(create_call), _copy_key(copy_key)
{
   setClass(type);
}

void MapCore::setClass(const MapClass &type)
{
   _key_offset  = type.key_offset;
   _flag_offset = type.flag_offset;
}

Ptr MapCore::binarySearch(CPtr key, Int &index)const
{
   const Int offset = _key_offset;
   return MapSearch(_order, _elms, [&](CPtr elm) { return _compare(key, static_cast<const Byte *>(elm) + offset); }, index);
}

Ptr MapCore::newElm()
{
   const UInt before = _elements.orderMax();
   Ptr const elm = _elements.New();
   flagsOf(elm) = 0;
   const UInt after = _elements.orderMax();
   if(after != before)
   {
      MemRealloc(_order, Long(after) * Long(sizeof(Ptr)), Long(before) * Long(sizeof(Ptr)));
      if(_mirror_size) MemRealloc(_keys, Long(after) * _mirror_size, Long(before) * _mirror_size);
      if(_key_bytes) MemRealloc(_prefix, Long(after) * Long(sizeof(ULong)), Long(before) * Long(sizeof(ULong)));
   }
   return elm;
}

void MapCore::insert(Int at, Ptr elm)
{
   changed();
   std::memmove(_order + at + 1, _order + at, size_t(_elms - at) * sizeof(Ptr));
   _order[at] = elm;
   if(_mirror_size)
   {
      Byte *const keys = _keys + size_t(at) * size_t(_mirror_size);
      std::memmove(keys + _mirror_size, keys, size_t(_elms - at) * size_t(_mirror_size));
   }
   if(_shared >= 0) std::memmove(_prefix + at + 1, _prefix + at, size_t(_elms - at) * sizeof(ULong));
   _elms++;
   share(at);
   mirror(at);
}

void MapCore::takeOut(Int at)
{
   changed();
   _elms--;
   std::memmove(_order + at, _order + at + 1, size_t(_elms - at) * sizeof(Ptr));
   if(_mirror_size)
   {
      Byte *const keys = _keys + size_t(at) * size_t(_mirror_size);
      std::memmove(keys, keys + _mirror_size, size_t(_elms - at) * size_t(_mirror_size));
   }
   if(_shared >= 0) std::memmove(_prefix + at, _prefix + at + 1, size_t(_elms - at) * sizeof(ULong)); // the shared bytes stay a common start of the rest
}

// The element is in the order while its create runs, so that a create that looks up its own
// key (directly or through other keys) finds nothing and makes nothing twice. That create may
// add other elements, so the position is searched again afterwards.
Ptr MapCore::obtain(CPtr key, Ptr found, Int at)
{
   if(found) return flags(found) & MAP_ELM_CREATING ? nullptr : found;
   if(_mode == MAP_FIND_ONLY) return nullptr;

   Ptr const elm = newElm();
   if(_mode == MAP_ALWAYS_DUMMY)
   {
      flagsOf(elm) = MAP_ELM_DUMMY;
      _copy_key(keyOf(elm), key);
      insert(at, elm);
      return elm;
   }
   flagsOf(elm) = MAP_ELM_CREATING;
   _copy_key(keyOf(elm), key);
   insert(at, elm);
   _creating++;
   const Bool created = !_create || _create_call(_create, elm, keyOf(elm), _user);
   _creating--;
   flagsOf(elm) &= ~MAP_ELM_CREATING;
   if(created) return elm;

   if(binarySearch(key, at)) takeOut(at);
   if(_mode == MAP_CREATE_OR_DUMMY)
   {
      flagsOf(elm) |= MAP_ELM_DUMMY;
      _copy_key(keyOf(elm), key);
      insert(at, elm);
      return elm;
   }
   _elements.removeValid(_elements.validIndex(elm), false);
   return nullptr;
}

Ptr MapCore::made(Ptr elm)const
{
   if(!elm && _mode == MAP_CREATE_OR_EXIT) CreateFailed();
   return elm;
}

void MapCore::removeAt(Int i)
{
   if(UInt(i) >= UInt(_elms)) return;
   Ptr const elm = _order[i];
   takeOut(i);
   _elements.removeValid(_elements.validIndex(elm), false);
}

Bool MapCore::removeElm(CPtr elm)
{
   if(!elm) return false;
   Int at;
   if(binarySearch(static_cast<const Byte *>(elm) + _key_offset, at) != elm) return false;
   removeAt(at);
   return true;
}

Ptr MapCore::getElm(CPtr key)
{
   Int at;
   Ptr const found = binarySearch(key, at);
   return made(obtain(key, found, at));
}

Bool MapCore::replaceKey(CPtr from, CPtr to)
{
   Int a, b;
   Ptr const A = binarySearch(from, a);
   Ptr const B = binarySearch(to, b);
   if(A && B)
   {
      if(A == B) return true;
      MemSwap(keyOf(A), keyOf(B), _flag_offset - _key_offset);
      _order[a] = B;
      _order[b] = A;
      return true; // each position keeps its key, so the mirror stands
   }
   if(A)
   {
      _copy_key(keyOf(A), to);
      const Int to_at = b > a ? b - 1 : b;
      MoveElement(_order, _elms, a, to_at);
      share(to_at);
      remirror(std::min(a, to_at), std::max(a, to_at));
      return true;
   }
   if(B)
   {
      _copy_key(keyOf(B), from);
      const Int to_at = a > b ? a - 1 : a;
      MoveElement(_order, _elms, b, to_at);
      share(to_at);
      remirror(std::min(b, to_at), std::max(b, to_at));
      return true;
   }
   return false;
}

void MapCore::replaceClass(const MapClass &type)
{
   del();
   setClass(type);
   _elements.replaceClass(type.flag_offset + 4, type.elm_align, type.new_callback, type.del_callback);
}

void MapCore::del()
{
   _elms = 0; // no destructor that looks into the map sees the elements it is destroying
   _elements.del();
   MemFree(_order);
   MemFree(_keys);
   MemFree(_prefix);
   MemFree(_index);
   _index_size = 0;
   changed();
   _shared = _key_bytes ? 0 : -1;
}

// Made after about an eighth of the keys' count in searches without a change, which pays for the
// pass over the keys; counts lost to searches on other threads only delay it.
void MapCore::staleSearch()const
{
   const Int searches = _index_searches.load(std::memory_order_relaxed) + 1;
   _index_searches.store(searches, std::memory_order_relaxed);
   if(searches < _elms / 8) return;
   Int expected = MAP_INDEX_STALE;
   if(!_index_state.compare_exchange_strong(expected, MAP_INDEX_BUILDING, std::memory_order_relaxed)) return;
   _index_state.store(makeIndex() ? MAP_INDEX_READY : MAP_INDEX_NONE, std::memory_order_release);
}

// Buckets of equal value ranges, about one per two keys. The keys' values must not fall along the
// order, read either signed or unsigned, and no bucket may hold more than a short search's keys.
Bool MapCore::makeIndex()const
{
   constexpr Int MostInBucket = 64;
   const Int n = _elms, size = _mirror_size;
   const auto value = [&](Int i, Bool is_signed) { return MapKeyValue(_keys + size_t(i) * size_t(size), size, is_signed); };
   const auto rises = [&](Bool is_signed) {
      for(Int i = 1; i < n; i++)
         if(is_signed ? Long(value(i, true)) < Long(value(i - 1, true)) : value(i, false) < value(i - 1, false)) return false;
      return true;
   };
   if(n < 2 || !size) return false;
   const Bool is_signed = rises(true);
   if(!is_signed && !rises(false)) return false;
   const ULong min = value(0, is_signed), span = value(n - 1, is_signed) - min;
   Int shift = 0;
   const ULong buckets = ULong(CeilPow2(UInt(n / 2)));
   while((span >> shift) >= buckets) shift++;
   const Int count = Int(span >> shift) + 1;
   if(count + 1 > _index_size)
   {
      MemFree(_index);
      _index = static_cast<Int *>(MemAlloc(Long(count + 1) * Long(sizeof(Int))));
      _index_size = count + 1;
   }
   Int b = 0, largest = 0;
   for(Int i = 0; i < n; i++)
   {
      const Int own = Int((value(i, is_signed) - min) >> shift);
      while(b <= own) _index[b++] = i;
      largest = std::max(largest, i - _index[own] + 1);
   }
   while(b <= count) _index[b++] = n;
   if(largest > MostInBucket) return false;
   _index_signed = is_signed;
   _index_min    = min;
   _index_span   = span;
   _index_shift  = shift;
   return true;
}

void MapCore::remirror(Int from, Int to)
{
   changed();
   for(Int i = from; i <= to; i++) mirror(i);
}

void MapCore::mirror(const Int at)
{
   if(_mirror_size) std::memcpy(_keys + size_t(at) * size_t(_mirror_size), keyOf(_order[at]), size_t(_mirror_size));
   if(_shared >= 0)
   {
      Int length;
      CChar8 *const bytes = _key_bytes(keyOf(_order[at]), length);
      if(!MapPrefixOf(bytes, length, _shared, _prefix[at])) _shared = -1; // for good: searches compare keys from now on
   }
}

// Every key has at least the shared bytes, so a key shortens them to what it has in common with
// any other one; the prefixes are then taken again from the new offset.
void MapCore::share(const Int at)
{
   if(_shared < 0) return;
   Int length;
   CChar8 *const bytes = _key_bytes(keyOf(_order[at]), length);
   if(_elms == 1) { _shared = length; return; }
   Int other_length;
   CChar8 *const other = _key_bytes(keyOf(_order[at ? 0 : 1]), other_length);
   const Int limit = std::min(_shared, length);
   Int same = 0;
   while(same < limit && bytes[same] == other[same]) same++;
   if(same == _shared) return;
   _shared = same;
   for(Int i = 0; i < _elms && _shared >= 0; i++) if(i != at) mirror(i);
}

} // namespace TG
