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
#include <map>
#include <string>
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

// out gets the whole file; maxBytes negative: no limit. liveBytes counts the bytes of a running GET;
// tooLarge, when given, tells whether a failure was a body over maxBytes.
bool fetchPatchFile  (const std::string &origin, const std::string &relativePath, std::string &out, int timeoutMs,
                      const std::atomic<bool> *cancel, std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes,
                      bool *tooLarge = nullptr);
bool httpGetPatchFile(const std::string &url, std::string &out, int timeoutMs, const std::atomic<bool> *cancel,
                      std::atomic<std::int64_t> *liveBytes, std::int64_t maxBytes, bool *tooLarge = nullptr);
bool readLocalPatchFile(const std::string &path, std::string &out, std::int64_t maxBytes,
                        bool *tooLarge = nullptr); // a larger file is refused unread

bool        verifyManifestSignature(const std::string &keyPem, const std::string &manifestBytes, const std::string &signatureBytes);
std::string sha256FileHex(const std::string &path); // 64 lower-case hex digits; "" when unreadable
bool        patchCryptoReady();                     // the PSA library initialised, once per process
