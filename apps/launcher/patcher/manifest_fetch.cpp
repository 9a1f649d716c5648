#include "patcher/manifest_fetch.h"

#include "patcher/check_only.h"
#include "patcher/object_download.h"
#include "shell/http_requests.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Misc/Text.h"
#include "Net/Download.h"
#include "Platform/FileSystem.h"
#include "Platform/PlaceFiles.h"

#include <mbedtls/pk.h>
#include <psa/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

constexpr int         PollSliceMs     = 100;
constexpr std::size_t ReadBlock       = 65536;
constexpr char        ThisPlatform[]  = "windows";

bool isHttpOrigin(const std::string &origin)
{
   return origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
}

bool cancelled(const std::atomic<bool> *cancel) { return cancel && cancel->load(); }

void warnInsecureOnce()
{
   static std::once_flag warned;
   std::call_once(warned, [] {
      launcherLog(std::string("[patcher] VNH_PATCH_INSECURE_TLS is set: patch downloads do NOT verify the server's "
                              "certificate (the signed manifest and per-object SHA-256 still do)"));
   });
}

std::string abandonedLine(const std::string &verb, const std::string &where, std::int64_t maxBytes)
{
   return "[patcher] " + verb + " " + where + " -> larger than its manifest size " + std::to_string(maxBytes) + ", abandoned";
}

// Both fetches of the manifest, with the failure keys of the check.
bool fetchManifestFile(const std::string &origin, const std::string &relative, std::string &out, std::int64_t maxBytes,
                       PatchStatus &status, const PatchProgress &progress, const std::atomic<bool> *cancel)
{
   bool tooLarge = false;
   if(fetchPatchFile(origin, relative, out, ManifestTimeoutMs, cancel, nullptr, maxBytes, &tooLarge)) return true;
   if(cancelled(cancel)) return failPatch(status, progress, "launcher.patch.cancelled");
   return failPatch(status, progress, tooLarge ? "launcher.patch.malformed" : "launcher.patch.unreachable");
}

std::int64_t freeBytesFor(const std::string &installDir)
{
   std::int64_t free = TG::Platform::FreeBytesAt(installDir.c_str());
   const std::string forced = getEnvUtf8("VNH_PATCH_FREE_BYTES");
   if(!forced.empty())
   {
      free = std::strtoll(forced.c_str(), nullptr, 10);
      launcherLog("[patcher] TEST: free space reported as " + std::to_string(free) + " B (VNH_PATCH_FREE_BYTES)");
   }
   return free;
}

std::string joined(const std::vector<std::string> &list)
{
   std::string text;
   for(const std::string &item : list) text += (text.empty() ? "" : ",") + item;
   return text;
}

// Refuses a rollback outside Repair; logs the way back under Repair. False: already reported.
bool acceptVersion(const std::string &installDir, const vnhinstall::Manifest &manifest, bool repair, PatchStatus &status,
                   const PatchProgress &progress, int &notAccepted)
{
   const vnhinstall::InstalledVersion installed = readInstalledVersion(installDir);
   const vnhinstall::InstalledVersion incoming{manifest.clientVersion, manifest.buildId};
   notAccepted = vnhinstall::isRollback(installed, incoming, repair) ? 1 : 0;
   const std::string offered  = manifest.clientVersion + " (build " + manifest.buildId + ")";
   const std::string existing = installed.first + " (build " + installed.second + ")";
   if(notAccepted)
   {
      launcherLog("[patcher] ROLLBACK REFUSED: " + manifestName() + " offers client " + offered + ", older than the installed " +
                  existing + " - nothing changed on disk; Repair installs it anyway");
      status.installedVersion = installed.first;
      return failPatch(status, progress, "launcher.patch.rollback");
   }
   if(repair && vnhinstall::isRollback(installed, incoming, false))
      launcherLog("[patcher] repair: going back from " + existing + " to " + offered);
   return true;
}

void logSelection(const PatchStatus &status, const installsel::Selection &selection)
{
   const std::string tier = selection.tier.empty() ? "(none: no tiers)" : selection.tier;
   launcherLog("[patcher] selection: tier " + tier + (status.tierUnchosen ? " (not chosen yet)" : "") + ", voice languages " +
               joined(selection.voiceLanguages) + ", " + std::to_string(selection.notKept.size()) +
               " file(s) not kept on disk, " + std::to_string(selection.stale.size()) + " stale pak(s); free " +
               std::to_string(status.freeBytes) + " B");
}

} // namespace

std::string manifestName() { return std::string("v2/latest-") + ThisPlatform + ".json"; }

bool checkManifest(const std::string &origin, const std::string &installDir, const std::string &keyPem, const bool repair,
                   PatchStatus &status, vnhinstall::Manifest &manifest, std::vector<vnhinstall::ManifestEntry> &fetchList,
                   const PatchProgress &progress, const std::atomic<bool> *const cancel, int &notAccepted,
                   patchcache::State *const hashCache, const DownloadChoice *const choice, installsel::Selection &selection)
{
   notAccepted  = 1;
   status.phase = "checking";
   if(progress) progress(status);

   const std::string name = manifestName();
   std::string text, signature, error;
   if(!fetchManifestFile(origin, "manifests/" + name, text, ManifestMaxBytes, status, progress, cancel)) return false;
   if(!fetchManifestFile(origin, "manifests/" + name + ".sig", signature, SignatureMaxBytes, status, progress, cancel)) return false;
   if(!verifyManifestSignature(keyPem, text, signature)) return failPatch(status, progress, "launcher.patch.bad_signature");
   if(!vnhinstall::parseManifest(text, manifest, &error))
   {
      launcherLog("[patcher] " + name + " refused: " + error);
      return failPatch(status, progress, "launcher.patch.malformed");
   }
   const std::string platform = manifest.platform.empty() ? "linux" : manifest.platform;
   if(platform != ThisPlatform)
   {
      launcherLog("[patcher] " + name + " is for platform " + platform + ", this launcher is " + ThisPlatform);
      return failPatch(status, progress, "launcher.patch.malformed");
   }
   if(!vnhinstall::validateManifest(manifest, &error))
   {
      launcherLog("[patcher] " + name + " refused: " + error);
      return failPatch(status, progress, "launcher.patch.unsafe_path");
   }
   if(!acceptVersion(installDir, manifest, repair, status, progress, notAccepted)) return false;

   status.clientVersion      = manifest.clientVersion;
   status.minLauncherVersion = manifest.minLauncherVersion;
   launcherLog("[patcher] " + name + " client=" + manifest.clientVersion + " minLauncher=" + manifest.minLauncherVersion +
               " files=" + std::to_string(manifest.tree.size()));

   InstallPlanInput plan{manifest, installDir, choice, uiLanguage(), {}, progress, cancel};
   plan.needsFetch = [&](const vnhinstall::ManifestEntry &entry, const patchcache::State &state) {
      return fileNeedsFetch(installDir, entry, state, repair, hashCache);
   };
   if(!planInstall(plan, status, fetchList, selection)) return failPatch(status, progress, "launcher.patch.cancelled");

   status.freeBytes  = freeBytesFor(installDir);
   status.filesTotal = std::int32_t(fetchList.size());
   if(progress) progress(status);
   logSelection(status, selection);
   return true;
}

bool fetchPatchFile(const std::string &origin, const std::string &relativePath, std::string &out, const int timeoutMs,
                    const std::atomic<bool> *const cancel, std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes,
                    bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   if(cancelled(cancel)) return false;
   if(isHttpOrigin(origin)) return httpGetPatchFile(origin + relativePath, out, timeoutMs, cancel, liveBytes, maxBytes, tooLarge);
   return readLocalPatchFile(origin + relativePath, out, maxBytes, tooLarge);
}

bool httpGetPatchFile(const std::string &url, std::string &out, const int timeoutMs, const std::atomic<bool> *const cancel,
                      std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes, bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   const bool insecure = std::getenv("VNH_PATCH_INSECURE_TLS") != nullptr;
   if(insecure) warnInsecureOnce();

   TG::Download download;
   // A longer announced body is refused before anything is allocated for it.
   if(maxBytes >= 0) download.max_body = maxBytes;
   download.create(TG::FromUTF8(url.c_str()), {nullptr, 0}, {nullptr, 0}, 0, -1, false, insecure, nullptr);
   const auto start = std::chrono::steady_clock::now();
   std::int64_t counted = 0;
   bool result = false;
   std::string failure;
   for(;;)
   {
      // The worker's fields are read whole only once it has ended.
      if(download.wait(0))
      {
         logTlsOnce(download, url);
         const bool refusedAsLarger = maxBytes >= 0 && download.bodyTooLarge();
         if(download.state == TG::DWNL_DONE && download.status == 200 && (download.body || download.size == 0))
         {
            out.assign(reinterpret_cast<const char *>(download.body), download.body ? std::size_t(download.size) : 0);
            result = true;
         }
         else if(refusedAsLarger)
         {
            failure = abandonedLine("GET", url, maxBytes);
            if(tooLarge) *tooLarge = true;
         }
         else failure = "[patcher] GET " + url + " -> state=" + std::to_string(int(download.state)) + " http=" +
                        std::to_string(int(download.status));
         break;
      }
      const std::int64_t received = download.done;
      if(liveBytes && received != counted)
      {
         liveBytes->fetch_add(received - counted);
         counted = received;
      }
      if(cancelled(cancel))
      {
         failure = "[patcher] GET " + url + " -> cancelled";
         break;
      }
      if(maxBytes >= 0 && received > maxBytes)
      {
         failure = abandonedLine("GET", url, maxBytes);
         if(tooLarge) *tooLarge = true;
         break;
      }
      const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      if(elapsed.count() > timeoutMs)
      {
         failure = "[patcher] GET " + url + " -> timed out after " + std::to_string(timeoutMs / 1000) + " s";
         break;
      }
      download.wait(PollSliceMs);
   }
   if(!result) download.stop();
   if(liveBytes) liveBytes->fetch_sub(counted);
   download.del();
   if(!failure.empty()) launcherLog(failure);
   return result;
}

bool readLocalPatchFile(const std::string &path, std::string &out, const std::int64_t maxBytes, bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   TG::Platform::PathStatus info;
   if(maxBytes >= 0 && TG::Platform::StatusOf(path.c_str(), info) && info.size > maxBytes)
   {
      if(tooLarge) *tooLarge = true;
      launcherLog(abandonedLine("READ", path, maxBytes));
      return false;
   }
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return false;
   out.clear();
   char block[ReadBlock];
   std::size_t n;
   bool fits = true;
   while(fits && (n = std::fread(block, 1, sizeof block, file)) > 0)
   {
      out.append(block, n);
      fits = maxBytes < 0 || std::int64_t(out.size()) <= maxBytes; // a file that grows while it is read
   }
   std::fclose(file);
   if(fits) return true;
   out.clear();
   if(tooLarge) *tooLarge = true;
   launcherLog(abandonedLine("READ", path, maxBytes));
   return false;
}

bool patchCryptoReady()
{
   static const bool ready = psa_crypto_init() == PSA_SUCCESS;
   return ready;
}

bool verifyManifestSignature(const std::string &keyPem, const std::string &manifestBytes, const std::string &signatureBytes)
{
   if(!patchCryptoReady()) return false;
   unsigned char digest[32];
   std::size_t digestLength = 0;
   if(psa_hash_compute(PSA_ALG_SHA_256, reinterpret_cast<const std::uint8_t *>(manifestBytes.data()), manifestBytes.size(),
                       digest, sizeof digest, &digestLength) != PSA_SUCCESS || digestLength != sizeof digest)
      return false;
   const std::string pem = keyPem + '\0'; // the PEM reader's length counts the terminator
   mbedtls_pk_context key;
   mbedtls_pk_init(&key);
   bool ok = mbedtls_pk_parse_public_key(&key, reinterpret_cast<const unsigned char *>(pem.data()), pem.size()) == 0 &&
             mbedtls_pk_can_do(&key, MBEDTLS_PK_RSA) &&
             mbedtls_pk_verify(&key, MBEDTLS_MD_SHA256, digest, sizeof digest,
                               reinterpret_cast<const unsigned char *>(signatureBytes.data()), signatureBytes.size()) == 0;
   mbedtls_pk_free(&key);
   return ok;
}

std::string sha256FileHex(const std::string &path)
{
   if(!patchCryptoReady()) return "";
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return "";
   psa_hash_operation_t operation = PSA_HASH_OPERATION_INIT;
   bool ok = psa_hash_setup(&operation, PSA_ALG_SHA_256) == PSA_SUCCESS;
   static thread_local unsigned char block[ReadBlock];
   std::size_t n;
   while(ok && (n = std::fread(block, 1, sizeof block, file)) > 0)
      ok = psa_hash_update(&operation, block, n) == PSA_SUCCESS;
   ok = ok && !std::ferror(file);
   std::fclose(file);
   unsigned char digest[32];
   std::size_t length = 0;
   ok = ok && psa_hash_finish(&operation, digest, sizeof digest, &length) == PSA_SUCCESS && length == sizeof digest;
   if(!ok) psa_hash_abort(&operation);
   return ok ? digestToHex(digest) : std::string();
}
