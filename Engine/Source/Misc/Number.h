#pragma once
// Number text without the C runtime's formatted output, and the engine's number parser.
// The formatting functions write into a caller's 256-byte buffer and return the text's start;
// they allocate nothing. Digit groups are separated by one space, the decimal point is ".".
#include "Misc/Base.h"

namespace TG {

struct Str;

using NumberText = Char8[256];

enum CALC_VALUE_TYPE : Byte { CVAL_NONE, CVAL_INT, CVAL_REAL, CVAL_VEC2, CVAL_VEC3, CVAL_VEC4 };

struct CalcValue {                 // a tagged number, also the expression calculator's value
   Byte type = CVAL_NONE;          // CALC_VALUE_TYPE
   union {
      Long i;                      // CVAL_INT
      Dbl  r[4];                   // CVAL_REAL and the vectors
   };
   Int asInt()const;               // the integer's low 32 bits, or the first real rounded half away from zero
};

Char8 *IntToText   (Long  value, NumberText &buffer, Int group = 0); // a space before every group of digits when group > 0
Char8 *UIntToText  (ULong value, NumberText &buffer, Int group = 0);
CChar8*DoubleToText(Dbl   value, NumberText &buffer, Int precision, Int group = 0); // precision < 0: at most that many decimals
Str    DoubleToStr (Dbl   value, Int precision, Int group = 0);
Str    HexText     (UInt  value, Int digits = -1);                   // upper case; digits < 0: as many as needed
Str    BytesToHex  (CPtr  data, Int count);                          // two digits per byte; null data gives "00"s

CChar8*ParseNumber (CChar8 *t, CalcValue &value, Bool allowReals);   // the first character not consumed; null for null text
Int    TextToInt   (CChar8 *t);                                      // 0 when no number
Flt    TextToFloat (CChar8 *t);

} // namespace TG
