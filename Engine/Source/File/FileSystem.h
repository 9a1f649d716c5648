#pragma once
// Free functions on the file system: an entry's information, enumerating a folder and walking a
// tree, creating and removing trees, renaming, free names, existence on the disk and in the paks,
// and replacing a file through a temporary copy. "/" and "\\" are both separators. None of them
// logs or shows anything: each reports through its result.
#include "Memory/MemPtr.h"
#include "Misc/DateTime.h"
#include "Misc/Str.h"

namespace TG {

struct Cipher;
struct File;

enum ENTRY_TYPE : Byte { ENTRY_NONE, ENTRY_DRIVE, ENTRY_DIR, ENTRY_FILE };
enum ENTRY_ATTR : Byte {           // bits of FileInfo::attributes
   ATTR_READ_ONLY = 0x1,           // the owner's write bit is clear
   ATTR_HIDDEN    = 0x2,           // the name starts with "."
};

struct FileInfo {
   Byte     type       = ENTRY_NONE;  // ENTRY_TYPE
   Byte     attributes = 0;           // ENTRY_ATTR bits
   DateTime modifyTime;               // last write, UTC; zero for drives
   Long     size       = 0;           // bytes; 0 for folders and drives

   Bool get(const Str &path);         // false and all zero when the path is empty or missing; a link reports its target
};

struct FileFind : FileInfo {          // the entries of one folder, "." and ".." left out
   Str  name;                         // of the current entry, without the path
   Bool link = false;                 // the current entry is a symbolic link; type and size are its target's

   explicit FileFind(const Str &path); // a folder that cannot be read has no entries
  ~FileFind();
   FileFind(const FileFind &) = delete;
   FileFind &operator=(const FileFind &) = delete;

   Bool next    ();                   // true while there is an entry; its fields are valid then
   Str  fullName()const;              // the folder's path joined with name

private:
   Bool take(); // the platform's next entry that is not "." or ".."

   Str  _base;                        // the folder's path ending in a separator
   Byte _state  = 0;                  // 0 finished, 1 the first entry not handed out yet, 2 enumerating
   Ptr  _folder = nullptr;            // the platform's enumeration
};

enum FIND_ACTION : Int { FIND_ENTER, FIND_SKIP, FIND_STOP };   // what a FindFilesRecursive callback returns
using FindCallback = Int (*)(FileFind &entry, Ptr user);        // a file's result only stops (FIND_STOP) or goes on

struct DriveInfo {
   Byte type = 0;                     // 1 fixed, 2 optical, 3 removable, 0 any other
   Str  name;                         // "/"
   Str  label;                        // empty when it cannot be read
};

constexpr CChar8 SafeOverwriteSuffix[] = "@new";

Bool FindFilesRecursive  (const Str &path, FindCallback callback, Ptr user); // false when a callback stopped the walk; linked folders are reported, never entered
Bool CreateDirectories   (const Str &path);                  // every missing folder of the path; false when a file stands in the way
Bool RemoveDirectoryTree (const Str &path);                  // a folder with everything in it; links are removed, never entered
Bool CreatePrivateDirectory(const Str &path);                // one folder, for the owner only; false when anything stands there
Bool RemoveEmptyDirectory(const Str &path);                  // false when it holds anything
Bool IsPlainFile         (const Str &path);                  // a file itself: not a folder, not a link
Bool IsFolderItself      (const Str &path);                  // a folder, not a link to one
Bool DeletePlainFile     (const Str &path);                  // only what IsPlainFile holds for; a link is never followed
Bool RenameFile          (const Str &from, const Str &to);   // replaces the target; across file systems a synced copy
Str  MakeUniqueFileName  (const Str &base, const Str &extension); // base + 0, 1, ... + "." + extension, the first free one; empty after 10000
Bool SetFileModifyTime   (const Str &path, const DateTime &utc);
UInt GetDrives           (MemPtr<DriveInfo> drives);         // the bit mask of present drives; here the one fixed drive "/"
Bool FileExists          (const Str &path);                  // a file or folder relative to the current folder
Bool FileOrPakExists     (const Str &name);                  // a relative name in the pak set first, then the disk and the data path
Str  ProcessOverwriteSuffix();                               // "@new-" + the process id: for files several processes write
Bool SafeOverwrite       (File &source, const Str &name, const DateTime *modifyTime = nullptr, Cipher *cipher = nullptr,
                          const Str &suffix = SafeOverwriteSuffix); // source's bytes from its position to name; the target untouched until they are complete

} // namespace TG
