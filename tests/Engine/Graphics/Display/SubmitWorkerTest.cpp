// The submit worker "TG.VkSubmit" and the kick policy. The worker's switch is read once per
// process, so every case that starts it runs in a child process of its own; queue submissions and
// presents are faked through volk's entry points, held at a gate where a case needs the worker
// stopped in the middle of a packet.
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/KickPolicy.h"
#include "Graphics/Display/SubmitWorker.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Application/Application.h"
#include "Application/Loop.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Image/Image.h"
#include "Misc/Text.h"

#include "Engine/TempFolder.h"
#include "FatalText.h"
#include "LogLines.h"
#include "RealDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <pthread.h>
#include <utility>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace TG {
namespace {

#define EXIT_UNLESS(condition) do { if(!(condition)) { std::fprintf(stderr, "failed: %s\n", #condition); std::_Exit(1); } } while(0)

template<typename H> H Fake(uintptr_t v) { return reinterpret_cast<H>(v); }

// Submissions and presents as the fake queue saw them; each call waits while the gate is shut.
struct FakeQueue {
   static inline std::mutex lock;
   static inline std::vector<uintptr_t> submitted; // the last command buffer of each submission
   static inline std::atomic<bool> gateOpen{true};
   static inline std::atomic<int> inSubmit{0};
   static inline VkResult presentResult = VK_SUCCESS;

   static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue, uint32_t, const VkSubmitInfo *info, VkFence)
   {
      inSubmit++;
      while(!gateOpen) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const std::lock_guard<std::mutex> guard(lock);
      submitted.push_back(uintptr_t(info->pCommandBuffers[info->commandBufferCount - 1]));
      return VK_SUCCESS;
   }
   static VKAPI_ATTR VkResult VKAPI_CALL Present(VkQueue, const VkPresentInfoKHR *) { return presentResult; }
   static std::vector<uintptr_t> seen() { const std::lock_guard<std::mutex> guard(lock); return submitted; }
};

// A device, queues and a swapchain that are only names.
void FakeDevice()
{
   Fixture::FatalTextToStderr();
   LogHook = [](const Str &line) { std::fprintf(stderr, "%s\n", ToUTF8(line).data()); };
   VkLogicalDevice = Fake<VkDevice>(0x10);
   VkGraphicsQueue = VkPresentQueue = Fake<VkQueue>(0x20);
   vkQueueSubmit = FakeQueue::Submit;
   vkQueuePresentKHR = FakeQueue::Present;
}
void StartOnFakeDevice() { FakeDevice(); VkSubmitWorker.start(); }

// One frame's hand-over with command buffer cb into the slot.
Bool HandOver(Int slot, uintptr_t cb, UInt image = 0)
{
   const VkCommandBuffer buffers[1] = {Fake<VkCommandBuffer>(cb)};
   const VkSemaphore waits[1] = {Fake<VkSemaphore>(0x40)}, signals[1] = {Fake<VkSemaphore>(0x50)};
   const UInt stages[1] = {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
   return VkSubmitWorker.enqueue(slot, buffers, 1, waits, stages, nullptr, 1, signals, nullptr, 1, false,
                                 Fake<VkFence>(0x60 + slot), Fake<VkSwapchainKHR>(0x70), image, 0);
}

void WaitUntil(const std::atomic<int> &value, int at)
{
   for(int i = 0; i < 5000 && value < at; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::vector<std::string> ThreadNames()
{
   std::vector<std::string> names;
   for(const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
   {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      names.push_back(name);
   }
   return names;
}
bool ThreadListed(const std::string &name) { for(const auto &n : ThreadNames()) if(n == name) return true; return false; }
// A joined thread's task can stay listed for a moment after the join returns (the kernel reaps it
// after clearing the join word), and a new thread names itself once it runs: look for a while
// before deciding the thread is or is not there.
bool HasThread(const std::string &name, bool expected)
{
   for(int i = 0; i < 2000; i++)
   {
      if(ThreadListed(name) == expected) return expected;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return !expected;
}

class RealDisplayWorker : public Fixture::RealDisplay {};

class SubmitWorker : public ::testing::Test {
protected:
   void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
   void TearDown() override { unsetenv("TG_VK_SUBMIT_WORKER"); }
   Fixture::TempFolder folder;
};

void SwitchChild(bool on)
{
   FakeDevice();
   Fixture::LogLines log;
   VkSubmitWorker.start();
   EXIT_UNLESS(VkSubmitWorker.running() == on);
   EXIT_UNLESS(HasThread("TG.VkSubmit", on) == on);
   EXIT_UNLESS(log.has("[VkSubmitWorker] enabled, capacity=2") == on);
   if(!on)
   {
      FakeQueue::gateOpen = false;         // a wait that reached the worker would hang here
      EXIT_UNLESS(VkSubmitWorker.drain("shutdown"));
      EXIT_UNLESS(VkSubmitWorker.waitSlot(0, "frame-slot reuse") && VkSubmitWorker.waitSlot(1, "enqueue slot"));
      EXIT_UNLESS(!HandOver(0, 0x100));
   }
   VkSubmitWorker.stop();
   EXIT_UNLESS(!HasThread("TG.VkSubmit", false));
   std::_Exit(0);
}

TEST_F(SubmitWorker, onlyANonZeroNumberStartsTheThread)
{
   for(const auto &[value, on] : {std::pair{(const char *)nullptr, false}, {"0", false}, {"abc", false}, {"1", true}})
   {
      SCOPED_TRACE(value ? value : "unset");
      if(value) setenv("TG_VK_SUBMIT_WORKER", value, 1); else unsetenv("TG_VK_SUBMIT_WORKER");
      EXPECT_EXIT(SwitchChild(on), ::testing::ExitedWithCode(0), "");
   }
}

void PacketsChild()
{
   StartOnFakeDevice();
   EXIT_UNLESS(VkSubmitWorker.running());
   // The worker held in the first submission: two packets in flight. A third hand-over waits for
   // its slot's packet and is refused, as the slot still holds that packet's outcome.
   FakeQueue::gateOpen = false;
   EXIT_UNLESS(HandOver(0, 0x100));
   WaitUntil(FakeQueue::inSubmit, 1);
   EXIT_UNLESS(HandOver(1, 0x101));
   EXIT_UNLESS(VkSubmitWorker.inFlight == 2 && VkSubmitWorker.inFlightPeak == 2);
   std::atomic<bool> third{true};
   std::thread later([&] { third = HandOver(0, 0x102); });
   std::this_thread::sleep_for(std::chrono::milliseconds(50));
   FakeQueue::gateOpen = true;
   later.join();
   EXIT_UNLESS(!third);
   EXIT_UNLESS(VkSubmitWorker.drain("swapchain recreation"));
   VkSubmitWorker.retireSlot(0);
   VkSubmitWorker.retireSlot(1);

   // Both queued before the worker looks (it waits for the lock held here): the lower sequence
   // goes first, though slot 1 holds it.
   {
      const ScopedSyncLock guard(VkSubmitWorker.lock);
      EXIT_UNLESS(HandOver(1, 0x200));
      EXIT_UNLESS(HandOver(0, 0x201));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
   }
   EXIT_UNLESS(VkSubmitWorker.drain("swapchain recreation"));
   VkSubmitWorker.retireSlot(1);
   VkSubmitWorker.retireSlot(0);
   const std::vector<uintptr_t> order = FakeQueue::seen();
   EXIT_UNLESS((order == std::vector<uintptr_t>{0x100, 0x101, 0x200, 0x201}));

   // An out-of-date or suboptimal present asks for a new swapchain and is no fault.
   for(const VkResult r : {VK_ERROR_OUT_OF_DATE_KHR, VK_SUBOPTIMAL_KHR})
   {
      FakeQueue::presentResult = r;
      D.swapchainRebuild = false;
      EXIT_UNLESS(HandOver(0, 0x400));
      EXIT_UNLESS(VkSubmitWorker.waitSlot(0, "frame-slot reuse"));
      EXIT_UNLESS(VkSubmitWorker.waitSlot(0, "frame-slot reuse")); // a second take-back acts no more
      VkSubmitWorker.retireSlot(0);
      EXIT_UNLESS(D.swapchainRebuild && !VkDevicePoisoned);
   }
   FakeQueue::presentResult = VK_SUCCESS;
   VkSubmitWorker.stop();
   EXIT_UNLESS(!VkSubmitWorker.running() && !HasThread("TG.VkSubmit", false));
   std::_Exit(0);
}

TEST_F(SubmitWorker, packetsAreRefusedWhenFullAndSubmittedInSequence)
{
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   EXPECT_EXIT(PacketsChild(), ::testing::ExitedWithCode(0), "");
}

void DeviceLostChild()
{
   StartOnFakeDevice();
   FakeQueue::presentResult = VK_ERROR_DEVICE_LOST;
   EXIT_UNLESS(HandOver(0, 0x100, 1));
   for(int i = 0; i < 5000 && !VkDevicePoisoned; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   EXIT_UNLESS(VkDevicePoisoned);          // on the worker, without ending anything
   std::fprintf(stderr, "poisoned on the worker\n");
   VkCurrentCommandBuffer = Fake<VkCommandBuffer>(0x999);
   VkSubmitWorker.waitSlot(0, "frame-slot reuse");
   std::_Exit(0);
}

TEST_F(SubmitWorker, aLostDeviceAtThePresentEndsTheProgramAtTheNextTakeBack)
{
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   setenv("TG_VK_DEVICE_FAULT_OUT", (folder / "fault.json").c_str(), 1);
   EXPECT_EXIT(DeviceLostChild(), ::testing::ExitedWithCode(255),
               "poisoned on the worker\n(.|\n)*submit-worker/vkQueuePresentKHR returned VK_ERROR_DEVICE_LOST");
   unsetenv("TG_VK_DEVICE_FAULT_OUT");
}

// The fatal ends of the worker's lifecycle, each in a child of its own.
void StaleChild()
{
   StartOnFakeDevice();
   FakeQueue::gateOpen = false;
   EXIT_UNLESS(HandOver(0, 0x100));
   WaitUntil(FakeQueue::inSubmit, 1);
   EXIT_UNLESS(HandOver(1, 0x101));
   VkSwapchainGeneration++;                // the swapchain went between hand-over and submission
   FakeQueue::gateOpen = true;
   VkSubmitWorker.drain("swapchain recreation");
}
void MismatchChild()
{
   StartOnFakeDevice();
   FakeQueue::gateOpen = false;
   EXIT_UNLESS(HandOver(0, 0x100, 2));
   WaitUntil(FakeQueue::inSubmit, 1);
   {
      const ScopedSyncLock guard(VkSubmitWorker.lock);
      VkSubmitWorker.packets[0] = VkSubmitPacket{};
   }
   FakeQueue::gateOpen = true;
   VkSubmitWorker.drain("swapchain recreation");
}
void EarlyRetireChild()
{
   StartOnFakeDevice();
   FakeQueue::gateOpen = false;
   EXIT_UNLESS(HandOver(1, 0x100));
   WaitUntil(FakeQueue::inSubmit, 1);
   EXIT_UNLESS(HandOver(0, 0x101));
   VkSubmitWorker.retireSlot(0);           // still queued behind slot 1's packet
}
void StuckChild()
{
   StartOnFakeDevice();
   VkSubmitWorker.waitStepMs = 5;
   FakeQueue::gateOpen = false;            // never opened
   EXIT_UNLESS(HandOver(0, 0x100));
   VkSubmitWorker.drain("shutdown");
}

TEST_F(SubmitWorker, lifecycleFaultsEndTheProgramWithTheirTexts)
{
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   EXPECT_EXIT(StaleChild(), ::testing::ExitedWithCode(255),
               "\\[VkSubmitWorker\\] stale swapchain generation rejected for frame 2\n(.|\n)*Vulkan submission-worker stale swapchain generation\\.");
   EXPECT_EXIT(MismatchChild(), ::testing::ExitedWithCode(255),
               "\\[VkSubmitWorkerLifecycle\\] active packet identity mismatch for frame 1 slot=0 image=2\n(.|\n)*"
               "Vulkan submission-worker active packet identity mismatch\\.");
   EXPECT_EXIT(EarlyRetireChild(), ::testing::ExitedWithCode(255),
               "\\[VkSubmitWorker\\] slot 0 reached GPU retirement before host submission completed\n(.|\n)*"
               "Vulkan submission-worker lifecycle violation\\.");
   EXPECT_EXIT(StuckChild(), ::testing::ExitedWithCode(255),
               "\\[VkSubmitWorker\\] timed out draining shutdown\n(.|\n)*Vulkan submission worker timed out while draining shutdown\\.");
}

void AliasChild()
{
   FakeDevice();
   Fixture::LogLines log;
   VkTimelineSemaphore = Fake<VkSemaphore>(0x5);
   VkGraphicsFamily = 0;
   VkComputeFamily = 1;
   VkGraphicsQueue = Fake<VkQueue>(0x30);
   VkComputeQueue = VkPresentQueue;
   VkSubmitWorker.start();
   EXIT_UNLESS(!VkSubmitWorker.running() && !HasThread("TG.VkSubmit", false));
   EXIT_UNLESS(log.has("[VkSubmitWorker] disabled: present queue aliases the active dedicated-compute queue"));
   EXIT_UNLESS(VkSubmitWorker.drain("synchronous final submit"));
   std::_Exit(0);
}

TEST_F(SubmitWorker, aPresentQueueSharedWithActiveComputeKeepsFramesSynchronous)
{
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   setenv("TG_VK_ASYNC_COMPUTE", "1", 1);
   EXPECT_EXIT(AliasChild(), ::testing::ExitedWithCode(0), "");
   unsetenv("TG_VK_ASYNC_COMPUTE");
}

// The frame submission's waits and signals, with asynchronous compute on fake handles (the test
// device has no compute family apart from graphics).
TEST(FrameSubmit, asyncComputeAddsTheComputeWaitAndTheTimelineSignal)
{
   const VkSemaphore acquire = VkAcquireSemaphores[1], timeline = VkTimelineSemaphore, compute = VkAsyncComputeSemaphore;
   const ULong value = VkTimelineValue;
   const VkAsyncComputeWaitState wait = VkAsyncComputeWait;
   VkAcquireSemaphores[1] = Fake<VkSemaphore>(0xA1);
   VkTimelineSemaphore = Fake<VkSemaphore>(0xB1);
   VkAsyncComputeSemaphore = Fake<VkSemaphore>(0xC1);
   VkPresentSemaphores.setNum(3);
   VkPresentSemaphores[2] = Fake<VkSemaphore>(0xD2);

   VkTimelineValue = 4;
   VkAsyncComputeWait = {};
   VkAsyncComputeWait.armed = true;
   VkAsyncComputeWait.value = 9;
   VkAcquirePending = true;
   {
      const VkFrameSubmit s(Fake<VkCommandBuffer>(0xE1), Fake<VkCommandBuffer>(0xE2), 1, 2, true);
      EXPECT_FALSE(VkAcquirePending);
      ASSERT_EQ(s.info.commandBufferCount, 2u);
      EXPECT_EQ(s.info.pCommandBuffers[0], Fake<VkCommandBuffer>(0xE1)); // the uploads first
      ASSERT_EQ(s.info.waitSemaphoreCount, 2u);
      EXPECT_EQ(s.info.pWaitSemaphores[0], Fake<VkSemaphore>(0xA1));
      EXPECT_EQ(s.info.pWaitDstStageMask[0], 0x400u);
      EXPECT_EQ(s.info.pWaitSemaphores[1], Fake<VkSemaphore>(0xC1));
      EXPECT_EQ(s.info.pWaitDstStageMask[1], 0x880u); // none given: compute and fragment stages
      ASSERT_EQ(s.info.signalSemaphoreCount, 2u);
      EXPECT_EQ(s.info.pSignalSemaphores[0], Fake<VkSemaphore>(0xD2));
      EXPECT_EQ(s.info.pSignalSemaphores[1], Fake<VkSemaphore>(0xB1));
      ASSERT_EQ(s.info.pNext, &s.values);
      EXPECT_EQ(s.values.pWaitSemaphoreValues[0], 0u);
      EXPECT_EQ(s.values.pWaitSemaphoreValues[1], 9u);
      EXPECT_EQ(s.values.pSignalSemaphoreValues[1], 5u);
      EXPECT_EQ(VkTimelineValue, 5u);
      EXPECT_FALSE(VkAsyncComputeWait.armed) << "the pending wait is consumed";
   }
   {
      // Without a pending wait: one wait, two signals; without compute nothing is chained.
      VkAcquirePending = true;
      const VkFrameSubmit a(VK_NULL_HANDLE, Fake<VkCommandBuffer>(0xE2), 1, 2, true);
      EXPECT_EQ(a.info.waitSemaphoreCount, 1u);
      EXPECT_EQ(a.info.signalSemaphoreCount, 2u);
      EXPECT_EQ(a.values.pSignalSemaphoreValues[1], 6u);
      const VkFrameSubmit b(VK_NULL_HANDLE, Fake<VkCommandBuffer>(0xE2), 1, 2, false);
      EXPECT_EQ(b.info.commandBufferCount, 1u);
      EXPECT_EQ(b.info.waitSemaphoreCount, 0u) << "the acquire was waited on by the frame before";
      EXPECT_EQ(b.info.signalSemaphoreCount, 1u);
      EXPECT_EQ(b.info.pNext, nullptr);
      EXPECT_EQ(VkTimelineValue, 6u);
   }
   VkPresentSemaphores.del();
   VkAcquireSemaphores[1] = acquire;
   VkTimelineSemaphore = timeline;
   VkAsyncComputeSemaphore = compute;
   VkTimelineValue = value;
   VkAsyncComputeWait = wait;
   VkAcquirePending = false;
}

// The kick policy's rules on given texts; the accessors read the same rules once per process.
TEST(KickPolicy, settingsFollowTheirRules)
{
   struct PolicyCase { const char *policy, *adaptive, *kick; int expected; };
   for(const PolicyCase &c : std::vector<PolicyCase>{
          {"ADAPTIVE", nullptr, nullptr, 2}, {"adaptive2", "1", nullptr, 0}, {"All", nullptr, nullptr, 1},
          {nullptr, "1", nullptr, 2}, {nullptr, "0", "1", 1}, {nullptr, nullptr, "0", 0}, {nullptr, nullptr, nullptr, 0},
          {nullptr, "abc", "x", 0}, {"", "1", nullptr, 0}})
      EXPECT_EQ(VkKickParsePolicy(c.policy, c.adaptive, c.kick), c.expected)
         << (c.policy ? c.policy : "-") << " " << (c.adaptive ? c.adaptive : "-") << " " << (c.kick ? c.kick : "-");

   struct SettingCase { const char *text; double expected; };
   for(const SettingCase &c : std::vector<SettingCase>{{nullptr, 0.25}, {"abc", 0}, {"-3", 0.25}, {"1.5", 1.5}, {"0", 0}, {"7", 7}})
      EXPECT_DOUBLE_EQ(VkKickParseSetting(c.text, 0.25), c.expected) << (c.text ? c.text : "unset");
}

void KickAccessorsChild(const char *name, int policy, bool adaptive, double hysteresis, int frames)
{
   EXIT_UNLESS(std::string(VkKickPolicyName()) == name);
   EXIT_UNLESS(VkKickPolicy() == policy);
   EXIT_UNLESS(VkKickAdaptive() == adaptive && VkKickWantsGpuTiming() == adaptive);
   EXIT_UNLESS(VkKickHysteresisMs() == hysteresis);
   EXIT_UNLESS(VkKickHysteresisFrames() == frames);
   EXIT_UNLESS(std::fabs(VkKickAdaptiveMinMs() - 0.35f) < 1e-7 && VkKickGpuTailMs() == -1 && VkKickSubmitCostMs() == -1);
   EXIT_UNLESS(VkKickExpectedCpuMs() == -1 && VkKickHysteresisExitMs() == 0.05);
   std::_Exit(0);
}

TEST(KickPolicy, eachProcessReadsItsSwitches)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   const char *const names[] = {"TG_VK_KICK", "TG_VK_KICK_POLICY", "TG_VK_KICK_ADAPTIVE", "TG_VK_KICK_HYSTERESIS_MS", "TG_VK_KICK_HYSTERESIS_FRAMES"};
   struct Case { const char *values[5]; const char *name; int policy; bool adaptive; double hysteresis; int frames; };
   for(const Case &c : std::vector<Case>{
          {{nullptr, "ADAPTIVE", nullptr, "abc", "0"}, "adaptive", 2, true, 0, 1},
          {{nullptr, "adaptive2", "1", "-3", nullptr}, "final", 0, false, 0.25, 8},
          {{nullptr, nullptr, "1", nullptr, "3"}, "adaptive", 2, true, 0.25, 3},
          {{"0", "adaptive", nullptr, nullptr, nullptr}, "disabled", 2, false, 0.25, 8},
          {{nullptr, nullptr, nullptr, nullptr, nullptr}, "final", 0, false, 0.25, 8}})
   {
      for(int i = 0; i < 5; i++) if(c.values[i]) setenv(names[i], c.values[i], 1); else unsetenv(names[i]);
      SCOPED_TRACE(c.name);
      EXPECT_EXIT(KickAccessorsChild(c.name, c.policy, c.adaptive, c.hysteresis, c.frames), ::testing::ExitedWithCode(0), "");
   }
   for(const char *name : names) unsetenv(name);
}

TEST(KickPolicy, submitCostIsSmoothedAfterItsFirstSample)
{
   VkKickResetSubmitCost();
   EXPECT_DOUBLE_EQ(VkKickNoteSubmitCost(-1, 4), 4);
   EXPECT_DOUBLE_EQ(VkKickNoteSubmitCost(-1, 12), 5);
   EXPECT_DOUBLE_EQ(VkKickNoteSubmitCost(2.5, -1), 2.5) << "a negative measure adds no sample";
   EXPECT_DOUBLE_EQ(VkKickNoteSubmitCost(2.5, std::nan("")), 2.5);
   EXPECT_DOUBLE_EQ(VkKickNoteSubmitCost(-1, 13), 6);
   EXPECT_EQ(VkKickCounters.submitSamples, 3u);
   EXPECT_EQ(VkKickCounters.decisions, 0u);

   // A worker's completion feeds the same average with its hand-over plus submit time, once.
   VkKickResetSubmitCost();
   VkSubmitCompletion record;
   record.firstReport = true;
   record.handOverMs = 1;
   record.submitMs = 3;
   record.slot = 0;
   EXPECT_TRUE(VkSubmitWorker.completePacket(record));
   EXPECT_DOUBLE_EQ(VkSubmitCostMs, 4);
   record.firstReport = false;
   record.handOverMs = 100;
   EXPECT_TRUE(VkSubmitWorker.completePacket(record));
   EXPECT_DOUBLE_EQ(VkSubmitCostMs, 4) << "taken back before: it acts no more";
   VkKickResetSubmitCost();
}

// The worker on the display's own device under the validation layer (its thread-safety checks
// included): frames end on the "TG.Draw #" worker while another thread waits for the device now
// and then, and the swapchain is made again midway.
struct FrameFences {
   static inline PFN_vkQueueSubmit Real = nullptr;
   static inline std::mutex lock;
   static inline std::vector<int> slots;   // the slot of each frame submission, in order
   static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue q, uint32_t n, const VkSubmitInfo *info, VkFence f)
   {
      {
         const std::lock_guard<std::mutex> guard(lock);
         for(int s = 0; s < 2; s++) if(f && f == VkFrameFences[s]) slots.push_back(s);
      }
      return Real(q, n, info, f);
   }
};

void ClearFrame() { D.clearCol(Color{0x0B, 0x0D, 0x12, 0xFF}); }

void WorkerFramesChild()
{
   Fixture::FatalTextToStderr();
   Fixture::LogLines log;
   EXIT_UNLESS(D.create());
   EXIT_UNLESS(log.has("[VkSubmitWorker] enabled, capacity=2"));
   EXIT_UNLESS(VkSubmitWorker.running() && HasThread("TG.VkSubmit", true));
   FrameFences::Real = vkQueueSubmit;
   vkQueueSubmit = FrameFences::Submit;
   const std::uintmax_t validation = GpuTestEnv::logSize();
   State drawing{ClearFrame, nullptr, nullptr, nullptr};
   StateActive = &drawing;
   std::atomic<bool> done{false};
   std::atomic<int> finishes{0};
   const UInt generation = VkSwapchainGeneration;
   std::thread finisher([&] { while(!done) { D.finish(); finishes++; std::this_thread::sleep_for(std::chrono::milliseconds(15)); } });
   for(int frame = 0; frame < 300; frame++)
   {
      if(frame == 150)
      {
         // As the window's resize does: the next frame begin drains and makes the swapchain again.
         Platform::WindowPlace(App.window.handle, 40, 40, 400, 300);
         Platform::WindowEventsPump();
         const ScopedSyncLock guard(D.GpuLock);
         D.swapchainRebuild = true;
      }
      Renderer.gpuWait = frame >= 290 ? 2 : 0; // the idle wait after the event, under GpuLock again
      EXIT_UNLESS(DrawFrame());
   }
   Renderer.gpuWait = 0;
   done = true;
   finisher.join();
   {
      const ScopedSyncLock guard(D.GpuLock);
      EXIT_UNLESS(VkSubmitWorker.drain("test"));
   }
   vkQueueSubmit = FrameFences::Real;
   std::vector<int> slots;
   {
      const std::lock_guard<std::mutex> guard(FrameFences::lock);
      slots = FrameFences::slots;
   }
   EXIT_UNLESS(slots.size() >= 290 && finishes > 0);
   for(size_t i = 1; i < slots.size(); i++) EXIT_UNLESS(slots[i] != slots[i - 1]);
   EXIT_UNLESS(VkSwapchainGeneration > generation && VkSwapchainExtent.width == 400);
   EXIT_UNLESS(!VkDevicePoisoned);
   D.del();
   EXIT_UNLESS(!HasThread("TG.VkSubmit", false));
   const std::string problems = GpuTestEnv::logSince(validation);
   if(!problems.empty()) std::fprintf(stderr, "validation: %s\n", problems.c_str());
   EXIT_UNLESS(problems.empty());
   std::_Exit(0);
}

void RefusedFinalChild()
{
   Fixture::FatalTextToStderr();
   LogHook = [](const Str &line) { std::fprintf(stderr, "%s\n", ToUTF8(line).data()); };
   EXIT_UNLESS(D.create() && VkSubmitWorker.running());
   {
      // The slot still holds an outcome taken back before: the hand-over cannot be admitted.
      const ScopedSyncLock guard(VkSubmitWorker.lock);
      VkSubmitPacket &p = VkSubmitWorker.packets[VkFrameSlot];
      p.slot = VkFrameSlot;
      p.state = VK_PACKET_DONE;
      p.consumed = true;
   }
   const ScopedSyncLock guard(D.GpuLock);
   VulkanEndFrame();
   std::_Exit(0);
}

void KickTimingChild()
{
   EXIT_UNLESS(D.create());
   EXIT_UNLESS(GpuProfile.kickTimingWanted);
   D.del();
   std::_Exit(0);
}

TEST_F(RealDisplayWorker, framesEndOnThePoolWhileTheWorkerSubmitsAndPresents)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_VK_SUBMIT_WORKER", "1", 1);
   EXPECT_EXIT(WorkerFramesChild(), ::testing::ExitedWithCode(0), "");
   EXPECT_EXIT(RefusedFinalChild(), ::testing::ExitedWithCode(255),
               "\\[VkSubmitWorker\\] final frame enqueue rejected after admission\n(.|\n)*"
               "Vulkan submission-worker lifecycle violation \\(final enqueue rejected\\)\\.");
   unsetenv("TG_VK_SUBMIT_WORKER");
}

TEST_F(RealDisplayWorker, theAdaptiveKickAsksForGpuTimesAtTheFrameBegin)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   setenv("TG_VK_KICK_POLICY", "adaptive", 1);
   EXPECT_EXIT(KickTimingChild(), ::testing::ExitedWithCode(0), "");
   unsetenv("TG_VK_KICK_POLICY");
}


// Which threads submitted the frames: the screenshot frame is submitted on the thread that ends it,
// every other frame by the worker.
struct SubmitThreads {
   static inline PFN_vkQueueSubmit Real = nullptr;
   static inline std::mutex lock;
   static inline std::vector<bool> byWorker; // one per frame submission
   static VKAPI_ATTR VkResult VKAPI_CALL Submit(VkQueue q, uint32_t n, const VkSubmitInfo *info, VkFence f)
   {
      char name[32] = {};
      pthread_getname_np(pthread_self(), name, sizeof(name));
      {
         const std::lock_guard<std::mutex> guard(lock);
         for(int s = 0; s < 2; s++) if(f && f == VkFrameFences[s]) byWorker.push_back(std::string(name) == "TG.VkSubmit");
      }
      return Real(q, n, info, f);
   }
};

void ScreenshotFramesChild(const std::filesystem::path dir)
{
   Fixture::FatalTextToStderr();
   Fixture::LogLines log;
   const bool worker = VkSubmitWorkerEnabled();
   EXIT_UNLESS(D.create() && VkSubmitWorker.running() == worker);
   SubmitThreads::Real = vkQueueSubmit;
   vkQueueSubmit = SubmitThreads::Submit;
   const std::uintmax_t validation = GpuTestEnv::logSize();
   State drawing{ClearFrame, nullptr, nullptr, nullptr};
   StateActive = &drawing;
   for(int frame = 0; frame < 3; frame++) EXIT_UNLESS(DrawFrame());
   {
      // The worker submits the frames before the request first, so that the count below is the
      // screenshot frame's own index however far the worker lags on a loaded machine.
      const ScopedSyncLock guard(D.GpuLock);
      EXIT_UNLESS(VkSubmitWorker.drain("test"));
   }
   const std::filesystem::path shot = dir / "shots" / "a.png";
   EXIT_UNLESS(RequestScreenshot(FromUTF8(shot.string().c_str())));
   size_t shotSubmission = 0;
   {
      const std::lock_guard<std::mutex> guard(SubmitThreads::lock);
      shotSubmission = SubmitThreads::byWorker.size();
   }
   for(int frame = 0; frame < 4; frame++) EXIT_UNLESS(DrawFrame());
   {
      const ScopedSyncLock guard(D.GpuLock);
      EXIT_UNLESS(VkSubmitWorker.drain("test"));
   }
   vkQueueSubmit = SubmitThreads::Real;
   std::vector<bool> byWorker;
   {
      const std::lock_guard<std::mutex> guard(SubmitThreads::lock);
      byWorker = SubmitThreads::byWorker;
   }
   EXIT_UNLESS(byWorker.size() > shotSubmission + 1);
   for(size_t i = 0; i < byWorker.size(); i++) EXIT_UNLESS(byWorker[i] == (worker && i != shotSubmission));
   EXIT_UNLESS(!ScreenshotRequested());
   D.del();
   std::ifstream in(shot, std::ios::binary);
   const std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   EXIT_UNLESS(png.size() > 26 && png[1] == 'P' && png[25] == 2); // three channels
   EXIT_UNLESS(png[16] == 0 && png[17] == 0 && (png[18] << 8 | png[19]) == Fixture::Width);
   EXIT_UNLESS(png[20] == 0 && png[21] == 0 && (png[22] << 8 | png[23]) == Fixture::Height);
   Image back;
   EXIT_UNLESS(back.import(FromUTF8(shot.string().c_str()), IMAGE_MEMORY));
   // The suite's data folder holds only the main shader, so the state's clear draws nothing and the
   // frame presents its main target as it stands: one opaque colour over the whole window.
   const Color first = back.color(0, 0);
   EXIT_UNLESS(first.a == 255);
   for(Int y = 0; y < Fixture::Height; y += 7)
      for(Int x = 0; x < Fixture::Width; x += 5)
      {
         const Color c = back.color(x, y);
         EXIT_UNLESS(c.r == first.r && c.g == first.g && c.b == first.b);
      }
   EXIT_UNLESS(!log.count("VkScreenshot"));
   const std::string problems = GpuTestEnv::logSince(validation);
   if(!problems.empty()) std::fprintf(stderr, "validation: %s\n", problems.c_str());
   EXIT_UNLESS(problems.empty());
   std::_Exit(0);
}

TEST_F(RealDisplayWorker, aScreenshotFrameIsSubmittedDirectlyAndWritesThePresentedImage)
{
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   for(const char *value : {"1", "0"})
   {
      SCOPED_TRACE(value);
      setenv("TG_VK_SUBMIT_WORKER", value, 1);
      const std::filesystem::path dir = folder.path / value;
      EXPECT_EXIT(ScreenshotFramesChild(dir), ::testing::ExitedWithCode(0), "");
   }
   unsetenv("TG_VK_SUBMIT_WORKER");
}

} // namespace
} // namespace TG
