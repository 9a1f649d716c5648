/*
 * Splits, tests and normalizes path text, and hands files or URLs to the desktop to open. The text
 * functions accept "/" and "\" alike and look for roots first, since a root has no parent to cut
 * back to. Those taking a caller's buffer cut their result to PathBufferUnits - 1 characters plus
 * the terminator. ShellOpen sends a URL on as it stands, while a file name goes through
 * SystemPath, is made absolute and must exist before it is opened.
 */
#include "Misc/Path.h"

#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Platform/FileIO.h"
#include "Platform/Shell.h"

namespace TG {
namespace {

constexpr Int MaxPathText = PathBufferUnits - 1;

inline Bool IsSeparator(UInt c) { return c == '/' || c == '\\'; }
inline Bool IsAsciiLetter(UInt c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

template<typename C> Int TextLength(const C *t)
{
   Int n = 0;
   if(t) while(t[n]) n++;
   return n;
}

// Copies [from, from + count) into the buffer, cut to what the buffer holds, and terminates it.
template<typename C> C *CopyToBuffer(C *buffer, const C *from, Int count)
{
   if(count > MaxPathText) count = MaxPathText;
   for(Int i = 0; i < count; i++) buffer[i] = from[i];
   buffer[count] = 0;
   return buffer;
}

// Letters followed by ":"; the length of the letters and the colon, 0 when the path has none.
Int DrivePrefix(CChar *path)
{
   Int i = 0;
   while(IsAsciiLetter(path[i])) i++;
   // "C:" gives 2 and a longer name such as "data:" gives 5; a colon with no letters before it
   // gives 0.
   return i && path[i] == ':' ? i + 1 : 0;
}

// "/Volumes/Name" with at most one trailing separator.
Bool IsVolumeRoot(CChar *path)
{
   constexpr Int Word = 7; // "Volumes"
   if(!IsSeparator(path[0]) || !Starts(path + 1, "Volumes")) return false;
   CChar *name = path + 1 + Word;
   // Without this test a name that merely begins with the word, such as "/VolumesOld", would pass.
   if(!IsSeparator(*name++)) return false;
   Int n = 0;
   while(name[n] && !IsSeparator(name[n])) n++;
   if(!n) return false;
   if(!name[n]) return true;
   // name[n] is a separator here, so "/Volumes/Disk/" is a root and "/Volumes/Disk/a" is not.
   return !name[n + 1];
}

// A ".." removes the component copied before it only when that one names a folder.
Bool RemovableComponent(CChar *from, Int count)
{
   if(count == 1 && from[0] == '.') return false;
   if(count == 2 && from[0] == '.' && from[1] == '.') return false;
   return true;
}

// The system name of a file, made absolute so that it can never read as an option or an
// address, without a trailing separator; empty when the current folder is unknown.
Str8 AbsoluteSystemName(const Str &path)
{
   Str8 file = SystemPath(path);
   if(file[0] != '/')
   {
      Str8 absolute(Platform::CurrentDirectory().c_str());
      if(!absolute.is()) return Str8();
      if(absolute[absolute.length() - 1] != '/') absolute += '/';
      absolute += file;
      file.swap(absolute);
   }
   // The length test keeps the root "/" from becoming empty text.
   if(file.length() > 1 && file[file.length() - 1] == '/') file._d[--file._length] = 0;
   return file;
}

// Everything before the last "/" of an absolute name, or the root.
Str8 FolderOf(const Str8 &file)
{
   Int slash = file.length() - 1;
   while(slash > 0 && file[slash] != '/') slash--;
   Str8 folder(file);
   // "/a/b" is cut to "/a"; for "/a" the search stops at index 0, and one character is kept so
   // that the root remains.
   folder._length = slash ? slash : 1;
   folder._d[folder._length] = 0;
   return folder;
}

} // namespace

Bool IsDriveRoot(CChar *path)
{
   if(!path || !path[0]) return false;
   if(IsSeparator(path[0]) && !path[1]) return true;
   if(IsVolumeRoot(path)) return true;
   const Int drive = DrivePrefix(path);
   if(!drive) return false;
   CChar *rest = path + drive;
   return !rest[0] || (IsSeparator(rest[0]) && !rest[1]);
}

Bool FullPath(CChar *path)
{
   if(!path) return false;
   return IsSeparator(path[0]) || DrivePrefix(path) > 0;
}

// Points into path itself when no trailing separator has to go, so the result then lives only as
// long as path and the buffer stays untouched. With a trailing separator the name is copied, and a
// null buffer gives null. A root is its own name: "C:/" gives "C:".
CChar *PathFileName(CChar *path, Char *buffer)
{
   if(!path) return nullptr;
   const Int length = TextLength(path);
   if(IsDriveRoot(path))
   {
      if(!IsSeparator(path[length - 1])) return path;
      return buffer ? CopyToBuffer(buffer, path, length - 1) : nullptr;
   }
   if(!length) return nullptr;
   const Bool trailing = IsSeparator(path[length - 1]);
   const Int  end      = trailing ? length - 1 : length;
   Int start = end;
   while(start > 0 && !IsSeparator(path[start - 1])) start--;
   if(!trailing) return path + start;
   return buffer ? CopyToBuffer(buffer, path + start, end - start) : nullptr;
}

CChar *PathExtension(CChar *path, Char *buffer)
{
   const Int length = TextLength(path);
   if(!length) return nullptr;
   const Bool trailing = IsSeparator(path[length - 1]);
   const Int  end      = trailing ? length - 1 : length;
   // The search stops at a separator, so "a.b/c" has no extension. A final dot, as in "name.",
   // gives empty text and not null.
   Int dot = end - 1;
   while(dot >= 0 && path[dot] != '.' && !IsSeparator(path[dot])) dot--;
   if(dot < 0 || path[dot] != '.') return nullptr;
   if(!trailing) return path + dot + 1;
   return buffer ? CopyToBuffer(buffer, path + dot + 1, end - dot - 1) : nullptr;
}

// The buffer is cleared before path is read, so path must not be the buffer. A trailing separator
// on the input stays on the result: "a/b" gives "a", but "a/b/" gives "a/". Roots and names
// without a folder give empty text.
Char *PathDirectoryBuf(CChar *path, Char *buffer)
{
   if(!buffer) return nullptr;
   buffer[0] = 0;
   if(!path || IsDriveRoot(path)) return buffer;
   CopyToBuffer(buffer, path, TextLength(path));
   const Int  length   = TextLength(static_cast<CChar *>(buffer));
   const Bool trailing = length && IsSeparator(buffer[length - 1]);
   const Int  end      = trailing ? length - 1 : length;
   Int at = end - 1;
   while(at >= 0 && !IsSeparator(buffer[at])) at--;
   if(at < 0)                                         buffer[0] = 0;
   else if(at == 0)                                   buffer[1] = 0;
   else if(at == 1 && buffer[0] == '\\' && buffer[1] == '\\') buffer[end > 2 ? 2 : 0] = 0; // a network share's leading pair
   else                                               buffer[trailing ? at + 1 : at] = 0;
   return buffer;
}

Str PathDirectory(const Str &path)
{
   Char buffer[PathBufferUnits];
   return Str(PathDirectoryBuf(path.data(), buffer));
}

Char8 *PathFirstComponent(CChar8 *text, Char8 *buffer)
{
   if(!buffer) return nullptr;
   Int n = 0;
   if(text) while(text[n] && !IsSeparator(Byte(text[n]))) n++;
   // Null text leaves n at 0, so nothing is read from it and the buffer gets empty text.
   return CopyToBuffer(buffer, text, n);
}

// Copies components with their own separators and drops the last copied one when a ".." follows:
// "a/b/../c" grows to "a/b/", shrinks to "a/" and ends as "a/c". A leading ".." has nothing to
// remove and is kept, as is one that follows another kept "..".
Str PathNormalize(const Str &path)
{
   const Int n = path.length();
   CChar *p = path.data();
   Str out;
   out.reserve(n);
   for(Int i = 0; i < n;)
   {
      Int j = i;
      while(j < n && !IsSeparator(p[j])) j++;
      const Bool parent = j - i == 2 && p[i] == '.' && p[i + 1] == '.';
      if(parent && out.length() > 1)
      {
         // out ends with the separator of the component a ".." would remove
         Int start = out.length() - 2;
         while(start >= 0 && !IsSeparator(out[start])) start--;
         start++;
         if(RemovableComponent(out.data() + start, out.length() - 1 - start))
         {
            out._length = start;
            out._d[start] = 0;
            if(j >= n) break;
            i = j + 1;
            continue;
         }
      }
      for(Int k = i; k < j; k++) out += p[k];
      if(j < n) out += p[j];
      i = j + 1;
   }
   return out;
}

CChar8 *SkipHttpPrefix(CChar8 *text)
{
   if(!text) return nullptr;
   if(Starts(text, "http://"))  text += 7;
   if(Starts(text, "https://")) text += 8;
   return text;
}

Bool IsUrl(const Str &text)
{
   CChar *t = text.data();
   if(!t) return false;
   Int i = 0;
   while(IsAsciiLetter(t[i]) || (t[i] >= '0' && t[i] <= '9') || t[i] == '-') i++;
   // Each test runs only if the one before matched, so reading stops at the terminator. "C:/x"
   // fails for want of a second slash.
   return t[i] == ':' && t[i + 1] == '/' && t[i + 2] == '/';
}

Str8 SystemPath(const Str &path) { return ToUTF8(UnixPath(path)); }

Bool ShellOpen(const Str &path)
{
   if(!path.is()) return true;
   // URLs must be caught before AbsoluteSystemName, which would put the current folder in front of
   // them.
   if(IsUrl(path))
   {
      if(path[0] == '-') return false; // would reach the opener as an option
      return Platform::OpenWithDesktop(ToUTF8(path).data(), nullptr);
   }
   const Str8 file = AbsoluteSystemName(path);
   if(!Platform::PathExists(file.data())) return false;
   return Platform::OpenWithDesktop(file.data(), FolderOf(file).data());
}

} // namespace TG
