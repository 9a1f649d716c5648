#pragma once
// Pure functions on path texts, and handing a path or address to the desktop.
// "/" and "\\" are both separators; fixed words compare case-insensitively. A function that
// returns a component points into the given path when it can, otherwise it copies into the
// caller's buffer of PathBufferUnits units (at most PathBufferUnits - 1 of text).
#include "Misc/Base.h"

namespace TG {

struct Str;
struct Str8;

constexpr Int PathBufferUnits = 1024;

Bool   IsDriveRoot       (CChar *path);                              // "/", "C:", "C:/", "/Volumes/Disk" with at most a trailing separator
Bool   FullPath          (CChar *path);                              // begins with a separator, or with letters and ":"
CChar *PathFileName      (CChar *path, Char *buffer = nullptr);      // the last component; null for null or empty
CChar *PathExtension     (CChar *path, Char *buffer = nullptr);      // after the last "." of the last component; null without one
Char  *PathDirectoryBuf  (CChar *path, Char *buffer);                // the directory part: a/b gives a, a/b/ gives a/
Str    PathDirectory     (const Str &path);
Char8 *PathFirstComponent(CChar8 *text, Char8 *buffer);              // up to the first separator
Str    PathNormalize     (const Str &path);                          // ".." components resolved
CChar8*SkipHttpPrefix    (CChar8 *text);                             // after "http://", then after "https://"
Bool   IsUrl             (const Str &text);                          // letters, digits or "-", then "://"
Str8   SystemPath        (const Str &path);                          // the name the system takes: UTF-8, "\\" turned into "/"
Bool   ShellOpen         (const Str &path);                          // true once the desktop's opener started; empty path: true, nothing started

} // namespace TG
