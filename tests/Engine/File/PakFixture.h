#pragma once
// Pak archives for the tests, made with the pak writer from readable lists of entries.
#include <gtest/gtest.h>

#include "PakWriter.h"

#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace TG::Fixture {

using Bytes = std::vector<std::uint8_t>;
using Items = std::vector<PakWriter::Item>;

inline Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

inline Bytes Noise(size_t n, unsigned seed = 1)
{
   std::mt19937 random(seed);
   Bytes b(n);
   for(auto &v : b) v = std::uint8_t(random());
   return b;
}

inline PakWriter::Item FileItem(const std::string &path, Bytes data, std::uint8_t compression = 0)
{
   PakWriter::Item item;
   item.path        = path;
   item.data        = std::move(data);
   item.compression = compression;
   return item;
}

inline PakWriter::Item FileItem(const std::string &path, const std::string &text) { return FileItem(path, Text(text)); }

inline PakWriter::Item FolderItem(const std::string &path)
{
   PakWriter::Item item;
   item.path = path;
   item.kind = PakWriter::ItemKind::Folder;
   return item;
}

inline PakWriter::Item RemovalItem(const std::string &path)
{
   PakWriter::Item item;
   item.path = path;
   item.kind = PakWriter::ItemKind::Removal;
   return item;
}

inline Bytes BuildPak(const Items &items, std::uint32_t version = 6, std::uint32_t dataStart = 0)
{
   PakWriter::Options options;
   options.version   = version;
   options.dataStart = dataStart;
   Bytes out;
   std::string error;
   EXPECT_TRUE(PakWriter::Build(items, options, out, error)) << error;
   return out;
}

inline void WriteBytes(const std::string &file, const Bytes &bytes)
{
   std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace TG::Fixture
