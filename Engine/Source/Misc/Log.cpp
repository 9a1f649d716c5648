#include "Misc/Log.h"

#include "Application/Application.h"
#include "File/FileText.h"
#include "Memory/Mem.h"
#include "Misc/DateTime.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Time.h"
#include "Platform/Console.h"
#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/Platform.h"

namespace TG {

std::atomic<LogHookFunc> LogHook{nullptr};
void (*ConsoleWindowStep)() = nullptr;

namespace {

// The name and the encoding are touched only under LogLock once it exists.
constinit Char LogName[LogNameUnits] = u"log.txt";
Byte     LogEncoding      = TEXT_UTF8_BOM;
Bool     LogEncodingKnown = false;             // decided by the first line written after the name was set
SyncLock LogLock;                              // a lock the system refuses ends the program at start-up

std::atomic<Bool> WithThreadId{false}, WithDate{false}, WithTime{false}, WithAppTime{false};
std::atomic<Bool> ConsoleOpen{false};

void AppendTwoDigits(Str &s, Int v)
{
   s += Char('0' + v / 10 % 10);
   s += Char('0' + v % 10);
}

void AppendHex16(Str &s, ULong v)
{
   static constexpr CChar8 Digits[] = "0123456789ABCDEF";
   for(Int shift = 60; shift >= 0; shift -= 4) s += Char(Digits[(v >> shift) & 0xF]);
}

void AppendThread(Str &s)
{
   const ULong self = Platform::CurrentThreadId();
   s += self == App.mainThreadId ? "ThreadID: Main      (0x" : "ThreadID: Secondary (0x"; // both 13 units after the label
   AppendHex16(s, self);
   s += "), ";
}

Str Prefix()
{
   Str s;
   if(WithThreadId.load(std::memory_order_relaxed)) AppendThread(s);
   const Bool date = WithDate.load(std::memory_order_relaxed), time = WithTime.load(std::memory_order_relaxed);
   if(date || time) s += LogClockPrefix(DateTime().getLocal(), date, time);
   if(WithAppTime.load(std::memory_order_relaxed))
   {
      s += "CurTime (";
      s += Time.curTime(); // nine decimals
      s += "), ";
   }
   return s;
}

// What the file's first bytes show; a new or empty file gets UTF-8 with its mark.
Byte EncodingOf(Int fd)
{
   Byte mark[3] = {};
   const Long got = Platform::FileReadAt(fd, 0, mark, 3);
   if(!got) return TEXT_UTF8_BOM;
   if(got >= 2 && mark[0] == 0xFF && mark[1] == 0xFE) return TEXT_UTF16;
   if(got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF) return TEXT_UTF8_BOM;
   return TEXT_ANSI;
}

// The line's bytes, and the mark first for an empty file, go out in one appending write.
void WriteEncoded(Int fd, const Str &line, Bool empty)
{
   FileText text;
   text.writeMem(LogEncoding);
   if(empty) FileText::putBom(text.file(), LogEncoding);
   text.putText(line);
   File &bytes = text.file();
   const Int size = Int(bytes.size());
   Byte *buffer = AllocBytes(size);
   bytes.setPos(0);
   if(buffer && bytes.readBytes(buffer, size) == size) Platform::FileWrite(fd, buffer, size); // write errors are not reported
   MemFree(buffer);
}

// The file is decided on and written from the very descriptor that is appended to, so the
// encoding is the one of the file that gets the line.
void AppendToFile(const Str &line)
{
   if(!LogLock.initialised()) return; // before the start-up initialisers or after the exit destructors
   ScopedSyncLock guard(LogLock);
   if(!LogName[0]) return;
   const Int fd = Platform::FileOpenAppend(SystemPath(Str(LogName)).data());
   if(fd < 0) return; // skipped silently; the next line tries again
   if(!LogEncodingKnown)
   {
      LogEncoding      = EncodingOf(fd);
      LogEncodingKnown = true;
   }
   WriteEncoded(fd, line, Platform::FileLength(fd) == 0);
   Platform::FileClose(fd);
}

void WriteToConsole(const Str &line)
{
   const Str8 narrow(line); // the low byte of every unit
   Platform::ConsoleWrite(narrow.data(), size_t(narrow.length()));
}

} // namespace

void LogLine(const Str &text)
{
   Str line = Prefix();
   line += text;
   line += '\n';
   if(const LogHookFunc hook = LogHook.load(std::memory_order_acquire)) hook(line); // outside the lock
   if(Platform::LogToDebugOutput()) Platform::DebugOutput16(line.data());
   if(ConsoleOpen.load(std::memory_order_relaxed)) WriteToConsole(line);
   AppendToFile(line);
}

void SetLogOptions(Bool threadId, Bool date, Bool time, Bool appTime)
{
   WithThreadId.store(threadId, std::memory_order_relaxed);
   WithDate    .store(date,     std::memory_order_relaxed);
   WithTime    .store(time,     std::memory_order_relaxed);
   WithAppTime .store(appTime,  std::memory_order_relaxed);
}

void SetLogName(const Str &name)
{
   ScopedSyncLockOpt guard(LogLock.initialised() ? &LogLock : nullptr);
   const Int n = name.length() < LogNameUnits - 1 ? name.length() : LogNameUnits - 1;
   for(Int i = 0; i < n; i++) LogName[i] = name[i];
   LogName[n]       = 0;
   LogEncodingKnown = false;
}

Str GetLogName()
{
   ScopedSyncLockOpt guard(LogLock.initialised() ? &LogLock : nullptr);
   return Str(LogName);
}

void ShowConsole(Bool on)
{
   if(ConsoleOpen.load() == on) return;
   if(!on)
   {
      Platform::ConsoleDetach();
      ConsoleOpen.store(false);
      return;
   }
   const Bool wasActive = App.active; // read before the console exists
   if(!Platform::ConsoleAttach()) return;
   ConsoleOpen.store(true);
   if(wasActive && ConsoleWindowStep) ConsoleWindowStep();
}

Str LogClockPrefix(const DateTime &local, Bool date, Bool time)
{
   Str s;
   if(date && time)
   {
      s += "DateTime (";
      s += local.asText();
   }
   else if(date)
   {
      s += "Date (";
      s += Int(local.year);
      s += '-';
      AppendTwoDigits(s, local.month);
      s += '-';
      AppendTwoDigits(s, local.day);
   }
   else if(time)
   {
      s += "Time (";
      AppendTwoDigits(s, local.hour);
      s += ':';
      AppendTwoDigits(s, local.minute);
      s += ':';
      AppendTwoDigits(s, local.second);
   }
   else return s;
   s += "), ";
   return s;
}

} // namespace TG
