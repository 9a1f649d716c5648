/*
 * Turns one fault into a JSON document and puts it on disk. The caller fills a VkMemorySnapshot,
 * picks a path with VkDeviceFaultPath and hands both to VkWriteDeviceFaultReport. That function
 * copies the breadcrumb rings and the flight recorder under their own locks, one after the other,
 * and formats from the copies with neither lock held. The text grows in one string, with small
 * Json helpers tracking the commas of an object, and is written out once the whole document is
 * built.
 */
#include "Graphics/Display/DeviceFaultReport.h"

#include "Application/Application.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FlightRecorder.h"
#include "Graphics/Display/FrameSlots.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <string>
#include <vector>

namespace TG {

namespace {

// Also bounds the index into budgets, so it must not exceed VK_MAX_MEMORY_HEAPS.
constexpr UInt MaxHeaps = 16;

// The document is ASCII: texts are escaped here or sanitised before.
void JsonWriteString(std::string &out, CChar8 *text)
{
   static constexpr char Hex[] = "0123456789abcdef";
   out += '"';
   for(; text && *text; text++)
   {
      const Byte c = Byte(*text);
      switch(c)
      {
         case '"' : out += "\\\""; break;
         case '\\': out += "\\\\"; break;
         case 8   : out += "\\b"; break;
         case 9   : out += "\\t"; break;
         case 10  : out += "\\n"; break;
         case 12  : out += "\\f"; break;
         case 13  : out += "\\r"; break;
         default:
            if(c < 32) { out += "\\u00"; out += Hex[c >> 4]; out += Hex[c & 15]; }
            else out += char(c);
      }
   }
   out += '"';
}

// Cleans before escaping, so the 192-byte limit counts source bytes: 192 quote marks still give
// 386 characters with their escapes and the outer quotes.
void JsonText(std::string &out, CChar8 *text) { const Str8 clean = VkSanitizeContext(text); JsonWriteString(out, clean.data()); }

struct Json {                              // key-value writer: commas between members
   std::string &out;
   Bool first = true;
   // Writes no value: the caller must append exactly one after it. The braces are the caller's
   // too, and a nested object needs a Json of its own, or its first member would get a comma.
   Json &key(CChar8 *name) { if(!first) out += ','; first = false; JsonWriteString(out, name); out += ':'; return *this; }
   Json &num (CChar8 *name, ULong v) { key(name); out += std::to_string(v); return *this; }
   // For fields that can be negative, such as a slot of -1, which num would print as a huge
   // positive number.
   Json &snum(CChar8 *name, Long v) { key(name); out += std::to_string(v); return *this; }
   Json &flag(CChar8 *name, Bool v) { key(name); out += v ? "true" : "false"; return *this; }
   Json &text(CChar8 *name, CChar8 *v) { key(name); JsonText(out, v); return *this; }
};

std::string Utf8(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }

std::string DirectoryOf(const std::string &path) // without the trailing separator; "" for none
{
   const size_t at = path.find_last_of("/\\");
   return at == std::string::npos ? std::string() : path.substr(0, at);
}

void BreadcrumbArray(std::string &out, const VkBreadcrumbRing &ring) // newest first
{
   out += '[';
   for(Int i = 0; i < ring.count; i++)
   {
      // write is one past the newest record. With capacity 16 and write 1, i = 0 reads record 0
      // and i = 1 reads (1 - 1 - 1 + 32) % 16 = 15. The added capacity keeps the left side from
      // going negative, where % would give a negative index.
      const VkBreadcrumb &b = ring.records[(ring.write - 1 - i + ring.capacity * 2) % ring.capacity];
      if(i) out += ',';
      out += '{';
      Json{out}.num("sequence", b.sequence).num("thread_id", b.thread).snum("frame_slot", b.slot).snum("image_index", b.image).text("context", b.context.data());
      out += '}';
   }
   out += ']';
}

void EventObject(std::string &out, const VkFlightEvent &e)
{
   out += '{';
   Json j{out};
   j.num("sequence", e.sequence).num("thread_id", e.thread).text("stage", e.stage).text("queue", e.queue).num("logical_frame", e.logicalFrame)
    .snum("frame_slot", e.slot).snum("image_index", e.image).num("command_epoch", e.commandEpoch).num("command_buffer", e.commandBuffer)
    .num("submission_ordinal", e.submissionOrdinal).num("pass_token", e.passToken).num("graph_pass_serial", e.graphPassSerial)
    .text("graph", e.graph).text("pass", e.pass).num("pipeline_identity", e.pipelineIdentity).flag("recorded", e.recorded)
    .snum("result", e.result).num("resource_total", e.resourceTotal).flag("resources_truncated", e.resourceCount < e.resourceTotal);
   j.key("resources");
   out += '[';
   // Stops at 4 even if the stored count is larger; resource_total and resources_truncated above
   // tell the reader how the stored list compares with the full number.
   for(Int i = 0; i < std::min<Int>(e.resourceCount, 4); i++)
   {
      const VkFlightResource &r = e.resources[i];
      if(i) out += ',';
      out += '{';
      Json{out}.text("kind", r.kind == 1 ? "image" : "buffer").text("name", r.name).num("handle", r.handle).num("identity", r.identity)
               .num("access", r.access).num("bytes", r.bytes).num("offset", r.offset).num("range", r.range).num("base_mip", r.baseMip)
               .num("mip_count", r.mipCount).num("base_layer", r.baseLayer).num("layer_count", r.layerCount);
      out += '}';
   }
   out += "]}";
}

// Copies the events, so the result stays valid once the lock is released; the caller must hold
// VkFlightRecorderLock. The order is the opposite of BreadcrumbArray's.
std::vector<VkFlightEvent> OldestFirst(const VkFlightRing &ring)
{
   std::vector<VkFlightEvent> events;
   for(Int i = ring.count - 1; i >= 0; i--) events.push_back(*ring.newest(i));
   return events;
}

} // namespace

// The deferred counts are asked for before the handles are checked, so they can be filled in even
// when available stays false.
void VkMemorySnapshot::capture()
{
   *this = {};
   (void)VkDeferredCounts(deferredImages, deferredBuffers);
   if(!VkLogicalDevice || !VkAllocator || !VkPhysicalDeviceHandle) return;
   VmaBudget budgets[VK_MAX_MEMORY_HEAPS] = {};
   vmaGetHeapBudgets(VkAllocator, budgets);
   VkPhysicalDeviceMemoryProperties properties{};
   vkGetPhysicalDeviceMemoryProperties(VkPhysicalDeviceHandle, &properties);
   available = true;
   budgetExtension = VkDeviceCaps.memoryBudget;
   for(UInt i = 0; i < std::min(properties.memoryHeapCount, MaxHeaps); i++)
   {
      Heap &heap = heaps.New();
      heap.index = i;
      heap.flags = properties.memoryHeaps[i].flags;
      heap.deviceLocal = heap.flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
      heap.size = properties.memoryHeaps[i].size;
      // A budget of 0 would make any usage look excessive, so the heap's size takes its place.
      heap.budget = budgets[i].budget ? budgets[i].budget : heap.size;
      heap.usage = budgets[i].usage;
      heap.blockBytes = budgets[i].statistics.blockBytes;
      heap.allocationBytes = budgets[i].statistics.allocationBytes;
      heap.blocks = budgets[i].statistics.blockCount;
      heap.allocations = budgets[i].statistics.allocationCount;
      // Other heaps are listed but left out of the totals. Heaps of 8 GiB local, 16 GiB host and
      // 256 MiB local, with budgets equal to their sizes, give a total budget of 8448 MiB.
      if(!heap.deviceLocal) continue;
      usage += heap.usage;
      budget += heap.budget;
      blockBytes += heap.blockBytes;
      allocationBytes += heap.allocationBytes;
      blocks += heap.blocks;
      allocations += heap.allocations;
   }
}

// Tries its sources in order: a full path from TG_VK_DEVICE_FAULT_OUT, then the folder part of
// either other variable, then the executable's folder. An empty variable counts as unset.
Str VkDeviceFaultPath()
{
   if(CChar8 *out = Platform::GetEnv("TG_VK_DEVICE_FAULT_OUT"); out && *out) return FromUTF8(out);
   for(CChar8 *name : {"TG_VK_RG_PROFILE_OUT", "TG_AUTO_QUIT"})
   {
      CChar8 *value = Platform::GetEnv(name);
      if(!value || !*value) continue;
      // A value with no separator, such as 5, names no folder and falls through to the next
      // source.
      const std::string folder = DirectoryOf(value);
      if(!folder.empty()) return FromUTF8((folder + "/vulkan-device-fault.json").c_str());
   }
   const std::string folder = DirectoryOf(Utf8(App.exe));
   // The process id keeps apart the reports of programs running from the same folder.
   const std::string file = "vulkan-device-fault-" + std::to_string(Platform::CurrentProcessId()) + ".json";
   return FromUTF8((folder.empty() ? file : folder + "/" + file).c_str());
}

Str8 VkWriteJsonText(CChar8 *text)
{
   std::string out;
   JsonText(out, text);
   return Str8(out.c_str());
}

Str VkWriteDeviceFaultReport(const Str &path, VkResult result, const Str8 &context, Int slot, Int image,
                             const VkDeviceFaultCapture &capture, const VkDeviceIdentity &identity,
                             const VkMemorySnapshot &memory, Bool selfTest)
{
   VkBreadcrumbRing mainCrumbs, utilityCrumbs;
   std::vector<VkBreadcrumb> crumbCopies[2];
   {
      // Held just for the copying, so threads leaving breadcrumbs are not stalled by the
      // formatting and disk work.
      const ScopedSyncLock guard(VkBreadcrumbLock);
      for(Int r = 0; r < 2; r++)
      {
         const VkBreadcrumbRing &ring = r ? VkUtilityBreadcrumbRing : VkMainBreadcrumbRing;
         VkBreadcrumbRing &copy = r ? utilityCrumbs : mainCrumbs;
         crumbCopies[r].resize(size_t(ring.capacity));
         // Copies the full capacity, unused records too, so that write and count stay valid for
         // the copy.
         for(Int i = 0; i < ring.capacity; i++) crumbCopies[r][size_t(i)] = ring.records[i];
         // This also copies the pointer to the live records, so the next line must redirect it;
         // otherwise BreadcrumbArray would read them without the lock.
         copy = ring;
         copy.records = crumbCopies[r].data();
      }
   }
   std::vector<VkFlightEvent> events, utilityEvents;
   ULong eventTotal, utilityTotal;
   std::vector<VkFlightFrame> frames;
   {
      // Taken after the breadcrumb lock is released, so the two are not held together here and
      // their order can't cause a deadlock.
      const ScopedSyncLock guard(VkFlightRecorderLock);
      events = OldestFirst(VkFlightRecorder.main);
      utilityEvents = OldestFirst(VkFlightRecorder.utility);
      eventTotal = VkFlightRecorder.main.total;
      utilityTotal = VkFlightRecorder.utility.total;
      for(Int s = 1; s >= 0; s--) if(VkFlightRecorder.frames[s].valid) frames.push_back(VkFlightRecorder.frames[s]);
   }
   // Newest frame first, compared as unsigned so that the order survives a step past the Int
   // maximum: -2147483648 counts as 2147483648, above 2147483647. Frames with equal numbers keep
   // slot 1 ahead of slot 0.
   std::stable_sort(frames.begin(), frames.end(), [](const VkFlightFrame &a, const VkFlightFrame &b) { return UInt(a.logicalFrame) > UInt(b.logicalFrame); });

   std::string out;
   out += "{\"schema\":\"tallgrim.vulkan.device_fault/3\",\"complete\":true";
   // Starts with first false because the line above has already written members, so the next key
   // needs a comma.
   Json top{out, false};
   top.flag("selftest", selfTest);
   top.key("result"); out += '{'; Json{out}.snum("code", Int(result)).text("name", VkResultName(result)); out += '}';
   top.text("context", context.data()).num("thread_id", Platform::CurrentThreadId()).snum("frame_slot", slot).snum("image_index", image);
   top.key("device"); out += '{';
   Json{out}.flag("available", identity.available).text("name", identity.name.data()).num("vendor_id", identity.vendorId).num("device_id", identity.deviceId)
            .num("device_type", identity.deviceType).num("driver_version", identity.driverVersion).num("api_version", identity.apiVersion);
   out += '}';
   top.key("memory"); out += '{';
   {
      Json m{out};
      m.flag("available", memory.available).flag("budget_extension", memory.budgetExtension).num("device_local_usage", memory.usage)
       .num("device_local_budget", memory.budget).num("device_local_block_bytes", memory.blockBytes).num("device_local_allocation_bytes", memory.allocationBytes)
       .num("device_local_blocks", memory.blocks).num("device_local_allocations", memory.allocations)
       .snum("deferred_delete_images", memory.deferredImages).snum("deferred_delete_buffers", memory.deferredBuffers);
      m.key("heaps"); out += '[';
      for(Int i = 0; i < memory.heaps.elms(); i++)
      {
         const VkMemorySnapshot::Heap &h = memory.heaps[i];
         if(i) out += ',';
         out += '{';
         Json{out}.num("index", h.index).num("flags", h.flags).flag("device_local", h.deviceLocal).num("size", h.size).num("budget", h.budget)
                  .num("usage", h.usage).num("block_bytes", h.blockBytes).num("allocation_bytes", h.allocationBytes).num("blocks", h.blocks)
                  .num("allocations", h.allocations);
         out += '}';
      }
      out += "]}";
   }
   top.key("device_fault"); out += '{';
   {
      Json f{out};
      // When attempted is false, both results still hold their default,
      // VK_ERROR_EXTENSION_NOT_PRESENT; info_result also keeps it when the count query failed.
      f.flag("extension_enabled", VkDeviceCaps.deviceFault).flag("vendor_binary_enabled", VkDeviceCaps.deviceFaultVendorBinary)
       .flag("attempted", capture.queried).snum("count_result", capture.countResult).snum("info_result", capture.infoResult)
       .flag("truncated", capture.truncated).text("description", capture.description.data())
       .num("reported_address_count", capture.reportedAddresses).num("reported_vendor_info_count", capture.reportedVendorInfos)
       .num("reported_vendor_binary_bytes", capture.reportedVendorBinary).num("captured_vendor_binary_bytes", capture.capturedVendorBytes)
       .text("vendor_binary_prefix_hex", capture.vendorPrefix.data());
      // Lists what was captured, which can be shorter than the reported count above: 40 reported
      // addresses leave at most 32 here.
      f.key("addresses"); out += '[';
      for(Int i = 0; i < capture.addresses.elms(); i++)
      {
         const VkDeviceFaultAddressInfoEXT &a = capture.addresses[i];
         if(i) out += ',';
         out += '{'; Json{out}.snum("type", Int(a.addressType)).num("reported_address", a.reportedAddress).num("precision", a.addressPrecision); out += '}';
      }
      out += ']';
      f.key("vendor_infos"); out += '[';
      for(Int i = 0; i < capture.vendorInfos.elms(); i++)
      {
         const VkDeviceFaultVendorInfoEXT &v = capture.vendorInfos[i];
         if(i) out += ',';
         out += '{'; Json{out}.text("description", v.description).num("fault_code", v.vendorFaultCode).num("fault_data", v.vendorFaultData); out += '}';
      }
      out += "]}";
   }
   top.key("limits");
   // Literal numbers, not taken from the constants: a change to the breadcrumb ring sizes, the
   // caps in DeviceFault.cpp or the recorder's sizes needs a matching change here.
   out += "{\"breadcrumbs\":16,\"text_bytes\":192,\"addresses\":32,\"vendor_infos\":32,\"vendor_binary_bytes\":262144,"
          "\"vendor_binary_prefix_bytes\":64,\"utility_breadcrumbs\":8,\"flight_events\":128,\"utility_flight_events\":32,"
          "\"flight_resources_per_event\":4}";
   // A total above the array's length shows overwritten entries: 40 with 16 listed means the
   // oldest 24 are gone.
   top.num("breadcrumb_total", mainCrumbs.total).num("breadcrumb_utility_total", utilityCrumbs.total);
   top.key("breadcrumbs"); BreadcrumbArray(out, mainCrumbs);
   top.key("breadcrumbs_utility"); BreadcrumbArray(out, utilityCrumbs);
   top.key("flight_recorder"); out += '{';
   {
      Json r{out};
      r.num("event_total", eventTotal).num("event_utility_total", utilityTotal);
      r.key("events"); out += '[';
      for(size_t i = 0; i < events.size(); i++) { if(i) out += ','; EventObject(out, events[i]); }
      out += ']';
      r.key("events_utility"); out += '[';
      for(size_t i = 0; i < utilityEvents.size(); i++) { if(i) out += ','; EventObject(out, utilityEvents[i]); }
      out += ']';
      r.key("frames"); out += '[';
      for(size_t i = 0; i < frames.size(); i++)
      {
         const VkFlightFrame &fr = frames[i];
         if(i) out += ',';
         out += '{';
         // After the sort, index 0 is the newest valid frame; it is called current whether or not
         // it is still in flight.
         Json{out}.text("relation", i ? "prior" : "current").snum("logical_frame", fr.logicalFrame).snum("frame_slot", fr.slot)
                  .snum("image_index", fr.image).flag("in_flight", fr.inFlight).num("command_epoch", fr.commandEpoch)
                  .num("first_event", fr.firstEvent).num("last_event", fr.lastEvent).num("first_submission", fr.firstSubmission)
                  .num("last_submission", fr.lastSubmission);
         out += '}';
      }
      out += "]}";
   }
   out += '}';

   const std::string target = Utf8(path);
   const std::string folder = DirectoryOf(target);
   if(!folder.empty() && !CreateDirectories(FromUTF8(folder.c_str()))) return Str();
   File f;
   // The document is put in a memory file and rewound, so that SafeOverwrite gets it positioned at
   // the start.
   if(!f.writeMem(Long(out.size())) || !f.put(out.data(), Int(out.size())) || !f.setPos(0)) return Str();
   if(!SafeOverwrite(f, path, nullptr, nullptr, ProcessOverwriteSuffix())) return Str();
   return path;
}

} // namespace TG
