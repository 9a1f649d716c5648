#pragma once
// The patcher's files in the install folder: the patch state (what each installed file was verified
// to be, with the size and time it had then), the version file (what was last installed), and the
// atomic text writer every one of them goes through.
#include "patcher/manifest.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace installsel { struct Selection; }

namespace patchcache {

struct Entry {
   std::string  sha256;                // as the manifest gave it; read up to 127 characters
   std::int64_t size  = 0;             // bytes
   std::int64_t mtime = 0;             // whole seconds since 1970 UTC
};

struct OnDisk {
   bool         exists = false;
   std::int64_t size   = 0;            // 0 when missing
   std::int64_t mtime  = 0;            // 0 when missing
};

using State = std::map<std::string, Entry>; // by install-relative path, byte order

} // namespace patchcache

std::string          statePath      (const std::string &installDir);
std::string          versionFilePath(const std::string &installDir);

patchcache::State    readPatchState (const std::string &installDir); // empty when the file cannot be opened
bool                 saveState      (const std::string &installDir, const vnhinstall::Manifest &manifest,
                                     const patchcache::State &oldState, const installsel::Selection &selection); // false, logged, when it could not be written; never fails a run
patchcache::State    buildState     (const std::vector<vnhinstall::ManifestEntry> &tree, const patchcache::State &oldState,
                                     const std::function<bool(const std::string &path)> &keep,
                                     const std::function<patchcache::OnDisk(const std::string &path)> &onDisk);
std::string          formatPatchState(const patchcache::State &state); // one "sha256 size mtime path" line per entry
patchcache::OnDisk   onDisk         (const std::string &installDir, const std::string &path);

vnhinstall::InstalledVersion readInstalledVersion(const std::string &installDir); // both empty when nothing is recorded
std::string          formatVersionFile(const std::string &clientVersion, const std::string &buildId);
bool                 parseVersionFile (const std::string &text, vnhinstall::InstalledVersion &version); // true when a version was read

bool                 writeFileAtomic(const std::string &path, const std::string &text, const char *temporarySuffix = ".part",
                                     bool keepPermissions = false); // through path + suffix; false leaves the target as it was and no temporary
