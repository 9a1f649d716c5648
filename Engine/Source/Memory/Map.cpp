#include "Memory/Map.h"

#include "Application/Error.h"
#include "Memory/Mem.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {
namespace {

[[noreturn]] void CreateFailed() { FatalExit("Can't create object in 'Map' from key"); }

} // namespace

MapCore::MapCore(const MapClass &type, MapCompare compare, MapFunc create, MapCreateCall create_call, MapCopyKey copy_key,
                 Ptr user, Int block_elms, MAP_MODE mode)
   : _mode(mode), _elements(type.flag_offset + 4, type.elm_align, block_elms, type.new_callback, type.del_callback), _user(user),
     _compare(compare), _create(create), _create_call(create_call), _copy_key(copy_key)
{
   setClass(type);
}

void MapCore::setClass(const MapClass &type)
{
   _key_offset  = type.key_offset;
   _flag_offset = type.flag_offset;
}

Int MapCore::flags(CPtr elm)const
{
   Int f;
   std::memcpy(&f, static_cast<const Byte *>(elm) + _flag_offset, sizeof(f));
   return f;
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
   if(after != before) MemRealloc(_order, Long(after) * Long(sizeof(Ptr)), Long(before) * Long(sizeof(Ptr)));
   return elm;
}

void MapCore::insert(Int at, Ptr elm)
{
   std::memmove(_order + at + 1, _order + at, size_t(_elms - at) * sizeof(Ptr));
   _order[at] = elm;
   _elms++;
}

void MapCore::takeOut(Int at)
{
   _elms--;
   std::memmove(_order + at, _order + at + 1, size_t(_elms - at) * sizeof(Ptr));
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
   if(!_create || _create_call(_create, elm, keyOf(elm), _user))
   {
      flagsOf(elm) &= ~MAP_ELM_CREATING;
      return elm;
   }

   if(binarySearch(key, at)) takeOut(at);
   flagsOf(elm) &= ~MAP_ELM_CREATING;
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
      return true;
   }
   if(A)
   {
      _copy_key(keyOf(A), to);
      MoveElement(_order, _elms, a, b > a ? b - 1 : b);
      return true;
   }
   if(B)
   {
      _copy_key(keyOf(B), from);
      MoveElement(_order, _elms, b, a > b ? a - 1 : a);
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
}

} // namespace TG
