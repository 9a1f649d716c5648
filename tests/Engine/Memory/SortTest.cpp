/*
 * Checks Sort, SortUser, SortFloats, BinarySearch and Compare, mostly against std::sort on the
 * same input. Input comes from Keys in several patterns and from seeded generators, in lengths on
 * both sides of the points where the algorithm changes. Records carry their starting index, which
 * shows that they move whole and that none is lost or doubled. The integer and record compare
 * functions share one counter, so a test that checks the number of compares sets it to 0 first.
 */
#include <gtest/gtest.h>

#include "Memory/Memc.h"
#include "Memory/Memx.h"
#include "Memory/Sort.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace TG;

namespace {

struct Record { Int key; Int origin; Byte payload[24]; }; // 32 bytes
struct Odd    { Int key; Int origin; Int extra; };         // 12 bytes: the run-time size path

Int compareCalls = 0;

// Compares instead of subtracting, as a difference of two Int keys could overflow.
template<typename T> Int CompareKeys(CPtr a, CPtr b)
{
   compareCalls++;
   const Int x = static_cast<const T *>(a)->key, y = static_cast<const T *>(b)->key;
   return x < y ? -1 : x > y;
}

Int CompareInts(CPtr a, CPtr b)
{
   compareCalls++;
   const Int x = *static_cast<const Int *>(a), y = *static_cast<const Int *>(b);
   return x < y ? -1 : x > y;
}

enum Pattern { RANDOM, SORTED, REVERSED, EQUAL, FEW };

// RANDOM gives -500 to 499, REVERSED runs from n down to 1, and FEW draws from 0 to 2 to produce
// long runs of duplicates. Only RANDOM and FEW advance rng.
std::vector<Int> Keys(Int n, Pattern pattern, std::mt19937 &rng)
{
   std::vector<Int> keys(n);
   for(Int i = 0; i < n; i++)
      switch(pattern)
      {
         case RANDOM  : keys[i] = Int(rng() % 1000) - 500; break;
         case SORTED  : keys[i] = i; break;
         case REVERSED: keys[i] = n - i; break;
         case EQUAL   : keys[i] = 7; break;
         case FEW     : keys[i] = Int(rng() % 3); break;
      }
   return keys;
}

// Compares keys only with the std::sort result, since neither sort promises an order among equal
// keys; the origins then prove the permutation. A failed ASSERT leaves just this helper, so the
// caller's loops go on.
template<typename T> void ExpectSortsLikeStd(Int n, Pattern pattern, std::mt19937 &rng)
{
   const std::vector<Int> keys = Keys(n, pattern, rng);
   std::vector<T> items(n);
   for(Int i = 0; i < n; i++)
   {
      std::memset(&items[i], 0, sizeof(T));
      items[i].key    = keys[i];
      items[i].origin = i;
   }
   std::vector<T> expected = items;
   std::sort(expected.begin(), expected.end(), [](const T &a, const T &b) { return a.key < b.key; });
   Sort(items.data(), n, Int(sizeof(T)), CompareKeys<T>);

   std::vector<Int> origins;
   for(Int i = 0; i < n; i++)
   {
      ASSERT_EQ(items[i].key, expected[i].key) << sizeof(T) << " " << n << " " << pattern << " at " << i;
      // The key must still be the one created with this origin; a swap that moved only part of an
      // element would separate them.
      ASSERT_EQ(items[i].key, keys[items[i].origin]); // records move whole
      origins.push_back(items[i].origin);
   }
   std::sort(origins.begin(), origins.end());
   for(Int i = 0; i < n; i++) ASSERT_EQ(origins[i], i); // a permutation
}

} // namespace

TEST(Sort, sameOrderAsStdSort)
{
   std::mt19937 rng(7);
   // 17 and 18 lie on either side of the switch from plain insertion sort to partitioning.
   for(const Int n : {2, 3, 16, 17, 18, 19, 48, 49, 50, 51, 100, 1000, 20000})
      for(const Pattern p : {RANDOM, SORTED, REVERSED, EQUAL, FEW})
      {
         std::vector<Int> ints = Keys(n, p, rng), expected = ints;
         std::sort(expected.begin(), expected.end());
         Sort(ints.data(), n, 4, CompareInts);
         ASSERT_EQ(ints, expected) << n << " " << p;

         ExpectSortsLikeStd<Record>(n, p, rng);
         ExpectSortsLikeStd<Odd>(n, p, rng);
      }
}

TEST(Sort, shortRangesAreInsertionSortedAndStable)
{
   std::vector<Record> items(17);
   // Even indexes get key 3 and odd ones key 5, which makes nine 3s and eight 5s.
   for(Int i = 0; i < 17; i++) items[i] = {i % 2 ? 5 : 3, i, {}};
   Sort(items.data(), 17, Int(sizeof(Record)), CompareKeys<Record>);
   for(Int i = 0; i < 17; i++)
   {
      // Positions 0 to 8 hold origins 0, 2, ... 16, and positions 9 to 16 hold 1, 3, ... 15.
      const Int expectedOrigin = i < 9 ? i * 2 : (i - 9) * 2 + 1;
      EXPECT_EQ(items[i].origin, expectedOrigin) << i; // equal keys keep their order
   }

   // Sorted input costs the insertion sort one compare per element; 18 elements partition first.
   std::vector<Int> sorted(18);
   for(Int i = 0; i < 18; i++) sorted[i] = i;
   compareCalls = 0;
   Sort(sorted.data(), 17, 4, CompareInts);
   EXPECT_EQ(compareCalls, 16);
   compareCalls = 0;
   Sort(sorted.data(), 18, 4, CompareInts);
   // Insertion sort alone would need exactly 17 compares for 18 sorted elements, so more than that
   // shows another path was taken.
   EXPECT_GT(compareCalls, 17);
}

TEST(Sort, fewerThanTwoElementsNeverCompare)
{
   Int one = 5;
   compareCalls = 0;
   // With no elements the array pointer may be null; a negative count is treated like an empty
   // array.
   Sort(nullptr, 0, 4, CompareInts);
   Sort(&one, 1, 4, CompareInts);
   Sort(&one, -3, 4, CompareInts);
   SortUser(&one, 1, 4, [](CPtr, CPtr, CPtr) { compareCalls++; return 0; }, nullptr);
   EXPECT_EQ(compareCalls, 0);
   EXPECT_EQ(one, 5);
}

TEST(Sort, inconsistentCompareStaysInsideTheArray)
{
   // An order that is no order gives some permutation; the scans never leave the range.
   std::mt19937 rng(3);
   // One function claims that any element comes before any other, the other claims the opposite,
   // even for an element compared with itself.
   for(const CompareFunc compare : {CompareFunc([](CPtr, CPtr) { return -1; }), CompareFunc([](CPtr, CPtr) { return 1; })})
   {
      std::vector<Int> values(300);
      for(Int i = 0; i < 300; i++) values[i] = i;
      std::shuffle(values.begin(), values.end(), rng);
      Sort(values.data(), 300, 4, compare);
      // The order Sort left is meaningless here, so std::sort restores it; finding 0 to 299 again
      // proves that no value was overwritten or duplicated.
      std::sort(values.begin(), values.end());
      for(Int i = 0; i < 300; i++) ASSERT_EQ(values[i], i);
   }
}

TEST(Sort, userPointerReachesEveryCompare)
{
   std::vector<Int> values{5, 1, 4, 2, 3};
   Int calls = 0;
   SortUser(values.data(), 5, 4, [](CPtr a, CPtr b, CPtr user) {
      (*static_cast<Int *>(const_cast<Ptr>(user)))++;
      // Swapped operands give descending order, and values from 1 to 5 cannot overflow the
      // subtraction.
      return *static_cast<const Int *>(b) - *static_cast<const Int *>(a); // descending
   }, &calls);
   EXPECT_EQ(values, (std::vector<Int>{5, 4, 3, 2, 1}));
   EXPECT_GT(calls, 0);
}

TEST(Sort, floatsAscendingAroundTheInsertionLimit)
{
   std::mt19937 rng(11);
   for(const Int n : {2, 48, 49, 50, 51, 5000})
      for(const Pattern p : {RANDOM, SORTED, REVERSED, EQUAL})
      {
         std::vector<Flt> values;
         // Quarters of these small integers are exact in a Flt, so the results can be compared
         // with plain equality.
         for(const Int k : Keys(n, p, rng)) values.push_back(Flt(k) * 0.25f);
         std::vector<Flt> expected = values;
         std::sort(expected.begin(), expected.end());
         SortFloats(values.data(), n);
         ASSERT_EQ(values, expected) << n << " " << p;
      }

   std::vector<Flt> withNan(200); // NaNs land anywhere, but nothing is lost and nothing runs off
   // Multiples of 7 from 0 to 196 become NaN, which makes 29. The other values are small integers,
   // so their sum in Dbl is exact in whatever order they are added.
   for(Int i = 0; i < 200; i++) withNan[i] = i % 7 ? Flt(i) : std::nanf("");
   SortFloats(withNan.data(), 200);
   Int nans = 0;
   Dbl sum = 0;
   for(const Flt f : withNan) std::isnan(f) ? nans++ : (sum += f, 0);
   EXPECT_EQ(nans, 29);
   Dbl expectedSum = 0;
   for(Int i = 0; i < 200; i++) if(i % 7) expectedSum += i;
   EXPECT_EQ(sum, expectedSum);
}

TEST(Sort, containersSortTheirElements)
{
   Memc<Int> memc;
   for(const Int v : {4, -2, 9, 0}) memc.add(v);
   memc.sort([](const Int &a, const Int &b) { return a < b ? -1 : a > b; });
   EXPECT_EQ(std::vector<Int>(memc.data(), memc.data() + 4), (std::vector<Int>{-2, 0, 4, 9}));
   // The same container also accepts an untyped compare function; the data is already sorted, so 9
   // must stay last.
   memc.sort(CompareInts);
   EXPECT_EQ(memc[3], 9);

   Memx<Dbl> memx(4);
   std::vector<const Dbl *> addresses;
   // 37 and 60 share no factor, so the 60 elements get each value from 0 to 59 once, in scrambled
   // order.
   for(Int i = 0; i < 60; i++) addresses.push_back(&(memx.New() = Dbl((i * 37) % 60)));
   memx.sort(Compare);
   for(Int i = 0; i < 60; i++)
   {
      EXPECT_EQ(memx[i], Dbl(i));
      // Sorting a Memx changes the order and not the addresses. For example, value 1 was created
      // at i = 13, as 13 * 37 = 481 = 8 * 60 + 1.
      EXPECT_EQ(&memx[i], addresses[(i * 13) % 60]); // (i * 37) % 60 == k  <=>  i == (k * 13) % 60
      EXPECT_EQ(memx.backIndex(memx.slotAt(i)), i);
   }
}

TEST(Sort, binarySearchFindsOrGivesTheInsertionIndex)
{
   const Int values[] = {10, 20, 20, 30, 40};
   // For a missing key the index is where it would be inserted: 25 goes to 3, before 30, and 45 to
   // 5, past the end. With duplicates either match is accepted, so 20 may give 1 or 2.
   const struct { Int key; Bool found; std::vector<Int> indexes; } cases[] = {
      {5, false, {0}}, {45, false, {5}}, {25, false, {3}}, {10, true, {0}}, {40, true, {4}}, {20, true, {1, 2}},
   };
   for(const auto &c : cases)
   {
      // -7 is no possible result, so a search that leaves index unset is noticed.
      Int index = -7;
      EXPECT_EQ(BinarySearch(values, 5, 4, &c.key, index, CompareInts), c.found) << c.key;
      EXPECT_NE(std::find(c.indexes.begin(), c.indexes.end(), index), c.indexes.end()) << c.key << " gave " << index;
   }
   Int index = -7;
   const Int key = 1;
   EXPECT_FALSE(BinarySearch(nullptr, 0, 4, &key, index, CompareInts));
   EXPECT_EQ(index, 0);
}

TEST(Sort, compareOfDoubles)
{
   const Dbl nan = std::nan("");
   // Zeros of either sign are equal, and a NaN on either side gives -1, so swapping the operands
   // does not flip the sign as it does for ordinary numbers.
   const struct { Dbl a, b; Int result; } cases[] = {{1, 2, -1}, {2, 1, 1}, {1, 1, 0}, {-0.0, 0.0, 0}, {nan, 1, -1}, {1, nan, -1}, {nan, nan, -1}};
   for(const auto &c : cases) EXPECT_EQ(Compare(c.a, c.b), c.result) << c.a << " " << c.b;
}
