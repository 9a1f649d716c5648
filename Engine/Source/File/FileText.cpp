#include "File/FileText.h"

#include "File/FileSystem.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <new>

namespace TG {
namespace {

constexpr Int TextBlock   = 65536;          // bytes of the block store and of putText's staging buffer
constexpr Int StagingFull = TextBlock - 4;  // room left for one more UTF-8 sequence

inline Bool IsHigh(UInt c) { return c >= 0xD800 && c < 0xDC00; }
inline Bool IsLow (UInt c) { return c >= 0xDC00 && c < 0xE000; }
inline UInt Joined(UInt high, UInt low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }
inline Bool IsUtf8(Byte encoding) { return encoding == TEXT_UTF8_BOM || encoding == TEXT_UTF8; }


inline Bool IsContinuation(UInt b) { return (b & 0xC0) == 0x80; }

} // namespace

// ---------------------------------------------------------------------------------------------
// opening

Bool FileText::write(const Str &name)
{
   encoding     = TEXT_ANSI;
   _pendingLow  = 0;
   _pendingHigh = 0;
   return _file.write(name);
}

void FileText::writeMem(Byte textEncoding)
{
   _file.writeMemBlocks(TextBlock);
   encoding     = textEncoding;
   _pendingLow  = 0;
   _pendingHigh = 0;
}

Bool FileText::read(const Str &name)
{
   if(!_file.readStd(name))
   {
      encoding    = TEXT_ANSI;
      _pendingLow = _pendingHigh = 0;
      return false;
   }
   detectEncoding();
   return true;
}

Bool FileText::readMem(CPtr data, Long size)
{
   _file.~File(); // a borrowed block is only ever made by construction
   new(&_file) File(data, size);
   detectEncoding();
   return _file.kind() == FILE_MEM;
}

// FF FE and EF BB BF are marks; anything else, EF BB alone too, is ANSI text from the start.
void FileText::detectEncoding()
{
   encoding     = TEXT_ANSI;
   _pendingLow  = 0;
   _pendingHigh = 0;
   if(_file.size() < 2) return;
   Byte mark[3] = {};
   const Int got = _file.readBytes(mark, 3);
   if(mark[0] == 0xFF && mark[1] == 0xFE)
   {
      encoding = TEXT_UTF16;
      _file.setPos(2);
      return;
   }
   if(got == 3 && mark[0] == 0xEF && mark[1] == 0xBB && mark[2] == 0xBF)
   {
      encoding = TEXT_UTF8_BOM;
      return;
   }
   _file.setPos(0);
}

// ---------------------------------------------------------------------------------------------
// writing

void FileText::putBom(File &f, Byte textEncoding)
{
   static constexpr Byte Utf16Mark[] = {0xFF, 0xFE};
   static constexpr Byte Utf8Mark [] = {0xEF, 0xBB, 0xBF};
   if(f.size()) return;
   if(textEncoding == TEXT_UTF16)    f.put(Utf16Mark, 2);
   if(textEncoding == TEXT_UTF8_BOM) f.put(Utf8Mark, 3);
}

void FileText::putUtf8(UInt codePoint)
{
   Byte bytes[4];
   _file.put(bytes, UTF8Bytes(codePoint, bytes));
}

void FileText::flushHigh()
{
   if(!_pendingHigh) return;
   putUtf8(_pendingHigh);
   _pendingHigh = 0;
}

FileText &FileText::putChar8(Char8 c)
{
   const Byte b = Byte(c);
   switch(encoding)
   {
      case TEXT_ANSI : _file.put(&b, 1); break;
      case TEXT_UTF16: _file.putU16(b); break;
      case TEXT_UTF8_BOM:
      case TEXT_UTF8 : flushHigh(); putUtf8(b); break;
      default: break;
   }
   return *this;
}

// A high surrogate waits for the next unit. One that does not complete the pair is written on its
// own in the 3-byte form, and the unit goes on normally: no unit is lost.
FileText &FileText::putChar(Char c)
{
   switch(encoding)
   {
      case TEXT_ANSI : { const Byte b = Byte(c); _file.put(&b, 1); } break;
      case TEXT_UTF16: _file.putU16(c); break;
      case TEXT_UTF8_BOM:
      case TEXT_UTF8 :
         if(_pendingHigh && IsLow(c))
         {
            putUtf8(Joined(_pendingHigh, c));
            _pendingHigh = 0;
            break;
         }
         flushHigh();
         if(IsHigh(c)) _pendingHigh = c;
         else          putUtf8(c);
         break;
      default: break;
   }
   return *this;
}

FileText &FileText::putText(const Str &text)
{
   const Int n = text.length();
   if(!n || encoding > TEXT_UTF8) return *this;
   if(encoding == TEXT_UTF16)
   {
      _file.put(text.data(), n * Int(sizeof(Char))); // little-endian units, as the platform keeps them
      return *this;
   }
   Int i = 0;
   if(IsUtf8(encoding) && _pendingHigh) putChar(text[i++]);
   Byte staging[TextBlock];
   Int  used = 0;
   for(; i < n; i++)
   {
      UInt c = text[i];
      if(encoding == TEXT_ANSI) staging[used++] = Byte(c);
      else
      {
         if(IsHigh(c) && IsLow(text[i + 1])) c = Joined(c, text[++i]); // a lone one keeps its own form
         used += UTF8Bytes(c, staging + used);
      }
      if(used > StagingFull)
      {
         _file.put(staging, used);
         used = 0;
      }
   }
   _file.put(staging, used);
   return *this;
}

// Units from 32 up go through putChar, so a surrogate pair still joins around the escapes.
FileText &FileText::putJsonString(const Str &text)
{
   static constexpr Char8 Hex[] = "0123456789abcdef";
   putChar8('"');
   for(Int i = 0; i < text.length(); i++)
   {
      const Char c = text[i];
      switch(c)
      {
         case '\b': putChar8('\\').putChar8('b'); break;
         case '\t': putChar8('\\').putChar8('t'); break;
         case '\n': putChar8('\\').putChar8('n'); break;
         case '\f': putChar8('\\').putChar8('f'); break;
         case '\r': putChar8('\\').putChar8('r'); break;
         case '"' : putChar8('\\').putChar8('"'); break;
         case '\\': putChar8('\\').putChar8('\\'); break;
         default:
            if(c < 32) putChar8('\\').putChar8('u').putChar8('0').putChar8('0').putChar8(Hex[c >> 4]).putChar8(Hex[c & 15]);
            else       putChar(c);
            break;
      }
   }
   putChar8('"');
   return *this;
}

// ---------------------------------------------------------------------------------------------
// reading

Char FileText::getChar()
{
   switch(encoding)
   {
      case TEXT_ANSI : return _file.getByte(); // Latin-1: every byte is the unit of its value
      case TEXT_UTF16: return _file.getUShort();
      case TEXT_UTF8_BOM:
      case TEXT_UTF8 : return getUtf8();
      default: return 0;
   }
}

Char FileText::getUtf8()
{
   if(_pendingLow)
   {
      const Char low = _pendingLow;
      _pendingLow = 0;
      return low;
   }
   const UInt b = _file.getByte();
   if(b < 0x80) return Char(b);
   if(!(b & 0x40)) return 0; // a stray continuation byte
   const UInt c1 = _file.getByte();
   if(!IsContinuation(c1)) return 0;
   if(!(b & 0x20)) return Char(((b & 0x1F) << 6) | (c1 & 0x3F));
   const UInt c2 = _file.getByte();
   if(!IsContinuation(c2)) return 0;
   if(!(b & 0x10)) return Char(((b & 0x0F) << 12) | ((c1 & 0x3F) << 6) | (c2 & 0x3F));
   const UInt c3 = _file.getByte();
   if(!IsContinuation(c3)) return 0;
   if(b & 0x08) return '?';
   const UInt cp = ((b & 7) << 18) | ((c1 & 0x3F) << 12) | ((c2 & 0x3F) << 6) | (c3 & 0x3F);
   if(cp <= 0xFFFF) return Char(cp);
   if(cp > 0x10FFFF) return '?';
   _pendingLow = UShort(0xDC00 + ((cp - 0x10000) & 0x3FF));
   return Char(0xD800 + ((cp - 0x10000) >> 10));
}

// ---------------------------------------------------------------------------------------------

Bool FileText::save(const Str &name, const Str &suffix)
{
   const Long at = _file.pos();
   const Bool saved = _file.setPos(0) && SafeOverwrite(_file, name, nullptr, nullptr, suffix);
   _file.setPos(at);
   return saved;
}

void SplitList(const Str &text, MemPtr<Str> out)
{
   out.clear();
   Str *element = &out.New();
   for(Int i = 0; i < text.length(); i++)
   {
      const Char c = text[i];
      if(c == ',') element = &out.New(); // earlier elements may move; only the newest is kept
      else         *element += c;
   }
}

} // namespace TG
