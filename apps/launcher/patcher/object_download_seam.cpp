/*
 * Hashes a buffer with SHA-256 and writes a 32-byte digest as 64 lowercase hex characters, high
 * half of each byte first.
 */
#include "patcher/object_download.h"

#include "Misc/Hash.h"

#include <climits>

std::string digestToHex(const unsigned char digest[32])
{
   static const char Digits[] = "0123456789abcdef";
   std::string hex;
   for(int i = 0; i < 32; i++)
   {
      hex += Digits[digest[i] >> 4];
      hex += Digits[digest[i] & 15];
   }
   return hex;
}

std::string sha256Hex(const void *data, const std::size_t size)
{
   TG::SHA256 hash;
   const char *at = static_cast<const char *>(data);
   for(std::size_t left = size; left > 0;)
   {
      // TG::Int bounds one update, so a longer buffer goes in several pieces.
      const std::size_t n = left < std::size_t(INT_MAX) ? left : std::size_t(INT_MAX);
      hash.update(at, TG::Int(n));
      at += n;
      left -= n;
   }
   return digestToHex(hash.finish());
}
