/*
 * Checks a calculator's operator and function tables by looking entries up by name and running
 * them on tagged values: none, integer, real, or a vector of two to four components. The helpers
 * build such values, find an entry, call it on a copy of the arguments and compare kind as well as
 * number. A call overwrites its first argument with the result and returns false when it refuses
 * the kinds it was given. One large case table pins individual results, and the remaining tests
 * check properties shared by families of curves, such as end points, inverses and precision.
 */
#include <gtest/gtest.h>

#include "Misc/Calc.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

using namespace TG;

namespace {

constexpr Long LMIN = std::numeric_limits<Long>::min();
constexpr Long LMAX = std::numeric_limits<Long>::max();
constexpr Dbl  PI   = 3.141592653589793;
constexpr Dbl  INF  = std::numeric_limits<Dbl>::infinity();
constexpr Dbl  NaN  = std::numeric_limits<Dbl>::quiet_NaN();
constexpr Dbl  F    = 1e-6; // tolerance of single-precision results

CalcValue I(Long i) { CalcValue v; v.type = CVAL_INT;  v.i    = i; return v; }
CalcValue R(Dbl  r) { CalcValue v; v.type = CVAL_REAL; v.r[0] = r; return v; }

// Builds a vector whose kind follows from the number of components: two give CVAL_VEC2, and three
// and four give the next two kinds. This relies on the vector kinds being consecutive, and the
// list must hold two to four numbers, since neither end is checked.
CalcValue V(std::initializer_list<Dbl> c)
{
   CalcValue v;
   v.type = Byte(CVAL_VEC2 + c.size() - 2);
   Int i = 0;
   for(const Dbl x : c) v.r[i++] = x;
   return v;
}

const CalcValue NONE{}; // as an argument: kind none; as an expectation: the call fails

// Number of entries of r in use. Integers and the none kind give 0, so loops over components skip
// them and integers need a branch of their own.
Int Components(const CalcValue &v) { return v.type == CVAL_REAL ? 1 : v.type >= CVAL_VEC2 && v.type <= CVAL_VEC4 ? v.type - CVAL_VEC2 + 2 : 0; }

std::string Describe(const CalcValue &v)
{
   // No components and not an integer means the none kind, which stands for a refused call in the
   // failure messages.
   if(!Components(v) && v.type != CVAL_INT) return "fails";
   std::string s = v.type == CVAL_INT ? "int" : v.type == CVAL_REAL ? "real" : "vec";
   if(v.type == CVAL_INT) s.append(" ").append(std::to_string(v.i));
   for(Int c = 0; c < Components(v); c++) s.append(" ").append(std::to_string(v.r[c]));
   return s;
}

// Kinds must agree before numbers are looked at, so an integer 1 does not match a real 1.0.
// Integers are compared exactly, without a trip through double that would merge large neighbours.
Bool Same(const CalcValue &got, const CalcValue &want, Dbl tolerance)
{
   if(got.type != want.type) return false;
   if(got.type == CVAL_INT) return got.i == want.i;
   // Two values of kind none have no components, so the loop does not run and they count as equal.
   // That is how an expected refusal passes.
   for(Int c = 0; c < Components(want); c++)
   {
      const Dbl g = got.r[c], w = want.r[c];
      // A NaN is matched by NaN alone. The g == w test has to come first because equal infinities
      // subtract to NaN, which would fail the tolerance check. The tolerance is absolute up to a
      // magnitude of 1 and relative above it: at 1e-6, a wanted 180 allows 0.00018.
      if(std::isnan(w) ? !std::isnan(g) : !(g == w || std::fabs(g - w) <= tolerance * std::max(1.0, std::fabs(w)))) return false;
   }
   return true;
}

// What a lookup yields: the function to run and the number of arguments it reads.
struct Entry { CalcCall call; Int args; };

// Searches operators before functions. Operators store no argument count, so it is derived from
// the flags: one for a unary operator, otherwise two. An unknown name gives a null call, and so do
// the separator and brackets, whose table entries have none.
Entry Find(CChar8 *name)
{
   for(const CalcOp &op : CalcOps) if(!std::strcmp(op.name, name)) return {op.call, op.flags == CALC_UNARY ? 1 : 2};
   for(const CalcFunc &f : CalcFuncs) if(!std::strcmp(f.name, name)) return {f.call, f.args};
   return {nullptr, 0};
}

// The call on a copy of the arguments; the kind stays none when the call refuses them.
CalcValue Call(CChar8 *name, const std::vector<CalcValue> &args)
{
   const Entry e = Find(name);
   EXPECT_NE(e.call, nullptr) << name;
   EXPECT_EQ(Int(args.size()), e.args) << name;
   // The expectations above record a failure but do not stop the function, so this return is what
   // keeps a null pointer from being called or the wrong number of arguments from being read.
   if(!e.call || Int(args.size()) != e.args) return NONE;
   // Four slots cover the largest argument count in the tables. Slots beyond e.args keep their
   // default value.
   CalcValue v[4];
   for(Int i = 0; i < e.args; i++) v[i] = args[i];
   if(!e.call(v)) return NONE;
   // Slot 0 is left out because the result replaces it. The other arguments must come back
   // unchanged, compared with zero tolerance.
   for(Int i = 1; i < e.args; i++) EXPECT_TRUE(Same(v[i], args[i], 0)) << name << ": argument " << i << " changed";
   return v[0];
}

// Shortcut for calls that take and return reals. A result of another kind is reported here and
// turned into NaN, which also fails a later EXPECT_NEAR, since comparisons with NaN are false.
Dbl CallReal(CChar8 *name, std::initializer_list<Dbl> args)
{
   std::vector<CalcValue> v;
   for(const Dbl x : args) v.push_back(R(x));
   const CalcValue r = Call(name, v);
   EXPECT_EQ(r.type, CVAL_REAL) << name;
   return r.type == CVAL_REAL ? r.r[0] : NaN;
}

} // namespace

// Pins both tables entry by entry, including their order, so inserting or moving an entry means
// changing the same position here.
TEST(Calc, tablesHoldTheNamesArgumentCountsAndFlags)
{
   const struct { Int flags; CChar8 *name; } ops[] = {
      {0x100, "!"}, {0x100, "~"}, {0x201, "**"}, {0x202, "*"}, {0x202, "/"}, {0x202, "%"}, {0x203, "+"}, {0x203, "-"},
      {0x204, "&"}, {0x204, "|"}, {0x204, "^"}, {0x205, "<<"}, {0x205, ">>"}, {0x206, "=="}, {0x206, "!="},
      {0x206, ">"}, {0x206, "<"}, {0x206, ">="}, {0x206, "<="}, {0x207, "&&"}, {0x207, "||"}, {0x207, "^^"},
      {8, ","}, {9, "("}, {9, ")"},
   };
   const struct { Int args; CChar8 *name; } funcs[] = {
      {1, "Abs"}, {1, "Sign"}, {1, "Sat"}, {2, "Min"}, {2, "Max"}, {2, "Avg"}, {1, "Trunc"}, {1, "Round"}, {1, "Floor"},
      {1, "Ceil"}, {1, "Frac"}, {2, "AlignTrunc"}, {2, "AlignRound"}, {2, "AlignFloor"}, {2, "AlignCeil"},
      {1, "CeilPow2"}, {1, "NearestPow2"}, {1, "FloorPow2"}, {1, "Ln"}, {1, "Log2"}, {2, "Log"}, {1, "Exp"},
      {1, "Exp2"}, {1, "Sin"}, {1, "Cos"}, {1, "Tan"}, {1, "Tanh"}, {1, "Cot"}, {1, "Acos"}, {1, "Asin"}, {1, "Atan"},
      {1, "AtanFast"}, {1, "AtanFast1"}, {1, "AtanMed"}, {1, "AtanMed1"}, {1, "CosSin"}, {1, "DegToRad"},
      {1, "RadToDeg"}, {2, "Angle"}, {1, "Sqr"}, {1, "Cube"}, {1, "Quart"}, {1, "Sqrt"}, {1, "Cbrt"}, {2, "Pow"},
      {2, "Pinch"}, {2, "PinchFactor"}, {1, "SmoothSqr"}, {1, "SmoothSqrInv"}, {1, "SmoothCube"},
      {1, "SmoothCubeInv"}, {1, "SmoothCube1"}, {1, "SmoothCube1Inv"}, {1, "SmoothQuintic"}, {1, "SmoothSextic"},
      {1, "SmoothSin"}, {1, "SmoothSinInv"}, {2, "SmoothPow"}, {2, "SmoothPowInv"}, {2, "SmoothPinch"},
      {2, "SmoothPinchInv"}, {1, "BlendSqr"}, {1, "BlendSmoothSqr"}, {1, "BlendSmoothCube"},
      {1, "BlendSmoothSextic"}, {1, "BlendSmoothSin"}, {2, "Vec2"}, {3, "Vec"}, {4, "Vec4"}, {1, "Len"},
      {1, "Length"}, {1, "Len2"}, {1, "Length2"}, {2, "Dot"}, {2, "Cross"}, {1, "Perp"}, {3, "Lerp"}, {3, "LerpR"},
      {3, "LerpRS"}, {3, "LerpSmoothSqr"}, {3, "LerpSmoothCube"}, {3, "LerpSmoothCube1"}, {3, "LerpSmoothSextic"},
      {3, "LerpSmoothSin"}, {4, "LerpSmoothPow"}, {4, "LerpSmoothPinch"}, {1, "ScaleFactor"}, {1, "ScaleFactorR"},
      {2, "Rol"}, {2, "Ror"}, {1, "LinearToSRGB"}, {1, "SRGBToLinear"}, {1, "Gaussian"}, {1, "SigmoidDiv"},
      {1, "SigmoidDivInv"}, {1, "SigmoidSqr"}, {1, "SigmoidSqrInv"}, {2, "SigmoidPow"}, {2, "SigmoidPowInv"},
      {1, "SigmoidExp"}, {1, "SigmoidExpA"}, {1, "SigmoidExpInv"}, {1, "SigmoidExpAInv"}, {1, "SigmoidAtan"},
      {1, "SigmoidAtanInv"}, {1, "SigmoidTanh"}, {1, "SigmoidTanhInv"}, {1, "SigmoidGd"}, {1, "SigmoidErf"},
   };
   // Equal lengths are required at compile time, which lets the loops below index both arrays with
   // one counter.
   static_assert(std::size(ops) == std::size(CalcOps) && std::size(funcs) == std::size(CalcFuncs));

   for(size_t i = 0; i < std::size(ops); i++)
   {
      EXPECT_STREQ(CalcOps[i].name, ops[i].name) << i;
      EXPECT_EQ(CalcOps[i].flags, ops[i].flags) << ops[i].name;
      // The comparison works both ways: an entry with flags of 0x100 or more must have a call, and
      // one below must not.
      EXPECT_EQ(CalcOps[i].call == nullptr, ops[i].flags < 0x100) << ops[i].name; // separator and brackets only
   }
   for(size_t i = 0; i < std::size(funcs); i++)
   {
      EXPECT_STREQ(CalcFuncs[i].name, funcs[i].name) << i;
      EXPECT_EQ(CalcFuncs[i].args, funcs[i].args) << funcs[i].name;
      EXPECT_NE(CalcFuncs[i].call, nullptr) << funcs[i].name;
   }
   // Comparing function pointers shows that these names are aliases of one implementation, so
   // cases for one name cover the other.
   EXPECT_EQ(Find("Len").call, Find("Length").call);
   EXPECT_EQ(Find("Len2").call, Find("Length2").call);
   EXPECT_EQ(Find("Pow").call, Find("**").call);
}

// One row per call, covering how kinds mix. Dividing integers gives a real, 7 / 2 = 3.5, while %
// stays integer, takes the sign of the dividend and gives 0 for a zero divisor. A scalar is spread
// over a vector in arithmetic, so 1 - (1, 2, 3) is (0, -1, -2), but Min, Avg and comparisons
// refuse that mix. Vectors of different sizes are refused.
TEST(Calc, callsGiveTheirResultKinds)
{
   // An expected value of NONE means the call must refuse its arguments. The default tolerance
   // suits double results; rows computed in single precision pass F, and rows with 0 demand the
   // exact float value.
   struct Case { CChar8 *name; std::vector<CalcValue> args; CalcValue expected; Dbl tolerance = 1e-12; };
   // Several rows pin wrapping and width. Integer overflow wraps, so LMAX + 1 is LMIN. Shift
   // counts are taken modulo 64: 1 << 65 equals 1 << 1 = 2. Rol and Ror use the low 32 bits, so
   // 0x100000001 rotated by 4 is 16. CeilPow2 rounds a real first: 4.5 becomes 5 and then 8, while
   // 4.4 becomes 4. A real too large for Trunc gives LMIN, whereas vector components go through 32
   // bits and give -2147483648.
   const Case cases[] = {
      // arithmetic mixing
      {"/", {I(7), I(2)}, R(3.5)},
      {"/", {I(1), I(0)}, R(INF)},
      {"/", {I(0), I(0)}, R(NaN)},
      {"/", {I(2), V({1, 4})}, V({2, 0.5})},
      {"/", {V({2, 4}), I(2)}, V({1, 2})},
      {"%", {I(-7), I(2)}, I(-1)},
      {"%", {I(7), I(-2)}, I(1)},
      {"%", {I(7), I(0)}, I(0)},
      {"%", {I(LMIN), I(-1)}, I(0)},
      {"%", {R(7), I(2)}, NONE},
      {"+", {I(1), V({1, 2, 3})}, V({2, 3, 4})},
      {"+", {V({1, 2}), V({1, 2, 3})}, NONE},
      {"+", {I(LMAX), I(1)}, I(LMIN)},
      {"+", {I(1), R(0.5)}, R(1.5)},
      {"+", {NONE, I(1)}, NONE},
      {"-", {I(1), V({1, 2, 3})}, V({0, -1, -2})},
      {"-", {V({1, 2, 3}), I(1)}, V({0, 1, 2})},
      {"*", {V({1, 2, 3, 4}), V({2, 2, 2, -2})}, V({2, 4, 6, -8})},
      {"*", {I(0x100000000), I(0x100000000)}, I(0)},
      {"**", {I(2), I(10)}, R(1024)},
      {"**", {V({1, 2}), I(2)}, NONE},
      // unary
      {"!", {V({3, 4})}, V({0.6, 0.8})},
      {"!", {V({0, 0, 0})}, V({0, 0, 0})},
      {"!", {R(0.0)}, R(1.0)},
      {"!", {R(NaN)}, R(1.0)},
      {"!", {R(-2)}, R(0.0)},
      {"!", {I(5)}, I(0)},
      {"!", {I(0)}, I(1)},
      {"!", {NONE}, NONE},
      {"~", {I(0)}, I(-1)},
      {"~", {R(0)}, NONE},
      // integer operators
      {"&", {I(12), I(10)}, I(8)},
      {"|", {I(12), I(10)}, I(14)},
      {"^", {I(12), I(10)}, I(6)},
      {"&", {I(1), R(1)}, NONE},
      {"<<", {I(1), I(65)}, I(2)},
      {"<<", {I(1), I(63)}, I(LMIN)},
      {">>", {I(-8), I(1)}, I(-4)},
      {">>", {I(-1), I(63)}, I(-1)},
      {"Rol", {I(1), I(33)}, I(2)},
      {"Rol", {I(-1), I(0)}, I(0xFFFFFFFF)},
      {"Rol", {I(0x100000001), I(4)}, I(16)},
      {"Ror", {I(1), I(1)}, I(0x80000000)},
      {"Rol", {R(1), I(1)}, NONE},
      // comparisons and logic
      {"==", {V({1, 2}), V({1, 2})}, I(1)},
      {"==", {V({1, 2}), V({1, 2, 0})}, NONE},
      {"==", {I(1), V({1, 1})}, NONE},
      {"==", {I(1), R(1.0)}, I(1)},
      {"==", {I(9007199254740993), I(9007199254740992)}, I(0)},
      {"!=", {V({1, 2}), V({1, 3})}, I(1)},
      {"!=", {R(2), I(2)}, I(0)},
      {">", {I(9007199254740993), I(9007199254740992)}, I(1)},
      {"<", {I(1), R(1.5)}, I(1)},
      {">=", {R(2), I(2)}, I(1)},
      {"<=", {R(2.5), I(2)}, I(0)},
      {"<", {V({1, 2}), V({3, 4})}, NONE},
      {"&&", {R(0.5), I(2)}, I(1)},
      {"&&", {I(1), R(0)}, I(0)},
      {"||", {I(0), R(0)}, I(0)},
      {"^^", {I(1), I(7)}, I(0)},
      {"^^", {I(0), R(-1)}, I(1)},
      {"||", {V({1, 1}), I(1)}, NONE},
      // any kind
      {"Abs", {I(-5)}, I(5)},
      {"Abs", {I(LMIN)}, I(LMIN)},
      {"Abs", {V({-1, 2, -0.5})}, V({1, 2, 0.5})},
      {"Abs", {NONE}, NONE},
      {"Sign", {R(-2.5)}, I(-1)},
      {"Sign", {R(0)}, I(0)},
      {"Sign", {I(-9)}, I(-1)},
      {"Sign", {V({-2, 0, 3})}, V({-1, 0, 1})},
      {"Sat", {I(5)}, I(1)},
      {"Sat", {I(-3)}, I(0)},
      {"Sat", {R(1.5)}, R(1)},
      {"Sat", {V({-0.5, 0.25})}, V({0, 0.25})},
      {"Min", {I(1), V({1, 2, 3})}, NONE},
      {"Min", {I(3), I(2)}, I(2)},
      {"Min", {I(3), R(2.5)}, R(2.5)},
      {"Min", {V({0.1, 5}), V({1, 0.2})}, V({Dbl(0.1f), Dbl(0.2f)}), 0}, // components in single precision
      {"Max", {I(3), R(2.5)}, R(3)},
      {"Max", {V({1, 2}), V({2, 1})}, V({2, 2})},
      {"Avg", {I(2), I(3)}, R(2.5)},
      {"Avg", {V({1, 2}), V({3, 5})}, V({2, 3.5})},
      {"Avg", {V({1, 2}), R(1)}, NONE},
      {"Round", {R(2.5)}, I(3)},
      {"Round", {R(-2.5)}, I(-3)},
      {"Round", {V({2.5, -2.5})}, V({3, -3})},
      {"Round", {I(7)}, I(7)},
      {"Trunc", {V({1.7, -1.7})}, V({1, -1})},
      {"Trunc", {R(-1.7)}, I(-1)},
      {"Trunc", {R(1e300)}, I(LMIN)},
      {"Trunc", {R(NaN)}, I(LMIN)},
      {"Trunc", {V({3e9, 0})}, V({-2147483648.0, 0})},
      {"Floor", {R(-1.5)}, I(-2)},
      {"Floor", {V({-1.5, 1.5})}, V({-2, 1})},
      {"Ceil", {R(-1.5)}, I(-1)},
      {"Ceil", {R(1.2)}, I(2)},
      {"Frac", {R(-1.25)}, R(0.75)},
      {"Frac", {I(5)}, I(0)},
      {"Frac", {V({1.1, -0.25})}, V({Dbl(1.1f - 1.0f), 0.75}), 0},
      {"Sqr", {I(-3)}, I(9)},
      {"Sqr", {I(0x100000000)}, I(0)},
      {"Sqr", {V({2, -3})}, V({4, 9})},
      {"Cube", {I(-2)}, I(-8)},
      {"Quart", {R(1.5)}, R(5.0625)},
      {"Sqrt", {I(-4)}, R(0)},
      {"Sqrt", {I(9)}, R(3)},
      {"Sqrt", {V({4, -1, 16})}, V({2, 0, 4})},
      {"Cbrt", {I(-8)}, R(-2)},
      // alignment and powers of two
      {"AlignTrunc", {R(-7), I(2)}, R(-6)},
      {"AlignTrunc", {R(1e300), I(1)}, R(-2147483648.0)},
      {"AlignRound", {I(7), I(2)}, R(8)},
      {"AlignRound", {R(-7), I(2)}, R(-8)},
      {"AlignFloor", {I(-7), I(2)}, R(-8)},
      {"AlignFloor", {R(1e300), I(1)}, R(1e300)},
      {"AlignCeil", {I(7), I(2)}, R(8)},
      {"AlignCeil", {V({1, 1}), I(2)}, NONE},
      {"CeilPow2", {I(0)}, I(1)},
      {"CeilPow2", {I(5)}, I(8)},
      {"CeilPow2", {I(0x40000001)}, I(0x80000000)},
      {"CeilPow2", {R(4.5)}, I(8)},
      {"CeilPow2", {R(4.4)}, I(4)},
      {"NearestPow2", {I(0)}, I(0)},
      {"NearestPow2", {I(6)}, I(8)},
      {"NearestPow2", {I(5)}, I(4)},
      {"NearestPow2", {I(3)}, I(4)},
      {"FloorPow2", {I(0)}, I(0)},
      {"FloorPow2", {I(5)}, I(4)},
      {"FloorPow2", {I(-1)}, I(0x80000000)},
      {"FloorPow2", {I(0x100000005)}, I(4)},
      {"FloorPow2", {V({1, 2})}, NONE},
      // scalar functions in double precision
      {"Ln", {R(std::exp(1.0))}, R(1)},
      {"Ln", {I(0)}, R(-INF)},
      {"Ln", {R(-1)}, R(NaN)},
      {"Log2", {I(8)}, R(3)},
      {"Log", {I(8), I(2)}, R(3)},
      {"Exp2", {I(10)}, R(1024)},
      {"Sin", {R(PI / 2)}, R(1)},
      {"Tan", {R(PI / 4)}, R(1)},
      {"Cot", {R(PI / 4)}, R(1)},
      {"Atan", {I(1)}, R(PI / 4)},
      {"Acos", {I(2)}, R(0)},
      {"Acos", {I(-1)}, R(PI)},
      {"Acos", {R(0)}, R(PI / 2)},
      {"Asin", {I(-2)}, R(-PI / 2)},
      {"Asin", {R(0.5)}, R(PI / 6)},
      {"CosSin", {R(0.6)}, R(0.8)},
      {"CosSin", {I(2)}, R(0)},
      {"DegToRad", {I(180)}, R(PI)},
      {"RadToDeg", {R(PI)}, R(180)},
      {"Angle", {I(0), I(1)}, R(PI / 2)},
      {"Angle", {I(-1), I(0)}, R(PI)},
      {"Pow", {I(2), R(0.5)}, R(std::sqrt(2.0))},
      {"ScaleFactor", {I(1)}, R(2)},
      {"ScaleFactor", {I(-1)}, R(0.5)},
      {"ScaleFactorR", {I(2)}, R(1)},
      {"ScaleFactorR", {R(0.5)}, R(-1)},
      {"LerpR", {I(2), I(4), I(3)}, R(0.5)},
      {"LerpRS", {I(2), I(4), I(5)}, R(1)},
      {"LerpRS", {I(2), I(4), I(1)}, R(0)},
      {"Sin", {V({1, 2})}, NONE},
      // vectors
      {"Vec2", {I(1), R(2.5)}, V({1, 2.5})},
      {"Vec", {I(1), I(2), I(3)}, V({1, 2, 3})},
      {"Vec4", {I(1), I(2), I(3), R(4.5)}, V({1, 2, 3, 4.5})},
      {"Vec", {I(1), V({1, 2}), I(3)}, NONE},
      {"Len", {V({3, 4})}, R(5)},
      {"Length", {V({1, 2, 2})}, R(3)},
      {"Len2", {V({3, 4})}, R(25)},
      {"Len", {R(3)}, NONE},
      {"Dot", {V({1, 2, 3}), V({4, 5, 6})}, R(32)},
      {"Dot", {V({1, 2}), V({1, 2, 3})}, NONE},
      {"Cross", {V({1, 0, 0}), V({0, 1, 0})}, V({0, 0, 1})},
      {"Cross", {V({1, 2, 3}), V({4, 5, 6})}, V({-3, 6, -3})},
      {"Cross", {V({1, 2}), V({3, 4})}, NONE},
      {"Perp", {V({1, 2})}, V({2, -1})},
      {"Perp", {V({0, 0, 1})}, V({0, 1, 0})},
      {"Perp", {V({3, 2, 1})}, V({-2, 3, 0})},
      {"Perp", {V({1, 2, 3, 4})}, NONE},
      {"Lerp", {I(1), I(3), R(0.5)}, R(2)},
      {"Lerp", {V({0, 10}), V({10, 20}), R(0.5)}, V({5, 15})},
      {"Lerp", {I(1), V({1, 2}), R(0.5)}, NONE},
      {"Lerp", {V({0, 0}), V({1, 1}), V({1, 1})}, NONE},
      {"LinearToSRGB", {R(0.5)}, R(0.7353569867), F},
      {"LinearToSRGB", {V({0, 1, 0.001, 5})}, V({0, 1, 0.01292, 5}), F}, // the fourth (alpha) is kept
      {"SRGBToLinear", {V({0.04, 1, 0.5})}, V({0.0030959752, 1, 0.2140411427}), F},
      {"SRGBToLinear", {V({0.5, 0.5})}, NONE},
      // single precision
      {"SmoothCube", {R(0.5)}, R(0.5)},
      {"SmoothSqr", {I(-3)}, R(0)},
      {"SmoothSqr", {I(7)}, R(1)},
      {"SmoothSqr", {R(NaN)}, R(0)},
      {"Pinch", {R(0.5), I(3)}, R(0.75), F},
      {"PinchFactor", {R(0.5), I(2)}, R(0.75), F},
      {"PinchFactor", {R(0.5), I(-2)}, R(0.25), F},
      {"BlendSqr", {R(0.5)}, R(0.75), F},
      {"BlendSqr", {I(2)}, R(0)},
      {"Gaussian", {I(1)}, R(std::exp(-1.0)), F},
      {"SigmoidDiv", {I(1)}, R(0.5), F},
      {"SigmoidSqrInv", {I(2)}, R(NaN)},
      {"Gaussian", {V({1, 2})}, NONE},
   };
   for(const Case &c : cases)
   {
      // Call turns a refusal into kind none, so wanted refusals and wanted values go through the
      // same comparison.
      const CalcValue got = Call(c.name, c.args);
      EXPECT_TRUE(Same(got, c.expected, c.tolerance)) << c.name << " gave " << Describe(got) << ", expected " << Describe(c.expected);
   }
}

// Calls the table entries directly with arguments that hold no value. Each must return false
// rather than compute from unset data.
TEST(Calc, everyCallRefusesKindNone)
{
   for(const CalcOp &op : CalcOps)
   {
      // The separator and brackets are in the table without a function.
      if(!op.call) continue;
      // The second argument is a valid integer, so a binary operator has to notice the missing
      // first one by itself. Unary operators do not use the second slot.
      CalcValue v[2] = {NONE, I(1)};
      EXPECT_FALSE(op.call(v)) << op.name;
   }
   for(const CalcFunc &f : CalcFuncs)
   {
      // Sized for the functions with four arguments; those with fewer read just the leading slots.
      CalcValue v[4] = {NONE, NONE, NONE, NONE};
      EXPECT_FALSE(f.call(v)) << f.name;
   }
}

// Tells single from double evaluation by the result alone. The inputs 0.3, 2.7, 0.1 and 0.7 have
// no exact binary form, so a double result will hardly land on a float. A point such as 0.5 would
// prove nothing, because SmoothCube gives exactly 0.5 there in either precision.
TEST(Calc, singlePrecisionFormulasGiveFloatValues)
{
   CChar8 *const unary[] = {"AtanFast", "AtanFast1", "AtanMed", "AtanMed1", "SmoothSqr", "SmoothSqrInv", "SmoothCubeInv",
      "SmoothCube1", "SmoothCube1Inv", "SmoothQuintic", "SmoothSextic", "SmoothSin", "SmoothSinInv", "BlendSqr",
      "BlendSmoothSqr", "BlendSmoothSextic", "BlendSmoothSin", "Gaussian", "SigmoidDiv", "SigmoidDivInv", "SigmoidSqr",
      "SigmoidSqrInv", "SigmoidExp", "SigmoidExpA", "SigmoidExpInv", "SigmoidExpAInv", "SigmoidAtan", "SigmoidAtanInv",
      "SigmoidTanh", "SigmoidTanhInv", "SigmoidGd", "SigmoidErf", "LinearToSRGB", "SRGBToLinear"};
   CChar8 *const binary[] = {"Pinch", "PinchFactor", "SmoothPow", "SmoothPowInv", "SmoothPinch", "SmoothPinchInv",
      "SigmoidPow", "SigmoidPowInv"};
   CChar8 *const lerps[] = {"LerpSmoothSqr", "LerpSmoothCube", "LerpSmoothCube1", "LerpSmoothSextic", "LerpSmoothSin"};
   // Rounding to Flt and back leaves a number unchanged only if a float can hold it. NaN fails
   // too, since it does not equal itself.
   const auto isFloat = [](Dbl r) { return Dbl(Flt(r)) == r; };
   for(CChar8 *name : unary)  EXPECT_TRUE(isFloat(CallReal(name, {0.3}))) << name;
   for(CChar8 *name : binary) EXPECT_TRUE(isFloat(CallReal(name, {0.3, 2.7}))) << name;
   for(CChar8 *name : lerps)  EXPECT_TRUE(isFloat(CallReal(name, {0.1, 0.7, 0.3}))) << name;
   EXPECT_TRUE(isFloat(CallReal("LerpSmoothPow",   {0.1, 0.7, 0.3, 2.7})));
   EXPECT_TRUE(isFloat(CallReal("LerpSmoothPinch", {0.1, 0.7, 0.3, 2.7})));
   // the cubic curves are evaluated in double from the float input
   EXPECT_FALSE(isFloat(CallReal("SmoothCube", {0.3})));
   EXPECT_FALSE(isFloat(CallReal("BlendSmoothCube", {0.3})));
   // Sin serves as the double-precision counterpart. A NaN would also satisfy EXPECT_FALSE, but
   // CallReal has then already reported a result of the wrong kind.
   EXPECT_FALSE(isFloat(CallReal("Sin", {0.3})));
}

// Smooth curves must map 0, 0.5 and 1 to themselves. Blend curves run the other way, from 1 at the
// centre to 0 at a distance of 1 on both sides.
TEST(Calc, smoothCurvesRiseFromZeroToOneAndBlendsFall)
{
   // The extra list holds the second argument of the curves that need one and is empty for the
   // rest, so the argument count always matches the table.
   const struct { CChar8 *name; std::vector<Dbl> extra; } smooth[] = {
      {"SmoothSqr", {}}, {"SmoothSqrInv", {}}, {"SmoothCube", {}}, {"SmoothCubeInv", {}}, {"SmoothCube1", {}},
      {"SmoothCube1Inv", {}}, {"SmoothQuintic", {}}, {"SmoothSextic", {}}, {"SmoothSin", {}}, {"SmoothSinInv", {}},
      {"SmoothPow", {3}}, {"SmoothPowInv", {3}}, {"SmoothPinch", {3}}, {"SmoothPinchInv", {3}},
   };
   for(const auto &c : smooth)
      for(const Dbl x : {0.0, 0.5, 1.0})
      {
         std::vector<CalcValue> args = {R(x)};
         for(const Dbl e : c.extra) args.push_back(R(e));
         // Same also checks the kind, so a curve returning an integer 0 or 1 at its ends would
         // fail.
         EXPECT_TRUE(Same(Call(c.name, args), R(x), F)) << c.name << " at " << x;
      }
   for(CChar8 *name : {"BlendSqr", "BlendSmoothSqr", "BlendSmoothCube", "BlendSmoothSextic", "BlendSmoothSin"})
   {
      EXPECT_NEAR(CallReal(name, {0}), 1, F) << name;
      EXPECT_NEAR(CallReal(name, {1}), 0, F) << name;
      EXPECT_NEAR(CallReal(name, {-1}), 0, F) << name;
      // Blends depend on the distance from zero, not on its sign.
      EXPECT_NEAR(CallReal(name, {-0.5}), CallReal(name, {0.5}), F) << name;
   }
   // BlendSqr is not in this list because its value halfway is 0.75, as the case table above
   // shows.
   for(CChar8 *name : {"BlendSmoothSqr", "BlendSmoothCube", "BlendSmoothSextic", "BlendSmoothSin"})
      EXPECT_NEAR(CallReal(name, {0.5}), 0.5, F) << name;
}

// Runs a value through a curve and its inverse and expects it back.
TEST(Calc, inverseCurvesUndoTheirCurves)
{
   // A p of 0 marks a curve without a parameter. It also selects the shorter argument list below,
   // so 0 cannot be used as a real parameter here.
   const struct { CChar8 *curve, *inverse; Dbl p; } pairs[] = {
      {"SmoothSqr", "SmoothSqrInv", 0}, {"SmoothCube", "SmoothCubeInv", 0}, {"SmoothCube1", "SmoothCube1Inv", 0},
      {"SmoothSin", "SmoothSinInv", 0}, {"SmoothPow", "SmoothPowInv", 2.5}, {"SmoothPinch", "SmoothPinchInv", 2.5},
      {"SigmoidDiv", "SigmoidDivInv", 0}, {"SigmoidSqr", "SigmoidSqrInv", 0}, {"SigmoidPow", "SigmoidPowInv", 3},
      {"SigmoidExp", "SigmoidExpInv", 0}, {"SigmoidExpA", "SigmoidExpAInv", 0}, {"SigmoidAtan", "SigmoidAtanInv", 0},
      {"SigmoidTanh", "SigmoidTanhInv", 0}, {"ScaleFactor", "ScaleFactorR", 0},
   };
   // The inputs stay strictly between 0 and 1, away from the ends where smooth curves level off
   // and an inverse would magnify rounding. The tolerance of 1e-4 leaves room for two rounds of
   // single-precision error.
   for(const auto &c : pairs)
      for(const Dbl x : {0.1, 0.3, 0.7, 0.9})
      {
         const Dbl y = c.p ? CallReal(c.curve, {x, c.p}) : CallReal(c.curve, {x});
         const Dbl back = c.p ? CallReal(c.inverse, {y, c.p}) : CallReal(c.inverse, {y});
         EXPECT_NEAR(back, x, 1e-4) << c.curve << " at " << x;
      }
   // ScaleFactor also accepts inputs outside 0 to 1: -2 gives 1/3, and ScaleFactorR turns that
   // back into 1 - 3 = -2. Both work in double, hence the much tighter tolerance.
   for(const Dbl x : {-2.0, -0.5, 3.0})
      EXPECT_NEAR(CallReal("ScaleFactorR", {CallReal("ScaleFactor", {x})}), x, 1e-12);
}

// Sigmoids share a slope of 1 at zero and limits of -1 and 1, and differ in between. The value at
// 1 is therefore listed for each and tells them apart, for example 1 / (1 + 1) = 0.5 for
// SigmoidDiv.
TEST(Calc, sigmoidsHaveSlopeOneAtZeroAndApproachOne)
{
   const struct { CChar8 *name; Dbl p, atOne; } sigmoids[] = {
      {"SigmoidDiv", 0, 0.5}, {"SigmoidSqr", 0, 0.7071067812}, {"SigmoidPow", 3, 0.7937005260},
      {"SigmoidExp", 0, 0.7615941560}, {"SigmoidExpA", 0, 0.6321205588}, {"SigmoidAtan", 0, 0.6390929178},
      {"SigmoidTanh", 0, 0.7615941560}, {"SigmoidGd", 0, 0.7390362198}, {"SigmoidErf", 0, 0.7899086072},
   };
   for(const auto &c : sigmoids)
      for(const Dbl x : {1e-4, -1e-4, 1.0, -1.0, 1e4, -1e4})
      {
         const Dbl y = c.p ? CallReal(c.name, {x, c.p}) : CallReal(c.name, {x});
         // Three regimes: near zero the curve equals its input, at 1 and -1 it gives the listed
         // value with the sign of x, and far out it gives 1 or -1.
         const Dbl expected = std::fabs(x) < 1 ? x : std::fabs(x) == 1 ? x * c.atOne : std::copysign(1.0, x);
         // The tolerance scales with the expected value, so at 1e-4 the error must stay below
         // 1e-7. Far out it allows for slow curves: SigmoidDiv at 1e4 is about 0.9999, within 1e-3
         // of 1.
         EXPECT_NEAR(y, expected, std::fabs(expected) * 1e-3) << c.name << " at " << x;
      }
}

// Compares both approximations with std::atan, then checks how the general versions relate to the
// ones ending in 1, which are tested on [-1, 1] only.
TEST(Calc, atanApproximationsFollowAtan)
{
   // Rounded through Flt because the approximations work in single precision; the double value
   // would add a small offset of its own to the comparison.
   const Dbl halfPi = Flt(PI / 2);
   for(const Dbl x : {-20.0, -2.0, -1.0, -0.4, 0.0, 0.3, 0.7, 1.0, 1.5, 50.0})
   {
      EXPECT_NEAR(CallReal("AtanFast", {x}), std::atan(x), 7.1e-4) << x;
      EXPECT_NEAR(CallReal("AtanMed", {x}), std::atan(x), 7e-6) << x;
      if(std::fabs(x) <= 1)
      {
         // Inside the range both versions must agree to the last bit, not just within a tolerance.
         EXPECT_EQ(CallReal("AtanFast1", {x}), CallReal("AtanFast", {x})) << x;
         EXPECT_EQ(CallReal("AtanMed1", {x}), CallReal("AtanMed", {x})) << x;
         // Leaving here also keeps x = 0 away from the 1 / x below.
         continue;
      }
      // outside [-1, 1]: atan x = ±pi/2 - atan(1/x)
      EXPECT_NEAR(CallReal("AtanFast", {x}), std::copysign(halfPi, x) - CallReal("AtanFast1", {1 / x}), 1e-6) << x;
      // For x = -2 this is -1.5708 - atan(-0.5), or -1.5708 + 0.4636 = -1.1072, which is atan(-2).
      EXPECT_NEAR(CallReal("AtanMed", {x}), std::copysign(halfPi, x) - CallReal("AtanMed1", {1 / x}), 1e-6) << x;
   }
}

// A smooth lerp must equal a plain lerp whose factor was first passed through the matching curve.
TEST(Calc, lerpSmoothFollowsItsCurve)
{
   // As in the inverse test, a p of 0 means the curve has no parameter; otherwise p is passed last
   // to both calls.
   const struct { CChar8 *lerp, *curve; Dbl p; } pairs[] = {
      {"LerpSmoothSqr", "SmoothSqr", 0}, {"LerpSmoothCube", "SmoothCube", 0}, {"LerpSmoothCube1", "SmoothCube1", 0},
      {"LerpSmoothSextic", "SmoothSextic", 0}, {"LerpSmoothSin", "SmoothSin", 0},
      {"LerpSmoothPow", "SmoothPow", 2.5}, {"LerpSmoothPinch", "SmoothPinch", 2.5},
   };
   // The factors -1 and 2 lie outside 0 to 1, so the lerp has to treat such input exactly as its
   // curve does.
   for(const auto &c : pairs)
      for(const Dbl t : {-1.0, 0.2, 0.6, 2.0})
      {
         const Dbl s = c.p ? CallReal(c.curve, {t, c.p}) : CallReal(c.curve, {t});
         const Dbl got = c.p ? CallReal(c.lerp, {2, 6, t, c.p}) : CallReal(c.lerp, {2, 6, t});
         // From 2 to 6 the span is 4, so a curve value of 0.5 must land on 2 + 4 * 0.5 = 4.
         EXPECT_NEAR(got, 2 + 4 * s, 1e-5) << c.lerp << " at " << t;
      }
}
