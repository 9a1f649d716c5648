/*
 * Turns one lstat into three answers: only ENOENT and ENOTDIR count as missing, while a denied
 * permission, for example, stays a failure.
 */
#include "Platform/EntryLookup.h"

#include <cerrno>
#include <sys/stat.h>

namespace TG::Platform {

int LookupEntry(const char *path)
{
   if(!path || !*path) return ENTRY_LOOKUP_FAILED;
   struct stat info;
   if(::lstat(path, &info) == 0) return ENTRY_EXISTS;
   return errno == ENOENT || errno == ENOTDIR ? ENTRY_MISSING : ENTRY_LOOKUP_FAILED;
}

} // namespace TG::Platform
