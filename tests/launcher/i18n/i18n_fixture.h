/*
 * Offers tests scoped helpers for process-wide state and small builders for files, catalogs and
 * languages. LogCapture and EnvVar restore what they found when they are destroyed, while
 * InstalledChain leaves an empty chain and no missing-key hook behind. Captured lines and the
 * installed chain are shared by the whole process, so two captures or two chains should not be
 * alive at the same time.
 */
#pragma once
// Shared pieces of the localisation tests: captured log lines, catalog folders, installed chains.
#include "Engine/TempFolder.h"

#include "i18n/catalogs.h"
#include "i18n/languages.h"
#include "i18n/messages.h"

#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace i18n_test {

// Every engine log line while it lives, without the stamp and the line end; no log file is written.
class LogCapture {
public:
   LogCapture() : previousName_(TG::GetLogName())
   {
      // The buffer is static and may still hold lines of an earlier capture.
      lines().clear();
      TG::SetLogName(TG::Str());
      // The exchange installs the new hook and returns the old one in a single step, ready for the
      // destructor to put back.
      previousHook_ = TG::LogHook.exchange(&LogCapture::hook);
   }
  ~LogCapture()
   {
      TG::LogHook.store(previousHook_);
      TG::SetLogName(previousName_);
   }

   std::vector<std::string> all() const { std::lock_guard<std::mutex> lock(mutex()); return lines(); }
   std::vector<std::string> containing(const std::string &part) const
   {
      std::vector<std::string> found;
      // Works on the copy that all() returns and takes no lock of its own. Locking here as well
      // would block forever, since std::mutex is not recursive.
      for(const std::string &line : all())
         if(line.find(part) != std::string::npos) found.push_back(line);
      return found;
   }
   void clear() { std::lock_guard<std::mutex> lock(mutex()); lines().clear(); }

private:
   // Static because the log hook is a plain function without an object to refer to; buffer and
   // mutex must be reachable from there.
   static std::vector<std::string> &lines() { static std::vector<std::string> v; return v; }
   static std::mutex &mutex() { static std::mutex m; return m; }
   static void hook(const TG::Str &line)
   {
      const TG::Str8 utf8 = TG::ToUTF8(line);
      std::string text(utf8.data() ? utf8.data() : "", std::size_t(utf8.length()));
      if(!text.empty() && text.back() == '\n') text.pop_back();
      // The stamp has 15 characters including its trailing space. Lines that start with another
      // character, such as "[i18n]", are kept whole.
      if(text.size() > 15 && text[0] == '(') text.erase(0, 15); // "(hh:mm:ss.mmm) "
      std::lock_guard<std::mutex> lock(mutex());
      lines().push_back(text);
   }

   TG::Str          previousName_;
   TG::LogHookFunc  previousHook_ = nullptr;
};

inline void writeFile(const std::string &path, const std::string &bytes)
{
   std::filesystem::create_directories(std::filesystem::path(path).parent_path());
   // Binary mode writes the bytes unchanged. The stream is a temporary, so the file is closed at
   // the end of the statement and can be read by the next one.
   std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string fixtureBundle(const std::string &name) { return std::string(I18N_TEST_BUNDLES) + "/" + name + ".bundle"; }

// Sets an environment variable for the test's lifetime, unsetting (or restoring) it afterwards.
class EnvVar {
public:
   // Only the pointer to the name is kept, so it must outlive the object, as a string literal
   // does. The old value is copied before setenv, which may invalidate what getenv returned. A
   // null value unsets the variable.
   EnvVar(const char *name, const char *value) : name_(name)
   {
      if(const char *old = std::getenv(name)) { had_ = true; old_ = old; }
      if(value) setenv(name, value, 1); else unsetenv(name);
   }
  // The flag tells a variable that was unset from one that was set to an empty string.
  ~EnvVar() { if(had_) setenv(name_, old_.c_str(), 1); else unsetenv(name_); }

private:
   const char *name_;
   bool        had_ = false;
   std::string old_;
};

inline LanguageCatalog catalog(const std::string &code, std::initializer_list<std::pair<const char *, const char *>> texts)
{
   LanguageCatalog c;
   c.code = code;
   for(const auto &[key, text] : texts) c.texts.emplace(key, text);
   return c;
}

inline LanguageInfo language(const std::string &code)
{
   LanguageInfo info;
   info.code = code;
   info.name = code;
   return info;
}

// Installs a chain and keeps the missing keys the hook was told.
struct InstalledChain {
   explicit InstalledChain(std::vector<LanguageCatalog> chain, LanguageInfo info = language("en"))
   {
      // The hook is set before the install, so keys reported during it are caught too. It captures
      // this, so the object must stay at its address; a copy or a move would leave the hook
      // pointing at the old one.
      setMissingKeyHook([this](const std::string &key) { missing.push_back(key); });
      installCatalogs(info, std::move(chain));
   }
  ~InstalledChain()
   {
      // The hook has to go while the object still exists, because it writes into the member below.
      setMissingKeyHook(nullptr);
      installCatalogs(LanguageInfo(), {});
   }
   std::vector<std::string> missing;
};

} // namespace i18n_test
