// The immediate-mode vertex buffer's ring and orphaning, and the shared index buffers, on lavapipe.
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Renderer/VertexIndex.h"

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/EngineDevice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace TG {
namespace {

// Each test gets a freshly created vertex ring on the test device. The ring lives in the global
// VI, so whatever a test leaves in it has to be released before the device goes.
class Immediate : public Fixture::EngineDevice {
protected:
   void SetUp() override
   {
      EngineDevice::SetUp();
      // VI.create needs the device, so it is not reached when the base SetUp failed.
      if(HasFatalFailure()) return;
      VI.create();
   }
   void TearDown() override
   {
      // The buffers are given up first. The slots are retired after that, so that what was queued
      // for deferred destruction is gone when the base class tears down.
      ShutVtxInd();
      // A countdown armed by a test must not fail an allocation in a later one.
      VkOomInjectCountdown = 0;
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      EngineDevice::TearDown();
   }
   // Looks up the current buffer on each call. A pointer taken earlier goes stale once the ring
   // has moved to a fresh buffer.
   static Byte *mapping() { return static_cast<Byte *>(VI.vb.gpu()->mapped); }
};

TEST_F(Immediate, reservationsBeyondTheCapacityFail)
{
   // A flat vertex takes 8 bytes, so the ring of 2097152 bytes could hold 262144 of them; the
   // limit of 65535 vertices applies first. At 104 bytes the ring is the tighter bound, with 20164
   // whole vertices.
   VI.setType(VI_2D_FLAT, 0);
   EXPECT_EQ(VI.capacity, 65535);
   EXPECT_EQ(VI.addVtx(65536), nullptr);
   // The refused request has reserved nothing, so the full capacity is still available.
   EXPECT_NE(VI.addVtx(65535), nullptr);
   VI.setType(21, 0);                      // 104 bytes: the ring bounds it
   EXPECT_EQ(VI.capacity, 2097152 / 104);
   VI.end();
}

TEST_F(Immediate, anOverfullRingDrawsWhatIsPendingAndThenStartsInAFreshBuffer)
{
   VI.setType(VI_2D_FLAT, 0);
   ASSERT_NE(VI.addVtx(65000), nullptr);
   // Kept to compare addresses only; the ring has given this buffer up by the time it is used.
   const VkGpuBuffer *const first = VI.vb.gpu();
   // 65000 + 1000 exceeds the capacity of 65535, so this reservation cannot follow the first in
   // the same ring.
   Byte *const more = VI.addVtx(1000);
   ASSERT_NE(more, nullptr);
   EXPECT_EQ(VI.offset, 0);                // the 65000 went out, the ring starts again
   EXPECT_EQ(VI.pending, 1000);
   EXPECT_NE(VI.vb.gpu(), first);          // the frames in flight keep the old one
   EXPECT_EQ(more, mapping());
   // The old buffer waits in the current deletion slot's queue instead of being destroyed at once.
   // Other buffers may be queued there too, hence at least one.
   EXPECT_GE(VkDeferredBuffers[VkDeletionSlot].elms(), 1);
   VI.end();
   // Ending draws the 1000 pending vertices and moves the offset past them.
   EXPECT_EQ(VI.offset, 1000);
}

TEST_F(Immediate, aWiderTypeContinuesPastWhatANarrowerOneWrote)
{
   VI.setType(VI_2D_FLAT, 0);
   Byte *const start = VI.addVtx(3);
   ASSERT_NE(start, nullptr);
   VI.flush();
   // Three vertices of 8 bytes.
   EXPECT_EQ(VI.byteOffset, 24);
   VI.setType(VI_2D_TEX, 0);
   // Offsets count vertices of the current type, so 24 bytes are rounded up to a multiple of the
   // new stride of 16: vertex 2, with 8 bytes left unused.
   EXPECT_EQ(VI.offset, 2);                // byte 32: past the 24 written
   EXPECT_EQ(VI.addVtx(1), start + 32);
   VI.end();
}

TEST_F(Immediate, anEmptyFlushDrawsNothingAndKeepsTheMapping)
{
   VI.setType(VI_2D_COL, 0);
   // Reserving zero vertices still gives a valid write pointer, so null always means failure here.
   ASSERT_NE(VI.addVtx(0), nullptr);
   Byte *const write = VI.write;
   ASSERT_NE(write, nullptr);
   VI.flush();
   EXPECT_EQ(VI.write, write);
   EXPECT_EQ(VI.offset, 0);
   VI.end();
}

TEST_F(Immediate, aFailedReplacementGivesNullAndLeavesTheOldBufferAlone)
{
   VI.setType(VI_2D_FLAT, 0);
   const VkGpuBuffer *const old = VI.vb.gpu();
   // The fill makes any write to the old buffer visible after the failed reservation.
   std::memset(mapping(), 0x5A, 256);
   const Int deferred = VkDeferredBuffers[VkDeletionSlot].elms();
   VkOomInjectCountdown = 1;               // the orphan's allocation fails
   EXPECT_EQ(VI.addVtx(4), nullptr);
   EXPECT_EQ(VI.vb.gpu(), old);
   EXPECT_EQ(VkDeferredBuffers[VkDeletionSlot].elms(), deferred); // not queued while still in use
   // With no write pointer left, a caller cannot go on filling memory that frames in flight may be
   // reading.
   EXPECT_EQ(VI.write, nullptr);
   EXPECT_EQ(std::vector<Byte>(mapping(), mapping() + 256), std::vector<Byte>(256, 0x5A));
   EXPECT_NE(VI.addVtx(4), nullptr);       // the next reservation tries again
   VI.end();
}

TEST_F(Immediate, setTypeSelectsLayoutTopologyAndDepthTest)
{
   // The order of the cases matters: the third expects the depth test of 1 that the second has
   // switched on, because its type does not touch that state.
   const struct { Int type, flags; Int stride; Byte topology, depthTest; } cases[] = {
      {VI_2D_TEX, VI_LINE | VI_STRIP, 16, VK_PRIMITIVE_TOPOLOGY_LINE_STRIP, 0},
      {VI_3D_FLAT, VI_LINE, 12, VK_PRIMITIVE_TOPOLOGY_LINE_LIST, 1},
      {VI_2D_COL, VI_STRIP, 12, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP, 1}, // type 2 leaves the depth test as it was
      {13, 0, 32, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 1},
      {VI_2D_TEX2, 0, 24, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, 0},
   };
   for(const auto &c : cases)
   {
      VI.setType(c.type, c.flags);
      EXPECT_EQ(VI.stride, c.stride) << c.type;
      EXPECT_EQ(VI.topology, c.topology) << c.type;
      EXPECT_EQ(VkRenderState.depthTest, c.depthTest) << c.type;
      // Types count from 1 and layouts from 0, so type 13 uses layouts[12].
      EXPECT_EQ(VtxFormatCurrent, &VI.layouts[c.type - 1]);
      EXPECT_EQ(Int(VtxFormatCurrent->stride), c.stride);
   }
   // Index 20 is the layout of type 21. Index 13, for type 14, advances per instance. Index 21
   // lies beyond what setType can select.
   EXPECT_EQ(VI.layouts[20].attributes.elms(), 13);
   EXPECT_EQ(VI.layouts[13].inputRate, 1);
   EXPECT_EQ(VI.layouts[21].stride, 32u);
   VI.setType(0, 0);                       // outside 1..21: nothing changes
   EXPECT_EQ(VI.type, VI_2D_TEX2);
   VI.end();
}

TEST_F(Immediate, imageAndFontQuadsWriteTheirCornersInQuadOrder)
{
   // The first corner written is the left one at the larger y, 0.5, and it gets the smaller v, 0.
   // The rest follow around the rectangle, so v grows as y falls.
   const Rect screen{{-1, -0.5f}, {1, 0.5f}}, tex{{0.25f, 0}, {0.75f, 1}};
   VI.imageRect(screen, tex);
   EXPECT_EQ(VI.type, VI_2D_TEX);
   EXPECT_TRUE(VI.quadMode);
   // The quad is the first thing in the ring: four vertices of four floats from the start of the
   // mapping.
   const Flt *const image = reinterpret_cast<const Flt *>(mapping());
   EXPECT_EQ(std::vector<Flt>(image, image + 16), (std::vector<Flt>{-1, 0.5f, 0.25f, 0, 1, 0.5f, 0.75f, 0, 1, -0.5f, 0.75f, 1, -1, -0.5f, 0.25f, 1}));
   VI.end();
   VI.fontRect(screen, tex);
   EXPECT_EQ(VI.type, VI_2D_FONT);
   // The image quad took 64 bytes. A font vertex has five floats, 20 bytes, so the font quad
   // starts at vertex 4, byte 80, and not directly behind the image.
   const Flt *const font = reinterpret_cast<const Flt *>(mapping() + Long(VI.offset) * VI.stride); // the pending four
   EXPECT_EQ(std::vector<Flt>(font, font + 20), (std::vector<Flt>{-1, 0.5f, 0.25f, 0, 3.5f, 1, 0.5f, 0.75f, 0, 3.5f,
                                                                 1, -0.5f, 0.75f, 1, -1.5f, -1, -0.5f, 0.25f, 1, -1.5f}));
   VI.end();
}

TEST_F(Immediate, sharedIndexBuffersHoldTheirTables)
{
   // The fixture has created the ring alone. It is released first so that InitVtxInd can build the
   // ring and the index buffers together.
   ShutVtxInd();
   InitVtxInd();
   // 98304 indices are 16384 quads of six. Their 65536 vertices use the entire range of a 16-bit
   // index.
   const struct { IndBuf *ib; Int count; } sizes[] = {
      {&IndBufQuads, 98304}, {&IndBufFrameOffset, 24}, {&IndBufNinePatch, 54}, {&IndBufNinePatchVariant, 54}, {&IndBufFrame, 24}, {&IndBufFrameFilled, 30}};
   for(const auto &s : sizes)
   {
      EXPECT_EQ(s.ib->inds(), s.count);
      EXPECT_TRUE(s.ib->bit16());
   }
   const UShort *const quads = reinterpret_cast<const UShort *>(IndBufQuads.lock(BUF_LOCK_READ));
   ASSERT_NE(quads, nullptr);
   // Triangles 0, 1, 3 and 3, 1, 2 share the diagonal from 1 to 3.
   EXPECT_EQ(std::vector<UShort>(quads, quads + 6), (std::vector<UShort>{0, 1, 3, 3, 1, 2}));
   // The last quad is number 16383, whose first vertex is 16383 * 4 = 65532.
   EXPECT_EQ(std::vector<UShort>(quads + 98298, quads + 98304), (std::vector<UShort>{65532, 65533, 65535, 65535, 65533, 65534}));
   IndBufQuads.unlock();
   const UShort *const filled = reinterpret_cast<const UShort *>(IndBufFrameFilled.lock(BUF_LOCK_READ));
   const UShort *const frame = reinterpret_cast<const UShort *>(IndBufFrame.lock(BUF_LOCK_READ));
   ASSERT_NE(filled, nullptr);
   ASSERT_NE(frame, nullptr);
   // The filled frame is the plain frame's table followed by one more quad over vertices 4 to 7.
   EXPECT_EQ(std::vector<UShort>(filled, filled + 24), std::vector<UShort>(frame, frame + 24));
   EXPECT_EQ(std::vector<UShort>(filled + 24, filled + 30), (std::vector<UShort>{4, 5, 6, 6, 7, 4}));
   IndBufFrameFilled.unlock();
   IndBufFrame.unlock();
}

TEST_F(Immediate, anIndexBufferThatCannotBeMadeEndsTheProgram)
{
   // Released before the death test, so that the child process makes all its buffers anew.
   ShutVtxInd();
   // The statement runs in a child process, so neither the countdown nor the buffers made there
   // affect this one. The expected text is matched against the child's stderr, which is why the
   // fatal message is sent there.
   EXPECT_DEATH({
      Fixture::FatalTextToStderr();
      VkOomInjectCountdown = 2;            // the ring is made, the quad index buffer is not
      InitVtxInd();
   }, "Can't create Index Buffer");
}

TEST(ImmediateHeadless, withoutADeviceOnlyTheStartUpLineIsWritten)
{
   // The test is meaningless with a device present, so this precondition is fatal. It uses no
   // fixture for the same reason.
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   // The flag is global and is put back right after the call, before the checks.
   const Bool saved = InitLogging;
   InitLogging = true;
   const Fixture::LogLines log;
   InitVtxInd();
   InitLogging = saved;
   EXPECT_EQ(log.all(), std::vector<std::string>{"InitVtxInd"});
   EXPECT_EQ(VI.vb.gpu(), nullptr);
   // The quad buffer has not been filled either, so InitVtxInd can be called in a program that has
   // no device.
   EXPECT_EQ(IndBufQuads.inds(), 0);
}

} // namespace
} // namespace TG
