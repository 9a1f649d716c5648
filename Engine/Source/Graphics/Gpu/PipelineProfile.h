#pragma once
// The stored form of a graphics pipeline and the two files that carry pipelines between runs:
// the device-specific warm profile beside the executable and the hardware-neutral manifest with
// its export. A VkPsoKey holds a shader pointer and a vertex-format id that mean nothing in the
// next process; a VkPsoState holds the technique's content hash and the vertex layout instead.
// Every list here is guarded by VkPsoProfileLock (PipelineStats.h); file I/O runs on copies.
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <atomic>

namespace TG {

struct File;
struct Shader;
struct ShaderFile;

// Two-lane 64-bit hash behind every check value and header hash of the pipeline files.
struct VkPsoHash128 {
   ULong lo = 0, hi = 0;
   Bool zero()const { return !lo && !hi; }
   Bool operator==(const VkPsoHash128 &h)const = default;
};
struct VkPsoHash {
   ULong lo = 0x14650FB0739D0383ull, hi = 0x9E3779B97F4A7C15ull;
   void byte(Byte b);
};
void         VkPsoHashBytes (VkPsoHash &h, CPtr data, Int n);
void         VkPsoHashInt   (VkPsoHash &h, UInt v);  // four bytes, least significant first
void         VkPsoHashU64   (VkPsoHash &h, ULong v); // eight bytes, least significant first
VkPsoHash128 VkPsoHashFinish(const VkPsoHash &h);
ULong        VkPsoHashFold  (const VkPsoHash128 &h, ULong factor);
constexpr ULong VkPsoFoldState = 0x800001, VkPsoFoldRecord = 0x80001, VkPsoFoldWarm = 0x801, VkPsoFoldManifest = 0x81;

VkPsoHash128 VkSpirvHash (CPtr spirv, Int bytes);      // precision decorations and binding numbers do not count
VkPsoHash128 VkPsoKeyHash(const Shader &shader, const ShaderFile &file); // a technique's content identity

struct VkPsoDeviceIdentity {               // what makes a warm profile usable on this machine: 32 bytes
   UInt vendorID = 0, deviceID = 0, driverVersion = 0, apiVersion = 0;
   Byte pipelineCacheUUID[16] = {};

   ULong hash()const;                      // the warm file's header hash of this identity
   Bool  operator==(const VkPsoDeviceIdentity &d)const = default;
   static VkPsoDeviceIdentity Current();   // through VkDeviceQueries; all zero without a physical device
};

constexpr UInt VkPsoSwapchainFormat = 0xFFFFFFFFu; // colour format placeholder: the swapchain's format at the time of use
constexpr Int  VkPsoMaxRecords      = 4096;        // per list, and per file
constexpr Long VkPsoMaxFileBytes    = 4194304;     // both files

struct VkPsoAttribute { UInt location = 0, binding = 0, format = 0, offset = 0; };

struct VkPsoState {
   VkPsoHash128   identity;                // VkPsoKeyHash of the technique
   Byte           hasVertexInput = 0, attributeCount = 0; // count at most 16
   UInt           binding = 0, stride = 0, inputRate = 0;
   VkPsoAttribute attributes[16];          // zero past the count
   Byte           blend = 0, depthCompare = 0, depthBias = 0, reserved = 0, topology = 0, samples = 1, colorCount = 0;
   UInt           flags = 0;               // bit i: key byte 18 + i non-zero; below 256
   UInt           colorFormats[4] = {};    // attachment 0 first; VkPsoSwapchainFormat where allowed
   UInt           depthFormat = 0;
   Byte           encountered = 0;         // warm list only: drawn in this run; neither stored nor compared

   static Bool  valid     (const VkPsoState &s, Bool allowPlaceholder);
   static Bool  equal     (const VkPsoState &a, const VkPsoState &b);
   static ULong checkValue(const VkPsoState &s);
};
constexpr Int VkPsoStateBytes(Int attributes) { return 69 + 16 * attributes; }

Bool VkPsoColorFormatUsable(UInt format);  // an engine image type's format without depth bits, not block-compressed
Bool VkPsoDepthFormatUsable(UInt format);  // 0, or an engine image type's format with depth bits
Bool VkPsoReplacePlaceholders(VkPsoState &s, UInt format); // placeholders within the colour count take format; whether any was found

struct VkPsoRecord {
   VkPsoState state;
   Str8       file, technique;             // shader file as named in the "Shader" cache, and the technique
   Byte       critical = 0;                // the only byte stored
   Byte       resolved = 0, inProgress = 0;

   void init();                            // everything 0 but sample count 1

   static Bool  saveState (File &f, const VkPsoState &s);
   static Bool  loadState (File &f, VkPsoState &s, Bool allowPlaceholder);
   static Bool  valid     (const VkPsoRecord &r); // names of 1 to 1024 characters, state valid with placeholders
   static ULong checkValue(const VkPsoRecord &r);
   static Bool  save      (File &f, const VkPsoRecord &r); // nothing written for an invalid record
   static Bool  load      (File &f, VkPsoRecord &r);
};
Int VkPsoRecordCompare(const VkPsoRecord &a, const VkPsoRecord &b); // a written manifest's order

struct VkPsoAlias { Str8 file, technique; VkPsoHash128 identity; }; // the identity last seen under the names

Bool VkPsoAddRecord(Memc<VkPsoRecord> &list, const VkPsoRecord &record); // merged into an equal one; false when full
Int  VkPsoAddAlias (Memc<VkPsoRecord> &records, Memc<VkPsoAlias> &aliases, const Str8 &file, const Str8 &technique,
                    const VkPsoHash128 &identity); // records of an older identity under the names removed: their count

// Environment switches, read once per process on first use (from any thread); tests may set the
// record after reading.
struct VkPsoProfileSwitchValues {
   Bool warm = true;                       // TG_VK_PSO_WARM
   Bool warmSelfTest = false;              // TG_VK_PSO_WARM_SELFTEST
   Bool manifestOn = true;                 // TG_VK_PSO_MANIFEST is not exactly "0"
   Bool manifestExplicit = false;          // TG_VK_PSO_MANIFEST names the file
   Str  manifestPath;                      // when explicit
   Str  exportPath;                        // TG_VK_PSO_MANIFEST_EXPORT; empty: export off
   Bool manifestSelfTest = false;          // TG_VK_PSO_MANIFEST_SELFTEST
   UInt criticalFrames = 120;              // TG_VK_PSO_MANIFEST_CRITICAL_FRAMES, negative as 0
};
extern VkPsoProfileSwitchValues VkPsoSwitches;
VkPsoProfileSwitchValues &VkPsoProfileSwitches();

// The warm profile: the states this device drew, oldest first.
extern Memc<VkPsoState> VkPsoWarmStates;

enum VK_PSO_WARM_READ : Byte { VK_PSO_WARM_OK, VK_PSO_WARM_MISSING, VK_PSO_WARM_SIZE, VK_PSO_WARM_HEADER, VK_PSO_WARM_STATE, VK_PSO_WARM_TRAILING };

Bool             VkPsoWarmEnabled ();
Str              VkPsoWarmPath    ();      // beside the executable
VK_PSO_WARM_READ VkPsoWarmReadFile(const Str &path, const VkPsoDeviceIdentity &current, Memc<VkPsoState> &states); // duplicates dropped; empty unless OK
void             VkPsoWarmLoad    (const Str &path); // into VkPsoWarmStates, counted and logged
void             VkPsoWarmRecord  (const VkPsoState &state); // a drawn state with its real formats
Bool             VkPsoWarmWrite   (const Str &path, const Memc<VkPsoState> &states, const VkPsoDeviceIdentity &identity);
void             VkPsoSaveWarm    ();      // at teardown, after the worker stopped
void             VkPsoSaveWarmTo  (const Str &path);
Bool             VkPsoWarmSelfTest();

// The manifest: records read from it and the pending indices the pre-warm takes from the end;
// the export list written at teardown and the aliases that keep it to one identity per name pair.
extern Memc<VkPsoRecord> VkPsoManifestRecords, VkPsoExportRecords;
extern Memc<UInt>        VkPsoPendingManifest;
extern Memc<VkPsoAlias>  VkPsoAliases;
extern Byte              VkPsoExportAllowed; // cleared by a corrupt merge target or a failed self-test
extern std::atomic<Bool> VkPsoManifestLoaded;

Str   VkPsoManifestPath    ();             // the switch's path or the default beside the executable
Bool  VkPsoExportOn        ();
ULong VkPsoManifestHeaderHash(UInt count);
Bool  VkPsoReadManifest    (const Str &path, Memc<VkPsoRecord> &list); // emptied first, empty on failure
Bool  VkPsoWriteManifest   (const Str &path, Memc<VkPsoRecord> &list); // sorts the list
void  VkPsoManifestLoad    ();             // self-test, manifest, export merge
void  VkPsoExportRecord    (const VkPsoRecord &record); // a drawn record with placeholders, critical set here
void  VkPsoExportManifest  ();             // at teardown, after the warm profile
Bool  VkPsoManifestSelfTest();

// The profiles at run time.
struct VkPsoUse {                          // one technique read from its file
   Shader           *shader = nullptr;
   const ShaderFile *file = nullptr;
   VkPsoHash128      identity;
   Str8              fileName;             // its name in the "Shader" cache, filled on first need
   Byte              queued = 0, started = 0, prewarmed = 0;

   void matchProfiles();                   // under VkPsoProfileLock: queued when a profile knows its identity
};
extern Memc<VkPsoUse>    VkPsoUses;
extern Memc<Shader *>    VkPsoShaderQueue; // the frame begin takes them from the end
extern std::atomic<Bool> VkPsoProfilesActive, VkPsoProfilesLoaded, VkPsoReadyDone;

Int  VkPsoShaderAvailable(const Str8 &fileName, const Str8 &technique); // -1 file missing, 0 no such technique, 1 found (and so pre-warmed)
void VkPsoPrewarmStep    ();               // the frame begin's one pre-warm item
void VkPsoClearProfiles  ();               // teardown: every list emptied, the profiles inactive
void VkPsoWaitManifestReady();             // once per device: critical pipelines built, within the limit
Int  VkPsoWaitLimitMs    ();               // TG_VK_PSO_MANIFEST_CRITICAL_TIMEOUT_MS as read once
extern Int VkPsoWaitLimitSwitch;           // -1 until read; tests set it

} // namespace TG
