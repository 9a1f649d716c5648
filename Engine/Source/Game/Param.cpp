// Parameter records. Versions 0 to 5 are read, only 5 is written. The PT_ENUM element is resolved
// against the enum when it is known: newer records trust the id first, then the name; older ones
// stored the name alone.
#include "Game/Param.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Game/Enum.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {

namespace {

// Collation order of two wide texts (both cases of a letter equal); null counts as empty.
Int CompareWide(CChar *a, CChar *b)
{
   static const Char empty = 0;
   if(!a) a = &empty;
   if(!b) b = &empty;
   for(;; a++, b++)
   {
      const UShort x = CharOrder(*a), y = CharOrder(*b);
      if(x != y) return x < y ? -1 : 1;
      if(!*a) return 0;
   }
}

Int Sign(Int v) { return v < 0 ? -1 : v > 0; }

// A NaN on either side fails both tests and so counts as equal.
Int CompareFlt(Flt a, Flt b) { return a < b ? -1 : a > b ? 1 : 0; }

Flt FltAt(const Byte *v, Int i)
{
   // The bytes are copied out because value is a plain byte array with no promise of alignment for
   // a float.
   Flt f;
   std::memcpy(&f, v + 4 * i, 4);
   return f;
}

UID UIDAt(const Byte *v)
{
   UID id;
   std::memcpy(id.b, v, 16);
   return id;
}

// The 256-byte zero-padded 8-bit field of the oldest records, widened.
void GetText256(File &f, Str &s)
{
   Char8 field[257] = {};
   f.getZeroFill(field, 256);
   s = field;
}

// Object.cpp has a shorter enum of the same name. Both sit in unnamed namespaces and so stay
// separate types.
enum TEXT_CODING : Byte { TEXT_R8, TEXT_R16, TEXT_FC, TEXT_LEGACY, TEXT_STR, TEXT_T256 };

void GetText(File &f, Str &s, TEXT_CODING coding)
{
   switch(coding)
   {
      case TEXT_R8    : s = f.getStr8Raw(); break;
      case TEXT_R16   : s = f.getStrRaw(); break;
      case TEXT_FC    : f.getStrFixedCount(s); break;
      case TEXT_LEGACY: f.getStrLegacy(s); break;
      case TEXT_STR   : f.getStr(s); break;
      case TEXT_T256  : GetText256(f, s); break;
   }
}

Enum *RequireEnum(const Str &name, CChar *path)
{
   // A parameter without an enum name is valid: it loads with a null enum, and its element is kept
   // as stored.
   if(!name.is()) return nullptr;
   return static_cast<Enum *>(EnumCache.require(name.data(), path, false));
}

} // namespace

void Param::reset()
{
   type = PT_BOOL;
   enm  = nullptr;
   name.clear();
   text.clear();
   std::memset(value, 0, sizeof(value));
}

UID Param::idAt(Int i)const
{
   UID id;
   // An id is 16 bytes or 8 text units, so id 2 starts at unit 16. There is no range check; i must
   // be below idCount().
   std::memcpy(id.b, text.data() + 8 * i, 16);
   return id;
}

// The ids must not lie in this parameter's own text, whose content is discarded before the copy. A
// count of zero or less leaves an empty list.
void Param::setIds(const UID *ids, Int n)
{
   type = PT_ID_LIST;
   text.clear();
   if(n <= 0) return;
   // Three ids take 25 units: 24 for the ids and a terminator at index 24. The length is set by
   // hand because an id may contain zero units, so it can't be found by scanning for the end.
   text.reserveDiscard(8 * n + 1); // the ids and a terminator
   std::memcpy(text._d, ids, size_t(n) * 16);
   text._d[8 * n] = 0;
   text._length   = 8 * n;
}

Bool Param::load(File &f, CChar *path)
{
   const UInt version = f.getVarUInt();
   if(version > 5) { reset(); return false; }
   // The highest type each version could store. A higher one is refused at once, because the size
   // of its value, and so the start of the next record, would be unknown.
   const Int lastType = version >= 4 ? PT_ID_LIST : version == 3 ? PT_ID : version == 2 ? PT_COLOR : PT_ENUM;
   const TEXT_CODING nameCoding = version == 5 ? TEXT_STR : version == 4 ? TEXT_LEGACY : version >= 2 ? TEXT_FC : version == 1 ? TEXT_R16 : TEXT_R8;
   const TEXT_CODING textCoding = version == 0 ? TEXT_T256 : nameCoding;

   // The parameter may be reused, and most types below fill only value or only text, so what an
   // earlier record left is removed first.
   enm = nullptr;
   std::memset(value, 0, sizeof(value));
   text.clear();
   type = f.getByte();
   if(type > lastType) { reset(); return false; }

   if(type == PT_ENUM)
   {
      // The enum reference stands before the parameter's name in the record, so it has to be read
      // first even though it is used only further down.
      if(version >= 4)
      {
         const UID id = f.getID16();
         if(id.is())
         {
            Char shortText[25];
            enm = static_cast<Enum *>(EnumCache.require(id.asShortText(shortText), path, false));
         }
      }else
      {
         Str enumName;
         GetText(f, enumName, version == 0 ? TEXT_R8 : nameCoding);
         enm = RequireEnum(enumName, path);
      }
   }
   GetText(f, name, nameCoding);

   switch(type)
   {
      case PT_BOOL : f.getZeroFill(value, 1); break;
      case PT_INT  :
      case PT_FLOAT:
      case PT_COLOR: f.getZeroFill(value, 4); break;
      case PT_VEC2 : f.getZeroFill(value, 8); break;
      case PT_VEC  : f.getZeroFill(value, 12); break;
      case PT_VEC4 : f.getZeroFill(value, 16); break;
      case PT_ID   :
         f.getZeroFill(value, 16);
         // The type changes to a list while text is still empty, so idCount() gives 0.
         if(version == 3 && !UIDAt(value).is()) type = PT_ID_LIST; // the old form of "no ids"
         break;
      case PT_STR  : GetText(f, text, textCoding); break;
      case PT_ENUM :
         if(version >= 3)
         {
            f.getZeroFill(value, 16);
            GetText(f, text, textCoding);
            if(enm)
            {
               const Int byId = enm->find(UIDAt(value));
               // A known id wins and text takes the element's present name, so a renamed element
               // is still found. With an unknown id, a matching name supplies the id instead. If
               // neither matches, both stay as stored.
               if(byId >= 0) text = enm->elms[byId].name;
               else
               {
                  const Int byName = enm->find(text.data());
                  if(byName >= 0) std::memcpy(value, enm->elms[byName].id.b, 16);
               }
            }
         }else
         {
            GetText(f, text, textCoding);
            if(enm)
            {
               // These versions have no id in the record; value stays zero when the name isn't
               // found.
               const Int byName = enm->find(text.data());
               if(byName >= 0) std::memcpy(value, enm->elms[byName].id.b, 16);
            }
         }
         break;
      case PT_ID_LIST:
      {
         const UInt n = f.getVarUInt();
         if(!f.ok() || n > UInt(f.left() / 16)) { reset(); return false; } // never sized past the bytes left
         if(n)
         {
            // For n = 2 this reserves 17 units, fills 32 bytes and puts the terminator at index
            // 16, the same layout setIds makes.
            text.reserveDiscard(Int(8 * n + 1));
            if(!f.getZeroFill(text._d, Long(n) * 16)) { reset(); return false; }
            text._d[8 * n] = 0;
            text._length   = Int(8 * n);
         }
      }break;
   }
   if(!f.ok()) { reset(); return false; }
   return true;
}

Bool Param::save(File &f)const
{
   f.putByte(5).putByte(type);
   // Without an enum an empty id is written, which load() takes as no enum and doesn't look up.
   // The element's own id and name still follow below, so they survive a round trip.
   if(type == PT_ENUM) f.putID16(enm ? EnumCache.id(enm) : UID());
   f.putStr(name);
   switch(type)
   {
      case PT_BOOL : f.put(value, 1); break;
      case PT_INT  :
      case PT_FLOAT:
      case PT_COLOR: f.put(value, 4); break;
      case PT_VEC2 : f.put(value, 8); break;
      case PT_VEC  : f.put(value, 12); break;
      case PT_VEC4 :
      case PT_ID   : f.put(value, 16); break;
      case PT_STR  : f.putStr(text); break;
      case PT_ENUM : f.put(value, 16); f.putStr(text); break;
      case PT_ID_LIST:
      {
         const Int n = text.length() / 8;
         f.putVarUInt(UInt(n));
         if(n) f.put(text.data(), n * 16);
      }break;
      default: break;
   }
   return f.ok();
}

// Gives the order in which Object::loadOlder sorts a parameter list. Values are compared only
// between equal types, so the switch can read both sides by a's type.
Int Param::compare(const Param &a, const Param &b)
{
   if(const Int c = CompareWide(a.name.data(), b.name.data())) return c;
   if(a.type != b.type) return a.type < b.type ? -1 : 1;
   const Byte *x = a.value, *y = b.value;
   switch(a.type)
   {
      case PT_BOOL : return Sign(Int(x[0]) - Int(y[0]));
      case PT_INT  :
      {
         Int i, j;
         std::memcpy(&i, x, 4);
         std::memcpy(&j, y, 4);
         // Compared rather than subtracted, since the difference of two distant ints can overflow;
         // the single bytes of PT_BOOL can't.
         return i < j ? -1 : i > j;
      }
      case PT_FLOAT: return CompareFlt(FltAt(x, 0), FltAt(y, 0));
      case PT_STR  : return CompareWide(a.text.data(), b.text.data());
      case PT_ENUM :
         // No enum sorts before any enum. Two different enums with equal names fall through to the
         // element names; the element ids in value play no part.
         if(a.enm != b.enm)
         {
            if(!a.enm) return -1;
            if(!b.enm) return 1;
            if(const Int c = Compare(a.enm->name.data(), b.enm->name.data())) return c;
         }
         return CompareWide(a.text.data(), b.text.data());
      case PT_VEC2:
      case PT_VEC :
      case PT_VEC4:
      {
         const Int n = a.type == PT_VEC2 ? 2 : a.type == PT_VEC ? 3 : 4;
         // The last component decides first: (1, 0, 2) comes after (5, 0, 1) because its z is
         // larger.
         for(Int i = n; --i >= 0; )
            if(const Int c = CompareFlt(FltAt(x, i), FltAt(y, i))) return c;
         return 0;
      }
      case PT_COLOR:
         for(Int i = 4; --i >= 0; )
            if(x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
         return 0;
      case PT_ID: return CompareUID(UIDAt(x), UIDAt(y));
      case PT_ID_LIST:
      {
         const Int n = a.idCount(), m = b.idCount();
         // The first differing id decides. If one list is the beginning of the other, the shorter
         // comes first.
         for(Int i = 0; i < n && i < m; i++)
            if(const Int c = CompareUID(a.idAt(i), b.idAt(i))) return c;
         return n < m ? -1 : n > m;
      }
   }
   return 0;
}

} // namespace TG
