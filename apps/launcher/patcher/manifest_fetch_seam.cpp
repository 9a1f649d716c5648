/*
 * Hashes a file of any size through one 64 KiB block and returns the digest as hex.
 */
#include "patcher/manifest_fetch.h"

#include "Misc/Hash.h"
#include "patcher/object_download.h"
#include "shell/platform_helpers.h"

#include <cstdio>
#include <vector>

std::string sha256FileHex(const std::string &path)
{
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return "";
   TG::SHA256 hash;
   std::vector<char> block(65536);
   bool failed = false;
   for(;;)
   {
      const std::size_t n = std::fread(block.data(), 1, block.size(), file);
      if(n > 0) hash.update(block.data(), TG::Int(n));
      // A short count means end of file or a read error; ferror tells which, and must be asked
      // before fclose.
      if(n < block.size())
      {
         failed = std::ferror(file) != 0;
         break;
      }
   }
   std::fclose(file);
   return failed ? "" : digestToHex(hash.finish());
}
