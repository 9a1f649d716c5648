/*
 * Lays out the report database's folders and keeps the upload switch in its settings file.
 * Initialize makes the folders, then a fresh settings file unless one exists, and returns the
 * database that owns the Settings object. Settings remembers only the path: each get or set opens
 * the file, locks it and reads the record again, so processes sharing the database see each
 * other's changes.
 */
#include "crashpad/client/crash_report_database.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace crashpad {

namespace {

constexpr uint32_t SettingsMagic = 0x53645043;   // "CPdS"
constexpr uint32_t SettingsVersion = 1;
constexpr size_t SettingsBytes = 40;
constexpr size_t OptionsOffset = 8;               // the third 32-bit word
constexpr uint32_t UploadsEnabledBit = 1;

// Holds the settings file open under an exclusive lock for one read-modify-write.
struct LockedFile {
   // A failed lock also leaves fd at -1, so callers have one test for both failures. Closing the
   // descriptor releases the lock.
   explicit LockedFile(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC))
   {
      if(fd >= 0 && flock(fd, LOCK_EX) != 0) { close(fd); fd = -1; }
   }
   ~LockedFile() { if(fd >= 0) close(fd); }
   LockedFile(const LockedFile &) = delete;
   LockedFile &operator=(const LockedFile &) = delete;

   bool readOptions(uint32_t *options) const
   {
      unsigned char record[SettingsBytes];
      if(pread(fd, record, sizeof record, 0) != ssize_t(sizeof record)) return false;
      uint32_t magic;
      std::memcpy(&magic, record, 4);
      if(magic != SettingsMagic) return false;
      std::memcpy(options, record + OptionsOffset, 4);
      return true;
   }
   // Touches only the four option bytes, so the rest of the record stays as it was. The sync
   // finishes before the destructor gives up the lock.
   bool writeOptions(uint32_t options) const { return pwrite(fd, &options, 4, OptionsOffset) == 4 && fdatasync(fd) == 0; }

   int fd;
};

// Bytes 24 to 39 get the random client id; those after the version stay zero, so uploads start
// disabled. O_EXCL keeps an existing file, and its id, untouched.
bool writeFreshSettings(const std::string &path)
{
   unsigned char record[SettingsBytes] = {};
   std::memcpy(record, &SettingsMagic, 4);
   std::memcpy(record + 4, &SettingsVersion, 4);
   std::random_device seed;
   for(size_t i = 24; i < SettingsBytes; i += 4)
   {
      const uint32_t r = seed();
      std::memcpy(record + i, &r, 4);
   }
   const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
   if(fd < 0) return errno == EEXIST;                // another process made it first
   const bool written = write(fd, record, sizeof record) == ssize_t(sizeof record);
   return close(fd) == 0 && written;
}

} // namespace

Settings::Settings(std::string file) : file_(std::move(file)) {}

bool Settings::GetUploadsEnabled(bool *enabled)
{
   const LockedFile f(file_);
   uint32_t options = 0;
   if(f.fd < 0 || !f.readOptions(&options)) return false;
   *enabled = options & UploadsEnabledBit;
   return true;
}

bool Settings::SetUploadsEnabled(bool enabled)
{
   const LockedFile f(file_);
   uint32_t options = 0;
   if(f.fd < 0 || !f.readOptions(&options)) return false;
   // Only bit 0 changes: options 6 becomes 7 when enabled, and 7 becomes 6 again when disabled.
   options = enabled ? options | UploadsEnabledBit : options & ~UploadsEnabledBit;
   return f.writeOptions(options);
}

std::unique_ptr<CrashReportDatabase> CrashReportDatabase::Initialize(const std::string &path)
{
   std::error_code e;
   for(const char *sub : {"new", "pending", "completed", "attachments"})
   {
      // A folder that already exists sets no error, so opening an existing database again
      // succeeds.
      std::filesystem::create_directories(std::filesystem::path(path) / sub, e);
      if(e) return nullptr;
   }
   const std::string settings = (std::filesystem::path(path) / "settings.dat").string();
   if(!writeFreshSettings(settings)) return nullptr;
   return std::unique_ptr<CrashReportDatabase>(new CrashReportDatabase(settings));
}

} // namespace crashpad
