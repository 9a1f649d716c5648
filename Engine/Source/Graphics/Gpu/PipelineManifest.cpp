/*
 * Carries pipeline records between runs in a manifest file, and checks that format with a
 * self-test. Loading fills the manifest list and its pending indices, and an existing export
 * target seeds the export list so that earlier records survive. Drawn records then join the export
 * list, which is written out at teardown. The shared lists and counters are changed under
 * VkPsoProfileLock, while files are read into or written from local copies so the lock is not held
 * during disk access.
 */
#include "Graphics/Gpu/PipelineProfile.h"

#include "Application/Application.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Misc/Log.h"
#include "Misc/Path.h"
#include "Misc/Sync.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {

Memc<VkPsoRecord> VkPsoManifestRecords, VkPsoExportRecords;
// Each value is an index into VkPsoManifestRecords, so that list must not be sorted or shortened
// while indices are pending.
Memc<UInt>        VkPsoPendingManifest;
Memc<VkPsoAlias>  VkPsoAliases;
Byte              VkPsoExportAllowed = 1;
std::atomic<Bool> VkPsoManifestLoaded{false};

namespace {

constexpr Char8 ManifestMagic[8] = {'P', 'S', 'O', 'M', 'A', 'N', '1', 0};
// A change of the record layout needs a new number here, as the reader accepts exact matches only.
// The marker exposes a file whose integers were stored in another byte order.
constexpr UInt  ManifestVersion = 2, ManifestSchema = 5, ByteOrderMarker = 0x01020304;

Str Quoted(const Str &path) { return Str("\"") + path + "\""; }

} // namespace

Str VkPsoManifestPath()
{
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   return s.manifestExplicit ? s.manifestPath : PathDirectory(App.exe) + "/vulkan_pipeline.manifest";
}

Bool VkPsoExportOn() { return VkPsoProfileSwitches().exportPath.is(); }

// Covers the magic, the format numbers and the record count, but none of the records. The constant
// must change together with ManifestMagic.
ULong VkPsoManifestHeaderHash(UInt count)
{
   VkPsoHash h;
   VkPsoHashU64(h, 0x00314E414D4F5350ull); // "PSOMAN1\0"
   for(UInt v : {ManifestVersion, ManifestSchema, ByteOrderMarker, count}) VkPsoHashInt(h, v);
   return VkPsoHashFold(VkPsoHashFinish(h), VkPsoFoldManifest);
}

// All or nothing: records read before a failure are thrown away, so a caller never sees part of a
// file.
Bool VkPsoReadManifest(const Str &path, Memc<VkPsoRecord> &list)
{
   list.clear();
   File f;
   if(!f.readStd(path) || f.size() < 1 || f.size() > VkPsoMaxFileBytes) return false;
   Char8 magic[8] = {};
   f.get(magic, 8);
   // The fields must be taken in the order VkPsoWriteManifest puts them.
   const UInt version = f.getUInt(), schema = f.getUInt(), marker = f.getUInt(), count = f.getUInt();
   const ULong hash = f.getULong();
   // The count is checked before the loop, so a damaged header can't ask for more than 4096
   // records.
   if(!f.ok() || std::memcmp(magic, ManifestMagic, 8) || version != ManifestVersion || schema != ManifestSchema || marker != ByteOrderMarker ||
      count > UInt(VkPsoMaxRecords) || hash != VkPsoManifestHeaderHash(count))
      return false;
   for(UInt i = 0; i < count; i++)
   {
      VkPsoRecord r;
      // Equal records merge, so the list may end up shorter than the header's count.
      if(!VkPsoRecord::load(f, r) || !VkPsoAddRecord(list, r)) { list.clear(); return false; }
   }
   // Bytes after the last record mean that the count and the contents disagree, so the file is
   // refused.
   if(!f.ok() || f.pos() < f.size()) { list.clear(); return false; }
   return true;
}

// Builds the whole file in memory first. A record that can't be saved ends the function before the
// target is touched. Sorting makes the file's order independent of the order in which pipelines
// were drawn.
Bool VkPsoWriteManifest(const Str &path, Memc<VkPsoRecord> &list)
{
   list.sort(VkPsoRecordCompare);
   File f;
   if(!f.writeMemBlocks(65536)) return false;
   const UInt count = UInt(list.elms());
   const ULong hash = VkPsoManifestHeaderHash(count);
   f.put(ManifestMagic, 8);
   f.putUInt(ManifestVersion).putUInt(ManifestSchema).putUInt(ByteOrderMarker).putUInt(count);
   f.put(&hash, 8);                        // little-endian like every other field
   for(Int i = 0; i < list.elms(); i++)
      if(!VkPsoRecord::save(f, list[i])) return false;
   // Rewinds the file so that the overwrite copies it from its first byte.
   if(!f.ok() || !f.setPos(0)) return false;
   return SafeOverwrite(f, path, nullptr, nullptr, ProcessOverwriteSuffix());
}

namespace {

// Takes the lock itself, so LoadManifestFile calls it before acquiring its own guard.
void CountRejected()
{
   const ScopedSyncLock guard(VkPsoProfileLock);
   VkPsoStats.manifestRejected++;
}

void LoadManifestFile()
{
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   const Str path = VkPsoManifestPath();
   if(!path.is() || !FileExists(path))
   {
      // Having no default file is normal, as on a first run; only a path that was named explicitly
      // is reported as missing.
      if(!s.manifestExplicit) return;
      CountRejected();
      LogLine(Str("Vulkan PSO manifest ignored: file not found ") + Quoted(path));
      return;
   }
   Memc<VkPsoRecord> records;
   if(!VkPsoReadManifest(path, records))
   {
      CountRejected();
      LogLine(Str("Vulkan PSO manifest ignored: corrupt/incompatible file ") + Quoted(path));
      return;
   }
   const ScopedSyncLock guard(VkPsoProfileLock);
   UInt critical = 0;
   for(Int i = 0; i < records.elms(); i++)
   {
      // The index is taken before the record is added, so it is the place the record is about to
      // get: 3 when three are already there.
      VkPsoPendingManifest.add(UInt(VkPsoManifestRecords.elms()));
      VkPsoManifestRecords.add(records[i]);
      critical += records[i].critical;
   }
   VkPsoStats.manifestLoaded = UInt(VkPsoManifestRecords.elms());
   VkPsoStats.manifestCritical = critical;
   VkPsoManifestLoaded = true;
   // Without critical records there is nothing to wait for, so the hold flag is left alone.
   if(critical) VkPsoHoldNonCritical = true;
}

// Reads the file that the export will later overwrite. The result replaces the export list instead
// of joining it, so this has to run before draws start adding records.
void MergeExportTarget()
{
   const Str path = VkPsoProfileSwitches().exportPath;
   if(!FileExists(path)) return;
   Memc<VkPsoRecord> records;
   const Bool read = VkPsoReadManifest(path, records);
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      if(read)
      {
         VkPsoExportRecords = records;
         return;
      }
      // A partial export must never replace a good file: nothing is written this run.
      VkPsoExportAllowed = 0;
      VkPsoStats.manifestExportFailed++;
   }
   LogLine(Str("Vulkan PSO manifest export disabled: existing merge target is corrupt/incompatible ") + Quoted(path));
}

} // namespace

// The self-test comes first because its failure stops both the load and the export. Export works
// with the manifest switched off, and the reverse.
void VkPsoManifestLoad()
{
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   const Bool exportOn = VkPsoExportOn();
   if(!s.manifestOn && !exportOn) return;
   if(s.manifestSelfTest)
   {
      const Bool pass = VkPsoManifestSelfTest();
      LogLine(Str("Vulkan PSO manifest self-test: ") + (pass ? "PASS" : "FAIL"));
      if(!pass)
      {
         const ScopedSyncLock guard(VkPsoProfileLock);
         VkPsoStats.manifestRejected++;
         VkPsoExportAllowed = 0;
         return;
      }
   }
   if(s.manifestOn) LoadManifestFile();
   if(exportOn) MergeExportTarget();
}

void VkPsoExportRecord(const VkPsoRecord &record)
{
   if(!VkPsoExportOn() || !record.file.is() || !record.technique.is()) return;
   VkPsoRecord r = record;
   const UInt frames = VkPsoProfileSwitches().criticalFrames;
   // With a limit of 120, a record drawn in frame 120 is critical and one in frame 121 is not. A
   // limit of 0 marks none.
   r.critical = frames && UInt(VkFrameNumber) <= frames;
   const ScopedSyncLock guard(VkPsoProfileLock);
   // Runs before the add, so records of an older identity under the same names are gone first and
   // free their places in a full list.
   VkPsoAddAlias(VkPsoExportRecords, VkPsoAliases, r.file, r.technique, r.state.identity);
   if(!VkPsoAddRecord(VkPsoExportRecords, r)) VkPsoStats.manifestExportFailed++;
}

// Copies the list under the lock and writes the copy after releasing it. An empty list writes
// nothing, so an existing file stays as it is.
void VkPsoExportManifest()
{
   if(!VkPsoExportOn()) return;
   Memc<VkPsoRecord> records;
   {
      const ScopedSyncLock guard(VkPsoProfileLock);
      if(!VkPsoExportAllowed) return;
      records = VkPsoExportRecords;
   }
   if(!records.elms()) return;
   const Bool written = VkPsoWriteManifest(VkPsoProfileSwitches().exportPath, records);
   const ScopedSyncLock guard(VkPsoProfileLock);
   if(written) VkPsoStats.manifestExported = UInt(records.elms());
   else VkPsoStats.manifestExportFailed++;
}

namespace {

VkPsoRecord SelfTestRecord()
{
   VkPsoRecord r;
   r.file = "Main";
   r.technique = "ManifestSelfTest";
   r.critical = 1;
   r.state.identity = {0x1111222233334444ull, 0xAAAABBBBCCCCDDDDull};
   r.state.topology = 3;
   r.state.samples = 1;
   r.state.colorCount = 1;
   r.state.colorFormats[0] = VkPsoSwapchainFormat;
   return r;
}

// Records that differ only in flags stay separate, which lets the purge test hold two per
// identity.
VkPsoRecord Revision(CChar8 *file, ULong lo, ULong hi, UInt flags)
{
   VkPsoRecord r = SelfTestRecord();
   r.file = file;
   r.technique = "Revision";
   r.critical = 0;
   r.state.identity = {lo, hi};
   r.state.flags = flags;
   return r;
}

// The swapchain placeholder is valid only in a stored record's first colour attachment: not in a
// state for immediate use, nor in the second attachment or the depth format.
Bool PlaceholderRules(const VkPsoRecord &r)
{
   if(VkPsoState::valid(r.state, false) || !VkPsoRecord::valid(r)) return false;
   VkPsoState srgb = r.state;
   if(!VkPsoReplacePlaceholders(srgb, 50) || srgb.colorFormats[0] != 50 || !VkPsoColorFormatUsable(50)) return false; // B8G8R8A8_SRGB
   // Even a replacement format of 0 reports true, since the result says whether a placeholder was
   // found.
   VkPsoState none = r.state;
   if(!VkPsoReplacePlaceholders(none, 0)) return false;
   VkPsoRecord second = r, depth = r;
   second.state.colorFormats[1] = VkPsoSwapchainFormat;
   depth.state.depthFormat = VkPsoSwapchainFormat;
   return !VkPsoRecord::valid(second) && !VkPsoRecord::valid(depth);
}

Bool RoundTrip(const VkPsoRecord &r)
{
   File f;
   if(!f.writeMemBlocks(4096) || !VkPsoRecord::save(f, r)) return false;
   const Long written = f.pos();
   VkPsoRecord back;
   // Comparing positions proves that loading consumes exactly the bytes saving produced; otherwise
   // the next record in a file would be misread.
   return f.setPos(0) && VkPsoRecord::load(f, back) && f.pos() == written && Equal(back.file, r.file) && Equal(back.technique, r.technique) &&
          VkPsoState::equal(back.state, r.state);
}

// Adding a non-critical record and then its critical twin must leave one critical record. Another
// file name makes a separate record even with the same state.
Bool Merging(const VkPsoRecord &r)
{
   Memc<VkPsoRecord> list;
   VkPsoRecord plain = r, alias = r;
   plain.critical = 0;
   alias.file = "Alias";
   if(!VkPsoAddRecord(list, plain) || !VkPsoAddRecord(list, r) || list.elms() != 1 || !list[0].critical) return false;
   return VkPsoAddRecord(list, alias) && list.elms() == 2;
}

Bool AliasPurge()
{
   Memc<VkPsoRecord> list;
   Memc<VkPsoAlias>  aliases;
   for(const VkPsoRecord &r : {Revision("Main", 1, 2, 8), Revision("Main", 1, 2, 0), Revision("Main", 3, 4, 16), Revision("Main", 3, 4, 0),
                               Revision("Other", 3, 4, 0)})
      if(!VkPsoAddRecord(list, r)) return false;
   if(list.elms() != 5) return false;
   // Naming {3, 4} as current removes Main's two {1, 2} records, so 5 become 3. Repeating it
   // removes none. Moving on to {5, 6} removes Main's two {3, 4} records and leaves Other's, while
   // the single alias is updated in place.
   if(VkPsoAddAlias(list, aliases, "Main", "Revision", {3, 4}) != 2 || list.elms() != 3 || aliases.elms() != 1) return false;
   if(VkPsoAddAlias(list, aliases, "Main", "Revision", {3, 4}) != 0) return false;
   return VkPsoAddAlias(list, aliases, "Main", "Revision", {5, 6}) == 2 && list.elms() == 1 && aliases.elms() == 1 &&
          aliases[0].identity == VkPsoHash128{5, 6};
}

} // namespace

// Works on local lists and in-memory files, so the shared lists stay untouched. The first failing
// check ends the test.
Bool VkPsoManifestSelfTest()
{
   const VkPsoRecord r = SelfTestRecord();
   return PlaceholderRules(r) && RoundTrip(r) && Merging(r) && AliasPurge();
}

} // namespace TG
