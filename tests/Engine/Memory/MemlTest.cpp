#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/Meml.h"
#include "Tracked.h"

#include <vector>

using namespace TG;

TEST(Meml, setNumAndDelOrder)
{
   Tracked::reset();
   const Int start = LiveAllocationsNow();
   Meml<Tracked> list;
   list.setNum(3);
   EXPECT_EQ(Tracked::built, (std::vector<Int>{0, 1, 2}));
   EXPECT_EQ(LiveAllocationsNow(), start + 3); // one block per node
   list.setNum(1);
   EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{2, 1})); // last first

   list.setNum(4);
   Tracked::destroyed.clear();
   list.del();
   EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{0, 3, 4, 5})); // first to last
   EXPECT_EQ(list.first(), nullptr);
   EXPECT_EQ(list.last(), nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Meml, removeLastUnlinks)
{
   Meml<Int> list;
   list.New() = 1;
   list.removeLast();
   EXPECT_EQ(list.first(), nullptr);
   EXPECT_EQ(list.last(), nullptr);
   list.removeLast(); // empty: nothing

   for(Int v : {1, 2, 3}) list.New() = v;
   list.removeLast();
   EXPECT_EQ(list.last()->next, nullptr);
   EXPECT_EQ(*static_cast<Int *>(list.last()->elm()), 2);
   EXPECT_EQ(list.first()->next, list.last());
   EXPECT_EQ(list.last()->prev, list.first());
}

TEST(Meml, removeAnyNode)
{
   Tracked::reset();
   const Int start = LiveAllocationsNow();
   Meml<Tracked> list;
   list.setNum(4);                                 // 0 1 2 3
   list.remove(list.first()->next);                // the middle: 0 2 3
   list.remove(list.first());                      // the first: 2 3
   list.remove(list.last());                       // the last: 2
   list.remove(nullptr);
   EXPECT_EQ(Tracked::destroyed, (std::vector<Int>{1, 0, 3}));
   EXPECT_EQ(list.elms(), 1);
   ASSERT_EQ(list.first(), list.last());
   EXPECT_EQ(list.first()->prev, nullptr);
   EXPECT_EQ(list.first()->next, nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start + 1);
   list.remove(list.first());
   EXPECT_EQ(list.first(), nullptr);
   EXPECT_EQ(list.last(), nullptr);
   EXPECT_EQ(LiveAllocationsNow(), start);
}

TEST(Meml, indexWalksFromTheNearerEnd)
{
   Meml<Int> list;
   for(Int v = 0; v < 9; v++) list.New() = v;
   for(Int i = 0; i < 9; i++) EXPECT_EQ(*list[i], i);
   EXPECT_EQ(list[-1], nullptr);
   EXPECT_EQ(list[9], nullptr);

   // Cut the forward chain after node 2: what is reached walking forwards ends there, what is
   // reached walking backwards does not notice.
   MemlNode *node2 = list.first()->next->next;
   MemlNode *saved = node2->next;
   node2->next = nullptr;
   EXPECT_EQ(list[3], nullptr); // 3 < 9 / 2: forwards
   EXPECT_EQ(*list[4], 4);      // 4 is not below 9 / 2: backwards
   node2->next = saved;

   MemlCore empty(0, nullptr, nullptr); // no zero-size check: nodes of the links alone
   EXPECT_NE(empty.New(), nullptr);
   EXPECT_EQ(empty.elms(), 1);
}
