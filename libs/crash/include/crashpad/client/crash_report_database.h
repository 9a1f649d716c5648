#pragma once
// The crash report database's layout and its settings record "settings.dat": 40 bytes of
// little-endian words - magic, version, options, reserved, last upload time (64-bit), client id (16 bytes).
#include <memory>
#include <string>

namespace crashpad {

class Settings {
public:
   explicit Settings(std::string file);
   bool GetUploadsEnabled(bool *enabled);         // false when the record cannot be read
   bool SetUploadsEnabled(bool enabled);          // bit 0 of the options word; the other bits kept
   const std::string &path() const { return file_; }

private:
   std::string file_;
};

class CrashReportDatabase {
public:
   static std::unique_ptr<CrashReportDatabase> Initialize(const std::string &path); // null when the layout cannot be made
   Settings *GetSettings() { return &settings_; }

private:
   explicit CrashReportDatabase(std::string settingsFile) : settings_(std::move(settingsFile)) {}
   Settings settings_;
};

} // namespace crashpad
