#pragma once
// The expression calculator's vocabulary: operators with their precedence and named functions with
// their argument counts, over CalcValue. Nothing in the engine parses expressions; the functions are
// reached only through these two tables.
//
// Every function gets its arguments as one array: values[0] is replaced by the result (its kind may
// change), the others are only read. It returns false when it does not accept the kinds it was given;
// values[0] is then not a meaningful result.
//
// Kind rules: integer with integer stays a 64-bit wrapping integer, any real makes a real, a scalar
// with a vector applies to every component, vectors of different sizes and kind none fail.
#include "Misc/Number.h"

namespace TG {

using CalcCall = Bool (*)(CalcValue *values);

enum CALC_OP_FLAG : Int {
   CALC_UNARY     = 0x100,                         // prefix operator, one argument
   CALC_BINARY    = 0x200,                         // plus the precedence level, 1 binds tightest .. 7 loosest
   CALC_SEPARATOR = 8,                             // between function arguments; no call
   CALC_BRACKET   = 9,                             // "(" and ")"; no call
};

struct CalcOp {
   Int     flags;                                  // CALC_OP_FLAG
   CChar8 *name;
   CalcCall call;                                  // null for the separator and the brackets
};

struct CalcFunc {
   Int      args;                                  // 1 to 4
   CChar8  *name;
   CalcCall call;
};

extern const CalcOp   CalcOps  [25];
extern const CalcFunc CalcFuncs[109];

} // namespace TG
