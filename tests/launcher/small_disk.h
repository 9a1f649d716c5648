#pragma once
// A file system of its own at a folder, small enough to fill: a tmpfs of the given size mounted
// there for the object's life, so writes fail as they do on a full disk (ENOSPC), not by a limit
// of this process. Mounting needs the right to; without it mounted stays false and the test skips.
#include <sys/mount.h>

#include <cstddef>
#include <filesystem>
#include <string>

namespace LauncherTest {

struct SmallDisk {
   SmallDisk(const std::filesystem::path &at, const std::size_t bytes) : path(at)
   {
      std::filesystem::create_directories(at);
      const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
      mounted = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) == 0;
   }
  ~SmallDisk() { if(mounted) ::umount2(path.c_str(), MNT_DETACH); }
   SmallDisk(const SmallDisk &) = delete;
   SmallDisk &operator=(const SmallDisk &) = delete;

   std::filesystem::path path;
   bool                  mounted = false;
};

} // namespace LauncherTest
