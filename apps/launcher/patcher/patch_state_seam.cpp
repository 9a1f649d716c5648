/*
 * Writes the bytes to a ".part" beside the target and moves it over only after write and close
 * both succeed, since fclose may flush buffered data and fail.
 */
#include "patcher/patch_state.h"

#include "feed/feed_files.h"
#include "shell/platform_helpers.h"

#include <cstdio>

bool writeFileAtomic(const std::string &path, const std::string &bytes)
{
   const std::string part = path + ".part";
   FILE *const file = openFileUtf8(part, "wb");
   if(!file) return false;
   const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
   const bool closed = std::fclose(file) == 0;
   if(written && closed && replaceFile(part, path)) return true;
   removeFileUtf8(part);
   return false;
}
