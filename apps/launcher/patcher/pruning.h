#pragma once
// Files a new manifest no longer lists: old layout paks and the loose catalogs a catalog bundle
// replaced, found on disk and deleted best effort. A candidate equal to a listed path in ASCII
// letter case is never dropped.
#include "patcher/manifest.h"

#include <set>
#include <string>
#include <vector>

std::vector<std::string> droppableFiles     (const std::string &installDir, const std::set<std::string> &manifestPaths); // stale layout paks, then loose catalogs
std::vector<std::string> looseCatalogsToDrop(const std::vector<std::string> &candidates, const std::set<std::string> &manifestPaths);
std::vector<std::string> listPakCandidates    (const std::string &installDir); // Bin/*, Bin/world/*/*, Bin/tex/*/*
std::vector<std::string> listCatalogCandidates(const std::string &installDir); // i18n/*, i18n/*/*
bool listSubfolders(const std::string &folder, std::vector<std::string> &names); // appends; false, nothing appended, when it cannot be listed
bool pruneDropped  (const std::string &installDir, const vnhinstall::Manifest &manifest, int notAccepted); // true when nothing stayed
bool removeFiles   (const std::string &installDir, const std::vector<std::string> &paths, const std::string &label); // true when none stayed
