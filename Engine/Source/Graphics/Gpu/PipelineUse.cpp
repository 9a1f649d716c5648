// The pipeline profiles at run time: loading them with the device, noting every technique read
// from its file, turning the profile entries of a technique into pre-warm requests, feeding the
// profiles from each key's first draw, and the frame begin's one pre-warm item per frame.
#include "Graphics/Gpu/PipelineLayer.h"

#include "Graphics/Display/Swapchain.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Gpu/VertexFormats.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

namespace TG {

// One entry per technique, guarded by VkPsoProfileLock. Entries move and vanish when the lock is
// free, so an index or reference must not outlive the lock: look the shader up again with FindUse.
Memc<VkPsoUse>   VkPsoUses;
// Techniques with a profile match that wait for VkPsoPrewarmStep, under the same lock. They are
// taken from the end, so the latest added goes first.
Memc<Shader *>   VkPsoShaderQueue;
// Atomic because they are also read without the lock as a cheap early exit; the functions that
// change the lists test them again once they hold it.
std::atomic<Bool> VkPsoProfilesActive{false}, VkPsoProfilesLoaded{false}, VkPsoReadyDone{false};
// VkPsoPrewarmShader sends its requests through this pointer, so another receiver can be put in
// place of the worker queue.
void (*VkPsoPrewarmRequest)(const VkPsoKey &key, VK_PSO_PREWARM kind) = VkPsoPrewarm;

namespace {

Bool AnyProfileOn() { return VkPsoWarmEnabled() || VkPsoProfileSwitches().manifestOn || VkPsoExportOn(); }

Str8 CacheName(const ShaderFile *file) { return file ? Str8(ShaderFileCache.name(file)) : Str8(); }

Int FindUse(const Shader *shader)          // under VkPsoProfileLock, newest first
{
   for(Int i = VkPsoUses.elms() - 1; i >= 0; i--)
      if(VkPsoUses[i].shader == shader) return i;
   return -1;
}

// The render state of a stored pipeline back into a key for this technique.
VkPsoKey KeyOf(const Shader &shader, const VkPsoState &s)
{
   // The inverse of StateOf; a field added to one must be added to the other. The reserved fields
   // are carried too, since VkPsoPrewarm compares whole keys byte by byte.
   VkPsoKey k;
   k.shader = const_cast<Shader *>(&shader);
   if(s.hasVertexInput)
   {
      const VkVertexInputBindingDescription binding{s.binding, s.stride, VkVertexInputRate(s.inputRate)};
      VkVertexInputAttributeDescription attributes[16];
      for(Int i = 0; i < s.attributeCount; i++)
         attributes[i] = {s.attributes[i].location, s.attributes[i].binding, VkFormat(s.attributes[i].format), s.attributes[i].offset};
      // A vertex format number means something only to this run's registry, so the stored state
      // holds the full layout and gets its number here. attributeCount must not exceed the 16
      // slots above.
      k.vtxFormat = VkRegisterVtxFormat(binding, attributes, s.attributeCount);
   }
   k.blend = s.blend;
   k.depthCompare = s.depthCompare;
   k.depthBias = s.depthBias;
   k.reserved15 = s.reserved;
   k.topology = s.topology;
   k.samples = s.samples;
   k.colorCount = s.colorCount;
   // Bit i belongs to the i-th member listed, in the same order as in StateOf. Flags of 9 (binary
   // 1001) set depthTest and cullBack. Reordering one list alone would swap the meaning of stored
   // states.
   Byte *const flags[8] = {&k.depthTest, &k.depthWrite, &k.depthClip, &k.cullBack, &k.wire, &k.frontFace, &k.reserved24, &k.spec60};
   for(Int i = 0; i < 8; i++) *flags[i] = (s.flags >> i) & 1;
   for(Int i = 0; i < 4; i++) k.colorFormats[i] = s.colorFormats[i];
   k.depthFormat = s.depthFormat;
   return k;
}

// A key's stored form; false when its vertex format is unknown.
Bool StateOf(const VkPsoKey &k, const VkPsoHash128 &identity, VkPsoState &s)
{
   // Starting from a default state keeps values from an earlier use of s out of the attribute
   // slots this key does not fill.
   s = VkPsoState();
   s.identity = identity;
   if(k.vtxFormat)
   {
      VtxFormatEntry layout;
      if(!VkVtxFormatLookup(k.vtxFormat, layout)) return false;
      s.hasVertexInput = 1;
      s.attributeCount = Byte(layout.attributes.elms() < 16 ? layout.attributes.elms() : 16);
      s.binding = layout.binding.binding;
      s.stride = layout.binding.stride;
      s.inputRate = UInt(layout.binding.inputRate);
      for(Int i = 0; i < s.attributeCount; i++)
      {
         const VkVertexInputAttributeDescription &a = layout.attributes[i];
         s.attributes[i] = {a.location, a.binding, UInt(a.format), a.offset};
      }
   }
   s.blend = k.blend;
   s.depthCompare = k.depthCompare;
   s.depthBias = k.depthBias;
   s.reserved = k.reserved15;
   s.topology = k.topology;
   s.samples = k.samples;
   s.colorCount = k.colorCount;
   const Byte flags[8] = {k.depthTest, k.depthWrite, k.depthClip, k.cullBack, k.wire, k.frontFace, k.reserved24, k.spec60};
   // Any nonzero member becomes a single 1 bit, so KeyOf gives back 1 for it.
   for(Int i = 0; i < 8; i++) if(flags[i]) s.flags |= 1u << i;
   for(Int i = 0; i < 4; i++) s.colorFormats[i] = k.colorFormats[i];
   s.depthFormat = k.depthFormat;
   return true;
}

struct Candidate { VkPsoState state; Byte kind; };

// A state found in both profiles is requested once, under the kind with the larger value. The
// order of the VK_PSO_PREWARM enumerators is therefore their precedence.
void AddCandidate(Memc<Candidate> &list, const VkPsoState &s, Byte kind)
{
   for(Int i = 0; i < list.elms(); i++)
      if(VkPsoState::equal(list[i].state, s)) { if(kind > list[i].kind) list[i].kind = kind; return; }
   list.add(Candidate{s, kind});
}

} // namespace

// The caller holds VkPsoProfileLock. Only the identity is compared here, which is enough to decide
// whether the technique is worth preparing; VkPsoPrewarmShader compares the manifest's file and
// technique names later. The queued and started flags keep a technique from being queued again.
void VkPsoUse::matchProfiles()
{
   if(queued || started) return;
   Bool known = false;
   for(Int i = VkPsoWarmStates.elms() - 1; i >= 0 && !known; i--) known = VkPsoWarmStates[i].identity == identity;
   for(Int i = 0; i < VkPsoManifestRecords.elms() && !known; i++) known = VkPsoManifestRecords[i].state.identity == identity;
   if(!known) return;
   queued = 1;
   VkPsoShaderQueue.add(shader);
}

// Loads once: later calls return at the VkPsoProfilesLoaded test until VkPsoClearProfiles lowers
// the flag. With every profile switched off, only the general pipeline counters are reset.
void VkPsoLoadProfiles()
{
   const Bool warm = VkPsoWarmEnabled(), manifest = VkPsoProfileSwitches().manifestOn, exportOn = VkPsoExportOn();
   if(!warm && !manifest && !exportOn) { VkResetPipelineStats(); return; }
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      VkPsoProfilesActive = true;
      if(VkPsoProfilesLoaded) return;
      VkPsoProfilesLoaded = true;
      // The profile counters are reset before the loaders run, because the loaders write their
      // counts into them.
      VkPsoResetProfileStats();
      VkPsoReadyDone = false;
      VkPsoHoldNonCritical = false;
      VkPsoAliases.clear();
   }
   // Called with VkPsoProfileLock released, since the counters it resets include those under
   // VkPsoStatsLock, which is never held with another pipeline lock.
   VkResetPipelineStats();
   if(warm) VkPsoWarmLoad(VkPsoWarmPath());
   VkPsoManifestLoad();
   UInt warmLoaded, manifestLoaded, critical;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      // Techniques recorded while the files were being read met lists that were not filled yet, so
      // they are matched again. Those already queued return at once.
      for(Int i = 0; i < VkPsoUses.elms(); i++) VkPsoUses[i].matchProfiles();
      warmLoaded = VkPsoStats.warmLoaded;
      manifestLoaded = VkPsoStats.manifestLoaded;
      critical = VkPsoStats.manifestCritical;
   }
   if(warmLoaded) LogLine(Str("Vulkan PSO warm profile: loaded ") + warmLoaded + " graphics keys");
   if(manifestLoaded) LogLine(Str("Vulkan PSO manifest: loaded ") + manifestLoaded + " hardware-neutral graphics keys (" + critical + " critical)");
}

// Adds or refreshes the technique's entry. The hash and the name are worked out before the lock is
// taken, so VkPsoProfilesActive is tested a second time under it, in case VkPsoClearProfiles ran
// in between.
void VkPsoRecordUse(const Shader &shader, const ShaderFile &file)
{
   if(!AnyProfileOn() || !VkPsoProfilesActive) return;
   const VkPsoHash128 identity = VkPsoKeyHash(shader, file);
   const Str8 name = CacheName(&file);     // the cache's lock is never taken under a pipeline lock
   const ScopedSyncLock guard(VkPsoProfileLock);
   if(!VkPsoProfilesActive) return;
   Int index = FindUse(&shader);
   if(index < 0)
   {
      index = VkPsoUses.elms();
      VkPsoUses.New().shader = const_cast<Shader *>(&shader);
   }
   VkPsoUse &use = VkPsoUses[index];
   use.file = &file;
   use.identity = identity;
   use.fileName = name;
   // A technique read again starts over. Its address may then stand in VkPsoShaderQueue twice,
   // which is harmless: VkPsoPrewarmStep sets started at the first and skips the second.
   use.queued = use.started = use.prewarmed = 0;
   if(VkPsoProfilesLoaded) use.matchProfiles();
}

// Returns 1 when the technique is there, 0 when the file is loaded without it, and -1 when the
// file has no techniques to offer yet. Only -1 makes PrewarmPendingRecord try again.
Int VkPsoShaderAvailable(const Str8 &fileName, const Str8 &technique)
{
   ShaderFile *const file = static_cast<ShaderFile *>(ShaderFileCache.require(Str(fileName).data(), nullptr, false));
   // A file missing when first asked for stays a placeholder until it is there: each retry loads it again.
   if(file && ShaderFileCache.dummy(file)) ShaderFileCache.reloadDummy(file);
   if(!file || !file->shaders.elms()) return -1; // a dummy holds no techniques
   return file->find(technique) ? 1 : 0;
}

// Collects the profile states that fit this technique under the lock and sends the requests after
// releasing it. The lock is taken twice because the file name may have to be fetched from the
// shader cache in between, and the entry is looked up afresh the second time.
void VkPsoPrewarmShader(const Shader &shader)
{
   ++VkPsoPrewarmCalls;
   const ShaderFile *file = nullptr;
   Bool needName = false;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      if(!VkPsoProfilesLoaded) return;
      const Int index = FindUse(&shader);
      if(index < 0) return;
      file = VkPsoUses[index].file;
      needName = !VkPsoUses[index].fileName.is();
   }
   const Str8 name = needName ? CacheName(file) : Str8();
   Memc<Candidate> candidates;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      const Int index = FindUse(&shader);
      if(!VkPsoProfilesLoaded || index < 0) return;
      VkPsoUse &use = VkPsoUses[index];
      if(!use.fileName.is()) use.fileName = name;
      // Without a name, a manifest record of this identity could not be matched. Returning before
      // prewarmed is set leaves the technique open for a later call that has the name.
      if(!use.fileName.is())
         for(Int i = 0; i < VkPsoManifestRecords.elms(); i++)
            if(VkPsoManifestRecords[i].state.identity == use.identity) return; // such records match by name only
      if(use.prewarmed) return;
      use.prewarmed = 1;
      // Warm states carry no names, so the identity alone decides.
      for(Int i = 0; i < VkPsoWarmStates.elms(); i++)
         if(VkPsoWarmStates[i].identity == use.identity)
         {
            AddCandidate(candidates, VkPsoWarmStates[i], VK_PSO_PREWARM_WARM);
            VkPsoStats.warmMatched++;
         }
      for(Int i = 0; i < VkPsoManifestRecords.elms(); i++)
      {
         VkPsoRecord &r = VkPsoManifestRecords[i];
         if(!(r.state.identity == use.identity) || !Equal(r.file, use.fileName) || !Equal(r.technique, shader.name)) continue;
         VkPsoState s = r.state;
         const UInt swapchain = UInt(VkSwapchainFormat.format);
         // A placeholder colour format is replaced by the swapchain's present format. If that
         // format is not usable the record is skipped and stays unresolved, which
         // VkPsoClearProfiles counts.
         if(VkPsoReplacePlaceholders(s, swapchain) && !VkPsoColorFormatUsable(swapchain)) continue;
         AddCandidate(candidates, s, r.critical ? VK_PSO_PREWARM_CRITICAL : VK_PSO_PREWARM_MANIFEST);
         // Counts each record once, even when several techniques or repeated calls reach it.
         if(!r.resolved) VkPsoStats.manifestMatched++;
         r.resolved = 1;
      }
   }
   // Sent without VkPsoProfileLock, because VkPsoPrewarm takes VkPsoLock first and the profile
   // lock after it. Candidates of kinds warm, critical, manifest go out as critical, warm,
   // manifest.
   for(Int pass = 0; pass < 2; pass++)     // critical requests first
      for(Int i = 0; i < candidates.elms(); i++)
         if((candidates[i].kind == VK_PSO_PREWARM_CRITICAL) == (pass == 0))
            VkPsoPrewarmRequest(KeyOf(shader, candidates[i].state), VK_PSO_PREWARM(candidates[i].kind));
}

// Turns a drawn key into two stored forms: the real one with its actual formats for the warm
// profile, and a neutral one with swapchain formats replaced by a placeholder for the manifest and
// the export. Bit i of swapchainBits marks colour attachment i as the swapchain's.
void VkPsoNoteDrawUse(const VkPsoKey &key, UInt swapchainBits)
{
   const Bool warm = VkPsoWarmEnabled(), exportOn = VkPsoExportOn();
   if((!warm && !exportOn && !VkPsoManifestLoaded) || !VkPsoProfilesActive || !key.shader) return;
   VkPsoHash128 identity;
   const ShaderFile *file = nullptr;
   Str8 fileName;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      const Int index = FindUse(key.shader);
      if(!VkPsoProfilesActive || index < 0) return;
      identity = VkPsoUses[index].identity;
      file = VkPsoUses[index].file;
      fileName = VkPsoUses[index].fileName;
   }
   if(identity.zero()) return;
   if(!fileName.is())
   {
      fileName = CacheName(file);
      const ScopedSyncLock guard(VkPsoProfileLock);
      const Int index = FindUse(key.shader);
      // The entry may have been removed or named while the lock was free, hence the new lookup and
      // the second test.
      if(index >= 0 && !VkPsoUses[index].fileName.is()) VkPsoUses[index].fileName = fileName;
   }
   VkPsoRecord neutral;
   if(!StateOf(key, identity, neutral.state) || !VkPsoState::valid(neutral.state, false)) return;
   const VkPsoState real = neutral.state;
   const UInt attachments = key.colorCount > 4 ? 4 : key.colorCount;
   // With 2 attachments, bits 0b10 shift to 0 and pass, while 0b100 shifts to 1 and the key is
   // dropped from all profiles. The cap of 4 above keeps the index inside colorFormats.
   if(swapchainBits >> attachments) return; // a bit at or past the colour count
   for(UInt i = 0; i < attachments; i++)
      if(swapchainBits & (1u << i)) neutral.state.colorFormats[i] = VkPsoSwapchainFormat;
   if(!VkPsoState::valid(neutral.state, true)) return;
   neutral.file = fileName;
   neutral.technique = key.shader->name;
   const ScopedSyncLock guard(VkPsoProfileLock);
   if(!VkPsoProfilesActive) return;
   // Measures how well the manifest covers the run: names and neutral state must all agree for a
   // draw to count as covered.
   if(VkPsoManifestLoaded)
   {
      Bool hit = false;
      for(Int i = 0; i < VkPsoManifestRecords.elms() && !hit; i++)
      {
         const VkPsoRecord &r = VkPsoManifestRecords[i];
         hit = Equal(r.file, neutral.file) && Equal(r.technique, neutral.technique) && VkPsoState::equal(r.state, neutral.state);
      }
      if(hit) VkPsoStats.manifestCovered++;
      else VkPsoStats.manifestUnexpectedNew++;
   }
   if(exportOn && neutral.file.is() && neutral.technique.is()) VkPsoExportRecord(neutral);
   if(warm) VkPsoWarmRecord(real);
}

// Entries are found by the shader's address, so none may stay behind: a later shader at the same
// address would be taken for this one. The queue, the cache and the profile lists are cleaned in
// turn, each under its own lock.
void VkPsoForgetShader(const Shader &shader)
{
   VkPsoWorker.removeShader(&shader);
   {
      const ScopedSyncLock guard(VkPsoLock); // before VkPsoProfileLock
      VkPsoCache.forgetShader(&shader);
   }
   const ScopedSyncLock guard(VkPsoProfileLock);
   for(Int i = VkPsoUses.elms() - 1; i >= 0; i--)
      if(VkPsoUses[i].shader == &shader) VkPsoUses.remove(i, true);
   for(Int i = VkPsoShaderQueue.elms() - 1; i >= 0; i--)
      if(VkPsoShaderQueue[i] == &shader) VkPsoShaderQueue.remove(i, true);
}

void VkPsoClearProfiles()
{
   const ScopedSyncLock guard(VkPsoProfileLock);
   UInt unresolved = 0;
   // Counted before the records are cleared; the number stays in VkPsoStats for the report.
   for(Int i = 0; i < VkPsoManifestRecords.elms(); i++) unresolved += !VkPsoManifestRecords[i].resolved;
   VkPsoStats.manifestUnresolved = unresolved;
   // A thread that was waiting for the lock in VkPsoRecordUse or VkPsoNoteDrawUse finds Active
   // lowered and adds nothing to the cleared lists.
   VkPsoProfilesActive = VkPsoProfilesLoaded = VkPsoManifestLoaded = VkPsoReadyDone = false;
   VkPsoExportAllowed = 1;
   VkPsoHoldNonCritical = false;
   VkPsoShaderQueue.clear();
   VkPsoUses.clear();
   VkPsoWarmStates.clear();
   VkPsoManifestRecords.clear();
   VkPsoExportRecords.clear();
   VkPsoAliases.clear();
   VkPsoPendingManifest.clear();
}

namespace {

// The manifest's next pending record; false when none is left to try.
Bool PrewarmPendingRecord()
{
   Str8 file, technique;
   UInt index = 0;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      // False lets VkPsoPrewarmStep spend this frame on a queued technique instead.
      if(!VkPsoReadyDone || !VkPsoPendingManifest.elms()) return false;
      Bool found = false;
      while(VkPsoPendingManifest.elms() && !found)
      {
         index = VkPsoPendingManifest[VkPsoPendingManifest.elms() - 1];
         VkPsoPendingManifest.removeLast();
         if(index >= UInt(VkPsoManifestRecords.elms())) continue;
         VkPsoRecord &r = VkPsoManifestRecords[Int(index)];
         if(r.resolved || r.inProgress) continue;
         // Stays set unless the file proves unavailable, so a record whose file was loaded is not
         // taken up again.
         r.inProgress = 1;
         file = r.file;
         technique = r.technique;
         found = true;
      }
      if(!found) return true;             // the item of this frame was the search
   }
   const Int available = VkPsoShaderAvailable(file, technique);
   const ScopedSyncLock guard(VkPsoProfileLock);
   // The file was loaded without the lock, and the records may have been cleared meanwhile.
   if(index >= UInt(VkPsoManifestRecords.elms())) return true;
   VkPsoRecord &r = VkPsoManifestRecords[Int(index)];
   if(available < 0 && !r.resolved)
   {
      r.inProgress = 0;
      // Records are taken from the end, so the front is the last place in line. From [4, 7],
      // record 7 is tried; if its file is missing the list becomes [7, 4] and 4 comes next.
      VkPsoPendingManifest.NewAt(0) = index; // tried again once its file can be loaded
   }
   return true;
}

} // namespace

// Does at most one item of work per call to keep the cost to a frame small. A pending manifest
// record goes before a queued technique.
void VkPsoPrewarmStep()
{
   if(!VkPsoProfilesLoaded || PrewarmPendingRecord()) return;
   Shader *shader = nullptr;
   ShaderFile *file = nullptr;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      while(VkPsoShaderQueue.elms() && !shader)
      {
         Shader *const s = VkPsoShaderQueue[VkPsoShaderQueue.elms() - 1];
         VkPsoShaderQueue.removeLast();
         const Int index = FindUse(s);
         if(index < 0) continue;
         VkPsoUse &use = VkPsoUses[index];
         use.queued = 0;
         // Skips a technique queued twice; the loop goes on, so a stale entry does not use up the
         // frame's item.
         if(use.started || !use.file) continue;
         use.started = 1;
         VkPsoStats.warmShaderPrep++;
         shader = s;
         file = const_cast<ShaderFile *>(use.file);
      }
   }
   if(!shader) return;
   // Runs without the lock, on pointers copied while it was held, because VkPsoPrewarmShader takes
   // the lock itself and sends requests that need VkPsoLock first.
   if(shader->pipelineLayout) VkPsoPrewarmShader(*shader);
   else shader->validate(*file);           // which ends in VkPsoPrewarmShader
}

} // namespace TG
