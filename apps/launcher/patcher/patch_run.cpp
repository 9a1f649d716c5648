#include "patcher/patch_run.h"

#include "patcher/manifest_fetch.h"
#include "patcher/object_download.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_state.h"
#include "patcher/placing.h"
#include "patcher/pruning.h"
#include "shell/launcher_log.h"

#include "Platform/EntryLookup.h"
#include "Platform/FileLock.h"
#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/PlaceFiles.h"

#include <algorithm>
#include <mutex>

namespace {

constexpr std::int64_t MinFreeAfterRun = 1073741824; // 2^30 bytes stay free

// The install lock, held from construction until the run returns on any path.
class InstallLock {
public:
   explicit InstallLock(const std::string &installDir)
      : fd_(TG::Platform::FileLockTry((installDir + "/" + InstallLockName).c_str())) {}
  ~InstallLock() { TG::Platform::FileLockRelease(fd_); }
   InstallLock(const InstallLock &) = delete;
   InstallLock &operator=(const InstallLock &) = delete;
   bool held()const { return fd_ >= 0; }

private:
   int fd_;
};

// Made at most once per run, by whichever of the run and its workers asks first. The others wait
// for that attempt and share its outcome; a failed attempt is never repeated.
class IncompleteFolder {
public:
   explicit IncompleteFolder(const std::string &installDir) : path_(installDir + "/" + IncompleteFolderName) {}
   bool make();
   bool remove()const; // true when it is gone, or was never there

private:
   enum class State { Untried, Made, Failed };
   const std::string  path_;
   std::mutex         mutex_;
   State              state_ = State::Untried;
};

bool IncompleteFolder::make()
{
   const std::lock_guard lock(mutex_);
   if(state_ != State::Untried) return state_ == State::Made;
   state_ = State::Failed;
   TG::Platform::MakeFolder(path_.c_str()); // an existing folder counts: what matters is what is there now
   TG::Platform::PathStatus status{};
   if(TG::Platform::StatusOf(path_.c_str(), status) && status.directory) state_ = State::Made;
   return state_ == State::Made;
}

// Gone means no entry of that name at all, as the launch guard looks for it: a dangling link left
// in its place still marks the install as incomplete.
bool IncompleteFolder::remove()const
{
   return TG::Platform::RemoveFolder(path_.c_str()) || TG::Platform::LookupEntry(path_.c_str()) == TG::Platform::ENTRY_MISSING;
}

bool writeFailed(PatchStatus &status, const PatchProgress &progress)
{
   return failPatch(status, progress, "launcher.patch.write_failed");
}

// What removing the old files before the download gives back.
std::int64_t bytesFreedFirst(const installsel::Selection &selection)
{
   return selection.freedPakBytes < 0 ? selection.freedBytes : selection.freedPakBytes;
}

// The run goes on when at least 2^30 bytes stay free after its writes, or when it cannot tell.
bool spaceSuffices(const PatchStatus &status, const std::int64_t freedFirst)
{
   const std::int64_t free = status.freeBytes, writes = status.writeBytes;
   if(free < 0 || writes <= 0) return true;
   return free - writes >= MinFreeAfterRun - freedFirst; // F + R - W >= 2^30, without overflow
}

std::vector<std::string> oldFilesToRemoveFirst(const installsel::Selection &selection)
{
   std::vector<std::string> paths;
   for(const std::string &path : selection.replaced)
      if(isInstallPak(path)) paths.push_back(path);
   paths.insert(paths.end(), selection.notKept.begin(), selection.notKept.end());
   paths.insert(paths.end(), selection.stale.begin(), selection.stale.end());
   return paths;
}

// Empty texture-tier folders go; a folder that still holds files stays.
void removeEmptyTierFolders(const std::string &installDir)
{
   const std::string tex = installDir + "/Bin/tex";
   std::vector<std::string> names;
   listSubfolders(tex, names);
   for(const std::string &name : names) TG::Platform::RemoveFolder((tex + "/" + name).c_str());
}

void prune(const std::string &installDir, const vnhinstall::Manifest &manifest, const int notAccepted,
           const installsel::Selection &selection)
{
   pruneDropped(installDir, manifest, notAccepted);
   removeFiles(installDir, selection.notKept, "files this install no longer keeps");
   removeEmptyTierFolders(installDir);
}

// The options file, then the version file only when the options file was written.
bool writeInstallRecords(const std::string &installDir, const vnhinstall::Manifest &manifest,
                         const installsel::Selection &selection)
{
   InstallOptions options;
   options.tier = selection.tiersOffered ? selection.tier : std::string();
   options.voiceLanguages = selection.voiceLanguages;
   if(!writeFileAtomic(installOptionsPath(installDir), formatInstallOptions(options))) return false;
   return writeFileAtomic(versionFilePath(installDir), formatVersionFile(manifest.clientVersion, manifest.buildId));
}

} // namespace

bool failPatch(PatchStatus &status, const PatchProgress &progress, const std::string &key)
{
   status.phase    = "error";
   status.errorKey = key;
   if(progress) progress(status);
   launcherLog("[patcher] " + key);
   return false;
}

bool PatcherRun(const std::string &origin, const std::string &installDir, const std::string &keyPem, const bool repair,
                const PatchProgress &callerProgress, const std::atomic<bool> *const cancel, const DownloadChoice *const choice)
{
   const PatchProgress progress = callerProgress ? callerProgress : PatchProgress([](const PatchStatus &) {});
   PatchStatus status;
   if(installDir.empty())
   {
      // Every install path is installDir + "/" + a manifest path: an empty one would write from the root.
      launcherLog(std::string("[patcher] no install directory given"));
      return writeFailed(status, progress);
   }

   makeDirs(installDir);
   const InstallLock lock(installDir);
   if(!lock.held())
   {
      launcherLog("[patcher] cannot take the install lock " + installDir + "/" + InstallLockName +
                  " (another patch run holds it, or the folder is not writable)");
      return writeFailed(status, progress);
   }
   cleanUpReplacedFiles(installDir);

   vnhinstall::Manifest                   manifest;
   std::vector<vnhinstall::ManifestEntry> fetchList;
   installsel::Selection                  selection;
   int                                    notAccepted = 1;
   if(!checkManifest(origin, installDir, keyPem, repair, status, manifest, fetchList, progress, cancel, notAccepted, nullptr,
                     choice, selection))
      return false;
   if(status.tierUnchosen && (!choice || choice->tier.empty())) return failPatch(status, progress, "launcher.patch.choose_download");

   std::string resolvedInstallDir;
   if(!resolveFinalPath(installDir, resolvedInstallDir))
   {
      resolvedInstallDir.clear();
      launcherLog("[patcher] cannot resolve the install directory " + installDir + " - writes are checked lexically only");
   }

   const bool removeOldFirst = choice && choice->removeOldFirst;
   if(!spaceSuffices(status, removeOldFirst ? bytesFreedFirst(selection) : 0))
   {
      launcherLog("[patcher] not enough space: this run writes " + std::to_string(status.writeBytes) + " B, " +
                  std::to_string(status.freeBytes) + " B free" + (removeOldFirst ? " even with the old files removed first" : ""));
      return failPatch(status, progress, "launcher.patch.no_space");
   }

   IncompleteFolder incomplete(installDir);
   if(removeOldFirst)
   {
      if(!incomplete.make()) return writeFailed(status, progress);
      removeFiles(installDir, oldFilesToRemoveFirst(selection), "old files removed before the download");
   }

   status.phase = "downloading";
   progress(status);
   DownloadPhase phase(fetchList, status);
   phase.origin             = origin;
   phase.installDir         = installDir;
   phase.resolvedInstallDir = resolvedInstallDir;
   phase.cancel             = cancel;
   phase.makeIncomplete     = [&incomplete] { return incomplete.make(); };
   phase.progress           = progress;
   runDownloadPhase(phase); // every thread it started is joined; one that could not start is a recorded failure
   status.filesDone = phase.placedFiles.load(); // workers may have reported their counts out of order

   if(cancelled(cancel)) return failPatch(status, progress, "launcher.patch.cancelled");
   if(phase.failed.load())
   {
      if(phase.firstError == "launcher.patch.disk_full")
      {
         // Measured now that the failed temporary is gone, so the two figures are what the player can act on.
         status.freeBytes        = TG::Platform::FreeBytesAt(installDir.c_str());
         status.stillNeededBytes = std::max<std::int64_t>(0, status.writeBytes - phase.placedSize.load());
         launcherLog("[patcher] the disk is full: " + std::to_string(status.stillNeededBytes) + " B still to write, " +
                     std::to_string(status.freeBytes) + " B free");
      }
      return failPatch(status, progress, phase.firstError);
   }

   prune(installDir, manifest, notAccepted, selection);
   saveState(installDir, manifest, readPatchState(installDir), selection);
   if(!writeInstallRecords(installDir, manifest, selection)) return writeFailed(status, progress);
   if(!incomplete.remove()) return writeFailed(status, progress);

   status.phase = "done";
   status.currentFile.clear();
   progress(status);
   return true;
}
