/*
 * Turns the calling thread's stack into reports. showCallstack has loadModules open the symbol
 * session and list the modules, captures the return addresses into the Work block, then describes
 * each address in one reused Entry and hands it to the virtual report functions. The base versions
 * format a line for output, while StackWalkerEx collects function names instead. The session stays
 * open until the destructor, and a failed symbol lookup is reported without ending the walk.
 */
#include "Application/StackWalker.h"

#include "Memory/Mem.h"
#include "Misc/Str.h"
#include "Platform/CallStack.h"
#include "Platform/Platform.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace TG {
namespace {

constexpr Int FrameCapacity = 4096;      // deeper stacks are cut: the innermost frames are the ones that tell

// There is no default label, so a value outside the three cases reaches the last return.
CChar8 *SymbolTypeName(Platform::SYMBOL_TABLE table)
{
   switch(table)
   {
      case Platform::SYMBOLS_NONE   : return "-nosymbols-";
      case Platform::SYMBOLS_DYNAMIC: return "-exported-";
      case Platform::SYMBOLS_FULL   : return "SYM";
   }
   return "-unknown-";
}

// Never null: with both texts empty it returns "", so callers test the first character.
CChar8 *NameOf(const StackWalker::Entry &entry) { return entry.undFullName[0] ? entry.undFullName : entry.name; }

// The runtime's frames beneath a thread's own entry function.
Bool IsThreadEntry(CChar8 *name)
{
   // Whole names are compared. A C++ function clone() has the demangled text "clone()", which
   // NameOf prefers, so it does not match "clone" here.
   static CChar8 *const entries[] = {"_start", "__libc_start_main", "__libc_start_call_main", "start_thread",
                                     "clone", "clone3", "execute_native_thread_routine"};
   for(CChar8 *entry : entries)
      if(std::strcmp(name, entry) == 0) return true;
   return false;
}

// Every report line is made in a 512-byte buffer: longer ones are cut to 511 characters.
constexpr Int LineSize = 512;

// The buffer must hold LineSize bytes, as its size is not passed. A cut line also loses its
// closing line break.
[[gnu::format(printf, 2, 3)]] void Format(Char8 *line, CChar8 *format, ...)
{
   va_list args;
   va_start(args, format);
   if(std::vsnprintf(line, LineSize, format, args) < 0) line[0] = 0;
   va_end(args);
}

} // namespace

// Allocated with the walker: 4096 pointers take 32 KiB at 8 bytes each, which showCallstack would
// otherwise need on the stack it is walking.
struct StackWalker::Work {
   Platform::SymbolSession *session;
   const void              *frames[FrameCapacity];
};

StackWalker::StackWalker(UInt options, Int recursionLimit)
   : _work(static_cast<Work *>(MemAlloc(sizeof(Work)))), _options(options), _recursionLimit(recursionLimit)
{
   // MemAlloc runs no constructor, and both loadModules and the destructor read this pointer. The
   // frames stay unset until a capture fills them.
   _work->session = nullptr;
}

StackWalker::~StackWalker()
{
   // The session pointer lives inside the work block, so it is used before the block is freed.
   Platform::CloseSymbols(_work->session);
   Work *work = _work;
   MemFree(work);
}

// False only when no session could be opened, so after true describe has one to use. If the module
// list fails or is empty, _modulesLoaded stays false and the next walk lists again on the same
// session.
Bool StackWalker::loadModules()
{
   int error = 0;
   if(!_work->session)
   {
      _work->session = Platform::OpenSymbols(error);
      if(!_work->session)
      {
         reportError("Error while initializing libdw", error, nullptr);
         return false;
      }
      Char8 user[1024];
      Platform::UserName(user, sizeof(user));
      reportSymbolInit("", _options, user); // nothing is searched: every object carries its own tables
   }

   const int count = Platform::ReportModules(_work->session, error);
   if(count < 0)
   {
      reportError(Platform::CallModuleList, error, nullptr); // the walk goes on without symbols
      return true;
   }
   // The lambda captures nothing and gets the walker through the context argument. A module that
   // failed to load is reported twice: as an error, then as a module with its result.
   Platform::ForEachModule(_work->session, [](const Platform::LoadedModule &m, void *context) {
      StackWalker &walker = *static_cast<StackWalker *>(context);
      if(!m.loaded) walker.reportError(Platform::CallModuleLoad, m.error, reinterpret_cast<CPtr>(m.base));
      const ULong version = walker._options & FILE_VERSION ? m.fileVersion : 0;
      walker.reportModule(m.image, m.name, m.base, UInt(m.size), m.loaded, SymbolTypeName(m.symbols), m.debugFile, version);
   }, this);
   _modulesLoaded = count > 0;
   return true;
}

void StackWalker::describe(CPtr address, Entry &entry)
{
   // One Entry serves the whole walk, so without this a lookup that is switched off would show the
   // previous frame's text.
   entry = {};
   entry.address = address;
   Platform::SymbolSession *const session = _work->session;
   int error = 0;
   if(_options & SYM_NAMES && !Platform::SymbolName(session, address, entry.name, entry.undFullName, sizeof(entry.name), error))
      reportError(Platform::CallSymbol, error, address);
   if(_options & LINE_NUMBERS && !Platform::SourceLine(session, address, entry.lineFileName, sizeof(entry.lineFileName), entry.lineNumber, error))
      reportError(Platform::CallLine, error, address);
   if(_options & MODULE_INFO && !Platform::ModuleName(session, address, entry.moduleName, sizeof(entry.moduleName), error))
      reportError(Platform::CallModuleInfo, error, address);
}

// The capture must be called right here: its first frame is this function's, the second its caller's.
Bool StackWalker::showCallstack(ULong threadId)
{
   if(threadId != Platform::CurrentThreadId()) return false; // another thread's stack is not ours to read
   if(!_modulesLoaded && !loadModules()) return false;

   const void **const frames = _work->frames;
   const Int count = Platform::CaptureCallStack(frames, FrameCapacity);
   // Starts empty because a failed capture skips the loop and still passes this entry with
   // FRAME_LAST.
   Entry entry{};
   if(count <= 0) reportError(Platform::CallWalk, errno, nullptr);
   Int repeats = 0;
   for(Int i = 0; i < count; i++)
   {
      // Counts equal neighbours only. With a limit of 1000, the 1001st identical address in a row
      // has 1000 repeats and is still reported; the 1002nd ends the walk. Two functions calling
      // each other in turn never raise the count.
      repeats = i && frames[i] == frames[i - 1] ? repeats + 1 : 0;
      if(repeats > _recursionLimit)
      {
         reportError("backtrace-Endless-Callstack!", 0, frames[i]);
         break;
      }
      describe(frames[i], entry);
      reportFrame(i ? FRAME_NEXT : FRAME_FIRST, entry);
   }
   // A stack of exactly 4096 frames is reported too, since the count alone cannot tell a full fit
   // from a cut.
   if(count == FrameCapacity) reportError(Platform::CallWalk, ENOBUFS, frames[count - 1]); // the outer frames are cut
   reportFrame(FRAME_LAST, entry);
   return true;
}

void StackWalker::reportSymbolInit(CChar8 *searchPath, UInt symOptions, CChar8 *userName)
{
   Char8 line[LineSize];
   Format(line, "SymInit: Symbol-SearchPath: '%s', symOptions: %d, UserName: '%s'\n", searchPath, Int(symOptions), userName);
   output(line);
   int major, minor, patch;
   Char8 build[256];
   if(!Platform::KernelVersion(major, minor, patch, build, sizeof(build))) return;
   Format(line, "OS-Version: %d.%d.%d (%s) 0x%x-0x%x\n", major, minor, patch, build, 0u, 0u);
   output(line);
}

void StackWalker::reportModule(CChar8 *image, CChar8 *module, ULong base, UInt size, UInt result, CChar8 *symType, CChar8 *pdbName, ULong fileVersion)
{
   Char8 line[LineSize];
   const CPtr at = reinterpret_cast<CPtr>(base);
   // The version packs four 16-bit parts, highest first: 0x0001000200030004 prints as 1.2.3.4.
   // Zero leaves the version out of the line.
   if(fileVersion)
      Format(line, "%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s', fileVersion: %d.%d.%d.%d\n",
                    image, module, at, Int(size), Int(result), symType, pdbName,
                    Int(fileVersion >> 48), Int((fileVersion >> 32) & 0xFFFF), Int((fileVersion >> 16) & 0xFFFF), Int(fileVersion & 0xFFFF));
   else
      Format(line, "%s:%s (%p), size: %d (result: %d), SymType: '%s', PDB: '%s'\n",
                    image, module, at, Int(size), Int(result), symType, pdbName);
   output(line);
}

void StackWalker::reportFrame(FRAME_KIND kind, const Entry &entry)
{
   // FRAME_LAST repeats a frame already reported, so printing it would double the line.
   if(kind == FRAME_LAST || !entry.address) return;
   CChar8 *const found = NameOf(entry);
   CChar8 *const name = *found ? found : "(function-name not available)";
   Char8 line[LineSize];
   if(entry.lineFileName[0])
      Format(line, "%s (%d): %s\n", entry.lineFileName, entry.lineNumber, name);
   else
      Format(line, "%p (%s): %s: %s\n", entry.address,
             entry.moduleName[0] ? entry.moduleName : "(module-name not available)", "(filename not available)", name);
   output(line);
}

void StackWalker::reportError(CChar8 *function, Int lastError, CPtr address)
{
   Char8 line[LineSize];
   Format(line, "ERROR: %s, GetLastError: %d (Address: %p)\n", function, lastError, address);
   output(line);
}

// The base reports all end here, so overriding this one function redirects them together.
void StackWalker::output(CChar8 *text) { Platform::DebugOutput(text); }

// Only the reference is kept, so the text must outlive the walker.
StackWalkerEx::StackWalkerEx(Str &names) : _names(names) {}

// The first two frames are the walk's and the fatal exit's own. A frame without a name counts only
// when a named one follows: the runtime's unnamed entry frames end every stack.
void StackWalkerEx::reportFrame(FRAME_KIND kind, const Entry &entry)
{
   // The count is not reset, so the skipping holds for a walker's first walk only.
   if(++_frames <= 2 || kind == FRAME_LAST) return;
   CChar8 *const name = NameOf(entry);
   if(!*name)
   {
      _unnamed++;
      return;
   }
   // Returns with _unnamed unchanged: unnamed frames before an entry function stay pending and are
   // dropped if no other named frame follows.
   if(IsThreadEntry(name)) return;
   // Frames a, unnamed, unnamed, b give four lines, with the two placeholders between a and b. The
   // loop also brings the count back to zero for the next gap.
   for(; _unnamed; _unnamed--) addLine("(function-name not available)");
   addLine(name);
}

void StackWalkerEx::addLine(CChar8 *name)
{
   // The break goes before the name, so the collected text does not end with one.
   _names.endLine();
   _names += name;
}

} // namespace TG
