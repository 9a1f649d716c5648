/*
 * Redirects the engine's log hook to a static list while a LogLines object lives; its constructor
 * also blanks the log name, and its destructor restores both. The hook is a plain function with no
 * object pointer, so the list is shared: a second object clears what the first gathered. One mutex
 * guards the list.
 */
#pragma once
// The engine's log lines while a test runs, kept in memory instead of the log file.
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <mutex>
#include <string>
#include <vector>

class LogLines {
public:
   LogLines() : savedName(TG::GetLogName())
   {
      TG::SetLogName("");
      savedHook = TG::LogHook.exchange(Record);
      std::lock_guard guard(Lock());
      Lines().clear();
   }
  ~LogLines()
   {
      TG::LogHook = savedHook;
      TG::SetLogName(savedName);
   }
   std::vector<std::string> all()const    // without the line ends
   {
      std::lock_guard guard(Lock());
      return Lines();
   }

private:
   static std::mutex &Lock() { static std::mutex m; return m; }
   static std::vector<std::string> &Lines() { static std::vector<std::string> l; return l; }
   static void Record(const TG::Str &line)
   {
      const TG::Str8 utf8 = TG::ToUTF8(line);
      // std::string can't be built from a null pointer, hence the empty fallback.
      std::string text = utf8.data() ? utf8.data() : "";
      while(!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      std::lock_guard guard(Lock());
      Lines().push_back(text);
   }

   TG::Str               savedName;
   TG::LogHookFunc       savedHook = nullptr;
};
