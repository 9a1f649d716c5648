#pragma once
// A library's calls opened on their first use, with the one log line that says what goes without
// them when the library or one of its calls is missing.
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Platform/LoadedObject.h"

namespace TG {

// Opens file's library and fills Table (a TG_LIBRARY_CALLS table) from it. Null when the library
// or one of its calls is missing, after logging "<kind>: <file> could not be opened; <without>" or
// "<kind>: <file> lacks a call this build uses; <without>". The caller keeps the result (a function's
// static), so the library is opened once; it stays loaded for the process.
template<typename Table>
const Table *OpenLibraryCalls(const char *file, const char *kind, const char *without)
{
   static Table calls;
   void *const library = Platform::OpenLibrary(file);
   if(library && calls.fill(library)) return &calls;
   LogLine(Str(kind) + ": " + file + (library ? " lacks a call this build uses" : " could not be opened") + "; " + without);
   return nullptr;
}

} // namespace TG
