/*
 * Keeps two text files in the install folder: the state, with a hash, size and modification time
 * per file, and the version last installed. After a run, saveState merges the manifest, the
 * previous state and the files on disk through buildState, and formatPatchState writes the lines
 * that readPatchState parses next time. A state file that cannot be opened reads as empty, and a
 * line that does not match is skipped.
 */
#include "patcher/patch_state.h"

#include "feed/feed_files.h"
#include "patcher/pak_tiers.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Platform/FileSystem.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unordered_map>

namespace {

constexpr int StateLineBytes = 8192;   // lines of up to 8191 bytes

void trimLineEnd(std::string &line)
{
   while(!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
}

// One state line into path and entry; false for a line that does not match.
bool readStateLine(const char *line, std::string &path, patchcache::Entry &entry)
{
   // One byte more than the 127 characters that %127s may store, for the terminator.
   char sha[128];
   long long size = 0, mtime = 0;
   int pathStart = 0;
   // %n is not counted in the result, so a full match returns 3. The path is taken by offset,
   // which lets it contain spaces: "ab12 5 17 Bin/a b.pak" gives pathStart 10 and the path "Bin/a
   // b.pak".
   if(std::sscanf(line, "%127s %lld %lld %n", sha, &size, &mtime, &pathStart) != 3 || pathStart <= 0) return false;
   path = line + pathStart;
   trimLineEnd(path);
   if(path.empty()) return false;
   entry = {sha, size, mtime};
   return true;
}

// The rest of a line longer than the buffer is dropped, so its tail is never read as a line of its own.
void skipRestOfLine(FILE *file)
{
   // An int, so that EOF stays distinct from every byte value.
   int c;
   do c = std::fgetc(file); while(c != EOF && c != '\n');
}

} // namespace

std::string statePath      (const std::string &installDir) { return installDir + "/.vnh-patch-state"; }
std::string versionFilePath(const std::string &installDir) { return installDir + "/.vnh-patch-version"; }

patchcache::State readPatchState(const std::string &installDir)
{
   patchcache::State state;
   FILE *const file = openFileUtf8(statePath(installDir), "rb");
   if(!file) return state;
   char line[StateLineBytes];
   while(std::fgets(line, sizeof line, file))
   {
      const std::size_t length = std::strlen(line);
      // A full buffer without a line end means fgets cut the line; parsing it would record a
      // shortened path.
      if(length == sizeof line - 1 && line[length - 1] != '\n')
      {
         skipRestOfLine(file);
         continue;
      }
      std::string path;
      patchcache::Entry entry;
      if(readStateLine(line, path, entry)) state[path] = entry;
   }
   std::fclose(file);
   return state;
}

// Walks the manifest's tree, so paths it no longer lists drop out of the state. With a manifest
// size of 100, a kept file of 90 bytes gets no entry.
patchcache::State buildState(const std::vector<vnhinstall::ManifestEntry> &tree, const patchcache::State &oldState,
                             const std::function<bool(const std::string &path)> &keep,
                             const std::function<patchcache::OnDisk(const std::string &path)> &onDiskOf)
{
   patchcache::State state;
   for(const vnhinstall::ManifestEntry &entry : tree)
   {
      const patchcache::OnDisk disk = onDiskOf(entry.path);
      if(!disk.exists) continue;
      if(keep(entry.path))
      {
         // A kept file whose size is not the manifest's changed after it was verified: hashed again next time.
         if(disk.size == std::int64_t(entry.size)) state[entry.path] = {entry.sha256, disk.size, disk.mtime};
         continue;
      }
      // The selection does not keep this file, so the manifest's hash is not claimed for it; its
      // earlier record, if there is one, is carried over unchanged.
      const auto old = oldState.find(entry.path);
      if(old != oldState.end()) state[entry.path] = old->second;
   }
   return state;
}

std::string formatPatchState(const patchcache::State &state)
{
   std::string text;
   char numbers[64];
   for(const auto &[path, entry] : state)
   {
      // At most 3 spaces, two numbers of 20 characters and the terminator: 44 of the 64 bytes.
      std::snprintf(numbers, sizeof numbers, " %lld %lld ", static_cast<long long>(entry.size),
                    static_cast<long long>(entry.mtime));
      text += entry.sha256 + numbers + path + "\n";
   }
   return text;
}

// Reads sizes and times from disk, so it must follow the placing and pruning of files. The map
// points into manifest.tree, which must not change during the call.
bool saveState(const std::string &installDir, const vnhinstall::Manifest &manifest, const patchcache::State &oldState,
               const installsel::Selection &selection)
{
   std::unordered_map<std::string, const vnhinstall::ManifestEntry *> byPath;
   for(const vnhinstall::ManifestEntry &entry : manifest.tree) byPath.emplace(entry.path, &entry);
   const auto keep = [&](const std::string &path) {
      const auto found = byPath.find(path);
      return found != byPath.end() && keepBySelection(path, found->second->component, selection);
   };
   const auto disk = [&](const std::string &path) { return onDisk(installDir, path); };
   if(writeFileAtomic(statePath(installDir), formatPatchState(buildState(manifest.tree, oldState, keep, disk)))) return true;
   launcherLog(std::string("[patcher] could not save the patch state (the next check hashes the files again)"));
   return false;
}

patchcache::OnDisk onDisk(const std::string &installDir, const std::string &path)
{
   TG::Platform::PathStatus status;
   if(!TG::Platform::StatusOf((installDir + "/" + path).c_str(), status)) return {};
   return {true, status.size, status.modifySeconds};
}

// A fresh empty pair is returned on failure, because parseVersionFile may already have filled in
// the build.
vnhinstall::InstalledVersion readInstalledVersion(const std::string &installDir)
{
   std::string text;
   vnhinstall::InstalledVersion version;
   if(!readWholeFile(versionFilePath(installDir), text) || !parseVersionFile(text, version)) return {};
   return version;
}

std::string formatVersionFile(const std::string &clientVersion, const std::string &buildId)
{
   return "# what the launcher last installed (audit OPS-12: an older manifest is refused outside Repair)\nversion=" +
          clientVersion + "\nbuild=" + buildId + "\n";
}

bool parseVersionFile(const std::string &text, vnhinstall::InstalledVersion &version)
{
   version = {};
   std::size_t start = 0;
   while(start < text.size())
   {
      // Without a final newline, find gives npos and the minimum clamps it to the text's size. For
      // "version=1.2\nbuild=7" the ends are 11 and 19, and start becomes 20, which ends the loop.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      trimLineEnd(line);
      const std::size_t equals = line.find('=');
      if(line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals);
      // The split is at the first equals sign, so a value may contain more of them; a repeated key
      // takes its last value.
      if(key == "version") version.first = line.substr(equals + 1);
      else if(key == "build") version.second = line.substr(equals + 1);
   }
   return !version.first.empty();
}

// The text goes to a temporary beside the target, which is replaced after the write, flush, close
// and sync have all succeeded. On an earlier failure the old file keeps its content.
bool writeFileAtomic(const std::string &path, const std::string &text, const char *const temporarySuffix, const bool keepPermissions)
{
   const std::string temporary = path + temporarySuffix;
   TG::Platform::RemoveEntry(temporary.c_str());
   FILE *const file = openFileUtf8(temporary, "wb");
   if(!file) return false;
   const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() && std::fflush(file) == 0;
   // Closed even after a failed write, to release the handle; the result counts because buffered
   // data can still fail here.
   const bool closed = std::fclose(file) == 0;
   if(keepPermissions) TG::Platform::CopyPermissions(path.c_str(), temporary.c_str()); // false for a first write: nothing to keep
   if(written && closed && TG::Platform::SyncFile(temporary.c_str()) && replaceFile(temporary, path)) return true;
   TG::Platform::RemoveEntry(temporary.c_str());
   return false;
}
