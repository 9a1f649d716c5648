#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <filesystem>
#include <random>
#include <string>

namespace TG::Fixture {

struct TempFolder {
   TempFolder()
   {
      std::random_device seed;
      for(;;)
      {
         path = std::filesystem::temp_directory_path() / ("tg-test-" + std::to_string(seed()));
         if(std::filesystem::create_directory(path)) return;
      }
   }
  ~TempFolder() { std::error_code e; std::filesystem::remove_all(path, e); }
   TempFolder(const TempFolder &) = delete;
   TempFolder &operator=(const TempFolder &) = delete;

   std::string operator/(const std::string &name)const { return (path / name).string(); }

   std::filesystem::path path;
};

} // namespace TG::Fixture
