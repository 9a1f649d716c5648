/*
 * Keeps loaded elements by name, with a reference count each, and loads one when it is first asked
 * for. A get looks in the sorted index and otherwise makes and loads a new element; the last
 * release retires it, or queues it for update. A retired element leaves the index at once but is
 * destroyed only when its thread lets go of its last cache lock. The display lock is given up
 * before a cache lock is taken, and the load lock comes before the main one. CacheUnlockedLoads
 * decides whether loaders run without the main lock.
 */
#include "File/Cache.h"
#include "Misc/Log.h"

#include "Application/Error.h"
#include "File/DataPath.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace TG {
namespace {

constexpr Int LoadStackMax = 64;

// The cache is stored as well, since a loader may load from other caches and the nested entries
// then belong to different ones.
struct LoadEntry { const Cache *cache; CPtr elm; };

// Per thread: the loads it runs with unlocked loads, how many entries of cache, load and update
// locks it holds, and the elements that went while it held one.
thread_local LoadEntry    LoadStack[LoadStackMax];
thread_local Int          LoadDepth        = 0;
// Counts each level of recursive locking over all caches; only at 0 may the going elements be
// destroyed.
thread_local Int          HeldCacheLocks   = 0;
thread_local CacheHeader *Going            = nullptr;
thread_local Bool         DestroyingGoing  = false;
thread_local Int          NestedLoads      = 0;

SyncLock &UpdateLock()
{
   static SyncLock lock; // built on first use, so caches built before it in other modules find it
   return lock;
}

Bool IsSeparator(Char c) { return c == '/' || c == '\\'; }

Int TextLength(CChar *t)
{
   Int n = 0;
   if(t) while(t[n]) n++;
   return n;
}

// Name order: sort weights unit by unit, the two separators alike, one trailing separator ignored.
Int CompareNames(CChar *a, CChar *b)
{
   // A null name counts as empty. With the trailing separator dropped and both separators alike,
   // "a/b/" and "a\b" compare as equal.
   Int la = TextLength(a), lb = TextLength(b);
   if(la && IsSeparator(a[la - 1])) la--;
   if(lb && IsSeparator(b[lb - 1])) lb--;
   for(Int i = 0;; i++)
   {
      if(i == la || i == lb) return i == la ? (i == lb ? 0 : -1) : 1;
      const Char ca = IsSeparator(a[i]) ? Char('/') : a[i], cb = IsSeparator(b[i]) ? Char('/') : b[i];
      const UShort wa = CharOrder(ca), wb = CharOrder(cb);
      if(wa != wb) return wa < wb ? -1 : 1;
   }
}

CChar *DataPathText() { return GetDataPath().data(); }

CChar *RelativeToDataPath(CChar *name)
{
   CChar *const rest = SkipStartPath(name, DataPathText());
   return rest ? rest : name; // the data path itself stays as it is
}

// path + "/" + name in a path buffer, cut at its last unit, when a relative name is looked for
// under a path that is not the data path itself.
Bool JoinPath(CChar *path, CChar *name, Char (&buffer)[PathBufferUnits])
{
   if(!path || !*path || !name || FullPath(name)) return false;
   // Only the part of the path after the data path is used: a folder "gfx" and a name "a.img" give
   // "gfx/a.img".
   CChar *const folder = SkipStartPath(path, DataPathText());
   if(!folder || !*folder) return false;
   Int n = 0;
   for(; folder[n] && n < PathBufferUnits - 1; n++) buffer[n] = folder[n];
   // The folder is not empty, so n is at least 1 here. The loops stop one unit early to leave room
   // for the ending zero.
   if(n < PathBufferUnits - 1 && !IsSeparator(buffer[n - 1])) buffer[n++] = '/';
   for(CChar *c = name; *c && n < PathBufferUnits - 1; c++) buffer[n++] = *c;
   buffer[n] = 0;
   return true;
}

Bool FileExists(CChar *name)
{
   File f;
   return f.read(Str(name));
}

// The display lock is left for the length of an operation, however deep the caller holds it.
Int LeaveGpu()
{
   // The returned count must go back to EnterGpu. Waiting for a cache lock with the display lock
   // held could deadlock against a thread that takes the two the other way round.
   Int n = 0;
   for(; D.GpuLock.owned(); n++) D.GpuLock.unlock();
   return n;
}

void EnterGpu(Int n)
{
   for(Int i = 0; i < n; i++) D.GpuLock.lock();
}

void SleepOneMs() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

} // namespace

struct Cache::Hold {
   // The members are set up before the body runs, so the display lock is already left when the
   // wait for the cache lock begins.
   explicit Hold(Cache &cache) : _cache(cache), _gpu(LeaveGpu()) { EnterLock(cache._lock); }
  ~Hold()
   {
      LeaveLock(_cache._lock); // the going elements are destroyed before the display lock is taken back
      EnterGpu(_gpu);
   }
   Hold(const Hold &) = delete;
   Hold &operator=(const Hold &) = delete;
private:
   Cache &_cache;
   Int    _gpu;
};

Bool CacheUnlockedLoads()
{
   // The variable is read on the first call and the answer holds for the rest of the run, so the
   // locking scheme cannot change while locks are held.
   static const Bool on = [] {
      CChar8 *const value = Platform::GetEnv("TG_CACHE_UNLOCKED_LOADS");
      return value && TextToInt(value) != 0;
   }();
   return on;
}

CacheNestedLoad::CacheNestedLoad() { NestedLoads++; }
CacheNestedLoad::~CacheNestedLoad() { NestedLoads--; }
Int CacheNestedLoads() { return NestedLoads; }

void Cache::EnterLock(SyncLock &lock)
{
   // The cache, load and update locks are taken through here and left through LeaveLock or
   // LeaveLockAll; a direct lock or unlock would put HeldCacheLocks out of step.
   lock.lock();
   HeldCacheLocks++;
}

void Cache::EnterLockTimes(SyncLock &lock, Int n)
{
   for(Int i = 0; i < n; i++) EnterLock(lock);
}

void Cache::LeaveLock(SyncLock &lock)
{
   if(!lock.owned()) return;
   lock.unlock();
   // Leaving the last lock runs destructors, so code after this call can meet a cache they have
   // changed.
   if(!--HeldCacheLocks) DestroyGoing();
}

Int Cache::LeaveLockAll(SyncLock &lock)
{
   // The number of levels goes back to the caller, which restores them with EnterLockTimes.
   Int n = 0;
   for(; lock.owned(); n++) lock.unlock();
   HeldCacheLocks -= n;
   if(n && !HeldCacheLocks) DestroyGoing();
   return n;
}

// ---------------------------------------------------------------------------------------------
// construction and type

Cache::Cache(CChar8 *name)
   : _name(name), _elements(Int(sizeof(CacheHeader)), Int(alignof(CacheHeader)), 32, nullptr, nullptr) {}

Cache::~Cache()
{
   del();
   // del leaves the built-in element alone, so it is retired here; the unlock below lets it be
   // destroyed if this thread holds no other cache lock.
   lock();                                  // the built-in element lives as long as the cache
   if(_builtIn && isElement(_builtIn)) retire(_builtIn);
   _builtIn = nullptr;
   unlock();
}

void Cache::setType(Int objectSize, Int objectAlign, ElmFunc create, ElmFunc destroy)
{
   constexpr Int headerAlign = Int(alignof(CacheHeader));
   Hold hold(*this);
   // The header sits behind the object, rounded up to its own alignment: with an alignment of 8,
   // an object of 20 bytes puts it at 24. newElement and DestroyGoing both rely on this offset, so
   // the type must be set before elements are made.
   _headerOffset = (std::max(objectSize, 0) + headerAlign - 1) / headerAlign * headerAlign;
   _elements.replaceClass(_headerOffset + Int(sizeof(CacheHeader)), std::max(objectAlign, headerAlign), nullptr, nullptr);
   _create  = create;
   _destroy = destroy;
}

// ---------------------------------------------------------------------------------------------
// lookups

Int Cache::indexOf(CPtr elm)const
{
   const CChar *name = header(elm).name.data();
   Int lo = 0, hi = _index.elms();
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      const Int c = CompareNames(name, header(_index[mid]).name.data());
      if(c < 0) hi = mid; else if(c > 0) lo = mid + 1; else { lo = mid; break; }
   }
   // The search by name may stop at another element whose name compares alike, so the pointer
   // itself is checked and the whole index walked if it differs.
   if(lo < _index.elms() && _index[lo] == elm) return lo;
   for(Int i = 0; i < _index.elms(); i++) if(_index[i] == elm) return i; // names that compare alike
   return -1;
}

Ptr Cache::lookup(CChar *name)const
{
   Int lo = 0, hi = _index.elms();
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      const Int c = CompareNames(name, header(_index[mid]).name.data());
      if(!c) return _index[mid];
      if(c < 0) hi = mid; else lo = mid + 1;
   }
   return nullptr;
}

Ptr Cache::find(CChar *name, CChar *path)const
{
   Char joined[PathBufferUnits];
   // The name under the given path has precedence, then the name as given, then the name with the
   // data path taken off.
   if(JoinPath(path, name, joined))
      if(Ptr elm = lookup(joined)) return elm;
   if(Ptr elm = lookup(name)) return elm;
   CChar *const rest = RelativeToDataPath(name);
   return rest != name && *rest ? lookup(rest) : nullptr;
}

Bool Cache::isElement(CPtr elm)const
{
   // The pointer is checked against the store before its header is read. A going element still has
   // its memory but no longer counts.
   return _elements.validIndex(elm) >= 0 && !(header(elm).flags & CACHE_GOING);
}

void Cache::insertIndex(Ptr elm)
{
   const CChar *name = header(elm).name.data();
   Int lo = 0, hi = _index.elms();
   while(lo < hi)
   {
      const Int mid = (lo + hi) / 2;
      // Equal names send the search to the right, so a new element goes behind those already
      // there.
      if(CompareNames(name, header(_index[mid]).name.data()) < 0) hi = mid; else lo = mid + 1;
   }
   _index.NewAt(lo) = elm;
}

void Cache::removeIndex(Ptr elm)
{
   const Int i = indexOf(elm);
   // An element that is not in the index is no error: retire also gets built-in elements and
   // failed loads.
   if(i >= 0) _index.remove(i, true);
}

// ---------------------------------------------------------------------------------------------
// getting

Ptr Cache::require(CChar *name, CChar *path, Bool counted)
{
   Bool switched = false;
   {
      Hold hold(*this);
      switched = mode == CACHE_FAIL_NULL;
      // The change stays: from now on a plain get from this cache also returns a placeholder when
      // a load fails. The log line is written outside the lock and only when the mode was
      // CACHE_FAIL_NULL.
      mode     = CACHE_FAIL_DUMMY;
   }
   if(switched)
   {
      Str line = Str("Cache::require switch to dummy for ") + _name + ": file=\"" + (name ? name : u"null") + "\"";
      if(path && *path) line = std::move(line) + " path=\"" + path + "\"";
      LogLine(line);
   }
   return get(name, path, counted);
}

Ptr Cache::requireUID(const UID &id, CChar *path, Bool counted)
{
   if(!id.is()) return nullptr;
   Char text[25];
   return require(id.asShortText(text), path, counted);
}

Ptr Cache::take(Ptr elm, Bool counted)
{
   CacheHeader &h = header(elm);
   // An element still being loaded is not handed out, and its count stays as it was.
   if(h.flags & CACHE_LOADING) return nullptr;
   // A counted get has to be matched by a release; an uncounted one marks the element as kept, so
   // releases no longer remove it.
   if(counted) h.refs++; else h.flags |= CACHE_KEPT;
   return elm;
}

Ptr Cache::get(CChar *name, CChar *path, Bool counted)
{
   if(!name || !*name) return nullptr;
   Hold hold(*this);
   if(CacheUnlockedLoads()) return getUnlocked(name, path, counted);
   // Loads run under the lock here, so an element found loading is this thread's own.
   if(Ptr elm = find(name, path)) return take(elm, counted);
   return loadNew(name, path, counted);
}

// Made on first use, after the type is set; kept (like an uncounted get) so that releasing its last
// reference never removes it, and left out of the index so that no lookup by any name finds it.
Ptr Cache::builtIn(Bool counted)
{
   Hold hold(*this);
   if(!_create) return nullptr;
   if(!_builtIn || !isElement(_builtIn))
   {
      _builtIn = newElement(false);
      header(_builtIn).flags |= CACHE_LOADED;
   }
   if(counted) header(_builtIn).refs++;
   return _builtIn;
}

Int Cache::ownLoads()const
{
   // lock takes these off the loading count, as waiting for this thread's own loads would never
   // end.
   Int n = 0;
   for(Int i = 0; i < LoadDepth; i++) n += LoadStack[i].cache == this;
   return n;
}

template<class F> auto Cache::underLoadLock(F &&f)
{
   // The depth belongs to whoever holds the main lock, so it is saved before the lock is left and
   // put back once it is held again.
   const Byte  displayDepth = _displayLockDepth;
   // The levels of both locks are given up because the load lock must be taken first; holding the
   // main lock while waiting for it would turn the order round.
   const Int   mainLevels   = LeaveLockAll(_lock);
   const Int   loadLevels   = LeaveLockAll(_loadLock);
   Cache *const outer       = LoadDepth && LoadStack[LoadDepth - 1].cache != this ? const_cast<Cache *>(LoadStack[LoadDepth - 1].cache) : nullptr;
   const Int   outerLevels  = outer ? LeaveLockAll(outer->_loadLock) : 0;
   EnterLock(_loadLock);
   EnterLock(_lock);
   // The function runs with both locks held one level deep. The caches may have changed during the
   // wait, so it has to look again at what it knew before.
   const auto result = f();
   LeaveLock(_lock);
   LeaveLock(_loadLock);
   // Taken back only after this cache's locks are left, and before they are restored to their old
   // depth.
   if(outer) EnterLockTimes(outer->_loadLock, outerLevels);
   EnterLockTimes(_loadLock, loadLevels);
   EnterLockTimes(_lock, mainLevels);
   _displayLockDepth = displayDepth;
   return result;
}

Ptr Cache::getUnlocked(CChar *name, CChar *path, Bool counted)
{
   const auto loadingHere = [](CPtr elm) {
      for(Int i = 0; i < LoadDepth; i++) if(LoadStack[i].elm == elm) return true;
      return false;
   };
   Ptr elm = find(name, path);
   // An element that is ready needs no load lock.
   if(elm && !(header(elm).flags & CACHE_LOADING)) return take(elm, counted);
   // A loader that asks for the element it is loading gets null; waiting would block the thread on
   // itself.
   if(elm && loadingHere(elm)) return nullptr;

   // A miss, or another thread's load: wait for the load lock (the loader of the cache this thread
   // is loading for may need that one's).
   return underLoadLock([&]() -> Ptr {
      for(;;)
      {
         // Searched anew on each round: another thread may have loaded the element, or failed and
         // removed it, while the locks were open.
         Ptr const e = find(name, path);
         if(!e) return loadNew(name, path, counted);
         if(!(header(e).flags & CACHE_LOADING)) return take(e, counted);
         if(loadingHere(e)) return nullptr;
         // An element can still be loading although its load lock is free, because underLoadLock
         // gives that lock up while its loader waits for another cache. Both locks are opened so
         // that the loader can finish.
         LeaveLock(_lock);
         LeaveLock(_loadLock);
         SleepOneMs();
         EnterLock(_loadLock);
         EnterLock(_lock);
      }
   });
}

Ptr Cache::newElement(Bool counted)
{
   Ptr const elm = _elements.New();
   CacheHeader *const h = new(static_cast<Byte *>(elm) + _headerOffset) CacheHeader;
   h->refs  = counted ? 1 : 0;
   // An uncounted element starts with 0 references and is marked as kept in their place.
   h->flags = counted ? 0 : CACHE_KEPT;
   if(_create) _create(elm);
   return elm;
}

Bool Cache::callLoad(Ptr elm)
{
   const CacheHeader &h = header(elm);
   if(load) return load(elm, h.name);
   if(loadWithUser) return loadWithUser(elm, h.name, user);
   // With no loader set, each load fails, and the cache's mode decides between null and a
   // placeholder.
   return false;
}

Bool Cache::runLoad(Ptr elm)
{
   if(!CacheUnlockedLoads()) return callLoad(elm);
   if(LoadDepth >= LoadStackMax)
      FatalExit(Str("Cache \"") + _name + "\": loads nested too deep, at \"" + header(elm).name + "\"");
   // Entered while the main lock is still held, so loadingHere and ownLoads know of the load
   // before other threads can get in.
   LoadStack[LoadDepth++] = {this, elm};
   const Byte displayDepth = _displayLockDepth;
   // Other holders of the main lock use this field during the load, so it starts at 0 for them and
   // gets its old value back afterwards.
   _displayLockDepth = 0;
   const Int levels = LeaveLockAll(_lock); // the load lock stays held
   const Bool ok = callLoad(elm);
   EnterLockTimes(_lock, levels);
   _displayLockDepth = displayDepth;
   LoadDepth--;
   return ok;
}

Bool Cache::reloadHeld(Ptr elm)
{
   CacheHeader &h = header(elm);
   h.flags |= CACHE_LOADING;               // meanwhile others wait for it or see it as loading
   _loadingCount++;
   const Bool ok = runLoad(elm);
   h.flags &= ~CACHE_LOADING;
   _loadingCount--;
   // After a failure the mark stays, so the placeholder remains in use and can be tried again.
   if(ok) h.flags &= ~CACHE_DUMMY;
   return ok;
}

// A file that was missing when first asked for may exist later in the run: its placeholder loads
// again in place, so every holder of it sees the loaded element.
Bool Cache::reloadDummy(Ptr elm)
{
   if(!elm) return false;
   Hold hold(*this);
   const auto eligible = [&] { return isElement(elm) && (header(elm).flags & (CACHE_DUMMY | CACHE_LOADING)) == CACHE_DUMMY; };
   if(!eligible()) return false;
   if(!CacheUnlockedLoads()) return reloadHeld(elm);
   // Checked a second time because the locks were open on the way: another thread may have
   // reloaded or retired the element.
   return underLoadLock([&]() -> Bool { return eligible() && reloadHeld(elm); });
}

void Cache::nameDummy(CacheHeader &h, CChar *joined, CChar *plain)
{
   // The name under the path wins if its file exists or if neither file does; the plain name is
   // taken only when it alone has a file. A null joined means there was no path to join.
   if(!joined) h.name = plain;
   else if(FileExists(joined)) h.name = joined;
   else if(FileExists(plain)) h.name = plain;
   else h.name = joined;
}

Ptr Cache::loadNew(CChar *name, CChar *path, Bool counted)
{
   Ptr const elm = newElement(counted);
   CacheHeader &h = header(elm);
   h.flags |= CACHE_LOADING;
   _loadingCount++;
   const auto loaded = [&]() -> Bool {
      // In the index before the load runs, so a request for the same name from inside the loader
      // finds this element and does not start a second load.
      insertIndex(elm);
      if(runLoad(elm)) return true;
      // Must happen before the name changes for the next attempt, since the index is ordered and
      // searched by name.
      removeIndex(elm);
      return false;
   };
   Char joined[PathBufferUnits];
   const Bool withPath = JoinPath(path, name, joined);
   CChar *const plain = RelativeToDataPath(name);
   Bool ok = false;
   if(withPath) { h.name = joined; ok = loaded(); }
   // The second attempt loads into the same element, so a loader may meet what its failed first
   // run left there.
   if(!ok) { h.name = plain; ok = loaded(); }
   h.flags &= ~CACHE_LOADING;
   _loadingCount--;
   if(ok)
   {
      h.flags |= CACHE_LOADED;
      return elm;
   }
   if(mode != CACHE_FAIL_DUMMY)
   {
      retire(elm);
      return nullptr;
   }
   // A placeholder also counts as loaded, so contains accepts it and dummy tells it apart.
   h.flags |= CACHE_LOADED | CACHE_DUMMY;
   nameDummy(h, withPath ? joined : nullptr, plain);
   insertIndex(elm);
   return elm;
}

// ---------------------------------------------------------------------------------------------
// references

void Cache::incRef(Ptr elm)
{
   if(!elm) return;
   Hold hold(*this);
   if(isElement(elm)) header(elm).refs++;
}

void Cache::decRef(Ptr elm)
{
   if(!elm) return;
   Hold hold(*this);
   decRefNoLock(elm);
}

void Cache::incDecRef(Ptr add, Ptr drop)
{
   if(!add && !drop) return;
   Hold hold(*this);
   // The new reference is added first: when both are the same element, its count does not touch 0
   // in between.
   if(add && isElement(add)) header(add).refs++;
   decRefNoLock(drop);
}

void Cache::decRefNoLock(Ptr elm)
{
   if(!elm || !isElement(elm)) return;
   CacheHeader &h = header(elm);
   if(--h.refs || (h.flags & CACHE_KEPT)) return;
   // While removals are paused, or canDelete refuses, the element stays findable in the queue and
   // a later get can take it back.
   if(removalPause.load() > 0 || (canDelete && !canDelete(elm))) queue(elm);
   else retire(elm);
}

void Cache::queue(Ptr elm)
{
   CacheHeader &h = header(elm);
   const Flt now = Flt(Time.curTime());
   if(h.flags & CACHE_QUEUED)
   {
      // An element is in the queue once; a further release only renews its time.
      for(Int i = 0; i < _removals.elms(); i++) if(_removals[i].elm == elm) _removals[i].time = now;
      return;
   }
   h.flags |= CACHE_QUEUED;
   _removals.add({now, elm});
}

void Cache::unqueue(Ptr elm)
{
   header(elm).flags &= ~CACHE_QUEUED;
   for(Int i = _removals.elms(); i-- > 0; ) if(_removals[i].elm == elm) _removals.remove(i, false);
}

// Takes an element out of index and queue and puts it on this thread's going list. The caller
// holds the cache lock, and leaving the last one does the destroying.
void Cache::retire(Ptr elm)
{
   CacheHeader &h = header(elm);
   removeIndex(elm);
   if(h.flags & CACHE_QUEUED) unqueue(elm);
   h.flags    |= CACHE_GOING;
   h.owner     = this;
   h.nextGoing = Going;
   Going       = &h;
}

void Cache::DestroyGoing()
{
   if(DestroyingGoing) return; // destructors that release more only add to the list being run
   DestroyingGoing = true;
   while(CacheHeader *const h = Going)
   {
      // Taken off the list before its destructor runs, as that may put further elements at the
      // head.
      Going = h->nextGoing;
      Cache &cache = *h->owner;
      Ptr const elm = reinterpret_cast<Byte *>(h) - cache._headerOffset;
      // Runs with no cache lock held, so a destructor may release or load elements; the lock is
      // then taken just to free the slot.
      if(cache._destroy) cache._destroy(elm);
      EnterLock(cache._lock);
      h->~CacheHeader();
      cache._elements.removeValid(cache._elements.validIndex(elm), false);
      LeaveLock(cache._lock);
   }
   DestroyingGoing = false;
}

// ---------------------------------------------------------------------------------------------
// questions

Bool Cache::contains(CPtr elm)
{
   if(!elm) return false;
   Hold hold(*this);
   // True for placeholders and the built-in element as well, but not during a first load, where
   // holds already says yes.
   return isElement(elm) && (header(elm).flags & CACHE_LOADED);
}

Bool Cache::holds(CPtr elm)
{
   if(!elm) return false;
   Hold hold(*this);
   return isElement(elm);
}

Bool Cache::dummy(CPtr elm)
{
   if(!elm) return false;
   Hold hold(*this);
   return isElement(elm) && (header(elm).flags & CACHE_DUMMY);
}

Str Cache::name(CPtr elm)
{
   if(!elm) return Str();
   Hold hold(*this);
   // During a load the name is not settled: loadNew may still go from the joined name to the plain
   // one.
   if(!isElement(elm) || (header(elm).flags & CACHE_LOADING)) return Str();
   return header(elm).name;
}

CChar *Cache::nameRelative(CPtr elm, CChar *path)
{
   if(!elm) return nullptr;
   Hold hold(*this);
   if(!isElement(elm) || (header(elm).flags & CACHE_LOADING)) return nullptr;
   // The result points into the element's own name, so it lasts no longer than the element does.
   CChar *const name = header(elm).name.data() ? header(elm).name.data() : u"";
   CChar *const folder = path ? SkipStartPath(path, DataPathText()) : nullptr;
   if(!folder) return name;
   CChar *const rest = SkipStartPath(name, folder);
   // A name outside the given path gives an empty text, while null means there is no such element
   // or it is loading.
   return rest ? rest : u"";
}

UID Cache::id(CPtr elm)
{
   UID id;
   if(!elm) return id;
   Hold hold(*this);
   if(!isElement(elm)) return id;
   Char buffer[PathBufferUnits];
   CChar *const file = PathFileName(header(elm).name.data(), buffer);
   // A file name that is no id gives zero, whatever the attempt has read so far.
   if(!file || !id.fromShortText(file)) id.zero();
   return id;
}

// ---------------------------------------------------------------------------------------------
// locking for direct work

void Cache::lockMain()
{
   // A nested lock finds the display lock's depth already noted and must not overwrite it.
   if(_lock.owned()) { EnterLock(_lock); return; }
   const Int gpu = LeaveGpu();
   EnterLock(_lock);
   _displayLockDepth = Byte(std::min(gpu, 255));
}

void Cache::unlockMain()
{
   if(!_lock.owned()) return;
   // Read while the lock is held, since another thread may set the field right after. An inner
   // unlock puts it back; the last one takes the display lock again.
   const Byte gpu = _displayLockDepth;
   _displayLockDepth = 0;
   LeaveLock(_lock);
   if(_lock.owned()) _displayLockDepth = gpu;
   else EnterGpu(gpu);
}

void Cache::lock()
{
   lockMain();
   if(!CacheUnlockedLoads()) return;
   const auto leaveBoth = [this](Int &main, Int &loads, Byte &gpu) {
      gpu   = _displayLockDepth;
      main  = LeaveLockAll(_lock);
      loads = LeaveLockAll(_loadLock);
   };
   const auto enterBoth = [this](Int main, Int loads, Byte gpu) {
      EnterLockTimes(_loadLock, loads);
      EnterLockTimes(_lock, main);
      _displayLockDepth = gpu;
   };
   Int main = 0, loads = 0;
   Byte gpu = 0;
   if(_loadLock.owned()) EnterLock(_loadLock);
   else
   {
      leaveBoth(main, loads, gpu);          // the load lock always comes first
      // One level more than before is taken, which is the one unlock gives back.
      enterBoth(main, loads + 1, gpu);
   }
   // The caller must not work on elements while other threads load them, so both locks are opened
   // in turns until only this thread's loads remain.
   while(_loadingCount > ownLoads())        // other threads' loads run without the lock
   {
      leaveBoth(main, loads, gpu);
      SleepOneMs();
      enterBoth(main, loads, gpu);
   }
}

void Cache::unlock()
{
   if(!_lock.owned()) return;
   // The load lock goes first, because unlockMain may wait for the display lock.
   if(CacheUnlockedLoads()) LeaveLock(_loadLock);
   unlockMain();
}

// ---------------------------------------------------------------------------------------------
// removal

Int Cache::retireQueued()
{
   Int retired = 0;
   // Walked from the end so that removing an entry does not disturb those still to come. Refused
   // elements stay queued for a later update.
   for(Int i = _removals.elms(); i-- > 0; )
   {
      Ptr const elm = _removals[i].elm;
      if(canDelete && !canDelete(elm)) continue;
      _removals.remove(i, false);
      CacheHeader &h = header(elm);
      h.flags &= ~CACHE_QUEUED;
      if(h.refs || (h.flags & CACHE_KEPT)) continue; // taken back meanwhile
      retire(elm);
      retired++;
   }
   return retired;
}

void Cache::update()
{
   if(removalPause.load()) return;
   const Int gpu = LeaveGpu();
   // The destructors run after each walk, once this thread holds no cache lock, and may queue more.
   for(Bool again = true; again; )
   {
      EnterLock(UpdateLock());
      EnterLock(_lock);
      // Goes on only while a walk retired something and entries are left; elements that canDelete
      // keeps refusing would otherwise hold the loop for ever.
      again = !removalPause.load() && _removals.elms() && retireQueued() && _removals.elms();
      LeaveLock(_lock);
      LeaveLock(UpdateLock());
   }
   EnterGpu(gpu);
}

Int Cache::retireAll()
{
   Int retired = 0;
   for(Int i = _elements.elms(); i-- > 0; )
   {
      Ptr const elm = _elements.elm(i);
      CacheHeader &h = header(elm);
      // Reference counts, kept marks and canDelete play no part here: apart from the cases
      // skipped, each element goes.
      if(h.flags & (CACHE_GOING | CACHE_LOADING)) continue; // a load up this thread's stack finishes its own
      if(elm == _builtIn) continue;         // held by its users for the cache's whole life
      h.flags &= ~CACHE_QUEUED;
      retire(elm);
      retired++;
   }
   _removals.clear();
   return retired;
}

void Cache::del()
{
   // Destructors run between the walks and may release or even load elements of this cache.
   for(Bool again = true; again; )
   {
      // lock waits for the loads of other threads, so an element still loading in the walk belongs
      // to this one.
      lock();
      again = retireAll() > 0;
      unlock();
   }
}

} // namespace TG
