/*
 * Scans a tree of shader sources line by line and records, as "buffer/constant" entries, the
 * constants that get a value between a BUFFER or BUFFER_I opening and its BUFFER_END. A question
 * enters through declaresInit, which runs setup when nothing has been scanned yet; setup walks the
 * folders, parses the sources found there and publishes the list by setting initialized last. The
 * helpers work on a Line, a pointer and length into the file's own buffer, which they blank or
 * narrow in place instead of copying. The parsing is purely textual: macros are not expanded and
 * includes are not followed.
 */
#include "Graphics/Shader/ShaderDefaultsCheck.h"

#include "File/File.h"
#include "File/FileSystem.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

#include <cstring>

namespace TG {

std::atomic<Bool> ShaderDefaultsCheck::initialized{false};
Bool              ShaderDefaultsCheck::enabled = false;
SyncLock          ShaderDefaultsCheck::lock;
Memc<Str8>        ShaderDefaultsCheck::declared;
Int               ShaderDefaultsCheck::count = 0;

namespace {

struct Line {                              // one line of a source, cut out of the file's buffer
   Char8 *text;
   Int    length;
};

Bool Blank(const Char8 c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
Bool SpaceOrTab(const Char8 c) { return c == ' ' || c == '\t'; }

// A Line has no terminator of its own, so the bound i + n <= length is what keeps the comparison
// inside it.
Int Find(const Line &line, CChar8 *word, const Int from = 0)
{
   const Int n = Int(std::strlen(word));
   for(Int i = from; i + n <= line.length; i++)
      if(!std::memcmp(line.text + i, word, size_t(n))) return i;
   return -1;
}

// Comments become spaces, so that positions keep their meaning; a block comment goes on into the
// next lines until it is closed.
void RemoveComments(Line &line, Bool &inBlock)
{
   Char8 *const t = line.text;
   for(Int i = 0; i < line.length; i++)
   {
      const Bool pair = i + 1 < line.length;
      if(inBlock)
      {
         if(pair && t[i] == '*' && t[i + 1] == '/')
         {
            t[i] = t[i + 1] = ' ';
            i++;
            inBlock = false;
         }
         else t[i] = ' ';
      }
      else if(pair && t[i] == '/' && t[i + 1] == '*')
      {
         t[i] = t[i + 1] = ' ';
         i++;
         inBlock = true;
      }
      else if(pair && t[i] == '/' && t[i + 1] == '/')
      {
         line.length = i;
         return;
      }
   }
}

void Trim(Line &line)
{
   while(line.length && Blank(line.text[0])) { line.text++; line.length--; }
   while(line.length && Blank(line.text[line.length - 1])) line.length--;
}

// The name a BUFFER_I( or BUFFER( declaration gives, BUFFER_I( first; empty when there is none.
Str8 BufferName(const Line &line)
{
   // "BUFFER_I(Camera, 3)" gives "Camera": the name runs from the bracket to the first comma or
   // closing bracket, without the blanks around it.
   Int at = Find(line, "BUFFER_I(");
   if(at < 0) at = Find(line, "BUFFER(");
   if(at < 0) return Str8();
   // This search for the bracket needs no bound, because the word found at this position ends in
   // one.
   Int start = at;
   while(line.text[start] != '(') start++;
   start++;
   while(start < line.length && SpaceOrTab(line.text[start])) start++;
   Int end = start;
   while(end < line.length && line.text[end] != ',' && line.text[end] != ')') end++;
   while(end > start && SpaceOrTab(line.text[end - 1])) end--;
   Str8 name;
   for(Int i = start; i < end; i++) name += line.text[i];
   return name;
}

// The first '=' that assigns: not part of "==", "!=", "<=" or ">="; -1 when there is none.
Int AssignmentAt(const Line &line)
{
   for(Int i = 0; i < line.length; i++)
   {
      if(line.text[i] != '=') continue;
      // In "a == b" the first '=' is skipped here for the one after it, and the second by the next
      // test for the one before it.
      if(i + 1 < line.length && line.text[i + 1] == '=') continue;
      if(i > 0 && std::strchr("=!<>", line.text[i - 1])) continue;
      return i;
   }
   return -1;
}

Bool AsciiLetter(const Char8 c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

Bool Identifier(CChar8 *t, const Int n)
{
   if(n <= 0 || !(AsciiLetter(t[0]) || t[0] == '_')) return false;
   for(Int i = 1; i < n; i++)
      if(!(AsciiLetter(t[i]) || (t[i] >= '0' && t[i] <= '9') || t[i] == '_')) return false;
   return true;
}

// The constant a declaration "type name[n] = value" assigns: the last word before the '=' and its
// subscript; empty when that word is no identifier.
Str8 AssignedName(const Line &line, const Int assignment)
{
   // For "Vec4 Tint[2] = ..." the end moves back from the '=' to the '[', and the walk to the left
   // then stops at the blank before "Tint".
   Int end = assignment;
   for(Int i = 0; i < end; i++)
      if(line.text[i] == '[') { end = i; break; }
   while(end > 0 && SpaceOrTab(line.text[end - 1])) end--;
   Int start = end;
   while(start > 0 && !std::strchr(" \t*&", line.text[start - 1])) start--;
   if(!Identifier(line.text + start, end - start)) return Str8();
   Str8 name;
   for(Int i = start; i < end; i++) name += line.text[i];
   return name;
}

Str8 Entry(const Str8 &buffer, const Str8 &constant)
{
   Str8 entry = buffer;
   entry += '/';
   entry += constant;
   return entry;
}

void Record(const Str8 &entry)
{
   // A pair that occurs in several sources is kept once, so count stays equal to the number of
   // entries in declared.
   for(Int i = 0; i < ShaderDefaultsCheck::declared.elms(); i++)
      if(Compare(ShaderDefaultsCheck::declared[i], entry) == 0) return;
   ShaderDefaultsCheck::declared.add(entry);
   ShaderDefaultsCheck::count++;
}

// The match is case-sensitive and on the ending only: "a.h" and "b.cpp" pass, "c.hlsl" does not.
Bool SourceFile(const Str &name)
{
   const Int n = name.length();
   return (n >= 2 && name[n - 2] == '.' && name[n - 1] == 'h')
       || (n >= 4 && name[n - 4] == '.' && name[n - 3] == 'c' && name[n - 2] == 'p' && name[n - 1] == 'p');
}

Int ScanEntry(FileFind &entry, const Ptr files)
{
   if(entry.type == ENTRY_FILE && SourceFile(entry.name))
   {
      ShaderDefaultsCheck::parseSource(entry.fullName());
      // Counts matching files, including those that yield no entry, so that setup can tell an
      // absent folder from sources without initializers.
      ++*static_cast<Int *>(files);
   }
   return FIND_ENTER;
}

Int Scan(const Str &folder)
{
   Int files = 0;
   FindFilesRecursive(folder, ScanEntry, &files);
   return files;
}

} // namespace

void ShaderDefaultsCheck::parseSource(const Str &path)
{
   File f;
   if(f.readStd(path)) parseFile(f);
}

void ShaderDefaultsCheck::parseFile(File &f)
{
   // The buffer gets one byte more than the file, and that sum must still fit an Int.
   if(f.size() > INT_MAX_ - 1) return;
   f.setPos(0);
   Mems<Char8> text;
   text.setNumDiscard(Int(f.size()) + 1);
   if(!f.get(text.data(), Int(f.size()))) return;
   text[text.elms() - 1] = 0;

   Str8 buffer;                            // the current buffer's name; empty outside one
   Bool inBlockComment = false;
   for(Int start = 0; start < text.elms() - 1;)
   {
      Int end = start;
      while(end < text.elms() - 1 && text[end] != '\n') end++;
      Line line{text.data() + start, end - start};
      start = end + 1;

      // Comments go first, so that a commented-out BUFFER_END or assignment is not taken for a
      // real one, and a line with nothing but a comment trims to empty.
      RemoveComments(line, inBlockComment);
      Trim(line);
      if(!line.length) continue;
      if(Find(line, "BUFFER_END") >= 0)
      {
         buffer.clear();
         continue;
      }
      if(Str8 name = BufferName(line); name.is())
      {
         buffer = name;
         continue;
      }
      // Preprocessor lines are passed over inside a buffer too, so an '=' in a #define records
      // nothing.
      if(!buffer.is() || line.text[0] == '#') continue;
      const Int assignment = AssignmentAt(line);
      if(assignment < 0) continue;
      const Str8 constant = AssignedName(line, assignment);
      if(constant.is()) Record(Entry(buffer, constant));
   }
}

void ShaderDefaultsCheck::setup()
{
   ScopedSyncLock hold(lock);
   // Several threads can find the flag unset and queue for the lock; those that come later leave
   // here. The lock already orders this read, so relaxed is enough.
   if(initialized.load(std::memory_order_relaxed)) return;
   const char *const switchText = Platform::GetEnv("TG_SHADER_DEFAULTS_CHECK");
   // Only the exact text "0" turns the check off; an unset variable or any other value leaves it
   // on.
   enabled = !switchText || std::strcmp(switchText, "0") != 0;
   if(!enabled)
   {
      LogLine("[ShaderDefaultsCheck] disabled via TG_SHADER_DEFAULTS_CHECK=0");
      initialized.store(true, std::memory_order_release);
      return;
   }
   declared.clear();
   count = 0;
   const Str dir = ShaderSourceFolder();
   Int files = Scan(dir);
   // The fixed relative folders are tried one after the other, and only while no source has been
   // found.
   if(!files) files = Scan("Engine/Source/Shaders");
   if(!files) files = Scan("Source/Shaders");
   LogLine(Str(u"[ShaderDefaultsCheck] enabled \u2014 files=") + files + " parsed_inits=" + count + " dir=" + dir);
   // The release store pairs with the acquire load in declaresInit: a thread that sees true also
   // sees enabled and the finished list.
   initialized.store(true, std::memory_order_release);
}

Bool ShaderDefaultsCheck::declaresInit(const Str8 &buffer, const Str8 &constant)
{
   if(!initialized.load(std::memory_order_acquire)) setup();
   if(!enabled) return false;
   const Str8 entry = Entry(buffer, constant);
   // Read without the lock, which holds only as long as nothing adds entries after the set-up.
   for(Int i = 0; i < declared.elms(); i++)
      if(Compare(declared[i], entry) == 0) return true;
   return false;
}

} // namespace TG
