/*
 * Builds enums from elements in memory or from "ENUM" files and answers lookups by name or id with
 * binary searches. Both ways in end with an index array of two halves, by name and by id: create
 * and version 0 files make it with sort, the later versions read it from the file and fall back to
 * sort when it is no pair of permutations. The searches trust that array, so a change of elements,
 * names or ids needs a sort before the next find. Start-up code here also registers the loader
 * with the cache and seeds the random generator.
 */
#include "Game/Enum.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Memory/Sort.h"
#include "Misc/Hash.h"
#include "Misc/Random.h"
#include "Misc/Text.h"
#include "Platform/Process.h"

#include <algorithm>
#include <cstring>

namespace TG {

Enum  ObjType;
Cache EnumCache("Enum");

namespace {

// Also the stored width of a name in version 0 files, so another array size would misread them.
constexpr Int NameField = Int(sizeof(Enum::Elm::name));

// Smallest stored size of one element with its index entries, by version: a count that the
// rest of the file cannot hold fails before anything is allocated for it.
constexpr Long ElmBytesMin[] = {NameField + 4, 4 + 16 + 8, 1 + 16 + 8, 1 + 16 + 8};

Bool LoadEnum(Ptr elm, const Str &name) { return static_cast<Enum *>(elm)->load(name); }

void SeedRandom()
{
   ULong state[2] = {};
   Platform::SystemRandomBytes(state, sizeof(state)); // a failure leaves zeros, mended below
   if(!state[0] && !state[1]) state[0] = 1;          // xoroshiro never leaves the all-zero state
   Rnd.s0 = state[0];
   Rnd.s1 = state[1];
}

// Built after ObjType and the cache above, in this module's order.
struct EnumSetup {
   EnumSetup()
   {
      EnumCache.setType<Enum>(LoadEnum);
      SeedRandom();
   }
} const Setup;

// Byte 7 goes in first and ends up on top, whatever the machine's byte order: bytes 1, 2 and six
// zeros give 0x0201 = 513.
ULong LittleEndian64(const Byte *b)
{
   ULong v = 0;
   for(Int i = 8; i-- > 0; ) v = (v << 8) | b[i];
   return v;
}

// The terminators take part in the order like any other character.
Int CompareElmNames(const Char8 *a, const Char8 *b)
{
   for(Int i = 0; i < NameField; i++)
   {
      const UShort ka = CharOrder8(a[i]), kb = CharOrder8(b[i]);
      if(ka != kb) return ka < kb ? -1 : 1;
      if(!a[i] || !b[i]) return 0;
   }
   return 0;
}

Int CompareTextToName(CChar *text, const Char8 *name)
{
   for(Int i = 0;; i++)
   {
      // A name that fills its whole field is treated as ending at index 64, so the field is never
      // read past its end.
      const UShort kt = CharOrder(text[i]), kn = i < NameField ? CharOrder8(name[i]) : CharOrder8(0);
      if(kt != kn) return kt < kn ? -1 : 1;
      if(!text[i] || i >= NameField || !name[i]) return 0;
   }
}

// The sort moves these pairs, not the elements: an element's position is its value and must stay.
struct SortPair { const Enum::Elm *elm; Int index; };

Int CompareByName(CPtr a, CPtr b) { return CompareElmNames(static_cast<const SortPair *>(a)->elm->name, static_cast<const SortPair *>(b)->elm->name); }
Int CompareById  (CPtr a, CPtr b) { return CompareUID(static_cast<const SortPair *>(a)->elm->id, static_cast<const SortPair *>(b)->elm->id); }

void SetName(Enum::Elm &elm, const Char8 *text, Int length)
{
   const Int keep = std::min(length, NameField - 1);
   std::memcpy(elm.name, text, size_t(keep));
   elm.name[keep] = 0;
}

// Gives 64 for a field without a terminator; SetName does the cutting afterwards.
Int FieldLength(const Char8 *field)
{
   Int n = 0;
   while(n < NameField && field[n]) n++;
   return n;
}

} // namespace

// Stored id halves rely on this order. Loading checks them for range and repeats, not for sorting,
// so another order here would make lookups in such files miss.
Int CompareUID(const UID &a, const UID &b)
{
   const ULong ha = LittleEndian64(a.b + 8), hb = LittleEndian64(b.b + 8);
   if(ha != hb) return ha < hb ? -1 : 1;
   const ULong la = LittleEndian64(a.b), lb = LittleEndian64(b.b);
   if(la != lb) return la < lb ? -1 : 1;
   return 0;
}

UID ObjTypeID(CChar *name)
{
   const Int i = ObjType.find(name);
   return i >= 0 ? ObjType.elms[i].id : UID();
}

// ---------------------------------------------------------------------------------------------

void Enum::del()
{
   name.del();
   MemFree(order);
   elms.del();
}

Enum &Enum::create(const Str &enumName, CMemPtr<Elm> elements)
{
   Mems<Elm> copy; // the elements may be this enum's own
   copy.setNum(elements.elms());
   for(Int i = 0; i < copy.elms(); i++)
   {
      copy[i] = *elements[i];
      // A source name may use all 64 characters; the comparisons and callers get a terminated one.
      copy[i].name[NameField - 1] = 0;
   }
   del();
   name = enumName;
   elms = copy;
   sort();
   return *this;
}

// Leaves order alone, so sort has to run before the next find: the searches take their range from
// the element count and would read beyond an index built for fewer.
void Enum::setElmNum(Int n)
{
   elms.setNum(std::max(n, 0));
}

void Enum::sort()
{
   MemFree(order);
   const Int n = elms.elms();
   if(!n) return;
   AllocIntArray(order, n * 2);
   SortPair *pairs = static_cast<SortPair *>(MemAlloc(Long(n) * Long(sizeof(SortPair))));
   for(Int i = 0; i < n; i++) pairs[i] = {&elms[i], i};
   Sort(pairs, n, Int(sizeof(SortPair)), CompareByName);
   for(Int i = 0; i < n; i++) order[i] = pairs[i].index;
   // The pairs still carry their element indexes, so they can be sorted again from name order
   // without being refilled.
   Sort(pairs, n, Int(sizeof(SortPair)), CompareById);
   for(Int i = 0; i < n; i++) order[n + i] = pairs[i].index;
   MemFree(pairs);
}

Int Enum::find(CChar *text)const
{
   const Int n = elms.elms();
   if(!text || !*text || !n) return -1;
   Int lo = 0, hi = n;
   while(lo < hi)
   {
      // The range is half-open, [lo, hi). With names B, A, C the name half is 1, 0, 2: looking for
      // C tries mid 1 (B), moves lo to 2 and finds index 2.
      const Int mid = (lo + hi) / 2, index = order[mid];
      const Int c = CompareTextToName(text, elms[index].name);
      if(!c) return index;
      if(c < 0) hi = mid; else lo = mid + 1;
   }
   return -1;
}

Int Enum::find(const UID &id)const
{
   const Int n = elms.elms();
   if(!id.is() || !n) return -1;
   Int lo = 0, hi = n;
   while(lo < hi)
   {
      // The id half starts at n.
      const Int mid = (lo + hi) / 2, index = order[n + mid];
      const Int c = CompareUID(id, elms[index].id);
      if(!c) return index;
      if(c < 0) hi = mid; else lo = mid + 1;
   }
   return -1;
}

// ---------------------------------------------------------------------------------------------
// loading

Bool Enum::orderIsValid()const
{
   const Int n = elms.elms();
   Byte *seen = AllocBytes(n);
   Bool valid = true;
   for(Int half = 0; half < 2 && valid; half++)
   {
      std::memset(seen, 0, size_t(n));
      for(Int i = 0; i < n && valid; i++)
      {
         const Int index = order[half * n + i];
         // The unsigned comparison rejects negative indexes too, and it comes first so that seen
         // is not read out of range. With n entries in range and no repeats, each element is named
         // once.
         valid = UInt(index) < UInt(n) && !seen[index];
         if(valid) seen[index] = 1;
      }
   }
   MemFree(seen);
   return valid;
}

void Enum::readElmName(File &f, UInt version, Elm &elm)
{
   switch(version)
   {
      case 3: f.getStrInto(elm.name, NameField); return;
      case 2: f.getStrIntoLegacy(elm.name, NameField); return;
   }
   // Version 1 gets here: its names are 16-bit strings, cut to 63 characters and narrowed.
   const Str text = f.getStrFixedCount();
   const Int keep = std::min(text.length(), NameField - 1);
   Copy16To8(elm.name, text.data(), keep);
   elm.name[keep] = 0;
}

Bool Enum::loadNamed(File &f, UInt version)
{
   switch(version)
   {
      case 3: f.getStr8(name); break;
      case 2: f.getStr8Legacy(name); break;
      default: name = f.getStrFixedCount(); break;
   }
   const UInt count = f.getVarUInt();
   // The limit on count keeps n * 2, the length of order, within an Int.
   if(!f.ok() || count >= UInt(INT_MAX_ / 2) || !f.expectLeft(Long(count) * ElmBytesMin[version])) return false;
   const Int n = Int(count);
   elms.setNum(n);
   for(Int i = 0; i < n && f.ok(); i++)
   {
      readElmName(f, version, elms[i]);
      elms[i].id = f.getUID();
   }
   if(!f.ok()) return false;
   if(!n) return true;
   AllocIntArray(order, n * 2);
   // Two four-byte indexes per element, hence 8 bytes each.
   if(!f.getZeroFill(order, Long(n) * 8) || !f.ok()) return false;
   if(!orderIsValid()) sort(); // a broken stored index would send lookups outside the elements
   return true;
}

Bool Enum::loadVersion0(File &f)
{
   f.getByte();
   // One byte longer than the field, so a name of 64 characters still ends in a zero.
   Char8 field[NameField + 1] = {};
   f.get(field, NameField);
   name = field;
   const Int n = Int(f.getUInt());
   if(!f.ok() || n < 0 || !f.expectLeft(Long(n) * ElmBytesMin[0])) return false;
   elms.setNum(n);
   for(Int i = 0; i < n && f.ok(); i++)
   {
      Char8 stored[NameField];
      f.get(stored, NameField);
      const Int length = FieldLength(stored);
      MD5 md5;
      // Version 0 stores no ids, so each is the MD5 of the name without its terminator, taken
      // before the name is cut to 63 characters.
      md5.update(stored, length);
      std::memcpy(elms[i].id.b, md5.finish(), sizeof(elms[i].id.b));
      SetName(elms[i], stored, length); // a full field without a terminator keeps 63 characters
   }
   // Four bytes per element follow the names and are stepped over; a file too short to hold them
   // fails.
   if(!f.ok() || !f.expectLeft(Long(n) * 4) || !f.setPos(f.pos() + Long(n) * 4) || !f.ok()) return false;
   sort();
   return true;
}

Bool Enum::load(const Str &fileName)
{
   del();
   File f;
   if(!f.read(fileName)) return false;
   Char8 magic[4] = {};
   if(!f.get(magic, 4) || std::memcmp(magic, "ENUM", 4)) return false;
   const UInt version = f.getVarUInt();
   // The version is checked before loadNamed, which uses it as an index into ElmBytesMin.
   const Bool ok = f.ok() && (version == 0 ? loadVersion0(f) : version <= 3 && loadNamed(f, version));
   if(!ok) del();
   return ok;
}

} // namespace TG
