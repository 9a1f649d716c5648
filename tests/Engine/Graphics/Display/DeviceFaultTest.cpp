// Breadcrumbs, the fault gate and its report, the flight recorder and the async-compute switches,
// without a device: Vulkan entry points are replaced where a call must be seen.
#include "Graphics/Display/AsyncCompute.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/DeviceFault.h"
#include "Graphics/Display/DeviceFaultReport.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Application/Application.h"
#include "Misc/Text.h"

#include "Engine/TempFolder.h"
#include "FatalText.h"
#include "LogLines.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace TG {
namespace {

// Constructing a std::string from a null pointer is undefined, so a null data pointer is turned
// into an empty text first.
std::string Text(const Str8 &s) { return s.data() ? s.data() : ""; }
std::string Text(const Str &s) { return Text(ToUTF8(s)); }

struct EnvVar {                            // set for the scope, then restored
   // A null value unsets the variable for the scope, which is not the same as setting it to an
   // empty text.
   EnvVar(const char *name, const char *value) : _name(name)
   {
      // The old value is copied, because the pointer from getenv may become invalid once setenv
      // changes the variable.
      if(const char *old = std::getenv(name)) { _had = true; _old = old; }
      if(value) setenv(name, value, 1); else unsetenv(name);
   }
  // _had tells a variable that was empty from one that did not exist; the latter is removed again.
  ~EnvVar() { if(_had) setenv(_name.c_str(), _old.c_str(), 1); else unsetenv(_name.c_str()); }
   std::string _name, _old;
   bool _had = false;
};

// The device state is process-wide. Resetting it on both sides keeps a test that poisons the
// device from making later checked calls fail, and shields a test from whatever ran before it.
class DeviceFault : public ::testing::Test {
protected:
   void SetUp() override { VkResetDeviceState(); }
   void TearDown() override { VkResetDeviceState(); }
   Fixture::TempFolder folder;
};

TEST_F(DeviceFault, breadcrumbRingsWrapAndChooseByPrefix)
{
   // The ring holds 16 records, so the 17th lands at index (17 - 1) % 16 = 0, and index 1 still
   // holds op2.
   for(int i = 1; i <= 17; i++) ASSERT_TRUE(VkLeaveBreadcrumb(("frame/op" + std::to_string(i)).c_str(), 0, 1));
   EXPECT_EQ(VkMainBreadcrumbRing.count, 16);
   EXPECT_EQ(VkMainBreadcrumbRing.total, 17u);
   EXPECT_EQ(Text(VkMainBreadcrumbRing.records[0].context), "frame/op17"); // the oldest overwritten
   EXPECT_EQ(VkMainBreadcrumbRing.records[0].sequence, 17u);
   EXPECT_EQ(Text(VkMainBreadcrumbRing.records[1].context), "frame/op2");

   // These three prefixes go to the utility ring, which keeps helper submissions from pushing
   // frame records out of the main one.
   for(const char *utility : {"one-shot-transfer/vkQueueSubmit", "image-initial-layout/x", "ray-tracing-one-shot/y"})
      ASSERT_TRUE(VkLeaveBreadcrumb(utility));
   // The extra letter before the slash makes this another prefix, so it counts in the main ring:
   // 17 + 1 = 18.
   ASSERT_TRUE(VkLeaveBreadcrumb("one-shot-transfers/not-quite"));
   EXPECT_EQ(VkUtilityBreadcrumbRing.total, 3u);
   EXPECT_EQ(VkMainBreadcrumbRing.total, 18u);
   EXPECT_EQ(VkUtilityBreadcrumbRing.records[0].sequence, 18u); // one sequence across both rings
   // No slot was passed, and -1 stands for that.
   EXPECT_EQ(VkUtilityBreadcrumbRing.records[0].slot, -1);

   VkResetDeviceState();
   EXPECT_EQ(VkMainBreadcrumbRing.count, 0);
   EXPECT_EQ(VkMainBreadcrumbRing.records[0].sequence, 0u);
   // The sequence starts again at 1 after a reset, and does not go on from 21.
   ASSERT_TRUE(VkLeaveBreadcrumb("frame/again"));
   EXPECT_EQ(VkMainBreadcrumbRing.records[0].sequence, 1u);
}

TEST_F(DeviceFault, contextIsCutAndControlBytesBecomeSpaces)
{
   // Longer than the 192 bytes that are kept. Index 0 is a control byte, 5 is DEL and 6 is a lone
   // byte above ASCII; each becomes one space, so the first eight bytes read space, four a's, two
   // spaces, a.
   std::string text(300, 'a');
   text[0] = '\x01';
   text[5] = '\x7f';
   text[6] = char(0xC3);
   const std::string clean = Text(VkSanitizeContext(text.c_str()));
   ASSERT_EQ(clean.size(), 192u);
   EXPECT_EQ(clean.substr(0, 8), " aaaa  a");
   EXPECT_EQ(Text(VkSanitizeContext(nullptr)), "");
}

TEST_F(DeviceFault, resultNamesAndPresentRecreate)
{
   EXPECT_STREQ(VkResultName(VK_SUCCESS), "VK_SUCCESS");
   EXPECT_STREQ(VkResultName(VK_ERROR_DEVICE_LOST), "VK_ERROR_DEVICE_LOST");
   EXPECT_STREQ(VkResultName(VK_ERROR_VALIDATION_FAILED_EXT), "VK_ERROR_VALIDATION_FAILED_EXT");
   // A code without a name still gives a printable text, so callers can put the result into a
   // message unchecked.
   EXPECT_STREQ(VkResultName(VkResult(-12345)), "VK_RESULT_UNKNOWN");
   EXPECT_TRUE(VkPresentNeedsRecreate(VK_ERROR_OUT_OF_DATE_KHR));
   // Suboptimal is a success code in Vulkan, but the swapchain no longer matches the surface, so
   // it asks for a rebuild as well. A lost surface does not, since a new swapchain needs a surface
   // that still exists.
   EXPECT_TRUE(VkPresentNeedsRecreate(VK_SUBOPTIMAL_KHR));
   EXPECT_FALSE(VkPresentNeedsRecreate(VK_ERROR_SURFACE_LOST_KHR));
}

// The device-fault extension's two calls, faked: three addresses, one vendor info, three binary bytes.
struct FakeFault {
   // Static because Get is a plain function pointer. The value outlives a test, so whoever changes
   // it has to set it back.
   static inline VkResult infoResult = VK_SUCCESS;
   static VkResult VKAPI_CALL Get(VkDevice, VkDeviceFaultCountsEXT *counts, VkDeviceFaultInfoEXT *info)
   {
      // The count call, recognised by the null info, announces 40 addresses, more than the capture
      // takes.
      if(!info) { counts->addressInfoCount = 40; counts->vendorInfoCount = 1; counts->vendorBinarySize = 3; return VK_SUCCESS; }
      // Fails before writing anything, although the count call succeeded.
      if(infoResult != VK_SUCCESS) return infoResult;
      EXPECT_EQ(counts->addressInfoCount, 32u); // capped
      // Returns fewer entries than there was room for: 40 announced, 32 offered, 2 written. The
      // capture has to size its list by this last number.
      counts->addressInfoCount = 2;
      info->pAddressInfos[0].reportedAddress = 0x1000;
      std::snprintf(info->pVendorInfos[0].description, VK_MAX_DESCRIPTION_SIZE, "vendor");
      const unsigned char bytes[3] = {1, 2, 3};
      std::memcpy(info->pVendorBinaryData, bytes, 3);
      // The tab is there to check that driver text is cleaned as contexts are; the test expects a
      // space in its place.
      std::snprintf(info->description, VK_MAX_DESCRIPTION_SIZE, "page\tfault");
      return VK_SUCCESS;
   }
};

TEST_F(DeviceFault, captureReadsTheExtensionThroughItsTwoCalls)
{
   // Without the extension the capture is marked as not queried, and both results carry an error
   // instead of a success that was never obtained.
   VkDeviceFaultCapture absent;
   VkCaptureDeviceFaultInfo(absent);
   EXPECT_FALSE(absent.queried);
   EXPECT_EQ(absent.countResult, VK_ERROR_EXTENSION_NOT_PRESENT);
   EXPECT_EQ(absent.infoResult, VK_ERROR_EXTENSION_NOT_PRESENT);

   // The Vulkan entry points are global function pointers, so a test can replace them but must put
   // them back.
   const auto oldGet = vkGetDeviceFaultInfoEXT;
   const VkDevice oldDevice = VkLogicalDevice;
   vkGetDeviceFaultInfoEXT = FakeFault::Get;
   VkLogicalDevice = reinterpret_cast<VkDevice>(uintptr_t(0x10));
   VkDeviceCaps.deviceFault = VkDeviceCaps.deviceFaultVendorBinary = true;

   VkDeviceFaultCapture capture;
   VkCaptureDeviceFaultInfo(capture);
   EXPECT_TRUE(capture.queried);
   // Set because 40 addresses were announced and 32 is the most that is asked for.
   // reportedAddresses keeps the 40, while the list holds the 2 received.
   EXPECT_TRUE(capture.truncated);
   EXPECT_EQ(capture.reportedAddresses, 40u);
   EXPECT_EQ(capture.addresses.elms(), 2);
   EXPECT_EQ(capture.addresses[0].reportedAddress, 0x1000u);
   EXPECT_EQ(capture.vendorInfos.elms(), 1);
   EXPECT_EQ(capture.capturedVendorBytes, 3u);
   // The bytes 1, 2, 3 are printed last byte first.
   EXPECT_EQ(Text(capture.vendorPrefix), "030201");
   EXPECT_EQ(Text(capture.description), "page fault");

   // Now the count call succeeds and the second one fails. The lists sized for it must end up
   // empty, so that a report shows no blank entries as if they were data.
   FakeFault::infoResult = VK_ERROR_UNKNOWN;
   VkDeviceFaultCapture failed;
   VkCaptureDeviceFaultInfo(failed);
   EXPECT_EQ(failed.infoResult, VK_ERROR_UNKNOWN);
   EXPECT_EQ(failed.addresses.elms(), 0);
   EXPECT_EQ(failed.vendorInfos.elms(), 0);
   EXPECT_EQ(Text(failed.vendorPrefix), "");

   FakeFault::infoResult = VK_SUCCESS;
   VkDeviceCaps.deviceFault = VkDeviceCaps.deviceFaultVendorBinary = false;
   VkLogicalDevice = oldDevice;
   vkGetDeviceFaultInfoEXT = oldGet;
}

// Counts the calls that get through to the replaced entry points.
std::atomic<int> VulkanCalls{0};

TEST_F(DeviceFault, poisonedDeviceRefusesEveryCheckedCall)
{
   const EnvVar out("TG_VK_DEVICE_FAULT_OUT", (folder / "fault.json").c_str());
   // A success passes through the gate: it returns true and leaves the device usable.
   EXPECT_TRUE(VulkanDeviceFault(VK_SUCCESS, "frame/x"));
   EXPECT_FALSE(VkDevicePoisoned);

   Fixture::LogLines log;
   // VK_TIMEOUT is not an error code in Vulkan, yet the gate treats it as a fault and poisons the
   // device. The false makes the fault non-fatal, so the process goes on and the effects can be
   // checked.
   EXPECT_FALSE(VulkanDeviceFault(VK_TIMEOUT, "submit-worker/vkQueuePresentKHR", false, 1, 0));
   EXPECT_TRUE(VkDevicePoisoned);
   // State 2 means that the report is finished; 1 stands for one still being written.
   EXPECT_EQ(VkDeviceFaultReportState, 2);
   EXPECT_TRUE(std::filesystem::exists(folder / "fault.json"));
   EXPECT_EQ(log.count("[VulkanDeviceFault] fatal result=VK_TIMEOUT (2) context=submit-worker/vkQueuePresentKHR frame_slot=1 image_index=0 "
                       "extension=0 addresses=0 vendor_infos=0 device_local=unavailable artifact="), 1u);

   const auto submit = vkQueueSubmit; const auto queueIdle = vkQueueWaitIdle; const auto deviceIdle = vkDeviceWaitIdle;
   const auto waitFences = vkWaitForFences; const auto resetFences = vkResetFences;
   // The replacements succeed and count, so a false from a checked call below can come just from
   // the poisoned state.
   vkQueueSubmit = [](VkQueue, uint32_t, const VkSubmitInfo *, VkFence) { ++VulkanCalls; return VK_SUCCESS; };
   vkQueueWaitIdle = [](VkQueue) { ++VulkanCalls; return VK_SUCCESS; };
   vkDeviceWaitIdle = [](VkDevice) { ++VulkanCalls; return VK_SUCCESS; };
   vkWaitForFences = [](VkDevice, uint32_t, const VkFence *, VkBool32, uint64_t) { ++VulkanCalls; return VK_SUCCESS; };
   vkResetFences = [](VkDevice, uint32_t, const VkFence *) { ++VulkanCalls; return VK_SUCCESS; };
   const VkSubmitInfo info = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   VkFence fence = VK_NULL_HANDLE;
   EXPECT_FALSE(VkLeaveBreadcrumb("frame/x"));
   EXPECT_FALSE(VkCheckedQueueSubmit(info, VK_NULL_HANDLE, "frame/vkQueueSubmit", 0, 0));
   EXPECT_FALSE(VkCheckedQueueWaitIdle("frame/vkQueueWaitIdle", 0, 0));
   EXPECT_FALSE(VkCheckedDeviceWaitIdle("pre-shutdown/vkDeviceWaitIdle"));
   EXPECT_FALSE(VkCheckedWaitForFences(1, &fence, "frame/vkWaitForFences", 0, 0));
   EXPECT_FALSE(VkCheckedResetFrameFence(&fence));
   EXPECT_EQ(VulkanCalls, 0);
   // The refused breadcrumb was not recorded, so the records keep describing the time before the
   // fault.
   EXPECT_EQ(VkMainBreadcrumbRing.total, 0u);

   // A second non-fatal fault neither waits nor writes.
   const auto start = std::chrono::steady_clock::now();
   EXPECT_FALSE(VulkanDeviceFault(VK_ERROR_DEVICE_LOST, "frame/again", false));
   // Well below the 2000 ms that a fatal fault may wait for another thread's report.
   EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
   EXPECT_EQ(log.count("[VulkanDeviceFault] fatal"), 1u);

   // The reset lifts the poison while the replacements are still in place, so the same call now
   // reaches Vulkan once.
   VkResetDeviceState();
   EXPECT_TRUE(VkCheckedQueueWaitIdle("frame/vkQueueWaitIdle", 0, 0));
   EXPECT_EQ(VulkanCalls, 1);
   vkQueueSubmit = submit; vkQueueWaitIdle = queueIdle; vkDeviceWaitIdle = deviceIdle; vkWaitForFences = waitFences; vkResetFences = resetFences;
}

TEST_F(DeviceFault, fatalFaultWaitsAtMostTwoSecondsForAnotherThreadsReport)
{
   // The threadsafe style starts the test program afresh for the child instead of carrying on from
   // a fork, which suits a test that starts threads.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   EXPECT_EXIT({
      Fixture::FatalTextToStderr();
      LogHook = [](const Str &line) { std::fprintf(stderr, "%s\n", ToUTF8(line).data()); };
      VkDeviceFaultReportState = 1;        // another thread is writing and never finishes
      const auto start = std::chrono::steady_clock::now();
      std::thread([start] {
         // A watchdog: if the wait had no end, the child would leave with code 3 after 4 s, and
         // the test would fail on the exit code instead of hanging.
         std::this_thread::sleep_for(std::chrono::milliseconds(4000));
         std::fprintf(stderr, "waited too long %lld\n", (long long)(std::chrono::steady_clock::now() - start).count());
         std::_Exit(3);
      }).detach();
      VulkanDeviceFault(VK_ERROR_DEVICE_LOST, "frame/vkQueueSubmit", true, 0, 1);
   }, ::testing::ExitedWithCode(255),
      "report completion timed out after 2000 ms; forcing process termination\n(.|\n)*"
      "Vulkan critical operation failed: frame/vkQueueSubmit returned VK_ERROR_DEVICE_LOST \\(-4\\)\\.\n"
      "The logical device is poisoned; no further GPU submissions will be made\\.");
}

TEST_F(DeviceFault, reportPathFollowsTheVariables)
{
   // The fallback path is built from the program's folder, so the test needs a known one.
   App.exe = FromUTF8("/opt/game/bin/display_tests");
   const std::string pidFile = "/opt/game/bin/vulkan-device-fault-" + std::to_string(getpid()) + ".json";
   struct Case { const char *out, *profile, *quit; std::string expected; };
   // The first usable variable wins. The explicit path is taken whole, the other two lend just
   // their folder: /p/run/profile.csv gives /p/run/vulkan-device-fault.json. An empty value counts
   // as unset, and one without a folder, such as profile.csv or 1, is passed over. The last resort
   // has the process id in its name, so that processes do not overwrite each other's report.
   const Case cases[] = {
      {"/x/y/report one.json", "/p/q.csv", nullptr, "/x/y/report one.json"},
      {nullptr, "/p/run/profile.csv", "/q/r", "/p/run/vulkan-device-fault.json"},
      {"", "", "/q/r/quit.flag", "/q/r/vulkan-device-fault.json"},
      {nullptr, "profile.csv", "1", pidFile},
      {nullptr, nullptr, nullptr, pidFile},
   };
   for(const Case &c : cases)
   {
      // All three are set or unset for each case, so variables from the surrounding shell cannot
      // change the outcome.
      const EnvVar out("TG_VK_DEVICE_FAULT_OUT", c.out), profile("TG_VK_RG_PROFILE_OUT", c.profile), quit("TG_AUTO_QUIT", c.quit);
      EXPECT_EQ(Text(VkDeviceFaultPath()), c.expected);
   }
   App.exe.del();
}

TEST_F(DeviceFault, snapshotNeverWaitsForTheDeferredLock)
{
   // With the lock free the counts are real zeros, even though the memory figures are unavailable.
   VkMemorySnapshot free;
   free.capture();
   EXPECT_EQ(free.deferredImages, 0);
   EXPECT_EQ(free.deferredBuffers, 0);
   EXPECT_FALSE(free.available);               // no device

   std::atomic<bool> held{false}, done{false};
   std::thread holder([&] {
      // Held by another thread until done is set, and done is set after capture returns. A capture
      // that waited for the lock would therefore hang the test here.
      const ScopedSyncLock guard(VkDeferredDeletionLock);
      held = true;
      while(!done) std::this_thread::sleep_for(std::chrono::milliseconds(1));
   });
   while(!held) std::this_thread::yield();
   VkMemorySnapshot busy;
   busy.capture();
   done = true;
   holder.join();
   // -1 means unknown, which keeps a count that could not be read apart from an empty queue.
   EXPECT_EQ(busy.deferredImages, -1);
   EXPECT_EQ(busy.deferredBuffers, -1);
}

TEST_F(DeviceFault, reportEscapesAndOrdersItsKeys)
{
   ASSERT_TRUE(VkLeaveBreadcrumb("frame/first", 0, 0));
   ASSERT_TRUE(VkLeaveBreadcrumb("frame/second", 1, 1));
   VkDeviceFaultCapture capture;
   capture.vendorPrefix = "030201";
   VkDeviceIdentity identity;
   VkMemorySnapshot memory;
   memory.capture();
   const Str path = FromUTF8((folder / "sub/dir/report.json").c_str());
   // sub/dir does not exist yet, so the writer has to create the folders. It returns the path it
   // wrote, and an empty text on failure.
   ASSERT_EQ(Text(VkWriteDeviceFaultReport(path, VK_ERROR_DEVICE_LOST, Str8("a\"b\\c"), 0, 1, capture, identity, memory, true)), folder / "sub/dir/report.json");
   std::ifstream in(folder / "sub/dir/report.json");
   const std::string text((std::istreambuf_iterator<char>(in)), {});
   // Compares the raw text, because a parsed document would no longer show how the quote and the
   // backslash were escaped.
   EXPECT_NE(text.find("{\"schema\":\"tallgrim.vulkan.device_fault/3\",\"complete\":true,\"selftest\":true,\"result\":{\"code\":-4,\"name\":\"VK_ERROR_DEVICE_LOST\"},\"context\":\"a\\\"b\\\\c\""), std::string::npos) << text;
   // ordered_json keeps the keys as they stand in the file; the plain json type would sort them
   // and hide a changed order.
   const auto json = nlohmann::ordered_json::parse(text);
   std::vector<std::string> keys;
   for(auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
   EXPECT_EQ(keys, (std::vector<std::string>{"schema", "complete", "selftest", "result", "context", "thread_id", "frame_slot", "image_index",
                                              "device", "memory", "device_fault", "limits", "breadcrumb_total", "breadcrumb_utility_total",
                                              "breadcrumbs", "breadcrumbs_utility", "flight_recorder"}));
   EXPECT_EQ(json["breadcrumbs"][0]["context"], "frame/second"); // newest first
   EXPECT_EQ(json["memory"]["deferred_delete_images"], 0);
   EXPECT_EQ(json["device_fault"]["vendor_binary_prefix_hex"], "030201");

   // The result includes the enclosing quotes. The tab turns into a space as in a context, while
   // quotes are kept and escaped.
   EXPECT_EQ(Text(VkWriteJsonText("tab\there \"q\"")), "\"tab here \\\"q\\\"\"");
   // A path under a file cannot be written: empty, and nothing left behind.
   const Str blocked = FromUTF8((folder / "sub/dir/report.json/x.json").c_str());
   EXPECT_EQ(Text(VkWriteDeviceFaultReport(blocked, VK_ERROR_DEVICE_LOST, Str8("x"), 0, 1, capture, identity, memory, false)), "");
}

TEST_F(DeviceFault, flightRecorderRingsAndSubmissionTags)
{
   // Invented handles; the recorder is expected to keep them as plain numbers to compare, as the
   // 0xB0 check at the end does.
   const VkCommandBuffer a = reinterpret_cast<VkCommandBuffer>(uintptr_t(0xA0)), b = reinterpret_cast<VkCommandBuffer>(uintptr_t(0xB0));
   {
      const ScopedSyncLock guard(VkFlightRecorderLock);
      // One more than the 128 the ring holds, so event 129 sits at index 0 again. These belong to
      // b, carry epoch 0 and name slot 2, for which there is no frame entry.
      for(int i = 0; i < 129; i++) VkFlightRecorder.add(VkFlightRecorder.main, "filler", 0, b, 7, 2, -1);
      EXPECT_EQ(VkFlightRecorder.main.count, 128);
      EXPECT_EQ(VkFlightRecorder.main.total, 129u);
      EXPECT_EQ(VkFlightRecorder.main.records[0].sequence, 129u);
      EXPECT_FALSE(VkFlightRecorder.frames[0].valid || VkFlightRecorder.frames[1].valid); // slot 2 touches no frame
      // Same buffer as the events below, but added before COMMAND_BEGIN and without a slot, so it
      // must neither mark a frame nor get the later ordinal.
      VkFlightRecorder.add(VkFlightRecorder.main, "pass", 0, a, 9, -1, -1);
      EXPECT_FALSE(VkFlightRecorder.frames[0].valid || VkFlightRecorder.frames[1].valid);
      // Opens epoch 5 for this buffer. With slot 0 it is also the first event to fill a frame
      // entry.
      VkFlightRecorder.add(VkFlightRecorder.main, "COMMAND_BEGIN", 5, a, 9, 0, 1);
      VkFlightRecorder.add(VkFlightRecorder.main, "pass", 0, a, 9, 0, 1);
   }
   VkCommandBuffer buffers[] = {a};
   VkSubmitInfo info = VkInfo<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
   info.commandBufferCount = 1;
   info.pCommandBuffers = buffers;
   // Adds its own event to the ring and tags the buffer's earlier ones, going back as far as
   // COMMAND_BEGIN. The returned number is that event's sequence, here 129 + 3 + 1 = 133.
   const ULong sequence = VkFlightRecordSubmission(VK_NULL_HANDLE, &info, 0, 1, nullptr, false);

   const ScopedSyncLock guard(VkFlightRecorderLock);
   const VkFlightEvent &submission = *VkFlightRecorder.main.newest(0);
   EXPECT_EQ(submission.sequence, sequence);
   EXPECT_STREQ(submission.pass, "vkQueueSubmit");
   EXPECT_STREQ(submission.graph, "Vulkan");
   // Not passed in by the caller: the epoch is taken from the events recorded for the submitted
   // buffer.
   EXPECT_EQ(submission.commandEpoch, 5u);
   EXPECT_EQ(submission.submissionOrdinal, 1u);
   EXPECT_EQ(VkFlightRecorder.main.newest(1)->submissionOrdinal, 1u); // after the command_begin
   EXPECT_EQ(VkFlightRecorder.main.newest(2)->submissionOrdinal, 1u); // the command_begin itself
   EXPECT_EQ(VkFlightRecorder.main.newest(3)->submissionOrdinal, 0u); // before it
   EXPECT_EQ(VkFlightRecorder.frames[0].logicalFrame, 9);
   EXPECT_EQ(VkFlightRecorder.frames[0].firstSubmission, 1u);
   EXPECT_EQ(VkFlightRecorder.frames[0].commandEpoch, 5u);

   // No command_begin for b: every untagged event of b takes the ordinal; a utility submission tags nothing.
   buffers[0] = b;
   VkFlightRecordSubmission(VK_NULL_HANDLE, &info, 1, 0, "one-shot-transfer/vkQueueSubmit", true);
   EXPECT_EQ(VkFlightRecorder.utility.total, 1u);
   // Index 5 still holds one of b's fillers, since the events so far ended at index 4. Its ordinal
   // of 0 shows that the utility submission left it alone.
   EXPECT_EQ(VkFlightRecorder.main.records[5].submissionOrdinal, 0u);
   VkFlightRecordSubmission(VK_NULL_HANDLE, &info, 1, 0, "frame/vkQueueSubmit", false);
   for(Int i = 0; i < VkFlightRecorder.main.count; i++)
   {
      const VkFlightEvent &event = VkFlightRecorder.main.records[i];
      // The ordinal is 3 because the utility submission used up 2 without tagging anything. The
      // submission's own event is left out, as the check is about the events it tagged.
      if(event.commandBuffer == 0xB0 && !Equal(event.stage, "submission")) { ASSERT_EQ(event.submissionOrdinal, 3u) << i; }
   }
}

// The async switches are read once per process: this case runs in a process of its own (its ctest
// entry sets TG_TEST_ASYNC_APART), where nothing read them before.
class DeviceFaultAsyncApart : public DeviceFault {};

TEST_F(DeviceFaultAsyncApart, asyncSwitches)
{
   // In the shared process an earlier test may already have caused the switches to be read, and
   // the values set below would then have no effect.
   if(!std::getenv("TG_TEST_ASYNC_APART")) GTEST_SKIP() << "runs in a process of its own";
   EXPECT_TRUE(VkAsyncPassTokensSelectFog("Fog;ALL"));
   // Space, comma and bar separate tokens as the semicolon does, and case does not matter.
   EXPECT_TRUE(VkAsyncPassTokensSelectFog(" ,|volumetric-FOG"));
   // Tokens are compared whole, so fogg is not fog, and the empty ones between semicolons select
   // nothing.
   EXPECT_FALSE(VkAsyncPassTokensSelectFog("fogg;smoke;;"));
   EXPECT_FALSE(VkAsyncPassTokensSelectFog(nullptr));

   {
      // Set before the first query in this process, because that query fixes the values.
      const EnvVar passes("TG_VK_ASYNC_PASSES", "Fog;ALL"), compute("TG_VK_ASYNC_COMPUTE", "1"), force("TG_VK_ASYNC_FOG_FORCE", "1");
      Fixture::LogLines log;
      EXPECT_TRUE(VkAsyncPassesEnabled());
      // Asked twice on purpose: the answer must hold while the log line appears once.
      EXPECT_TRUE(VkAsyncPassesEnabled());
      EXPECT_EQ(log.count("[AsyncCompute] scheduled pass batches enabled: fog"), 1u);
      EXPECT_FALSE(VkAsyncFogForceEffective());
      EXPECT_FALSE(VkAsyncFogForceEffective());
      EXPECT_EQ(log.count("[AsyncCompute][fog] TG_VK_ASYNC_FOG_FORCE ignored outside an exact qualification route row"), 1u);

      // Requested, but no compute family apart from graphics: nothing is shared.
      VkComputeFamily = -1;
      EXPECT_TRUE(VkAsyncComputeRequested());
      EXPECT_FALSE(VkAsyncComputeActive());
      VkSetConcurrentScope(true);
      // The structure is reused below; a refusal must leave its sharing mode exclusive.
      VkImageCreateInfo image = VkInfo<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
      EXPECT_FALSE(VkApplyAsyncConcurrentSharing(image));
      EXPECT_EQ(image.sharingMode, VK_SHARING_MODE_EXCLUSIVE);

      // With one, a concurrent scope shares the image between both families.
      const VkSemaphore oldTimeline = VkTimelineSemaphore;
      // An invented handle that makes the timeline look present; together with two different
      // families this lets sharing take effect.
      VkTimelineSemaphore = reinterpret_cast<VkSemaphore>(uintptr_t(0x5));
      VkGraphicsFamily = 0;
      VkComputeFamily = 1;
      EXPECT_TRUE(VkApplyAsyncConcurrentSharing(image));
      EXPECT_EQ(image.sharingMode, VK_SHARING_MODE_CONCURRENT);
      ASSERT_EQ(image.queueFamilyIndexCount, 2u);
      EXPECT_EQ(image.pQueueFamilyIndices[1], 1u);
      // Counts the images that were really shared; the refused attempt above added nothing.
      EXPECT_EQ(VkConcurrentImageCount, 1u);
      VkSetConcurrentScope(false);
      EXPECT_FALSE(VkApplyAsyncConcurrentSharing(image)); // no profiling run outside a scope

      VkAsyncSubmitCostMs = 2.0;
      // The extra cost is three times the measured cost of one submission: 3 * 2.0 = 6.0.
      EXPECT_DOUBLE_EQ(VkAsyncExtraSubmitCostMs(), 6.0);
      VkArmAsyncComputeWait();
      EXPECT_FALSE(VkAsyncComputeWait.armed); // no compute value was ever signalled
      // Put back before the shutdown below, so that it does not meet the invented handle.
      VkTimelineSemaphore = oldTimeline;
      VkComputeFamily = -1;
   }
   // Called after the block has restored the variables. The shutdown drops the remembered
   // switches, the image count and the measured cost, so the next query looks at the environment
   // again.
   VkAsyncComputeShutdown();
   EXPECT_EQ(VkConcurrentImageCount, 0u);
   EXPECT_EQ(VkAsyncExtraSubmitCostMs(), 0.0);
   EXPECT_FALSE(VkAsyncComputeRequested()); // read again, now unset
}

} // namespace
} // namespace TG
