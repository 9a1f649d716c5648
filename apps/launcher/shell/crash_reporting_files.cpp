// The crash reporter's own files: the consent file, the install id, the atomic rewrite and
// Crashpad's settings record. Kept apart from the reporter's start and close so that they can be
// used without them.
#include "shell/crash_reporting.h"

#include "shell/platform_helpers.h"

#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/Process.h"

#include "crashpad/client/crash_report_database.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

constexpr std::size_t ReadBlock = 1024, SmallFileLimit = 65535;
constexpr std::size_t UuidLength = 36;
constexpr std::size_t SettingsRecordBytes = 40, SettingsOptionsOffset = 8; // the options word is the third
constexpr std::uint32_t SettingsMagic = 0x53645043, PausedBit = 2;

// Strips a trailing carriage return too, so files with Windows line ends parse the same.
std::string TrimLine(const std::string &line)
{
   const std::size_t first = line.find_first_not_of(" \t");
   if(first == std::string::npos) return "";
   const std::size_t last = line.find_last_not_of(" \t\r\n");
   return line.substr(first, last - first + 1);
}

// Sixteen random bytes as 32 hex digits and four dashes, 36 characters in all; "" when the system
// gives no random bytes.
std::string NewUuidV4()
{
   unsigned char b[16] = {};
   if(!TG::Platform::SystemRandomBytes(b, sizeof b)) return "";
   // The high half of byte 6 is the version, so 0xAB becomes 0x4B.
   b[6] = (b[6] & 0x0F) | 0x40;
   // The top two bits of byte 8 are the variant, so 0xFF becomes 0xBF.
   b[8] = (b[8] & 0x3F) | 0x80;
   static constexpr char Hex[] = "0123456789abcdef";
   std::string text;
   for(int i = 0; i < 16; i++)
   {
      if(i == 4 || i == 6 || i == 8 || i == 10) text += '-';
      text += Hex[b[i] >> 4];
      text += Hex[b[i] & 15];
   }
   return text;
}

// Bit 1 of the options word, set under the same lock Crashpad's own writes take.
bool SetPausedBit(const std::string &settingsFile)
{
   const int fd = TG::Platform::FileOpenLocked(settingsFile.c_str());
   if(fd < 0) return false;
   unsigned char record[SettingsRecordBytes];
   bool done = TG::Platform::FileReadAt(fd, 0, record, sizeof record) == std::int64_t(sizeof record);
   std::uint32_t magic = 0, options = 0;
   std::memcpy(&magic, record, 4);
   // A short read has already cleared done, so the record is changed only when it is complete and
   // carries the magic.
   done = done && magic == SettingsMagic;
   if(done)
   {
      std::memcpy(&options, record + SettingsOptionsOffset, 4);
      // Other option bits stay as they were: 1 becomes 3, and 2 stays 2.
      options |= PausedBit;
      std::memcpy(record + SettingsOptionsOffset, &options, 4);
      // The whole record goes back under the same lock as the read, so no write by another lock
      // holder can fall between the two.
      done = TG::Platform::FileWriteAtSynced(fd, 0, record, sizeof record);
   }
   TG::Platform::FileClose(fd);
   return done;
}

} // namespace

std::string crashBaseFolder() { return userDataDir() + "/vnh"; }

std::string consentName(ConsentState state)
{
   switch(state)
   {
      case Send: return "send";
      case Off: return "off";
      default: return "not asked yet";
   }
}

ConsentState parseConsent(const std::string &text)
{
   static const std::string Key = "crash_reports=";
   std::size_t start = 0;
   while(start <= text.size())
   {
      std::size_t end = text.find('\n', start);
      if(end == std::string::npos) end = text.size();
      const std::string line = TrimLine(text.substr(start, end - start));
      start = end + 1;
      // Blank lines, comments and other keys are passed over; rfind at position 0 tests the start
      // of the line only.
      if(line.empty() || line[0] == '#' || line.rfind(Key, 0) != 0) continue;
      const std::string value = line.substr(Key.size());
      if(value == "send") return Send;
      if(value == "off") return Off;
      // An unknown value ends the search: "crash_reports=Send" gives NotAsked even if a valid line
      // follows, as the comparison is case-sensitive.
      return NotAsked;
   }
   return NotAsked;
}

// An unreadable file gives empty text and so NotAsked, unlike the watcher's reading, which then
// keeps the current state.
ConsentState readConsentFile() { return parseConsent(readSmallFile(crashBaseFolder() + "/crash-reports.txt")); }

bool writeTmpAndRename(const std::string &path, const std::string &content)
{
   const std::string tmp = path + ".tmp";
   FILE *const f = openFileUtf8(tmp, "wb");
   if(!f) return false;
   const bool written = std::fwrite(content.data(), 1, content.size(), f) == content.size();
   // Buffered bytes may be written only at the close, so a failed close counts as a failed write.
   const bool closed = std::fclose(f) == 0;
   if(written && closed && TG::Platform::MovePath(tmp.c_str(), path.c_str())) return true;
   // On failure the temporary file is removed; path itself was never opened for writing.
   removeFileUtf8(tmp);
   return false;
}

std::string readSmallFile(const std::string &path)
{
   FILE *const f = openFileUtf8(path, "rb");
   if(!f) return "";
   std::string content;
   char block[ReadBlock];
   // The size is tested before each read: after 63 full blocks, 64512 bytes, one more is read, and
   // at 65536 the loop ends.
   for(std::size_t n; content.size() <= SmallFileLimit && (n = std::fread(block, 1, sizeof block, f)) > 0;) content.append(block, n);
   std::fclose(f);
   return content;
}

std::string installId(const std::string &crashFolder)
{
   const std::string file = crashFolder + "/install-id";
   std::string id = readSmallFile(file);
   while(!id.empty() && (id.back() == '\n' || id.back() == '\r')) id.pop_back();
   // The length is the only test; text of another length is replaced by a new id.
   if(id.size() == UuidLength) return id;
   id = NewUuidV4();
   // The id is returned even when it could not be stored.
   if(!id.empty()) writeTmpAndRename(file, id + "\n");
   return id;
}

bool pauseCrashpadUploads(const std::string &databaseFolder)
{
   const std::unique_ptr<crashpad::CrashReportDatabase> database = crashpad::CrashReportDatabase::Initialize(databaseFolder);
   crashpad::Settings *const settings = database ? database->GetSettings() : nullptr;
   // Crashpad's own call comes first, so that the settings record exists by the time SetPausedBit
   // reads and changes it.
   if(!settings || !settings->SetUploadsEnabled(false)) return false;
   return SetPausedBit(settings->path());
}
