/*
 * Builds three tables over the 65536 UTF-16 units, asking the C library's C.UTF-8 locale about
 * each unit, or using plain ASCII arithmetic when that locale cannot be made; the return value
 * tells which of the two filled them.
 */
#include "Platform/Unicode.h"

#include <locale.h>
#include <wctype.h>

namespace TG::Platform {
namespace {

void FillAscii(char16_t *lower, char16_t *upper, bool *letter)
{
   for(std::uint32_t c = 0; c < 65536; c++)
   {
      const bool up = c >= 'A' && c <= 'Z', low = c >= 'a' && c <= 'z';
      lower [c] = char16_t(up  ? c + 32 : c);
      upper [c] = char16_t(low ? c - 32 : c);
      letter[c] = up || low;
   }
}

// The cast would cut a result above 0xFFFF to its low 16 bits, an unrelated character, so c stays.
char16_t InPlane(wint_t mapped, std::uint32_t c) { return char16_t(mapped <= 0xFFFF ? mapped : c); }

} // namespace

bool FillUnicodeCharData(char16_t *lower, char16_t *upper, bool *letter)
{
   // A private locale object: the process locale (the user's) is neither read nor changed.
   const locale_t neutral = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
   if(!neutral)
   {
      FillAscii(lower, upper, letter);
      return false;
   }
   for(std::uint32_t c = 0; c < 65536; c++)
   {
      lower [c] = InPlane(towlower_l(wint_t(c), neutral), c);
      upper [c] = InPlane(towupper_l(wint_t(c), neutral), c);
      letter[c] = iswalpha_l(wint_t(c), neutral) != 0;
   }
   freelocale(neutral);
   return true;
}

} // namespace TG::Platform
