#pragma once
// UID: the 16-byte resource identifier. Resource files are named by its 24-character short text;
// references from outside use the 36-character hyphenated form.
#include "Misc/Base.h"

namespace TG {

struct Str;

struct UID {
   Byte b[16] = {};                                 // b0..b15; also four little-endian words w0..w3

   UInt word   (Int i)const;                        // w0..w3
   void setWord(Int i, UInt w);
   Bool is     ()const;                             // false for the zero id, which means none
   UID &zero   ();

   Char *asShortText  (Char *text)const;            // 24 characters and a terminator into at least 25 units; returns text
   Bool  fromShortText(CChar *text);                // true only for exactly 24 valid characters
   Bool  fromText     (const Str &text);            // hyphenated hexadecimal; anything else gives the zero id and false

   Bool operator==(const UID &u)const = default;
};

} // namespace TG
