/*
 * Keeps one process-wide directory string and joins relative names to it or to the current
 * directory, leaving absolute names alone.
 */
#include "File/DataPath.h"

#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/FileIO.h"

namespace TG {
namespace {

Str DataPath; // constant-initialised empty, freed by its destructor at exit

// The string must not be empty, since the last index would be -1; WithSeparator tests that first.
inline Bool EndsWithSeparator(const Str &s) { const Char c = s[s.length() - 1]; return c == '/' || c == '\\'; }

Str WithSeparator(Str s)
{
   if(s.is() && !EndsWithSeparator(s)) s += '/';
   return s;
}

} // namespace

const Str &GetDataPath() { return DataPath; }

void SetDataPath(const Str &path)
{
   if(!path.is())
   {
      DataPath.del();
      return;
   }
   // Resolved against the current directory, so a relative path replaces the old data path instead
   // of extending it.
   DataPath = WithSeparator(PathNormalize(MakeFullPath(path, BASE_CURRENT_DIR)));
}

Str MakeFullPath(const Str &path, Int base)
{
   if(!path.is() || base > BASE_DATA_PATH || FullPath(path.data())) return path;
   // An empty data path gives the relative path back unchanged.
   if(base == BASE_DATA_PATH) return DataPath + path;
   return WithSeparator(FromUTF8(Platform::CurrentDirectory().c_str())) + path;
}

Str InDataPath(const Str &name)
{
   // File::openStd takes the empty result as no second place to try.
   if(!DataPath.is() || !name.is() || FullPath(name.data())) return Str();
   return WithSeparator(DataPath) + name;
}

} // namespace TG
