#pragma once
// A game folder of its own for each test: the settings file lives in its Bin/Data, and the
// launcher's state starts fresh, with an executable path that names nothing to start.
#include "Engine/TempFolder.h"
#include "launcher/signin/ui_record.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace RestartTest {

inline constexpr char MissingLauncher[] = "/nonexistent/varnhollow-restart-target";

inline std::string ReadFile(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   std::stringstream s;
   s << in.rdbuf();
   return s.str();
}

inline void WriteFile(const std::string &path, const std::string &bytes) { std::ofstream(path, std::ios::binary) << bytes; }

struct GameFolder : testing::Test {
   void SetUp() override
   {
      setenv("VNH_INSTALL_DIR", folder.path.c_str(), 1);
      unsetenv("VNH_CLIENT_EXE");
      UiRecord::reset();
      launcherExePath = MissingLauncher;
      launchKind = Client;
   }
   void TearDown() override
   {
      unsetenv("VNH_INSTALL_DIR");
      unsetenv("VNH_CLIENT_EXE");
      restartState = RestartNone;
   }
   void putSettings(const std::string &bytes)const
   {
      std::filesystem::create_directories(folder.path / "Bin" / "Data");
      WriteFile(ini, bytes);
   }

   TG::Fixture::TempFolder folder;
   std::string ini = (folder.path / "Bin" / "Data" / "tweaks.ini").string();
};

} // namespace RestartTest
