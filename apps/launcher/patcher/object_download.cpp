#include "patcher/object_download.h"

#include "patcher/content_hash.h"
#include "patcher/manifest_fetch.h"
#include "patcher/placing.h"
#include "shell/launcher_log.h"

#define ZSTD_STATIC_LINKING_ONLY // ZSTD_estimateDStreamSize
#include <zstd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace {

bool cancelled(const DownloadPhase &phase) { return ::cancelled(phase.cancel); }

// A worker's download and decode blocks, kept from one object to the next so that their pages are
// faulted in once per run rather than once per object. For as long as they are kept their capacity
// counts in the in-flight bytes (counted), so the budget covers them between objects too.
struct WorkerBuffers {
   FetchedBytes download, decoded;
   std::int64_t counted = 0;                          // this worker's share of in flight while no object runs
   std::int64_t held()const { return std::int64_t(download.capacity() + decoded.capacity()); }
};

// Holds one object's share of the in-flight bytes; released on every way out, an exception included.
// An object over the budget goes alone: it waits until nothing else is in flight, and nothing else
// starts while it waits or runs; its share then follows what it really holds. With kept buffers the
// share is what they will hold for this object; on release it falls back to what they hold then.
class Reservation {
public:
   // beforeWait, when given, runs with the mutex released before the reservation would wait: the
   // worker's other placement and blocks go first, so that nothing it holds is waited for.
   Reservation(DownloadPhase &phase, std::int64_t bytes, bool alone, WorkerBuffers *kept = nullptr,
               std::int64_t downloadBytes = 0, std::int64_t decodedBytes = 0, const std::function<void()> &beforeWait = {})
      : phase_(phase), bytes_(bytes), alone_(alone), kept_(kept), beforeWait_(beforeWait) { take(downloadBytes, decodedBytes); }
  ~Reservation() { release(); }
   Reservation(const Reservation &) = delete;
   Reservation &operator=(const Reservation &) = delete;
   void hold(std::int64_t bytes);                     // the share becomes bytes
   void release();

private:
   void take(std::int64_t downloadBytes, std::int64_t decodedBytes);
   void dropKept();                                   // under inFlightMutex
   bool stopped()const { return phase_.failed.load() || cancelled(phase_); }
   DownloadPhase &phase_;
   std::int64_t   bytes_;
   bool           alone_;
   WorkerBuffers *kept_;
   std::function<void()> beforeWait_;
   bool           held_ = false;
};

void Reservation::dropKept()
{
   if(!kept_ || kept_->counted == 0) return;
   kept_->download.clear();
   kept_->decoded.clear();
   phase_.inFlight -= kept_->counted;
   kept_->counted = 0;
   phase_.inFlightReleased.notify_all();
}

void Reservation::take(const std::int64_t downloadBytes, const std::int64_t decodedBytes)
{
   std::unique_lock lock(phase_.inFlightMutex);
   const auto slice = std::chrono::milliseconds(BudgetSliceMs);
   const auto yieldOthers = [&] {
      if(!beforeWait_) return;
      lock.unlock();
      beforeWait_();
      lock.lock();
   };
   if(alone_)
   {
      yieldOthers();
      dropKept();
      ++phase_.aloneWaiting;
      while((phase_.inFlight > 0 || phase_.alone) && !stopped()) phase_.inFlightReleased.wait_for(lock, slice);
      --phase_.aloneWaiting;
      phase_.alone = true;
      phase_.inFlight += bytes_;
   }
   else
   {
      // The kept blocks grow to this object's sizes; taken at once when that fits beside the rest.
      const std::int64_t counted = kept_ ? kept_->counted : 0;
      const std::int64_t grown = kept_ ? std::max<std::int64_t>(std::int64_t(kept_->download.capacity()), downloadBytes) +
                                         std::max<std::int64_t>(std::int64_t(kept_->decoded.capacity()), decodedBytes)
                                       : bytes_;
      if(kept_ && !phase_.alone && phase_.aloneWaiting == 0 && phase_.inFlight - counted + grown <= phase_.budget)
      {
         phase_.inFlight += grown - counted;
         bytes_ = grown;
      }
      else
      {
         // Blocks kept while waiting could hold back the very bytes waited for: they go first, and
         // the object is counted as it is. Without kept blocks that is only needed when it waits.
         const bool waits = phase_.alone || phase_.aloneWaiting > 0 || (phase_.inFlight > 0 && phase_.inFlight + bytes_ > phase_.budget);
         if(kept_ || waits) yieldOthers();
         dropKept();
         while((phase_.alone || phase_.aloneWaiting > 0 || (phase_.inFlight > 0 && phase_.inFlight + bytes_ > phase_.budget)) &&
               !stopped())
            phase_.inFlightReleased.wait_for(lock, slice);
         phase_.inFlight += bytes_;
      }
      if(kept_) kept_->counted = 0;                  // the share is bytes_ until release
   }
   if(phase_.inFlight > phase_.peakInFlight) phase_.peakInFlight = phase_.inFlight;
   held_ = true;
}

void Reservation::hold(const std::int64_t bytes)
{
   {
      const std::lock_guard lock(phase_.inFlightMutex);
      phase_.inFlight += bytes - bytes_;
      bytes_ = bytes;
      if(phase_.inFlight > phase_.peakInFlight) phase_.peakInFlight = phase_.inFlight;
   }
   phase_.inFlightReleased.notify_all();
}

void Reservation::release()
{
   if(!held_) return;
   held_ = false;
   {
      const std::lock_guard lock(phase_.inFlightMutex);
      const std::int64_t keeps = kept_ ? kept_->held() : 0;
      phase_.inFlight -= bytes_ - keeps;
      if(kept_) kept_->counted = keeps;
      if(alone_) phase_.alone = false;
   }
   phase_.inFlightReleased.notify_all();
}

// The placement of a worker's previous object, run beside the fetch of its next one; it holds that
// object's reservation until it is done. One at a time per worker, joined before the next starts.
struct Placement {
   std::thread                  thread;
   std::unique_ptr<Reservation> reserved;
   std::unique_ptr<PartFile>    part;                 // a streamed object's written ".part", still to be synced and moved in
   void join() { if(thread.joinable()) thread.join(); }
};

// A worker's two sets of kept blocks, used in turn: one is being placed while the other fetches.
struct WorkerState {
   WorkerBuffers sets[2];
   int           current = 0;
   Placement     pending;
};

// The worker's kept blocks freed and taken out of in flight, when it ends.
void freeKept(DownloadPhase &phase, WorkerBuffers &kept)
{
   {
      const std::lock_guard lock(phase.inFlightMutex);
      kept.download.clear();
      kept.decoded.clear();
      phase.inFlight -= kept.counted;
      kept.counted = 0;
   }
   phase.inFlightReleased.notify_all();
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

// Up to four attempts of one fetch, of a whole object or of one of its ranges; false with nothing
// recorded when cancel stopped it.
bool fetchWithRetries(DownloadPhase &phase, const std::string &path, const std::function<bool()> &attempt)
{
   for(int n = 0; n < ObjectAttempts; ++n)
   {
      if(n > 0)
      {
         if(!pauseBeforeRetry(phase, n)) return false;
         launcherLog("[patcher] retry " + std::to_string(n) + " for " + path);
      }
      if(cancelled(phase)) return false;
      if(attempt()) return true;
   }
   if(!cancelled(phase)) phase.recordFailure("launcher.patch.download_failed");
   return false;
}

std::string failurePrefix(const vnhinstall::ManifestEntry &entry)
{
   return "[patcher] " + objectPath(entry) + " (" + entry.path + "): ";
}

void rejectDigest(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry)
{
   launcherLog(failurePrefix(entry) + "SHA-256 does not match the manifest - rejected, nothing written");
   phase.recordFailure("launcher.patch.corrupt");
}

void reportPlaced(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry)
{
   const std::int32_t placed = phase.placedFiles.fetch_add(1) + 1;
   phase.placedSize.fetch_add(std::int64_t(entry.size));
   const std::int64_t before = phase.finishedBytes.fetch_add(wireSize(entry));
   const std::lock_guard lock(phase.statusMutex);
   // Two workers may reach the status in the other order: the count never goes back.
   if(placed > phase.status.filesDone) phase.status.filesDone = placed;
   const std::int64_t reached = before + wireSize(entry) + phase.liveBytes.load();
   if(reached > phase.status.bytesDone) phase.status.bytesDone = reached;
   phase.status.currentFile = entry.path;
   if(phase.progress) phase.progress(phase.status);
}

bool placeVerified(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, std::string_view bytes)
{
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
   return true;
}

void freeSpare(DownloadPhase &phase, WorkerState &worker);

// An object within the budget, held whole: the download received into the worker's kept block,
// decoded once into its kept decode block of the manifest size. Once it is verified, its placement
// runs on a thread of its own while the worker takes its next entry.
bool processWhole(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, WorkerState &worker)
{
   WorkerBuffers &kept = worker.sets[worker.current];
   const bool compressed = entry.zsize > 0;
   const std::int64_t wire = wireSize(entry);
   auto reserved = std::make_unique<Reservation>(phase, reservation(entry), false, &kept, wire,
                                                 compressed ? std::int64_t(entry.size) : 0,
                                                 [&] { freeSpare(phase, worker); });
   if(phase.failed.load() || cancelled(phase)) return false;
   const std::string path = objectPath(entry);
   FetchedBytes &fetched = kept.download;
   // Sized before the GET so that the body goes straight into it; when that fails the download
   // allocates its own.
   fetched.reserve(std::size_t(wire));
   if(!fetchWithRetries(phase, path, [&] {
         return fetchPatchFile(phase.origin, path, fetched, ObjectTimeoutMs, phase.cancel, &phase.liveBytes, wire);
      }))
      return false;
   std::string_view bytes = fetched.view();
   std::string digest;
   if(compressed)
   {
      // Hashed as it leaves the decoder, while each window is still in the cache; the buffer is not
      // cleared first, since the decoder fills every byte of it.
      ContentHash hash;
      std::string error = frameSizeError(fetched.view(), std::int64_t(entry.size));
      char *const into = error.empty() ? kept.decoded.allocate(entry.size) : nullptr;
      if(error.empty() && !into && entry.size > 0) error = "zstd: out of memory";
      if(!error.empty() || !decodeFrameInto(fetched.view(), into, entry.size, &hash, error))
      {
         launcherLog(failurePrefix(entry) + error);
         phase.recordFailure("launcher.patch.corrupt");
         return false;
      }
      bytes = std::string_view(kept.decoded.data() ? kept.decoded.data() : "", entry.size);
      digest = hash.hex();
   }
   else digest = sha256Hex(bytes.data(), bytes.size());
   if(digest != entry.sha256)
   {
      rejectDigest(phase, entry);
      return false;
   }
   // The previous object's placement ends first; when it failed, this one is not written.
   worker.pending.join();
   if(phase.failed.load() && phase.placementFailedBy == &worker) return false;
   Placement &placement = worker.pending;
   placement.reserved = std::move(reserved);
   const auto place = [&phase, &entry, bytes, &placement, &worker] {
      if(placeVerified(phase, entry, bytes)) reportPlaced(phase, entry);
      else phase.placementFailedBy = &worker;
      placement.reserved.reset();
   };
   try { placement.thread = std::thread(place); }
   catch(const std::system_error &) { place(); } // no thread to spare: placed here, in turn
   worker.current ^= 1;
   return !phase.failed.load() || phase.placementFailedBy != &worker;
}

using PieceSink = std::function<const char *(const char *data, std::size_t size)>; // null, or the key that ends the object

// One zstd frame fed piece by piece, with decodeZstdObject's checks and texts; every decoded block
// goes to the sink as it comes out.
class PieceDecoder {
public:
   explicit PieceDecoder(std::int64_t expected) : expected_(expected) {}
  ~PieceDecoder() { if(context_) ZSTD_freeDCtx(context_); }
   PieceDecoder(const PieceDecoder &) = delete;
   PieceDecoder &operator=(const PieceDecoder &) = delete;

   // False with error set (the frame is bad) or sinkKey set (the sink refused a block).
   bool feed(std::string_view piece, bool last, const PieceSink &sink, std::string &error, const char *&sinkKey);
   bool end(std::string &error);                         // no more pieces: false unless the frame is complete
   std::int64_t held()const { return context_ ? std::int64_t(ZSTD_sizeof_DCtx(context_) + block_.size()) : 0; }

private:
   bool fail(std::string &error, const std::string &text) { error = text; return false; }
   bool start(std::string_view piece, std::string &error);

   const std::int64_t expected_;
   std::int64_t       produced_ = 0;
   ZSTD_DCtx         *context_  = nullptr;
   std::vector<char>  block_;
   bool               complete_ = false;
};

bool PieceDecoder::start(std::string_view piece, std::string &error)
{
   if(const std::string refused = frameSizeError(piece, expected_); !refused.empty()) return fail(error, refused);
   context_ = ZSTD_createDCtx();
   if(!context_) return fail(error, "zstd: out of memory");
   ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, ZstdWindowLogMax);
   block_.resize(ZSTD_DStreamOutSize());
   return true;
}

bool PieceDecoder::feed(std::string_view piece, const bool last, const PieceSink &sink, std::string &error, const char *&sinkKey)
{
   sinkKey = nullptr;
   if(!context_ && !start(piece, error)) return false;
   if(complete_ && !piece.empty()) return fail(error, "trailing bytes after the zstd frame");
   if(complete_) return true;
   ZSTD_inBuffer input{piece.data(), piece.size(), 0};
   for(;;)
   {
      const std::int64_t remaining = expected_ - produced_;
      if(remaining > 0)
      {
         ZSTD_outBuffer output{block_.data(), std::min<std::size_t>(block_.size(), std::size_t(remaining)), 0};
         const std::size_t step = ZSTD_decompressStream(context_, &output, &input);
         if(ZSTD_isError(step)) return fail(error, std::string("zstd: ") + ZSTD_getErrorName(step));
         produced_ += std::int64_t(output.pos);
         if(output.pos > 0 && (sinkKey = sink(block_.data(), output.pos))) return false;
         if(step == 0) break;                            // the frame is complete
         if(output.pos == output.size || input.pos < input.size) continue;
         if(last) return fail(error, "zstd frame is truncated");
         return true;                                    // the next piece goes on
      }
      // Every byte the manifest names is out, the frame is not complete yet: it may end, but not grow.
      char scratch;
      ZSTD_outBuffer extra{&scratch, 1, 0};
      const std::size_t step = ZSTD_decompressStream(context_, &extra, &input);
      if(!ZSTD_isError(step) && step == 0 && extra.pos == 0) break;
      if(ZSTD_isError(step) || extra.pos > 0 || last) return fail(error, "zstd frame holds more bytes than the manifest says");
      if(input.pos < input.size) continue;
      return true;
   }
   complete_ = true;
   if(produced_ != expected_) return fail(error, "zstd frame holds fewer bytes than the manifest says");
   if(input.pos != input.size) return fail(error, "trailing bytes after the zstd frame");
   return true;                                          // a later piece with bytes is trailing
}

bool PieceDecoder::end(std::string &error)
{
   if(!context_) return fail(error, "not a zstd frame");
   if(complete_) return true;
   if(produced_ < expected_) return fail(error, "zstd frame is truncated");
   return fail(error, "zstd frame holds more bytes than the manifest says");
}

// Takes the bytes that finished ranges count in the live counter away again on every way out.
struct LiveShare {
   std::atomic<std::int64_t> &live;
   std::int64_t               counted = 0;
   void add(std::int64_t bytes) { live.fetch_add(bytes); counted += bytes; }
  ~LiveShare() { live.fetch_sub(counted); }
};

// The ranges of an object over the budget in order, each fetched, decoded when stored compressed and
// handed to the sink before the next is fetched; false with the failure recorded (none on cancel).
bool streamPieces(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, Reservation &reserved, const PieceSink &sink)
{
   const std::string path = objectPath(entry);
   const bool compressed = entry.zsize > 0;
   PieceDecoder decoder(std::int64_t(entry.size));
   std::int64_t decoderHeld = compressed ? pieceDecoderBytes() : 0; // the most, until the decoder tells
   const std::int64_t wire = wireSize(entry);
   const std::int64_t pieceBytes = phase.pieceBytes > 0 ? phase.pieceBytes : RangePieceBytes;
   LiveShare live{phase.liveBytes};
   for(std::int64_t offset = 0; offset < wire;)
   {
      const std::int64_t length = std::min(pieceBytes, wire - offset);
      reserved.hold(length + decoderHeld); // counted before the piece is allocated
      FetchedBytes piece;
      if(!fetchWithRetries(phase, path, [&] {
            return fetchPatchRange(phase.origin, path, offset, length, piece, ObjectTimeoutMs, phase.cancel, &phase.liveBytes);
         }))
         return false;
      live.add(length);
      offset += length;
      std::string error;
      const char *key = nullptr;
      const bool fed = compressed ? decoder.feed(piece.view(), offset == wire, sink, error, key) : !(key = sink(piece.data(), piece.size()));
      if(!fed)
      {
         if(!key) launcherLog(failurePrefix(entry) + error);
         phase.recordFailure(key ? key : "launcher.patch.corrupt");
         return false;
      }
      if(compressed) decoderHeld = decoder.held();
   }
   return true;
}

// An object over the budget: alone, written to its ".part" piece by piece while its SHA-256 is taken;
// the ".part" is hashed again before it is moved in.
bool processInPieces(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, WorkerBuffers &kept)
{
   Reservation reserved(phase, 0, true, &kept);
   if(phase.failed.load() || cancelled(phase)) return false;
   if(phase.makeIncomplete && !phase.makeIncomplete())
   {
      phase.recordFailure("launcher.patch.write_failed");
      return false;
   }
   PartFile part(phase.installDir, phase.resolvedInstallDir, entry, phase.cancel);
   if(const char *const key = part.open())
   {
      phase.recordFailure(key);
      return false;
   }
   ContentHash digest;
   const PieceSink sink = [&](const char *data, std::size_t size) -> const char * {
      digest.update(data, size);
      return part.write(data, size);
   };
   if(!streamPieces(phase, entry, reserved, sink)) return false;

   if(digest.hex() != entry.sha256)
   {
      part.abandon();
      rejectDigest(phase, entry);
      return false;
   }
   reserved.hold(0);
   if(const char *const key = part.finish())
   {
      phase.recordFailure(key);
      return false;
   }
   reportPlaced(phase, entry);
   return true;
}

// The worker's placement in progress joined and its idle set of blocks freed (out of in flight).
void freeSpare(DownloadPhase &phase, WorkerState &worker)
{
   worker.pending.join();
   freeKept(phase, worker.sets[worker.current ^ 1]);
}

// A large object within the budget: one GET whose body streams through a ring of a few MiB, each
// piece decoded and hashed as it arrives and written to the ".part", so that an object in flight
// holds only the ring and the decoder, and eight large objects fit in the budget at once. A failed
// attempt starts again from an empty ".part". Once the SHA-256 taken on arrival matches, the
// ".part" is synced, hashed again and moved in on the worker's placement thread while the worker
// takes its next entry.
bool processStreamed(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, WorkerState &worker)
{
   // Blocks kept for whole objects play no part here: they go first, so that they hold nothing back.
   if(worker.sets[worker.current ^ 1].held() > 0) freeSpare(phase, worker);
   freeKept(phase, worker.sets[worker.current]);
   const bool compressed = entry.zsize > 0;
   const std::int64_t ringBytes = std::max<std::int64_t>(phase.ringBytes, std::int64_t(StreamRingLeast));
   auto reserved = std::make_unique<Reservation>(phase, ringBytes + (compressed ? pieceDecoderBytes() : 0), false, nullptr, 0, 0,
                                                 [&] { worker.pending.join(); });
   if(phase.failed.load() || cancelled(phase)) return false;
   if(phase.makeIncomplete && !phase.makeIncomplete())
   {
      phase.recordFailure("launcher.patch.write_failed");
      return false;
   }
   FetchedBytes ring;
   if(!ring.reserve(std::size_t(ringBytes)))
   {
      launcherLog(failurePrefix(entry) + "no memory for its " + std::to_string(ringBytes) + " B download ring");
      phase.recordFailure("launcher.patch.download_failed");
      return false;
   }
   const std::string path = objectPath(entry);
   std::unique_ptr<PartFile> part;
   std::unique_ptr<PieceDecoder> decoder;
   ContentHash digest;
   const char *stopKey = nullptr;                     // a write or decode failure: not retried
   std::string decodeError;
   const PieceSink sink = [&](const char *data, std::size_t size) -> const char * {
      digest.update(data, size);
      return part->write(data, size);
   };
   const StreamUse use = [&](const char *data, std::size_t size) {
      if(!compressed) return !(stopKey = sink(data, size));
      if(decoder->feed(std::string_view(data, size), false, sink, decodeError, stopKey)) return true;
      if(!stopKey) stopKey = "launcher.patch.corrupt";
      return false;
   };
   const bool fetched = fetchWithRetries(phase, path, [&] {
      part = std::make_unique<PartFile>(phase.installDir, phase.resolvedInstallDir, entry, phase.cancel);
      if((stopKey = part->open())) return true;       // ends the attempts; reported below
      if(compressed) decoder = std::make_unique<PieceDecoder>(std::int64_t(entry.size));
      digest = ContentHash();
      decodeError.clear();
      bool refused = false;
      const bool ok = streamPatchFile(phase.origin, path, ring.block(), std::size_t(ringBytes), ObjectTimeoutMs, phase.cancel,
                                      &phase.liveBytes, wireSize(entry), use, refused);
      if(refused) return true;
      if(ok && compressed && !decoder->end(decodeError))
      {
         stopKey = "launcher.patch.corrupt";
         return true;
      }
      return ok;
   });
   decoder.reset();
   ring.clear();
   if(!fetched) return false;
   if(stopKey)
   {
      if(!decodeError.empty()) launcherLog(failurePrefix(entry) + decodeError);
      phase.recordFailure(stopKey);
      return false;
   }
   if(digest.hex() != entry.sha256)
   {
      part->abandon();
      rejectDigest(phase, entry);
      return false;
   }
   // The ".part" holds the whole object: from here it holds none of the budget.
   reserved.reset();
   worker.pending.join();
   if(phase.failed.load() && phase.placementFailedBy == &worker) return false;
   Placement &placement = worker.pending;
   placement.part = std::move(part);
   const auto place = [&phase, &entry, &placement, &worker] {
      if(const char *const key = placement.part->finish())
      {
         phase.recordFailure(key);
         phase.placementFailedBy = &worker;
      }
      else reportPlaced(phase, entry);
      placement.part.reset();
   };
   try { placement.thread = std::thread(place); }
   catch(const std::system_error &) { place(); }
   return !phase.failed.load() || phase.placementFailedBy != &worker;
}

// One entry from reservation to placement; false when the worker should stop.
bool processEntry(DownloadPhase &phase, const vnhinstall::ManifestEntry &entry, WorkerState &worker)
{
   if(reservation(entry) > phase.budget)
   {
      freeSpare(phase, worker); // an object over the budget waits for an empty pipeline
      if(phase.failed.load() && phase.placementFailedBy == &worker) return false;
      return processInPieces(phase, entry, worker.sets[worker.current]); // drops the kept blocks first
   }
   if(reservation(entry) > phase.streamFrom) return processStreamed(phase, entry, worker);
   return processWhole(phase, entry, worker);
}

} // namespace

void DownloadPhase::recordFailure(const std::string &key)
{
   const std::lock_guard lock(errorMutex);
   if(firstError.empty()) firstError = key;
   failed = true;
}

std::int64_t pieceDecoderBytes()
{
   return std::int64_t(ZSTD_estimateDStreamSize(std::size_t(1) << ZstdWindowLogMax) + ZSTD_DStreamOutSize());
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
   WorkerState worker;
   struct Ending {
      DownloadPhase &phase;
      WorkerState   &worker;
     ~Ending()
      {
         worker.pending.join();
         freeKept(phase, worker.sets[0]);
         freeKept(phase, worker.sets[1]);
      }
   } ending{phase, worker};
   for(;;)
   {
      if(phase.failed.load() || cancelled(phase)) return;
      const std::uint64_t index = phase.nextEntry.fetch_add(1);
      if(index >= phase.fetchList.size()) return;
      if(!processEntry(phase, phase.fetchList[index], worker)) return;
   }
}

void progressTicker(DownloadPhase &phase)
{
   for(;;)
   {
      {
         // The run's end wakes the ticker rather than waiting out its period.
         std::unique_lock wake(phase.tickerMutex);
         if(phase.tickerWake.wait_for(wake, std::chrono::milliseconds(TickerPeriodMs), [&] { return phase.stop.load(); })) return;
      }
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
      // A worker short fails the run: the ones that started stop after their current object and are joined.
      started = false;
      phase.recordFailure("launcher.patch.download_failed");
   }
   std::thread ticker;
   try { ticker = std::thread(progressTicker, std::ref(phase)); }
   catch(const std::system_error &) {} // progress then moves only as objects are placed
   for(std::thread &worker : workers) worker.join();
   {
      const std::lock_guard wake(phase.tickerMutex);
      phase.stop = true;
   }
   phase.tickerWake.notify_all();
   if(ticker.joinable()) ticker.join();
   return started;
}

std::string frameSizeError(const std::string_view compressed, const std::int64_t expectedSize)
{
   if(expectedSize < 0) return "bad size";
   const unsigned long long declared = ZSTD_getFrameContentSize(compressed.data(), compressed.size());
   if(declared == ZSTD_CONTENTSIZE_ERROR) return "not a zstd frame";
   if(declared != ZSTD_CONTENTSIZE_UNKNOWN && declared != static_cast<unsigned long long>(expectedSize))
      return "zstd frame holds " + std::to_string(declared) + " bytes, the manifest says " + std::to_string(expectedSize);
   return "";
}

bool decodeFrameInto(const std::string_view compressed, char *const out, const std::size_t size, ContentHash *const digest,
                     std::string &error)
{
   const auto fail = [&](const std::string &text) {
      error = text;
      return false;
   };
   ZSTD_DCtx *const context = ZSTD_createDCtx();
   if(!context) return fail("zstd: out of memory");
   const std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> owned(context, ZSTD_freeDCtx);
   ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax, ZstdWindowLogMax);

   // The output is opened a window at a time, so that what the decoder wrote is hashed while cached.
   constexpr std::size_t Window = std::size_t(1) << 20;
   ZSTD_inBuffer  input {compressed.data(), compressed.size(), 0};
   ZSTD_outBuffer output{out, std::min(size, Window), 0};
   for(;;)
   {
      const std::size_t before = output.pos;
      const std::size_t step = ZSTD_decompressStream(context, &output, &input);
      if(ZSTD_isError(step)) return fail(std::string("zstd: ") + ZSTD_getErrorName(step));
      if(digest && output.pos > before) digest->update(out + before, output.pos - before);
      if(step == 0) break;                               // the frame is complete
      if(output.pos < output.size)
      {
         if(input.pos < input.size) continue;
         return fail("zstd frame is truncated");
      }
      if(output.size < size)
      {
         output.size = std::min(size, output.size + Window);
         continue;
      }
      char scratch;
      ZSTD_outBuffer extra{&scratch, 1, 0};
      const std::size_t last = ZSTD_decompressStream(context, &extra, &input);
      if(!ZSTD_isError(last) && last == 0 && extra.pos == 0) break;
      return fail("zstd frame holds more bytes than the manifest says");
   }
   if(output.pos != size) return fail("zstd frame holds fewer bytes than the manifest says");
   if(input.pos != input.size) return fail("trailing bytes after the zstd frame");
   return true;
}

bool decodeZstdObject(const std::string_view compressed, const std::int64_t expectedSize, std::string &out, std::string *const error)
{
   out.clear();
   std::string text = frameSizeError(compressed, expectedSize);
   if(text.empty())
   {
      out.resize(std::size_t(expectedSize));
      if(decodeFrameInto(compressed, out.data(), out.size(), nullptr, text)) return true;
   }
   out.clear();
   if(error) *error = text;
   return false;
}

bool decodeZstdInPieces(const std::string_view compressed, const std::int64_t expectedSize, const std::size_t pieceBytes,
                        std::string &out, std::string &error)
{
   out.clear();
   if(expectedSize < 0)
   {
      error = "bad size";
      return false;
   }
   PieceDecoder decoder(expectedSize);
   const PieceSink sink = [&](const char *data, std::size_t size) -> const char * {
      out.append(data, size);
      return nullptr;
   };
   const std::size_t step = std::max<std::size_t>(pieceBytes, 18);
   const char *key = nullptr;
   bool ok = true;
   for(std::size_t at = 0; ok && at < compressed.size(); at += step)
      ok = decoder.feed(compressed.substr(at, step), false, sink, error, key);
   if(ok) ok = decoder.end(error);
   if(!ok) out.clear();
   return ok;
}

std::string sha256Hex(const void *const bytes, const std::size_t length)
{
   ContentHash digest;
   digest.update(bytes, length);
   return digest.hex();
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
