#pragma once
// The pak writer: builds a pak archive of any format version (0 to 6) from a list of entries.
// Folders are made for every parent of a path; each folder's names are sorted in the engine's
// collation order, which the engine's lookups rely on. The engine itself only reads paks.
#include "Misc/DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TG::PakWriter {

enum class ItemKind : std::uint8_t {
   File,                                      // data, stored or compressed
   Folder,                                    // an explicit folder, which may stay empty
   Removal,                                   // hides the name in paks mounted earlier; no data
};

struct Item {
   std::string               path;            // UTF-8, "/" or "\\" separated
   ItemKind                  kind = ItemKind::File;
   std::vector<std::uint8_t> data;
   std::uint8_t              compression = 0; // 0 stored; 1, 2, 5 or 7 compressed (versions 2 to 6)
   std::uint8_t              carried     = 0; // type bits 1 and 2, kept by the engine, not interpreted
   std::uint32_t             extra       = 0; // written by version 6 only
   DateTime                  modifyTime;
};

struct Options {
   std::uint32_t version       = 6;
   std::uint32_t dataStart     = 0;           // version 0: the value added to every stored data offset
   bool          legacyHeaders = false;       // versions 2 and 3: the older stream header before compressed data
};

// The archive's bytes; false and a message for input that no pak can hold (duplicate or
// conflicting names, a feature the version lacks, a failed compression).
bool Build(const std::vector<Item> &items, const Options &options, std::vector<std::uint8_t> &out, std::string &error);
bool Write(const std::string &file, const std::vector<Item> &items, const Options &options, std::string &error); // nothing left behind on failure

} // namespace TG::PakWriter
