#pragma once
// SoundBank: whole sound files decoded to PCM and kept in memory by name, so that a short sound
// played again and again is decoded once. A stream that hits reads the entry's bytes as raw PCM and
// holds a reference until it closes; only unreferenced entries are evicted. The bank decodes
// outside its lock, so two threads may decode one name at once: the second store keeps the first.
#include "Memory/Map.h"
#include "Memory/Mems.h"
#include "Memory/Memx.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Sound/SoundStream.h"

#include <atomic>

namespace TG {

constexpr Long SoundBankUsageMax  = 64 << 20; // bytes of PCM kept before the eviction
constexpr Long SoundBankEntryMax  = 2 << 20;  // bytes of PCM of the largest file stored

struct SoundBankEntry {
   Str               name;                 // as first stored
   Mems<Byte>        data;                 // the PCM
   SoundStreamFormat format;               // total = the data size
   Int               references = 0;       // streams reading the data; under the bank lock
   Int               lastUse    = 0;       // the use counter at the last hit or store
};

inline Int SoundBankCompareKey(const ULong &a, const ULong &b) { return a < b ? -1 : a > b; }

struct SoundBankClass {
   SoundBankEntry *find  (const Str &name);                    // under the lock
   SoundBankEntry *get   (const Str &name);                    // under the lock, which a decode leaves meanwhile; null when rejected
   Bool            decode(const Str &name, Mems<Byte> &data, SoundStreamFormat &format); // the whole file; false when it is skipped
   SoundBankEntry *store (const Str &name, Mems<Byte> &data, const SoundStreamFormat &format); // takes the data over; the entry already stored under the name wins
   void            evict ();                                   // unreferenced entries, least recently used first, while usage exceeds the limit
   Bool            open  (SoundStream &stream, const Str &name); // a hit makes the stream kind 1 over the entry's data
   void            release(SoundBankEntry *entry);             // a stream over the entry closed

   void setStore(Bool on) { storeOn.store(on, std::memory_order_relaxed); } // off: a miss stays a miss
   Bool storing ()const { return storeOn.load(std::memory_order_relaxed); }
   Long usage   ();                                            // bytes of PCM held
   Int  entries ();
   Bool rejected(const Str &name);
   void del     ();                                            // every entry, name and rejection dropped; no stream may read one

   SyncLock                                             lock;
   Memx<SoundBankEntry>                                 list{32};
   Map<ULong, SoundBankEntry *, SoundBankCompareKey>    names;
   Map<ULong, Byte, SoundBankCompareKey>                rejects;    // names that did not open or were outside the size limits
   Long                                                 used       = 0;
   Int                                                  useCounter = 0;
   std::atomic<Bool>                                    storeOn{false};
};

extern SoundBankClass SoundBank;

ULong SoundBankKey       (const Str &name); // FNV-1a over the lower-case UTF-16 units, low byte first; separators kept
Bool  SoundBankDebug     ();                // TG_SND_DEBUG, read once and cached, as SoundDebug
void  SoundBankDebugForget();               // the next SoundBankDebug reads the variable again

} // namespace TG
