/*
 * Catches log lines by swapping the global log hook for a recorder and emptying the log file name,
 * and puts both back on destruction. The recorder appends to one list shared by all objects, and
 * queries work on a copy taken under its mutex. Lifetimes must not overlap: a new object empties
 * the list.
 */
#pragma once
// The log lines written while one of these is alive, without the log file.
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace TG::Fixture {

struct LogLines {
   LogLines() : _name(GetLogName()), _previous(LogHook.exchange(Record)) { SetLogName(""); Lines().clear(); }
  ~LogLines() { LogHook = _previous; SetLogName(_name); }

   std::vector<std::string> all()const { const std::lock_guard<std::mutex> guard(Lock()); return Lines(); }
   bool has(const std::string &line)const { const auto l = all(); return std::find(l.begin(), l.end(), line) != l.end(); }
   size_t count(const std::string &prefix)const
   {
      size_t n = 0;
      // rfind from position 0 can match only at the start, so this is a prefix test.
      for(const std::string &l : all()) n += l.rfind(prefix, 0) == 0;
      return n;
   }
   std::string starting(const std::string &prefix)const // the first such line, "" for none
   {
      for(const std::string &l : all()) if(l.rfind(prefix, 0) == 0) return l;
      return "";
   }

private:
   static std::mutex &Lock() { static std::mutex m; return m; }
   static std::vector<std::string> &Lines() { static std::vector<std::string> l; return l; }
   static void Record(const Str &line)
   {
      const Str8 utf8 = ToUTF8(line);
      // A std::string must not be built from a null pointer. Line ends are cut so that has() can
      // compare bare text.
      std::string text = utf8.data() ? utf8.data() : "";
      while(!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      const std::lock_guard<std::mutex> guard(Lock());
      Lines().push_back(text);
   }

   Str         _name;
   LogHookFunc _previous;
};

} // namespace TG::Fixture
