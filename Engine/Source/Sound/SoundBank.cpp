/*
 * Keeps whole decoded sounds in memory, so that later streams of the same name read ready PCM
 * instead of decoding again. `open` looks the name up, has `get` decode and store it on a miss if
 * storing is on, then points the stream at the entry and counts a reference. `store` evicts the
 * least recently used unreferenced entries while the total exceeds its limit. The name map, the
 * reject set, the list and the counters share one lock, which nested calls take again.
 */
#include "Sound/SoundBank.h"

#include "Application/Seams.h"
#include "Misc/Text.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

thread_local Bool SoundBankDecoding = false;

namespace {

constexpr ULong FnvOffset = 0xCBF29CE484222325ull, FnvPrime = 0x100000001B3ull;

std::atomic<Byte> BankDebugState{0}; // 0 not read yet, 1 off, 2 on

Str Quoted(CChar8 *head, const Str &name)
{
   Str line(head);
   line += '"';
   line += name;
   line += '"';
   return line;
}

// Sizes are cut down to whole KB: 1536 bytes are logged as 1.
void LogSizes(CChar8 *head, const Str &name, Long size, Long usage)
{
   Str line = Quoted(head, name);
   line += " (";
   line += Long(size >> 10);
   line += " KB, usage ";
   line += Long(usage >> 10);
   line += " KB)";
   LogLineSeam(line);
}

} // namespace

// 64-bit FNV-1a over the lower-cased name, two bytes per character with the low one first, so
// names that differ only in letter case share a key.
ULong SoundBankKey(const Str &name)
{
   ULong h = FnvOffset;
   for(Int i = 0; i < name.length(); i++)
   {
      const UShort c = UShort(CaseDown(name[i]));
      h = (h ^ Byte(c)) * FnvPrime;
      h = (h ^ Byte(c >> 8)) * FnvPrime;
   }
   return h;
}

Bool SoundBankDebug()
{
   Byte state = BankDebugState.load(std::memory_order_acquire);
   if(!state)
   {
      CChar8 *const value = Platform::GetEnv("TG_SND_DEBUG");
      state = value && TextToInt(value) != 0 ? 2 : 1;
      BankDebugState.store(state, std::memory_order_release);
   }
   return state == 2;
}

// The next `SoundBankDebug` reads the environment variable again.
void SoundBankDebugForget() { BankDebugState.store(0, std::memory_order_release); }

SoundBankEntry *SoundBankClass::find(const Str &name)
{
   SoundBankEntry *const *const found = names.find(SoundBankKey(name));
   return found ? *found : nullptr;
}

SoundBankEntry *SoundBankClass::get(const Str &name)
{
   const ScopedSyncLock guard(lock);
   if(SoundBankEntry *const entry = find(name)) return entry;
   const ULong key = SoundBankKey(name);
   // A name that failed once is turned away without another decode until `del` clears the rejects.
   if(rejects.find(key)) return nullptr;
   Mems<Byte> data;
   SoundStreamFormat format;
   Bool decoded;
   {
      // Other threads can use the bank during the slow decode, so nothing looked up before this
      // scope may be relied on after it; `store` searches again.
      const SyncUnlocker unlocked(lock);
      decoded = decode(name, data, format);
   }
   if(decoded) return store(name, data, format);
   *rejects.get(key) = 1;
   return nullptr;
}

Bool SoundBankClass::decode(const Str &name, Mems<Byte> &data, SoundStreamFormat &format)
{
   SoundStream stream;
   // Raised only around the open, and per thread, so code reached from there can tell a bank
   // decode from an ordinary open elsewhere.
   SoundBankDecoding = true;
   const Bool opened = stream.open(name);
   SoundBankDecoding = false;
   const Long total = stream.format.total;
   // The announced size is checked before it is narrowed to Int and allocated.
   if(opened && stream.kind != SOUND_STREAM_NONE && total >= 1 && total <= SoundBankEntryMax)
   {
      format = stream.format;
      data.setNum(Int(total));
      Int got = 0;
      while(got < data.elms())
      {
         const Int n = stream.read(data.data() + got, data.elms() - got);
         if(n < 1) break;
         got += n;
      }
      // A stream may end early: if 1000 bytes are announced and 900 arrive, the data and
      // `format.total` both become 900.
      if(got < data.elms()) data.setNum(got);
      format.total = data.elms();
      return true;
   }
   if(SoundBankDebug())
   {
      Str line = Quoted("[Snd] bank skip ", name);
      line += " (";
      if(opened)
      {
         line += total;
         line += " bytes)";
      }else line += "open failed)";
      LogLineSeam(line);
   }
   return false;
}

SoundBankEntry *SoundBankClass::store(const Str &name, Mems<Byte> &data, const SoundStreamFormat &format)
{
   const ScopedSyncLock guard(lock);
   if(SoundBankEntry *const entry = find(name)) return entry; // another thread stored it meanwhile; this data is dropped
   SoundBankEntry &entry = list.New();
   entry.name = name;
   entry.format = format;
   // The buffer changes hands without a copy, leaving the caller's `data` with the new entry's
   // former contents.
   entry.data.swap(data);
   entry.format.total = entry.data.elms();
   *names.get(SoundBankKey(name)) = &entry;
   used += entry.data.elms();
   if(SoundBankDebug()) LogSizes("[Snd] bank store ", name, entry.data.elms(), used);
   entry.references = 1; // keeps the new entry out of its own eviction
   entry.lastUse = ++useCounter;
   evict();
   // From here the entry can be evicted, so the pointer is only dependable while the lock is held.
   // `open` holds it until it has added its own reference.
   entry.references = 0;
   return &entry;
}

void SoundBankClass::evict()
{
   const ScopedSyncLock guard(lock);
   // With last uses 4, 7 and 9 and a stream reading the first, 7 goes first. If every entry is
   // referenced, the total stays above the limit.
   while(used > SoundBankUsageMax)
   {
      Int oldest = -1;
      for(Int i = list.elms() - 1; i >= 0; i--)
         if(list[i].references == 0 && (oldest < 0 || list[i].lastUse < list[oldest].lastUse)) oldest = i;
      if(oldest < 0) return; // every entry is read by a stream
      SoundBankEntry &entry = list[oldest];
      // The size and the key are both taken from the entry, so the total and the name map are
      // updated before it is removed; the map would otherwise keep a pointer to a dead entry.
      used -= entry.data.elms();
      if(SoundBankDebug()) LogSizes("[Snd] bank evict ", entry.name, entry.data.elms(), used);
      names.remove(SoundBankKey(entry.name));
      list.removeValid(oldest, true);
   }
}

Bool SoundBankClass::open(SoundStream &stream, const Str &name)
{
   const ScopedSyncLock guard(lock);
   SoundBankEntry *entry = find(name);
   if(entry)
   {
      if(SoundBankDebug()) LogLineSeam(Quoted("[Snd] bank hit ", name));
   }else if(storing()) entry = get(name);
   // On failure the stream has not been touched.
   if(!entry) return false;
   // The reference shields the entry from eviction while the stream reads it, and must be paid
   // back through `release`.
   entry->references++;
   entry->lastUse = ++useCounter;
   File memory(entry->data.data(), entry->data.elms());
   stream.file.swap(memory);
   stream.kind = SOUND_STREAM_PCM;
   stream.format = entry->format;
   stream.dataOffset = 0;
   stream.position = 0;
   stream.bankEntry = entry;
   return true;
}

// Nothing is evicted here, even above the limit; the entry merely becomes a candidate for the next
// eviction.
void SoundBankClass::release(SoundBankEntry *const entry)
{
   const ScopedSyncLock guard(lock);
   entry->references--;
}

Long SoundBankClass::usage()
{
   const ScopedSyncLock guard(lock);
   return used;
}

Int SoundBankClass::entries()
{
   const ScopedSyncLock guard(lock);
   return list.elms();
}

Bool SoundBankClass::rejected(const Str &name)
{
   const ScopedSyncLock guard(lock);
   return rejects.find(SoundBankKey(name)) != nullptr;
}

// Streams must have released their entries first, since `release` writes through the entry
// pointer. The map goes before the list it points into.
void SoundBankClass::del()
{
   const ScopedSyncLock guard(lock);
   names.del();
   rejects.del();
   list.del();
   used = 0;
   useCounter = 0;
}

Bool SoundBankOpen   (SoundStream &stream, const Str &name) { return SoundBank.open(stream, name); }
void SoundBankRelease(Ptr entry) { SoundBank.release(static_cast<SoundBankEntry *>(entry)); }

} // namespace TG
