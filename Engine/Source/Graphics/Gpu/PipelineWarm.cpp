/*
 * Keeps the graphics states a run has drawn in a file beside the executable, so the next run can
 * build them early, and reads the environment switches of all pipeline profiles. VkPsoWarmLoad
 * accepts the file only as a whole and only for the same device and driver. During the run
 * VkPsoWarmRecord marks or adds drawn states, and VkPsoSaveWarm writes the list back. The list and
 * its counters are shared under VkPsoProfileLock, which is released for file reads and writes.
 */
#include "Graphics/Gpu/PipelineProfile.h"

#include "Application/Application.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Misc/Log.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/Sync.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

// Read these through VkPsoProfileSwitches, which fills them on first use.
VkPsoProfileSwitchValues VkPsoSwitches;
// Oldest first: loaded states, then those added by draws. VkPsoWarmRecord relies on this order
// when it makes room.
Memc<VkPsoState>         VkPsoWarmStates;

namespace {

Bool SwitchSet(CChar8 *text) { return text && TextToInt(text) != 0; }

// "set, not empty and not 0": the text that names a file
Bool NamesFile(CChar8 *text) { return text && *text && std::strcmp(text, "0"); }

} // namespace

namespace {

void ReadSwitches(VkPsoProfileSwitchValues &s)
{
   // An unset variable leaves the default of the switch in place.
   if(CChar8 *const warm = Platform::GetEnv("TG_VK_PSO_WARM")) s.warm = TextToInt(warm) != 0;
   s.warmSelfTest = SwitchSet(Platform::GetEnv("TG_VK_PSO_WARM_SELFTEST"));
   CChar8 *const manifest = Platform::GetEnv("TG_VK_PSO_MANIFEST");
   // Unset or empty text leaves the manifest on with no explicit path, "0" turns it off, and other
   // text turns it on and names the file.
   s.manifestOn = !manifest || std::strcmp(manifest, "0");
   s.manifestExplicit = NamesFile(manifest);
   if(s.manifestExplicit) s.manifestPath = Str(manifest);
   if(CChar8 *const out = Platform::GetEnv("TG_VK_PSO_MANIFEST_EXPORT"); NamesFile(out)) s.exportPath = Str(out);
   s.manifestSelfTest = SwitchSet(Platform::GetEnv("TG_VK_PSO_MANIFEST_SELFTEST"));
   if(CChar8 *const frames = Platform::GetEnv("TG_VK_PSO_MANIFEST_CRITICAL_FRAMES"))
   {
      const Int n = TextToInt(frames);
      // Negative numbers become 0 rather than wrapping to a huge unsigned count: "-5" gives 0.
      s.criticalFrames = n > 0 ? UInt(n) : 0;
   }
}

} // namespace

VkPsoProfileSwitchValues &VkPsoProfileSwitches()
{
   // The language makes other threads wait until this initialisation ends. ReadSwitches must not
   // call VkPsoProfileSwitches, as entering it again during the initialisation is undefined.
   static const Bool read = (ReadSwitches(VkPsoSwitches), true); // once, whichever thread comes first
   (void)read;
   return VkPsoSwitches;
}

Bool VkPsoWarmEnabled() { return VkPsoProfileSwitches().warm; }

Str VkPsoWarmPath() { return PathDirectory(App.exe) + "/vulkan_pipeline.warm"; }

namespace {

constexpr Char8 WarmMagic[8] = {'P', 'S', 'O', 'W', 'A', 'R', 'M', '1'};
// Raise the version or schema when the stored layout changes, so that older files fail the header
// check. A marker read in the opposite byte order comes out as 0x04030201 and fails too.
constexpr UInt  WarmVersion = 1, WarmSchema = 5, ByteOrderMarker = 0x01020304;

// VkPsoWarmReadFile reads these fields in the same order; change both together.
void PutIdentity(File &f, const VkPsoDeviceIdentity &d)
{
   f.putUInt(d.vendorID).putUInt(d.deviceID).putUInt(d.driverVersion).putUInt(d.apiVersion);
   f.put(d.pipelineCacheUUID, 16);
}

void Reject()
{
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      VkPsoStats.warmRejected++;
   }
   LogLine("Vulkan PSO warm profile ignored: corrupt or incompatible schema/device/driver data");
}

} // namespace

// All or nothing: each failure leaves states empty, so a caller never sees part of a file.
VK_PSO_WARM_READ VkPsoWarmReadFile(const Str &path, const VkPsoDeviceIdentity &current, Memc<VkPsoState> &states)
{
   states.clear();
   File f;
   if(!f.readStd(path)) return VK_PSO_WARM_MISSING;
   if(f.size() < 1 || f.size() > VkPsoMaxFileBytes) return VK_PSO_WARM_SIZE;
   Char8 magic[8] = {};
   f.get(magic, 8);
   const UInt version = f.getUInt(), schema = f.getUInt(), marker = f.getUInt();
   VkPsoDeviceIdentity stored;
   stored.vendorID = f.getUInt();
   stored.deviceID = f.getUInt();
   stored.driverVersion = f.getUInt();
   stored.apiVersion = f.getUInt();
   f.get(stored.pipelineCacheUUID, 16);
   const ULong hash = f.getULong();
   const UInt count = f.getUInt();
   // The reads above are checked here in one go. The stored hash exposes a damaged identity, the
   // comparison a different device or driver, and the limit on count bounds the loop below.
   if(!f.ok() || std::memcmp(magic, WarmMagic, 8) || version != WarmVersion || schema != WarmSchema || marker != ByteOrderMarker ||
      count > UInt(VkPsoMaxRecords) || hash != stored.hash() || !(stored == current))
      return VK_PSO_WARM_HEADER;
   for(UInt i = 0; i < count; i++)
   {
      VkPsoState s;
      if(!VkPsoRecord::loadState(f, s, false)) { states.clear(); return VK_PSO_WARM_STATE; }
      Bool known = false;
      // A state stored twice is kept once.
      for(Int j = 0; j < states.elms() && !known; j++) known = VkPsoState::equal(states[j], s);
      if(!known) states.add(s);
   }
   // Bytes left after the last record mean that count and content disagree, so the file is
   // refused.
   if(!f.ok() || f.pos() < f.size()) { states.clear(); return VK_PSO_WARM_TRAILING; }
   return VK_PSO_WARM_OK;
}

void VkPsoWarmLoad(const Str &path)
{
   if(!VkPsoWarmEnabled()) return;
   if(VkPsoProfileSwitches().warmSelfTest)
   {
      const Bool pass = VkPsoWarmSelfTest();
      LogLine(Str("Vulkan PSO warm profile self-test: ") + (pass ? "PASS" : "FAIL"));
      if(!pass)
      {
         const ScopedSyncLock guard(VkPsoProfileLock);
         VkPsoStats.warmRejected++;
         return;
      }
   }
   Memc<VkPsoState> states;
   const VK_PSO_WARM_READ result = VkPsoWarmReadFile(path, VkPsoDeviceIdentity::Current(), states);
   // A missing file is normal, as on a first run, and is not counted as rejected.
   if(result == VK_PSO_WARM_MISSING) return;
   if(result != VK_PSO_WARM_OK) { Reject(); return; }
   const ScopedSyncLock guard(VkPsoProfileLock);
   for(Int i = 0; i < states.elms(); i++)
   {
      VkPsoState &s = VkPsoWarmStates.New();
      s = states[i];
      // The mark belongs to one run. Cleared, it lets the first draw be counted and lets
      // VkPsoWarmRecord drop states that are no longer drawn.
      s.encountered = 0;
   }
   VkPsoStats.warmLoaded = UInt(VkPsoWarmStates.elms());
}

void VkPsoWarmRecord(const VkPsoState &state)
{
   if(!VkPsoWarmEnabled()) return;
   const ScopedSyncLock guard(VkPsoProfileLock);
   for(Int i = VkPsoWarmStates.elms() - 1; i >= 0; i--)
   {
      VkPsoState &s = VkPsoWarmStates[i];
      if(!VkPsoState::equal(s, state)) continue;
      if(!s.encountered)
      {
         s.encountered = 1;
         // Counts states first drawn in this run, including those that came from the file.
         VkPsoStats.warmNew++;
      }
      return;
   }
   if(VkPsoWarmStates.elms() >= VkPsoMaxRecords)
   {
      // Only states this run has not drawn make room, the oldest first.
      Int oldest = -1;
      for(Int i = 0; i < VkPsoWarmStates.elms() && oldest < 0; i++)
         if(!VkPsoWarmStates[i].encountered) oldest = i;
      // Every state in the full list was drawn in this run, so the new one is not recorded.
      if(oldest < 0) return;
      VkPsoWarmStates.remove(oldest, true);
   }
   VkPsoState &s = VkPsoWarmStates.New();
   s = state;
   s.encountered = 1;
   VkPsoStats.warmNew++;
}

// Builds the whole file in memory first, so a state that fails to save returns before the file at
// path is touched.
Bool VkPsoWarmWrite(const Str &path, const Memc<VkPsoState> &states, const VkPsoDeviceIdentity &identity)
{
   File f;
   if(!f.writeMemBlocks(65536)) return false;
   f.put(WarmMagic, 8);
   f.putUInt(WarmVersion).putUInt(WarmSchema).putUInt(ByteOrderMarker);
   PutIdentity(f, identity);
   const ULong hash = identity.hash();
   f.put(&hash, 8);                        // little-endian like every other field
   f.putUInt(UInt(states.elms()));
   for(Int i = 0; i < states.elms(); i++)
      if(!VkPsoRecord::saveState(f, states[i])) return false;
   if(!f.ok() || !f.setPos(0)) return false;
   return SafeOverwrite(f, path, nullptr, nullptr, ProcessOverwriteSuffix());
}

void VkPsoSaveWarmTo(const Str &path)
{
   if(!VkPsoWarmEnabled() || !VkPhysicalDeviceHandle) return;
   Memc<VkPsoState> states;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      // Copied so that the lock is not held during the write.
      states = VkPsoWarmStates;
   }
   // An empty list does not overwrite an existing file.
   if(!states.elms()) return;
   const Bool saved = VkPsoWarmWrite(path, states, VkPsoDeviceIdentity::Current());
   const ScopedSyncLock guard(VkPsoProfileLock);
   if(saved) VkPsoStats.warmSaved = UInt(states.elms());
   else VkPsoStats.warmSaveFailed++;
}

void VkPsoSaveWarm() { VkPsoSaveWarmTo(VkPsoWarmPath()); }

// Saves a sample state to memory and loads it back. The second attribute starts at 12, after three
// 4-byte floats. Comparing positions proves that loading consumed exactly what saving wrote, which
// equal states alone would not show.
Bool VkPsoWarmSelfTest()
{
   VkPsoState sample;
   sample.identity = {0x123456789ABCDEF0ull, 0x0FEDCBA987654321ull};
   sample.hasVertexInput = 1;
   sample.attributeCount = 2;
   sample.stride = 24;
   sample.attributes[0] = {0, 0, 106, 0};  // R32G32B32_SFLOAT
   sample.attributes[1] = {2, 0, 103, 12}; // R32G32_SFLOAT
   sample.blend = 1;
   sample.depthCompare = 3;
   sample.topology = 3;
   sample.samples = 1;
   sample.colorCount = 1;
   sample.colorFormats[0] = 37;            // R8G8B8A8_UNORM
   sample.flags = 3;                       // depth test and write
   sample.depthFormat = 126;               // D32_SFLOAT
   File f;
   if(!f.writeMemBlocks(1024) || !VkPsoRecord::saveState(f, sample)) return false;
   const Long written = f.pos();
   VkPsoState back;
   return f.setPos(0) && VkPsoRecord::loadState(f, back, false) && f.pos() == written && VkPsoState::equal(back, sample);
}

} // namespace TG
