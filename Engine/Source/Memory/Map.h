#pragma once
// Map: the associative container. A sorted array of pointers to elements kept in a Memx,
// searched by binary search with a compare callback (no hashing); an element keeps its address
// from creation to removal. Asking for an absent key creates the element and lets a create
// callback fill it; what a failed create leaves is the map's mode. An element is its data part,
// the key after it and an Int flags word last.
#include "Memory/Memx.h"
#include "Misc/Sync.h"

#include <algorithm>

namespace TG {

enum MAP_MODE : Byte {                               // what get does with an absent key
   MAP_CREATE_OR_EXIT,                               // create; a failure ends the program in the public get
   MAP_CREATE_OR_NULL,                               // create; a failure leaves nothing and gives null
   MAP_CREATE_OR_DUMMY,                              // create; a failure keeps the element as a dummy
   MAP_FIND_ONLY,                                    // never create
   MAP_ALWAYS_DUMMY,                                 // a dummy, create is not called
};

enum MAP_ELM_FLAG : Int {
   MAP_ELM_DUMMY    = 1,                             // made without a successful create
   MAP_ELM_CREATING = 2,                             // in the order, its create has not returned: absent to find and get
};

using MapFunc        = void (*)();                   // a callback kept without its type; its call restores it
using MapCompareCall = Int  (*)(MapFunc compare, CPtr key, CPtr elm_key);
using MapCreateCall  = Bool (*)(MapFunc create, Ptr elm, CPtr key, Ptr user);
using MapCopyKey     = void (*)(Ptr elm_key, CPtr key);

struct MapClass {                                    // an element type
   Int     key_offset;                               // also the size of the data part
   Int     flag_offset;                              // the key runs up to here
   Int     elm_align;
   ElmFunc new_callback, del_callback;               // build and release the data and the key
};

struct MapCore {                                     // the untyped map that Map<KEY, DATA> works on
   MapCore(const MapClass &type, MapFunc compare, MapCompareCall compare_call, MapFunc create, MapCreateCall create_call,
           MapCopyKey copy_key, Ptr user, Int block_elms, MAP_MODE mode);
   MapCore(const MapCore &) = delete;
   MapCore &operator=(const MapCore &) = delete;
  ~MapCore() { del(); }

   MAP_MODE mode ()const { return _mode; }
   Int      elms ()const { return _elms; }
   Ptr      elm  (Int i)const { return _order[i]; }  // in key order, unchecked
   CPtr     key  (Int i)const { return static_cast<const Byte *>(_order[i]) + _key_offset; }
   Int      flags(CPtr elm)const;                    // MAP_ELM_FLAG bits

   Ptr  binarySearch(CPtr key, Int &index)const;     // the element with that key and its position, else null and where it would go; flags not looked at
   Ptr  find        (CPtr key)const;                 // null when absent or being created
   Int  findIndex   (CPtr key)const;                 // -1 when absent or being created
   Ptr  get         (CPtr key);                      // created by the mode on a miss; MAP_CREATE_OR_EXIT ends the program when it gives null
   Ptr  lockedGet   (CPtr key, SyncLock &lock);      // get under the lock; the create callback runs with it held
   void removeAt    (Int i);                         // nothing out of range; the element's destructor runs
   void remove      (CPtr key);
   Bool replaceKey  (CPtr from, CPtr to);            // exchanges which elements carry the keys; false only when neither is present
   void replaceClass(const MapClass &type);          // del, then the new element type
   void del         ();

private:
   Ptr  obtain   (CPtr key);                         // get without the fatal end
   Ptr  newElm   ();
   void insert   (Int at, Ptr elm);
   void takeOut  (Int at);
   Ptr  keyOf    (Ptr elm)const { return static_cast<Byte *>(elm) + _key_offset; }
   Int &flagsOf  (Ptr elm)const { return *reinterpret_cast<Int *>(static_cast<Byte *>(elm) + _flag_offset); }
   void setClass (const MapClass &type);

   MAP_MODE       _mode;
   Int            _elms = 0;
   Int            _key_offset;
   Int            _flag_offset;
   Ptr           *_order = nullptr;                  // its capacity is always that of _elements' order
   MemxCore       _elements;
   Ptr            _user;
   MapFunc        _compare;
   MapCompareCall _compare_call;
   MapFunc        _create;                           // null: creation always succeeds
   MapCreateCall  _create_call;
   MapCopyKey     _copy_key;
};

// ---------------------------------------------------------------------------------------------
// typed element layout and callbacks

template<typename KEY, typename DATA> constexpr Int MapKeyOffset  = Int((sizeof(DATA) + alignof(KEY) - 1) / alignof(KEY) * alignof(KEY));
template<typename KEY, typename DATA> constexpr Int MapFlagOffset = Int((MapKeyOffset<KEY, DATA> + sizeof(KEY) + alignof(Int) - 1) / alignof(Int) * alignof(Int));

template<typename KEY, typename DATA> void MapElmNew(Ptr elm)
{
   new(elm) DATA;
   new(static_cast<Byte *>(elm) + MapKeyOffset<KEY, DATA>) KEY;
}

template<typename KEY, typename DATA> void MapElmDel(Ptr elm)
{
   reinterpret_cast<KEY *>(static_cast<Byte *>(elm) + MapKeyOffset<KEY, DATA>)->~KEY();
   static_cast<DATA *>(elm)->~DATA();
}

template<typename KEY, typename DATA> constexpr MapClass MapClassOf()
{
   constexpr Int align = Int(std::max({alignof(DATA), alignof(KEY), alignof(Int)}));
   return {MapKeyOffset<KEY, DATA>, MapFlagOffset<KEY, DATA>, align, &MapElmNew<KEY, DATA>, &MapElmDel<KEY, DATA>};
}

template<typename KEY> Int MapCompareKeys(MapFunc compare, CPtr key, CPtr elm_key)
{
   return reinterpret_cast<Int (*)(const KEY &, const KEY &)>(compare)(*static_cast<const KEY *>(key), *static_cast<const KEY *>(elm_key));
}

template<typename KEY, typename DATA> Bool MapCreateElm(MapFunc create, Ptr elm, CPtr key, Ptr user)
{
   return reinterpret_cast<Bool (*)(DATA &, const KEY &, Ptr)>(create)(*static_cast<DATA *>(elm), *static_cast<const KEY *>(key), user);
}

template<typename KEY> void MapAssignKey(Ptr elm_key, CPtr key) { *static_cast<KEY *>(elm_key) = *static_cast<const KEY *>(key); }

// ---------------------------------------------------------------------------------------------

template<typename KEY, typename DATA> struct Map : MapCore {
   using KeyCompare = Int  (*)(const KEY &a, const KEY &b);           // < 0: a sorts before b, 0: equal
   using Creator    = Bool (*)(DATA &data, const KEY &key, Ptr user); // false: the element could not be made

   explicit Map(KeyCompare compare, Creator create = nullptr, Ptr user = nullptr, Int block_elms = 64, MAP_MODE mode = MAP_CREATE_OR_EXIT)
      : MapCore(MapClassOf<KEY, DATA>(), reinterpret_cast<MapFunc>(compare), &MapCompareKeys<KEY>, reinterpret_cast<MapFunc>(create),
                &MapCreateElm<KEY, DATA>, &MapAssignKey<KEY>, user, block_elms, mode) {}

   DATA      &operator[](Int i)const { return *static_cast<DATA *>(elm(i)); }      // in key order, unchecked
   const KEY &key       (Int i)const { return *static_cast<const KEY *>(MapCore::key(i)); }
   Int        flags     (const DATA &data)const { return MapCore::flags(&data); }

   DATA *binarySearch(const KEY &key, Int &index)const { return static_cast<DATA *>(MapCore::binarySearch(&key, index)); }
   DATA *find        (const KEY &key)const { return static_cast<DATA *>(MapCore::find(&key)); }
   Int   findIndex   (const KEY &key)const { return MapCore::findIndex(&key); }
   DATA *get         (const KEY &key)      { return static_cast<DATA *>(MapCore::get(&key)); }
   void  remove      (const KEY &key)      { MapCore::remove(&key); }
   Bool  replaceKey  (const KEY &from, const KEY &to) { return MapCore::replaceKey(&from, &to); }

   template<typename DATA2> void replaceClass() { static_assert(std::is_base_of_v<DATA, DATA2>); MapCore::replaceClass(MapClassOf<KEY, DATA2>()); } // DATA2 starts with its DATA part
};

template<typename KEY, typename DATA> struct LockedMap : Map<KEY, DATA> { // shared between threads: find, remove and iteration under its lock
   using Map<KEY, DATA>::Map;
  ~LockedMap() { ScopedSyncLock hold(lock); Map<KEY, DATA>::del(); }

   DATA *lockedGet(const KEY &key) { return static_cast<DATA *>(MapCore::lockedGet(&key, lock)); }
   void  del      ()               { ScopedSyncLock hold(lock); Map<KEY, DATA>::del(); }
   template<typename DATA2> void replaceClass() { ScopedSyncLock hold(lock); Map<KEY, DATA>::template replaceClass<DATA2>(); }

   SyncLock lock;
};

} // namespace TG
