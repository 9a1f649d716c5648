// The CPU self-test of the graph's bookkeeping, run inside the first command-buffer begin on a
// device while TG_VK_RG_SELFTEST is on: the access tables, the declaration lookup, buffer
// declarations and ranges, the subresource journal, per-subresource layouts, the rectangle
// operations and the valid-region update. It works on records of its own with handle values no
// driver hands out; what it puts into the graph-wide tables it takes out again.
#include "Graphics/RenderGraph/RenderGraph.h"

#include "Graphics/Image/Image.h"
#include "Graphics/RenderGraph/GraphState.h"
#include "Graphics/RenderGraph/ImageRegistry.h"
#include "Misc/Log.h"
#include "Misc/Str.h"

namespace TG {

// Stays null unless set from elsewhere. ImageAccess then passes it every image access record it
// builds, before the checks read that record.
VkRGSelfTestAccessObserver VkRGSelfTestAccessHook = nullptr;

namespace {

constexpr Int Cases = 74;                  // the number the result line names; which check failed is not told

// At the top of the address space: no allocator or driver hands out such handles.
template<typename Handle> Handle Fake(UIntPtr n) { return reinterpret_cast<Handle>(~UIntPtr(0) - 0xFF + n); }

constexpr Int Colour = VK_IMAGE_ASPECT_COLOR_BIT;

// One object goes through all the groups. Once a check fails, passed stays false, but later checks
// still run because their conditions are evaluated before the call.
struct Checks {
   Bool passed = true;
   void operator()(Bool holds) { passed = passed && holds; }
};

VkRGImageAccessInfo ImageAccess(VkRGImageAccess kind, const Image &image)
{
   VkRGImageAccessInfo info(kind, &image);
   if(VkRGSelfTestAccessHook) VkRGSelfTestAccessHook(kind, info);
   return info;
}

void ImageAccessKinds(Checks &check)
{
   const Image image;                      // empty: a colour image for the depth test of the kinds
   const VkRGImageAccessInfo sampled = ImageAccess(SampledGraphics, image);
   check(sampled.stage == VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT);
   const VkRGImageAccessInfo rate = ImageAccess(ShadingRate, image);
   check(rate.stage == VK_PIPELINE_STAGE_2_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR);
   check(rate.access == VK_ACCESS_2_FRAGMENT_SHADING_RATE_ATTACHMENT_READ_BIT_KHR);
   check(rate.layout == 1000164003u);
   check(rate.reads);
   check(!rate.writes);
   check(!rate.writeOnly);
}

void BufferAccessKinds(Checks &check)
{
   // Comparing the masked stage with this whole value demands both bits; a plain non-zero test
   // would accept either one alone.
   constexpr ULong Indirect = VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT;
   const VkRGBufferAccessInfo query(VkRGBufferAccess::AccelStructQuery);
   // The two stages are tested one by one so that both must be present, and the next check makes
   // sure ray tracing is not among them.
   check((query.stage & VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT) && (query.stage & VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT));
   check(!(query.stage & VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR));
   check(VkRGBufferAccessInfo(VkRGBufferAccess::AccelStructBuildWrite).writes);
   const VkRGBufferAccessInfo write(VkRGBufferAccess::StorageWriteGraphics);
   check(write.writes);
   check(!write.compute);
   check(write.stage == VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT);
   const VkRGBufferAccessInfo readWrite(VkRGBufferAccess::StorageReadWriteGraphics);
   check(readWrite.reads && readWrite.writes);
   check(!readWrite.compute);
   const VkRGBufferAccessInfo indirect(VkRGBufferAccess::IndirectStorageRead);
   check(indirect.reads);
   check(!indirect.writes);
   check((indirect.stage & Indirect) == Indirect);
   check((indirect.access & VK_ACCESS_2_SHADER_STORAGE_READ_BIT) && (indirect.access & VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT));
   const VkRGBufferAccessInfo indirectWrite(VkRGBufferAccess::IndirectStorageReadWrite);
   check(indirectWrite.reads && indirectWrite.writes);
   check(!indirectWrite.compute);
   check((indirectWrite.stage & Indirect) == Indirect);
   check((indirectWrite.access & VK_ACCESS_2_SHADER_STORAGE_READ_BIT) && (indirectWrite.access & VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT) &&
         (indirectWrite.access & VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT));
}

// Appends a record for a 64x64 image with 4 mips and 2 layers whose range covers just the given
// mip of layer 0. The lookup test relies on layer 1 staying undeclared.
VkRGImageDeclaration &Declare(Memc<VkRGImageDeclaration> &list, VkImage image, UInt mip)
{
   VkRGImageDeclaration &d = list.New();
   d.vkImage = image;
   d.allocation = Fake<VmaAllocation>(2);
   d.width = d.height = 64;
   d.mipLevels = 4;
   d.arrayLayers = 2;
   d.samples = 1;
   d.format = 1;
   d.range = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, 1};
   return d;
}

// Both declarations name the same image, mip 0 and mip 1 of layer 0. Asking for mip 0 of layer 0
// must find one; asking for mip 0 of layer 1 must give null, since a matching handle is not enough
// when the range is not covered.
void DeclarationLookup(Checks &check)
{
   const VkImage image = Fake<VkImage>(1);
   Memc<VkRGImageDeclaration> list;
   Declare(list, image, 0);
   Declare(list, image, 1);
   const VkRGSubresourceRange layer0{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1, 0, false};
   const VkRGSubresourceRange layer1{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1, 1, 0, false};
   check(VkRGFindDeclarationIn(list, image, &layer0) != nullptr);
   // Shows that the image really is in the list, so the null expected below comes from the range
   // and not from an unknown handle.
   Bool identity = false;
   for(Int i = list.elms(); --i >= 0;) identity = identity || list[i].vkImage == image;
   check(identity);
   check(VkRGFindDeclarationIn(list, image, &layer1) == nullptr);
}

void BufferDeclarations(Checks &check)
{
   VkRGBufferDeclarationInput inputs[2];
   for(VkRGBufferDeclarationInput &in : inputs)
      in = {Fake<VkBuffer>(3), Fake<VmaAllocation>(4), 256, 0, 64, "A", VkRGBufferAccess::StorageReadCompute};
   Memc<VkRGBufferDeclaration> out;
   // Two identical inputs are accepted and collapse into a single declaration.
   check(VkRGBuildBufferDeclarations(inputs, 2, out));
   check(out.elms() == 1);
   // The second input now covers bytes 32 to 96 and the first 0 to 64. They overlap without being
   // equal, so the whole set must be refused.
   inputs[1].offset = 32;
   check(!VkRGBuildBufferDeclarations(inputs, 2, out));
}

void BufferRanges(Checks &check)
{
   VkRGBuffer buffer;
   buffer.buffer = Fake<VkBuffer>(3);
   buffer.allocation = Fake<VmaAllocation>(4);
   buffer.size = 128;
   VkRGBufferAccessInfo write, read;
   write.stage = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT;
   write.access = VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
   read.stage = VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT;
   read.access = VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT;
   // The write covers all 128 bytes, then a read of 64 bytes at offset 32 lands inside it. The
   // tracker must split the old range into 0-32, 32-96 and 96-128, so the bytes outside the read
   // keep a range of their own.
   buffer.VkRGTrackBufferRange(0, 128, write, 1);
   buffer.VkRGTrackBufferRange(32, 64, read, 2);
   const Memc<VkRGBufferRange> &r = buffer.ranges;
   check(r.elms() == 3);
   // The checks below index three entries, so a different count must stop here; the failure is
   // already recorded.
   if(r.elms() != 3) return;
   check(r[0].begin == 0 && r[0].end == 32);
   check(r[1].begin == 32 && r[1].end == 96);
   check(r[2].begin == 96 && r[2].end == 128);
}

VkRGAtom Atom(Int mip, UInt layout, Byte flag2)
{
   VkRGAtom atom;
   atom.aspect = Colour;
   atom.mip = mip;
   atom.layout = layout;
   atom.flag2 = flag2;
   return atom;
}

// Whatever the checks found, the pair is dropped at the end: the tables keep only what they had.
void SubresourceJournal(Checks &check)
{
   VkRGImage image;
   image.vkImage = Fake<VkImage>(5);
   image.allocation = Fake<VmaAllocation>(6);
   image.width = image.height = 32;
   image.mipLevels = 2;
   image.samples = 1;
   image.format = 1;

   // Kept in a variable because its validRects also fill the image state entry further down.
   const VkRGAtom first = Atom(0, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 1);
   image.commitSubresourceState(first);
   // The transition is queued before the new state is committed, so that the rollback can bring
   // back what mip 0 had before: the shader-read layout and flag2, not GENERAL.
   image.queueTransition(Colour, 0);
   image.commitSubresourceState(Atom(0, VK_IMAGE_LAYOUT_GENERAL, 0));
   image.rollbackPending();
   const VkRGSubresourceState *const restored = image.findSubresourceState(Colour, 0, 0);
   check(restored != nullptr);
   check(restored && restored->layout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
   check(restored && restored->flag2);

   // Starts the second case with an empty journal. Mip 1 had no state before its transition, so
   // the rollback must remove the record altogether instead of leaving one with GENERAL.
   image.pending.clear();
   image.queueTransition(Colour, 1);
   image.commitSubresourceState(Atom(1, VK_IMAGE_LAYOUT_GENERAL, 0));
   image.rollbackPending();
   check(!image.findSubresourceState(Colour, 1, 0));

   // Makes sure an image state exists for this identity, updated or newly added, so that the final
   // check proves a removal and not a lookup that could never match.
   if(VkRGImageState *const known = VkRGFindImageState(image.vkImage, image.allocation, image.width, image.height)) known->validRects = first.validRects;
   else
   {
      VkRGImageState &s = VkRGImageStates.New();
      s.vkImage = image.vkImage;
      s.allocation = image.allocation;
      s.width = image.width;
      s.height = image.height;
      s.validRects = first.validRects;
   }
   // The drop gets only the handle pair, not the local image, yet afterwards the image must no
   // longer find its mip 0 state, and the image state must be gone too.
   VkRGDropImagePair(image.vkImage, image.allocation);
   check(!image.findSubresourceState(Colour, 0, 0));
   check(!VkRGFindImageState(image.vkImage, image.allocation, image.width, image.height));
}

void SubresourceLayouts(Checks &check)
{
   VkRGImage image;
   image.layout = VK_IMAGE_LAYOUT_GENERAL;
   image.mipLevels = 2;
   image.atoms.add(Atom(0, VK_IMAGE_LAYOUT_GENERAL, 0));
   image.atoms.add(Atom(1, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 0));
   // The image-wide layout is GENERAL, but mip 1 has its own, so the lookup must answer from the
   // atom and not from the image.
   check(image.atomLayout(Colour, 0, 0) != image.atomLayout(Colour, 1, 0));
   image.atoms[1].layout = VK_IMAGE_LAYOUT_GENERAL;
   check(image.atomLayout(Colour, 0, 0) == image.atomLayout(Colour, 1, 0));
   // Equality alone would also hold for two equally wrong answers, so the shared value is checked
   // as well.
   check(image.atomLayout(Colour, 1, 0) == VK_IMAGE_LAYOUT_GENERAL);
}

void AccessWrites(Checks &check)
{
   check(!VkRGImageAccessWrites(SampledCompute));
   check(!VkRGImageAccessWrites(ShadingRate));
   check(VkRGImageAccessWrites(TransferDst));
   check(VkRGBufferAccessInfo(VkRGBufferAccess::TransferDst).writes);
}

RectList List(std::initializer_list<PixelRect> rects)
{
   RectList list;
   // The qualified call uses the base list's plain append, so the rectangles are stored exactly as
   // written, without the merging that addBounded does.
   for(const PixelRect &r : rects) list.Memc<PixelRect>::add(r);
   return list;
}

void Subtractions(Checks &check)
{
   RectList out;
   // The first rectangle lies wholly inside the second, so nothing may remain.
   SubtractRects(List({{4, 5, 10, 12}}), List({{2, 3, 20, 30}}), out);
   check(out.elms() == 0);
   // A 4x4 hole in the middle of a 12x12 square leaves four pieces around it, with an area of 144
   // - 16 = 128.
   SubtractRects(List({{0, 0, 12, 12}}), List({{4, 4, 8, 8}}), out);
   check(out.elms() == 4);
   check(out.area() == 128);
}

void BoundedAdds(Checks &check)
{
   RectList apart;
   apart.addBounded({0, 0, 4, 4});
   apart.addBounded({8, 0, 12, 4});
   RectList gap;
   // The two squares leave x 4 to 8 free. Subtracting them from that gap must keep all 4 x 4 = 16
   // pixels, which fails if addBounded joined them into one box from 0 to 12.
   SubtractRects(List({{4, 0, 8, 4}}), apart, gap);
   check(gap.area() == 16);
   RectList touching;
   // These squares share the edge x = 4 and have the same height, so their union is exactly one
   // rectangle and no unwritten pixel is added by joining them.
   touching.addBounded({0, 0, 4, 4});
   touching.addBounded({4, 0, 8, 4});
   check(touching.elms() == 1);
   check(touching.elms() == 1 && touching[0].equals({0, 0, 8, 4}));
}

void WrittenRegions(Checks &check)
{
   VkRGImageDeclaration d;
   // coversWhole is set although the written rectangle is only a part of the image, so the checks
   // show that the rectangle decides what becomes valid.
   d.trackWrites = d.hasRegion = d.coversWhole = true;
   d.writtenRects.Memc<PixelRect>::add({2, 2, 6, 6});
   VkRGImage kept;
   kept.validWhole = true;
   // Without a discard the old contents survive a partial write, so a wholly valid image stays
   // whole and needs no rectangles.
   kept.applyWrittenRegion(d);
   check(kept.validWhole);
   check(kept.validRects.elms() == 0);
   // With a discard everything outside the written rectangle is lost, so whole validity must
   // shrink to just 2,2 to 6,6.
   d.discards = true;
   VkRGImage replaced;
   replaced.validWhole = true;
   replaced.applyWrittenRegion(d);
   check(!replaced.validWhole);
   check(replaced.validRects.elms() == 1 && replaced.validRects[0].equals({2, 2, 6, 6}));
}

void LastSubtraction(Checks &check)
{
   RectList out;
   // Here only a corner overlaps: 6x6 = 36 pixels minus the shared 2x2 square from 6,6 to 8,8
   // leaves 32.
   SubtractRects(List({{6, 6, 12, 12}}), List({{0, 0, 8, 8}}), out);
   check(out.area() == 32);
}

} // namespace

// The done flag is set before the switch is read, so the variable is read once per device.
void VkRGSelfTest()
{
   if(VkRGSelfTestDone) return;
   VkRGSelfTestDone = true;
   // The done flag is already set here, so switching the variable on later has no effect until
   // that flag is cleared.
   if(!VkRGSelfTestRequested()) return;
   Checks check;
   ImageAccessKinds(check);
   BufferAccessKinds(check);
   DeclarationLookup(check);
   BufferDeclarations(check);
   BufferRanges(check);
   SubresourceJournal(check);
   SubresourceLayouts(check);
   AccessWrites(check);
   Subtractions(check);
   BoundedAdds(check);
   WrittenRegions(check);
   LastSubtraction(check);
   // A failure goes through the error report and not the plain log, so it is counted, and in
   // strict mode it ends the program.
   if(check.passed) LogLine(Str("Vulkan render graph self-test: PASS cases=") + Cases);
   else VkRGReportError(RG_ERR_SELF_TEST, Str("CPU access/lifetime tests failed (cases=") + Cases + ")");
}

} // namespace TG
