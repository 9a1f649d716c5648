#pragma once
// Cache: the loaded resources of one type, each under the file name it was loaded from, shared
// by reference counting. Any thread may use a cache.
//
// Lock order: the display's GpuLock is never held while a cache lock is waited for (every
// operation leaves it completely and re-enters it as often afterwards); a cache's load lock
// comes before its lock; the process-wide update lock before any cache's lock. No element
// destructor runs under a cache lock: an element that goes leaves the index at once and is
// destroyed when its thread has left the last cache lock it holds, because destructors release
// references into other caches.
#include "Memory/Memc.h"
#include "Memory/Memx.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/UID.h"

#include <atomic>

namespace TG {

enum CACHE_FLAG : Int {
   CACHE_LOADED  = 0x01,                   // usable; dummies too
   CACHE_LOADING = 0x02,                   // its load callback is running
   CACHE_KEPT    = 0x04,                   // obtained uncounted: only Cache::del removes it
   CACHE_QUEUED  = 0x08,                   // in the removal queue
   CACHE_GOING   = 0x10,                   // out of the index, its destructor due: no longer an element
   CACHE_DUMMY   = 0x20,                   // a failed load kept in dummy mode: loaded, but holds only the defaults
};

enum CACHE_MODE : Byte {                   // what a failed load leaves
   CACHE_FAIL_NULL  = 0,                   // nothing: the call gives null
   CACHE_FAIL_DUMMY = 2,                   // the freshly constructed object, kept under the name and returned
};

struct Cache;

struct CacheHeader {                       // inside every element, behind the resource object
   Str          name;                      // relative to the data path when it lies under it
   Int          flags     = 0;             // CACHE_FLAG
   Int          refs      = 0;
   CacheHeader *nextGoing = nullptr;       // the thread's list of elements waiting for their destructor
   Cache       *owner     = nullptr;       // set while going
};

struct CacheRemoval {
   Flt time;                               // engine clock when queued
   Ptr elm;
};

using CacheLoadFunc      = Bool (*)(Ptr elm, const Str &name);            // reads the file into the element
using CacheLoadUserFunc  = Bool (*)(Ptr elm, const Str &name, Ptr user);
using CacheCanDeleteFunc = Bool (*)(Ptr elm);                             // false keeps a released element queued

template<typename T> void CacheCreate (Ptr elm) { new(elm) T(); }         // value-initialised: plain fields zero
template<typename T> void CacheDestroy(Ptr elm) { static_cast<T *>(elm)->~T(); }

struct Cache {
   explicit Cache(CChar8 *name);           // empty, failed loads give null, no type: every load fails
  ~Cache();
   Cache(const Cache &) = delete;
   Cache &operator=(const Cache &) = delete;

   // set-up by the resource type, before the first element
   void setType(Int objectSize, Int objectAlign, ElmFunc create, ElmFunc destroy);
   template<typename T> void setType(CacheLoadFunc load);

   // getting elements; names are relative to path when it is given and the name is relative
   Ptr  require   (CChar *name, CChar *path = nullptr, Bool counted = true); // get, after failed loads turned to dummies for good (logged once)
   Ptr  requireUID(const UID &id, CChar *path = nullptr, Bool counted = true); // by the id's short text; null for the zero id
   Ptr  get       (CChar *name, CChar *path = nullptr, Bool counted = true); // found or loaded; uncounted marks it kept
   Ptr  builtIn   (Bool counted = true);   // the type's default element: made by the create callback alone, never loaded, found by no name, kept for the cache's life (del leaves it); null before setType
   Bool reloadDummy(Ptr elm);              // a placeholder a failed load left is loaded again under its name; true when it loads now (a loaded element from then on)

   // references
   void incRef      (Ptr elm);
   void decRef      (Ptr elm);
   void decRefNoLock(Ptr elm);             // the caller holds the lock
   void incDecRef   (Ptr add, Ptr drop);   // one lock: add first, then drop; either may be null

   // questions about a pointer
   Bool   contains    (CPtr elm);          // a live, loaded element of this cache
   Bool   holds       (CPtr elm);          // a live element of this cache, loaded or still loading; GpuLock left around the lock
   Bool   dummy       (CPtr elm);          // a live element that a failed load left as a placeholder
   Str    name        (CPtr elm);          // empty when not an element or loading
   CChar *nameRelative(CPtr elm, CChar *path); // the name without the leading path; null when not an element or loading
   UID    id          (CPtr elm);          // from a short id text as the name's last component, else zero

   // direct work on the elements
   void lock      ();                      // the lock, and with unlocked loads the load lock once no other thread loads
   void unlock    ();
   void lockMain  ();                      // the lock alone
   void unlockMain();
   Int  elms      ()const { return _index.elms(); }       // lock held
   Ptr  operator[](Int i)const { return _index[i]; }       // name order, lock held, unchecked
   CacheHeader &header(CPtr elm)const { return *reinterpret_cast<CacheHeader *>(const_cast<Byte *>(static_cast<const Byte *>(elm)) + _headerOffset); } // unchecked

   void    update   ();                    // deletes queued elements nobody took back; nothing while removals are paused
   void    del      ();                    // deletes every element but the built-in one
   CChar8 *cacheName()const { return _name; }

   Byte               mode = CACHE_FAIL_NULL;  // CACHE_MODE; changed under the lock
   std::atomic<Int>   removalPause{0};         // above 0: last releases queue instead of deleting, update waits
   Ptr                user         = nullptr;  // handed to loadWithUser
   CacheLoadFunc      load         = nullptr;  // null when the type uses loadWithUser
   CacheLoadUserFunc  loadWithUser = nullptr;
   CacheCanDeleteFunc canDelete    = nullptr;

private:
   struct Hold;                            // GpuLock left and the lock entered for one operation

   Ptr  find        (CChar *name, CChar *path)const;
   Ptr  lookup      (CChar *name)const;    // the element under exactly that name
   Int  indexOf     (CPtr elm)const;       // position in the index, -1 when absent
   Ptr  take        (Ptr elm, Bool counted); // null while it is loading
   Ptr  getUnlocked (CChar *name, CChar *path, Bool counted);
   Ptr  loadNew     (CChar *name, CChar *path, Bool counted); // the lock held
   Ptr  newElement  (Bool counted);
   Bool runLoad     (Ptr elm);
   Bool reloadHeld  (Ptr elm);             // the lock (and with unlocked loads the load lock) held
   Bool callLoad    (Ptr elm);
   // f run holding the load lock and then the lock, both taken holding no lock of this cache and
   // without the load lock of a cache this thread is loading for; the levels held before come back.
   template<class F> auto underLoadLock(F &&f);
   void nameDummy   (CacheHeader &header, CChar *joined, CChar *plain);
   void insertIndex (Ptr elm);
   void removeIndex (Ptr elm);
   void queue       (Ptr elm);
   void unqueue     (Ptr elm);
   void retire      (Ptr elm);             // out of the index and queue, destroyed once the thread leaves its cache locks
   Bool isElement   (CPtr elm)const;       // a live element that is not going
   Int  ownLoads    ()const;               // loads of this cache on this thread's load stack
   Int  retireQueued();                    // update's walk of the queue; the number retired
   Int  retireAll   ();                    // del's walk of the elements, the built-in one left

   // Every entry of a cache, load or update lock goes through these, so the thread knows when it
   // holds none; then its going elements are destroyed.
   static void EnterLock     (SyncLock &lock);
   static void EnterLockTimes(SyncLock &lock, Int n);
   static void LeaveLock     (SyncLock &lock);
   static Int  LeaveLockAll  (SyncLock &lock);  // the levels left
   static void DestroyGoing  ();

   Byte               _displayLockDepth = 0;   // GpuLock levels the lock holder left when taking the lock
   Int                _headerOffset = 0;       // the resource object first, then the header
   Ptr                _builtIn = nullptr;      // outside the index: no file name reaches it
   Int                _loadingCount = 0;       // loads of this cache in progress
   CChar8            *_name;
   ElmFunc            _create  = nullptr;
   ElmFunc            _destroy = nullptr;
   Memc<Ptr>          _index;                  // element pointers sorted by name
   MemxCore           _elements;               // the element store; elements never move
   Memc<CacheRemoval> _removals;               // released elements waiting for update
   SyncLock           _lock;                   // recursive: load callbacks may use caches again
   SyncLock           _loadLock;               // serialises loads when they run without the lock
};

Bool CacheUnlockedLoads();                 // TG_CACHE_UNLOCKED_LOADS read once: loads run without the lock

struct CacheNestedLoad {                   // a load callback's reader counted on the calling thread for its length
   CacheNestedLoad();
  ~CacheNestedLoad();
   CacheNestedLoad(const CacheNestedLoad &) = delete;
   CacheNestedLoad &operator=(const CacheNestedLoad &) = delete;
};
Int CacheNestedLoads();                    // the calling thread's readers in progress

template<typename T> void Cache::setType(CacheLoadFunc loadFunc)
{
   setType(Int(sizeof(T)), Int(alignof(T)), &CacheCreate<T>, &CacheDestroy<T>);
   lockMain();
   load = loadFunc;
   unlockMain();
}

} // namespace TG
