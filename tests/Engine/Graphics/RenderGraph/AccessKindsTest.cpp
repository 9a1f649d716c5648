// The access-kind tables. The two layout switches are read once per process, so each of their four
// settings is checked in a child process of its own.
#include "Graphics/RenderGraph/AccessKinds.h"

#include "Graphics/Image/Image.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

using namespace TG;

namespace {

// Flags as letters: r reads, w writes, o write-only, x clear, d depth, c compute.
Bool Flag(const char *flags, char letter) { return std::strchr(flags, letter) != nullptr; }

// Layouts of a colour image under {rt on ds off (the defaults), rt off ds off, rt on ds on, rt off ds on}.
struct ImageCase {
   ULong       stage, access;
   UInt        layout[4];
   const char *flags;
};
const ImageCase ImageCases[] = {
   {0x8000, 0x100000000, {5, 1, 5, 1}, "r"},                       // SampledGraphics: ALL_GRAPHICS, SHADER_SAMPLED_READ
   {0x800, 0x100000000, {5, 1, 5, 1}, "rc"},                       // SampledCompute: COMPUTE_SHADER
   {0x800, 0x200000000, {1, 1, 1, 1}, "rc"},                       // StorageRead: SHADER_STORAGE_READ
   {0x800, 0x400000000, {1, 1, 1, 1}, "woc"},                      // StorageWrite: SHADER_STORAGE_WRITE
   {0x800, 0x600000000, {1, 1, 1, 1}, "rwc"},                      // StorageReadWrite
   {0x400, 0x100, {2, 1, 2, 1}, "wo"},                             // ColorWrite: COLOR_ATTACHMENT_OUTPUT and WRITE
   {0x400, 0x100, {2, 1, 2, 1}, "wox"},                            // ColorClear
   {0x400, 0x180, {2, 1, 2, 1}, "rw"},                             // ColorReadWrite: COLOR_ATTACHMENT_READ + WRITE
   {0x08 | 0x80 | 0x100 | 0x200, 0x200 | 0x100000000, {1, 1, 4, 4}, "rd"}, // DepthRead: VS, FS, both tests; DS read, sampled
   {0x100 | 0x200, 0x200 | 0x400, {1, 1, 3, 3}, "rwd"},             // DepthReadWrite
   {0x1000, 0x800, {6, 6, 6, 6}, "r"},                             // TransferSrc: ALL_TRANSFER, TRANSFER_READ
   {0x1000, 0x1000, {7, 7, 7, 7}, "wo"},                           // TransferDst: TRANSFER_WRITE
   {0x400000, 0x800000, {1000164003, 1000164003, 1000164003, 1000164003}, "r"}, // ShadingRate
};

// A failed check ends the child with the kind and field named.
#define CHILD_EXPECT(condition, kind) do { if(!(condition)) { std::fprintf(stderr, "kind %d: %s\n", Int(kind), #condition); std::_Exit(1); } } while(0)

void CheckImageKinds(Int setting)
{
   Image colour, depth;
   colour.hwType = IMAGE_R8G8B8A8;
   depth.hwType = IMAGE_D24S8;
   for(Int kind = 0; kind <= ShadingRate; kind++)
   {
      const ImageCase &c = ImageCases[kind];
      const VkRGImageAccessInfo info(VkRGImageAccess(kind), &colour);
      CHILD_EXPECT(info.stage == c.stage && info.access == c.access, kind);
      CHILD_EXPECT(info.layout == c.layout[setting], kind);
      CHILD_EXPECT(info.reads == Flag(c.flags, 'r') && info.writes == Flag(c.flags, 'w') && info.writeOnly == Flag(c.flags, 'o'), kind);
      CHILD_EXPECT(info.clear == Flag(c.flags, 'x') && info.depth == Flag(c.flags, 'd') && info.compute == Flag(c.flags, 'c'), kind);
      CHILD_EXPECT(VkRGImageAccessWrites(VkRGImageAccess(kind)) == Flag(c.flags, 'w'), kind);
   }
   // Sampled depth images rest in the depth layout; the format sets the depth flag of kinds 0, 1, 10, 11 only.
   const UInt depthResting = setting >= 2 ? 4 : 1;
   const struct { VkRGImageAccess kind; UInt layout; Bool depth; } depthCases[] = {
      {SampledGraphics, depthResting, true}, {SampledCompute, depthResting, true}, {StorageRead, 1, false},
      {ColorWrite, setting % 2 ? 1u : 2u, false}, {TransferSrc, 6, true}, {TransferDst, 7, true},
   };
   for(const auto &d : depthCases)
   {
      const VkRGImageAccessInfo info(d.kind, &depth);
      CHILD_EXPECT(info.layout == d.layout && info.depth == d.depth, d.kind);
   }
}

TEST(AccessKinds, imageKindsUnderEveryLayoutSetting)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const struct { const char *rt, *depth; } settings[] = {{nullptr, nullptr}, {"0", nullptr}, {nullptr, "1"}, {"0", "1"}};
   for(Int s = 0; s < 4; s++)
   {
      SCOPED_TRACE(s);
      unsetenv("TG_VK_RT_LAYOUTS");
      unsetenv("TG_VK_DEPTH_LAYOUTS");
      if(settings[s].rt) setenv("TG_VK_RT_LAYOUTS", settings[s].rt, 1);
      if(settings[s].depth) setenv("TG_VK_DEPTH_LAYOUTS", settings[s].depth, 1);
      EXPECT_EXIT({ CheckImageKinds(s); std::_Exit(0); }, ::testing::ExitedWithCode(0), "");
   }
   unsetenv("TG_VK_RT_LAYOUTS");
   unsetenv("TG_VK_DEPTH_LAYOUTS");
}

TEST(AccessKinds, kindsOutsideTheTablesMeanNothing)
{
   Image colour;
   colour.hwType = IMAGE_R8G8B8A8;
   for(const Int kind : {13, 255})
   {
      SCOPED_TRACE(kind);
      const VkRGImageAccessInfo info(VkRGImageAccess(kind), &colour);
      EXPECT_TRUE(!info.stage && !info.access && !info.layout);
      EXPECT_FALSE(info.reads || info.writes || info.writeOnly || info.clear || info.depth || info.compute);
      EXPECT_FALSE(VkRGImageAccessWrites(VkRGImageAccess(kind)));
   }
   for(const Int kind : {18, 255})
   {
      SCOPED_TRACE(kind);
      const VkRGBufferAccessInfo info{VkRGBufferAccess(kind)};
      EXPECT_TRUE(!info.stage && !info.access);
      EXPECT_FALSE(info.reads || info.writes || info.writeOnly || info.compute);
   }
   // no image: colour layouts, no depth flag
   const VkRGImageAccessInfo bare(SampledGraphics, nullptr);
   EXPECT_EQ(bare.stage, ULong(VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT));
   EXPECT_FALSE(bare.depth);
}

TEST(AccessKinds, bufferKinds)
{
   const struct { ULong stage, access; const char *flags; } cases[] = {
      {0x8000, 0x8, "r"},                                  // UniformGraphics: ALL_GRAPHICS, UNIFORM_READ
      {0x800, 0x8, "rc"},                                  // UniformCompute
      {0x8000, 0x200000000, "r"},                          // StorageReadGraphics
      {0x8000, 0x400000000, "wo"},                         // StorageWriteGraphics
      {0x8000, 0x600000000, "rw"},                         // StorageReadWriteGraphics
      {0x2 | 0x8000, 0x1 | 0x200000000, "r"},              // IndirectStorageRead: DRAW_INDIRECT, INDIRECT_COMMAND_READ
      {0x2 | 0x8000, 0x1 | 0x600000000, "rw"},             // IndirectStorageReadWrite
      {0x800, 0x200000000, "rc"},                          // StorageReadCompute
      {0x800, 0x400000000, "woc"},                         // StorageWriteCompute
      {0x800, 0x600000000, "rwc"},                         // StorageReadWriteCompute
      {0x4, 0x4, "r"},                                     // VertexInput: VERTEX_INPUT, VERTEX_ATTRIBUTE_READ
      {0x1000000000, 0x2, "r"},                            // IndexInput: INDEX_INPUT, INDEX_READ
      {0x2, 0x1, "r"},                                     // IndirectArgs
      {0x1000, 0x800, "r"},                                // TransferSrc
      {0x1000, 0x1000, "wo"},                              // TransferDst
      {0x2000000, 0x200000, "r"},                          // AccelStructBuildRead: AS_BUILD, AS_READ
      {0x2000000, 0x400000, "wo"},                         // AccelStructBuildWrite: AS_WRITE
      {0x80 | 0x800, 0x200000, "r"},                       // AccelStructQuery: FRAGMENT_SHADER and COMPUTE_SHADER
   };
   for(Int kind = 0; kind < 18; kind++)
   {
      SCOPED_TRACE(kind);
      const VkRGBufferAccessInfo info{VkRGBufferAccess(kind)};
      EXPECT_EQ(info.stage, cases[kind].stage);
      EXPECT_EQ(info.access, cases[kind].access);
      EXPECT_EQ(info.reads, Flag(cases[kind].flags, 'r'));
      EXPECT_EQ(info.writes, Flag(cases[kind].flags, 'w'));
      EXPECT_EQ(info.writeOnly, Flag(cases[kind].flags, 'o'));
      EXPECT_EQ(info.compute, Flag(cases[kind].flags, 'c'));
   }
   // the query reads from fragment and compute shaders only, never from ray-tracing shaders
   EXPECT_FALSE(VkRGBufferAccessInfo(VkRGBufferAccess::AccelStructQuery).stage & VK_PIPELINE_STAGE_2_RAY_TRACING_SHADER_BIT_KHR);
}

} // namespace
