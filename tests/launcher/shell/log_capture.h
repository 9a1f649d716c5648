/*
 * Swaps the engine's log hook for one that stores each line as UTF-8, and puts the earlier hook
 * back on destruction. The stored lines and their mutex are static, so a new capture empties what
 * an earlier one gathered. The earlier hook gets no lines in between.
 */
#pragma once
// Every engine log line written while a capture lives, for checks of what the launcher logged.
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <mutex>
#include <string>
#include <vector>

namespace LauncherTest {

struct LogCapture {
   LogCapture() : previous(TG::LogHook.exchange(keep)) { lines().clear(); }
  ~LogCapture() { TG::LogHook = previous; }

   bool mentions(const std::string &text)const { return count(text) > 0; }
   // Counts lines, not occurrences: a line that holds the text twice adds one.
   int  count(const std::string &text)const
   {
      const std::lock_guard lock(mutex());
      int found = 0;
      for(const std::string &line : lines()) found += line.find(text) != std::string::npos;
      return found;
   }
   std::string all()const
   {
      const std::lock_guard lock(mutex());
      std::string text;
      for(const std::string &line : lines()) text += line;
      return text;
   }

private:
   static std::mutex &mutex() { static std::mutex m; return m; }
   static std::vector<std::string> &lines() { static std::vector<std::string> l; return l; }
   static void keep(const TG::Str &line)
   {
      const TG::Str8 utf8 = TG::ToUTF8(line);
      const std::lock_guard lock(mutex());
      lines().emplace_back(utf8.data() ? utf8.data() : "");
   }
   TG::LogHookFunc previous;
};

} // namespace LauncherTest
