// The two settings every patch run needs: where the builds come from and the key their manifests
// are signed with. Both are deployment settings compiled into the program; a test origin and a
// test key replace them only through their environment variables, each with a log line.
#include "patcher/launcher_patching.h"
#include "patcher/patch_settings.h"

#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include <atomic>
#include <mutex>

std::string patchOrigin()
{
   static std::atomic<bool> logged{false};
   std::string origin = getEnvUtf8("VNH_PATCH_ORIGIN");
   const bool fromVariable = !origin.empty();
   if(!fromVariable) origin = BuiltInPatchOrigin;
   if(origin.back() != '/') origin += '/';
   if(fromVariable && !logged.exchange(true))
   {
      std::string line = "[patcher] VNH_PATCH_ORIGIN is set: patching from ";
      line += origin;
      line += " instead of the built-in origin";
      launcherLog(line);
   }
   return origin;
}

std::string loadReleaseKeyPem()
{
   const std::string path = getEnvUtf8("VNH_PATCH_PUBKEY_FILE");
   if(path.empty()) return BuiltInReleaseKeyPem;
   std::string text;
   if(readWholeFile(path, text) && text.find("PUBLIC KEY") != std::string::npos)
   {
      std::string line = "[patcher] TRUSTING THE TEST KEY in ";
      line += path;
      line += " (VNH_PATCH_PUBKEY_FILE) instead of the release key";
      launcherLog(line);
      return text;
   }
   std::string line = "[patcher] cannot read VNH_PATCH_PUBKEY_FILE ";
   line += path;
   line += ": using the release key";
   launcherLog(line);
   return BuiltInReleaseKeyPem;
}

const std::string &releaseKeyPem()
{
   static const std::string key = loadReleaseKeyPem(); // the compiler's guard: once, thread-safe
   return key;
}
