/*
 * Finds the file behind a code address and opens libraries on demand, both through the dynamic
 * loader.
 */
#include "Platform/LoadedObject.h"

#include "Platform/Platform.h"

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace TG::Platform {

int LoadedObjectPath(const void *address, char *dest, int size)
{
   if(!dest || size <= 0) return 0;
   dest[0] = 0;
   Dl_info   info;
   link_map *object = nullptr;
   // dladdr1 with RTLD_DL_LINKMAP hands back the loader's own record, whose l_name is the path it
   // mapped.
   if(!address || !::dladdr1(address, &info, reinterpret_cast<void **>(&object), RTLD_DL_LINKMAP) || !object) return 0;
   // The program itself has no name in the loader's list (dladdr would give argv[0]): its resolved link instead.
   if(!object->l_name || !object->l_name[0])
   {
      const int length = ExecutableLink(dest, size);
      // The link is read without a terminating zero, and a length equal to size may be a cut path,
      // so both need one spare byte.
      if(length <= 0 || length >= size) return dest[0] = 0, 0;
      dest[length] = 0;
      return length;
   }
   const std::size_t length = std::strlen(object->l_name);
   if(length >= std::size_t(size)) return 0;
   std::memcpy(dest, object->l_name, length + 1);
   return int(length);
}

void *OpenLibrary(const char *name)
{
   if(!name || !name[0]) return nullptr;
   return ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *LibrarySymbol(void *library, const char *name)
{
   if(!library || !name) return nullptr;
   return ::dlsym(library, name);
}

} // namespace TG::Platform
