/*
 * Plans an update without changing the installed files, and decides entry by entry whether a file
 * must be fetched. PatcherCheck runs checkManifest, then lays the hashes it gathered over the
 * saved patch state and stores the result. fileNeedsFetch reuses a recorded hash while the file's
 * size and modification time still match it, so what one check saves spares the next from reading
 * unchanged files.
 */
#include "patcher/check_only.h"

#include "patcher/manifest_fetch.h"
#include "patcher/pak_tiers.h"
#include "shell/launcher_log.h"

bool PatcherCheck(const std::string &origin, const std::string &installDir, const std::string &keyPem, PatchStatus &out,
                  const std::atomic<bool> *const cancel, const PatchProgress &callerProgress)
{
   // Calling an empty std::function throws, so a missing callback is replaced by one that does
   // nothing.
   const PatchProgress progress = callerProgress ? callerProgress : PatchProgress([](const PatchStatus &) {});
   PatchStatus                            status;
   vnhinstall::Manifest                   manifest;
   std::vector<vnhinstall::ManifestEntry> fetchList;
   installsel::Selection                  selection;
   int                                    notAccepted = 1;
   patchcache::State                      hashes;
   const bool ok = checkManifest(origin, installDir, keyPem, false, status, manifest, fetchList, progress, cancel, notAccepted,
                                 &hashes, nullptr, selection);
   if(ok)
   {
      if(!hashes.empty() && !cancelled(cancel))
      {
         // The state is read from disk again and only the new hashes are laid over it, so entries
         // this pass did not hash survive. A failed save does not fail the check.
         saveCheckState(installDir, mergeCheckHashes(readPatchState(installDir), hashes));
         launcherLog("[patcher] check-only: recorded " + std::to_string(hashes.size()) + " hashed file(s) in the cache");
      }
      status.phase = "checked";
   }
   launcherLog("[patcher] check-only: " + std::string(ok ? "ok" : "failed") + " files=" + std::to_string(status.filesTotal) +
               " bytes=" + std::to_string(status.downloadBytes) + (ok ? "" : " error=" + status.errorKey));
   out = status;
   return ok;
}

bool fileNeedsFetch(const std::string &installDir, const vnhinstall::ManifestEntry &entry, const patchcache::State &state,
                    const bool verifyAll, patchcache::State *const hashOut)
{
   const patchcache::OnDisk before = onDisk(installDir, entry.path);
   // A missing file or a wrong size settles the question without reading any content.
   if(!before.exists || before.size != std::int64_t(entry.size)) return true;
   if(!verifyAll)
   {
      const auto known = state.find(entry.path);
      if(known != state.end() && known->second.size == std::int64_t(entry.size) && known->second.mtime == before.mtime)
         return known->second.sha256 != entry.sha256;
   }
   // An empty hash is not recorded, and it differs from a filled-in manifest hash, so the file is
   // fetched.
   const std::string hash = sha256FileHex(installDir + "/" + entry.path);
   if(hashOut && !hash.empty())
   {
      // A file that changed while it was read still counts, but its hash is not trusted later.
      const patchcache::OnDisk after = onDisk(installDir, entry.path);
      if(after.exists && after.size == before.size && after.mtime == before.mtime)
         (*hashOut)[entry.path] = {hash, before.size, before.mtime};
   }
   return hash != entry.sha256;
}

patchcache::State mergeCheckHashes(const patchcache::State &state, const patchcache::State &checkHashes)
{
   patchcache::State merged = state;
   // For a path in both, the check's entry wins.
   for(const auto &[path, entry] : checkHashes) merged[path] = entry;
   return merged;
}

bool saveCheckState(const std::string &installDir, const patchcache::State &state)
{
   if(writeFileAtomic(statePath(installDir), formatPatchState(state))) return true;
   launcherLog(std::string("[patcher] could not save the check's file hashes (the next check hashes them again)"));
   return false;
}
