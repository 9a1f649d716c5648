/*
 * Exercises Memx, which keeps elements in fixed slots and holds their order separately, so
 * reordering never changes an element's address. slotAt maps a position to its slot, backIndex
 * maps a slot back to its position, and validIndex maps an address to a position or -1. Small
 * tests pin down slot reuse, ordering and alignment. A long random run then compares the container
 * with a model built from standard containers after each step.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Memx.h"
#include "Tracked.h"

#include <algorithm>
#include <map>
#include <random>
#include <vector>

using namespace TG;

namespace {

// id tells elements apart wherever they end up; key is only what sort orders by, so several items
// may share one.
struct Item { Int id; Int key; };

Int CompareKey(const Item &a, const Item &b) { return a.key < b.key ? -1 : a.key > b.key; }

std::vector<Int> Ids(const Memx<Item> &x)
{
   std::vector<Int> ids;
   for(Int i = 0; i < x.elms(); i++) ids.push_back(x[i].id);
   return ids;
}

// Appends one item per id, all with key 0, and returns x.
Memx<Item> &Make(Memx<Item> &x, std::initializer_list<Int> ids)
{
   for(const Int id : ids) x.New() = {id, 0};
   return x;
}

} // namespace

TEST(Memx, removedSlotIsReusedAtTheEnd)
{
   Memx<Item> x;
   Make(x, {'A', 'B', 'C'});
   const Item *a = &x[0];
   // Without keeping order, the last element C fills position 0, while the slot of A is released
   // and handed out again by the next New.
   x.removeValid(0, false);
   EXPECT_EQ(Ids(x), (std::vector<Int>{'C', 'B'}));
   EXPECT_EQ(x.validIndex(a), -1); // released until reused
   Item &again = x.New();
   EXPECT_EQ(&again, a);
   EXPECT_EQ(x.validIndex(a), 2);

   Memx<Item> y;
   Make(y, {'A', 'B', 'C', 'D'});
   // Keeping order closes the gap by shifting C and D one position forward; the elements stay in
   // their slots, so position 1 now names slot 2.
   y.removeValid(1, true);
   EXPECT_EQ(Ids(y), (std::vector<Int>{'A', 'C', 'D'}));
   for(Int i = 0; i < 3; i++) EXPECT_EQ(y.backIndex(y.slotAt(i)), i);
   EXPECT_LT(y.backIndex(1), 0); // released: bit 31 set
   // Positions -1 and 3 are outside the three elements and are ignored.
   y.removeValid(-1, true);
   y.removeValid(3, false);
   EXPECT_EQ(y.elms(), 3);
}

TEST(Memx, validIndexOnlyForAnElementStart)
{
   Memx<Item> x(4);
   Make(x, {1, 2, 3, 4, 5, 6});
   const Item outside{};
   EXPECT_EQ(x.validIndex(&x[5]), 5);
   // An address inside an element is not enough: one byte past the start, or the key member, gives
   // -1 as surely as a foreign object does.
   EXPECT_EQ(x.validIndex(reinterpret_cast<const Byte *>(&x[5]) + 1), -1);
   EXPECT_EQ(x.validIndex(&x[2].key), -1);
   EXPECT_EQ(x.validIndex(&outside), -1);
   EXPECT_EQ(x.validIndex(nullptr), -1);
   Memx<Item> empty;
   EXPECT_EQ(empty.validIndex(&x[0]), -1);
}

TEST(Memx, swapAndMoveChangeTheOrderOnly)
{
   Memx<Item> x;
   Make(x, {0, 1, 2, 3, 4});
   const Item *two = &x[2];
   x.swapOrder(0, 0);
   x.swapOrder(0, 5);
   x.swapOrder(-1, 2);
   EXPECT_EQ(Ids(x), (std::vector<Int>{0, 1, 2, 3, 4}));
   x.swapOrder(0, 4);
   EXPECT_EQ(Ids(x), (std::vector<Int>{4, 1, 2, 3, 0}));
   // Takes the element at position 3 to position 1 and shifts those between one place back: 4 1 2
   // 3 0 becomes 4 3 1 2 0.
   x.moveElm(3, 1);
   EXPECT_EQ(Ids(x), (std::vector<Int>{4, 3, 1, 2, 0}));
   x.moveElm(1, 3); // towards the back: not supported, nothing
   x.moveElm(2, 2);
   EXPECT_EQ(Ids(x), (std::vector<Int>{4, 3, 1, 2, 0}));
   EXPECT_EQ(&x[3], two);
   for(Int i = 0; i < 5; i++) EXPECT_EQ(x.validIndex(&x[i]), i);
}

TEST(Memx, setNumClearAndElementOrder)
{
   Tracked::reset();
   {
      Memx<Tracked> x(2);
      x.setNum(4);
      EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2, 3}));
      // The order is now 3 1 2 0, so removing from the last position destroys 0, 2, 1, 3 and
      // releases slot 3 last. That is why slotAt(0) is 3 after the next setNum.
      x.swapOrder(0, 3);
      x.setNum(0); // from the last position, each without keeping order
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{0, 2, 1, 3}));
      EXPECT_EQ(x.slotCount(), 4); // every slot released
      Tracked::destroyed.clear();

      x.setNum(3); // reuses the released slots, the last released first
      EXPECT_EQ(x.slotCount(), 4);
      EXPECT_EQ(x.slotAt(0), 3);
      // The three new elements are numbers 4, 5 and 6, and clear destroys them from the last
      // position to the first. Unlike setNum(0), it also forgets the slots, so slotCount drops to
      // 0.
      x.clear();
      EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{6, 5, 4}));
      EXPECT_EQ(x.slotCount(), 0);
      x.New();
      EXPECT_EQ(x.slotAt(0), 0); // after clear, slots start again at 0
   }
   EXPECT_EQ(Tracked::destroyed.back(), 7);
}

TEST(Memx, slotsKeepTheElementAligned)
{
   // Where Dbl aligns to 8, Wide takes 16 bytes; slots of 16 + 4 = 20 bytes would put the second
   // element off its alignment.
   struct Wide { Dbl d; Int i; };
   Memx<Wide> x(4);
   for(Int i = 0; i < 9; i++) x.New().d = i;
   for(Int i = 0; i < 9; i++)
   {
      EXPECT_EQ(UIntPtr(&x[i]) % alignof(Wide), 0u);
      EXPECT_EQ(x[i].d, i);
      EXPECT_EQ(x.validIndex(&x[i]), i);
   }
   // Each slot holds 4 bytes besides the element: 4 + 4 = 8 and 1 + 4 = 5.
   EXPECT_EQ(Memx<Int>().slotSize(), 8);
   EXPECT_EQ(Memx<Byte>().slotSize(), 5);
}

TEST(Memx, followsAReferenceModel)
{
   std::mt19937 rng(12345);
   // Gives a number from 0 to n - 1, so n must be at least 1.
   const auto pick = [&](Int n) { return Int(std::uniform_int_distribution<Int>(0, n - 1)(rng)); };
   const Int start = LiveAllocationsNow();
   {
      Memx<Item> x(8);
      std::vector<Int> order;                 // ids in the order
      std::map<Int, const Item *> address;    // where each live id was created
      std::vector<const Item *> released;     // addresses of released slots, last released at the back
      Int nextId = 0;

      for(Int step = 0; step < 4000; step++)
      {
         // An empty container allows nothing but New, as pick needs a non-empty range. Otherwise 4
         // draws in 10 add, 3 remove, and swap, move and sort get one each.
         const Int op = order.empty() ? 0 : pick(10);
         if(op < 4) // New
         {
            Item &item = x.New();
            if(!released.empty())
            {
               // Released slots are reused last in, first out, so the new element must sit at the
               // address released most recently.
               ASSERT_EQ(&item, released.back()) << step;
               released.pop_back();
            }
            item = {nextId, pick(50)};
            address[nextId] = &item;
            order.push_back(nextId++);
         }
         else if(op < 7) // removeValid, both orders
         {
            const Int  i    = pick(Int(order.size()));
            const Bool keep = pick(2);
            // The address has to be noted before the id leaves the map and the order.
            released.push_back(address[order[i]]);
            address.erase(order[i]);
            x.removeValid(i, keep);
            if(keep) order.erase(order.begin() + i);
            else
            {
               order[i] = order.back();
               order.pop_back();
            }
         }
         else if(op == 7) // swapOrder
         {
            const Int a = pick(Int(order.size())), b = pick(Int(order.size()));
            x.swapOrder(a, b);
            std::swap(order[a], order[b]);
         }
         else if(op == 8) // moveElm towards the front
         {
            // Drawing from 0 to from keeps the target at or before the source, because moves
            // towards the back do nothing.
            const Int from = pick(Int(order.size())), to = pick(from + 1);
            x.moveElm(from, to);
            // Same effect as moveElm: with from 3 and to 1, a b c d becomes a d b c.
            std::rotate(order.begin() + to, order.begin() + from, order.begin() + from + 1);
         }
         else // sort; ties keep some order, so the model takes the result's ids and checks the keys
         {
            x.sort(CompareKey);
            for(Int i = 1; i < x.elms(); i++) ASSERT_LE(x[i - 1].key, x[i].key);
            std::vector<Int> before = order;
            order = Ids(x);
            std::sort(before.begin(), before.end());
            std::vector<Int> after = order;
            std::sort(after.begin(), after.end());
            ASSERT_EQ(before, after) << step; // a permutation
         }

         ASSERT_EQ(Ids(x), order) << step;
         for(Int i = 0; i < x.elms(); i++)
         {
            ASSERT_EQ(&x[i], address[x[i].id]) << step;   // elements never move
            ASSERT_EQ(x.backIndex(x.slotAt(i)), i) << step;
            ASSERT_EQ(x.validIndex(&x[i]), i) << step;
         }
         // No slot is lost: each one either holds an element or waits for reuse.
         ASSERT_EQ(x.slotCount(), x.elms() + Int(released.size()));
      }
   }
   // Read after the inner scope, so the container's destructor has already run.
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(MemxDeath, zeroSizeElements)
{
   EXPECT_EXIT(MemxCore(0, 1, 8, nullptr, nullptr).New(), testing::ExitedWithCode(255),
               "^Attempting to create an object of zero size in 'Memx' container\\.\nThe container is not initialized or it is abstract and 'replaceClass' hasn't been called\\.\n$");
}
