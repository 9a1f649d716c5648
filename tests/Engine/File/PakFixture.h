/*
 * Turns short lists of items into pak archives held as bytes, so that a test can load them from
 * memory or put them on disk first. The item helpers fill in one writer item at a time, BuildPak
 * passes the list and its options to PakWriter, and WriteBytes saves the result. Cat builds names
 * and texts for the items and for what a test expects to read back.
 */
#pragma once
// Pak archives for the tests, made with the pak writer from readable lists of entries.
#include <gtest/gtest.h>

#include "Engine/File/CompressData.h"
#include "PakWriter.h"

#include <fstream>
#include <string>
#include <type_traits>
#include <vector>

namespace TG::Fixture {

using Items = std::vector<PakWriter::Item>;

inline Bytes Ascii(const std::string &s) { return Bytes(s.begin(), s.end()); }

// Names joined by appending to one string: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string temporaries.
inline std::string Piece(const std::string &s) { return s; }
inline std::string Piece(const char *s) { return s; }
template<typename N, typename = std::enable_if_t<std::is_arithmetic_v<N>>> std::string Piece(N n) { return std::to_string(n); }
// The fold appends the parts from left to right, so Cat("r", 3, "_", 0, ".pak") gives "r3_0.pak".
template<typename... T> std::string Cat(const T &...parts) { std::string s; (s.append(Piece(parts)), ...); return s; }

inline PakWriter::Item FileItem(const std::string &path, Bytes data, std::uint8_t compression = 0)
{
   PakWriter::Item item;
   item.path        = path;
   item.data        = std::move(data);
   item.compression = compression;
   return item;
}

inline PakWriter::Item FileItem(const std::string &path, const std::string &text) { return FileItem(path, Ascii(text)); }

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

inline Bytes BuildPak(const Items &items, std::uint32_t version = 6, std::uint32_t dataStart = 0, bool legacyHeaders = false)
{
   PakWriter::Options options;
   options.version       = version;
   options.dataStart     = dataStart;
   options.legacyHeaders = legacyHeaders;
   Bytes out;
   std::string error;
   // A failed build marks the test as failed and shows the writer's text, but does not stop it:
   // the caller still gets whatever is in out.
   EXPECT_TRUE(PakWriter::Build(items, options, out, error)) << error;
   return out;
}

inline void WriteBytes(const std::string &file, const Bytes &bytes)
{
   // The stream is a temporary, so the file is flushed and closed when this statement ends and can
   // be loaded right after.
   std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace TG::Fixture
