/*
 * Lists folders and moves files through the platform layer, closing the folder handle once the
 * entries are read.
 */
#include "feed/feed_files.h"

#include "Platform/FileSystem.h"

bool listFiles(const std::string &folder, std::vector<std::string> &names)
{
   void *const listing = TG::Platform::FolderOpen(folder.c_str());
   // A folder without files still returns true, which tells it apart from one that cannot be
   // opened.
   if(!listing) return false;
   std::string name;
   TG::Platform::PathStatus status;
   while(TG::Platform::FolderNext(listing, name, status))
      if(!status.directory && name != "." && name != "..") names.push_back(name);
   TG::Platform::FolderClose(listing);
   return true;
}

bool replaceFile(const std::string &from, const std::string &to)
{
   return TG::Platform::MovePath(from.c_str(), to.c_str());
}
