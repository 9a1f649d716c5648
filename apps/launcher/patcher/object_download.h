#pragma once
// The download phase of a patch run: eight workers take the fetch list's entries in order, hold the
// objects in flight within a byte budget, fetch each with retries, decode and verify it and hand it
// to placement; a ticker keeps the byte count moving while large objects arrive. A worker keeps its
// blocks from object to object (counted in the budget), and once an object is verified its placement
// runs beside the fetch of the worker's next one. An object whose reservation exceeds 32 MiB streams
// through a small ring instead, decoded, hashed and written to its ".part" as it arrives, so
// that it holds a few MiB of the budget. An object whose reservation alone exceeds the
// budget goes alone and is fetched in ranges, each decoded, hashed and written to its ".part" before
// the next is fetched.
#include "patcher/manifest.h"
#include "patcher/patch_run.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

constexpr int          DownloadWorkers   = 8;
constexpr std::int64_t InFlightBudget    = 805306368; // 768 MiB
constexpr int          BudgetSliceMs     = 100;
constexpr int          ObjectAttempts    = 4;
constexpr int          ObjectTimeoutMs   = 600000;
constexpr int          TickerPeriodMs    = 250;
constexpr int          ZstdWindowLogMax  = 23;
constexpr std::int64_t RangePieceBytes   = 67108864;  // 64 MiB: one range of an object over the budget
// A reservation above this streams through a ring: about three times what a streamed object holds
// (the ring and the decoder's window), so that streaming saves most of the budget where it is used.
constexpr std::int64_t StreamFromBytes   = 33554432;  // 32 MiB
constexpr std::int64_t StreamRingBytes   = 4194304;   // 4 MiB: the ring a streamed object arrives through

struct DownloadPhase {                               // shared by the workers for the length of the phase
   const std::vector<vnhinstall::ManifestEntry> &fetchList;
   std::string                  origin, installDir, resolvedInstallDir;
   const std::atomic<bool>     *cancel = nullptr;
   std::function<bool()>        makeIncomplete;      // the incomplete folder's once-only action
   PatchStatus                 &status;              // under statusMutex
   PatchProgress                progress;            // called only under statusMutex

   std::atomic<std::uint64_t>   nextEntry{0};
   std::atomic<bool>            failed{false};
   std::mutex                   errorMutex;
   std::string                  firstError;          // under errorMutex
   std::mutex                   inFlightMutex;
   std::condition_variable      inFlightReleased;
   std::int64_t                 inFlight = 0;        // reserved bytes, under inFlightMutex
   std::int64_t                 peakInFlight = 0;    // the most ever reserved, under inFlightMutex
   std::int64_t                 budget = InFlightBudget;
   std::int64_t                 pieceBytes = RangePieceBytes; // the range size of objects over the budget
   std::int64_t                 streamFrom = StreamFromBytes; // a reservation above this streams (within the budget)
   std::int64_t                 ringBytes  = StreamRingBytes;
   bool                         alone = false;       // an object over the budget is in flight, under inFlightMutex
   int                          aloneWaiting = 0;    // objects over the budget waiting for their turn, under inFlightMutex
   std::atomic<std::int64_t>    liveBytes{0}, finishedBytes{0};
   std::atomic<std::int32_t>    placedFiles{0};
   std::atomic<std::int64_t>    placedSize{0};       // manifest sizes of the placed files
   std::mutex                   statusMutex;
   std::atomic<bool>            stop{false};         // set under tickerMutex, so that the ticker wakes at once
   std::mutex                   tickerMutex;
   std::condition_variable      tickerWake;
   std::function<void()>        pauseSlice;          // one 100 ms slice of a retry pause; empty: sleep
   std::atomic<const void *>    placementFailedBy{nullptr}; // the worker whose own placement failed: it places nothing more

   DownloadPhase(const std::vector<vnhinstall::ManifestEntry> &list, PatchStatus &runStatus)
      : fetchList(list), status(runStatus) {}
   void recordFailure(const std::string &key);
};

std::string objectPath   (const vnhinstall::ManifestEntry &entry); // "files/" + sha256 [+ ".zst"]
std::int64_t wireSize    (const vnhinstall::ManifestEntry &entry);
std::int64_t reservation (const vnhinstall::ManifestEntry &entry); // zsize + size

void downloadWorker (DownloadPhase &phase);
void progressTicker (DownloadPhase &phase);
bool runDownloadPhase(DownloadPhase &phase);          // the workers and the ticker, joined; false when one could not start

// What an object over the budget holds besides its piece: the streaming decoder with a window of
// 2^23 bytes and its block buffers, and one block of decoded output.
std::int64_t pieceDecoderBytes();

class ContentHash;

bool        decodeZstdObject(std::string_view compressed, std::int64_t expectedSize, std::string &out, std::string *error);
// The frame header's checks against the manifest size, before anything is allocated: "" when they pass.
std::string frameSizeError (std::string_view compressed, std::int64_t expectedSize);
// The whole frame into out, exactly size bytes, each decoded piece added to digest (when given) as
// it comes out; false with decodeZstdObject's texts in error.
bool        decodeFrameInto(std::string_view compressed, char *out, std::size_t size, ContentHash *digest, std::string &error);
// The frame fed piece by piece (pieceBytes each, at least 18 so that the first holds the frame
// header) to the decoder of the streamed and ranged objects, as pieces arrive with no word of which
// is the last; out gets the decoded bytes. False with decodeZstdObject's texts in error.
bool        decodeZstdInPieces(std::string_view compressed, std::int64_t expectedSize, std::size_t pieceBytes, std::string &out,
                               std::string &error);
std::string sha256Hex  (const void *bytes, std::size_t length); // "" when hashing failed
std::string digestToHex(const unsigned char digest[32]);
