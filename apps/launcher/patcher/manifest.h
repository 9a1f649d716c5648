#pragma once
// The install manifest: one build's identity and complete file tree, read strictly from its JSON text
// and validated before anything on disk is planned; and the patcher's version order. Pure functions.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vnhinstall {

struct ManifestEntry {                 // one file of the install
   std::string   path;                 // install-relative, "/" between segments
   std::string   sha256;               // 64 lower-case hex digits; also names the object on the origin
   std::string   component;            // download group; empty or [a-z][a-z0-9_-]{0,31}
   std::uint64_t size  = 0;            // bytes, up to 2^32
   std::uint64_t zsize = 0;            // compressed object bytes; 0 when stored uncompressed
   bool          exec  = false;
};

struct Manifest {
   std::string                buildId;
   std::string                clientVersion;
   std::string                minLauncherVersion;
   std::string                platform;
   std::vector<ManifestEntry> tree;    // document order
};

using InstalledVersion = std::pair<std::string, std::string>; // client version, build id

bool parseManifest     (const std::string &text, Manifest &manifest, std::string *error); // false with one line of English in error
bool validateManifest  (const Manifest &manifest, std::string *error);                    // the first fault's text; changes nothing
bool isSafeManifestPath(const std::string &path);

std::vector<std::string> splitVersion(const std::string &text); // digit runs without leading zeros, one per "."-part
bool versionLess(const std::string &a, const std::string &b);
bool isRollback (const InstalledVersion &installed, const InstalledVersion &incoming, bool repair);

} // namespace vnhinstall
