#include "patcher/object_download.h"

#include "patcher/manifest_fetch.h"
#include "patcher/placing.h"
#include "shell/launcher_log.h"

#include <psa/crypto.h>
#include <zstd.h>

#include <chrono>
#include <memory>
#include <system_error>
#include <thread>

namespace {

bool cancelled(const DownloadPhase &phase) { return phase.cancel && phase.cancel->load(); }

// Holds one object's reservation; released on every way out, an exception included.
class Reservation {
public:
   Reservation(DownloadPhase &phase, std::int64_t bytes) : phase_(phase), bytes_(bytes) { take(); }
  ~Reservation() { release(); }
   Reservation(const Reservation &) = delete;
   Reservation &operator=(const Reservation &) = delete;
   void release();

private:
   void take();
   DownloadPhase &phase_;
   std::int64_t   bytes_;
   bool           held_ = false;
};

void Reservation::take()
{
   std::unique_lock lock(phase_.inFlightMutex);
   // An object larger than the budget alone goes when nothing else is in flight.
   while(phase_.inFlight > 0 && phase_.inFlight + bytes_ > phase_.budget && !phase_.failed.load() && !cancelled(phase_))
      phase_.inFlightReleased.wait_for(lock, std::chrono::milliseconds(BudgetSliceMs));
   phase_.inFlight += bytes_;
   if(phase_.inFlight > phase_.peakInFlight) phase_.peakInFlight = phase_.inFlight;
   held_ = true;
}

void Reservation::release()
{
   if(!held_) return;
   held_ = false;
   {
      const std::lock_guard lock(phase_.inFlightMutex);
      phase_.inFlight -= bytes_;
   }
   phase_.inFlightReleased.notify_all();
}

// The pause before retry n; false when cancel ended it.
bool pauseBeforeRetry(DownloadPhase &phase, int n)
{
   const int slices = 10 << (n - 1);
   for(int i = 0; i < slices; ++i)
   {
      if(cancelled(phase)) return false;
      if(phase.pauseSlice) phase.pauseSlice();
      else std::this_thread::sleep_for(std::chrono::milliseconds(BudgetSliceMs));
   }
   return !cancelled(phase);
}

// The object's bytes after up to four attempts; false with nothing recorded when cancel stopped it.
bool fetchObject(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, std::string &bytes)
{
   const std::string path = objectPath(entry);
   for(int attempt = 0; attempt < ObjectAttempts; ++attempt)
   {
      if(attempt > 0)
      {
         if(!pauseBeforeRetry(phase, attempt)) return false;
         launcherLog("[patcher] retry " + std::to_string(attempt) + " for " + path);
      }
      if(cancelled(phase)) return false;
      if(fetchPatchFile(phase.origin, path, bytes, ObjectTimeoutMs, phase.cancel, &phase.liveBytes, wireSize(entry))) return true;
   }
   if(!cancelled(phase)) phase.recordFailure("launcher.patch.download_failed");
   return false;
}

// Decoded (when stored compressed) and checked against the manifest; false with the failure recorded.
bool verifyObject(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, std::string &bytes)
{
   const std::string where = "[patcher] " + objectPath(entry) + " (" + entry.path + "): ";
   if(entry.zsize > 0)
   {
      std::string decoded, error;
      if(!decodeZstdObject(bytes, std::int64_t(entry.size), decoded, &error))
      {
         launcherLog(where + error);
         phase.recordFailure("launcher.patch.corrupt");
         return false;
      }
      bytes.swap(decoded);
   }
   if(sha256Hex(bytes.data(), bytes.size()) == entry.sha256) return true;
   launcherLog(where + "SHA-256 does not match the manifest - rejected, nothing written");
   phase.recordFailure("launcher.patch.corrupt");
   return false;
}

void reportPlaced(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry)
{
   const std::int32_t placed = phase.placedFiles.fetch_add(1) + 1;
   const std::int64_t before = phase.finishedBytes.fetch_add(wireSize(entry));
   const std::lock_guard lock(phase.statusMutex);
   phase.status.filesDone = placed;
   const std::int64_t reached = before + wireSize(entry) + phase.liveBytes.load();
   if(reached > phase.status.bytesDone) phase.status.bytesDone = reached;
   phase.status.currentFile = entry.path;
   if(phase.progress) phase.progress(phase.status);
}

// One entry from reservation to placement; false when the worker should stop.
bool processEntry(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry)
{
   Reservation reserved(phase, reservation(entry));
   if(phase.failed.load() || cancelled(phase)) return false;
   std::string bytes;
   if(!fetchObject(phase, entry, bytes) || !verifyObject(phase, entry, bytes)) return false;
   if(phase.makeIncomplete && !phase.makeIncomplete())
   {
      phase.recordFailure("launcher.patch.write_failed");
      return false;
   }
   if(const char *const key = placeObject(phase.installDir, phase.resolvedInstallDir, entry, bytes, phase.cancel))
   {
      phase.recordFailure(key);
      return false;
   }
   reportPlaced(phase, entry);
   return true;
}

} // namespace

void DownloadPhase::recordFailure(const std::string &key)
{
   const std::lock_guard lock(errorMutex);
   if(firstError.empty()) firstError = key;
   failed = true;
}

std::string objectPath(const vnhinstall::ManifestEntry &entry)
{
   return "files/" + entry.sha256 + (entry.zsize > 0 ? ".zst" : "");
}

std::int64_t wireSize(const vnhinstall::ManifestEntry &entry)
{
   return std::int64_t(entry.zsize > 0 ? entry.zsize : entry.size);
}

std::int64_t reservation(const vnhinstall::ManifestEntry &entry)
{
   return std::int64_t(entry.zsize) + std::int64_t(entry.size);
}

void downloadWorker(DownloadPhase &phase)
{
   for(;;)
   {
      if(phase.failed.load() || cancelled(phase)) return;
      const std::uint64_t index = phase.nextEntry.fetch_add(1);
      if(index >= phase.fetchList.size()) return;
      if(!processEntry(phase, phase.fetchList[index])) return;
   }
}

void progressTicker(DownloadPhase &phase)
{
   while(!phase.stop.load())
   {
      std::this_thread::sleep_for(std::chrono::milliseconds(TickerPeriodMs));
      const std::lock_guard lock(phase.statusMutex);
      if(phase.status.phase != "downloading") continue;
      const std::int64_t reached = phase.finishedBytes.load() + phase.liveBytes.load();
      if(reached <= phase.status.bytesDone) continue;
      phase.status.bytesDone = reached;
      if(phase.progress) phase.progress(phase.status);
   }
}

bool runDownloadPhase(DownloadPhase &phase)
{
   std::vector<std::thread> workers;
   bool started = true;
   try
   {
      for(int i = 0; i < DownloadWorkers; ++i) workers.emplace_back(downloadWorker, std::ref(phase));
   }
   catch(const std::system_error &)
   {
      // The workers that did start finish the list; none started: the run fails.
      started = !workers.empty();
      if(!started) phase.recordFailure("launcher.patch.download_failed");
   }
   std::thread ticker;
   try { ticker = std::thread(progressTicker, std::ref(phase)); }
   catch(const std::system_error &) {} // progress then moves only as objects are placed
   for(std::thread &worker : workers) worker.join();
   phase.stop = true;
   if(ticker.joinable()) ticker.join();
   return started;
}

bool decodeZstdObject(const std::string &compressed, const std::int64_t expectedSize, std::string &out, std::string *const error)
{
   out.clear();
   const auto fail = [&](const std::string &text) {
      out.clear();
      if(error) *error = text;
      return false;
   };
   if(expectedSize < 0) return fail("bad size");
   const unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
   if(declared == ZSTD_CONTENTSIZE_ERROR) return fail("not a zstd frame");
   if(declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != static_cast<unsigned long long>(expectedSize))
      return fail("zstd frame holds " + std::to_string(declared) + " bytes, the manifest says " + std::to_string(expectedSize));

   ZSTD_DCtx *const context = ZSTD_createDCtx();
   if(!context) return fail("zstd: out of memory");
   const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> owned(context, ZSTD_freeDCtx);
   ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZstdWindowLogMax);

   out.resize(std::size_t(expectedSize));
   ZSTD_inBuffer  input {compressed.data(), compressed.size(), 0};
   ZSTD_outBuffer output{out.data(), out.size(), 0};
   for(;;)
   {
      const std::size_t step = ZSTD_decompressStream(context, &output, &input);
      if(ZSTD_isError(step)) return fail(std::string("zstd: ") + ZSTD_getErrorName(step));
      if(step == 0) break;                               // the frame is complete
      if(output.pos < output.size)
      {
         if(input.pos < input.size) continue;
         return fail("zstd frame is truncated");
      }
      char scratch;
      ZSTD_outBuffer extra{&scratch, 1, 0};
      const std::size_t last = ZSTD_decompressStream(context, &extra, &input);
      if(!ZSTD_isError(last) && last == 0 && extra.pos == 0) break;
      return fail("zstd frame holds more bytes than the manifest says");
   }
   if(output.pos != output.size) return fail("zstd frame holds fewer bytes than the manifest says");
   if(input.pos != input.size) return fail("trailing bytes after the zstd frame");
   return true;
}

std::string sha256Hex(const void *const bytes, const std::size_t length)
{
   if(!patchCryptoReady()) return "";
   unsigned char digest[32];
   std::size_t digestLength = 0;
   if(psa_hash_compute(PSA_ALG_SHA_256, static_cast<const std::uint8_t *>(bytes), length, digest, sizeof digest, &digestLength) !=
         PSA_SUCCESS || digestLength != sizeof digest)
      return "";
   return digestToHex(digest);
}

std::string digestToHex(const unsigned char digest[32])
{
   static const char Hex[] = "0123456789abcdef";
   std::string text(64, '0');
   for(int i = 0; i < 32; ++i)
   {
      text[2 * i]     = Hex[digest[i] >> 4];
      text[2 * i + 1] = Hex[digest[i] & 15];
   }
   return text;
}
