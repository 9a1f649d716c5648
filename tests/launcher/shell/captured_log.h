/*
 * Puts its own function in the engine's log hook for the length of its life and keeps each line as
 * UTF-8. The list and its mutex are static because the hook has no object to write to, so a second
 * capture empties what a living one has gathered.
 */
#pragma once
// The engine log lines written while it lives, without their line feed.
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

struct CapturedLog {
   CapturedLog()
   {
      { const std::lock_guard guard(mutex); lines.clear(); }
      // Installed only after the list was cleared, so no new line is lost.
      previous = TG::LogHook.exchange(Hook);
   }
  ~CapturedLog() { TG::LogHook.store(previous); }
   CapturedLog(const CapturedLog &) = delete;
   CapturedLog &operator=(const CapturedLog &) = delete;

   // Lines that contain the text.
   std::vector<std::string> with(const std::string &text)const
   {
      // Matches are copied under the lock, so callers can read them while other threads log.
      const std::lock_guard guard(mutex);
      std::vector<std::string> found;
      for(const auto &line : lines) if(line.find(text) != std::string::npos) found.push_back(line);
      return found;
   }
   bool has(const std::string &text)const { return !with(text).empty(); }

   static void Hook(const TG::Str &line)
   {
      const TG::Str8 utf8 = TG::ToUTF8(line);
      std::string text(utf8.data() ? utf8.data() : "");
      if(!text.empty() && text.back() == '\n') text.pop_back();
      const std::lock_guard guard(mutex);
      lines.push_back(text);
   }

   TG::LogHookFunc previous;
   static inline std::mutex mutex;
   static inline std::vector<std::string> lines;
};
