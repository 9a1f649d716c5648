#pragma once
// A throw-away install folder and the file helpers the patcher tests build it with.
#include "Engine/TempFolder.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace PatcherTest {

struct InstallFolder : TG::Fixture::TempFolder {
   std::string dir()const { return path.string(); }

   // root/relative with its folders: size bytes, or the text given.
   void put(const std::string &relative, const std::size_t size)const { write(relative, std::string(size, 'x')); }
   void write(const std::string &relative, const std::string &text)const
   {
      const std::filesystem::path file = path / relative;
      std::filesystem::create_directories(file.parent_path());
      std::ofstream(file, std::ios::binary) << text;
   }
   bool has(const std::string &relative)const { return std::filesystem::exists(path / relative); }
   std::string read(const std::string &relative)const
   {
      std::ifstream in(path / relative, std::ios::binary);
      std::ostringstream out;
      out << in.rdbuf();
      return out.str();
   }
};

} // namespace PatcherTest
