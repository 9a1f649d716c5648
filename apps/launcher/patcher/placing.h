#pragma once
// Placing verified objects in the install folder: through a ".part" beside the target that is
// synced, hashed again and moved over it; a target that cannot be replaced is set aside as
// ".old-" + n and listed in the aside list, whose files the next run deletes. Writes through a
// folder that leads out of the install are refused. Paths are UTF-8 with "/" between segments.
#include "patcher/manifest.h"

#include <atomic>
#include <functional>
#include <string>

using ReplaceFileFunction = std::function<bool(const std::string &from, const std::string &to)>;

// Null on success, else the "launcher.patch." key. resolvedInstallDir empty: no linked-folder test.
const char *placeObject(const std::string &installDir, const std::string &resolvedInstallDir,
                        const vnhinstall::ManifestEntry &entry, const std::string &bytes, const std::atomic<bool> *cancel);

// Replaces target with temporary. setAside then names a copy of the old file for the aside list, or is empty.
bool moveIntoPlace(const std::string &temporary, const std::string &target, std::string &setAside, std::string *error);
void setReplaceFileForTests(ReplaceFileFunction replace); // empty: the file system's own

std::string asideListPath       (const std::string &installDir);
void        appendAside         (const std::string &installDir, const std::string &fullPath);
void        cleanUpReplacedFiles(const std::string &installDir);

void        makeDirs        (const std::string &path);
bool        resolveFinalPath(const std::string &path, std::string &out);
bool        pathIsWithin    (const std::string &base, const std::string &path, bool ignoreCase);
std::string asciiLower      (std::string text);
void        setErrorWithCode(std::string *error, const std::string &message); // message + " (error N)"
