#pragma once
// The latest manifest of this platform from the patch origin: fetched with its detached signature,
// verified with the release key, parsed, validated, refused when it rolls back, and planned. The
// same transport reads the objects: over HTTP(S) through the engine's Download, or from a folder.
#include "patcher/manifest.h"
#include "patcher/pak_tiers.h"
#include "patcher/patch_run.h"
#include "patcher/patch_state.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

constexpr std::int64_t ManifestMaxBytes  = 4194304; // the JSON reader's own limit
constexpr std::int64_t SignatureMaxBytes = 65536;
constexpr int          ManifestTimeoutMs = 20000;

std::string manifestName();                           // "v2/latest-windows.json"

// True when the manifest is verified, accepted and planned; false with status in phase "error".
// notAccepted is 1 until the rollback test accepts the manifest; hashCache and choice may be null.
bool checkManifest(const std::string &origin, const std::string &installDir, const std::string &keyPem, bool repair,
                   PatchStatus &status, vnhinstall::Manifest &manifest, std::vector<vnhinstall::ManifestEntry> &fetchList,
                   const PatchProgress &progress, const std::atomic<bool> *cancel, int &notAccepted,
                   patchcache::State *hashCache, const DownloadChoice *choice, installsel::Selection &selection);

// The bytes of one fetched file or range, held in the engine's heap so that a download hands its
// body over without a copy. The block may be larger than the bytes it holds: a worker keeps one
// from object to object, and a GET whose body fits it is received straight into it.
class FetchedBytes {
public:
   FetchedBytes() = default;
  ~FetchedBytes() { clear(); }
   FetchedBytes(FetchedBytes &&other) noexcept;
   FetchedBytes &operator=(FetchedBytes &&other) noexcept;
   FetchedBytes(const FetchedBytes &) = delete;
   FetchedBytes &operator=(const FetchedBytes &) = delete;

   const char      *data()const { return data_; }
   char            *block()     { return data_; }
   std::size_t      size()const { return size_; }
   std::size_t      capacity()const { return data_ ? capacity_ : 0; }
   std::string_view view()const { return {data_ ? data_ : "", size_}; }
   void  clear();                              // the block freed
   void  empty() { size_ = 0; }                // no bytes; the block stays for the next use
   void  adopt(void *block, std::size_t size); // an engine heap block, freed here
   char *allocate(std::size_t size);           // size bytes in the engine's heap (the block reused when it is large enough); null when they cannot be had
   bool  reserve(std::size_t size);            // a block of at least size bytes, holding none; false when it cannot be had
   void  shrink(std::size_t size) { if(size < size_) size_ = size; }
   void  setSize(std::size_t size) { size_ = size < capacity() ? size : capacity(); } // bytes written into the block

private:
   char       *data_ = nullptr;
   std::size_t size_ = 0, capacity_ = 0;
};

// out gets the whole file; maxBytes negative: no limit. liveBytes counts the bytes of a running GET;
// tooLarge, when given, tells whether a failure was a body over maxBytes.
bool fetchPatchFile  (const std::string &origin, const std::string &relativePath, std::string &out, int timeoutMs,
                      const std::atomic<bool> *cancel, std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes,
                      bool *tooLarge = nullptr);
bool fetchPatchFile  (const std::string &origin, const std::string &relativePath, FetchedBytes &out, int timeoutMs,
                      const std::atomic<bool> *cancel, std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes,
                      bool *tooLarge = nullptr);
// Exactly length bytes from offset (length > 0): a ranged GET, or a block of a file in a folder origin.
bool fetchPatchRange (const std::string &origin, const std::string &relativePath, std::int64_t offset, std::int64_t length,
                      FetchedBytes &out, int timeoutMs, const std::atomic<bool> *cancel, std::atomic<std::int64_t> *liveBytes);
// The whole file handed to use in order, piece by piece as it arrives, through the caller's ring of
// ringBytes (at least 65536): pieces of at least StreamPieceBytes or half the ring (at the end, all
// that is left), none wrapping round the ring. use returns false to stop: then refused is set and
// the result is false. A body of unannounced length comes whole and goes over in ring-sized pieces.
constexpr std::size_t StreamPieceBytes = 1048576;
constexpr std::size_t StreamRingLeast  = 65536;   // the download's first read must fit the ring
using StreamUse = std::function<bool(const char *data, std::size_t size)>;
bool streamPatchFile (const std::string &origin, const std::string &relativePath, char *ring, std::size_t ringBytes, int timeoutMs,
                      const std::atomic<bool> *cancel, std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes,
                      const StreamUse &use, bool &refused);
bool httpGetPatchFile(const std::string &url, std::string &out, int timeoutMs, const std::atomic<bool> *cancel,
                      std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes, bool *tooLarge = nullptr);
bool readLocalPatchFile(const std::string &path, std::string &out, std::int64_t maxBytes,
                        bool *tooLarge = nullptr); // a larger file is refused unread

bool        verifyManifestSignature(const std::string &keyPem, const std::string &manifestBytes, const std::string &signatureBytes);
std::string sha256FileHex(const std::string &path); // 64 lower-case hex digits; "" when unreadable
bool        patchCryptoReady();                     // the PSA library initialised, once per process
