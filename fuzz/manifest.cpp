// parseManifest, validateManifest, and the path and version checks over what it read.
#include "patcher/manifest.h"

#include <cstddef>
#include <cstdint>
#include <string>

using namespace vnhinstall;

// Takes the raw bytes as manifest text and passes what parses to the later checks, dropping their
// answers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   const std::string text(reinterpret_cast<const char *>(data), size);
   Manifest manifest;
   std::string error;
   if(!parseManifest(text, manifest, &error)) return 0;
   // The result is ignored, so the calls below also run on manifests that validation refuses.
   validateManifest(manifest, &error);
   for(const ManifestEntry &entry : manifest.tree) isSafeManifestPath(entry.path);
   splitVersion(manifest.clientVersion);
   versionLess(manifest.clientVersion, manifest.minLauncherVersion);
   // Each parsed input runs with repair off and on.
   for(const bool repair : {false, true})
      isRollback({manifest.minLauncherVersion, "installed"}, {manifest.clientVersion, manifest.buildId}, repair);
   return 0;
}
