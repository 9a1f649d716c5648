#include "File/PakSetLookup.h"

namespace TG {

Bool FindInPakSet(const Str &, PakSetHit *hit)
{
   if(hit) *hit = {};
   return false;
}

Bool OpenPakSetHit(File &, const PakSetHit &, Cipher *, Bool *processed, Bool)
{
   if(processed) *processed = false;
   return false;
}

} // namespace TG
