#pragma once
// The log tail: one small file per running process holding the end of its log, attached to every
// crash report. Bounded: past its limit the older half goes, at a line boundary.
#include "Misc/Str.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

class TailWriter {
public:
   static constexpr std::size_t Limit = 262144;       // bytes of the file at most
   static constexpr std::size_t LineLimit = Limit / 2 - 1; // a longer line keeps its end

   bool        open   (const std::string &path);      // emptied, unbuffered; false when it cannot be opened
   void        append (std::string line);             // one line, its own line feed optional
   void        close  ();
   std::string content()const;                        // equals the file while it is open

private:
   void rewrite();                                    // the whole buffer through a ".tmp" file, then appending again

   mutable std::mutex lock;
   std::string        buffer, path;
   std::FILE         *file = nullptr;
};

std::string setupLogTail          (const std::string &crashFolder, const std::string &component); // the tail file, "" when it cannot be opened
void        pruneDeadTails        (const std::string &tailsFolder, std::uint32_t ownId); // folders of processes that no longer run
void        tailLogHook           (const TG::Str &line); // the engine's log hook: the tail, then the hook before it
void        closeLogTail          ();                 // hook given back, file closed, this process's folder removed
std::string clientDiagnosticsSummary(const std::string &seed); // the mail and feedback result lines, normalised
