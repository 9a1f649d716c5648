#pragma once
// The program's one way to record a line of diagnostic text. A line gets its prefixes and goes to
// the hook, to the debugger output (standard error, only while a debugger is attached or
// TG_LOG_STDERR=1 asks for it), to the console when one is open and to the
// log file. The file is opened, appended to and closed for every line under the log lock, so
// nothing stays buffered and lines of different threads never mix in it. Any thread may log.
#include "Misc/Base.h"

#include <atomic>

namespace TG {

struct DateTime;
struct Str;

using LogHookFunc = void (*)(const Str &line);   // the finished line, "\n" included, on the logging thread

// Null by default. Its owner saves the previous hook, installs its own and empties the log name,
// and puts both back at its end.
extern std::atomic<LogHookFunc> LogHook;

constexpr Int LogNameUnits = 1024;               // of the name buffer, the terminator included

void LogLine      (const Str &text);             // never fails visibly
void SetLogOptions(Bool threadId, Bool date, Bool time, Bool appTime); // prefixes; all off at start
void SetLogName   (const Str &name);             // at most 1023 units; empty switches the file off. Default "log.txt"
Str  GetLogName   ();
void ShowConsole  (Bool on);                     // standard output becomes the console; Ctrl+C is ignored while it is on
Str  LogClockPrefix(const DateTime &local, Bool date, Bool time); // "DateTime (...), ", "Date (...), ", "Time (...), " or empty

// The window's part of opening a console: brings an active application's window back to the
// front. The window code installs it once a window exists.
extern void (*ConsoleWindowStep)();

} // namespace TG
