#pragma once
// The platform layer: the engine's only door to the operating system.
// Plain C types only, so that any engine code may include it.
#include <cstdint>

namespace TG::Platform {

struct MemoryFigures {                   // bytes, as the system reports them
   std::uint8_t  load;                   // percent of physical memory in use
   std::uint64_t availPhys, totalPhys;
   std::uint64_t availPage, totalPage;   // commit limit and what is left of it
   std::uint64_t availVirtual, totalVirtual;
};

bool          QueryMemory     (MemoryFigures &out);   // false leaves out zeroed
void          PrefaultForWrite(void *at, std::int64_t bytes); // the whole pages inside these bytes made present and writable in one call, their content unchanged; only a hint: what it leaves out faults page by page when written
void          ReleaseFreeMemory();                    // the heap's free pages handed back to the system (their addresses stay the heap's): after a burst of work whose memory was freed in the middle of the heap, where freeing alone keeps it resident
void          PreferLargePages(void *at, std::int64_t bytes); // the whole large pages inside these bytes, when the system has them, backed by large pages as they are first touched: fewer translation misses for big tables read at random; only a hint, the content unchanged
void          DebugOutput     (const char *utf8);     // debugger output: standard error
void          DebugOutput16   (const char16_t *text); // the same for UTF-16 text; allocates nothing
void          DebugOutputInPlace();                   // the calling thread's next DebugOutput16 line rewrites the last such line while standard error is a terminal
int           EncodeUtf8      (const char16_t *&text, char out[4]); // the unit or pair at text as UTF-8; advances text, returns the bytes
void          FlushStandardStreams();                 // standard output and error, before an exit that runs nothing
bool          DebuggerPresent ();
bool          LogToDebugOutput();                     // the log's debugger output is wanted: asked for, TG_LOG_STDERR=1, or a debugger attached (looked at again at most once a second)
void          AskForDebugOutput();                    // from now on LogToDebugOutput is true: a command-line mode whose terminal output is the log
void          DebugBreakHere  ();                     // breakpoint trap
[[noreturn]] void ExitProcess (int code);             // runs exit functions and destructors
[[noreturn]] void AbortProcess(int code);             // ends at once, nothing runs
std::uint64_t CurrentThreadId ();
std::uint32_t CurrentProcessId();
void          SleepMs         (int ms);               // the calling thread, at least ms milliseconds
const char   *GetEnv          (const char *name);     // null when the variable is not set
bool          SetEnv          (const char *name, const char *value); // false when the system refuses the name
bool          UnsetEnv        (const char *name);
int           ExecutableLink  (char *dest, int size); // the running executable's resolved path, unterminated; the byte count (size when it may be cut), 0 on failure
std::int64_t  ProcessAgeMs    ();                     // since this process was started; -1 when its start time cannot be read

} // namespace TG::Platform
