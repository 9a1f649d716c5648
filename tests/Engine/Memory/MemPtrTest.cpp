/*
 * Checks the MemPtr and CMemPtr views against six container kinds and plain buffers. Produce edits
 * through a view and Read copies the elements back out, so one expected list serves all six
 * containers. The tests after that pin down where the kinds differ: what clear frees, how a list
 * index is walked, and which calls a plain buffer refuses by ending the process with code 255. The
 * last test drives the flag helpers, which take such views as input and output.
 */
#include <gtest/gtest.h>

#include "Memory/Mem.h"
#include "Memory/MemPtr.h"

#include <vector>

using namespace TG;

namespace {

// A routine that only knows a view: it fills the list, wherever the list lives.
void Produce(MemPtr<Int> out)
{
   out.clear();
   out.setNum(2);
   *out[0] = 10;
   *out[1] = 20;
   out.New() = 30;
   // The argument refers into the container that is about to grow, so its value has to survive a
   // possible change of buffer.
   out.add(*out[0]); // an element of the same container
   out.add(40);
   out.removeLast();
}

std::vector<Int> Read(CMemPtr<Int> in)
{
   std::vector<Int> values;
   for(Int i = 0; i < in.elms(); i++) values.push_back(*in[i]);
   return values;
}

} // namespace

TEST(MemPtr, forwardsToEveryContainerKind)
{
   const std::vector<Int> expected{10, 20, 30, 10};
   Mems<Int> mems; Memc<Int> memc; Memt<Int, 2> memt; Memb<Int> memb(2); Memx<Int> memx(2); Meml<Int> meml;
   const struct { MemPtr<Int> view; CMemPtr<Int>::Mode mode; Bool contiguous; } cases[] = {
      {mems, CMemPtr<Int>::MEMS, true}, {memc, CMemPtr<Int>::MEMC, true}, {memt, CMemPtr<Int>::MEMT, true},
      {memb, CMemPtr<Int>::MEMB, false}, {memx, CMemPtr<Int>::MEMX, false}, {meml, CMemPtr<Int>::MEML, false},
   };
   for(const auto &c : cases)
   {
      // The view is const here and still edits, since constness covers the view and not the
      // container behind it.
      Produce(c.view);
      Produce(c.view); // clear of a filled container first
      EXPECT_EQ(c.view.mode(), c.mode);
      EXPECT_EQ(Read(c.view), expected) << c.mode;
      EXPECT_EQ(c.view.contiguous(), c.contiguous) << c.mode;
      EXPECT_FALSE(c.view.validIndex(-1)) << c.mode;
      EXPECT_TRUE(c.view.validIndex(3)) << c.mode;
      EXPECT_FALSE(c.view.validIndex(4)) << c.mode;
      // data() ends the process for MEMB, MEMX and MEML, so it is called only where the elements
      // are contiguous.
      if(c.contiguous) { EXPECT_EQ(c.view.data(), c.view[0]) << c.mode; }
      c.view.setNumDiscard(6);
      EXPECT_EQ(c.view.elms(), 6) << c.mode;
   }
   EXPECT_EQ(memc.elms(), 6); // the views changed the containers themselves
   EXPECT_EQ(meml.elms(), 6);

   Int plain[3] = {7, 8, 9};
   const CMemPtr<Int> view(plain, 3);
   EXPECT_EQ(view.mode(), CMemPtr<Int>::PTR);
   EXPECT_EQ(Read(view), (std::vector<Int>{7, 8, 9}));
   EXPECT_FALSE(view.validIndex(-1));
   EXPECT_EQ(view.data(), plain);
}

TEST(MemPtr, clearFollowsTheContainer)
{
   const Int start = LiveAllocationsNow();
   Mems<Int> mems;
   mems.setNum(3);
   MemPtr<Int>(mems).clear(); // a Mems frees its buffer
   EXPECT_EQ(mems.data(), nullptr);

   Memt<Int, 2> memt;
   memt.setNum(5);
   MemPtr<Int>(memt).clear(); // a Memt keeps its heap storage
   EXPECT_TRUE(memt.onHeap());
   // The storage that clear kept must be released before the live count is compared with start
   // below.
   memt.del();

   Meml<Int> meml;
   meml.setNum(3);
   MemPtr<Int>(meml).clear(); // a Meml frees every node
   EXPECT_EQ(LiveAllocationsNow(), start);

   Memx<Int> memx;
   memx.setNum(3);
   memx.swapOrder(0, 2);
   // Taken after the swap, so it is the address of the element position 0 shows now; removing
   // position 2 must leave it alone.
   const Int *first = &memx[0];
   MemPtr<Int>(memx).removeLast(); // the last position, without keeping order
   EXPECT_EQ(memx.elms(), 2);
   EXPECT_EQ(&memx[0], first);
}

TEST(MemPtr, ptrModeAcceptsWhatKeepsTheCount)
{
   Int plain[5] = {};
   const MemPtr<Int> five(plain, 5), none(nullptr, 0);
   // A plain buffer can't be resized, so a call passes only if the count stays as it is: 0 remains
   // 0 here, and 5 remains 5 below.
   none.clear();
   none.removeLast();
   five.setNum(5);
   five.setNumDiscard(5);
   EXPECT_EQ(five.elms(), 5);
}

TEST(MemPtr, listIndexWalksFromTheNearerEnd)
{
   Meml<Int> list;
   for(Int v = 0; v < 10; v++) list.New() = v;
   const CMemPtr<Int> view(list);
   EXPECT_EQ(view[-1], nullptr);
   EXPECT_EQ(view[10], nullptr);

   MemlNode *node1 = list.first()->next; // cut the forward chain after node 1
   MemlNode *saved = node1->next;
   node1->next = nullptr;
   // Index 4 passes nodes 0 and 1, then meets the cut and yields null. Index 5 steps back from
   // node 9 through 8, 7 and 6 and never meets it.
   EXPECT_EQ(view[4], nullptr); // 4 < 10 / 2: from the first node
   EXPECT_EQ(*view[5], 5);      // from the last node
   // Joined again before the list is destroyed, so nodes 2 to 9 can be reached forwards.
   node1->next = saved;
}

TEST(MemPtrDeath, refusals)
{
   Int plain[5] = {};
   const MemPtr<Int> three(plain, 3), five(plain, 5), none(nullptr, 0);
   Memb<Int> memb; Memx<Int> memx; Meml<Int> meml;
   // Lambdas without captures convert to plain function pointers, so each row can hold its call.
   // The add row expects the text of New, the name under which that refusal is reported.
   const struct { void (*call)(const MemPtr<Int> &); const MemPtr<Int> *view; const char *text; } cases[] = {
      {[](const MemPtr<Int> &v) { v.clear(); },          &three, "^'MemPtr\\.clear' does not support PTR mode\n$"},
      {[](const MemPtr<Int> &v) { v.setNum(6); },        &five,  "^'MemPtr\\.setNum' does not support PTR mode\n$"},
      {[](const MemPtr<Int> &v) { v.setNumDiscard(4); }, &five,  "^'MemPtr\\.setNumDiscard' does not support PTR mode\n$"},
      {[](const MemPtr<Int> &v) { v.New(); },            &none,  "^'MemPtr\\.New' does not support PTR mode\n$"},
      {[](const MemPtr<Int> &v) { v.add(1); },           &five,  "^'MemPtr\\.New' does not support PTR mode\n$"},
      {[](const MemPtr<Int> &v) { v.removeLast(); },     &three, "^'MemPtr\\.removeLast' does not support PTR mode\n$"},
   };
   // Each call runs in a child process, so its exit leaves the views here usable for the next row.
   for(const auto &c : cases) EXPECT_EXIT(c.call(*c.view), testing::ExitedWithCode(255), c.text);

   EXPECT_EXIT(CMemPtr<Int>(memb).data(), testing::ExitedWithCode(255), "^'CMemPtr\\.data' does not support MEMB mode\n$");
   EXPECT_EXIT(CMemPtr<Int>(memx).data(), testing::ExitedWithCode(255), "^'CMemPtr\\.data' does not support MEMX mode\n$");
   EXPECT_EXIT(CMemPtr<Int>(meml).data(), testing::ExitedWithCode(255), "^'CMemPtr\\.data' does not support MEML mode\n$");
}

TEST(MemPtr, flagUtilities)
{
   const Byte flags[] = {1, 0, 1, 1};
   const CMemPtr<Byte> keep(flags, 4);

   Memc<Int> remap;
   // Kept entries are numbered in order and dropped ones get -1. The 6 sets the length of the
   // result, and entries beyond the four flags count as dropped.
   BuildKeepRemap(remap, keep, 6);
   EXPECT_EQ(std::vector<Int>(remap.data(), remap.data() + remap.elms()), (std::vector<Int>{0, -1, 1, 2, -1, -1}));
   BuildKeepRemap(remap, keep, 2);
   EXPECT_EQ(std::vector<Int>(remap.data(), remap.data() + remap.elms()), (std::vector<Int>{0, -1}));

   Int fixed[6];
   BuildKeepRemap(MemPtr<Int>(fixed, 6), keep, 6); // a plain buffer of the right size is accepted
   EXPECT_EQ(std::vector<Int>(fixed, fixed + 6), (std::vector<Int>{0, -1, 1, 2, -1, -1}));

   // Blocks of two put the third flag in a second block, so the flags can't be read as one run of
   // memory.
   Memb<Byte> blockFlags(2);
   for(const Byte f : {Byte(0), Byte(1), Byte(1)}) blockFlags.New() = f;
   Mems<Int> exact;
   BuildKeepRemap(exact, blockFlags, 3);
   EXPECT_EQ(std::vector<Int>(exact.data(), exact.data() + 3), (std::vector<Int>{-1, 0, 1}));

   EXPECT_EQ(CountTrue(keep), 3);
   const Byte big[] = {200, 100, 255};
   // The byte values are summed, 200 + 100 + 255, so the result is a count only for flags of 0 and
   // 1.
   EXPECT_EQ(CountTrue(CMemPtr<Byte>(big, 3)), 555); // unsigned bytes, no wrap
   EXPECT_EQ(CountTrue(CMemPtr<Byte>(nullptr, 0)), 0);

   const struct { Int index; Bool set; } at[] = {{-1, false}, {0, true}, {1, false}, {3, true}, {4, false}};
   for(const auto &a : at) EXPECT_EQ(FlagAt(keep, a.index), a.set) << a.index;
}
