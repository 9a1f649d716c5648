/*
 * Captures return addresses and turns them into function, file and module names by way of libdw,
 * which Dw() opens at first use. A caller opens a session, calls ReportModules to fill it with the
 * process's modules, and only then looks up addresses or visits modules, since an unfilled session
 * holds none; CloseSymbols ends it. Lookups step back from the return address with CallSite, find
 * the module with ModuleAt, and clear their outputs first, so a failure leaves empty texts.
 */
#include "Platform/CallStack.h"
#include "Platform/LoadedObject.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <execinfo.h>
#include <gelf.h>
#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>

namespace TG::Platform {

struct SymbolSession {
   Dwfl *dwfl;
};

namespace {

// Only the tables inside each object are read: a separate debug file would be searched for, and the
// library's standard search may ask a debug-information server over the network.
int OwnTablesOnly(Dwfl_Module *, void **, const char *, Dwarf_Addr, const char *, const char *, GElf_Word, char **) { return -1; }

// The frame-naming library (and libelf under it) is opened at the first walk, never at the start:
// only a call stack that is asked for, on a fatal error, needs it.
#define TG_DW_CALLS(X) \
   X(dwfl_addrmodule) X(dwfl_begin) X(dwfl_end) X(dwfl_errno) X(dwfl_getmodules) \
   X(dwfl_lineinfo) X(dwfl_linux_proc_find_elf) X(dwfl_linux_proc_report) X(dwfl_module_addrinfo) X(dwfl_module_getdwarf) \
   X(dwfl_module_getelf) X(dwfl_module_getsrc) X(dwfl_module_info) X(dwfl_offline_section_address) X(dwfl_report_begin) \
   X(dwfl_report_end) X(elf_nextscn) X(gelf_getshdr)

TG_LIBRARY_CALLS(DwCalls, TG_DW_CALLS);

// Null when the library or one of its calls is missing: then no frame gets a name.
const DwCalls *Dw()
{
   // Filled once, on the first call from whichever thread; a failure is kept too, so a missing
   // library is not tried again.
   static const DwCalls *const calls = []() -> const DwCalls * {
      static DwCalls loaded;
      return loaded.fill(OpenLibrary("libdw.so.1")) ? &loaded : nullptr;   // the library stays open for the process
   }();
   return calls;
}

char *DebugInfoPath = nullptr;

// Copies at most size - 1 bytes and then ends the text: "printf" with size 4 gives "pri". With
// size 0 or less dest is not touched.
void CopyCut(char *dest, const char *src, int size)
{
   if(size <= 0) return;
   size_t length = 0;
   while(length < size_t(size - 1) && src[length]) length++;
   std::memcpy(dest, src, length);
   dest[length] = 0;
}

const char *FileNameOf(const char *path)
{
   const char *slash = std::strrchr(path, '/');
   return slash ? slash + 1 : path;
}

// A return address points after its call, which may already be the next function's first byte.
Dwarf_Addr CallSite(const void *address) { return Dwarf_Addr(reinterpret_cast<std::uintptr_t>(address)) - 1; }

Dwfl_Module *ModuleAt(SymbolSession *session, Dwarf_Addr address, int &error)
{
   Dwfl_Module *const module = session ? Dw()->dwfl_addrmodule(session->dwfl, address) : nullptr;
   error = module ? 0 : Dw()->dwfl_errno();
   return module;
}

// A full symbol table ends the search at once; a dynamic one is only remembered, because a later
// section may still be the full table. Sections whose header cannot be read are passed over.
SYMBOL_TABLE SymbolTableOf(Elf *elf)
{
   SYMBOL_TABLE found = SYMBOLS_NONE;
   for(Elf_Scn *section = Dw()->elf_nextscn(elf, nullptr); section; section = Dw()->elf_nextscn(elf, section))
   {
      GElf_Shdr header;
      if(!Dw()->gelf_getshdr(section, &header)) continue;
      if(header.sh_type == SHT_SYMTAB) return SYMBOLS_FULL;
      if(header.sh_type == SHT_DYNSYM) found = SYMBOLS_DYNAMIC;
   }
   return found;
}

// "libstdc++.so.6.0.30" -> 6.0.30.0: the version a shared object's file name carries.
std::uint64_t VersionFromFileName(const char *name)
{
   const char *at = std::strstr(name, ".so.");
   if(!at) return 0;
   at += 3;
   std::uint64_t version = 0;
   int parts = 0;
   for(; parts < 4 && *at == '.' && at[1] >= '0' && at[1] <= '9'; parts++)
   {
      char *end = nullptr;
      const unsigned long part = std::strtoul(at + 1, &end, 10);
      // The first part lands in the top 16 bits, the next one 16 lower: 6.0.30 gives 6 << 48 | 0
      // << 32 | 30 << 16. A part above 65535 is held at 65535 so that it cannot spill into its
      // neighbour.
      version |= std::uint64_t(part > 0xFFFF ? 0xFFFF : part) << (48 - 16 * parts);
      at = end;
   }
   return parts ? version : 0;
}

struct ModuleVisit {
   void (*visit)(const LoadedModule &, void *);
   void *context;
};

// Builds one LoadedModule on the stack for the length of the visit. Its texts are borrowed, not
// copied, so a visitor copies what it wants to keep beyond the session.
int VisitModule(Dwfl_Module *module, void **, const char *name, Dwarf_Addr start, void *arg)
{
   const ModuleVisit &to = *static_cast<ModuleVisit *>(arg);
   Dwarf_Addr bias = 0, end = 0;
   Dw()->dwfl_module_info(module, nullptr, nullptr, &end, nullptr, nullptr, nullptr, nullptr);
   Elf *const elf = Dw()->dwfl_module_getelf(module, &bias);
   const int error = elf ? 0 : Dw()->dwfl_errno();
   const bool lines = elf && Dw()->dwfl_module_getdwarf(module, &bias);

   const char *mainFile = nullptr, *debugFile = nullptr;
   // Asked a second time because the library knows the file names only once getelf and getdwarf
   // have opened the files.
   Dw()->dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, &debugFile);
   const char *const image = mainFile ? mainFile : name;

   LoadedModule m{};
   m.image       = image;
   m.name        = FileNameOf(image);
   m.base        = start;
   m.size        = end - start;
   m.loaded      = elf != nullptr;
   m.error       = error;
   m.symbols     = elf ? SymbolTableOf(elf) : SYMBOLS_NONE;
   m.debugFile   = lines ? (debugFile ? debugFile : image) : "";
   m.fileVersion = VersionFromFileName(m.name);
   to.visit(m, to.context);
   return DWARF_CB_OK;
}

int CountModule(Dwfl_Module *, void **, const char *, Dwarf_Addr, void *arg)
{
   ++*static_cast<int *>(arg);
   return DWARF_CB_OK;
}

} // namespace

// Kept out of line so that it has a frame of its own and its return address leads into the caller
// whose stack is wanted.
[[gnu::noinline]] int CaptureCallStack(const void **frames, int capacity)
{
   if(!frames || capacity <= 0) return 0;
   void **const raw = const_cast<void **>(frames);
   const int count = backtrace(raw, capacity);

   // Our own frame and any the runtime puts before it (a sanitizer's wrapper) end at the return
   // address into our caller.
   const void *const intoCaller = __builtin_extract_return_addr(__builtin_return_address(0));
   // One frame is dropped unless the caller's address turns up among the first eight. With 10
   // frames and a match at index 2, the last 8 move to the front and 8 is returned.
   int skip = count > 0 ? 1 : 0;
   for(int i = 0; i < count && i < 8; i++)
      if(frames[i] == intoCaller) { skip = i; break; }
   std::memmove(raw, raw + skip, sizeof(void *) * size_t(count - skip));
   return count - skip;
}

SymbolSession *OpenSymbols(int &error)
{
   if(!Dw())
   {
      error = ELIBACC;
      return nullptr;
   }
   // Static because the session keeps a pointer to this table rather than a copy.
   static const Dwfl_Callbacks processCallbacks = {Dw()->dwfl_linux_proc_find_elf, OwnTablesOnly, Dw()->dwfl_offline_section_address, &DebugInfoPath};
   Dwfl *const dwfl = Dw()->dwfl_begin(&processCallbacks);
   error = dwfl ? 0 : Dw()->dwfl_errno();
   if(!dwfl) return nullptr;
   auto *const session = static_cast<SymbolSession *>(std::malloc(sizeof(SymbolSession)));
   if(!session)
   {
      Dw()->dwfl_end(dwfl);
      error = ENOMEM;
      return nullptr;
   }
   session->dwfl = dwfl;
   return session;
}

void CloseSymbols(SymbolSession *session)
{
   if(!session) return;
   Dw()->dwfl_end(session->dwfl);
   std::free(session);
}

int ReportModules(SymbolSession *session, int &error)
{
   if(!session) { error = EINVAL; return -1; }
   // Between begin and end the module list is rebuilt, so a second call also drops objects
   // unloaded since the first.
   Dw()->dwfl_report_begin(session->dwfl);
   const int result = Dw()->dwfl_linux_proc_report(session->dwfl, getpid());
   Dw()->dwfl_report_end(session->dwfl, nullptr, nullptr);
   if(result != 0)
   {
      // A positive result is an errno value; a negative one means the library keeps the code
      // itself.
      error = result > 0 ? result : Dw()->dwfl_errno();
      return -1;
   }
   error = 0;
   int count = 0;
   Dw()->dwfl_getmodules(session->dwfl, CountModule, &count, 0);
   return count;
}

void ForEachModule(SymbolSession *session, void (*visit)(const LoadedModule &module, void *context), void *context)
{
   if(!session || !visit) return;
   ModuleVisit to{visit, context};
   Dw()->dwfl_getmodules(session->dwfl, VisitModule, &to, 0);
}

bool SymbolName(SymbolSession *session, const void *address, char *mangled, char *demangled, int size, int &error)
{
   CopyCut(mangled, "", size);
   CopyCut(demangled, "", size);
   const Dwarf_Addr at = CallSite(address);
   Dwfl_Module *const module = ModuleAt(session, at, error);
   if(!module) return false;
   GElf_Off offset = 0;
   GElf_Sym symbol;
   const char *const name = Dw()->dwfl_module_addrinfo(module, at, &offset, &symbol, nullptr, nullptr, nullptr);
   if(!name)
   {
      error = Dw()->dwfl_errno();
      return false;
   }
   CopyCut(mangled, name, size);
   int status = 0;
   // Only names starting with _Z go to the demangler; for others, such as main, demangled stays
   // empty and the caller has to use mangled.
   char *const readable = name[0] == '_' && name[1] == 'Z' ? abi::__cxa_demangle(name, nullptr, nullptr, &status) : nullptr;
   if(readable) CopyCut(demangled, readable, size);
   std::free(readable);
   return true;
}

bool SourceLine(SymbolSession *session, const void *address, char *file, int size, int &line, int &error)
{
   CopyCut(file, "", size);
   line = 0;
   const Dwarf_Addr at = CallSite(address);
   Dwfl_Module *const module = ModuleAt(session, at, error);
   if(!module) return false;
   Dwfl_Line *const found = Dw()->dwfl_module_getsrc(module, at);
   const char *const name = found ? Dw()->dwfl_lineinfo(found, nullptr, &line, nullptr, nullptr, nullptr) : nullptr;
   if(!name)
   {
      error = Dw()->dwfl_errno();
      // The lookup may have written a number before the name proved missing, so it is cleared
      // again.
      line = 0;
      return false;
   }
   CopyCut(file, name, size);
   return true;
}

bool ModuleName(SymbolSession *session, const void *address, char *name, int size, int &error)
{
   CopyCut(name, "", size);
   Dwfl_Module *const module = ModuleAt(session, CallSite(address), error);
   if(!module) return false;
   const char *mainFile = nullptr;
   const char *const reported = Dw()->dwfl_module_info(module, nullptr, nullptr, nullptr, nullptr, nullptr, &mainFile, nullptr);
   const char *const path = mainFile ? mainFile : reported;
   if(!path) return false;
   CopyCut(name, FileNameOf(path), size);
   return true;
}

bool KernelVersion(int &major, int &minor, int &patch, char *build, int size)
{
   major = minor = patch = 0;
   CopyCut(build, "", size);
   utsname names;
   if(uname(&names) != 0) return false;
   // Reading stops where the pattern ends: "6.8.0-45-generic" gives 6, 8 and 0. Parts not found
   // keep the zeros set above.
   std::sscanf(names.release, "%d.%d.%d", &major, &minor, &patch);
   CopyCut(build, names.version, size);
   return true;
}

bool UserName(char *name, int size)
{
   CopyCut(name, "", size);
   passwd entry;
   passwd *found = nullptr;
   char buffer[1024];
   // The strings of entry lie in buffer, so the name is copied before returning. An entry too
   // large for it makes the call fail, and the name stays empty.
   if(getpwuid_r(geteuid(), &entry, buffer, sizeof(buffer), &found) != 0 || !found) return false;
   CopyCut(name, found->pw_name, size);
   return true;
}

} // namespace TG::Platform
