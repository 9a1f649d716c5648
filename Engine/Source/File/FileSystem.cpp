#include "File/FileSystem.h"

#include "File/DataPath.h"
#include "File/File.h"
#include "File/PakSetLookup.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Platform/FileIO.h"
#include "Platform/FileSystem.h"
#include "Platform/Platform.h"

#include <string>

namespace TG {
namespace {

constexpr Int LastUniqueNumber = 9999;

inline Bool IsSeparator(Char c) { return c == '/' || c == '\\'; }

// The length without one trailing separator.
Int CompareLength(const Str &s)
{
   const Int n = s.length();
   return n && IsSeparator(s[n - 1]) ? n - 1 : n;
}

// "/" and "\\" equal and a trailing separator ignored; case-insensitively the units match when
// their sort weights do.
Bool SamePath(const Str &a, const Str &b, Bool caseSensitive)
{
   const Int n = CompareLength(a);
   if(n != CompareLength(b)) return false;
   for(Int i = 0; i < n; i++)
   {
      const Char x = a[i], y = b[i];
      if(IsSeparator(x) && IsSeparator(y)) continue;
      if(caseSensitive ? x != y : CharOrder(x) != CharOrder(y)) return false;
   }
   return true;
}

Bool IsDrive(const Str &path)
{
   Memc<DriveInfo> drives;
   GetDrives(drives);
   for(Int i = 0; i < drives.elms(); i++) if(SamePath(path, drives[i].name, false)) return true;
   return false;
}

Bool HiddenName(CChar *name)
{
   if(!name || name[0] != '.') return false;
   return name[1] && !(name[1] == '.' && !name[2]); // "." and ".." are the folders themselves
}

void Describe(FileInfo &info, const Platform::PathStatus &status, CChar *name)
{
   info.type       = status.directory ? ENTRY_DIR : ENTRY_FILE;
   info.size       = status.directory ? 0 : status.size;
   info.attributes = Byte((status.ownerWritable ? 0 : ATTR_READ_ONLY) | (HiddenName(name) ? ATTR_HIDDEN : 0));
   info.modifyTime.fromEpoch(status.modifySeconds);
}

Str WithSeparator(const Str &path)
{
   if(path.is() && IsSeparator(path[path.length() - 1])) return path;
   return path + "/";
}

Bool CreateOne(CChar *prefix) { return Platform::MakeFolder(SystemPath(Str(prefix)).data()); }

Bool IsFolder(const Str &path)
{
   FileInfo info;
   return info.get(path) && (info.type == ENTRY_DIR || info.type == ENTRY_DRIVE);
}

Bool RemoveEntry(const Str &path) { return Platform::RemoveEntry(SystemPath(path).data()); }

// The source from its position to its end; the File is closed after.
Bool CopyInto(File &out, File &source)
{
   const Bool written = source.copyTo(out) && out.flush() && out.ok();
   out.del();
   return written;
}

// Rename replaces a read-only target too, so the new file takes the target's permission bits
// first and stays read-only; it reaches the disk before its rename does.
Bool ReplaceWith(const Str &temporary, const Str &name)
{
   const Str8 from = SystemPath(temporary);
   Platform::CopyPermissions(SystemPath(name).data(), from.data());
   return Platform::SyncFile(from.data()) && RenameFile(temporary, name);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// information and enumeration

Bool FileInfo::get(const Str &path)
{
   *this = FileInfo();
   if(!path.is()) return false;
   if(IsDriveRoot(path.data()) && IsDrive(path))
   {
      type = ENTRY_DRIVE;
      return true;
   }
   Platform::PathStatus status;
   if(!Platform::StatusOf(SystemPath(path).data(), status)) return false;
   Char name[PathBufferUnits];
   Describe(*this, status, PathFileName(path.data(), name));
   return true;
}

FileFind::FileFind(const Str &path)
{
   if(!path.is()) return; // not the root: an empty name enumerates nothing
   _base   = WithSeparator(path);
   _folder = Platform::FolderOpen(SystemPath(_base).data());
   if(take()) _state = 1;
}

FileFind::~FileFind() { Platform::FolderClose(_folder); }

Bool FileFind::take()
{
   std::string entry;
   Platform::PathStatus status;
   while(Platform::FolderNext(_folder, entry, status))
   {
      if(entry == "." || entry == "..") continue;
      name = FromUTF8(entry.c_str());
      link = status.link;
      Describe(*this, status, name.data());
      return true;
   }
   return false;
}

Bool FileFind::next()
{
   switch(_state)
   {
      case 1: _state = 2; return true;
      case 2: if(take()) return true; _state = 0; return false;
      default: return false;
   }
}

Str FileFind::fullName()const { return _base + name; }

Bool FindFilesRecursive(const Str &path, FindCallback callback, Ptr user)
{
   FileFind find(path);
   while(find.next())
   {
      const Int action = callback(find, user);
      if(action == FIND_STOP) return false;
      const Bool enter = find.type == ENTRY_DIR && action == FIND_ENTER && !find.link; // a link may lead back up: endless
      if(enter && !FindFilesRecursive(find.fullName(), callback, user)) return false;
   }
   return true;
}

// ---------------------------------------------------------------------------------------------
// creating, removing, renaming

Bool CreateDirectories(const Str &path)
{
   if(!path.is()) return true;
   FileInfo info;
   if(info.get(path)) return info.type != ENTRY_FILE;

   Char prefix[PathBufferUnits];
   Bool created = false;
   Int  i = 0;
   for(; i < path.length() && i < PathBufferUnits - 1; i++)
   {
      const Char c = path[i];
      if(IsSeparator(c) && i && prefix[i - 1] != ':')
      {
         prefix[i] = 0;
         created = CreateOne(prefix);
      }
      prefix[i] = c;
   }
   if(i == path.length() && !IsSeparator(path[i - 1]) && path[i - 1] != ':')
   {
      prefix[i] = 0;
      created = CreateOne(prefix);
   }
   return created || IsFolder(path);
}

Bool RemoveDirectoryTree(const Str &path)
{
   if(!path.is()) return false;
   const Str8 system = SystemPath(path);
   Platform::PathStatus status;
   if(Platform::StatusOf(system.data(), status) && status.link) return Platform::RemoveEntry(system.data()); // never entered
   Bool all = true;
   {
      FileFind find(path);
      while(find.next())
      {
         const Str entry   = find.fullName();
         const Bool folder = find.type == ENTRY_DIR && !find.link;
         if(!(folder ? RemoveDirectoryTree(entry) : RemoveEntry(entry))) all = false;
      }
   }
   return all && Platform::RemoveFolder(system.data());
}

Bool CreatePrivateDirectory(const Str &path) { return path.is() && Platform::MakePrivateFolder(SystemPath(path).data()); }

Bool RemoveEmptyDirectory(const Str &path) { return path.is() && Platform::RemoveFolder(SystemPath(path).data()); }

Bool IsPlainFile(const Str &path)
{
   Platform::PathStatus status;
   return path.is() && Platform::StatusOf(SystemPath(path).data(), status) && !status.link && !status.directory;
}

Bool IsFolderItself(const Str &path)
{
   Platform::PathStatus status;
   return path.is() && Platform::StatusOf(SystemPath(path).data(), status) && !status.link && status.directory;
}

// unlink never follows a link and never removes a folder, so a swap after the check removes at
// worst the entry that was swapped in, never what it points at
Bool DeletePlainFile(const Str &path) { return IsPlainFile(path) && RemoveEntry(path); }

// Nothing to do only for the very same name: on a case-sensitive file system "A/x" and "a/x"
// are different files, and a case-only change of the last component is a real rename.
Bool RenameFile(const Str &from, const Str &to)
{
   const Str source = MakeFullPath(from, BASE_CURRENT_DIR);
   const Str target = MakeFullPath(to, BASE_CURRENT_DIR);
   if(SamePath(source, target, true)) return true;
   return Platform::MovePath(SystemPath(source).data(), SystemPath(target).data());
}

Str MakeUniqueFileName(const Str &base, const Str &extension)
{
   for(Int n = 0; n <= LastUniqueNumber; n++)
   {
      Str candidate = base + n;
      if(extension.is())
      {
         candidate += '.';
         candidate += extension;
      }
      if(!FileExists(candidate)) return candidate;
   }
   return Str();
}

Bool SetFileModifyTime(const Str &path, const DateTime &utc)
{
   return path.is() && Platform::SetModifySeconds(SystemPath(path).data(), utc.epoch());
}

UInt GetDrives(MemPtr<DriveInfo> drives)
{
   drives.clear();
   DriveInfo &root = drives.New();
   root.type = 1;
   root.name = "/";
   return 1;
}

// ---------------------------------------------------------------------------------------------
// existence

Bool FileExists(const Str &path) { return path.is() && Platform::PathExists(SystemPath(path).data()); }

Bool FileOrPakExists(const Str &name)
{
   if(!name.is()) return false;
   if(!FullPath(name.data()) && FindInPakSet(name)) return true;
   if(FileExists(name)) return true;
   const Str underDataPath = InDataPath(name);
   return underDataPath.is() && FileExists(underDataPath);
}

// ---------------------------------------------------------------------------------------------
// replacing

Str ProcessOverwriteSuffix() { return Str("@new-") + UInt(Platform::CurrentProcessId()); }

// The target is replaced only by a rename of a complete, synced temporary, so a failure or a
// crash at any point leaves either the old file or the new one.
Bool SafeOverwrite(File &source, const Str &name, const DateTime *modifyTime, Cipher *cipher, const Str &suffix)
{
   if(!name.is()) return false;
   const Str temporary = name + suffix;
   File out;
   if(!out.write(temporary, cipher)) return false; // what stands under that name is not ours to remove
   if(!CopyInto(out, source))
   {
      RemoveEntry(temporary);
      return false;
   }
   if(modifyTime) SetFileModifyTime(temporary, *modifyTime);
   if(!suffix.is() || ReplaceWith(temporary, name)) return true;
   RemoveEntry(temporary);
   return false;
}

} // namespace TG
