#pragma once
// Map: the associative container. A sorted array of pointers to elements kept in a Memx,
// searched by binary search with a compare callback (no hashing); an element keeps its address
// from creation to removal. Small plain keys (up to 8 bytes, trivially copyable) are mirrored in
// an array beside the pointers, so a search step reads one array instead of chasing a pointer.
// Keys ordered by their bytes (see MapBytewiseKey) keep 8 of their bytes beside the pointers in
// the same way: those after the bytes every key of the map shares. A large map of mirrored keys
// whose values, read as integers, rise with the order gets a bucket index over those values once
// it has been searched a while without changes, so that a search looks at a few keys only. Asking for an absent key creates the element and lets a create
// callback fill it; what a failed create leaves is the map's mode. An element is its data part,
// the key after it and an Int flags word last.
#include "Memory/Memx.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>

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

using MapFunc       = void (*)();                    // the create callback kept without its type; its call restores it
using MapCompare    = Int  (*)(CPtr key, CPtr elm_key);  // < 0: key sorts before the element's key, 0: equal
using MapCreateCall = Bool (*)(MapFunc create, Ptr elm, CPtr key, Ptr user);
using MapCopyKey    = void (*)(Ptr elm_key, CPtr key);
using MapKeyBytes   = CChar8 *(*)(CPtr key, Int &length); // a bytewise key's bytes, never null

// A compare that orders keys by their bytes, as unsigned bytes one by one with a key sorting
// before its extensions, says so by a specialisation that also gives a key's bytes. Its map then
// searches first by the 8 bytes after those every key shares, read big-endian from an array
// beside the order, and compares keys only where those bytes are equal.
template<typename KEY, Int (*COMPARE)(const KEY &, const KEY &)> struct MapBytewiseKey {
   static constexpr Bool yes = false;
   static CChar8 *bytes(CPtr, Int &length) { length = 0; return ""; }
};

template<> struct MapBytewiseKey<Str8, Compare> {
   static constexpr Bool yes = true;
   static CChar8 *bytes(CPtr key, Int &length)
   {
      const Str8 &text = *static_cast<const Str8 *>(key);
      length = text.length();
      return text.data() ? text.data() : "";
   }
};

struct MapClass {                                    // an element type
   Int     key_offset;                               // also the size of the data part
   Int     flag_offset;                              // the key runs up to here
   Int     elm_align;
   ElmFunc new_callback, del_callback;               // build and release the data and the key
};

// The binary search over the sorted pointers: compare(elm) < 0 when the key sorts before elm.
// Found: the element and its position; else null and the position it would take.
template<typename Compare> Ptr MapSearch(Ptr const *order, Int elms, Compare compare, Int &index)
{
   UInt lo = 0, hi = UInt(elms);
   while(lo < hi)
   {
      const UInt mid = (lo + hi) >> 1;
      const Int  r   = compare(order[mid]);
      if(r < 0) hi = mid;
      else if(r > 0) lo = mid + 1;
      else { index = Int(mid); return order[mid]; }
   }
   index = Int(lo);
   return nullptr;
}

// The same search over mirrored keys, without branches on the compare: the last key not after
// the searched one, then one compare decides.
template<typename KEY, typename Compare> Int MapSearchKeys(const KEY *keys, Int elms, const KEY &key, Compare compare, Int &index)
{
   if(elms <= 0) { index = 0; return -1; }
   const KEY *base = keys;
   for(UInt n = UInt(elms); n > 1;)
   {
      const UInt half = n >> 1;
      base = compare(key, base[half]) >= 0 ? base + half : base;
      n -= half;
   }
   const Int at = Int(base - keys);
   const Int r  = compare(key, *base);
   if(r == 0) { index = at; return at; }
   index = r < 0 ? at : at + 1;
   return -1;
}

// The 8 bytes of a key from offset at as one big-endian number, zeros past its end: for keys that
// share their first at bytes, a smaller number means an earlier key. False when a zero byte lies
// inside the key there, which would read as its end.
inline Bool MapPrefixOf(CChar8 *bytes, Int length, Int at, ULong &prefix)
{
   Byte window[8] = {};
   const Int n = length - at < 8 ? length - at : 8;
   if(n > 0) std::memcpy(window, bytes + at, size_t(n));
   prefix = 0;
   for(Int i = 0; i < 8; i++)
   {
      if(i < n && !window[i]) return false;
      prefix = prefix << 8 | window[i];
   }
   return true;
}

// A mirrored key's bytes as an integer (little-endian, sign-extended when asked); the bucket index
// is over these numbers.
inline ULong MapKeyValue(const Byte *key, Int size, Bool is_signed)
{
   ULong v = 0;
   std::memcpy(&v, key, size_t(size));
   if(is_signed && size < 8)
   {
      const ULong sign = ULong(1) << (size * 8 - 1);
      v = (v ^ sign) - sign;
   }
   return v;
}

constexpr Int MapIndexMin = 512;                     // below this the full search runs mostly in the first cache level

enum MAP_INDEX : Int {                               // the bucket index's state
   MAP_INDEX_STALE,                                  // the keys changed since it was made, or it was never made
   MAP_INDEX_BUILDING,                               // one search is making it; the others do without
   MAP_INDEX_READY,
   MAP_INDEX_NONE,                                   // these keys do not suit one until they change
};

struct MapCore {                                     // the untyped map that Map<KEY, DATA, COMPARE> works on
   MapCore(const MapClass &type, MapCompare compare, MapFunc create, MapCreateCall create_call, MapCopyKey copy_key,
           Ptr user, Int block_elms, MAP_MODE mode, Int mirror_size = 0, MapKeyBytes key_bytes = nullptr);
   MapCore(const MapCore &) = delete;
   MapCore &operator=(const MapCore &) = delete;
  ~MapCore() { del(); }

   MAP_MODE mode ()const { return _mode; }
   Int      elms ()const { return _elms; }
   Ptr      elm  (Int i)const { return _order[i]; }  // in key order, unchecked
   CPtr     key  (Int i)const { return static_cast<const Byte *>(_order[i]) + _key_offset; }
   Int      flags(CPtr elm)const { Int f; std::memcpy(&f, static_cast<const Byte *>(elm) + _flag_offset, sizeof(f)); return f; } // MAP_ELM_FLAG bits

   Ptr  binarySearch(CPtr key, Int &index)const;     // the element with that key and its position, else null and where it would go; flags not looked at
   void removeAt    (Int i);                         // nothing out of range; the element's destructor runs
   Bool removeElm   (CPtr elm);                      // that element, found by its own key; false when it is not in the map
   Ptr  getElm      (CPtr key);                      // Map::get without the key's type: found or made by the mode; null ends the program in MAP_CREATE_OR_EXIT
   Bool replaceKey  (CPtr from, CPtr to);            // exchanges which elements carry the keys; false only when neither is present
   void replaceClass(const MapClass &type);          // del, then the new element type
   void del         ();

protected:
   Int  _flag_offset;
   Bool present(CPtr elm)const { return elm && !(_creating && (flags(elm) & MAP_ELM_CREATING)); } // the flags are read only while a create runs
   Ptr  obtain (CPtr key, Ptr found, Int at);        // get after its search: found, or made by the mode at position at; null when neither
   Ptr  made   (Ptr elm)const;                       // elm; null ends the program in MAP_CREATE_OR_EXIT

   Ptr     *_order = nullptr;                        // its capacity is always that of _elements' order
   Byte    *_keys  = nullptr;                        // mirrored keys in the same order and capacity, when _mirror_size
   Int      _elms  = 0;
   Int      _key_offset;
   Int      _mirror_size;                            // bytes of a mirrored key, 0 when keys are not mirrored
   Int      _creating = 0;                           // elements whose create has not returned
   ULong   *_prefix = nullptr;                       // bytewise keys: each key's 8 bytes from _shared on, in the same order and capacity

   // The bucket index over mirrored keys (MAP_INDEX). Searches of a const map may run on several
   // threads at once, so it is made inside one of them: the search that wins the state from STALE
   // to BUILDING makes it while the others search without it, and READY is published with release
   // order. Only changes, which never run beside searches, set it back to STALE.
   mutable std::atomic<Int> _index_state{MAP_INDEX_STALE};
   mutable std::atomic<Int> _index_searches{0};    // searches since the last change; counted loosely
   mutable Int   *_index = nullptr;                  // bucket b's keys are at positions _index[b] to _index[b + 1]
   mutable Int    _index_size  = 0;                  // entries allocated in _index
   mutable Int    _index_shift = 0;                  // a value's bucket is (value - _index_min) >> _index_shift
   mutable Bool   _index_signed = false;
   mutable ULong  _index_min  = 0, _index_span = 0;   // the first key's value, and the last's less it
   void staleSearch()const;                          // counts a search made without the index; the one that reaches the count makes it
   Bool makeIndex  ()const;                          // false when the keys do not suit one
   void changed    () { _index_state.store(MAP_INDEX_STALE, std::memory_order_relaxed); _index_searches.store(0, std::memory_order_relaxed); }
   Int      _shared = -1;                            // bytes every key begins with; -1 when the prefixes are not kept
   MapKeyBytes _key_bytes;                           // null for keys that are not bytewise

private:
   Ptr  newElm   ();
   void insert   (Int at, Ptr elm);
   void takeOut  (Int at);
   Ptr  keyOf    (Ptr elm)const { return static_cast<Byte *>(elm) + _key_offset; }
   void mirror   (Int at);                           // the key at position at into the mirrored keys and prefixes
   Int &flagsOf  (Ptr elm)const { return *reinterpret_cast<Int *>(static_cast<Byte *>(elm) + _flag_offset); }
   void setClass (const MapClass &type);
   void remirror (Int from, Int to);                 // positions from..to took other elements
   void share    (Int at);                           // the key at position at joins: the shared bytes shrink to it, or the prefixes stop

   MAP_MODE      _mode;
   MemxCore      _elements;
   Ptr           _user;
   MapCompare    _compare;
   MapFunc       _create;                            // null: creation always succeeds
   MapCreateCall _create_call;
   MapCopyKey    _copy_key;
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

template<typename KEY, Int (*COMPARE)(const KEY &, const KEY &)> Int MapCompareKeys(CPtr key, CPtr elm_key)
{
   return COMPARE(*static_cast<const KEY *>(key), *static_cast<const KEY *>(elm_key));
}

template<typename KEY, typename DATA> Bool MapCreateElm(MapFunc create, Ptr elm, CPtr key, Ptr user)
{
   return reinterpret_cast<Bool (*)(DATA &, const KEY &, Ptr)>(create)(*static_cast<DATA *>(elm), *static_cast<const KEY *>(key), user);
}

template<typename KEY> void MapAssignKey(Ptr elm_key, CPtr key) { *static_cast<KEY *>(elm_key) = *static_cast<const KEY *>(key); }

template<typename KEY> constexpr Int MapMirrorSize = std::is_trivially_copyable_v<KEY> && sizeof(KEY) <= 8 ? Int(sizeof(KEY)) : 0;

// ---------------------------------------------------------------------------------------------

// COMPARE(a, b) < 0 when a sorts before b, 0 when equal. It is a template argument so that the
// lookups call it inline.
template<typename KEY, typename DATA, Int (*COMPARE)(const KEY &a, const KEY &b)> struct Map : MapCore {
   using Creator = Bool (*)(DATA &data, const KEY &key, Ptr user); // false: the element could not be made

   explicit Map(Creator create = nullptr, Ptr user = nullptr, Int block_elms = 64, MAP_MODE mode = MAP_CREATE_OR_EXIT)
      : MapCore(MapClassOf<KEY, DATA>(), &MapCompareKeys<KEY, COMPARE>, reinterpret_cast<MapFunc>(create), &MapCreateElm<KEY, DATA>,
                &MapAssignKey<KEY>, user, block_elms, mode, MapMirrorSize<KEY>,
                MapBytewiseKey<KEY, COMPARE>::yes ? &MapBytewiseKey<KEY, COMPARE>::bytes : nullptr) {}

   DATA      &operator[](Int i)const { return *static_cast<DATA *>(elm(i)); }      // in key order, unchecked
   const KEY &key       (Int i)const { return *static_cast<const KEY *>(MapCore::key(i)); }
   Int        flags     (const DATA &data)const { return MapCore::flags(&data); }

   DATA *binarySearch(const KEY &key, Int &index)const { return static_cast<DATA *>(search(key, index)); }
   DATA *find        (const KEY &key)const { Int at; Ptr const elm = search(key, at); return present(elm) ? static_cast<DATA *>(elm) : nullptr; }
   Int   findIndex   (const KEY &key)const { Int at; return present(search(key, at)) ? at : -1; }
   DATA *get         (const KEY &key)      { Int at; Ptr const found = search(key, at); return static_cast<DATA *>(made(obtain(&key, found, at))); }
   void  remove      (const KEY &key)      { Int at; if(search(key, at)) removeAt(at); }
   Bool  replaceKey  (const KEY &from, const KEY &to) { return MapCore::replaceKey(&from, &to); }

   template<typename DATA2> void replaceClass() { static_assert(std::is_base_of_v<DATA, DATA2>); MapCore::replaceClass(MapClassOf<KEY, DATA2>()); } // DATA2 starts with its DATA part

protected:
   Ptr search(const KEY &key, Int &index)const
   {
      if constexpr(MapMirrorSize<KEY> > 0)
      {
         const KEY *const keys = reinterpret_cast<const KEY *>(_keys);
         if(_elms >= MapIndexMin)
         {
            Int at;
            if(indexSearch(keys, key, at, index)) return at >= 0 ? _order[at] : nullptr;
         }
         const Int at = MapSearchKeys(keys, _elms, key, COMPARE, index);
         return at >= 0 ? _order[at] : nullptr;
      }
      const Int offset = _key_offset;
      if constexpr(MapBytewiseKey<KEY, COMPARE>::yes)
         if(_shared >= 0 && _elms > 0)
         {
            Int at = -1;
            if(prefixSearch(key, at, index)) return at >= 0 ? _order[at] : nullptr;
         }
      return MapSearch(_order, _elms, [&](CPtr elm) { return COMPARE(key, *reinterpret_cast<const KEY *>(static_cast<const Byte *>(elm) + offset)); }, index);
   }

   // The search through the bucket index: the key's bucket holds positions lo to hi, and the keys
   // just outside them, compared, confirm that its place is among them (so a key whose value does
   // not follow the compare's order is still placed right, by the full search). False when there is
   // no index or the bucket cannot be confirmed.
   Bool indexSearch(const KEY *keys, const KEY &key, Int &at, Int &index)const
   {
      const Int state = _index_state.load(std::memory_order_acquire);
      if(state != MAP_INDEX_READY) { if(state == MAP_INDEX_STALE) staleSearch(); return false; }
      const ULong offset = MapKeyValue(reinterpret_cast<const Byte *>(&key), Int(sizeof(KEY)), _index_signed) - _index_min;
      if(offset > _index_span) return false;
      const Int *const bucket = _index + (offset >> _index_shift);
      const Int lo = bucket[0], hi = bucket[1];
      if(lo > 0 && COMPARE(key, keys[lo - 1]) <= 0) return false;
      if(hi < _elms && COMPARE(key, keys[hi]) >= 0) return false;
      Int in;
      const Int found = MapSearchKeys(keys + lo, hi - lo, key, COMPARE, in);
      index = lo + in;
      at = found >= 0 ? lo + found : -1;
      return true;
   }

   // The search over the prefixes: the positions whose prefix equals the key's, then the keys
   // among them by the compare (one key in the common case). False when the key does not begin
   // with the shared bytes or holds a zero byte among its 8, which the full search then decides.
   Bool prefixSearch(const KEY &key, Int &at, Int &index)const
   {
      Int length, first_length;
      CChar8 *const bytes = MapBytewiseKey<KEY, COMPARE>::bytes(&key, length);
      CChar8 *const first = MapBytewiseKey<KEY, COMPARE>::bytes(MapCore::key(0), first_length);
      ULong prefix;
      if(length < _shared || std::memcmp(bytes, first, size_t(_shared)) || !MapPrefixOf(bytes, length, _shared, prefix)) return false;
      const auto bound = [&](auto before) // the first position whose prefix is not before
      {
         const ULong *base = _prefix;
         for(UInt n = UInt(_elms); n > 1;)
         {
            const UInt half = n >> 1;
            base = before(base[half]) ? base + half : base;
            n -= half;
         }
         return Int(base - _prefix) + Int(before(*base));
      };
      const Int lo = bound([prefix](ULong p) { return p < prefix; });
      if(lo == _elms || _prefix[lo] != prefix) { index = lo; return true; }
      const Int hi = lo + 1 == _elms || _prefix[lo + 1] != prefix ? lo + 1 : bound([prefix](ULong p) { return p <= prefix; });
      const Int offset = _key_offset;
      Int in;
      const Ptr elm = MapSearch(_order + lo, hi - lo, [&](CPtr e) { return COMPARE(key, *reinterpret_cast<const KEY *>(static_cast<const Byte *>(e) + offset)); }, in);
      index = lo + in;
      if(elm) at = index;
      return true;
   }
};

template<typename KEY, typename DATA, Int (*COMPARE)(const KEY &, const KEY &)> struct LockedMap : Map<KEY, DATA, COMPARE> { // shared between threads: find, remove and iteration under its lock
   using Map<KEY, DATA, COMPARE>::Map;
  ~LockedMap() { ScopedSyncLock hold(lock); Map<KEY, DATA, COMPARE>::del(); }

   DATA *lockedGet(const KEY &key);                  // the create callback runs with the lock held; the fatal end comes after it is given back
   void  del      ()               { ScopedSyncLock hold(lock); Map<KEY, DATA, COMPARE>::del(); }
   template<typename DATA2> void replaceClass() { ScopedSyncLock hold(lock); Map<KEY, DATA, COMPARE>::template replaceClass<DATA2>(); }

   SyncLock lock;
};

template<typename KEY, typename DATA, Int (*COMPARE)(const KEY &, const KEY &)> DATA *LockedMap<KEY, DATA, COMPARE>::lockedGet(const KEY &key)
{
   Ptr elm;
   {
      ScopedSyncLock hold(lock);
      Int at;
      Ptr const found = this->search(key, at);
      elm = this->obtain(&key, found, at);
   }
   return static_cast<DATA *>(this->made(elm));
}

} // namespace TG
