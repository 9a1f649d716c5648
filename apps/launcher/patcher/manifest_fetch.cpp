/*
 * Fetches patch files from an HTTP origin or a plain folder and decides whether the offered
 * manifest may be installed. checkManifest fetches the manifest and its signature, verifies,
 * parses and validates it, refuses a rollback and then lets planInstall fill the fetch list; the
 * order matters, as later steps rely on earlier ones. Files come whole, as a byte range, or in
 * pieces through a caller's ring, and the origin's prefix picks the HTTP or the folder reader. An
 * HTTP transfer runs in a TG::Download that the calling thread polls, so cancel, size limit and
 * time limit are enforced here.
 */
#include "patcher/manifest_fetch.h"

#include "patcher/check_only.h"
#include "patcher/content_hash.h"
#include "patcher/object_download.h"
#include "shell/http_requests.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Memory/Mem.h"
#include "Misc/Text.h"
#include "Net/Download.h"
#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/PlaceFiles.h"

#include <mbedtls/pk.h>
#include <psa/crypto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// httpGet waits at most this long between two looks at a transfer, so a cancel is noticed within
// about a tenth of a second.
constexpr int         PollSliceMs     = 100;
constexpr std::size_t ReadBlock       = 65536;
constexpr std::size_t HashReadBlock   = 1048576;
// Part of the manifest's name, and the only platform value checkManifest accepts.
constexpr char        ThisPlatform[]  = "windows";

bool isHttpOrigin(const std::string &origin)
{
   return origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0;
}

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

// A GET still running, between two looks at it: what arrived since the last look counted in the live
// counter, then the cancel, the body's size limit (-1: none) and the time limit. False, with failure
// set, when the request must end; overLimit tells the size limit's end from the others.
bool stillRunning(const std::string &where, const std::int64_t received, std::int64_t &counted,
                  std::atomic<std::int64_t> *const liveBytes, const std::atomic<bool> *const cancel, const std::int64_t maxBytes,
                  const std::chrono::steady_clock::time_point start, const int timeoutMs, std::string &failure, bool &overLimit)
{
   overLimit = false;
   if(liveBytes && received != counted)
   {
      // Only the growth is added: with 300 counted and 500 received, 200 goes in. counted
      // remembers the sum, so the caller can take exactly that back at the end.
      liveBytes->fetch_add(received - counted);
      counted = received;
   }
   if(cancelled(cancel))
   {
      failure = "[patcher] GET " + where + " -> cancelled";
      return false;
   }
   // A body exactly at the limit is still allowed; one byte more ends the request, even when the
   // server announced no length.
   if(maxBytes >= 0 && received > maxBytes)
   {
      failure = abandonedLine("GET", where, maxBytes);
      overLimit = true;
      return false;
   }
   const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
   if(elapsed.count() > timeoutMs)
   {
      failure = "[patcher] GET " + where + " -> timed out after " + std::to_string(timeoutMs / 1000) + " s";
      return false;
   }
   return true;
}

// Both fetches of the manifest, with the failure keys of the check.
bool fetchManifestFile(const std::string &origin, const std::string &relative, std::string &out, std::int64_t maxBytes,
                       PatchStatus &status, const PatchProgress &progress, const std::atomic<bool> *cancel)
{
   bool tooLarge = false;
   if(fetchPatchFile(origin, relative, out, ManifestTimeoutMs, cancel, nullptr, maxBytes, &tooLarge)) return true;
   // Cancel is asked about first, since a cancelled fetch fails as well. After that tooLarge
   // separates the two failures: an oversized file is reported as malformed, anything else as
   // unreachable.
   if(cancelled(cancel)) return failPatch(status, progress, "launcher.patch.cancelled");
   return failPatch(status, progress, tooLarge ? "launcher.patch.malformed" : "launcher.patch.unreachable");
}

std::int64_t freeBytesFor(const std::string &installDir)
{
   std::int64_t free = TG::Platform::FreeBytesAt(installDir.c_str());
   // The variable replaces the measured value for tests; strtoll turns text that is no number into
   // 0.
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
   status.installedVersion = installed.first;   // empty when the version file is missing or unreadable
   notAccepted = vnhinstall::isRollback(installed, incoming, repair) ? 1 : 0;
   const std::string offered  = manifest.clientVersion + " (build " + manifest.buildId + ")";
   const std::string existing = installed.first + " (build " + installed.second + ")";
   if(notAccepted)
   {
      launcherLog("[patcher] ROLLBACK REFUSED: " + manifestName() + " offers client " + offered + ", older than the installed " +
                  existing + " - nothing changed on disk; Repair installs it anyway");
      return failPatch(status, progress, "launcher.patch.rollback");
   }
   // The same comparison with repair off tells whether this repair goes backwards, which
   // isRollback does not report while repair is on.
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

// Gives "v2/latest-windows.json"; checkManifest puts "manifests/" in front and adds ".sig" for the
// signature.
std::string manifestName() { return std::string("v2/latest-") + ThisPlatform + ".json"; }

bool checkManifest(const std::string &origin, const std::string &installDir, const std::string &keyPem, const bool repair,
                   PatchStatus &status, vnhinstall::Manifest &manifest, std::vector<vnhinstall::ManifestEntry> &fetchList,
                   const PatchProgress &progress, const std::atomic<bool> *const cancel, int &notAccepted,
                   patchcache::State *const hashCache, const DownloadChoice *const choice, installsel::Selection &selection)
{
   // Stays 1 through every return before the version check; only acceptVersion sets it to 0, once
   // the version is accepted.
   notAccepted  = 1;
   status.phase = "checking";
   if(progress) progress(status);

   const std::string name = manifestName();
   std::string text, signature, error;
   if(!fetchManifestFile(origin, "manifests/" + name, text, ManifestMaxBytes, status, progress, cancel)) return false;
   if(!fetchManifestFile(origin, "manifests/" + name + ".sig", signature, SignatureMaxBytes, status, progress, cancel)) return false;
   // The signature covers the exact bytes that arrived, so it is checked before the parser reads
   // them; a manifest with a wrong signature is never parsed.
   if(!verifyManifestSignature(keyPem, text, signature)) return failPatch(status, progress, "launcher.patch.bad_signature");
   if(!vnhinstall::parseManifest(text, manifest, &error))
   {
      launcherLog("[patcher] " + name + " refused: " + error);
      return failPatch(status, progress, "launcher.patch.malformed");
   }
   // A manifest that names no platform counts as linux and is therefore refused here, as
   // ThisPlatform is windows.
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
   // A refused rollback leaves before planInstall runs, so no fetch list is made;
   // status.installedVersion is filled in even then.
   if(!acceptVersion(installDir, manifest, repair, status, progress, notAccepted)) return false;

   status.clientVersion      = manifest.clientVersion;
   status.minLauncherVersion = manifest.minLauncherVersion;
   launcherLog("[patcher] " + name + " client=" + manifest.clientVersion + " minLauncher=" + manifest.minLauncherVersion +
               " files=" + std::to_string(manifest.tree.size()));

   InstallPlanInput plan{manifest, installDir, choice, uiLanguage(), {}, progress, cancel};
   // The callback refers to this call's arguments, so it is valid only until checkManifest
   // returns. repair and hashCache go through to fileNeedsFetch for each entry asked about.
   plan.needsFetch = [&](const vnhinstall::ManifestEntry &entry, const patchcache::State &state) {
      return fileNeedsFetch(installDir, entry, state, repair, hashCache);
   };
   if(!planInstall(plan, status, fetchList, selection)) return failPatch(status, progress, "launcher.patch.cancelled");

   // The file total exists only after planning, so progress is reported a second time.
   status.freeBytes  = freeBytesFor(installDir);
   status.filesTotal = std::int32_t(fetchList.size());
   if(progress) progress(status);
   logSelection(status, selection);
   return true;
}

FetchedBytes::FetchedBytes(FetchedBytes &&other) noexcept : data_(other.data_), size_(other.size_), capacity_(other.capacity_)
{
   // The source must give up its pointer, or both objects would hold the same block and free it
   // twice.
   other.data_ = nullptr;
   other.size_ = other.capacity_ = 0;
}

FetchedBytes &FetchedBytes::operator=(FetchedBytes &&other) noexcept
{
   // Moving an object onto itself has to stop here, since clear would free the very block about to
   // be taken over.
   if(this != &other)
   {
      clear();
      data_ = other.data_;
      size_ = other.size_;
      capacity_ = other.capacity_;
      other.data_ = nullptr;
      other.size_ = other.capacity_ = 0;
   }
   return *this;
}

void FetchedBytes::clear()
{
   TG::MemFree(data_);
   size_ = capacity_ = 0;
}

// Takes over a block that clear will later release with TG::MemFree, so it must come from that
// allocator and must not be the one already held. A null block gives size 0 whatever size says.
void FetchedBytes::adopt(void *const block, const std::size_t size)
{
   clear();
   data_ = static_cast<char *>(block);
   size_ = capacity_ = data_ ? size : 0;
}

// Null means either no memory or a size of 0, so the caller has to tell the two apart.
char *FetchedBytes::allocate(const std::size_t size)
{
   if(!reserve(size) || size == 0) return nullptr;
   size_ = size;
   return data_;
}

// Makes room without keeping contents. With a capacity of 1000 a request for 800 reuses the block,
// and one for 1200 frees it first and allocates anew; the size is 0 afterwards either way.
bool FetchedBytes::reserve(const std::size_t size)
{
   size_ = 0;
   if(size <= capacity()) return true;
   clear(); // nothing held is kept, so nothing is copied into the larger block
   TG::Ptr block = nullptr;
   if(!TG::MemTryRealloc(block, TG::Long(size))) return false;
   data_ = static_cast<char *>(block);
   capacity_ = size;
   return true;
}

namespace {

// One GET of a whole file (length negative) or of length bytes from offset.
bool httpGet(const std::string &url, const std::int64_t offset, const std::int64_t length, FetchedBytes &out, const int timeoutMs,
             const std::atomic<bool> *const cancel, std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes,
             bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   const bool insecure = std::getenv("VNH_PATCH_INSECURE_TLS") != nullptr;
   if(insecure) warnInsecureOnce();
   // The range ends inclusively in the log: offset 100 with length 50 reads "bytes 100-149".
   const bool ranged = length >= 0;
   std::string where = url;
   if(ranged)
   {
      where += " bytes ";
      where += std::to_string(offset);
      where += '-';
      where += std::to_string(offset + length - 1);
   }

   TG::Download download;
   // A longer announced body is refused before anything is allocated for it.
   const std::int64_t largest = ranged ? length : maxBytes;
   if(largest >= 0) download.max_body = largest;
   out.empty();
   // A block already as large as the largest body allowed takes the body in place: no allocation,
   // and pages that an earlier object faulted in are not faulted in again.
   if(largest > 0 && std::uint64_t(largest) <= out.capacity())
   {
      // The block still belongs to out while it is lent, so out must not be cleared or regrown
      // until the download has ended.
      download.lent_body     = reinterpret_cast<TG::Byte *>(out.block());
      download.lent_capacity = largest;
   }
   download.create(TG::FromUTF8(url.c_str()), {nullptr, 0}, {nullptr, 0}, ranged ? offset : 0, ranged ? length : -1, false,
                   insecure, nullptr);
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
         const bool refusedAsLarger = largest >= 0 && download.bodyTooLarge();
         // A server may ignore the range and send the whole file with 200. That serves only if the
         // range starts at 0 and the file is exactly length bytes; otherwise the body would hold
         // the wrong bytes.
         const bool whole  = download.status == 200 && (!ranged || (offset == 0 && download.size == length));
         // A 206 must also name the requested start and carry the full length: asked for 50 bytes
         // from 100, a reply of 40 bytes or one from 90 is refused.
         const bool inPart = ranged && download.status == 206 && download.range_start == offset && download.size == length;
         if(download.state == TG::DWNL_DONE && (whole || inPart) && (download.body || download.size == 0))
         {
            TG::Long taken = 0;
            // takeBody passes the body to this function. If it is the lent block, out holds it
            // already and only needs its size; adopting it would free it first.
            TG::Byte *const body = download.takeBody(taken);
            if(body && body == download.lent_body) out.setSize(std::size_t(taken));
            else out.adopt(body, std::size_t(taken));
            result = true;
         }
         else if(refusedAsLarger)
         {
            failure = abandonedLine("GET", where, largest);
            if(tooLarge) *tooLarge = true;
         }
         else if(download.state == TG::DWNL_DONE)
            failure = "[patcher] GET " + where + " -> http=" + std::to_string(int(download.status)) + " gave bytes from " +
                      std::to_string(download.range_start) + ", " + std::to_string(download.size) + " of them - not the range asked for";
         else failure = "[patcher] GET " + where + " -> state=" + std::to_string(int(download.state)) + " http=" +
                        std::to_string(int(download.status));
         break;
      }
      const std::int64_t received = download.done;
      bool overLimit;
      if(!stillRunning(where, received, counted, liveBytes, cancel, largest, start, timeoutMs, failure, overLimit))
      {
         if(tooLarge && overLimit) *tooLarge = true;
         break;
      }
      download.wait(PollSliceMs);
   }
   // A transfer given up in the loop may still be running, so it is stopped before it is deleted.
   if(!result) download.stop();
   // Takes back all that this request added, on success too: liveBytes holds only what is in
   // flight, and finished bytes are not left in it.
   if(liveBytes) liveBytes->fetch_sub(counted);
   download.del();
   if(!failure.empty()) launcherLog(failure);
   return result;
}

// One GET of a whole file streamed through the ring: the owner's side of Download's ring mode.
bool httpStream(const std::string &url, char *const ring, const std::size_t ringBytes, const int timeoutMs,
                const std::atomic<bool> *const cancel, std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes,
                const StreamUse &use, bool &refused)
{
   const bool insecure = std::getenv("VNH_PATCH_INSECURE_TLS") != nullptr;
   if(insecure) warnInsecureOnce();
   TG::Download download;
   if(maxBytes >= 0) download.max_body = maxBytes;
   download.ring_body     = reinterpret_cast<TG::Byte *>(ring);
   download.ring_capacity = TG::Long(ringBytes);
   download.create(TG::FromUTF8(url.c_str()), {nullptr, 0}, {nullptr, 0}, 0, -1, false, insecure, nullptr);
   const std::int64_t ringSize = std::int64_t(ringBytes);
   std::int64_t used = 0;                    // ring bytes handed over and given back to the download
   // What has arrived up to upTo, in pieces that do not wrap; short of a whole piece it waits, unless
   // the body is complete.
   const std::int64_t least = std::min<std::int64_t>(std::int64_t(StreamPieceBytes), ringSize / 2);
   // With a ring of 100 bytes, 80 used and 130 arrived, the piece is cut at the ring's end: 20
   // bytes from position 80, then 30 from position 0. The wait for a whole piece never asks for
   // more than half the ring, so the download has room to deliver it.
   const auto handOver = [&](const std::int64_t upTo, const bool complete) {
      if(!complete && upTo - used < least) return true;
      while(used < upTo)
      {
         const std::int64_t at = used % ringSize;
         const std::int64_t n = std::min(upTo - used, ringSize - at);
         // use must be finished with the bytes when it returns, because giveRing lets the download
         // write over them.
         if(!use(ring + at, std::size_t(n))) return false;
         used += n;
         download.giveRing(used);
      }
      return true;
   };
   const auto start = std::chrono::steady_clock::now();
   std::int64_t counted = 0;
   bool result = false;
   std::string failure;
   for(;;)
   {
      if(download.wait(0))
      {
         logTlsOnce(download, url);
         const bool refusedAsLarger = maxBytes >= 0 && download.bodyTooLarge();
         if(download.state == TG::DWNL_DONE && download.status == 200)
         {
            // The ring was in use: what is left in it goes over now, even if it is shorter than a
            // piece.
            if(download.ring_used.load(std::memory_order_acquire)) result = handOver(download.done, true);
            else
            {
               // Unannounced length: the body came whole and goes over in ring-sized pieces.
               TG::Long taken = 0;
               TG::Byte *const body = download.takeBody(taken);
               result = true;
               // A body of 250 bytes with a ring of 100 goes over as 100, 100 and 50; a refusal
               // ends the loop.
               for(TG::Long at = 0; result && at < taken; at += TG::Long(ringBytes))
                  result = use(reinterpret_cast<const char *>(body) + at, std::size_t(std::min<TG::Long>(TG::Long(ringBytes), taken - at)));
               TG::Ptr block = body;
               TG::MemFree(block);
            }
            refused = !result;
         }
         else if(refusedAsLarger) failure = abandonedLine("GET", url, maxBytes);
         else failure = "[patcher] GET " + url + " -> state=" + std::to_string(int(download.state)) + " http=" +
                        std::to_string(int(download.status));
         break;
      }
      const std::int64_t received = download.done;
      const std::int64_t before = used;
      // refused tells the caller that use turned the data down; no failure line is logged for it
      // here.
      if(download.ring_used.load(std::memory_order_acquire) && !handOver(received, false))
      {
         refused = true;
         break;
      }
      bool overLimit;
      if(!stillRunning(url, received, counted, liveBytes, cancel, maxBytes, start, timeoutMs, failure, overLimit)) break;
      if(used == before) download.waitRing(used + least, 1); // nothing handed over: the next bytes or the end, 1 ms at most
   }
   // After a refusal or a cancel the worker may still be writing into the caller's ring, so the
   // download is stopped and deleted before this returns.
   if(!result) download.stop();
   if(liveBytes) liveBytes->fetch_sub(counted);
   download.del();
   download.ring_body = nullptr;
   if(!failure.empty()) launcherLog(failure);
   return result;
}

// A file of a folder origin read in ring-sized pieces; like readLocalInto, one that grew while it
// was read is refused.
bool readLocalStream(const std::string &path, char *const ring, const std::size_t ringBytes, const std::int64_t maxBytes,
                     const StreamUse &use, bool &refused)
{
   const int fd = TG::Platform::FileOpenRead(path.c_str());
   if(fd < 0) return false;
   const std::int64_t size = TG::Platform::FileLength(fd);
   if(maxBytes >= 0 && size > maxBytes)
   {
      TG::Platform::FileClose(fd);
      launcherLog(abandonedLine("READ", path, maxBytes));
      return false;
   }
   bool ok = size >= 0;
   for(std::int64_t at = 0; ok && at < size;)
   {
      const std::int64_t n = TG::Platform::FileRead(fd, ring, std::min<std::int64_t>(std::int64_t(ringBytes), size - at));
      // The file ended before its opening length or could not be read. A false result can
      // therefore follow pieces that use has already taken.
      if(n <= 0) { ok = false; break; }
      if(!use(ring, std::size_t(n)))
      {
         TG::Platform::FileClose(fd);
         refused = true;
         return false;
      }
      at += n;
   }
   char extra;
   // Reading one byte past the expected length finds a file that grew in the meantime.
   const bool grew = ok && TG::Platform::FileRead(fd, &extra, 1) > 0;
   TG::Platform::FileClose(fd);
   if(ok && !grew) return true;
   launcherLog("[patcher] READ " + path + (grew ? " -> changed while it was read" : " -> not read"));
   return false;
}

// The whole file read straight into out; a file that is longer than it was when it was opened is refused.
bool readLocalInto(const std::string &path, FetchedBytes &out, const std::int64_t maxBytes, bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   out.empty();
   const int fd = TG::Platform::FileOpenRead(path.c_str());
   if(fd < 0) return false;
   const std::int64_t size = TG::Platform::FileLength(fd);
   if(maxBytes >= 0 && size > maxBytes)
   {
      TG::Platform::FileClose(fd);
      if(tooLarge) *tooLarge = true;
      launcherLog(abandonedLine("READ", path, maxBytes));
      return false;
   }
   bool ok = size >= 0;
   // An empty file needs no block; allocate would answer null for it, which counts as a failure
   // below.
   if(ok && size > 0)
   {
      char *const block = out.allocate(std::size_t(size));
      const std::int64_t n = block ? TG::Platform::FileRead(fd, block, size) : -1;
      ok = n >= 0;
      if(ok) out.shrink(std::size_t(n));
   }
   char extra;
   const bool grew = ok && TG::Platform::FileRead(fd, &extra, 1) > 0;
   TG::Platform::FileClose(fd);
   if(ok && !grew) return true;
   out.empty();
   launcherLog("[patcher] READ " + path + (grew ? " -> changed while it was read" : " -> not read"));
   return false;
}

// length must be above 0, which fetchPatchRange checks. A file that ends inside the range fails
// like a failed seek, so the caller gets either the full range or false.
bool readLocalRange(const std::string &path, const std::int64_t offset, const std::int64_t length, FetchedBytes &out)
{
   out.clear();
   const int fd = TG::Platform::FileOpenRead(path.c_str());
   if(fd < 0) return false;
   char *const block = out.allocate(std::size_t(length));
   const bool ok = block && TG::Platform::FileSeek(fd, offset) == offset && TG::Platform::FileRead(fd, block, length) == length;
   TG::Platform::FileClose(fd);
   if(ok) return true;
   out.clear();
   launcherLog("[patcher] READ " + path + " bytes " + std::to_string(offset) + "-" + std::to_string(offset + length - 1) +
               " -> not read whole");
   return false;
}

} // namespace

// Both overloads join origin and relativePath as they are, so origin has to end in "/", as
// patchOrigin's result does. The folder reader takes no time limit and no cancel: for it cancel
// counts only before the start.
bool fetchPatchFile(const std::string &origin, const std::string &relativePath, FetchedBytes &out, const int timeoutMs,
                    const std::atomic<bool> *const cancel, std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes,
                    bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   if(cancelled(cancel)) return false;
   if(isHttpOrigin(origin)) return httpGet(origin + relativePath, 0, -1, out, timeoutMs, cancel, liveBytes, maxBytes, tooLarge);
   return readLocalInto(origin + relativePath, out, maxBytes, tooLarge);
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

bool fetchPatchRange(const std::string &origin, const std::string &relativePath, const std::int64_t offset, const std::int64_t length,
                     FetchedBytes &out, const int timeoutMs, const std::atomic<bool> *const cancel,
                     std::atomic<std::int64_t> *const liveBytes)
{
   out.clear();
   // A negative length must not get through, because httpGet reads it as a request for the whole
   // file.
   if(cancelled(cancel) || offset < 0 || length <= 0) return false;
   if(isHttpOrigin(origin)) return httpGet(origin + relativePath, offset, length, out, timeoutMs, cancel, liveBytes, -1, nullptr);
   return readLocalRange(origin + relativePath, offset, length, out);
}

// Pieces reach use in file order. On false, refused tells whether use stopped the transfer; a
// cancel, a ring below StreamRingLeast or a failed read leaves it false.
bool streamPatchFile(const std::string &origin, const std::string &relativePath, char *const ring, const std::size_t ringBytes,
                     const int timeoutMs, const std::atomic<bool> *const cancel, std::atomic<std::int64_t> *const liveBytes,
                     const std::int64_t maxBytes, const StreamUse &use, bool &refused)
{
   refused = false;
   if(cancelled(cancel) || !ring || ringBytes < StreamRingLeast) return false;
   if(isHttpOrigin(origin)) return httpStream(origin + relativePath, ring, ringBytes, timeoutMs, cancel, liveBytes, maxBytes, use, refused);
   return readLocalStream(origin + relativePath, ring, ringBytes, maxBytes, use, refused);
}

bool httpGetPatchFile(const std::string &url, std::string &out, const int timeoutMs, const std::atomic<bool> *const cancel,
                      std::atomic<std::int64_t> *const liveBytes, const std::int64_t maxBytes, bool *const tooLarge)
{
   // The body is fetched into its own block and copied only on success, so a failed GET leaves out
   // as it was.
   FetchedBytes bytes;
   if(!httpGet(url, 0, -1, bytes, timeoutMs, cancel, liveBytes, maxBytes, tooLarge)) return false;
   // An empty body may have no block, and assign should not be given a null pointer.
   out.assign(bytes.data() ? bytes.data() : "", bytes.size());
   return true;
}

bool readLocalPatchFile(const std::string &path, std::string &out, const std::int64_t maxBytes, bool *const tooLarge)
{
   if(tooLarge) *tooLarge = false;
   TG::Platform::PathStatus info;
   // The size on disk refuses a large file early; if the status cannot be had, the count in the
   // loop still keeps the limit.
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
      // With a limit of 100000 the first 65536 bytes fit and a second full block makes 131072,
      // which ends the loop. At most one block beyond the limit is held.
      fits = maxBytes < 0 || std::int64_t(out.size()) <= maxBytes; // a file that grows while it is read
   }
   std::fclose(file);
   if(fits) return true;
   out.clear();
   if(tooLarge) *tooLarge = true;
   launcherLog(abandonedLine("READ", path, maxBytes));
   return false;
}

// The library is started once for the process, and a failure is kept too: later calls answer false
// without another try.
bool patchCryptoReady()
{
   static const bool ready = psa_crypto_init() == PSA_SUCCESS;
   return ready;
}

// Hashes the bytes with SHA-256 and checks the signature over that digest. Any step that fails
// gives false: a key that does not parse, one that is not RSA or a signature that does not match.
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

// An empty string means the file was not opened or not read to its end; an empty file still gives
// a real hash, so the two cannot be confused.
std::string sha256FileHex(const std::string &path)
{
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return "";
   ContentHash digest;
   // Large reads go past the stream's own buffer straight from the page cache; one buffer per thread.
   static thread_local std::vector<unsigned char> block(HashReadBlock);
   std::size_t n;
   while((n = std::fread(block.data(), 1, block.size(), file)) > 0) digest.update(block.data(), n);
   // fread returns 0 at the end and on an error alike; without this test a half-read file would
   // get a hash of its first part.
   const bool ok = !std::ferror(file);
   std::fclose(file);
   return ok ? digest.hex() : std::string();
}
