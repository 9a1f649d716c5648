#pragma once
// Byte builders for the game data records: the string codings of each record version, written
// from the formats themselves rather than through the engine's writers.
#include "Misc/UID.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace TG::Fixture {

struct Bytes {
   std::string b;

   Bytes &raw (const void *p, size_t n) { b.append(static_cast<const char *>(p), n); return *this; }
   Bytes &raw (const std::string &s) { b += s; return *this; }
   Bytes &u8  (unsigned v) { b.push_back(char(v)); return *this; }
   Bytes &u16 (unsigned v) { u8(v & 0xFF); return u8((v >> 8) & 0xFF); }
   Bytes &u32 (uint32_t v) { for(int i = 0; i < 4; i++) u8((v >> (8 * i)) & 0xFF); return *this; }
   Bytes &i32 (int32_t v) { return u32(uint32_t(v)); }
   Bytes &f32 (float f) { uint32_t v; std::memcpy(&v, &f, 4); return u32(v); }
   Bytes &uid (const UID &id) { return raw(id.b, 16); }
   Bytes &zeros(size_t n) { b.append(n, '\0'); return *this; }
   Bytes &varUInt(uint32_t v)
   {
      do { const unsigned low = v & 0x7F; v >>= 7; u8(low | (v ? 0x80 : 0)); } while(v);
      return *this;
   }
   // File::putStr of 8-bit text: a signed var-int length (sign in bit 6 of the first byte)
   Bytes &str(const std::string &s)
   {
      uint32_t m = uint32_t(s.size());
      u8((m & 0x3F) | (m >> 6 ? 0x80 : 0));
      for(m >>= 6; m; ) { const unsigned low = m & 0x7F; m >>= 7; u8(low | (m ? 0x80 : 0)); }
      return raw(s);
   }
   // the older coding: a positive byte count stored minus one with bit 6 set
   Bytes &strLegacy(const std::string &s)
   {
      if(s.empty()) return u8(0);
      const uint32_t m = uint32_t(s.size() - 1);
      u8(0x40 | (m & 0x3F) | (m >> 6 ? 0x80 : 0));
      if(m >> 6) u8(m >> 6);
      return raw(s);
   }
   Bytes &fc  (const std::string &s) { u32(uint32_t(s.size())); return raw(s); }            // FC, 8-bit units
   Bytes &r8  (const std::string &s) { u32(uint32_t(s.size())); raw(s); return u8(0); }     // length, bytes, stored zero
   Bytes &r16 (const std::string &s) { u32(uint32_t(s.size())); for(char c : s) u16(unsigned(Byte(c))); return u16(0); }
   Bytes &field(const std::string &s, size_t n) { std::string f = s.substr(0, n); f.resize(n, '\0'); return raw(f); }
   Bytes &t256(const std::string &s) { return field(s, 256); }
   Bytes &id16(const UID &id)
   {
      int n = 16;
      while(n && !id.b[n - 1]) n--;
      u8(unsigned(n));
      return raw(id.b, size_t(n));
   }
};

inline UID IdOf(uint32_t w0, uint32_t w1 = 0, uint32_t w2 = 0, uint32_t w3 = 0)
{
   UID id;
   id.setWord(0, w0); id.setWord(1, w1); id.setWord(2, w2); id.setWord(3, w3);
   return id;
}

} // namespace TG::Fixture
