#pragma once
// Case-insensitive text functions over the process-wide character tables, and UTF-8 conversion.
// Every UTF-16 unit has a sort weight; both cases of a letter share it and accented letters sort
// right behind their base letter. 8-bit text is weighted as Latin-1. Null text counts as empty.
#include "Misc/Base.h"

namespace TG {

struct Str;
struct Str8;

enum CHAR_FLAG : UShort {         // bits of CharFlag
   CHARF_DIG2       = 0x0001,     // "0" and "1"
   CHARF_DIG10      = 0x0002,     // "0"-"9"
   CHARF_DIG16      = 0x0004,     // "0"-"9", "A"-"F", "a"-"f"
   CHARF_SIGN       = 0x0008,     // symbols and punctuation
   CHARF_UNDER      = 0x0010,     // "_"
   CHARF_ALPHA      = 0x0020,     // letters
   CHARF_SPACE      = 0x0040,     // tab, space, no-break space, ideographic space
   CHARF_NBSP       = 0x0080,     // no-break space
   CHARF_UP         = 0x0100,     // has a lower-case form
   CHARF_SIGN2      = 0x0200,     // special symbols: (c), (R), degree, arrows, stars...
   CHARF_COMBINING  = 0x0400,     // Thai combining characters
   CHARF_STACK      = 0x0800,     // Thai combining characters drawn above the base
   CHARF_NON_LETTER = 0x1000,     // not a letter, or the underscore
   CHARF_HIGH_SURR  = 0x2000,     // U+D800-U+DBFF
   CHARF_LOW_SURR   = 0x4000,     // U+DC00-U+DFFF
   CHARF_COMPLEX    = 0x8000,     // U+0700-U+1DFF and U+2000 up
};

void   InitTextTables();                      // sets the process locale and builds every table again; the first text call builds them otherwise
UShort CharOrder (Char  c);                   // sort weight
UShort CharOrder8(Char8 c);                   // sort weight of the Latin-1 code point
UShort CharFlag  (Char  c);                   // CHAR_FLAG bits
Char   CaseDown  (Char  c);
Char   CaseUp    (Char  c);

Int  Compare(CChar8 *a, CChar8 *b, Bool caseSensitive = false); // -1, 0 or 1
Int  Compare(CChar  *a, CChar8 *b, Bool caseSensitive = false);
Int  Compare(const Str8 &a, const Str8 &b);                     // case-sensitive, by unsigned bytes
Bool Equal  (CChar8 *a, CChar8 *b, Bool caseSensitive = false);
Bool Equal  (const Str  &a, const Str  &b);                     // case-insensitive, terminators too
Bool Equal  (const Str8 &a, CChar8 *b);
Bool Equal  (const Str8 &a, const Str8 &b);
Bool operator==(const Str &a, CChar8 *b);                       // case-insensitive
Bool operator!=(const Str &a, const Str &b);                    // case-insensitive

Bool NonEmpty(CChar *t);
Bool Starts  (CChar8 *t, CChar8 *start, Bool caseSensitive = false, UShort wholeWord = 0); // wholeWord: CHAR_FLAG bits that may not continue past the start
Bool Starts  (CChar  *t, CChar8 *start, Bool caseSensitive = false, UShort wholeWord = 0);
Bool Ends    (CChar8 *t, CChar8 *end,   Bool caseSensitive = false);

Bool   StartsPath   (CChar8 *path, CChar8 *start);             // whole components, "/" same as "\\"
Bool   StartsPath   (CChar  *path, CChar  *start);
CChar *SkipStartPath(CChar  *path, CChar  *start);             // what follows start, null when nothing does; path when no match
Str    SkipStart    (const Str &t, const Str &start);
Str    SkipEnd      (const Str &t, const Str &end);

Bool ContainsWord   (CChar8 *t, CChar8 *word);                 // whole-word match of letters and digits
Bool ContainsAnyWord(CChar8 *t, CChar8 *list);                 // list split at spaces

Str  UnixPath (const Str &s);                                  // "\\" turned into "/"
Str  LowerCase(const Str &s);
// The UTF-8 bytes of one code point (a lone surrogate in the three-byte form); returns their count.
inline Int UTF8Bytes(UInt c, Byte *out)
{
   if(c < 0x80) { out[0] = Byte(c); return 1; }
   if(c < 0x800)
   {
      out[0] = Byte(0xC0 | c >> 6);
      out[1] = Byte(0x80 | (c & 0x3F));
      return 2;
   }
   if(c < 0x10000)
   {
      out[0] = Byte(0xE0 | c >> 12);
      out[1] = Byte(0x80 | (c >> 6 & 0x3F));
      out[2] = Byte(0x80 | (c & 0x3F));
      return 3;
   }
   out[0] = Byte(0xF0 | c >> 18);
   out[1] = Byte(0x80 | (c >> 12 & 0x3F));
   out[2] = Byte(0x80 | (c >> 6 & 0x3F));
   out[3] = Byte(0x80 | (c & 0x3F));
   return 4;
}

Str  FromUTF8 (CChar8 *t);                                     // invalid sequences end the text, over-long forms give "?"
Str8 ToUTF8   (const Str &s);

} // namespace TG
