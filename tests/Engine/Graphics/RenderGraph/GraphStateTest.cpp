// What the graph remembers per image, subresource and buffer range, over hand-filled tables.
#include "Graphics/RenderGraph/GraphState.h"

#include "GraphTables.h"

#include <gtest/gtest.h>

#include <vector>

using namespace TG;
using namespace TG::Fixture;

namespace {

// Aspect bit shared by the records below; lookups that must miss on the aspect ask for 2 instead.
constexpr Int Colour = 1;                  // VK_IMAGE_ASPECT_COLOR_BIT

// The tables are globals, so they are emptied before and after each test. The command serial
// returns to 0 as well, which equalNeighboursMergeIntoOnePiece counts on when it expects serial 0.
struct GraphState : testing::Test {
   void SetUp() override { ClearGraphTables(); }
   void TearDown() override { ClearGraphTables(); }
};

// The tracked image's identity; the graph core fills it from the engine image.
void Identify(VkRGImage &t, UIntPtr handle, Int size = 8)
{
   t.vkImage = VkNo(handle);
   // The allocation number is kept apart from the image number, so handle 1 goes with allocation
   // 1001 and a mix-up of the two would fail a comparison.
   t.allocation = MemoryNo(handle + 1000);
   t.width = t.height = size;
   t.format = 1;
   t.samples = 1;
}

// Builds the state to commit for one aspect, mip and layer. Leaving out the rectangles commits an
// empty valid list, which replaces a stored one.
VkRGAtom Atom(Int aspect, Int mip, Int layer, UInt layout, Byte flag1, Byte flag2, RectList rects = {})
{
   VkRGAtom a;
   a.aspect = aspect;
   a.mip = mip;
   a.layer = layer;
   a.layout = layout;
   a.flag1 = flag1;
   a.flag2 = flag2;
   a.stage = a.access = ~0ull;            // not part of the stored state
   a.validRects = rects;
   return a;
}

RectList Rects(std::initializer_list<PixelRect> rects)
{
   RectList list;
   // The qualified name calls the base container's add directly, so the rectangles go in one by
   // one as listed, whatever add RectList itself offers.
   for(const PixelRect &r : rects) list.Memc<PixelRect>::add(r);
   return list;
}

// Order counts: the same rectangles in another sequence are not equal. The count is compared first
// so that the index below stays within the list.
Bool SameRects(const RectList &list, std::initializer_list<PixelRect> rects)
{
   if(list.elms() != Int(rects.size())) return false;
   Int i = 0;
   for(const PixelRect &r : rects)
      if(!list[i++].equals(r)) return false;
   return true;
}

TEST_F(GraphState, committedStatesAreFoundByTheImagesWholeIdentity)
{
   VkRGImage t;
   Identify(t, 1);
   t.commitSubresourceState(Atom(Colour, 0, 0, 5, 1, 2, Rects({{0, 0, 4, 4}})));
   t.commitSubresourceState(Atom(Colour, 1, 0, 7, 0, 0));
   // Two mips give two records. ASSERT rather than EXPECT, because the next line indexes the
   // table.
   ASSERT_EQ(VkRGSubresourceStates.elms(), 2);
   const VkRGSubresourceState &s = VkRGSubresourceStates[0];
   EXPECT_TRUE(s.vkImage == t.vkImage && s.allocation == t.allocation && s.width == 8 && s.format == 1 && s.samples == 1);
   EXPECT_TRUE(s.aspect == Colour && s.mip == 0 && s.layer == 0 && s.layout == 5 && s.flag1 == 1 && s.flag2 == 2);
   EXPECT_TRUE(SameRects(s.validRects, {{0, 0, 4, 4}}));

   // committing again updates the record in place
   t.commitSubresourceState(Atom(Colour, 0, 0, 1, 0, 0));
   // Layout 5 becomes 1 and the one rectangle is gone, while the count stays at 2: the commit
   // overwrites the whole record for that key and appends nothing.
   EXPECT_EQ(VkRGSubresourceStates.elms(), 2);
   EXPECT_EQ(t.findSubresourceState(Colour, 0, 0)->layout, 1u);
   EXPECT_EQ(t.findSubresourceState(Colour, 0, 0)->validRects.elms(), 0);

   // the same handles with another format, mip count or extent are another image
   VkRGImage other;
   Identify(other, 1);
   other.format = 2;
   EXPECT_EQ(other.findSubresourceState(Colour, 0, 0), nullptr);
   Identify(other, 1);
   other.mipLevels = 2;
   EXPECT_EQ(other.findSubresourceState(Colour, 0, 0), nullptr);
   // Identify does not touch mipLevels, so it is put back by hand. With 2 left in place, the
   // lookup below would miss because of the mip count and say nothing about the 16 by 16 extent.
   other.mipLevels = 1;
   Identify(other, 1, 16);
   EXPECT_EQ(other.findSubresourceState(Colour, 0, 0), nullptr);
   // The right image still misses when the aspect or the layer has no record of its own.
   EXPECT_EQ(t.findSubresourceState(2, 0, 0), nullptr);
   EXPECT_EQ(t.findSubresourceState(Colour, 0, 1), nullptr);
}

TEST_F(GraphState, rollbackRestoresJournalledStatesAndLeavesTheJournal)
{
   VkRGImage t;
   Identify(t, 1);
   t.commitSubresourceState(Atom(Colour, 0, 0, 5, 0, 1, Rects({{0, 0, 2, 2}})));
   // Saves layout 5, flag2 1 and the rectangle {0, 0, 2, 2} before the commit below overwrites
   // them.
   t.queueTransition(Colour, 0);
   t.commitSubresourceState(Atom(Colour, 0, 0, 1, 0, 0, Rects({{4, 4, 8, 8}})));
   t.queueTransition(Colour, 0);          // already journalled: the state before the group is kept
   t.queueTransition(Colour, 1);          // no record yet
   // Creates the record that was absent when mip 1 was journalled, so rollback has to remove it
   // rather than restore something.
   t.commitSubresourceState(Atom(Colour, 1, 0, 7, 3, 3));
   // Three calls leave two entries, one for each mip; the repeated call for mip 0 added none.
   ASSERT_EQ(t.pending.elms(), 2);

   t.rollbackPending();
   const VkRGSubresourceState *const restored = t.findSubresourceState(Colour, 0, 0);
   ASSERT_NE(restored, nullptr);
   EXPECT_EQ(restored->layout, 5u);
   EXPECT_EQ(restored->flag2, 1);
   EXPECT_TRUE(SameRects(restored->validRects, {{0, 0, 2, 2}}));
   EXPECT_EQ(t.findSubresourceState(Colour, 1, 0), nullptr);
   // Only mip 0 is left: its record went back from layout 1 to 5, and the mip 1 record was taken
   // out.
   EXPECT_EQ(VkRGSubresourceStates.elms(), 1);

   // the journal is the caller's to empty
   ASSERT_EQ(t.pending.elms(), 2);
   EXPECT_TRUE(t.pending[0].hasSaved && t.pending[0].mip == 0 && t.pending[0].savedLayout == 5 && t.pending[0].savedFlag2 == 1);
   EXPECT_TRUE(!t.pending[1].hasSaved && t.pending[1].mip == 1 && t.pending[1].layer == 0);

   // a journalled record removed meanwhile comes back
   VkRGSubresourceStates.del();
   // The entries still hold their saved values, so a second rollback works from the journal alone.
   // Mip 0 is created again with layout 5; the mip 1 entry finds nothing to remove.
   t.rollbackPending();
   ASSERT_NE(t.findSubresourceState(Colour, 0, 0), nullptr);
   EXPECT_EQ(t.findSubresourceState(Colour, 0, 0)->layout, 5u);
}

TEST_F(GraphState, anImageStateWithAnotherExtentIsDroppedWhenLookedUp)
{
   VkRGImageState &a = VkRGImageStates.New();
   a.vkImage = VkNo(1); a.allocation = MemoryNo(2); a.width = a.height = 8;
   a.validRects.add({0, 0, 8, 8});
   VkRGImageState &b = VkRGImageStates.New();
   b.vkImage = VkNo(3); b.allocation = MemoryNo(4); b.width = b.height = 8;

   // Comparing addresses shows that the lookup returns the table's own record and not a copy.
   EXPECT_EQ(VkRGFindImageState(VkNo(1), MemoryNo(2), 8, 8), &VkRGImageStates[0]);
   EXPECT_EQ(VkRGFindImageState(nullptr, MemoryNo(2), 8, 8), nullptr);
   EXPECT_EQ(VkRGFindImageState(VkNo(1), nullptr, 8, 8), nullptr);
   EXPECT_EQ(VkRGFindImageState(VkNo(1), MemoryNo(9), 8, 8), nullptr);
   // A null or different handle is a plain miss and removes nothing. Only a record whose two
   // handles both match is dropped for its extent.
   EXPECT_EQ(VkRGImageStates.elms(), 2);

   // Both handles match but the width is 16 against the stored 8, so the lookup returns null and
   // also deletes the record. Record b moves down to index 0.
   EXPECT_EQ(VkRGFindImageState(VkNo(1), MemoryNo(2), 16, 8), nullptr);
   ASSERT_EQ(VkRGImageStates.elms(), 1);
   EXPECT_EQ(VkRGImageStates[0].vkImage, VkNo(3));
   EXPECT_EQ(VkRGFindImageState(VkNo(1), MemoryNo(2), 16, 8), nullptr);
}

TEST_F(GraphState, aWriteLeavesTheValidRegion)
{
   // The three inputs come first, then the expected validWhole and rectangles. Without a region
   // the image counts as wholly valid. With one, a discard leaves just the written rectangles,
   // even when coversWhole is set; otherwise coversWhole makes the image whole with an empty list,
   // and failing that the kept rectangles are followed by the written ones.
   struct Case {
      const char *name;
      Bool hasRegion, discards, coversWhole;
      Bool whole;
      std::initializer_list<PixelRect> rects;
   } const cases[] = {
      {"no region", false, false, false, true, {}},
      {"whole, kept", true, false, true, true, {}},
      {"discarded", true, true, false, false, {{2, 2, 6, 6}}},
      {"discarded though whole", true, true, true, false, {{2, 2, 6, 6}}},
      {"kept and written", true, false, false, false, {{0, 0, 2, 8}, {2, 2, 6, 6}}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      VkRGImage t;
      Identify(t, 1);
      t.validRects.Memc<PixelRect>::add({7, 7, 8, 8});  // the previous region never survives
      VkRGImageDeclaration d;
      d.hasRegion = c.hasRegion;
      d.discards = c.discards;
      d.coversWhole = c.coversWhole;
      // The kept strip ends at x = 2, where the written square begins. They share no pixel and
      // differ in height, so each can be recognised in the result.
      d.keptRects.add({0, 0, 2, 8});
      d.writtenRects.add({2, 2, 6, 6});
      t.applyWrittenRegion(d);
      EXPECT_EQ(t.validWhole, c.whole);
      EXPECT_TRUE(SameRects(t.validRects, c.rects));
   }
}

TEST_F(GraphState, writtenRectanglesAreAddedWithinTheRectangleBound)
{
   VkRGImage t;
   Identify(t, 1, 1024);
   VkRGImageDeclaration d;
   d.hasRegion = true;
   // Six rectangles more than the list may hold, each one pixel wide with three free pixels before
   // the next, and heights cycling through 1, 2 and 3: {0, 0, 1, 1}, {4, 0, 5, 2}, {8, 0, 9, 3}.
   // No two touch, so none can be joined without covering extra pixels. The base add is used here
   // to get past the bound.
   for(Int i = 0; i < RectList::MaxRects + 6; i++) d.writtenRects.Memc<PixelRect>::add({i * 4, 0, i * 4 + 1, 1 + i % 3});
   t.applyWrittenRegion(d);
   EXPECT_FALSE(t.validWhole);
   // Too many rectangles leave a full list, neither a longer one nor a fall back to a wholly valid
   // image.
   EXPECT_EQ(t.validRects.elms(), RectList::MaxRects);
}

// One declaration of a 256 byte buffer unless a row says otherwise. Passing 0 as buffer or
// allocation yields a null handle.
VkRGBufferDeclarationInput Use(UIntPtr buffer, ULong offset, ULong range, VkRGBufferAccess kind = VkRGBufferAccess::StorageReadCompute,
                               CChar8 *name = nullptr, UIntPtr allocation = 1, ULong size = 256)
{
   return {BufferNo(buffer), MemoryNo(allocation), size, offset, range, name, kind};
}

TEST_F(GraphState, bufferDeclarationsAreCheckedMergedAndKept)
{
   using A = VkRGBufferAccess;
   // The same value as VK_WHOLE_SIZE. The builder stores the resolved length: offset 64 in 256
   // bytes becomes range 192.
   const ULong All = ~0ull;
   // A false result does not empty the output: conflicting inputs are both kept, and an invalid
   // one is left out while its neighbours stay. Ranges are half open, so 0..64 and 64..128 do not
   // overlap. At the far edge 0 + 256 passes, while 128 + 129 = 257 is one byte too long.
   struct Case {
      const char *name;
      std::vector<VkRGBufferDeclarationInput> inputs;
      Bool result;
      std::vector<std::pair<ULong, ULong>> kept;    // offset, range of each output
   } const cases[] = {
      {"identical ranges merge", {Use(1, 0, 64), Use(1, 0, 64)}, true, {{0, 64}}},
      {"overlapping ranges conflict", {Use(1, 0, 64), Use(1, 32, 64)}, false, {{0, 64}, {32, 64}}},
      {"the same range of another kind conflicts", {Use(1, 0, 64), Use(1, 0, 64, A::StorageWriteCompute)}, false, {{0, 64}, {0, 64}}},
      {"adjacent ranges both stay", {Use(1, 0, 64), Use(1, 64, 64)}, true, {{0, 64}, {64, 64}}},
      {"another buffer does not meet", {Use(1, 0, 64), Use(2, 0, 64)}, true, {{0, 64}, {0, 64}}},
      {"another allocation of the buffer", {Use(1, 0, 64), Use(1, 128, 64, A::StorageReadCompute, nullptr, 2)}, false, {{0, 64}, {128, 64}}},
      {"another size of the buffer", {Use(1, 0, 64), Use(1, 128, 64, A::StorageReadCompute, nullptr, 1, 512)}, false, {{0, 64}, {128, 64}}},
      {"to the end", {Use(1, 64, All)}, true, {{64, 192}}},
      {"exactly to the end", {Use(1, 0, 256)}, true, {{0, 256}}},
      {"no buffer is skipped", {Use(0, 0, 64)}, true, {}},
      {"no allocation", {Use(1, 0, 64, A::StorageReadCompute, nullptr, 0)}, false, {}},
      {"empty buffer", {Use(1, 0, 64, A::StorageReadCompute, nullptr, 1, 0)}, false, {}},
      {"offset at the end", {Use(1, 256, All)}, false, {}},
      {"empty range", {Use(1, 0, 0)}, false, {}},
      {"past the end", {Use(1, 128, 129)}, false, {}},
      {"an invalid one between valid ones", {Use(1, 0, 64), Use(1, 300, 1), Use(1, 64, 64)}, false, {{0, 64}, {64, 64}}},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.name);
      Memc<VkRGBufferDeclaration> out;
      // The builder has to clear its output first; otherwise this entry would make each count
      // below one too high.
      out.New();                           // left over from an earlier pass
      EXPECT_EQ(VkRGBuildBufferDeclarations(c.inputs.data(), Int(c.inputs.size()), out), c.result);
      ASSERT_EQ(out.elms(), Int(c.kept.size()));
      for(Int i = 0; i < out.elms(); i++)
      {
         EXPECT_EQ(out[i].offset, c.kept[i].first);
         EXPECT_EQ(out[i].range, c.kept[i].second);
      }
   }
}

TEST_F(GraphState, aBufferDeclarationCarriesItsKindsMasksAndName)
{
   const VkRGBufferDeclarationInput inputs[] = {
      Use(1, 0, 64, VkRGBufferAccess::IndirectStorageReadWrite, "args"),
      Use(2, 0, 64, VkRGBufferAccess::UniformGraphics),
   };
   Memc<VkRGBufferDeclaration> out;
   ASSERT_TRUE(VkRGBuildBufferDeclarations(inputs, 2, out));
   ASSERT_EQ(out.elms(), 2);
   const VkRGBufferDeclaration &d = out[0];
   EXPECT_TRUE(d.buffer == BufferNo(1) && d.allocation == MemoryNo(1) && d.size == 256);
   EXPECT_STREQ(d.name.data(), "args");
   EXPECT_EQ(d.kind, VkRGBufferAccess::IndirectStorageReadWrite);
   EXPECT_EQ(d.stage, 0x2u | 0x8000u);
   // The union of the masks that aTrackedRangeSplitsThePiecesItCrosses expects for an indirect
   // storage read, 0x200000001, and a compute storage write, 0x400000000.
   EXPECT_EQ(d.access, 0x1ull | 0x600000000ull);
   EXPECT_TRUE(d.reads && d.writes && !d.writeOnly && !d.compute);
   // The second input passes a null name and gets this placeholder.
   EXPECT_STREQ(out[1].name.data(), "unnamed");

   // unusable arrays
   out.New();
   EXPECT_FALSE(VkRGBuildBufferDeclarations(inputs, -1, out));
   EXPECT_EQ(out.elms(), 0);
   out.New();
   EXPECT_FALSE(VkRGBuildBufferDeclarations(nullptr, 1, out));
   EXPECT_EQ(out.elms(), 0);
   // A null array is accepted as long as the count is 0.
   EXPECT_TRUE(VkRGBuildBufferDeclarations(nullptr, 0, out));
}

struct Piece { ULong begin, end, stage, access, serial; Int owner; };

// Pieces are compared in table order, so the expected list must ascend by begin. A failed ASSERT
// leaves only this helper; the calling test carries on.
void ExpectPieces(const VkRGBuffer &b, std::initializer_list<Piece> pieces)
{
   ASSERT_EQ(b.ranges.elms(), Int(pieces.size()));
   Int i = 0;
   for(const Piece &p : pieces)
   {
      // Traced before the increment below, so a failure names the piece being compared.
      SCOPED_TRACE(i);
      const VkRGBufferRange &r = b.ranges[i++];
      EXPECT_EQ(r.begin, p.begin);
      EXPECT_EQ(r.end, p.end);
      EXPECT_EQ(r.stage, p.stage);
      EXPECT_EQ(r.access, p.access);
      EXPECT_EQ(r.serial, p.serial);
      EXPECT_EQ(r.owner, p.owner);
   }
}

TEST_F(GraphState, aTrackedRangeSplitsThePiecesItCrosses)
{
   const VkRGBufferAccessInfo write(VkRGBufferAccess::StorageWriteCompute), read(VkRGBufferAccess::IndirectStorageRead);
   VkRGBuffer b;
   VkRGCommandSerial = 4;
   b.VkRGTrackBufferRange(0, 128, write, 1);
   VkRGCommandSerial = 5;
   // Offset 32 and size 64 cover 32..96, the middle of 0..128. The two outer parts keep serial 4
   // and owner 1 from the earlier write.
   b.VkRGTrackBufferRange(32, 64, read, 2);
   ExpectPieces(b, {{0, 32, 0x800, 0x400000000, 4, 1}, {32, 96, 0x8002, 0x200000001, 5, 2}, {96, 128, 0x800, 0x400000000, 4, 1}});

   // a range over several pieces replaces what it covers; pieces it does not touch stay whole
   b.VkRGTrackBufferRange(16, 100, write, 1);
   ExpectPieces(b, {{0, 16, 0x800, 0x400000000, 4, 1}, {16, 116, 0x800, 0x400000000, 5, 1}, {116, 128, 0x800, 0x400000000, 4, 1}});

   // nothing tracked for an empty range
   b.VkRGTrackBufferRange(40, 0, read, 2);
   EXPECT_EQ(b.ranges.elms(), 3);
}

TEST_F(GraphState, equalNeighboursMergeIntoOnePiece)
{
   const VkRGBufferAccessInfo write(VkRGBufferAccess::StorageWriteCompute);
   VkRGBuffer b;
   b.VkRGTrackBufferRange(0, 32, write, 1);
   b.VkRGTrackBufferRange(32, 32, write, 1);
   ExpectPieces(b, {{0, 64, 0x800, 0x400000000, 0, 1}});

   // a gap filled joins the run on both sides
   b.VkRGTrackBufferRange(96, 32, write, 1);
   b.VkRGTrackBufferRange(64, 32, write, 1);
   ExpectPieces(b, {{0, 128, 0x800, 0x400000000, 0, 1}});

   // another owner or command serial keeps its own piece
   b.VkRGTrackBufferRange(128, 32, write, 2);
   VkRGCommandSerial = 1;
   b.VkRGTrackBufferRange(160, 32, write, 2);
   EXPECT_EQ(b.ranges.elms(), 3);
}

} // namespace
