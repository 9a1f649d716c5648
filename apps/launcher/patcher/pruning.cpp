/*
 * Deletes installed files that a new manifest no longer lists: old paks and loose catalog files.
 * pruneDropped gathers the manifest's paths, droppableFiles compares them with what the folder
 * listings find, and each match is deleted and checked. Paks and catalogs are each considered only
 * when the manifest itself carries files of that kind. removeFiles does the same deletion for a
 * list the caller already has.
 */
#include "patcher/pruning.h"

#include "feed/feed_files.h"
#include "patcher/pak_tiers.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"

#include <algorithm>

namespace {

// Listed paths compared without ASCII letter case, so no spelling of a listed file is ever taken for stale.
std::set<std::string> foldedPaths(const std::set<std::string> &paths)
{
   std::set<std::string> folded;
   for(const std::string &path : paths) folded.insert(toLowerAscii(path));
   return folded;
}

bool isCatalogBundlePath(const std::string &path)
{
   const std::string tail = "/catalog.bundle";
   // The length test keeps the subtraction from wrapping, as the tail has 15 characters.
   // "i18n/catalog.bundle" has 19, so the tail is compared from offset 4 and matches.
   return path.rfind("i18n/", 0) == 0 && path.size() > 15 && path.back() != '/' &&
          path.compare(path.size() - tail.size(), tail.size(), tail) == 0;
}

// prefix + name for every plain file directly in root + "/" + prefix.
void addFilesOf(const std::string &root, const std::string &prefix, std::vector<std::string> &out)
{
   std::vector<std::string> names;
   listFiles(root + "/" + prefix, names);
   for(const std::string &name : names) out.push_back(prefix + "/" + name);
}

void addFilesOfSubfolders(const std::string &root, const std::string &prefix, std::vector<std::string> &out)
{
   std::vector<std::string> folders;
   // The result is ignored: a folder that cannot be opened adds no names, so it simply yields no
   // candidates.
   listSubfolders(root + "/" + prefix, folders);
   for(const std::string &folder : folders) addFilesOf(root, prefix + "/" + folder, out);
}

bool exists(const std::string &path) { return TG::Platform::PathExists(path.c_str()); }

// Deletes one file and asks again: true when it is gone.
bool removeAndCheck(const std::string &path)
{
   TG::Platform::RemoveEntry(path.c_str());
   return !exists(path);
}

void logCounts(const std::string &what, const int removed, const int still)
{
   if(removed + still == 0) return;
   launcherLog("[patcher] " + what + ": " + std::to_string(removed) + " removed, " + std::to_string(still) + " still on disk");
}

} // namespace

std::vector<std::string> droppableFiles(const std::string &installDir, const std::set<std::string> &manifestPaths)
{
   const std::set<std::string> listed = foldedPaths(manifestPaths);
   std::vector<std::string> dropped;
   // A manifest without a layout pak says nothing about which paks are current, so then no pak is
   // dropped. Otherwise a listed "Bin/Data.pak" also protects "Bin/data.pak", as both fold to the
   // same text.
   if(std::any_of(manifestPaths.begin(), manifestPaths.end(), isLayoutPak))
      for(const std::string &candidate : listPakCandidates(installDir))
         if(isLayoutPak(candidate) && !listed.count(toLowerAscii(candidate))) dropped.push_back(candidate);
   for(std::string &path : looseCatalogsToDrop(listCatalogCandidates(installDir), manifestPaths)) dropped.push_back(std::move(path));
   return dropped;
}

std::vector<std::string> looseCatalogsToDrop(const std::vector<std::string> &candidates, const std::set<std::string> &manifestPaths)
{
   // Loose catalogs are replaced by the bundles, so without a bundle in the manifest they all
   // stay.
   if(std::none_of(manifestPaths.begin(), manifestPaths.end(), isCatalogBundlePath)) return {};
   const std::set<std::string> listed = foldedPaths(manifestPaths);
   std::vector<std::string> dropped;
   // Every unlisted file under "i18n/" is taken, whatever its extension. The size test leaves out
   // the bare folder name, which has 5 characters.
   for(const std::string &candidate : candidates)
      if(candidate.rfind("i18n/", 0) == 0 && candidate.size() > 5 && candidate.back() != '/' &&
         !listed.count(toLowerAscii(candidate)))
         dropped.push_back(candidate);
   return dropped;
}

// Looks directly in Bin and exactly one folder below Bin/world and Bin/tex. Files at other depths
// are not found and so are never dropped.
std::vector<std::string> listPakCandidates(const std::string &installDir)
{
   std::vector<std::string> candidates;
   addFilesOf(installDir, "Bin", candidates);
   addFilesOfSubfolders(installDir, "Bin/world", candidates);
   addFilesOfSubfolders(installDir, "Bin/tex", candidates);
   return candidates;
}

std::vector<std::string> listCatalogCandidates(const std::string &installDir)
{
   std::vector<std::string> candidates;
   addFilesOf(installDir, "i18n", candidates);
   addFilesOfSubfolders(installDir, "i18n", candidates);
   return candidates;
}

// Names are added to what the vector already holds. False means the folder could not be opened; an
// empty folder gives true.
bool listSubfolders(const std::string &folder, std::vector<std::string> &names)
{
   void *const listing = TG::Platform::FolderOpen(folder.c_str());
   if(!listing) return false;
   std::string name;
   TG::Platform::PathStatus status;
   // "." and ".." are left out, or the callers would list the folder itself and its parent as
   // subfolders.
   while(TG::Platform::FolderNext(listing, name, status))
      if(status.directory && name != "." && name != "..") names.push_back(name);
   TG::Platform::FolderClose(listing);
   return true;
}

// False when skipped or when a file is still on disk; one failed deletion does not stop the
// others.
bool pruneDropped(const std::string &installDir, const vnhinstall::Manifest &manifest, const int notAccepted)
{
   // Must come before any deletion: a manifest that was not accepted must not decide which files
   // are stale.
   if(notAccepted != 0)
   {
      launcherLog("[patcher] prune skipped: manifest " + manifest.clientVersion + " was not accepted");
      return false;
   }
   std::set<std::string> paths;
   for(const vnhinstall::ManifestEntry &entry : manifest.tree) paths.insert(entry.path);
   int removed = 0, still = 0;
   for(const std::string &path : droppableFiles(installDir, paths))
   {
      if(removeAndCheck(installDir + "/" + path))
      {
         ++removed;
         continue;
      }
      ++still;
      launcherLog("[patcher] could not remove dropped file " + path);
   }
   logCounts("dropped files (old paks, old loose catalogs)", removed, still);
   return still == 0;
}

bool removeFiles(const std::string &installDir, const std::vector<std::string> &paths, const std::string &label)
{
   int removed = 0, still = 0;
   for(const std::string &path : paths)
   {
      const std::string full = installDir + "/" + path;
      // Files already missing count neither as removed nor as left over, so an empty or finished
      // list logs nothing and returns true.
      if(!exists(full)) continue;
      if(removeAndCheck(full))
      {
         ++removed;
         continue;
      }
      ++still;
      launcherLog("[patcher] could not remove " + path);
   }
   logCounts(label, removed, still);
   return still == 0;
}
