#pragma once
// FileText: text over a File it owns, in one of four encodings. Reading detects the encoding from
// a byte-order mark; UTF-8 without one reads as ANSI, which is Latin-1 here. Short writes clear
// the File's 'ok'; reading never fails: the end and malformed input read as 0 (or "?").
#include "File/File.h"
#include "Memory/MemPtr.h"

namespace TG {

struct Str;

enum TEXT_ENCODING : Byte {
   TEXT_ANSI,                           // one byte per character
   TEXT_UTF16,                          // little-endian units after FF FE
   TEXT_UTF8_BOM,                       // UTF-8 after EF BB BF
   TEXT_UTF8,                           // UTF-8 without a mark; never detected
};                                      // 4 and above read and write nothing

struct FileText {
   Byte encoding = TEXT_ANSI;

   FileText() = default;
   FileText(const FileText &) = delete;
   FileText &operator=(const FileText &) = delete;

   File       &file()      { return _file; }
   const File &file()const { return _file; }

   // opening
   Bool write   (const Str &name);                       // created or truncated, as File::write; ANSI
   void writeMem(Byte encoding);                         // an empty block store of 65536-byte blocks
   Bool read    (const Str &name);                       // the disk (data path too), encoding from the mark
   Bool readMem (CPtr data, Long size);                  // a borrowed block, encoding from the mark

   // writing in the current encoding
   static void putBom(File &f, Byte encoding);           // the mark of the encoding, only into an empty File
   FileText   &putChar8(Char8 c);                        // UTF-8: the byte read as Latin-1
   FileText   &putChar (Char  c);                        // UTF-8: a high surrogate waits for its pair
   FileText   &putText (const Str &text);
   FileText   &putJsonString(const Str &text);           // quoted, with JSON's escapes for quotes, backslashes and units below 32

   // reading
   Char getChar();                                       // 0 at the end and for malformed input

   Bool save(const Str &name, const Str &suffix);        // the whole File through SafeOverwrite; the position kept

private:
   void detectEncoding();                                // from the first bytes; the position after the mark
   void putUtf8       (UInt codePoint);                  // one code point, or a lone surrogate in its 3-byte form
   void flushHigh     ();                                // a waiting high surrogate that found no pair, on its own
   Char getUtf8       ();

   UShort _pendingLow  = 0;                              // reading: the second half of a decoded pair
   UShort _pendingHigh = 0;                              // writing: a high surrogate waiting for its pair
   File   _file;
};

void SplitList(const Str &text, MemPtr<Str> out);        // one element, and one more after every ","

} // namespace TG
