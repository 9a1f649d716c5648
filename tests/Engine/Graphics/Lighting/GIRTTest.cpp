// The GI ray-tracing scene: its change notes and predicates over a scene the test registers, the
// full clear, the raw buffers and the rejections over lavapipe (validation on, no ray tracing), and
// the acceleration-structure builds with the startup proof on the fake device with ray tracing.
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/Staging.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Lighting/GI.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshRender.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Gpu/DeviceCalls.h"
#include "Engine/Graphics/Gpu/EngineGlobals.h"
#include "Engine/Graphics/Gpu/FakeDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

namespace TG {
namespace {

using Fixture::DeviceCalls;
using Fixture::FakeDevice;
using Fixture::LogLines;

// What the application scene builder would leave: the tables filled by the test, sceneActive raised.
void RegisterScene() { GIRT.sceneActive = 1; }

// Puts the shared GIRT object back to an empty scene between cases and between table rows. The
// generation is zeroed as well, because the proof case expects to read exactly 1 after its first
// build.
void ForgetScene()
{
   GIRT.fullClear();
   GIRT.blasTable.del();                   // the device's tables: cleared with a device only
   GIRT.dynamicBlasTable.del();
   GIRT.scene.tlasGeneration = 0;
}

// Sets a variable for one scope, replacing an earlier value. The destructor removes the variable
// and does not bring the earlier value back, so it suits names that are otherwise unset.
struct ScopedEnv {
   std::string name;
   ScopedEnv(const char *n, const char *value) : name(n) { setenv(n, value, 1); }
  ~ScopedEnv() { unsetenv(name.c_str()); }
};

// The buffers, the mesh and the image mostly serve as addresses to compare. GIRT stores plain
// pointers to them, and TearDown runs before the members are destroyed, so the tables are emptied
// while the pointers still hold.
class GIRTScene : public testing::Test {
protected:
   void TearDown() override { ForgetScene(); GirtBuilds.reasons.del(); GirtBuilds.fallbackCode = 0; GirtBuilds.fallbackReason.del(); }
   VkGpuBuffer a, b, c;
   MeshRender  render;
   Image       image;
};

TEST_F(GIRTScene, withoutASceneTheNotesChangeNothingAndTakeNoLock)
{
   // Both tables get a matching entry although no scene is active. If the notes looked past
   // sceneActive they would find these and raise the marks checked below.
   GIRT.watchedBuffers.add(&a);
   GIRT.texturedInstances.New().image = &image;
   std::atomic<bool> held{false}, release{false};
   // The lock has to be held by another thread for a wait to show. If a note did take it, the case
   // would hang on that call and not fail an expectation, because release is set after all three.
   std::thread other([&] { GIRT.lock.lock(); held = true; while(!release) std::this_thread::yield(); GIRT.lock.unlock(); });
   while(!held) std::this_thread::yield();
   GIRT.noteBufferChange(&a);              // would wait for the other thread if it took the lock
   GIRT.noteImageChange(&image, VkImageView(1), VkImageView(2), 0);
   GIRT.removeAreaInstance(&a);
   release = true;
   other.join();
   EXPECT_FALSE(GIRT.sceneDirty);
   EXPECT_FALSE(GIRT.buffersChanged);
   EXPECT_EQ(GIRT.changedBuffers.elms(), 0);
   EXPECT_EQ(GIRT.viewChanges.elms(), 0);
}

TEST_F(GIRTScene, aBufferNoteDirtiesAndRecordsByTheTableThatNamesIt)
{
   // A row names the table that holds the buffer and which of two marks must rise: sceneDirty, or
   // buffersChanged together with an entry in changedBuffers. A watched buffer raises both, a
   // textured one the first, a BLAS source the second.
   struct Case { const char *what; int table; bool dirty, changed; };
   const Case cases[] = {
      {"textured vertex buffer", 0, true, false}, {"textured index buffer", 1, true, false},
      {"watched buffer", 2, true, true}, {"BLAS source", 3, false, true}, {"dynamic BLAS source", 4, false, true},
      {"named by nothing", 5, false, false},
   };
   for(const Case &k : cases)
   {
      // Registered again for each row, because ForgetScene at the end of the loop drops
      // sceneActive and the next note would then be ignored.
      RegisterScene();
      switch(k.table)
      {
         case 0: GIRT.texturedInstances.New().vertexBuffer = &a; break;
         case 1: GIRT.texturedInstances.New().indexBuffer = &a; break;
         case 2: GIRT.watchedBuffers.add(&a); break;
         case 3: GIRT.blasTable.New().indexSource = &a; break;
         case 4: GIRT.dynamicBlasTable.New().vertexSource = &a; break;
         // Another buffer is watched here, so the table is not empty and the note has to compare
         // pointers to find no match.
         default: GIRT.watchedBuffers.add(&b); break;
      }
      GIRT.noteBufferChange(&a);
      EXPECT_EQ(GIRT.sceneDirty != 0, k.dirty) << k.what;
      EXPECT_EQ(GIRT.buffersChanged != 0, k.changed) << k.what;
      EXPECT_EQ(GIRT.changedBuffers.elms(), k.changed ? 1 : 0) << k.what;
      ForgetScene();
   }
}

TEST_F(GIRTScene, aBufferTwoTablesNameJoinsTheChangedBuffersOnceAndNullIsIgnored)
{
   RegisterScene();
   GIRT.watchedBuffers.add(&a);
   // The same buffer is now found through two tables and noted twice, four chances to be added.
   // One entry must remain, so the list is checked for the pointer before it grows.
   GIRT.blasTable.New().vertexSource = &a;
   GIRT.noteBufferChange(&a);
   GIRT.noteBufferChange(&a);
   GIRT.noteBufferChange(nullptr);
   ASSERT_EQ(GIRT.changedBuffers.elms(), 1);
   EXPECT_EQ(GIRT.changedBuffers[0], &a);
}

TEST_F(GIRTScene, anImageNoteRecordsTheChangeAndDirtiesWhatShowsTheOldView)
{
   RegisterScene();
   const VkImageView v1 = VkImageView(0x10), v2 = VkImageView(0x20);
   // A change from a view to itself and a change without an image are dropped before anything is
   // recorded. The three later calls each add an entry, which is why the count ends at 3.
   GIRT.noteImageChange(&image, v1, v1, 1);
   GIRT.noteImageChange(nullptr, v1, v2, 1);
   EXPECT_EQ(GIRT.viewChanges.elms(), 0);

   GIRT.texturedInstances.New() = GirtTexturedInstance{&render, &image, v2};
   // Recording and dirtying are separate: this call is stored in viewChanges, yet the scene stays
   // clean because the instance shows v2 and not the old view v1.
   GIRT.noteImageChange(&image, v1, v2, 0);  // the instance holds another view
   EXPECT_FALSE(GIRT.sceneDirty);
   GIRT.noteImageChange(&image, VK_NULL_HANDLE, v2, 0); // no old view: any instance of the image
   EXPECT_TRUE(GIRT.sceneDirty);
   // Lowered by hand so that the next rise can come from the watched view alone. The textured
   // instance holds v2 and does not match the old view v1.
   GIRT.sceneDirty = 0;
   GIRT.watchedViews.add(GirtImageView{&image, v1});
   GIRT.noteImageChange(&image, v1, v2, 1);
   EXPECT_TRUE(GIRT.sceneDirty);
   ASSERT_EQ(GIRT.viewChanges.elms(), 3);
   const GirtViewChange &last = GIRT.viewChanges[2];
   EXPECT_EQ(last.image, &image);
   EXPECT_EQ(last.oldView, v1);
   EXPECT_EQ(last.newView, v2);
   EXPECT_EQ(last.bindlessReplaced, 1);
}

TEST_F(GIRTScene, anAreaLeavingSwapRemovesItsLastWorldSourceAndQueuesTheStructure)
{
   RegisterScene();
   // The values do not matter, since owners are compared by address. Two separate variables give
   // two owners.
   const int owner = 0, other = 0;
   auto add = [](const void *o, Byte kind, ULong structure) {
      GirtSceneSource &s = GIRT.sceneSources.New();
      s.owner = o; s.kind = kind; s.structure = VkAccelerationStructureKHR(structure);
   };
   // The owner has kind 2 at indices 0 and 2 and kind 1 at index 1. The search takes index 2, the
   // last match, so 0x300 is queued for release, 0x500 moves from index 4 into its place and four
   // sources remain.
   add(&owner, 2, 0x100); add(&owner, 1, 0x200); add(&owner, 2, 0x300); add(&other, 2, 0x400); add(&other, 2, 0x500);
   GIRT.removeAreaInstance(&owner, 4);
   ASSERT_EQ(GIRT.releasedStructures.elms(), 1);
   EXPECT_EQ(GIRT.releasedStructures[0], VkAccelerationStructureKHR(0x300));
   ASSERT_EQ(GIRT.sceneSources.elms(), 4);
   EXPECT_EQ(GIRT.sceneSources[2].structure, VkAccelerationStructureKHR(0x500)); // the last took its place
   GIRT.removeAreaInstance(&render);       // no match
   EXPECT_EQ(GIRT.releasedStructures.elms(), 1);
   EXPECT_EQ(GIRT.sceneSources.elms(), 4);
}

TEST_F(GIRTScene, meshAndImageReleasesReportToARegisteredScene)
{
   RegisterScene();
   MeshRender named, unnamed;
   GIRT.texturedInstances.New().render = &named;
   // A mesh that no instance names is still recorded in releasedMeshes, but it does not dirty the
   // scene. The named one does both, so the list ends with two entries.
   unnamed.del();
   EXPECT_FALSE(GIRT.sceneDirty);
   named.del();
   EXPECT_TRUE(GIRT.sceneDirty);
   ASSERT_EQ(GIRT.releasedMeshes.elms(), 2);
   EXPECT_EQ(GIRT.releasedMeshes[1], &named);

   GIRT.sceneDirty = 0;
   const VkImageView view = VkImageView(0x40);
   GIRT.watchedViews.add(GirtImageView{&image, view});
   // Recorded like any release with a view, but the watched view is 0x40, so the scene stays
   // clean. The next call matches both image and view and dirties it.
   GIRT.noteImageRelease(&image, VkImageView(0x50)); // another view of it
   EXPECT_FALSE(GIRT.sceneDirty);
   GIRT.noteImageRelease(&image, view);
   EXPECT_TRUE(GIRT.sceneDirty);
   image.del();                            // no view: nothing to report
   ASSERT_EQ(GIRT.releasedImages.elms(), 2);
   EXPECT_EQ(GIRT.releasedImages[1].view, view);
}

TEST_F(GIRTScene, shadingNeedsABuiltApplicationSceneWith128BytesAnInstance)
{
   const VkDeviceCapsBytes caps = VkDeviceCaps;
   VkDeviceCaps.rayTracing = true;
   GirtScene &s = GIRT.scene;
   // Made-up handles are enough here because the predicates test them against null. They have to
   // be cleared before TearDown, whose full clear looks at the same fields.
   s.built = 1; s.tlas = VkAccelerationStructureKHR(1); s.sceneBuffer = VkBuffer(2);
   struct Case { UInt instances, bytes; Byte proof; bool ready; };
   // The buffer must hold 128 bytes for each instance: one needs 128, so 127 fails, and two need
   // 256. No instances at all is not ready whatever the size, and a scene owned by the proof never
   // counts as ready for shading.
   const Case cases[] = {{1, 128, 1, false}, {1, 127, 0, false}, {1, 128, 0, true}, {2, 128, 0, false}, {2, 256, 0, true}, {0, 256, 0, false}};
   for(const Case &k : cases)
   {
      s.instanceCount = k.instances; s.sceneBytes = k.bytes; s.proofOwned = k.proof;
      EXPECT_EQ(GIRT.shadingReady(), k.ready) << k.instances << " x " << k.bytes << " proof " << int(k.proof);
   }
   s.instanceCount = 1; s.sceneBytes = 128; s.proofOwned = 0;
   struct Flags { Byte shadowBuilt, known, dynamic, dynamicAsserted, shadowAsserted; bool complete, shadow; };
   // Complete means the shadow build is done, nothing is known to be missing, and dynamic content,
   // if there is some, has been asserted. The shadow answer needs all that and shadowAsserted too,
   // as the second row shows: complete, but without shadow.
   const Flags flags[] = {
      {1, 0, 0, 0, 1, true, true}, {1, 0, 0, 0, 0, true, false}, {0, 0, 0, 0, 1, false, false},
      {1, 1, 0, 0, 1, false, false}, {1, 0, 1, 0, 1, false, false}, {1, 0, 1, 1, 1, true, true},
   };
   for(const Flags &f : flags)
   {
      s.shadowBuildComplete = f.shadowBuilt; GIRT.knownIncomplete = f.known; s.dynamicContent = f.dynamic;
      s.dynamicAsserted = f.dynamicAsserted; s.shadowAsserted = f.shadowAsserted;
      EXPECT_EQ(GIRT.sceneComplete(), f.complete) << int(f.shadowBuilt) << int(f.known) << int(f.dynamic) << int(f.dynamicAsserted);
      EXPECT_EQ(GIRT.shadowComplete(), f.shadow) << int(f.shadowAsserted);
   }
   // The remaining conditions still hold from the lines above, so the dirty mark alone must turn
   // the answer to false.
   GIRT.sceneDirty = 1;
   EXPECT_FALSE(GIRT.shadingReady());
   VkDeviceCaps = caps;
   s.built = 0; s.tlas = VK_NULL_HANDLE; s.sceneBuffer = VK_NULL_HANDLE; // the handles were never real
   s.instanceCount = s.sceneBytes = 0; s.shadowBuildComplete = s.dynamicContent = s.dynamicAsserted = s.shadowAsserted = 0;
   GIRT.knownIncomplete = 0;

   // Adding one to the largest value wraps to 0. The bump skips that and gives 1, so a scene that
   // has been built never carries the generation of one that has not.
   s.tlasGeneration = 0xFFFFFFFFu;
   s.bumpTlasGeneration();
   EXPECT_EQ(s.tlasGeneration, 1u);
}

TEST_F(GIRTScene, withoutADeviceTheClearFreesTheOrphanedWrappersAndZeroesTheCounts)
{
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   RegisterScene();
   GIRT.sceneDirty = GIRT.buffersChanged = GIRT.knownIncomplete = 1;
   GIRT.builderFlags[0] = GIRT.builderFlags[12] = 1;
   GIRT.builderValues[3] = 7;
   GIRT.texturedInstances.New(); GIRT.watchedViews.New(); GIRT.changedBuffers.add(&a); GIRT.records72a.New(); GIRT.instanceRecords.New();
   GIRT.lookup.New().key = 5; GIRT.lookupIndex[5] = 0;
   // Halves 1 and 0 are used in the two tables, so the clear has to walk both halves. The wrappers
   // come from new and the table holds the one pointer to them, so the clear has to free them even
   // though no device is there.
   GIRT.dynamicBlasTable.New().halves[1].output = new VkGpuBuffer; // its Vulkan buffer already gone
   GIRT.outputBuffers.New().halves[0].buffer = new VkGpuBuffer;
   GirtScene &s = GIRT.scene;
   s.instanceCount = 3; s.built = s.proofOwned = s.shadowAsserted = s.dynamicAsserted = s.shadowBuildComplete = 1;
   GIRT.fullClear();
   EXPECT_FALSE(GIRT.sceneActive || GIRT.sceneDirty || GIRT.buffersChanged || GIRT.knownIncomplete);
   EXPECT_FALSE(GIRT.builderFlags[0] || GIRT.builderValues[3]);
   for(const Int n : {GIRT.texturedInstances.elms(), GIRT.watchedViews.elms(), GIRT.changedBuffers.elms(), GIRT.records72a.elms(),
                      GIRT.instanceRecords.elms(), GIRT.lookup.elms(), GIRT.dynamicBlasTable.elms(), GIRT.outputBuffers.elms()})
      EXPECT_EQ(n, 0);
   EXPECT_TRUE(GIRT.lookupIndex.empty());
   // An emptied index must be ready for new entries: at least eight buckets and a load factor
   // limit of 1, not the zeroes a plain memory wipe would leave.
   EXPECT_GE(GIRT.lookupIndex.bucket_count(), 8u);
   EXPECT_FLOAT_EQ(GIRT.lookupIndex.max_load_factor(), 1.0f);
   EXPECT_EQ(s.instanceCount, 0u);
   EXPECT_FALSE(s.built || s.proofOwned || s.shadowAsserted || s.dynamicAsserted || s.shadowBuildComplete);
}

TEST_F(GIRTScene, rejectionsKeepTheFirst32ReasonsAndTheLatestText)
{
   std::vector<std::string> texts;
   // 33 different texts go in, one more than the table holds, so indices 0 to 31 keep reason_0 to
   // reason_31 and reason_32 finds no room. The repeat of reason_3 raises its count to 2 and takes
   // no new entry.
   for(int i = 0; i < 33; i++) texts.push_back("reason_" + std::to_string(i));
   for(const std::string &t : texts) GirtBuilds.reject(4, t.c_str());
   GirtBuilds.reject(4, "reason_3");
   ASSERT_EQ(GirtBuilds.reasons.elms(), 32);
   EXPECT_STREQ(GirtBuilds.reasons[31].text.data(), "reason_31");
   EXPECT_EQ(GirtBuilds.reasons[3].count, 2u);
   EXPECT_STREQ(GirtBuilds.fallbackReason.data(), "reason_3");
   GirtBuilds.reject(4, "reason_32");
   EXPECT_STREQ(GirtBuilds.fallbackReason.data(), "reason_32"); // shown though not counted
   EXPECT_EQ(GirtBuilds.reasons.elms(), 32);
}

// ---- lavapipe ----

class GIRTLavapipe : public GpuTest {
protected:
   void SetUp() override
   {
      GpuTest::SetUp();
      // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
      // lines below would go on with a device that was not created.
      if(HasFatalFailure()) return;
      savedCaps = VkDeviceCaps;
      // All capabilities are cleared and buffer addresses alone are put back, so the code under
      // test sees a device without ray tracing whatever the driver offers. The allocator flag
      // below has to agree with that one capability.
      VkDeviceCaps = {};
      VkDeviceCaps.bufferDeviceAddress = true;
      // Set before the device is adopted, because DeviceCalls::Procs is handed over as the
      // function loader and needs the real one to look names up.
      DeviceCalls::real = gpu.getDeviceProcAddr;
      ASSERT_TRUE(Fixture::AdoptTestDevice(gpu, &DeviceCalls::Procs, VMA_ALLOCATOR_CREATE_BUFFER_DEVICE_ADDRESS_BIT));
      GIRTClass::forgetScratchAlignment();
   }
   // The order matters: the clear may queue deletions, the two slots then carry them out, and
   // after that the device can be released. The saved capabilities come back last, since the
   // earlier steps still work on this device.
   void TearDown() override
   {
      ForgetScene();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      Fixture::ReleaseTestDevice();
      VkDeviceCaps = savedCaps;
      GirtBuilds.reasons.del(); GirtBuilds.fallbackCode = 0; GirtBuilds.fallbackReason.del();
      GpuTest::TearDown();
   }
   VkDeviceCapsBytes savedCaps;
};

TEST_F(GIRTLavapipe, rawBuffersHaveDedicatedAddressableMemoryAndRefuseWhatCannotBeMet)
{
   // Both handles start as non-null so that a refusal has to write null into them. Left at null
   // they would pass the check even if the call never touched its outputs.
   VkBuffer buffer = VkBuffer(1);
   VkDeviceMemory memory = VkDeviceMemory(1);
   EXPECT_FALSE(GIRTClass::createBuffer(0, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, buffer, memory));
   EXPECT_EQ(buffer, VK_NULL_HANDLE);
   EXPECT_EQ(memory, VK_NULL_HANDLE);

   ASSERT_TRUE(GIRTClass::createBuffer(4096, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT,
                                       VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, buffer, memory));
   EXPECT_NE(GIRTClass::bufferAddress(buffer), 0u);
   GIRTClass::destroyBufferNow(buffer, memory);
   EXPECT_EQ(buffer, VK_NULL_HANDLE);

   DeviceCalls calls;
   EXPECT_FALSE(GIRTClass::createBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0x80000000u, buffer, memory)); // no type has it
   // The memory type is looked up after the buffer exists, as its requirements decide the type. A
   // refusal at that point has to destroy the buffer again, so the two counts must match and no
   // allocation may follow.
   EXPECT_EQ(calls.count("vkCreateBuffer"), calls.count("vkDestroyBuffer"));
   EXPECT_EQ(calls.count("vkAllocateMemory"), 0);
   {
      ScopedEnv inject("TG_GIRT_FAULT_INJECT", "buffer,map");
      EXPECT_FALSE(GIRTClass::createBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, buffer, memory));
   }
   // The one creation is from the refused call above. The injected "buffer" fault strikes before
   // vkCreateBuffer and adds none.
   EXPECT_EQ(calls.count("vkCreateBuffer"), 1);

   // without acceleration structures there is no alignment to ask for, and no scratch
   static int queries = 0;
   // Static, because a lambda that is to become a plain Vulkan function pointer cannot capture
   // locals. The real function is kept here and put back before the expectations, so a failing one
   // leaves no hook behind.
   static PFN_vkGetPhysicalDeviceProperties2 real = nullptr;
   real = vkGetPhysicalDeviceProperties2;
   vkGetPhysicalDeviceProperties2 = [](VkPhysicalDevice d, VkPhysicalDeviceProperties2 *p) { ++queries; real(d, p); };
   // Starts at 1 so that the final check for 0 proves the refusal wrote it.
   ULong aligned = 1;
   calls.reset();
   EXPECT_FALSE(GIRTClass::createScratch(256, buffer, memory, aligned));
   vkGetPhysicalDeviceProperties2 = real;
   EXPECT_EQ(queries, 0);
   EXPECT_EQ(calls.total(), 0);
   EXPECT_EQ(aligned, 0u);
}

TEST_F(GIRTLavapipe, aDeferredBufferWaitsForItsSlotAndGoesAtOnceWhileShuttingDown)
{
   VkBuffer buffer; VkDeviceMemory memory;
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, buffer, memory));
   DeviceCalls calls;
   const Int slot = VkDeletionSlot;
   const Int before = VkDeferredAccelerationStructures[slot].elms();
   GIRTClass::deferDestroyBuffer(buffer, memory);
   ASSERT_EQ(VkDeferredAccelerationStructures[slot].elms(), before + 1);
   // A raw buffer goes through the same queue as the acceleration structures. Its entry has a null
   // structure, so retiring the slot destroys a buffer and frees its memory and nothing else.
   EXPECT_EQ(VkDeferredAccelerationStructures[slot][before].structure, VK_NULL_HANDLE);
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 0);
   VkRetireFrameSlot(slot);
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 1);
   EXPECT_EQ(calls.count("vkFreeMemory"), 1);

   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, buffer, memory));
   // During shutdown no later frame would retire the slot, so the buffer is destroyed within the
   // call and the queue does not grow. The mark is lowered before the expectations so that
   // TearDown works as usual.
   VkShuttingDown = true;
   GIRTClass::deferDestroyBuffer(buffer, memory);
   VkShuttingDown = false;
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 2);
   EXPECT_EQ(VkDeferredAccelerationStructures[slot].elms(), before);
}

TEST_F(GIRTLavapipe, aSpanIsTheAddressPlusOffsetWithTheRemainingLength)
{
   VkGpuBuffer *const buffer = VkCreateBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT, false, nullptr, "girt-span");
   ASSERT_NE(buffer, nullptr);
   buffer->version = 9;
   VkGpuBuffer empty;
   struct Case { const char *what; const VkGpuBuffer *b; UInt offset; ULong min; bool ok; };
   // From offset 200 a buffer of 256 bytes has 56 left, so a minimum of 56 passes and 57 fails.
   // The offset UInt(-1) is 0xFFFFFFFF; a sum of offset and minimum in 32 bits could wrap, and it
   // must be refused all the same.
   const Case cases[] = {
      {"null", nullptr, 0, 0, false}, {"no Vulkan buffer", &empty, 0, 0, false}, {"offset -1", buffer, UInt(-1), 0, false},
      {"offset above the size", buffer, 257, 0, false}, {"short remainder", buffer, 200, 57, false}, {"valid", buffer, 200, 56, true},
   };
   for(const Case &k : cases)
   {
      GirtBufferSpan span;
      EXPECT_EQ(GIRTClass::bufferSpan(k.b, k.offset, k.min, span), k.ok) << k.what;
   }
   GirtBufferSpan span;
   ASSERT_TRUE(GIRTClass::bufferSpan(buffer, 200, 56, span));
   EXPECT_EQ(span.address, GIRTClass::bufferAddress(buffer->buffer) + 200);
   EXPECT_EQ(span.length, 56u);
   EXPECT_EQ(span.id, buffer->id);
   // The span's generation is the version the buffer had at that moment. Together with the id it
   // lets a later reader see that the contents changed behind the same address.
   EXPECT_EQ(span.generation, 9u);
   VkGpuBuffer *b = buffer;
   VkDestroyBuffer(b);
}

TEST_F(GIRTLavapipe, unsuitableMeshesAreRejectedWithTheirReasonCounted)
{
   MeshGeometry ball;
   ball.createBall(Ball{Vec(0, 0, 0), 1}, 0, 2);
   struct Case { const char *reason; Byte compression; bool empty; ULong dropComponents; };
   // The rows follow the order of the checks. The half-float row also drops the position component
   // and still gets blas_pos_half, so the stored format is tested before the missing position. The
   // last row changes nothing, passes those checks and stops at the buffer spans.
   const Case cases[] = {
      {"blas_no_tris", 0, true, 0}, {"blas_pos_half", COMPRESS_POS_HALF, false, VERTEX_POSITION}, {"blas_pos_ssn", COMPRESS_POS_SNORM16, false, 0},
      {"blas_no_pos", 0, false, VERTEX_POSITION}, {"blas_no_buffer_span", 0, false, 0},
   };
   // A new mesh is made for each round with the same defect. The first round adds the reason at
   // the end of the table and the second raises its count to 2, which is why the last entry is the
   // one to read.
   for(const Case &k : cases)
      for(ULong round = 1; round <= 2; round++)
      {
         MeshRender r;
         if(!k.empty) { ASSERT_TRUE(r.create(ball, 0)) << k.reason; }
         r.compression |= k.compression;   // the stored form as the rule reads it
         r.components &= ~k.dropComponents;
         GirtBlas out;
         EXPECT_FALSE(GIRT_BuildMeshBLAS(r, out)) << k.reason;
         EXPECT_EQ(GirtBuilds.fallbackCode, 4u);
         EXPECT_STREQ(GirtBuilds.fallbackReason.data(), k.reason);
         const Int i = GirtBuilds.reasons.elms() - 1;
         EXPECT_STREQ(GirtBuilds.reasons[i].text.data(), k.reason);
         EXPECT_EQ(GirtBuilds.reasons[i].count, round) << k.reason;
      }
}

TEST_F(GIRTLavapipe, buildsRefuseShortInputsBeforeAnyDeviceCall)
{
   DeviceCalls calls;
   GirtBlas out;
   struct Case { const char *what; UInt vertexBytes, stride, vertices, indexBytes, triangles; bool bit16; bool passes; };
   // The last vertex needs just its 12 position bytes, so the minimum is (vertices - 1) * stride +
   // 12: three vertices at stride 12 need 2 * 12 + 12 = 36, and 35 is short. A triangle takes
   // three indices, 6 bytes at 16 bits and 12 at 32.
   const Case cases[] = {
      {"one vertex in 12 bytes", 12, 12, 1, 6, 1, true, true}, {"11 bytes", 11, 12, 1, 6, 1, true, false},
      {"stride 11", 12, 11, 1, 6, 1, true, false}, {"three vertices short", 35, 12, 3, 6, 1, true, false},
      {"16-bit: 6 bytes a triangle", 36, 12, 3, 5, 1, true, false}, {"32-bit: 12 bytes a triangle", 36, 12, 3, 11, 1, false, false},
      {"32-bit, 12 bytes", 36, 12, 3, 12, 1, false, true}, {"no triangles", 36, 12, 3, 12, 0, false, false},
   };
   for(const Case &k : cases)
   {
      if(k.passes) continue;              // those are built on the fake device
      calls.reset();
      EXPECT_FALSE(GIRTClass::buildTrianglesBLAS(0x1000, k.vertexBytes, k.stride, k.vertices, 0x2000, k.indexBytes, k.triangles, k.bit16, out, 1, 0, 2, 0)) << k.what;
      EXPECT_EQ(calls.total(), 0) << k.what;
   }
   // One instance stands behind a count of GirtMaxTlasInstances, so the count has to be refused
   // before the array is read. The limit itself is already too many.
   static VkAccelerationStructureInstanceKHR one{};
   VkAccelerationStructureKHR tlas; VkBuffer tb, ib; VkDeviceMemory tm, im;
   calls.reset();
   EXPECT_FALSE(GIRTClass::buildTLAS(&one, GirtMaxTlasInstances, tlas, tb, tm, ib, im));
   EXPECT_EQ(calls.total(), 0);
}

TEST_F(GIRTLavapipe, theProofNeedsRayTracingAndTheClearWaitsForTheDevice)
{
   EXPECT_FALSE(GIRT.buildStartupProof());
   DeviceCalls calls;
   GIRT.fullClear();
   // The wait comes even when the scene is empty, since the clear cannot assume the device has
   // finished with earlier work.
   EXPECT_EQ(calls.count("vkDeviceWaitIdle"), 1);
   GIRT.fullClear();                       // again: nothing left to destroy
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 0);
}

TEST_F(GIRTLavapipe, theClearDestroysEveryBufferTheSceneHoldsAndEmptiesItsTables)
{
   RegisterScene();
   GirtScene &s = GIRT.scene;
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, s.sceneBuffer, s.memories[GIRT_MEM_SCENE]));
   // Each raw buffer has its memory at a matching index, here further buffer 2 with
   // GIRT_MEM_FURTHER + 2. A buffer stored beside the wrong index would be destroyed with another
   // buffer's memory.
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, s.furtherBuffers[2], s.memories[GIRT_MEM_FURTHER + 2]));
   GirtMeshBlas &blas = GIRT.blasTable.New();
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, blas.blas.buffer, blas.blas.memory));
   GirtDynamicBlas &dynamic = GIRT.dynamicBlasTable.New();
   dynamic.halves[0].output = VkCreateBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, "girt-half");
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, dynamic.halves[1].blas.buffer, dynamic.halves[1].blas.memory));
   // The half is marked as owning its structure and buffer, so the clear must destroy them. Half 0
   // above has an output buffer and no structure, which lets both kinds of content be seen in one
   // entry.
   dynamic.halves[1].owned = 1;
   GIRT.outputBuffers.New().halves[1].buffer = VkCreateBuffer(64, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, false, nullptr, "girt-output");
   GIRT.sceneTextureViews.add(VkImageView(0x30));
   GIRT.records120.New(); GIRT.instanceRecordsB.New(); GIRT.watchedBuffers.add(nullptr);
   s.sceneBytes = 256; s.instanceCount = 2; s.built = s.shadowAsserted = 1;
   DeviceCalls calls;
   GIRT.fullClear();
   // Six buffers: the scene buffer, further buffer 2, the BLAS, the output of dynamic half 0, the
   // BLAS of dynamic half 1 and the one in outputBuffers. The four made by createBuffer bring a
   // memory of their own.
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 6);
   EXPECT_GE(calls.count("vkFreeMemory"), 4); // the four raw memories; the allocator may free blocks of its own
   EXPECT_EQ(s.sceneBuffer, VK_NULL_HANDLE);
   EXPECT_EQ(s.memories[GIRT_MEM_FURTHER + 2], VK_NULL_HANDLE);
   for(const Int n : {GIRT.blasTable.elms(), GIRT.dynamicBlasTable.elms(), GIRT.outputBuffers.elms(), GIRT.sceneTextureViews.elms(),
                      GIRT.records120.elms(), GIRT.instanceRecordsB.elms(), GIRT.watchedBuffers.elms()})
      EXPECT_EQ(n, 0);
   EXPECT_FALSE(s.sceneBytes || s.instanceCount || s.built || s.shadowAsserted || GIRT.sceneActive);
}

TEST_F(GIRTLavapipe, aRefusedWaitEndsTheClearWithGpuLockFreeAndNothingDestroyed)
{
   VkBuffer buffer; VkDeviceMemory memory;
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, buffer, memory));
   GIRT.scene.sceneBuffer = buffer;
   GIRT.scene.memories[GIRT_MEM_SCENE] = memory;
   DeviceCalls calls;
   VkDevicePoisoned = true;                // the breadcrumb is refused, so the wait never runs
   GIRT.fullClear();
   VkDevicePoisoned = false;
   // Without a finished wait the device may still be reading the buffers, so the clear has to stop
   // before destroying anything and leave the handles in the scene for a later attempt.
   EXPECT_EQ(calls.count("vkDestroyBuffer"), 0);
   EXPECT_EQ(GIRT.scene.sceneBuffer, buffer);
   std::atomic<bool> taken{false};
   // Tried from a second thread, because a lock that this thread still held would show there for
   // certain.
   std::thread other([&] { if(D.GpuLock.tryLock()) { taken = true; D.GpuLock.unlock(); } });
   other.join();
   EXPECT_TRUE(taken);
   // The refused clear left the buffer alive, so the case destroys it before the device goes.
   GIRTClass::destroyBufferNow(GIRT.scene.sceneBuffer, GIRT.scene.memories[GIRT_MEM_SCENE]);
}

// ---- the fake device with ray tracing ----

class GIRTFake : public testing::Test {
protected:
   // The fake device is a member, so it already exists here and outlives TearDown. The pools are
   // made-up handles that the fake accepts, and the old values are put back afterwards because
   // both are globals.
   void SetUp() override
   {
      GIRTClass::forgetScratchAlignment();
      savedPool = VkFrameCommandPool;
      savedTransfer = VkTransferCommandPool;
      VkFrameCommandPool = VkCommandPool(uintptr_t(0xF5000));
      VkTransferCommandPool = VkCommandPool(uintptr_t(0xF7000)); // the mesh uploads' one-shot transfers
   }
   // The clear and the two slot retirements have to come first, while the fake device still counts
   // objects. The command buffer and the asynchronous switch are reset too, or the next case would
   // record into a frame that does not exist.
   void TearDown() override
   {
      ForgetScene();
      VkRetireFrameSlot(0);
      VkRetireFrameSlot(1);
      VkReleaseStagingBuffers();           // the upload buffers belong to this device's allocator
      VkFrameCommandPool = savedPool;
      VkTransferCommandPool = savedTransfer;
      VkCurrentCommandBuffer = VK_NULL_HANDLE;
      VkAsyncAsBuild = 0;
      GirtBuilds.reasons.del(); GirtBuilds.fallbackCode = 0; GirtBuilds.fallbackReason.del();
      GIRTClass::forgetScratchAlignment();
   }
   // one triangle of three float positions at made-up addresses (the fake device reads nothing)
   static Bool Triangle(GirtBlas &out) { return GIRTClass::buildTrianglesBLAS(0x1000, 36, 12, 3, 0x2000, 6, 1, true, out, 11, 1, 12, 2); }
   FakeDevice device{Fixture::FakeCaps{false, true, false, true}};
   VkCommandPool savedPool = VK_NULL_HANDLE, savedTransfer = VK_NULL_HANDLE;
};

TEST_F(GIRTFake, theScratchAddressIsAlignedAndAnUnusableAlignmentFails)
{
   // 128 is usable. 0 is no alignment at all and 96 is not a power of two, so rounding up with a
   // mask would give a wrong address; both have to fail.
   for(const uint64_t a : {uint64_t(128), uint64_t(0), uint64_t(96)})
   {
      Fixture::FakeVk::FakeAccel::scratchAlignment = a;
      // The alignment is remembered after the first query, so it has to be dropped in each round
      // or the first value would be used for all three.
      GIRTClass::forgetScratchAlignment();
      VkBuffer b; VkDeviceMemory m; ULong aligned = 0;
      const Bool ok = GIRTClass::createScratch(1000, b, m, aligned);
      EXPECT_EQ(ok, a == 128) << a;
      if(!ok) continue;
      const ULong e = GIRTClass::bufferAddress(b);
      EXPECT_EQ(aligned % 128, 0u);
      EXPECT_LE(aligned - e, 127u);
      // The buffer is asked for with 127 spare bytes, the most that rounding up to 128 can skip.
      // Even then the 1000 bytes wanted still fit behind the aligned address.
      EXPECT_EQ(FakeDevice::buffers[FakeDevice::key(b)].size, 1000u + 127u);
      GIRTClass::destroyBufferNow(b, m);
   }
}

TEST_F(GIRTFake, aBlasAndATlasCarryTheirFormatsFlagsAndRanges)
{
   GirtBlas blas;
   ASSERT_TRUE(Triangle(blas));
   ASSERT_EQ(Fixture::FakeVk::FakeAccel::builds.size(), 1u);
   const Fixture::FakeVk::AccelBuild &b = Fixture::FakeVk::FakeAccel::builds[0];
   EXPECT_EQ(b.type, VK_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL_KHR);
   EXPECT_EQ(b.flags, VkBuildAccelerationStructureFlagsKHR(VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR));
   EXPECT_EQ(b.geometry.flags, VkGeometryFlagsKHR(VK_GEOMETRY_OPAQUE_BIT_KHR));
   EXPECT_EQ(b.geometry.geometry.triangles.vertexFormat, VK_FORMAT_R32G32B32_SFLOAT);
   EXPECT_EQ(b.geometry.geometry.triangles.vertexStride, VkDeviceSize(12));
   EXPECT_EQ(b.geometry.geometry.triangles.vertexData.deviceAddress, VkDeviceAddress(0x1000));
   EXPECT_EQ(b.geometry.geometry.triangles.indexData.deviceAddress, VkDeviceAddress(0x2000));
   // maxVertex is the highest index, not the count: three vertices give 2.
   EXPECT_EQ(b.geometry.geometry.triangles.maxVertex, 2u);
   EXPECT_EQ(b.geometry.geometry.triangles.indexType, VK_INDEX_TYPE_UINT16);
   EXPECT_EQ(b.range.primitiveCount, 1u);
   EXPECT_EQ(b.range.primitiveOffset, 0u);
   EXPECT_EQ(b.destination, blas.structure);
   EXPECT_EQ(b.scratch % 128, 0u);
   EXPECT_EQ(blas.triangleCount, 1u);
   // Triangle passes 11 and 1 for the vertex buffer, 12 and 2 for the index buffer. The id and
   // generation are stored with the BLAS so that a later change of either source can be noticed.
   EXPECT_EQ(blas.vertexId, 11u);
   EXPECT_EQ(blas.indexGeneration, 2u);
   EXPECT_NE(blas.deviceAddress, 0u);
   EXPECT_EQ(device.calls->count("vkQueueSubmit"), 1); // the one-shot path
   EXPECT_EQ(GirtBuilds.blasBuilds >= 1, true);

   VkAccelerationStructureInstanceKHR instances[2] = {};
   instances[0].accelerationStructureReference = instances[1].accelerationStructureReference = blas.deviceAddress;
   VkAccelerationStructureKHR tlas; VkBuffer tb, ib; VkDeviceMemory tm, im;
   ASSERT_TRUE(GIRTClass::buildTLAS(instances, 2, tlas, tb, tm, ib, im));
   const Fixture::FakeVk::AccelBuild &t = Fixture::FakeVk::FakeAccel::builds.at(1);
   EXPECT_EQ(t.type, VK_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL_KHR);
   // Unlike the BLAS above, the TLAS also carries ALLOW_UPDATE. Vulkan permits an update build
   // only on a structure that was built with this flag.
   EXPECT_EQ(t.flags, VkBuildAccelerationStructureFlagsKHR(VK_BUILD_ACCELERATION_STRUCTURE_ALLOW_UPDATE_BIT_KHR | VK_BUILD_ACCELERATION_STRUCTURE_PREFER_FAST_TRACE_BIT_KHR));
   EXPECT_EQ(t.geometry.geometryType, VK_GEOMETRY_TYPE_INSTANCES_KHR);
   EXPECT_EQ(t.geometry.geometry.instances.arrayOfPointers, VK_FALSE);
   EXPECT_EQ(t.geometry.geometry.instances.data.deviceAddress, GIRTClass::bufferAddress(ib));
   EXPECT_EQ(t.range.primitiveCount, 2u);
   // An instance record is 64 bytes, so two make 128. The comparison below covers the same 128
   // bytes and shows that they reached the mapped memory unchanged.
   EXPECT_EQ(FakeDevice::buffers[FakeDevice::key(ib)].size, 128u);
   EXPECT_EQ(std::memcmp(FakeDevice::memories[FakeDevice::key(im)].bytes.get(), instances, 128), 0);
   GIRTClass::destroyBlas(blas);
   VkAccelerationStructureKHR none = VK_NULL_HANDLE;
   // buildTLAS returns bare handles and no wrapper, so the caller destroys the structure first,
   // then the buffer it lives in, then the instances.
   vkDestroyAccelerationStructureKHR(VkLogicalDevice, tlas, nullptr);
   GIRTClass::destroyBufferNow(tb, tm);
   GIRTClass::destroyBufferNow(ib, im);
   (void)none;
   EXPECT_EQ(FakeDevice::count("VkBuffer"), 0u); // every scratch went after its build
}

TEST_F(GIRTFake, theShortestAcceptedInputsBuild)
{
   // These are the two rows the lavapipe table marks as passing. They sit exactly on the limits,
   // so a check that is one byte too strict fails here.
   GirtBlas one, wide;
   ASSERT_TRUE(GIRTClass::buildTrianglesBLAS(0x1000, 12, 12, 1, 0x2000, 6, 1, true, one, 1, 0, 2, 0));   // one vertex in 12 bytes
   ASSERT_TRUE(GIRTClass::buildTrianglesBLAS(0x1000, 36, 12, 3, 0x2000, 12, 1, false, wide, 1, 0, 2, 0)); // 32-bit: 12 bytes a triangle
   EXPECT_EQ(Fixture::FakeVk::FakeAccel::builds.at(1).geometry.geometry.triangles.indexType, VK_INDEX_TYPE_UINT32);
   GIRTClass::destroyBlas(one);
   GIRTClass::destroyBlas(wide);
}

TEST_F(GIRTFake, injectedFaultsLeaveNothingBehind)
{
   const size_t buffers = FakeDevice::count("VkBuffer");
   GirtBlas blas;
   {
      // The fault names are split by a space here and by a comma in the lavapipe case, and both
      // forms work. "buffer" stops the build before its first allocation.
      ScopedEnv inject("TG_GIRT_FAULT_INJECT", "buffer map");
      device.calls->reset();
      EXPECT_FALSE(Triangle(blas));
      EXPECT_EQ(device.calls->count("vkCreateBuffer"), 0);
   }
   {
      // This fault comes later, after the structure exists but before a command buffer is
      // allocated. The failing build has to take back the structure, its buffer and the scratch,
      // which the counts at the end confirm.
      ScopedEnv inject("TG_GIRT_FAULT_INJECT", "command");
      device.calls->reset();
      EXPECT_FALSE(Triangle(blas));
      EXPECT_EQ(device.calls->count("vkCreateAccelerationStructureKHR"), 1);
      EXPECT_EQ(device.calls->count("vkDestroyAccelerationStructureKHR"), 1);
      EXPECT_EQ(device.calls->count("vkAllocateCommandBuffers"), 0);
   }
   EXPECT_EQ(FakeDevice::count("VkBuffer"), buffers);
   EXPECT_EQ(FakeDevice::count("VkAccelerationStructureKHR"), 0u);
   EXPECT_EQ(GirtBuilds.reasons.elms(), 0); // a failing build is no rejection
}

TEST_F(GIRTFake, theAsynchronousPathRecordsIntoTheFrameAndDefersTheScratch)
{
   LogLines log;
   // Both are needed for the asynchronous path: the switch and a frame command buffer that is
   // recording. The last part of the case takes the second away and gets the one-shot path.
   VkAsyncAsBuild = 1;
   VkCurrentCommandBuffer = VkCommandBuffer(uintptr_t(0xF6000));
   const Int deferred = VkDeferredAccelerationStructures[VkDeletionSlot].elms();
   GirtBlas first, second;
   device.calls->reset();
   ASSERT_TRUE(Triangle(first));
   ASSERT_TRUE(Triangle(second));
   EXPECT_EQ(device.calls->count("vkQueueSubmit"), 0);
   EXPECT_EQ(device.calls->count("vkCmdPipelineBarrier2"), 2); // a build: no update barrier, the one after
   EXPECT_EQ(Fixture::FakeVk::FakeAccel::builds.back().commandBuffer, VkCurrentCommandBuffer);
   // The scratch is still in use when the call returns, as the frame has not been submitted, so
   // each build queues its own for the deletion slot and does not destroy it.
   EXPECT_EQ(VkDeferredAccelerationStructures[VkDeletionSlot].elms(), deferred + 2);
   EXPECT_EQ(log.count("[GIRT] async AS-build path ACTIVE (frame-CB record, no per-rebuild queue stall)"), 1u);

   // an update waits for the structure's readers first
   VkBuffer scratch; VkDeviceMemory scratchMemory;
   ASSERT_TRUE(GIRTClass::createBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, 0, scratch, scratchMemory));
   VkAccelerationStructureBuildGeometryInfoKHR update{};
   update.sType = VK_STRUCTURE_TYPE_ACCELERATION_STRUCTURE_BUILD_GEOMETRY_INFO_KHR;
   update.mode = VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR;
   device.calls->reset();
   // An empty range will do, as the case looks at the barriers and the mode. The first barrier is
   // the wait for readers, which a fresh build has no need of, and the second comes after the
   // build as before.
   ASSERT_TRUE(GIRTClass::submitBuild(update, VkAccelerationStructureBuildRangeInfoKHR{}, scratch, scratchMemory));
   EXPECT_EQ(device.calls->count("vkCmdPipelineBarrier2"), 2);
   EXPECT_EQ(device.calls->count("vkCmdBuildAccelerationStructuresKHR"), 1);
   EXPECT_EQ(Fixture::FakeVk::FakeAccel::builds.back().mode, VK_BUILD_ACCELERATION_STRUCTURE_MODE_UPDATE_KHR);

   VkCurrentCommandBuffer = VK_NULL_HANDLE; // asked for without a frame: the one-shot path
   device.calls->reset();
   GirtBlas third, fourth;
   ASSERT_TRUE(Triangle(third));
   ASSERT_TRUE(Triangle(fourth));
   // Two builds fall back but the warning is written once, as is the ACTIVE line above for the
   // first two builds.
   EXPECT_EQ(log.count("[GIRT] WARNING: async build requested but no active frame CB -> synchronous fallback (stall NOT removed)"), 1u);
   EXPECT_EQ(device.calls->count("vkQueueSubmit"), 2);
   // The one-shot path submits, waits for the queue and frees its command buffer on each build.
   // GpuLock must be free again afterwards, which the second thread checks.
   EXPECT_EQ(device.calls->count("vkQueueWaitIdle"), 2);
   EXPECT_EQ(device.calls->count("vkFreeCommandBuffers"), 2);
   std::atomic<bool> taken{false};
   std::thread other([&] { if(D.GpuLock.tryLock()) { taken = true; D.GpuLock.unlock(); } });
   other.join();
   EXPECT_TRUE(taken);
   for(GirtBlas *b : {&first, &second, &third, &fourth}) GIRTClass::destroyBlas(*b);
}

TEST_F(GIRTFake, theProofBuildsThreeBallInstancesOnce)
{
   LogLines log;
   ASSERT_TRUE(GIRT.buildStartupProof()) << GirtBuilds.fallbackReason.data();
   const GirtScene &s = GIRT.scene;
   EXPECT_TRUE(s.built && s.proofOwned);
   EXPECT_EQ(s.instanceCount, 3u);
   EXPECT_NE(s.tlas, VK_NULL_HANDLE);
   EXPECT_NE(s.blas, VK_NULL_HANDLE);
   EXPECT_EQ(s.tlasGeneration, 1u);
   // The instance buffer is host memory in the fake device, so the records can be read back
   // directly as the build would find them.
   const VkAccelerationStructureInstanceKHR *const x =
      reinterpret_cast<const VkAccelerationStructureInstanceKHR *>(FakeDevice::memories[FakeDevice::key(s.memories[GIRT_MEM_INSTANCES])].bytes.get());
   // The x translations, one ball each, 1.8 apart. The custom index follows the same order, so a
   // hit can be traced back to its ball.
   const float xs[3] = {-1.8f, 0.0f, 1.8f};
   for(int i = 0; i < 3; i++)
   {
      EXPECT_FLOAT_EQ(x[i].transform.matrix[0][3], xs[i]);
      EXPECT_EQ(x[i].instanceCustomIndex, UInt(i));
      EXPECT_EQ(x[i].mask, 0xFFu);
      EXPECT_EQ(x[i].flags, UInt(VK_GEOMETRY_INSTANCE_TRIANGLE_FACING_CULL_DISABLE_BIT_KHR));
   }
   EXPECT_EQ(log.count("[GIRT] P1b: built BLAS from a real Ball mesh ("), 1u);
   EXPECT_TRUE(log.has("[GIRT] built TLAS with 3 instance(s) \xE2\x80\x94 ray-query acceleration structure ready"));
   // The ball mesh is a local of the proof build and its buffers wait in the deletion slots.
   // Retiring both slots and the staging buffers leaves just what the scene owns, which makes the
   // count of 3 exact.
   VkRetireFrameSlot(0); VkRetireFrameSlot(1); VkReleaseStagingBuffers(); // the ball's buffers and its uploads
   EXPECT_EQ(FakeDevice::count("VkBuffer"), 3u); // TLAS, BLAS, instances

   device.calls->reset();
   // False here does not mean a failure: a scene that is already built is left as it is, without a
   // device call or a second set of handles.
   EXPECT_FALSE(GIRT.buildStartupProof());  // already built
   EXPECT_EQ(device.calls->total(), 0);
   GIRT.fullClear();
   EXPECT_EQ(FakeDevice::count("VkBuffer"), 0u);
   EXPECT_EQ(FakeDevice::count("VkAccelerationStructureKHR"), 0u);
}

TEST_F(GIRTFake, aFailingProofTlasDestroysTheBlasAndCountsTheReason)
{
   LogLines log;
   // The "map" fault lets the BLAS build pass and strikes when the TLAS instances are to be
   // written. The finished BLAS then has no scene to belong to, so the proof has to destroy it
   // itself.
   ScopedEnv inject("TG_GIRT_FAULT_INJECT", "map");
   EXPECT_FALSE(GIRT.buildStartupProof());
   // Code 6 goes with the proof's TLAS, while the rejected meshes above use 4. This failure is
   // counted as a reason, unlike a failing build called directly.
   EXPECT_EQ(GirtBuilds.fallbackCode, 6u);
   ASSERT_EQ(GirtBuilds.reasons.elms(), 1);
   EXPECT_STREQ(GirtBuilds.reasons[0].text.data(), "proof_tlas_build");
   EXPECT_TRUE(log.has("[GIRT] P1c multi-instance TLAS build failed; RT remains disabled"));
   EXPECT_FALSE(GIRT.scene.built);
   // The ball's buffers and uploads are still queued at this point, so they have to be retired
   // before a count of 0 can show that the failure left nothing.
   VkRetireFrameSlot(0); VkRetireFrameSlot(1); VkReleaseStagingBuffers();
   EXPECT_EQ(FakeDevice::count("VkBuffer"), 0u);
   EXPECT_EQ(FakeDevice::count("VkAccelerationStructureKHR"), 0u);
}

} // namespace
} // namespace TG
