#pragma once
// The render-graph profile report's text: one line of JSON with a fixed key order, built in memory
// before anything is saved. Values go through a staging buffer in front of an in-memory UTF-8
// FileText; texts that need escaping or are not plain ASCII take FileText's JSON-string writer.
#include "File/FileText.h"
#include "Misc/Base.h"
#include "Misc/Str.h"

#include <cstring>

namespace TG {

struct ProfileFrame;

struct ProfileReportText {
   ProfileReportText();                    // an empty in-memory UTF-8 text without a byte-order mark

   // structure: a key or an element opens with a comma unless it is the first in its object or array
   template<Int N> ProfileReportText &key(const Char8 (&name)[N]) { comma(); raw("\"", 1); raw(name, N - 1); raw("\":", 2); return *this; }
   ProfileReportText &element() { comma(); return *this; }
   ProfileReportText &open (Char8 bracket) { raw(&bracket, 1); return *this; } // '{' or '['
   ProfileReportText &close(Char8 bracket) { raw(&bracket, 1); return *this; } // '}' or ']'

   // values
   ProfileReportText &putJsonText(CChar8 *text, Int length); // UTF-8 kept as it is, other bytes as Latin-1; null as ""
   ProfileReportText &putJsonText(CChar8 *text) { return putJsonText(text, text ? Int(std::strlen(text)) : 0); }
   ProfileReportText &putJsonText(const Str8 &text) { return putJsonText(text.data(), text.length()); }
   ProfileReportText &putBool    (Bool value);
   ProfileReportText &putInt     (Long value);       // clamped into signed 32 bits
   ProfileReportText &putCount   (UInt value);       // a count written as a signed 32-bit int, at most 2147483647
   ProfileReportText &putU64     (ULong value);
   ProfileReportText &putReal    (Dbl value);        // nine decimals, half away from zero; non-finite as 0.000000000

   FileText &finish();                     // the staged bytes moved into the FileText
   Str8      contents();                   // the whole text so far (tests and benchmarks)

private:
   void comma() { if(_last != '{' && _last != '[') raw(",", 1); }
   void raw  (CChar8 *bytes, Int n)
   {
      if(_used + n > Int(sizeof(_stage))) flush();
      if(n > Int(sizeof(_stage))) { _text.file().put(bytes, n); _last = bytes[n - 1]; return; }
      std::memcpy(_stage + _used, bytes, size_t(n));
      _used += n;
      if(n) _last = bytes[n - 1];
   }
   void flush();

   FileText _text;
   Int      _used = 0;
   Char8    _last = '{';                   // the last byte written: no comma at the very start
   Char8    _stage[16384];
};

Bool ProfileFrameValid(const ProfileFrame &frame); // the frame event resolved and all six error counters 0

} // namespace TG
