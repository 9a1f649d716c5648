/*
 * Turns the catalogue of shader variant dimensions into a log report, one line per group with the
 * product of its value counts. LogShaderPermutations takes the catalogue's lock, finds the
 * distinct groups and has LogGroup rescan the whole list for each of them, so a group's entries
 * need not be adjacent.
 */
#include "Graphics/Shader/ShaderPermutations.h"

#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Platform/Platform.h"

namespace TG {

ShaderPermCatalog ShaderPerms;

namespace {

// Groups in the order they first appear in the catalogue.
void DistinctGroups(const Memc<ShaderPermDimension> &dimensions, Memc<Str8> &groups)
{
   for(Int i = 0; i < dimensions.elms(); i++)
   {
      Bool known = false;
      for(Int g = 0; g < groups.elms() && !known; g++) known = Compare(groups[g], dimensions[i].group) == 0;
      if(!known) groups.add(dimensions[i].group);
   }
}

void LogGroup(const Memc<ShaderPermDimension> &dimensions, const Str8 &group)
{
   constexpr ULong Limit = 1ull << 32;
   Str  line = Str("  ") + Str(group) + ":";
   ULong product  = 1;
   Bool  overflow = false;
   for(Int i = 0; i < dimensions.elms(); i++)
   {
      const ShaderPermDimension &d = dimensions[i];
      if(Compare(d.group, group) != 0) continue;
      line += ' ';
      line += d.name;
      line += '=';
      line += d.values;
      const ULong factor = d.values > 1 ? ULong(d.values) : 1;
      if(overflow) continue;
      // Dividing first keeps the test itself from overflowing. A product of 2^31 times 2 is let
      // through as exactly 2^32, while 2^31 times 3 is not, because 2^32 / 3 is below 2^31.
      if(Limit / factor < product) overflow = true; // the product stays as it was
      else                         product *= factor;
   }
   if(overflow) line += " -> 2^32+ variants (overflow)";
   else
   {
      line += " -> ";
      line += product;
      line += " variants";
   }
   LogLine(line);
}

} // namespace

void LogShaderPermutations()
{
   const char *const switchText = Platform::GetEnv("TG_PERM_LOG");
   // Set but empty still switches the report on, since only a leading '0' turns it off.
   if(!switchText || switchText[0] == '0') return;
   ScopedSyncLock hold(ShaderPerms.lock);
   if(!ShaderPerms.newEntries) return;
   // Cleared before the empty check, so an empty catalogue is reported once too, not on every
   // call.
   ShaderPerms.newEntries = false;
   const Memc<ShaderPermDimension> &dimensions = ShaderPerms.dimensions;
   if(!dimensions.elms())
   {
      LogLine("[ShaderPerm] (no dimensions recorded)");
      return;
   }
   Memc<Str8> groups;
   DistinctGroups(dimensions, groups);
   LogLine(Str("[ShaderPerm] dimension catalog: ") + groups.elms() + " group(s), " + dimensions.elms() + " total entries");
   for(Int g = 0; g < groups.elms(); g++) LogGroup(dimensions, groups[g]);
}

} // namespace TG
