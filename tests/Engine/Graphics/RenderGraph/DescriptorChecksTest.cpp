// Every image binding checked against the tracked image and the open pass's or legacy scope's
// declarations, view ranges made whole, and the one layout a descriptor's view must use. No device
// exists here: handles are numbers, passes and declarations are filled by hand.
#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/RenderGraph.h"

#include "Engine/LogLines.h"
#include "GraphTables.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace TG;
using namespace TG::Fixture;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Each test fills the graph's global tables by hand, makes one binding through
// VkRGValidateDescriptorImage or VkRGResolveDescriptorLayout, then reads the result, the counters,
// the pass's fallback flag and the log lines. Tracked images, declarations and bound engine images
// meet through the same made-up handle, allocation and extent, so a test gets a mismatch by
// changing one of them. The tables outlive a test, so the fixture empties them before and after,
// and the tests that loop over cases clear what they reuse. Tables of cases carry the rules, and
// single tests cover what a binding leaves behind in the tracked image, the declaration and the
// engine image.
const VkImage       Handle = VkNo(0x10);
const VmaAllocation Memory = MemoryNo(0x20);
constexpr Int       Side = 64;
// Stands in for the remaining layers too in the view ranges below: Vulkan gives both "remaining"
// constants the same all-ones value.
constexpr UInt      Rest = VK_REMAINING_MIP_LEVELS;

// An engine image over made-up handles: they are dropped before the image is destroyed.
struct BoundImage : Image {
   BoundImage(IMAGE_TYPE type = IMAGE_R8G8B8A8, Int mipCount = 1, IMAGE_MODE imageMode = IMAGE_RT)
   {
      // The parameter hides the member of the same name, hence this->; the chain sets both format
      // fields from the one argument.
      hwType = this->type = type;
      mode = imageMode;
      mips = Byte(mipCount);
      // The same 64 that track and declare take by default, so an image made here matches them in
      // extent unless a test passes another side.
      w = h = hwW = hwH = Side;
      vkImage = Handle;
      vkMemory = Memory;
      // Starts undefined so that a layout taken over from the tracked image shows up as a change.
      vkLayout = VK_IMAGE_LAYOUT_UNDEFINED;
   }
  // A derived destructor's body runs before the base's, so by the time ~Image starts both handles
  // are null and the made-up numbers are out of its reach.
  ~BoundImage() { vkImage = nullptr; vkMemory = nullptr; }
};

// Gives each test empty graph tables and default settings, with helpers that fill in one tracked
// image, one declaration, or an open pass or scope. The helpers only write fields; the checks
// themselves run when a test binds.
struct DescriptorChecks : testing::Test {
   void SetUp() override
   {
      // The variables go first and the reset after. Tests that turn validation off keep the same
      // order, setting the variable and then calling VkRGResetState again, so that the new value
      // is in force for the binding.
      unsetenv("TG_VK_RENDER_GRAPH");
      unsetenv("TG_VK_RG_VALIDATE");
      unsetenv("TG_VK_RG_STRICT");
      VkRGResetState();
      ClearGraphTables();
   }
   void TearDown() override
   {
      // The validation switch is the one variable that tests here set; the other two are unset in
      // SetUp merely in case the surrounding environment carries them.
      unsetenv("TG_VK_RG_VALIDATE");
      VkRGResetState();
      ClearGraphTables();
      // openPass and openScope write these names, so they are emptied here to keep 'P' or 'L' from
      // being carried into a later test.
      VkRGCurrentPass.name.clear();
      VkRGCurrentLegacyScope.name.clear();
   }

   // Returns a reference into the registry so that a test can go on setting layout, discard or
   // last access. No test adds a second tracked image while it still holds the first reference.
   static VkRGImage &track(CChar8 *name, VmaAllocation allocation = Memory, Int side = Side)
   {
      VkRGImage &t = VkRGTargetRegistry.tracked.New();
      t.vkImage = Handle;
      t.allocation = allocation;
      t.width = t.height = side;
      t.name = name;
      // Four levels whatever the engine image has: tests that bind an image of one or two mips
      // still expect it to be accepted.
      t.mipLevels = 4;
      return t;
   }
   // A declaration of mips [baseMip, baseMip + levels) of the colour aspect; whole when it is all of them.
   static VkRGImageDeclaration &declare(Memc<VkRGImageDeclaration> &list, VkRGImageAccess kind, UInt baseMip = 0, UInt levels = Rest, Int side = Side)
   {
      VkRGImageDeclaration &d = list.New();
      d.vkImage = Handle;
      d.allocation = Memory;
      d.width = d.height = side;
      d.mipLevels = 4;
      d.kind = kind;
      d.range = {VK_IMAGE_ASPECT_COLOR_BIT, baseMip, levels, 0, VK_REMAINING_ARRAY_LAYERS};
      // Decided by the arguments, not by coverage: declare(list, kind, 0, 4) would cover all four
      // levels and still not be marked whole, because levels is 4 and not Rest.
      d.wholeImage = baseMip == 0 && levels == Rest;
      return d;
   }
   // Sets the name and the open flag and nothing else, so a barrier or fallback flag left by
   // earlier steps stays as it was.
   static void openPass()  { VkRGCurrentPass.name = "P"; VkRGCurrentPass.open = true; }
   static void openScope() { VkRGCurrentLegacyScope.name = "L"; VkRGCurrentLegacyScope.open = true; }
};

// Colour aspect, one level from mip 1, one layer from layer 0, and not whole. It lies outside a
// declaration of mip 0 alone and inside one of mips 0 and 1.
constexpr VkRGSubresourceRange Mip1{VK_IMAGE_ASPECT_COLOR_BIT, 1, 1, 0, 1, 0, false};

// One row per situation: what is open, tracked and declared, the binding, and what follows from it.
TEST_F(DescriptorChecks, eachBindingGetsItsResultCountersFlagAndLine)
{
   enum Open { Nothing, Pass, Scope };
   const struct Row {
      const char *what;
      Open open;
      bool tracked;
      int declared;                        // a VkRGImageAccess, -1 none
      // Matters for the two colour-clear rows: the same ColorReadWrite binding is refused while
      // this is false and accepted once it is true.
      bool cleared;                        // the declaration's clear was performed
      // With Mip1 bound, 1 declares mip 0 alone and the binding is refused; 2 declares mips 0 and
      // 1 and it is accepted.
      UInt declaredMips;                   // Rest: the whole image, else mips 0 .. declaredMips - 1
      int declaredSide;
      VkRGImageAccess kind;
      const VkRGSubresourceRange *range;
      // In these rows the name reaches the log just where a pass refuses a tracked image. With
      // null that line leaves out the words "through sampled descriptor 'D'".
      const char *descriptor;
      bool accepted;
      // Not every refusal counts: the row whose declaration has side 32 against a bound 64 is
      // refused as an identity mismatch, and this stays 0.
      ULong undeclared;
      // True in the rows where a pass refuses a storage read or write. The refused colour and
      // sampled bindings leave it false, and so does the refusal in a legacy scope.
      bool fallback;
      const char *line;                    // the one line written, null: none
   } rows[] = {
      {"untracked sampled, nothing open", Nothing, false, -1, false, Rest, Side, SampledGraphics, nullptr, "D", true, 0, false, nullptr},
      {"untracked storage write in a pass", Pass, false, -1, false, Rest, Side, StorageWrite, nullptr, "D", false, 1, true,
       "[VkRG] RG_ERR_UNDECLARED_ACCESS: pass 'P' bound an undeclared storage image"},
      {"untracked sampled in a pass", Pass, false, -1, false, Rest, Side, SampledGraphics, nullptr, "D", true, 0, false, nullptr},
      {"read-write declaration, storage read", Pass, true, StorageReadWrite, false, Rest, Side, StorageRead, nullptr, "D", true, 0, false, nullptr},
      {"read-write declaration, storage write", Pass, true, StorageReadWrite, false, Rest, Side, StorageWrite, nullptr, "D", true, 0, false, nullptr},
      {"depth-read declaration, sampled", Pass, true, DepthRead, false, Rest, Side, SampledGraphics, nullptr, "D", true, 0, false, nullptr},
      {"storage-write declaration, storage read", Pass, true, StorageWrite, false, Rest, Side, StorageRead, nullptr, nullptr, false, 1, true,
       "[VkRG] RG_ERR_UNDECLARED_ACCESS: pass 'P' bound tracked image 'T' without a compatible declaration"},
      {"colour clear not cleared yet, read-write", Pass, true, ColorClear, false, Rest, Side, ColorReadWrite, nullptr, nullptr, false, 1, false,
       "[VkRG] RG_ERR_UNDECLARED_ACCESS: pass 'P' bound tracked image 'T' without a compatible declaration"},
      {"colour clear cleared, read-write", Pass, true, ColorClear, true, Rest, Side, ColorReadWrite, nullptr, nullptr, true, 0, false, nullptr},
      {"mip 0 declared, mip 1 bound", Pass, true, SampledGraphics, false, 1, Side, SampledGraphics, &Mip1, "D", false, 1, false,
       "[VkRG] RG_ERR_UNDECLARED_ACCESS: pass 'P' bound tracked image 'T' through sampled descriptor 'D' without a compatible declaration"},
      {"mips 0..1 declared, mip 1 bound", Pass, true, SampledGraphics, false, 2, Side, SampledGraphics, &Mip1, "D", true, 0, false, nullptr},
      {"declaration of another extent", Pass, false, StorageWrite, false, Rest, 32, StorageWrite, nullptr, "D", false, 0, true,
       "[VkRG] RG_ERR_ALIAS_IDENTITY: bound alias does not match the declared allocation/extent"},
      {"tracked in a legacy scope", Scope, true, -1, false, Rest, Side, SampledGraphics, nullptr, "D", false, 1, false,
       "[VkRG] RG_ERR_UNDECLARED_LEGACY_ACCESS: legacy scope 'L' bound tracked image 'T' without a compatible declaration"},
      {"declared in a legacy scope", Scope, true, SampledGraphics, false, Rest, Side, SampledGraphics, nullptr, "D", true, 0, false, nullptr},
      {"untracked storage in a legacy scope", Scope, false, -1, false, Rest, Side, StorageWrite, nullptr, "D", true, 0, false, nullptr},
      {"tracked, nothing open", Nothing, true, -1, false, Rest, Side, StorageWrite, nullptr, "D", true, 0, false, nullptr},
   };
   for(const Row &r : rows)
   {
      SCOPED_TRACE(r.what);
      // Must come before the row is set up, since it would wipe what openPass, track and declare
      // write. Without it the counter, the fallback flag and the declarations of one row would
      // leak into the next.
      VkRGResetState();
      ClearGraphTables();
      if(r.open == Pass) openPass();
      if(r.open == Scope) openScope();
      if(r.tracked) track("T");
      if(r.declared >= 0)
      {
         // Rows with nothing open declare nothing, so whatever is not a scope here is the open
         // pass.
         Memc<VkRGImageDeclaration> &list = r.open == Scope ? VkRGCurrentLegacyScope.images : VkRGCurrentPass.images;
         declare(list, VkRGImageAccess(r.declared), 0, r.declaredMips, r.declaredSide).cleared = r.cleared;
      }
      LogLines log;
      // No engine image is passed: the table is about the verdict, and what a binding does to an
      // engine image has its own tests below.
      EXPECT_EQ(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, nullptr, r.kind, r.range, r.descriptor), r.accepted);
      EXPECT_EQ(VkRGCounters.undeclared, r.undeclared);
      EXPECT_EQ(VkRGCurrentPass.fallback, r.fallback);
      if(r.line) { EXPECT_THAT(log.all(), ElementsAre(r.line)); }
      else       { EXPECT_THAT(log.all(), IsEmpty()); }
      EXPECT_EQ(VkRGPassOwnsBarriers(), false); // no row sets the pass's barrier flag
   }
}

TEST_F(DescriptorChecks, aTrackedImageOfAnotherIdentityIsRefusedWithTheFallbackForStorage)
{
   openPass();
   // Same VkImage handle but allocation 0x21 against the bound 0x20: a handle match alone does not
   // make it the same image.
   track("T", MemoryNo(0x21));
   LogLines log;
   EXPECT_FALSE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, nullptr, StorageRead, nullptr, nullptr));
   EXPECT_TRUE(VkRGCurrentPass.fallback);
   // A wrong identity is refused and sets the fallback, yet it is kept apart from the undeclared
   // count.
   EXPECT_EQ(VkRGCounters.undeclared, 0u);
   EXPECT_THAT(log.all(), ElementsAre("[VkRG] RG_ERR_ALIAS_IDENTITY: bound image identity does not match the tracked allocation/extent"));
}

TEST_F(DescriptorChecks, anAcceptedBindingTakesTheTrackedStateAndLandsOnceInEachList)
{
   openPass();
   VkRGImage &tracked = track("T");
   // Both fields differ from what the engine image starts with, so the checks on vkLayout and
   // discardPending show that the binding copied them over.
   tracked.layout = VK_IMAGE_LAYOUT_GENERAL;
   tracked.discard = true;
   // Read-write, so that the one declaration admits both the read and the write bound below.
   VkRGImageDeclaration &d = declare(VkRGCurrentPass.images, StorageReadWrite);
   d.trackWrites = true;
   BoundImage image;
   // Two bindings of one image: the lists must still hold it once, and the second one, the write,
   // is what gives the declaration reason to be marked written.
   for(const VkRGImageAccess kind : {StorageRead, StorageWrite})
      EXPECT_TRUE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, &image, kind, nullptr, "D"));
   EXPECT_EQ(image.vkLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));
   EXPECT_TRUE(image.discardPending);
   // Copied into a std::vector so that ElementsAre can walk the entries; the match also fails on a
   // duplicate.
   EXPECT_THAT(std::vector<Image *>(tracked.images.data(), tracked.images.data() + tracked.images.elms()), ElementsAre(&image));
   EXPECT_THAT(std::vector<Image *>(d.bound.data(), d.bound.data() + d.bound.elms()), ElementsAre(&image));
   EXPECT_EQ(d.lastBound, &image);
   EXPECT_TRUE(d.written);
   // The image registry counts as one of the lists too: two bindings leave a single record.
   EXPECT_EQ(VkRGImageRegistry::get().records.elms(), 1);
}

// A view of part of the image says nothing of the rest: the engine image keeps its own layout.
TEST_F(DescriptorChecks, aPartialViewIsRegisteredButLeavesTheImageLayout)
{
   openPass();
   track("T").layout = VK_IMAGE_LAYOUT_GENERAL;
   // Declares the whole image, so Mip1 is covered and the binding is accepted; what is under test
   // is the effect of the partial range, not a refusal.
   declare(VkRGCurrentPass.images, SampledGraphics);
   BoundImage image;
   EXPECT_TRUE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, &image, SampledGraphics, &Mip1, "D"));
   EXPECT_EQ(image.vkLayout, UInt(VK_IMAGE_LAYOUT_UNDEFINED));
   // The engine image is still listed on the tracked one, although its layout was left undefined
   // rather than set to general.
   EXPECT_EQ(VkRGTargetRegistry.tracked[0].images.elms(), 1);
}

TEST_F(DescriptorChecks, withValidationOffRefusalsAreCountedButNotReported)
{
   setenv("TG_VK_RG_VALIDATE", "0", 1);
   // SetUp has already reset once with the variable unset, so the state is reset again for "0" to
   // count.
   VkRGResetState();
   openPass();
   LogLines log;
   EXPECT_FALSE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, nullptr, StorageWrite, nullptr, nullptr));
   // Turning validation off silences the line, not the decision: the storage write is still
   // refused and the pass still falls back.
   EXPECT_TRUE(VkRGCurrentPass.fallback);
   EXPECT_THAT(log.all(), IsEmpty());
   VkRGCounters.passes = 1;                // a pass ran, so the line is written
   VkRGLogStats();
   // Asserted rather than expected, because the next lines index the first entry.
   ASSERT_EQ(log.all().size(), 1u);
   // The commas are part of the search: the leading one keeps a longer key that ends in
   // "undeclared" from matching, the trailing one keeps 10 from passing for 1.
   EXPECT_NE(log.all()[0].find(", undeclared=1,"), std::string::npos) << log.all()[0];
   EXPECT_NE(log.all()[0].find("validation-errors=0,"), std::string::npos) << log.all()[0];
}

// Legacy code outside any scope takes the image over: a compute output it did not ask for is
// reported, and the graph forgets the pending access, so the next binding is quiet.
TEST_F(DescriptorChecks, legacyCodeTouchingAComputeOutputIsReportedOnce)
{
   VkRGImage &tracked = track("Fog");
   tracked.layout = VK_IMAGE_LAYOUT_GENERAL;
   // Compute stage, storage write and general layout together make the pending output that gets
   // reported; the test after this one breaks the combination in three ways.
   tracked.lastStage = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
   tracked.lastAccess = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
   // Any non-zero value would do; it is there so that the check for zero below can show it was
   // forgotten.
   tracked.lastValue = 7;
   BoundImage image;
   LogLines log;
   EXPECT_TRUE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, &image, SampledGraphics, nullptr, "D"));
   // Same call again: both are accepted, but the first one cleared the pending access, so this one
   // finds nothing to report.
   EXPECT_TRUE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, &image, SampledGraphics, nullptr, "D"));
   EXPECT_THAT(log.all(), ElementsAre("[VkRG] RG_ERR_IMPLICIT_LEGACY_TOUCH: legacy code bound graph compute output 'Fog' without VkRGLegacyBegin/VkRGExportToLegacy"));
   EXPECT_EQ(VkRGCounters.implicitLegacy, 1u);
   // Or-ing the three gives zero only if each of them is zero.
   EXPECT_EQ(tracked.lastStage | tracked.lastAccess | tracked.lastValue, 0u);
   // Taking the image over drops the pending access but not the layout, which the engine image
   // picks up as in any whole binding.
   EXPECT_EQ(image.vkLayout, UInt(VK_IMAGE_LAYOUT_GENERAL));
   EXPECT_EQ(tracked.images.elms(), 1);
}

TEST_F(DescriptorChecks, aComputeOutputNotInGeneralOrNotWrittenIsNoImplicitTouch)
{
   // The first case has the wrong layout, the second a read instead of a write, the third a colour
   // write from the fragment stage. Each is accepted without a line.
   const struct { ULong stage, access; UInt layout; } cases[] = {
      {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT, VK_IMAGE_LAYOUT_GENERAL},
      {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, VK_IMAGE_LAYOUT_GENERAL},
   };
   for(const auto &c : cases)
   {
      ClearGraphTables();
      VkRGImage &tracked = track("Fog");
      tracked.lastStage = c.stage;
      tracked.lastAccess = c.access;
      tracked.layout = c.layout;
      LogLines log;
      EXPECT_TRUE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, nullptr, SampledGraphics, nullptr, nullptr));
      EXPECT_THAT(log.all(), IsEmpty());
   }
   EXPECT_EQ(VkRGCounters.implicitLegacy, 0u);
}

TEST_F(DescriptorChecks, aNullImageIsRefused)
{
   EXPECT_FALSE(VkRGValidateDescriptorImage(nullptr, Memory, Side, Side, nullptr, SampledGraphics, nullptr, nullptr));
   // An odd starting value that no other test here expects back, so any write to it would be
   // noticed. For a null image the out layout stays untouched, whereas an invalid range on a real
   // image does write it.
   VkImageLayout layout = VK_IMAGE_LAYOUT_PREINITIALIZED;
   EXPECT_FALSE(VkRGResolveDescriptorLayout(nullptr, {}, SampledCompute, layout, nullptr));
   EXPECT_EQ(layout, VK_IMAGE_LAYOUT_PREINITIALIZED);
}

TEST_F(DescriptorChecks, viewRangesAreMadeWholeAgainstTheImage)
{
   // Counts left open are filled from the image: the rest from mip 1 of 4 is 3 levels, and the
   // rest from face 2 of a cube's 6 is 4 layers. Explicit counts are not clamped: 3 levels from
   // mip 2 would end at 5 of 4, so the view is refused.
   const struct {
      const char *what;
      IMAGE_TYPE type;
      IMAGE_MODE mode;
      Int mips;
      // An aspect of 0 is filled in from the format: 1 for colour, 2 for depth, 6 for depth and
      // stencil together. A given aspect must be all that the format has, so depth alone is
      // refused for D24S8, as is stencil for a colour image.
      VkImageSubresourceRange view;
      bool valid;
      VkRGSubresourceRange range;          // when valid; passedThrough is always 9
   } cases[] = {
      {"the rest from mip 1", IMAGE_R8G8B8A8, IMAGE_RT, 4, {0, 1, Rest, 0, Rest}, true, {1, 1, 3, 0, 1, 9, false}},
      {"all of it", IMAGE_R8G8B8A8, IMAGE_RT, 4, {0, 0, Rest, 0, Rest}, true, {1, 0, 4, 0, 1, 9, true}},
      {"counted in full", IMAGE_R8G8B8A8, IMAGE_RT, 4, {1, 0, 4, 0, 1}, true, {1, 0, 4, 0, 1, 9, true}},
      {"mip 4 of 4", IMAGE_R8G8B8A8, IMAGE_RT, 4, {0, 4, Rest, 0, Rest}, false, {}},
      {"no levels", IMAGE_R8G8B8A8, IMAGE_RT, 4, {0, 0, 0, 0, 1}, false, {}},
      {"levels past the end", IMAGE_R8G8B8A8, IMAGE_RT, 4, {0, 2, 3, 0, 1}, false, {}},
      {"a cube's faces", IMAGE_R8G8B8A8, IMAGE_RT_CUBE, 1, {0, 0, 1, 2, Rest}, true, {1, 0, 1, 2, 4, 9, false}},
      {"layer 1 of a 2D image", IMAGE_R8G8B8A8, IMAGE_RT, 1, {0, 0, 1, 1, 1}, false, {}},
      {"depth of a depth-stencil image", IMAGE_D24S8, IMAGE_DS, 1, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1}, false, {}},
      {"all of a depth-stencil image", IMAGE_D24S8, IMAGE_DS, 1, {0, 0, 1, 0, 1}, true, {6, 0, 1, 0, 1, 9, true}},
      {"depth of a depth image", IMAGE_D32, IMAGE_DS, 1, {0, 0, 1, 0, 1}, true, {2, 0, 1, 0, 1, 9, true}},
      {"stencil of a colour image", IMAGE_R8G8B8A8, IMAGE_RT, 1, {VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1}, false, {}},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.what);
      const BoundImage image(c.type, c.mips, c.mode);
      VkRGSubresourceRange range;
      // An assertion, so a wrong verdict ends the test before the fields of a range that should
      // not exist are compared.
      ASSERT_EQ(VkRGNormalizeSubresourceRange(c.view, image, range, 9), c.valid);
      if(!c.valid) continue;
      EXPECT_EQ(range.aspect, c.range.aspect);
      EXPECT_EQ(range.baseMip, c.range.baseMip);
      EXPECT_EQ(range.levelCount, c.range.levelCount);
      EXPECT_EQ(range.baseLayer, c.range.baseLayer);
      EXPECT_EQ(range.layerCount, c.range.layerCount);
      // The last argument is carried into the range unchanged, whatever the view is.
      EXPECT_EQ(range.passedThrough, 9);
      EXPECT_EQ(range.whole, c.range.whole);
   }
}

TEST_F(DescriptorChecks, aViewOverAtomsInDifferentLayoutsIsMixed)
{
   // The out layout is general in both cases, so it cannot tell them apart; the returned flag and
   // the log line do.
   const struct { UInt mip1; bool resolved; VkImageLayout layout; const char *line; } cases[] = {
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, false, VK_IMAGE_LAYOUT_GENERAL,
       "[VkRG] RG_ERR_MIXED_SUBRESOURCE_LAYOUT: one descriptor image view spans graph atoms in different layouts"},
      {VK_IMAGE_LAYOUT_GENERAL, true, VK_IMAGE_LAYOUT_GENERAL, nullptr},
   };
   for(const auto &c : cases)
   {
      ClearGraphTables();
      openPass();
      VkRGImage &tracked = track("T");
      tracked.layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL; // every mip has an atom, so this is never read
      // The cast gives both list elements the type UInt; a braced list of an enum and a UInt would
      // not deduce.
      for(const UInt layout : {UInt(VK_IMAGE_LAYOUT_GENERAL), c.mip1})
      {
         VkRGAtom &atom = tracked.atoms.New();
         atom.aspect = VK_IMAGE_ASPECT_COLOR_BIT;
         // New has already added the atom, so the count less one is its own index: mip 0 on the
         // first pass, mip 1 on the second.
         atom.mip = tracked.atoms.elms() - 1;
         atom.layout = layout;
      }
      declare(VkRGCurrentPass.images, SampledCompute);
      // Two levels, so the open-ended view below becomes mips 0 and 1, exactly the two that have
      // atoms.
      BoundImage image(IMAGE_R8G8B8A8, 2);
      LogLines log;
      VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
      EXPECT_EQ(VkRGResolveDescriptorLayout(&image, {0, 0, Rest, 0, Rest}, SampledCompute, layout, "D"), c.resolved);
      EXPECT_EQ(layout, c.layout);
      if(c.line) { EXPECT_THAT(log.all(), ElementsAre(c.line)); }
      else       { EXPECT_THAT(log.all(), IsEmpty()); }
   }
}

// Without an atom of its own a subresource has the whole image's layout.
TEST_F(DescriptorChecks, aSubresourceWithoutAnAtomHasTheWholeImageLayout)
{
   openPass();
   VkRGImage &tracked = track("T");
   tracked.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
   declare(VkRGCurrentPass.images, SampledCompute);
   BoundImage image(IMAGE_R8G8B8A8, 4);
   VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
   // Mips 1 and 2 are just part of the image, and with no atoms both fall back to the one layout
   // set on the tracked image, so the view is not mixed.
   EXPECT_TRUE(VkRGResolveDescriptorLayout(&image, {0, 1, 2, 0, 1}, SampledCompute, layout, "D"));
   EXPECT_EQ(layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

TEST_F(DescriptorChecks, anInvalidRangeIsReportedEvenWithValidationOff)
{
   // Turns off the reports of refused bindings, as the earlier test shows; the line expected here
   // is written regardless.
   setenv("TG_VK_RG_VALIDATE", "0", 1);
   VkRGResetState();
   BoundImage image(IMAGE_R8G8B8A8, 4);
   image.vkLayout = VK_IMAGE_LAYOUT_GENERAL;
   LogLines log;
   VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
   // Mip 4 is one past the last of four levels, 0 to 3, so nothing remains. The call fails, yet
   // the caller still gets a layout in place of the undefined one it passed.
   EXPECT_FALSE(VkRGResolveDescriptorLayout(&image, {0, 4, Rest, 0, Rest}, StorageWrite, layout, "D"));
   EXPECT_EQ(layout, VK_IMAGE_LAYOUT_GENERAL);
   EXPECT_THAT(log.all(), ElementsAre("[VkRG] RG_ERR_INVALID_SUBRESOURCE_RANGE: descriptor image subresource range is empty or outside the physical image"));
}

// What every real binding meets today: nothing tracked, nothing open. Accepted, but the graph does not
// own the layout, so the caller keeps the image's own.
TEST_F(DescriptorChecks, anUntrackedImageKeepsItsCachedLayoutAndIsNotOwned)
{
   BoundImage image;
   image.vkLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
   LogLines log;
   VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;
   // False has a second meaning here: not a refusal but "not the graph's layout". What sets it
   // apart from the failures above is that no line is logged.
   EXPECT_FALSE(VkRGResolveDescriptorLayout(&image, {0, 0, Rest, 0, Rest}, SampledCompute, layout, "D"));
   EXPECT_EQ(layout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
   EXPECT_THAT(log.all(), IsEmpty());
}

TEST_F(DescriptorChecks, aPassOwnsItsBarriersOnlyOpenWithTheFlagAndNoFallback)
{
   // The first case sets what ownership needs; each of the others changes one flag from it, and
   // that alone is enough to lose ownership.
   const struct { bool open, barrier, fallback, owns; } cases[] = {
      {true, true, false, true}, {false, true, false, false}, {true, false, false, false}, {true, true, true, false},
   };
   for(const auto &c : cases)
   {
      VkRGCurrentPass.open = c.open;
      VkRGCurrentPass.barrier = c.barrier;
      VkRGCurrentPass.fallback = c.fallback;
      EXPECT_EQ(VkRGPassOwnsBarriers(), c.owns) << c.open << c.barrier << c.fallback;
   }
   // a refused storage binding gives the dispatch its conservative barrier back
   VkRGCurrentPass.fallback = false;
   // The loop's last case left the fallback set, so it is cleared first; openPass would not do it.
   openPass();
   VkRGCurrentPass.barrier = true;
   EXPECT_FALSE(VkRGValidateDescriptorImage(Handle, Memory, Side, Side, nullptr, StorageWrite, nullptr, nullptr));
   // The pass is still open with its barrier flag set, so it is the fallback raised by the refused
   // write that takes ownership away.
   EXPECT_FALSE(VkRGPassOwnsBarriers());
}

} // namespace
