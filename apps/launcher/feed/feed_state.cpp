/*
 * Holds the state and helpers shared by the feed code: the one feedState object, the default
 * address, paths under the user data directory, capped file reading and a replaceable clock.
 */
#include "feed/feed.h"

#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

FeedState   feedState;
std::string feedDefaultUrl = FeedBuiltInUrl;

namespace {

// Null means the system's steady clock is used.
FeedClock feedClock = nullptr;

constexpr std::size_t ReadBlock = 64 * 1024;

} // namespace

void feedLog(const std::string &text) { launcherLog("[feed] " + text); }

std::string feedDir() { return userDataDir() + "/vnh/launcher"; }
std::string feedCacheDir() { return feedDir() + "/cache"; }
std::string feedJsonPath() { return feedDir() + "/feed.json"; }

// Each parent is created before its child, so the order of the calls matters.
void ensureFeedDirs()
{
   makeUserDataDir();   // a fresh home has no ".local" yet
   makeDir(userDataDir() + "/vnh");
   makeDir(feedDir());
   makeDir(feedCacheDir());
}

// Appends to out without clearing it. Reading goes on while total is at most cap, so a longer file
// leaves more than cap bytes appended, by up to one block, and its size shows the excess. With a
// cap of 100000, two full blocks give 131072 bytes and the loop ends.
bool readFileCapped(const std::string &path, const std::size_t cap, std::string &out)
{
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return false;
   std::string block(ReadBlock, '\0');
   std::size_t total = 0;
   while(total <= cap)
   {
      const std::size_t n = std::fread(block.data(), 1, block.size(), file);
      if(n == 0) break;
      out.append(block.data(), n);
      total += n;
   }
   std::fclose(file);
   return true;
}

bool isRegularFile(const std::string &path)
{
   // The error_code overload reports failure as false instead of throwing.
   std::error_code error;
   return std::filesystem::is_regular_file(std::filesystem::path(path), error);
}


// Only differences between two readings mean anything, since the starting point is arbitrary.
double steadySeconds()
{
   if(feedClock) return feedClock();
   return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void setFeedClock(const FeedClock clock) { feedClock = clock; }
