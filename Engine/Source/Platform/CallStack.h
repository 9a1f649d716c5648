#pragma once
// The calling thread's call stack, named from the loaded objects' own symbol and line tables.
// Nothing is looked up outside the process's files: no symbol server, no network.
#include <cstdint>

namespace TG::Platform {

// The system call behind each step, as failure reports name it.
inline constexpr const char CallSymbolsInit[] = "dwfl_begin";
inline constexpr const char CallModuleList [] = "dwfl_linux_proc_report";
inline constexpr const char CallModuleLoad [] = "dwfl_module_getelf";
inline constexpr const char CallWalk       [] = "backtrace";
inline constexpr const char CallSymbol     [] = "dwfl_module_addrinfo";
inline constexpr const char CallLine       [] = "dwfl_module_getsrc";
inline constexpr const char CallModuleInfo [] = "dwfl_addrmodule";

enum SYMBOL_TABLE : int { SYMBOLS_NONE, SYMBOLS_DYNAMIC, SYMBOLS_FULL }; // what names a module carries

struct LoadedModule {                    // one object mapped into the process
   const char   *image;                  // full path ("[vdso: ...]" for the kernel's)
   const char   *name;                   // file name alone
   std::uint64_t base, size;             // mapped address range
   bool          loaded;                 // its file was read
   int           error;                  // why not, when !loaded
   SYMBOL_TABLE  symbols;
   const char   *debugFile;              // file holding its line tables, "" when none
   std::uint64_t fileVersion;            // four 16-bit parts from a ".so.a.b.c.d" file name, 0 when none
};

struct SymbolSession;                    // the loaded objects and their tables, opened once

// Return addresses, innermost first: frames[0] lies in the function that calls this. The count.
int            CaptureCallStack(const void **frames, int capacity);

SymbolSession *OpenSymbols     (int &error);                       // null when the symbol library fails
void           CloseSymbols    (SymbolSession *session);
int            ReportModules   (SymbolSession *session, int &error); // reads the module list; count, -1 when unreadable
void           ForEachModule   (SymbolSession *session, void (*visit)(const LoadedModule &module, void *context), void *context);

// Lookups of a return address from CaptureCallStack (they look at the call before it). Texts are
// cut to size - 1 bytes; on failure error holds the library's code (0: nothing there).
bool SymbolName(SymbolSession *session, const void *address, char *mangled, char *demangled, int size, int &error);
bool SourceLine(SymbolSession *session, const void *address, char *file, int size, int &line, int &error);
bool ModuleName(SymbolSession *session, const void *address, char *name, int size, int &error);

bool KernelVersion(int &major, int &minor, int &patch, char *build, int size); // numbers of the release, the build text
bool UserName     (char *name, int size);                                      // the effective user's login name

} // namespace TG::Platform
