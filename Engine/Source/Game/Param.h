#pragma once
// Param: one typed, named parameter of a game object. Only PT_ENUM parameters point at an enum
// (uncounted: the "Enum" cache keeps it loaded); PT_ID_LIST keeps its ids inside 'text', 8 units
// an id, so the text length is 8 x the id count.
#include "Misc/Str.h"
#include "Misc/UID.h"

namespace TG {

struct Enum;
struct File;

enum ParamType : Byte {
   PT_BOOL    = 0,
   PT_INT     = 1,
   PT_FLOAT   = 2,
   PT_STR     = 3,
   PT_ENUM    = 4,                         // the element's id in value, its name in text
   PT_VEC2    = 5,
   PT_VEC     = 6,
   PT_VEC4    = 7,
   PT_COLOR   = 8,                         // bytes r, g, b, a; a is the most significant in the order
   PT_ID      = 9,
   PT_ID_LIST = 10,
   PT_NUM     = 11,
};

struct Param {
   Byte  type  = PT_BOOL;                  // ParamType
   Enum *enm   = nullptr;
   Str   name;
   Byte  value[16] = {};
   Str   text;

   void reset();                           // PT_BOOL, no enum, texts emptied (buffers kept), value zero
   Bool load (File &f, CChar *path);       // a record of version 0 to 5; false leaves it reset
   Bool save (File &f)const;               // version 5; the File's ok flag

   Int  idCount()const { return type == PT_ID_LIST ? text.length() / 8 : 0; }
   UID  idAt   (Int i)const;               // of a PT_ID_LIST, i below idCount
   void setIds (const UID *ids, Int n);    // makes it a PT_ID_LIST of those ids

   static Int compare(const Param &a, const Param &b); // -1, 0, 1: name, type, then value
};

} // namespace TG
