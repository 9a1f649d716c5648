/*
 * Evaluates a calculator's operators and functions on values that are a 64-bit integer, a double
 * or a vector of two to four doubles. Each handler gets an array of operands, checks their kinds,
 * writes its result over the first operand and returns true; on kinds it does not take it returns
 * false before changing anything. Plain numeric formulas know nothing of kinds: templates such as
 * Scalar, RealEach and Colour check and convert the operands around them. The two tables at the
 * end tie symbols and names to handlers, with null for the separator and the brackets. Nothing is
 * remembered between calls.
 */
#include "Misc/Calc.h"

#include "Misc/Color.h"
#include "Misc/Numeric.h"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

namespace TG {
namespace {

/******************************************************************************/
// kinds

Int  Dim        (const CalcValue &v) { return v.type >= CVAL_VEC2 && v.type <= CVAL_VEC4 ? v.type - CVAL_VEC2 + 2 : 0; }
Bool IsInt      (const CalcValue &v) { return v.type == CVAL_INT; }
Bool IsScalar   (const CalcValue &v) { return v.type == CVAL_INT || v.type == CVAL_REAL; }
Bool BothInts   (const CalcValue *v) { return IsInt(v[0]) && IsInt(v[1]); }
Bool BothScalars(const CalcValue *v) { return IsScalar(v[0]) && IsScalar(v[1]); }
// A nonzero Dim of the first operand plus equal types is enough to prove that both are vectors of
// one size.
Bool SameVectors(const CalcValue *v) { return Dim(v[0]) && v[0].type == v[1].type; }
// Meant for scalars only, as a vector would yield its first component. Integers beyond 2^53 may be
// rounded here, which is why the integer paths avoid it.
Dbl  Real       (const CalcValue &v) { return IsInt(v) ? Dbl(v.i) : v.r[0]; } // a scalar as double
// NaN differs from 0 and so counts as true.
Bool Truth      (const CalcValue &v) { return IsInt(v) ? v.i != 0 : v.r[0] != 0; }

// The setters return true so that a handler can store its result and report success in one return
// statement.
Bool SetInt (CalcValue &v, Long i) { v.type = CVAL_INT;  v.i    = i; return true; }
Bool SetReal(CalcValue &v, Dbl  r) { v.type = CVAL_REAL; v.r[0] = r; return true; }
Bool SetBool(CalcValue &v, Bool b) { return SetInt(v, b ? 1 : 0); }

// The size comes from a alone, so callers pass a b of the same kind. A scalar a gives 0.
Dbl DotOf(const CalcValue &a, const CalcValue &b)
{
   Dbl sum = 0;
   for(Int c = 0; c < Dim(a); c++) sum += a.r[c] * b.r[c];
   return sum;
}

/******************************************************************************/
// conversions: toward zero; out of range (and NaN) gives the range's most negative value

constexpr Long LONG_MIN_ = std::numeric_limits<Long>::min();
constexpr Int  INT_MIN_  = -INT_MAX_ - 1;

// The upper bound is exclusive because 2^63 is one more than the largest Long. NaN fails both
// comparisons.
Bool InLongRange(Dbl x) { return x >= -0x1p63 && x < 0x1p63; }
// The range is tested before the cast because converting an out-of-range double to an integer is
// undefined in C++.
Long TruncToLong(Dbl x) { return InLongRange(x) ? Long(x) : LONG_MIN_; }
// The bounds lie one beyond each end of the range and are exclusive, so values that only
// truncation brings into range pass: -2147483648.5 gives -2147483648 and 2147483647.9 gives
// 2147483647.
Int  TruncToInt (Dbl x) { return x > -2147483649.0 && x < 2147483648.0 ? Int(x) : INT_MIN_; }
// 2.5 becomes 3.0 and -2.5 becomes -3.0, which truncate to 3 and -3. NaN takes the second branch
// and stays NaN.
Dbl  HalfAway   (Dbl x) { return x >= 0 ? x + 0.5 : x - 0.5; } // truncating this rounds half away from zero
// Lets Whole be instantiated as plain truncation.
Dbl  Unchanged  (Dbl x) { return x; }
Dbl  Floor      (Dbl x) { return std::floor(x); }
Dbl  Ceil       (Dbl x) { return std::ceil(x); }

template<class T> T Clamp01(T x) // NaN gives 0
{
   // The negated test is what catches NaN; x <= 0 would let it through.
   if(!(x > 0)) return 0;
   return x >= 1 ? T(1) : x;
}

/******************************************************************************/
// arithmetic mixing; a null intOp makes two integers mix as reals

template<class IntOp, class RealOp> Bool Mix(CalcValue *v, IntOp intOp, RealOp realOp)
{
   // The first operand is also the result slot, so whatever is still needed from it must be read
   // before it is overwritten.
   CalcValue &a = v[0];
   const CalcValue &b = v[1];
   // The test is made at compile time because a null intOp cannot be called. Without an integer
   // form, two integers fall through to the scalar case below.
   if constexpr(!std::is_null_pointer_v<IntOp>)
      if(BothInts(v)) return SetInt(a, intOp(a.i, b.i));
   if(BothScalars(v)) return SetReal(a, realOp(Real(a), Real(b)));
   if(IsScalar(a) && Dim(b))
   {
      // The scalar is read before the type changes, since Real chooses the member to read by type.
      // Operand order is kept for the sake of minus and divide: 10 - Vec2(1, 2) gives (9, 8).
      const Dbl s = Real(a);
      a.type = b.type;
      for(Int c = 0; c < Dim(b); c++) a.r[c] = realOp(s, b.r[c]);
      return true;
   }
   if(Dim(a) && IsScalar(b))
   {
      const Dbl s = Real(b);
      for(Int c = 0; c < Dim(a); c++) a.r[c] = realOp(a.r[c], s);
      return true;
   }
   // Only vectors of one size are left to accept; Vec2 with Vec3 fails here.
   if(!SameVectors(v)) return false;
   for(Int c = 0; c < Dim(a); c++) a.r[c] = realOp(a.r[c], b.r[c]);
   return true;
}

// integers wrap at 64 bits
Bool Product   (CalcValue *v) { return Mix(v, [](Long a, Long b) { return Long(ULong(a) * ULong(b)); }, std::multiplies<Dbl>()); }
// The detour through ULong gives defined wrapping where signed overflow would be undefined:
// 9223372036854775807 + 1 gives the most negative value.
Bool Sum       (CalcValue *v) { return Mix(v, [](Long a, Long b) { return Long(ULong(a) + ULong(b)); }, std::plus<Dbl>()); }
Bool Difference(CalcValue *v) { return Mix(v, [](Long a, Long b) { return Long(ULong(a) - ULong(b)); }, std::minus<Dbl>()); }
// Two integers divide as reals, so 7 / 2 gives 3.5. Division by zero follows floating point and
// gives an infinity or NaN.
Bool Quotient  (CalcValue *v) { return Mix(v, nullptr, std::divides<Dbl>()); }

// Takes integers only. The result has the sign of the dividend, so -7 % 3 gives -1, and a zero
// divisor gives 0.
Bool Remainder(CalcValue *v)
{
   if(!BothInts(v)) return false;
   const Long b = v[1].i;
   return SetInt(v[0], b == 0 || b == -1 ? 0 : v[0].i % b); // -1 also keeps the most negative value from trapping
}

/******************************************************************************/
// integer operators

template<class Op> Bool IntPair(CalcValue *v, Op op)
{
   // Reals are refused rather than truncated, even when they hold a whole number.
   if(!BothInts(v)) return false;
   return SetInt(v[0], op(v[0].i, v[1].i));
}

Bool BitAnd    (CalcValue *v) { return IntPair(v, std::bit_and<Long>()); }
Bool BitOr     (CalcValue *v) { return IntPair(v, std::bit_or <Long>()); }
Bool BitXor    (CalcValue *v) { return IntPair(v, std::bit_xor<Long>()); }
// The count is masked because shifting by 64 or more, or by a negative count, is undefined. A
// count of 64 therefore leaves the value alone and -1 shifts by 63.
Bool ShiftLeft (CalcValue *v) { return IntPair(v, [](Long a, Long b) { return Long(ULong(a) << (b & 63)); }); }
// The sign bit is copied in from the left: -8 >> 1 gives -4.
Bool ShiftRight(CalcValue *v) { return IntPair(v, [](Long a, Long b) { return a >> (b & 63); }); } // arithmetic
// Rotates the low 32 bits only and drops the upper half. The unsigned result is widened with
// zeros, so it is never negative: rotating -1 gives 4294967295.
Bool RotateLeft (CalcValue *v) { return IntPair(v, [](Long a, Long b) { return Long(std::rotl(UInt(ULong(a)), Int(b & 31))); }); }
Bool RotateRight(CalcValue *v) { return IntPair(v, [](Long a, Long b) { return Long(std::rotr(UInt(ULong(a)), Int(b & 31))); }); }

Bool Complement(CalcValue *v)
{
   if(!IsInt(v[0])) return false;
   return SetInt(v[0], ~v[0].i);
}

Bool LogicalNot(CalcValue *v)
{
   CalcValue &a = v[0];
   if(IsInt(a)) return SetBool(a, a.i == 0);
   // NaN is treated like zero here and gives 1.0, whereas Truth counts it as true.
   if(a.type == CVAL_REAL) return SetReal(a, a.r[0] == 0 || std::isnan(a.r[0]) ? 1.0 : 0.0);
   if(!Dim(a)) return false;
   // The length is taken once before the loop, because dividing the components changes what DotOf
   // would return.
   const Dbl length = std::sqrt(DotOf(a, a));
   if(!(length > 0)) return true; // zero-length rule: a zero or NaN vector stays
   for(Int c = 0; c < Dim(a); c++) a.r[c] /= length;
   return true;
}

/******************************************************************************/
// comparisons and logic, all giving the integer 1 or 0

template<class Op> Bool Comparison(CalcValue *v, Op op)
{
   if(BothInts(v)) return SetBool(v[0], op(v[0].i, v[1].i)); // exact beyond 2^53
   if(!BothScalars(v)) return false;
   // A mixed pair is compared as doubles, so 2 < 2.5 works; a NaN operand makes every ordering 0.
   return SetBool(v[0], op(Real(v[0]), Real(v[1])));
}

// -1 when the kinds do not compare, else 1 for equal and 0 for different
Int Equality(CalcValue *v)
{
   // Vectors are equal only if all components are, so one NaN component makes a vector differ even
   // from itself.
   if(SameVectors(v))
   {
      for(Int c = 0; c < Dim(v[0]); c++) if(v[0].r[c] != v[1].r[c]) return 0;
      return 1;
   }
   if(BothInts(v)) return v[0].i == v[1].i;
   // Mixed scalars compare by value, not by kind: 2 == 2.0 gives 1.
   if(BothScalars(v)) return Real(v[0]) == Real(v[1]);
   return -1;
}

Bool Equal(CalcValue *v)
{
   const Int e = Equality(v);
   // The sign test comes first so that kinds that do not compare fail the operation instead of
   // reading as different.
   return e >= 0 && SetBool(v[0], e == 1);
}

// Not simply the opposite of Equal: kinds that do not compare fail in both.
Bool NotEqual(CalcValue *v)
{
   const Int e = Equality(v);
   return e >= 0 && SetBool(v[0], e == 0);
}

// The empty angle brackets let one functor compare Longs as Longs and doubles as doubles. Naming
// Dbl there would round large integers first.
Bool Greater     (CalcValue *v) { return Comparison(v, std::greater      <>()); }
Bool Less        (CalcValue *v) { return Comparison(v, std::less         <>()); }
Bool GreaterEqual(CalcValue *v) { return Comparison(v, std::greater_equal<>()); }
Bool LessEqual   (CalcValue *v) { return Comparison(v, std::less_equal   <>()); }

// Both operands are already values when this runs, so nothing is short-circuited.
template<class Op> Bool Logic(CalcValue *v, Op op)
{
   if(!BothScalars(v)) return false;
   return SetBool(v[0], op(Truth(v[0]), Truth(v[1])));
}

Bool LogicalAnd(CalcValue *v) { return Logic(v, std::logical_and<Bool>()); }
Bool LogicalOr (CalcValue *v) { return Logic(v, std::logical_or <Bool>()); }
// Works on truth values rather than the numbers: 2 ^^ 3 gives 0 because both are true.
Bool LogicalXor(CalcValue *v) { return Logic(v, std::not_equal_to<Bool>()); }

/******************************************************************************/
// functions of any kind but none

template<class F> Bool EachReal(CalcValue &a, F f) // a real, or every component of a vector; the kind stays
{
   // Integers give a count of 0 here and so fail, which is why callers that accept integers handle
   // them before calling.
   const Int n = a.type == CVAL_REAL ? 1 : Dim(a);
   for(Int c = 0; c < n; c++) a.r[c] = f(a.r[c]);
   return n > 0;
}

Int SignOf(Dbl x) { return x > 0 ? 1 : x == 0 ? 0 : -1; } // NaN gives -1

Bool AbsoluteValue(CalcValue *v)
{
   CalcValue &a = v[0];
   // The negation is done unsigned because negating the most negative Long would overflow.
   if(IsInt(a)) return SetInt(a, a.i < 0 ? Long(0 - ULong(a.i)) : a.i); // the most negative value stays
   return EachReal(a, [](Dbl x) { return std::fabs(x); });
}

Bool Sign(CalcValue *v)
{
   CalcValue &a = v[0];
   if(IsInt(a)) return SetInt(a, (a.i > 0) - (a.i < 0));
   // A lone real yields an integer sign, while vector components stay reals as the kind cannot
   // change.
   if(a.type == CVAL_REAL) return SetInt(a, SignOf(a.r[0]));
   return EachReal(a, [](Dbl x) { return Dbl(SignOf(x)); });
}

Bool Saturate(CalcValue *v)
{
   CalcValue &a = v[0];
   // For integers, clamping to [0, 1] comes down to asking whether the value is positive.
   if(IsInt(a)) return SetBool(a, a.i > 0);
   return EachReal(a, Clamp01<Dbl>);
}

// Trunc, Round, Floor and Ceil: prepare, then truncate; a real becomes an integer, components go
// through 32 bits and stay reals
template<Dbl (*Prepare)(Dbl)> Bool Whole(CalcValue *v)
{
   CalcValue &a = v[0];
   // An integer is already whole and skips the conversion, which could round it beyond 2^53.
   if(IsInt(a)) return true;
   if(a.type == CVAL_REAL) return SetInt(a, TruncToLong(Prepare(a.r[0])));
   // The 32-bit step shows on large components: 3e9 inside a vector becomes -2147483648, while a
   // lone real of 3e9 becomes the integer 3000000000.
   return EachReal(a, [](Dbl x) { return Dbl(TruncToInt(Prepare(x))); });
}

Bool Fraction(CalcValue *v)
{
   CalcValue &a = v[0];
   if(IsInt(a)) return SetInt(a, 0);
   // Subtracting the floor rather than the truncated value makes negative input count up from the
   // integer below: -0.25 gives 0.75.
   if(a.type == CVAL_REAL) return SetReal(a, a.r[0] - std::floor(a.r[0]));
   return EachReal(a, [](Dbl x) { const Flt f = Flt(x); return Dbl(f - std::floor(f)); });
}

template<Int N> Bool Power(CalcValue *v) // integers as wrapping products
{
   CalcValue &a = v[0];
   if(IsInt(a))
   {
      // Multiplying unsigned keeps the overflow defined: 4294967296 squared wraps to 0.
      ULong p = 1;
      for(Int k = 0; k < N; k++) p *= ULong(a.i);
      return SetInt(a, Long(p));
   }
   return EachReal(a, [](Dbl x) { Dbl p = 1; for(Int k = 0; k < N; k++) p *= x; return p; });
}

// Negative input and NaN both fail the test and give 0 instead of NaN.
Dbl SqrtOrZero(Dbl x) { return x > 0 ? std::sqrt(x) : 0; }
Dbl CubeRoot  (Dbl x) { return std::cbrt(x); }

// The result is real even for whole answers: the square root of the integer 9 is the real 3.0.
// Vectors are handled component by component.
template<Dbl (*F)(Dbl)> Bool RealEach(CalcValue *v) // an integer becomes a real first
{
   CalcValue &a = v[0];
   if(IsInt(a)) return SetReal(a, F(Dbl(a.i)));
   return EachReal(a, F);
}

/******************************************************************************/
// two scalars or two vectors of one size

template<class Op> Bool Pick(CalcValue *v, Op pick) // Min and Max
{
   CalcValue &a = v[0];
   const CalcValue &b = v[1];
   if(BothInts(v)) return SetInt(a, pick(a.i, b.i));
   if(BothScalars(v)) return SetReal(a, pick(Real(a), Real(b)));
   if(!SameVectors(v)) return false;
   // The casts round the result too, so a component may lose digits even when its own value is the
   // one picked.
   for(Int c = 0; c < Dim(a); c++) a.r[c] = pick(Flt(a.r[c]), Flt(b.r[c])); // components in single precision
   return true;
}

// b wins only when strictly smaller, so a NaN in a stays and a NaN in b is ignored: Min(1, NaN)
// gives 1.
Bool Minimum(CalcValue *v) { return Pick(v, [](auto a, auto b) { return b < a ? b : a; }); }
Bool Maximum(CalcValue *v) { return Pick(v, [](auto a, auto b) { return b > a ? b : a; }); }

Bool Average(CalcValue *v)
{
   CalcValue &a = v[0];
   const CalcValue &b = v[1];
   // Two integers average as reals, so 1 and 2 give 1.5 and a large sum does not wrap.
   if(BothScalars(v)) return SetReal(a, (Real(a) + Real(b)) * 0.5);
   if(!SameVectors(v)) return false;
   for(Int c = 0; c < Dim(a); c++) a.r[c] = (a.r[c] + b.r[c]) * 0.5;
   return true;
}

/******************************************************************************/
// powers of two over the low 32 bits, unsigned

// The calculator's own rule: above 2^30 the nearer of 2^30 and 2^31, unlike the container sizing one.
UInt CalcNearestPow2(UInt v) // ties go up
{
   const UInt c = CeilPow2(v), h = c / 2;
   // With c = 8 and h = 4, 5 is 1 away from 4 and 3 away from 8 and gives 4, while 6 is a tie and
   // gives 8. The first test keeps c when it is below v, where the subtraction c - v would wrap.
   return c >= v && v - h < c - v ? h : c;
}

// 0 has no power of two below it and gives 0.
UInt FloorPow2(UInt v) { return std::bit_floor(v); }

template<UInt (*F)(UInt)> Bool Pow2(CalcValue *v)
{
   CalcValue &a = v[0];
   if(!IsScalar(a)) return false;
   // A real is rounded to the nearest whole number first, so 5.5 is treated as 6.
   const Long whole = IsInt(a) ? a.i : TruncToLong(HalfAway(a.r[0]));
   // Only the low 32 bits survive: 2^32 + 5 acts as 5, and -1 acts as 4294967295, whose FloorPow2
   // is 2147483648.
   return SetInt(a, F(UInt(ULong(whole))));
}

/******************************************************************************/
// formulas over scalars: each argument converted to the formula's parameter type (Flt for the
// single-precision ones), the result widened to a real

template<class R, class... P> constexpr Int ArgCount(R (*)(P...)) { return Int(sizeof...(P)); }

template<class R, class... P, std::size_t... I> Dbl Apply(R (*f)(P...), const CalcValue *v, std::index_sequence<I...>)
{
   return Dbl(f(P(Real(v[I]))...));
}

// The operand count is deduced from the signature of F, so the count in a function table row has
// to match the formula's parameters.
template<auto F> Bool Scalar(CalcValue *v)
{
   constexpr Int n = ArgCount(F);
   // All operands are checked before the result overwrites the first one.
   for(Int i = 0; i < n; i++) if(!IsScalar(v[i])) return false;
   return SetReal(v[0], Apply(F, v, std::make_index_sequence<n>()));
}

constexpr Dbl PI   = 3.141592653589793;
constexpr Dbl PI_2 = 1.5707963267948966;

Dbl Pow   (Dbl a, Dbl b) { return std::pow(a, b); }
Dbl Ln    (Dbl x) { return std::log(x); }
Dbl Log2  (Dbl x) { return std::log2(x); }
// Changes base by dividing logarithms: Log(8, 2) gives 3, up to rounding.
Dbl Log   (Dbl x, Dbl base) { return std::log(x) / std::log(base); }
Dbl Exp   (Dbl x) { return std::exp(x); }
Dbl Exp2  (Dbl x) { return std::exp2(x); }
Dbl Sin   (Dbl x) { return std::sin(x); }
Dbl Cos   (Dbl x) { return std::cos(x); }
Dbl Tan   (Dbl x) { return std::tan(x); }
Dbl Tanh  (Dbl x) { return std::tanh(x); }
Dbl Cot   (Dbl x) { return std::tan(PI_2 - x); }
Dbl Atan  (Dbl x) { return std::atan(x); }
// Input slightly beyond 1 or -1, as rounding often produces, gives the end value instead of NaN.
// Asin does the same.
Dbl Acos  (Dbl x) { return x >= 1 ? 0 : x <= -1 ? PI : std::acos(x); }
Dbl Asin  (Dbl x) { return x >= 1 ? PI_2 : x <= -1 ? -PI_2 : std::asin(x); }
// Turns a sine into a cosine or the reverse, taking the root that is not negative: 0.6 gives 0.8.
// Input of magnitude 1 or more gives 0.
Dbl CosSin(Dbl x) { const Dbl s = x * x; return s >= 1 ? 0 : std::sqrt(1 - s); }
// The arguments come x first, the reverse of atan2: Angle(0, 1) gives half of pi.
Dbl Angle (Dbl x, Dbl y) { return std::atan2(y, x); }
Dbl DegToRad(Dbl x) { return x * 0.017453292519943295; }
Dbl RadToDeg(Dbl x) { return x * 57.29577951308232; }
// Maps any number to a positive factor, symmetric around 0: 1 gives 2, 0 gives 1 and -1 gives 0.5.
// ScaleFactorR undoes it.
Dbl ScaleFactor (Dbl x) { return x >= 0 ? x + 1 : 1 / (1 - x); }
Dbl ScaleFactorR(Dbl x) { return x >= 1 ? x - 1 : 1 - 1 / x; }
// Finds where t lies between a and b: LerpR(10, 20, 15) gives 0.5. Equal ends divide by zero;
// LerpRS then clamps the infinity to 0 or 1 and turns NaN into 0.
Dbl LerpR (Dbl a, Dbl b, Dbl t) { return (t - a) / (b - a); }
Dbl LerpRS(Dbl a, Dbl b, Dbl t) { return Clamp01(LerpR(a, b, t)); }

// AlignTrunc(7, 2) truncates 3.5 to 3 and gives 6, where AlignRound gives 8. The quotient passes
// through 32 bits in both, so one outside that range becomes -2147483648 before the
// multiplication.
Dbl AlignTrunc(Dbl x, Dbl step) { return TruncToInt(x / step) * step; }
Dbl AlignRound(Dbl x, Dbl step) { return TruncToInt(HalfAway(x / step)) * step; }
// Here the quotient has the 64-bit range: AlignFloor(-7, 2) gives -8. Beyond it a double has no
// fraction left to remove, so q is used as it is, and NaN stays NaN.
Dbl AlignFloor(Dbl x, Dbl step) { const Dbl q = x / step; return (InLongRange(q) ? Dbl(TruncToLong(std::floor(q))) : q) * step; }
Dbl AlignCeil (Dbl x, Dbl step) { const Dbl q = x / step; return (InLongRange(q) ? Dbl(TruncToLong(std::ceil (q))) : q) * step; }

/******************************************************************************/
// single precision

constexpr Flt PI_F   = 3.1415927f;
constexpr Flt PI_2_F = 1.5707964f;

// A polynomial without range reduction, the same one AtanFast uses between -1 and 1. Its error
// grows quickly outside that interval.
Flt AtanFast1(Flt x) { const Flt s = x * x; return (s * (s * 0.07606992f - 0.2854385f) + 0.9947668f) * x; }
Flt AtanMed1 (Flt x) { return x * 8.430894f / (std::sqrt(29.35919f * x * x + 27.251596f) + 3.2105331f); }

Flt AtanFast(Flt x)
{
   const Flt s = x * x;
   // Beyond 1 the polynomial is applied to 1 / x, using atan(x) = pi/2 - atan(1/x) with the sign
   // of x on pi/2. The branches meet at 1, where both give about 0.7854.
   if(x > 1 || x < -1) return std::copysign(PI_2_F, x) - ((0.07606992f / s - 0.2854385f) / s + 0.9947668f) / x;
   return ((0.07606992f * s - 0.2854385f) * s + 0.9947668f) * x;
}

Flt AtanMed(Flt x)
{
   // The same reciprocal step as in AtanFast, here with the formula of AtanMed1 rewritten for 1 /
   // x.
   if(x > 1 || x < -1) return std::copysign(PI_2_F, x) - 8.430894f / ((std::sqrt(29.35919f / (x * x) + 27.251596f) + 3.2105331f) * x);
   return AtanMed1(x);
}

// Bends the curve while keeping 0 and 1 fixed; p = 1 changes nothing and Pinch(0.5, 3) gives 0.75.
Flt Pinch      (Flt x, Flt p) { return p * x / ((p - 1) * x + 1); }
// f becomes p by the rule of ScaleFactor, so f = 0 changes nothing and f = 2 acts as p = 3.
Flt PinchFactor(Flt x, Flt f) { const Flt p = f >= 0 ? f + 1 : 1 / (1 - f); return x * p / ((p - 1) * x + 1); }

// the Smooth family clamps its input to [0, 1] first
Flt SmoothSqr(Flt x)
{
   x = Clamp01(x);
   // Two parabolas that meet at 0.5: 0.25 gives 0.125 and 0.75 gives 0.875. SmoothSqrInv undoes
   // each half separately.
   return x <= 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x);
}

Flt SmoothSqrInv(Flt x)
{
   x = Clamp01(x);
   return x <= 0.5f ? std::sqrt(x / 2) : 1 - std::sqrt(0.5f - x / 2);
}

// The input is clamped in single precision but the cubic is evaluated in double; SmoothCubeFloat
// stays single throughout for LerpSmoothCube.
Dbl SmoothCube     (Flt x) { const Dbl c = Clamp01(x); return (3 - 2 * c) * c * c; }
Flt SmoothCubeFloat(Flt x) { x = Clamp01(x); return (3 - 2 * x) * x * x; }
// Solves the cubic by a third of an angle: 0 gives 0.5 - sin(pi/6) = 0, and 0.5 gives 0.5.
Flt SmoothCubeInv  (Flt x) { x = Clamp01(x); return 0.5f - std::sin(std::asin(1 - 2 * x) * 0.33333334f); }

Flt SmoothCube1(Flt x)
{
   x = Clamp01(x);
   const Flt y = 1 - x;
   return x <= 0.5f ? 4 * x * x * x : 1 - 4 * y * y * y;
}

Flt SmoothCube1Inv(Flt x)
{
   x = Clamp01(x);
   return x <= 0.5f ? std::cbrt(x * 0.25f) : 1 - std::cbrt(0.25f - x * 0.25f);
}

Flt SmoothQuintic(Flt x) { x = Clamp01(x); return x * x * x * (x * (6 * x - 15) + 10); }
Flt SmoothSextic (Flt x) { x = Clamp01(x); const Flt s = x * x; return 0.44444445f * s * s * s - 1.8888888f * s * s + 2.4444444f * s; }
Flt SmoothSin    (Flt x) { x = Clamp01(x); return 0.5f - 0.5f * std::cos(PI_F * x); }
Flt SmoothSinInv (Flt x) { x = Clamp01(x); return std::acos(1 - 2 * x) * 0.31830987f; }

Flt SmoothPowQ(Flt x, Flt q)
{
   x = Clamp01(x);
   // Each half is a scaled power curve, so q = 2 equals SmoothSqr. Both halves map onto
   // themselves, which lets SmoothPowInv invert by passing 1 / p.
   return x <= 0.5f ? 0.5f * std::pow(2 * x, q) : 1 - 0.5f * std::pow(2 - 2 * x, q);
}

Flt SmoothPow   (Flt x, Flt p) { return SmoothPowQ(x, p); }
Flt SmoothPowInv(Flt x, Flt p) { return SmoothPowQ(x, 1 / p); }

Flt SmoothPinch(Flt x, Flt p)
{
   x = Clamp01(x);
   const Flt h = 2 * x, k = 2 - h;
   // Applies the Pinch formula to each half stretched to [0, 1]: for x = 0.25 and p = 3, h is 0.5,
   // pinched to 0.75, and the result is 0.375. SmoothPinchInv takes 0.375 back to 0.25.
   return x <= 0.5f ? 0.5f * p * h / (h * (p - 1) + 1) : 1 - 0.5f * p * k / ((p - 1) * k + 1);
}

Flt SmoothPinchInv(Flt x, Flt p)
{
   x = Clamp01(x);
   const Flt g = 2 * x, k = 2 - g;
   return x <= 0.5f ? 0.5f * g / ((g / p - g + 1) * p) : 1 - 0.5f * k / ((k / p - k + 1) * p);
}

// the Blend family falls from 1 at 0 to 0 at |x| = 1
Flt BlendSqr(Flt x) { const Flt s = x * x; return s >= 1 ? 0 : 1 - s; }

Flt BlendSmoothSqr(Flt x)
{
   const Flt a = std::fabs(x);
   if(a <= 0.5f) return 1 - 2 * a * a;
   // Equals 1 - SmoothSqr(|x|) with the terms already cancelled; the other smooth Blend functions
   // mirror their Smooth partners in the same way.
   return a >= 1 ? 0 : 2 * (1 - a) * (1 - a);
}

Dbl BlendSmoothCube  (Flt x) { const Dbl a = std::fabs(x); return a >= 1 ? 0 : 1 - (3 - 2 * a) * a * a; }
Flt BlendSmoothSextic(Flt x) { const Flt s = x * x; return s >= 1 ? 0 : (1.8888888f - 0.44444445f * s) * s * s - 2.4444444f * s + 1; }
Flt BlendSmoothSin   (Flt x) { const Flt a = std::fabs(x); return a >= 1 ? 0 : 0.5f * std::cos(PI_F * a) + 0.5f; }

// SmoothSqr clamps t, so a t outside [0, 1] gives an end value instead of extrapolating. This
// holds for the whole LerpSmooth group.
Flt LerpSmoothSqr   (Flt a, Flt b, Flt t) { return a + (b - a) * SmoothSqr(t); }
Flt LerpSmoothCube  (Flt a, Flt b, Flt t) { return a + (b - a) * SmoothCubeFloat(t); }
Flt LerpSmoothCube1 (Flt a, Flt b, Flt t) { return a + (b - a) * SmoothCube1(t); }
Flt LerpSmoothSextic(Flt a, Flt b, Flt t) { return a + (b - a) * SmoothSextic(t); }
Flt LerpSmoothSin   (Flt a, Flt b, Flt t) { return a + (b - a) * SmoothSin(t); }
Flt LerpSmoothPow   (Flt a, Flt b, Flt t, Flt p) { return a + (b - a) * SmoothPow(t, p); }
Flt LerpSmoothPinch (Flt a, Flt b, Flt t, Flt p) { return a + (b - a) * SmoothPinch(t, p); }

Flt Gaussian      (Flt x) { return std::exp(-x * x); }
// Squeezes all numbers into -1 to 1: 3 gives 0.75, and SigmoidDivInv turns 0.75 back into 3.
Flt SigmoidDiv    (Flt x) { return x / (1 + std::fabs(x)); }
Flt SigmoidDivInv (Flt x) { return x / (1 - std::fabs(x)); }
Flt SigmoidSqr    (Flt x) { return x / std::sqrt(x * x + 1); }
Flt SigmoidSqrInv (Flt x) { return x / std::sqrt(1 - x * x); }
// Generalises two others: p = 1 gives SigmoidDiv and p = 2 gives SigmoidSqr.
Flt SigmoidPow    (Flt x, Flt p) { return x * std::pow(1 + std::pow(std::fabs(x), p), -1 / p); }
Flt SigmoidPowInv (Flt x, Flt p) { return x * std::pow(1 - std::pow(std::fabs(x), p), -1 / p); }
// Algebraically the same as tanh(x), written with one exponential.
Flt SigmoidExp    (Flt x) { return 2 / (std::exp(-2 * x) + 1) - 1; }
Flt SigmoidExpInv (Flt x) { return 0.5f * std::log((0.5f * x + 0.5f) / (0.5f - 0.5f * x)); }
Flt SigmoidExpA   (Flt x) { return x >= 0 ? 1 - std::exp(-x) : std::exp(x) - 1; }
Flt SigmoidExpAInv(Flt x) { return x >= 0 ? -std::log(1 - x) : std::log(x + 1); }
// The factors pi/2 inside and 2/pi outside make the limits -1 and 1 while keeping the slope at 0
// equal to 1.
Flt SigmoidAtan   (Flt x) { return std::atan(x * PI_2_F) * 0.63661975f; }
Flt SigmoidAtanInv(Flt x) { return std::tan(x * PI_2_F) * 0.63661975f; }
Flt SigmoidTanh   (Flt x) { return std::tanh(x); }
Flt SigmoidTanhInv(Flt x) { return std::atanh(x); }
Flt SigmoidGd     (Flt x) { return std::atan(std::sinh(x * PI_2_F)) * 0.63661975f; }
Flt SigmoidErf    (Flt x) { return std::erf(x * 0.88622695f); }

/******************************************************************************/
// vectors

template<Int N> Bool MakeVector(CalcValue *v)
{
   // The arguments are gathered here first because v[0] is both an argument and the result. A
   // vector found among them also fails before anything is written.
   Dbl r[N];
   for(Int i = 0; i < N; i++)
   {
      if(!IsScalar(v[i])) return false;
      r[i] = Real(v[i]);
   }
   // Relies on the vector kinds being numbered consecutively, as Dim does.
   v[0].type = Byte(CVAL_VEC2 + N - 2);
   for(Int i = 0; i < N; i++) v[0].r[i] = r[i];
   return true;
}

Bool Length(CalcValue *v)
{
   if(!Dim(v[0])) return false;
   return SetReal(v[0], std::sqrt(DotOf(v[0], v[0])));
}

Bool Length2(CalcValue *v)
{
   if(!Dim(v[0])) return false;
   return SetReal(v[0], DotOf(v[0], v[0]));
}

Bool DotProduct(CalcValue *v)
{
   if(!SameVectors(v)) return false;
   return SetReal(v[0], DotOf(v[0], v[1]));
}

Bool CrossProduct(CalcValue *v)
{
   if(v[0].type != CVAL_VEC3 || v[1].type != CVAL_VEC3) return false;
   const Dbl *a = v[0].r, *b = v[1].r;
   // All three are computed before storing, since a points into the operand that receives the
   // result.
   const Dbl x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
   v[0].r[0] = x; v[0].r[1] = y; v[0].r[2] = z;
   return true;
}

Bool Perpendicular(CalcValue *v) // not normalised
{
   Dbl *r = v[0].r;
   if(v[0].type == CVAL_VEC2)
   {
      const Dbl x = r[0];
      // A quarter turn clockwise with y up: (1, 0) becomes (0, -1).
      r[0] = r[1]; r[1] = -x;
      return true;
   }
   if(v[0].type != CVAL_VEC3) return false;
   const Dbl x = r[0], y = r[1], z = r[2];
   // Keeping the larger of x and z stops a nonzero vector from giving a zero result: (1, 2, 3)
   // gives (0, 3, -2), while (0, 5, 0) takes the first branch and gives (-5, 0, 0).
   if(std::fabs(x) >= std::fabs(z)) { r[0] = -y; r[1] = x; r[2] = 0; }
   else                             { r[0] = 0;  r[1] = z; r[2] = -y; }
   return true;
}

Bool Lerp(CalcValue *v)
{
   CalcValue &a = v[0];
   const CalcValue &b = v[1], &t = v[2];
   // The weight needs its own test because BothScalars and SameVectors look only at the first two
   // operands.
   if(!IsScalar(t)) return false;
   const Dbl s = Real(t);
   // The weight is not clamped, so values outside [0, 1] extrapolate. Integers give a real:
   // Lerp(0, 10, 0.25) is 2.5.
   if(BothScalars(v)) return SetReal(a, Real(a) + (Real(b) - Real(a)) * s);
   if(!SameVectors(v)) return false;
   for(Int c = 0; c < Dim(a); c++) a.r[c] += (b.r[c] - a.r[c]) * s;
   return true;
}

template<Flt (*F)(Flt)> Bool Colour(CalcValue *v) // in single precision; a fourth component (alpha) is kept
{
   CalcValue &a = v[0];
   if(IsScalar(a)) return SetReal(a, F(Flt(Real(a))));
   // A Vec2 is refused, as a colour needs at least three components.
   if(a.type != CVAL_VEC3 && a.type != CVAL_VEC4) return false;
   for(Int c = 0; c < 3; c++) a.r[c] = F(Flt(a.r[c]));
   return true;
}

} // namespace

/******************************************************************************/

const CalcOp CalcOps[25] = {
   {CALC_UNARY,          "!",  LogicalNot},
   {CALC_UNARY,          "~",  Complement},
   {CALC_BINARY | 1,     "**", Scalar<Pow>},
   {CALC_BINARY | 2,     "*",  Product},
   {CALC_BINARY | 2,     "/",  Quotient},
   {CALC_BINARY | 2,     "%",  Remainder},
   {CALC_BINARY | 3,     "+",  Sum},
   {CALC_BINARY | 3,     "-",  Difference},
   {CALC_BINARY | 4,     "&",  BitAnd},
   {CALC_BINARY | 4,     "|",  BitOr},
   {CALC_BINARY | 4,     "^",  BitXor},
   {CALC_BINARY | 5,     "<<", ShiftLeft},
   {CALC_BINARY | 5,     ">>", ShiftRight},
   {CALC_BINARY | 6,     "==", Equal},
   {CALC_BINARY | 6,     "!=", NotEqual},
   {CALC_BINARY | 6,     ">",  Greater},
   {CALC_BINARY | 6,     "<",  Less},
   {CALC_BINARY | 6,     ">=", GreaterEqual},
   {CALC_BINARY | 6,     "<=", LessEqual},
   {CALC_BINARY | 7,     "&&", LogicalAnd},
   {CALC_BINARY | 7,     "||", LogicalOr},
   {CALC_BINARY | 7,     "^^", LogicalXor},
   {CALC_SEPARATOR,      ",",  nullptr},
   {CALC_BRACKET,        "(",  nullptr},
   {CALC_BRACKET,        ")",  nullptr},
};

// Each row holds the argument count, the name and the handler. The count has to cover the operands
// the handler reads, as with Lerp, which reads three. Len and Length share a handler, as do Len2
// and Length2. The array size is written out, so it must be raised with each added row; a size
// left too large would pad the table with zeroed entries.
const CalcFunc CalcFuncs[109] = {
   {1, "Abs",               AbsoluteValue},
   {1, "Sign",              Sign},
   {1, "Sat",               Saturate},
   {2, "Min",               Minimum},
   {2, "Max",               Maximum},
   {2, "Avg",               Average},
   {1, "Trunc",             Whole<Unchanged>},
   {1, "Round",             Whole<HalfAway>},
   {1, "Floor",             Whole<Floor>},
   {1, "Ceil",              Whole<Ceil>},
   {1, "Frac",              Fraction},
   {2, "AlignTrunc",        Scalar<AlignTrunc>},
   {2, "AlignRound",        Scalar<AlignRound>},
   {2, "AlignFloor",        Scalar<AlignFloor>},
   {2, "AlignCeil",         Scalar<AlignCeil>},
   {1, "CeilPow2",          Pow2<CeilPow2>},
   {1, "NearestPow2",       Pow2<CalcNearestPow2>},
   {1, "FloorPow2",         Pow2<FloorPow2>},
   {1, "Ln",                Scalar<Ln>},
   {1, "Log2",              Scalar<Log2>},
   {2, "Log",               Scalar<Log>},
   {1, "Exp",               Scalar<Exp>},
   {1, "Exp2",              Scalar<Exp2>},
   {1, "Sin",               Scalar<Sin>},
   {1, "Cos",               Scalar<Cos>},
   {1, "Tan",               Scalar<Tan>},
   {1, "Tanh",              Scalar<Tanh>},
   {1, "Cot",               Scalar<Cot>},
   {1, "Acos",              Scalar<Acos>},
   {1, "Asin",              Scalar<Asin>},
   {1, "Atan",              Scalar<Atan>},
   {1, "AtanFast",          Scalar<AtanFast>},
   {1, "AtanFast1",         Scalar<AtanFast1>},
   {1, "AtanMed",           Scalar<AtanMed>},
   {1, "AtanMed1",          Scalar<AtanMed1>},
   {1, "CosSin",            Scalar<CosSin>},
   {1, "DegToRad",          Scalar<DegToRad>},
   {1, "RadToDeg",          Scalar<RadToDeg>},
   {2, "Angle",             Scalar<Angle>},
   {1, "Sqr",               Power<2>},
   {1, "Cube",              Power<3>},
   {1, "Quart",             Power<4>},
   {1, "Sqrt",              RealEach<SqrtOrZero>},
   {1, "Cbrt",              RealEach<CubeRoot>},
   {2, "Pow",               Scalar<Pow>},
   {2, "Pinch",             Scalar<Pinch>},
   {2, "PinchFactor",       Scalar<PinchFactor>},
   {1, "SmoothSqr",         Scalar<SmoothSqr>},
   {1, "SmoothSqrInv",      Scalar<SmoothSqrInv>},
   {1, "SmoothCube",        Scalar<SmoothCube>},
   {1, "SmoothCubeInv",     Scalar<SmoothCubeInv>},
   {1, "SmoothCube1",       Scalar<SmoothCube1>},
   {1, "SmoothCube1Inv",    Scalar<SmoothCube1Inv>},
   {1, "SmoothQuintic",     Scalar<SmoothQuintic>},
   {1, "SmoothSextic",      Scalar<SmoothSextic>},
   {1, "SmoothSin",         Scalar<SmoothSin>},
   {1, "SmoothSinInv",      Scalar<SmoothSinInv>},
   {2, "SmoothPow",         Scalar<SmoothPow>},
   {2, "SmoothPowInv",      Scalar<SmoothPowInv>},
   {2, "SmoothPinch",       Scalar<SmoothPinch>},
   {2, "SmoothPinchInv",    Scalar<SmoothPinchInv>},
   {1, "BlendSqr",          Scalar<BlendSqr>},
   {1, "BlendSmoothSqr",    Scalar<BlendSmoothSqr>},
   {1, "BlendSmoothCube",   Scalar<BlendSmoothCube>},
   {1, "BlendSmoothSextic", Scalar<BlendSmoothSextic>},
   {1, "BlendSmoothSin",    Scalar<BlendSmoothSin>},
   {2, "Vec2",              MakeVector<2>},
   {3, "Vec",               MakeVector<3>},
   {4, "Vec4",              MakeVector<4>},
   {1, "Len",               Length},
   {1, "Length",            Length},
   {1, "Len2",              Length2},
   {1, "Length2",           Length2},
   {2, "Dot",               DotProduct},
   {2, "Cross",             CrossProduct},
   {1, "Perp",              Perpendicular},
   {3, "Lerp",              Lerp},
   {3, "LerpR",             Scalar<LerpR>},
   {3, "LerpRS",            Scalar<LerpRS>},
   {3, "LerpSmoothSqr",     Scalar<LerpSmoothSqr>},
   {3, "LerpSmoothCube",    Scalar<LerpSmoothCube>},
   {3, "LerpSmoothCube1",   Scalar<LerpSmoothCube1>},
   {3, "LerpSmoothSextic",  Scalar<LerpSmoothSextic>},
   {3, "LerpSmoothSin",     Scalar<LerpSmoothSin>},
   {4, "LerpSmoothPow",     Scalar<LerpSmoothPow>},
   {4, "LerpSmoothPinch",   Scalar<LerpSmoothPinch>},
   {1, "ScaleFactor",       Scalar<ScaleFactor>},
   {1, "ScaleFactorR",      Scalar<ScaleFactorR>},
   {2, "Rol",               RotateLeft},
   {2, "Ror",               RotateRight},
   {1, "LinearToSRGB",      Colour<LinearToSRGB>},
   {1, "SRGBToLinear",      Colour<SRGBToLinear>},
   {1, "Gaussian",          Scalar<Gaussian>},
   {1, "SigmoidDiv",        Scalar<SigmoidDiv>},
   {1, "SigmoidDivInv",     Scalar<SigmoidDivInv>},
   {1, "SigmoidSqr",        Scalar<SigmoidSqr>},
   {1, "SigmoidSqrInv",     Scalar<SigmoidSqrInv>},
   {2, "SigmoidPow",        Scalar<SigmoidPow>},
   {2, "SigmoidPowInv",     Scalar<SigmoidPowInv>},
   {1, "SigmoidExp",        Scalar<SigmoidExp>},
   {1, "SigmoidExpA",       Scalar<SigmoidExpA>},
   {1, "SigmoidExpInv",     Scalar<SigmoidExpInv>},
   {1, "SigmoidExpAInv",    Scalar<SigmoidExpAInv>},
   {1, "SigmoidAtan",       Scalar<SigmoidAtan>},
   {1, "SigmoidAtanInv",    Scalar<SigmoidAtanInv>},
   {1, "SigmoidTanh",       Scalar<SigmoidTanh>},
   {1, "SigmoidTanhInv",    Scalar<SigmoidTanhInv>},
   {1, "SigmoidGd",         Scalar<SigmoidGd>},
   {1, "SigmoidErf",        Scalar<SigmoidErf>},
};

} // namespace TG
