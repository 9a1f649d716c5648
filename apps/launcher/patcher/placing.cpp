/*
 * Puts verified objects into the install folder and later deletes the old copies that had to be
 * moved out of the way. placeObject takes an object held whole and PartFile takes it in pieces;
 * both prepare the folder, fill a ".part", sync it, hash it again from disk and hand it to
 * moveTemporary. Steps return null or a message key, and the first key ends the chain. When
 * moveIntoPlace sets an old file aside, its full path goes into the aside list, which
 * cleanUpReplacedFiles works through under the same mutex.
 */
#include "patcher/placing.h"

#include "feed/feed_files.h"
#include "patcher/manifest_fetch.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"

#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/PlaceFiles.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Bytes per write, 4 MiB. The cancel flag is looked at between chunks, so this also bounds how
// much is written after a cancel.
constexpr std::size_t WriteChunk     = 4194304;
// With MoveRetrySleepMs this gives 8 x 125 ms, about one second of waiting before a move is given
// up.
constexpr int         MoveRetries    = 8;
constexpr int         MoveRetrySleepMs = 125;
// Names run from ".old-0" to ".old-99". hasAsideSuffix accepts at most two digits, so a larger
// value here would create files the cleanup refuses to delete.
constexpr int         AsideNumbers   = 100;
constexpr int         StallPollMs    = 50;
constexpr std::size_t AsideReadBlock = 8192;
constexpr char        WriteFailed[]  = "launcher.patch.write_failed";
constexpr char        DiskFull[]     = "launcher.patch.disk_full";

// The key of a write, sync, creation or move that just failed; read before anything else can
// change the thread's last error.
const char *failureJustNow() { return TG::Platform::LastErrorIsDiskFull() ? DiskFull : WriteFailed; }

// Guards the aside list file: appending a line and the cleanup's read, delete and rewrite must not
// interleave, or a line added in between would be lost.
std::mutex &asideMutex()
{
   static std::mutex mutex;
   return mutex;
}

std::mutex          replaceMutex;
ReplaceFileFunction replaceOverride; // under replaceMutex

// Copies the override under the lock and calls it after the lock is released, so parallel moves do
// not wait for each other.
bool replaceWith(const std::string &from, const std::string &to)
{
   ReplaceFileFunction replace;
   {
      const std::lock_guard lock(replaceMutex);
      replace = replaceOverride;
   }
   return replace ? replace(from, to) : replaceFile(from, to);
}

bool exists(const std::string &path) { return TG::Platform::PathExists(path.c_str()); }
void removeEntry(const std::string &path) { TG::Platform::RemoveEntry(path.c_str()); }
void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
// Read once per process, so changing the variable later has no effect. Only the exact value "1"
// allows it; "true" or "01" do not.
bool linkedDirsAllowed()
{
   static const bool allowed = [] {
      const char *const value = std::getenv("VNH_PATCH_ALLOW_LINKED_DIRS");
      return value && std::strcmp(value, "1") == 0;
   }();
   return allowed;
}

const std::string &stallPath()
{
   static const std::string path = getEnvUtf8("VNH_PATCH_TEST_STALL");
   return path;
}

// Holds the caller, polling every 50 ms, for as long as a non-folder exists at the path in
// VNH_PATCH_TEST_STALL. Deleting that file lets the run go on; a missing path or a folder does not
// stall.
void waitWhileStalled()
{
   const std::string &path = stallPath();
   if(path.empty()) return;
   TG::Platform::PathStatus status;
   while(TG::Platform::StatusOf(path.c_str(), status) && !status.directory) sleepMs(StallPollMs);
}

// Tries replacing up to MoveRetries more times, sleeping after each failure.
bool retryReplace(const std::string &from, const std::string &to)
{
   for(int i = 0; i < MoveRetries; ++i)
   {
      if(replaceWith(from, to)) return true;
      sleepMs(MoveRetrySleepMs);
   }
   return false;
}

// Puts a set-aside file back under its own name. Unlike retryReplace it moves without replacing,
// so a file that has meanwhile appeared at the name is not overwritten.
bool retryMoveBack(const std::string &from, const std::string &to)
{
   for(int i = 0; i < MoveRetries; ++i)
   {
      if(TG::Platform::MoveNoReplace(from.c_str(), to.c_str())) return true;
      sleepMs(MoveRetrySleepMs);
   }
   return false;
}

// A free set-aside name beside target, clearing a leftover that can be deleted; "" when none.
std::string freeAsideName(const std::string &target)
{
   for(int n = 0; n < AsideNumbers; ++n)
   {
      const std::string candidate = target + ".old-" + std::to_string(n);
      if(!exists(candidate)) return candidate;
      // A leftover still in use may survive the deletion, so existence is asked again before the
      // name is reused; if it is still there, the next number is tried.
      removeEntry(candidate);
      if(!exists(candidate)) return candidate;
   }
   return "";
}

// "a/b" gives "a", "/a" gives "/" and a bare "a" gives ".", so the result is never empty and can
// be resolved.
std::string parentOf(const std::string &path)
{
   const std::size_t slash = path.rfind('/');
   if(slash == std::string::npos) return ".";
   return slash == 0 ? "/" : path.substr(0, slash);
}

// The aside list may be read by a later run with another working directory, so its lines need full
// paths. If the current directory is unknown, the path stays relative.
std::string absolute(const std::string &path)
{
   if(!path.empty() && path[0] == '/') return path;
   const std::string here = TG::Platform::CurrentDirectory();
   return here.empty() ? path : here + "/" + path;
}

// Ends in ".old-" and a number from 0 to 99 written without leading zeros.
bool hasAsideSuffix(const std::string &line)
{
   // The last ".old-" counts, and 5 is its length. "x.old-7" and "x.old-42" pass; "x.old-07",
   // "x.old-100" and "x.old-" do not, because freeAsideName never makes such names.
   const std::size_t at = line.rfind(".old-");
   if(at == std::string::npos) return false;
   const std::string number = line.substr(at + 5);
   if(number.empty() || number.size() > 2 || (number.size() == 2 && number[0] == '0')) return false;
   for(const char c : number) if(c < '0' || c > '9') return false;
   return true;
}

// A set-aside file of this install: its folder, resolved, lies inside the resolved install.
bool insideInstall(const std::string &resolvedInstall, const std::string &line)
{
   std::string folder;
   // The folder is resolved rather than the file, so links on the way are followed before the
   // comparison. If either folder cannot be resolved the answer is false and nothing gets deleted.
   return !resolvedInstall.empty() && resolveFinalPath(parentOf(line), folder) && pathIsWithin(resolvedInstall, folder, false);
}

// One path per line. A line holding a NUL byte names no file: its C string would be a shorter
// path than the line the checks looked at, so it is dropped.
std::vector<std::string> readAsideLines(FILE *file)
{
   std::string text;
   char block[AsideReadBlock];
   for(std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;) text.append(block, n);
   std::vector<std::string> lines;
   for(std::size_t start = 0; start < text.size();)
   {
      // A last line without a newline ends at the text's size: for "a\nb" the second line has end
      // 3, start becomes 4 and the loop stops.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      while(!line.empty() && line.back() == '\r') line.pop_back();
      if(line.find('\0') == std::string::npos) lines.push_back(std::move(line));
   }
   return lines;
}

// Returns false with either wasCancelled set or failure filled in; the caller must look at
// wasCancelled first, as failure is untouched by a cancel. 10000000 bytes go out as 4194304,
// 4194304 and 1611392.
bool writeChunks(int fd, const std::string_view bytes, const std::atomic<bool> *cancel, bool &wasCancelled, const char *&failure)
{
   for(std::size_t at = 0; at < bytes.size(); at += WriteChunk)
   {
      if((wasCancelled = cancelled(cancel))) return false;
      const std::size_t n = std::min(WriteChunk, bytes.size() - at);
      if(TG::Platform::FileWrite(fd, bytes.data() + at, std::int64_t(n)) != std::int64_t(n))
      {
         // Taken here, before the caller closes the descriptor, because a later call may change
         // the last error.
         failure = failureJustNow();
         return false;
      }
      TG::Platform::StartWriteback(fd, std::int64_t(at), std::int64_t(n)); // the disk works while the next chunk is copied
   }
   return true;
}

// Writes, syncs and checks the temporary; null when it holds exactly the entry's bytes.
const char *writeTemporary(const std::string &temporary, const vnhinstall::ManifestEntry &entry, const std::string_view bytes,
                           const std::atomic<bool> *cancel)
{
   const int fd = TG::Platform::FileCreateNew(temporary.c_str()); // never through a link planted at the name
   if(fd < 0) return failureJustNow();
   bool wasCancelled = false;
   // The default key, kept when the size, the hash or the executable bit is what fails; write and
   // sync failures replace it with their own.
   const char *failure = WriteFailed;
   bool written = writeChunks(fd, bytes, cancel, wasCancelled, failure);
   if(!wasCancelled && (wasCancelled = cancelled(cancel))) written = false;
   if(written && !TG::Platform::SyncDescriptorData(fd))
   {
      failure = failureJustNow();
      written = false;
   }
   TG::Platform::FileClose(fd);
   // Asked again because the sync can take long. A cancel wins over a write or sync failure, and
   // the temporary goes either way.
   if(wasCancelled || cancelled(cancel))
   {
      removeEntry(temporary);
      return "launcher.patch.cancelled";
   }
   TG::Platform::PathStatus status;
   // The size comes first as the cheap test: a short file is turned down without reading it all
   // for the hash.
   written = written && TG::Platform::StatusOf(temporary.c_str(), status) && status.size == std::int64_t(bytes.size()) &&
             sha256FileHex(temporary) == entry.sha256;
   // The client must run from here; the mode is not part of the hashed content.
   written = written && (!entry.exec || TG::Platform::SetExecutable(temporary.c_str()));
   if(written) return nullptr;
   removeEntry(temporary);
   return failure;
}

// Null when the parent may be written; logs the refusal of a linked folder.
const char *checkLinkedFolder(const std::string &resolvedInstallDir, const std::string &parent,
                              const vnhinstall::ManifestEntry &entry)
{
   // The parent must exist by now, since a folder that cannot be resolved is a write failure. A
   // parent equal to the install folder itself counts as inside.
   if(resolvedInstallDir.empty()) return nullptr;
   std::string resolvedParent;
   if(!resolveFinalPath(parent, resolvedParent)) return "launcher.patch.write_failed";
   if(pathIsWithin(resolvedInstallDir, resolvedParent, false)) return nullptr;
   const std::string head = "[patcher] " + entry.path + " resolves to " + resolvedParent + ", outside the install";
   if(!linkedDirsAllowed())
   {
      launcherLog(head + " " + resolvedInstallDir + " - refused (a linked folder; VNH_PATCH_ALLOW_LINKED_DIRS=1 writes through it)");
      return "launcher.patch.linked_dir";
   }
   launcherLog(head + " - written (VNH_PATCH_ALLOW_LINKED_DIRS=1)");
   return nullptr;
}

// Folders made, the linked-folder test passed, a stale temporary removed and the stall switch waited
// out; null when the temporary may be written.
const char *prepareTemporary(const std::string &installDir, const std::string &resolvedInstallDir,
                             const vnhinstall::ManifestEntry &entry)
{
   const std::string target = installDir + "/" + entry.path;
   const std::string parent = parentOf(target);
   // The result is not looked at: if a folder could not be made, resolving it or creating the
   // temporary fails next and gives the key.
   makeDirs(parent);
   if(const char *const refused = checkLinkedFolder(resolvedInstallDir, parent, entry)) return refused;
   // A ".part" left by an interrupted run is removed, so that the creation that follows finds the
   // name free.
   removeEntry(target + ".part");
   waitWhileStalled();
   return nullptr;
}

// The checked temporary moved over the target, an old copy set aside and listed when it is in use.
const char *moveTemporary(const std::string &installDir, const vnhinstall::ManifestEntry &entry, const std::string &temporary,
                          const std::string &target)
{
   std::string setAside, error;
   const bool moved = moveIntoPlace(temporary, target, setAside, &error);
   // Read before appendAside and the logging, which do file work of their own and could change the
   // last error.
   const char *const failure = moved ? nullptr : failureJustNow();
   // Done on failure too: moveIntoPlace also names a copy when it restored the old content by
   // copying, and that copy needs deleting later.
   if(!setAside.empty()) appendAside(installDir, absolute(setAside));
   if(moved)
   {
      if(!setAside.empty()) launcherLog("[patcher] " + entry.path + " was in use; the old copy is set aside until the next start");
      return nullptr;
   }
   if(!error.empty()) launcherLog("[patcher] " + entry.path + ": " + error);
   removeEntry(temporary);
   return failure;
}

} // namespace

// Each step deletes its own temporary when it fails, so there is nothing to clean up here. The
// temporary's name depends on the path alone, so two calls for the same entry must not run at
// once.
const char *placeObject(const std::string &installDir, const std::string &resolvedInstallDir,
                        const vnhinstall::ManifestEntry &entry, const std::string_view bytes, const std::atomic<bool> *const cancel)
{
   const std::string target    = installDir + "/" + entry.path;
   const std::string temporary = target + ".part";
   if(const char *const refused = prepareTemporary(installDir, resolvedInstallDir, entry)) return refused;
   if(const char *const failed = writeTemporary(temporary, entry, bytes, cancel)) return failed;
   return moveTemporary(installDir, entry, temporary, target);
}

// The entry is kept by reference and the cancel flag by pointer, so both must outlive this object.
// temporary_ is built from target_, which therefore has to stay declared before it.
PartFile::PartFile(const std::string &installDir, const std::string &resolvedInstallDir, const vnhinstall::ManifestEntry &entry,
                   const std::atomic<bool> *const cancel)
   : installDir_(installDir), resolvedInstallDir_(resolvedInstallDir), target_(installDir + "/" + entry.path),
     temporary_(target_ + ".part"), entry_(entry), cancel_(cancel)
{
}

const char *PartFile::open()
{
   if(const char *const refused = prepareTemporary(installDir_, resolvedInstallDir_, entry_)) return refused;
   fd_ = TG::Platform::FileCreateNew(temporary_.c_str()); // never through a link planted at the name
   if(fd_ < 0) return failureJustNow();
   // Set only after the creation succeeded, so abandon deletes nothing that this object did not
   // create.
   created_ = true;
   return nullptr;
}

const char *PartFile::write(const void *const data, const std::size_t size)
{
   if(fd_ < 0) return "launcher.patch.write_failed";
   const char *const at = static_cast<const char *>(data);
   for(std::size_t done = 0; done < size; done += WriteChunk)
   {
      if(cancelled(cancel_)) return "launcher.patch.cancelled";
      const std::size_t n = std::min(WriteChunk, size - done);
      if(TG::Platform::FileWrite(fd_, at + done, std::int64_t(n)) != std::int64_t(n)) return failureJustNow();
      // written_ is the offset of this chunk across all calls, not within this one, so it may only
      // advance after the call.
      TG::Platform::StartWriteback(fd_, written_, std::int64_t(n));
      written_ += std::int64_t(n);
   }
   return nullptr;
}

// Call once, after the last piece. Any failure before the move leaves created_ set, so abandon or
// the destructor still deletes the temporary; a second call finds no descriptor and returns the
// write_failed key.
const char *PartFile::finish()
{
   if(fd_ < 0) return "launcher.patch.write_failed";
   if(cancelled(cancel_)) return "launcher.patch.cancelled";
   const bool synced = TG::Platform::SyncDescriptorData(fd_);
   // Captured before the close, which may change the last error, and returned only if no cancel
   // came in during the sync.
   const char *const syncFailure = synced ? nullptr : failureJustNow();
   TG::Platform::FileClose(fd_);
   fd_ = -1;
   if(cancelled(cancel_)) return "launcher.patch.cancelled";
   if(!synced) return syncFailure;
   TG::Platform::PathStatus status;
   // Both the size on disk and the count of bytes passed to write must match the entry before the
   // slower hash is taken.
   if(!TG::Platform::StatusOf(temporary_.c_str(), status) || status.size != std::int64_t(entry_.size) ||
      written_ != std::int64_t(entry_.size) || sha256FileHex(temporary_) != entry_.sha256)
   {
      launcherLog("[patcher] " + entry_.path + ".part does not hold what the manifest says - rejected, nothing written");
      return "launcher.patch.corrupt";
   }
   if(entry_.exec && !TG::Platform::SetExecutable(temporary_.c_str())) return "launcher.patch.write_failed";
   created_ = false; // from here the move owns the temporary: it is in place or deleted
   return moveTemporary(installDir_, entry_, temporary_, target_);
}

// May be called repeatedly and after finish: the descriptor and flag are reset, so a second call
// does nothing. Closing comes before deleting.
void PartFile::abandon()
{
   if(fd_ >= 0) TG::Platform::FileClose(fd_);
   fd_ = -1;
   if(created_) removeEntry(temporary_);
   created_ = false;
}

// Tries a plain replace, then moves the old file aside and retries. If that fails too, the old
// file is moved back, or copied back when it cannot be moved. Returning true means the new file is
// in place; setAside can be filled with either result.
bool moveIntoPlace(const std::string &temporary, const std::string &target, std::string &setAside, std::string *const error)
{
   setAside.clear();
   if(replaceWith(temporary, target)) return true;
   // With no target there is nothing to set aside, so the only thing left is to repeat the move
   // for a while.
   if(!exists(target))
   {
      if(retryReplace(temporary, target)) return true;
      setErrorWithCode(error, "could not move " + temporary + " into place");
      return false;
   }
   const std::string aside = freeAsideName(target);
   if(aside.empty())
   {
      setErrorWithCode(error, "no free name to move " + target + " aside");
      return false;
   }
   if(!TG::Platform::MoveNoReplace(target.c_str(), aside.c_str()))
   {
      setErrorWithCode(error, "could not move " + target + " aside");
      return false;
   }
   if(retryReplace(temporary, target))
   {
      setAside = aside;
      return true;
   }
   setErrorWithCode(error, "could not move " + temporary + " into place");
   // Back under its own name, the old file leaves no copy behind, so setAside stays empty.
   if(retryMoveBack(aside, target)) return false;
   if(TG::Platform::CopyOver(aside.c_str(), target.c_str()))
   {
      setAside = aside; // the old content is back in place; the copy waits for deletion
      return false;
   }
   // The aside file is now the only working copy. setAside stays empty so that it is not listed,
   // because the next cleanup would delete a listed file.
   setErrorWithCode(error, "could not move " + temporary + " into place, NOR restore " + target + " -- its working copy is " + aside);
   return false;
}

void setReplaceFileForTests(ReplaceFileFunction replace)
{
   const std::lock_guard lock(replaceMutex);
   replaceOverride = std::move(replace);
}

std::string asideListPath(const std::string &installDir) { return installDir + "/.vnh-patch-aside"; }

// Opened for appending, so earlier lines stay. If the list cannot be opened the line is dropped
// and the placing still counts as done.
void appendAside(const std::string &installDir, const std::string &fullPath)
{
   const std::lock_guard lock(asideMutex());
   FILE *const file = openFileUtf8(asideListPath(installDir), "ab");
   if(!file) return;
   const std::string line = fullPath + "\n";
   std::fwrite(line.data(), 1, line.size(), file);
   std::fclose(file);
}

void cleanUpReplacedFiles(const std::string &installDir)
{
   const std::lock_guard lock(asideMutex());
   const std::string list = asideListPath(installDir);
   FILE *const file = openFileUtf8(list, "rb");
   if(!file) return;
   const std::vector<std::string> lines = readAsideLines(file);
   std::fclose(file);

   std::string resolvedInstall;
   resolveFinalPath(installDir, resolvedInstall);
   std::vector<std::string> kept;
   int removed = 0;
   for(const std::string &line : lines)
   {
      // Empty lines and lines that name no set-aside file are dropped without a log entry; near
      // misses are logged below. Neither kind is written back to the list.
      if(line.size() < 5 || line.find(".old-") == std::string::npos) continue;
      if(!hasAsideSuffix(line) || !insideInstall(resolvedInstall, line))
      {
         launcherLog("[patcher] aside entry outside the install ignored: " + line);
         continue;
      }
      removeEntry(line);
      // Judged by whether the file is still there, so one that was already gone counts as removed.
      // Files still in use stay listed for the next run.
      if(exists(line)) kept.push_back(line);
      else ++removed;
   }
   if(kept.empty()) removeEntry(list);
   else
   {
      std::string text;
      for(const std::string &line : kept) text += line + "\n";
      if(FILE *const out = openFileUtf8(list, "wb"))
      {
         std::fwrite(text.data(), 1, text.size(), out);
         std::fclose(out);
      }
   }
   if(removed > 0 || !kept.empty())
      launcherLog("[patcher] replaced files cleaned up: " + std::to_string(removed) + " removed, " + std::to_string(kept.size()) +
                  " still in use");
}

void makeDirs(const std::string &path)
{
   // Starts at 1 to skip a leading slash: "/a/b/c" makes "/a/", then "/a/b/", and makeDir does the
   // last one. Results are not looked at, as most of these folders usually exist.
   for(std::size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      TG::Platform::MakeFolder(path.substr(0, slash + 1).c_str());
   makeDir(path);
}

bool resolveFinalPath(const std::string &path, std::string &out) { return TG::Platform::ResolvedPath(path.c_str(), out); }

// Compares text only, so callers pass paths that are already resolved. An empty side is within
// nothing; equal paths are within each other.
bool pathIsWithin(const std::string &baseIn, const std::string &pathIn, const bool ignoreCase)
{
   if(baseIn.empty() || pathIn.empty()) return false;
   std::string base = ignoreCase ? toLowerAscii(baseIn) : baseIn;
   const std::string path = ignoreCase ? toLowerAscii(pathIn) : pathIn;
   while(base.size() > 1 && base.back() == '/') base.pop_back();
   if(path == base) return true;
   if(path.compare(0, base.size(), base) != 0 || path.size() <= base.size()) return false;
   // The prefix must end at a segment: for base "/opt/game", "/opt/game/Bin" passes and
   // "/opt/game2" does not, as its character 9 is "2". The base "/" already ends in a slash.
   return base.back() == '/' || path[base.size()] == '/';
}

void setErrorWithCode(std::string *const error, const std::string &message)
{
   // Read before the text is put together, since building strings may allocate and change the last
   // error.
   const std::uint32_t code = TG::Platform::LastErrorCode();
   if(error) *error = message + " (error " + std::to_string(code) + ")";
}
