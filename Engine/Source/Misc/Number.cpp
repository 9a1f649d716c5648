#include "Misc/Number.h"

namespace TG {

Char8 *UIntToText(ULong value, NumberText &buffer, Int group)
{
   Char8 *t = buffer + sizeof(buffer) - 1;
   *t = 0;
   Int digits = 0;
   do
   {
      if(group > 0 && digits && digits % group == 0) *--t = ' ';
      *--t = Char8('0' + value % 10);
      value /= 10;
      digits++;
   } while(value);
   return t;
}

Char8 *IntToText(Long value, NumberText &buffer, Int group)
{
   if(value >= 0) return UIntToText(ULong(value), buffer, group);
   Char8 *t = UIntToText(0 - ULong(value), buffer, group); // the most negative value too
   *--t = '-';
   return t;
}

} // namespace TG
