#pragma once
// Source files for the shader compiler's tests, and the bytes it read, as text.
#include "Memory/Mems.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace TG::Fixture {

inline void WriteSourceFile(const std::filesystem::path &path, const std::string &bytes)
{
   std::filesystem::create_directories(path.parent_path());
   std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string BytesText(const Mems<Byte> &b) { return std::string(reinterpret_cast<const char *>(b.data()), size_t(b.elms())); }

} // namespace TG::Fixture
