#pragma once
// Which file of the disk a piece of code that this process runs was mapped from, and shared libraries
// opened when a later path first needs them instead of at the program's load. Plain C types only.

namespace TG::Platform {

// The path of the shared library holding address (a function of it) as the dynamic loader mapped
// it, or the running executable's resolved path when the program itself holds it; zero-terminated
// in dest. Its length, 0 when the loader cannot tell or it does not fit.
int LoadedObjectPath(const void *address, char *dest, int size);

// A shared library by its file name (found as the dynamic loader finds the program's own), with all
// its symbols bound now and kept to itself; it stays loaded for the rest of the process. Null when
// it, or a library it needs, is missing.
void *OpenLibrary(const char *name);
// The address of one of an opened library's symbols; null when it has none (or library is null).
void *LibrarySymbol(void *library, const char *name);

} // namespace TG::Platform

// The table of the calls a library opened on first use gives. For a list macro LIST(X) that names
// them (X(name) for each), TG_LIBRARY_CALLS(Table, LIST) defines struct Table: one member per call,
// typed as the call itself and null at first, and fill(library), true once every member holds its
// symbol; false for a null library, stopping at the first call the library lacks.
#define TG_LIBRARY_CALL_MEMBER(name) decltype(&::name) name = nullptr;
#define TG_LIBRARY_CALL_LOOKUP(name) \
   && (name = reinterpret_cast<decltype(&::name)>(::TG::Platform::LibrarySymbol(library, #name))) != nullptr
#define TG_LIBRARY_CALLS(Table, LIST) \
   struct Table { \
      LIST(TG_LIBRARY_CALL_MEMBER) \
      bool fill(void *library) { return library != nullptr LIST(TG_LIBRARY_CALL_LOOKUP); } \
   }
