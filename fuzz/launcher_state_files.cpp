// The launcher's own state files over any bytes, the first byte choosing which: the patch state,
// the version file, the install options, the set-aside list, the crash-report consent file and
// the install id, and the language line of the game settings file. Each is read as the launcher
// reads it, written back as it writes it, and read again: the second reading must equal the
// first (for the game settings file, every other line must also survive the rewrite). A crash, a
// sanitizer report or a difference is a finding. Files live in a folder of the process's own.
#include "patcher/pak_tiers.h"
#include "patcher/patch_state.h"
#include "patcher/placing.h"
#include "shell/crash_reporting.h"
#include "shell/language_restart.h"
#include "shell/platform_helpers.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

fs::path Root;                             // the install folder and, beside it, the crash folder

void Put(const fs::path &path, const std::string &bytes)
{
   std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string Get(const fs::path &path)
{
   std::string text;
   readWholeFile(path.string(), text);
   return text;
}

void Require(bool holds) { if(!holds) std::abort(); }

bool SameState(const patchcache::State &a, const patchcache::State &b)
{
   if(a.size() != b.size()) return false;
   for(auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if(i->first != j->first || i->second.sha256 != j->second.sha256 || i->second.size != j->second.size || i->second.mtime != j->second.mtime) return false;
   return true;
}

void PatchState(const std::string &dir, const std::string &bytes)
{
   Put(statePath(dir), bytes);
   const patchcache::State first = readPatchState(dir);
   Require(writeFileAtomic(statePath(dir), formatPatchState(first)));
   Require(SameState(readPatchState(dir), first));
}

void VersionFile(const std::string &dir, const std::string &bytes)
{
   Put(versionFilePath(dir), bytes);
   const vnhinstall::InstalledVersion first = readInstalledVersion(dir);
   if(first.first.empty() && first.second.empty()) return;
   Require(writeFileAtomic(versionFilePath(dir), formatVersionFile(first.first, first.second)));
   Require(readInstalledVersion(dir) == first);
}

void InstallOptionsFile(const std::string &dir, const std::string &bytes)
{
   Put(installOptionsPath(dir), bytes);
   const InstallOptions first = readInstallOptions(dir);
   Require(writeFileAtomic(installOptionsPath(dir), formatInstallOptions(first)));
   const InstallOptions again = readInstallOptions(dir);
   Require(again.tier == first.tier && again.voiceLanguages == first.voiceLanguages);
}

// The list names files to delete: only a set-aside file inside the install may go, so the file
// beside the install survives whatever the list says. Then each line of it appended again as the
// patcher appends, and the list read back line for line.
void AsideList(const std::string &dir, const std::string &bytes)
{
   Put(asideListPath(dir), bytes);
   cleanUpReplacedFiles(dir);
   Require(fs::exists(Root / "outside.old-1"));
   fs::remove(asideListPath(dir));
   std::string expected;
   for(const std::string &line : splitLines(bytes))
   {
      appendAside(dir, line);
      expected += line + "\n";
   }
   Require(Get(asideListPath(dir)) == expected);
}

void ConsentFiles(const std::string &bytes)
{
   const fs::path folder = Root / "crash";
   const ConsentState first = parseConsent(bytes);
   Require(first == NotAsked || first == Send || first == Off);
   const std::string written = first == NotAsked ? "" : "crash_reports=" + consentName(first) + "\n";
   Require(writeTmpAndRename((folder / "crash-reports.txt").string(), written));
   Require(parseConsent(readSmallFile((folder / "crash-reports.txt").string())) == first);
   Put(folder / "install-id", bytes);
   const std::string id = installId(folder.string());
   Require(installId(folder.string()) == id);
}

void SettingsLanguage(const std::string &bytes)
{
   const fs::path file = Root / "install" / "Bin" / "Data" / "tweaks.ini";
   Put(file, bytes);
   const std::string first = readTweaksLanguage();
   if(first.empty()) return;
   std::vector<std::string> others;
   for(const std::string &line : splitLines(bytes)) if(line.rfind("tweaks.language=", 0) != 0) others.push_back(line);
   Require(writeTweaksLanguage(first));
   Require(readTweaksLanguage() == first);
   std::vector<std::string> after;
   for(const std::string &line : splitLines(Get(file))) if(line.rfind("tweaks.language=", 0) != 0) after.push_back(line);
   Require(after == others);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   Root = fs::temp_directory_path() / ("fuzz_state_" + std::to_string(getpid()));
   std::atexit([] { std::error_code e; fs::remove_all(Root, e); });
   fs::create_directories(Root / "install" / "Bin" / "Data");
   fs::create_directories(Root / "crash");
   Put(Root / "install" / "client", "");
   Put(Root / "outside.old-1", "not the install's");
   setenv("VNH_CLIENT_EXE", (Root / "install" / "client").c_str(), 1); // the settings file is the client's
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1 || size > (1u << 16)) return 0;
   const std::string dir = (Root / "install").string(), bytes(reinterpret_cast<const char *>(data) + 1, size - 1);
   switch(data[0] % 6)
   {
      case 0: PatchState(dir, bytes); break;
      case 1: VersionFile(dir, bytes); break;
      case 2: InstallOptionsFile(dir, bytes); break;
      case 3: AsideList(dir, bytes); break;
      case 4: ConsentFiles(bytes); break;
      default: SettingsLanguage(bytes); break;
   }
   return 0;
}
