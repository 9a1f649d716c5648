#pragma once
// Placing verified objects in the install folder: through a ".part" beside the target that is
// synced, hashed again and moved over it; a target that cannot be replaced is set aside as
// ".old-" + n and listed in the aside list, whose files the next run deletes. Writes through a
// folder that leads out of the install are refused. Paths are UTF-8 with "/" between segments.
#include "patcher/manifest.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

using ReplaceFileFunction = std::function<bool(const std::string &from, const std::string &to)>;

// Null on success, else the "launcher.patch." key ("launcher.patch.disk_full" when a write, sync or
// move found the disk or the quota full). resolvedInstallDir empty: no linked-folder test.
const char *placeObject(const std::string &installDir, const std::string &resolvedInstallDir,
                        const vnhinstall::ManifestEntry &entry, std::string_view bytes, const std::atomic<bool> *cancel);

// The ".part" of an object written piece by piece (one too large to hold whole): the same folder,
// linked-folder and stall rules as placeObject, then the pieces as they are decoded; finish syncs
// it, hashes it again and moves it over the target. An unfinished temporary is deleted.
class PartFile {
public:
   PartFile(const std::string &installDir, const std::string &resolvedInstallDir, const vnhinstall::ManifestEntry &entry,
            const std::atomic<bool> *cancel);
  ~PartFile() { abandon(); }
   PartFile(const PartFile &) = delete;
   PartFile &operator=(const PartFile &) = delete;

   const char *open();                                  // null when the temporary is created, else the key
   const char *write(const void *data, std::size_t size); // null, "launcher.patch.cancelled", ".disk_full" or ".write_failed"
   const char *finish();                                // null when placed; a wrong size or SHA-256 is "launcher.patch.corrupt"
   void        abandon();                               // closes and deletes the temporary

private:
   const std::string installDir_, resolvedInstallDir_, target_, temporary_;
   const vnhinstall::ManifestEntry &entry_;
   const std::atomic<bool>         *cancel_;
   int           fd_ = -1;
   bool          created_ = false;
   std::int64_t  written_ = 0;
};

// Replaces target with temporary. setAside then names a copy of the old file for the aside list, or is empty.
bool moveIntoPlace(const std::string &temporary, const std::string &target, std::string &setAside, std::string *error);
void setReplaceFileForTests(ReplaceFileFunction replace); // empty: the file system's own

std::string asideListPath       (const std::string &installDir);
void        appendAside         (const std::string &installDir, const std::string &fullPath);
void        cleanUpReplacedFiles(const std::string &installDir);

void        makeDirs        (const std::string &path);
bool        resolveFinalPath(const std::string &path, std::string &out);
bool        pathIsWithin    (const std::string &base, const std::string &path, bool ignoreCase);
void        setErrorWithCode(std::string *error, const std::string &message); // message + " (error N)"
