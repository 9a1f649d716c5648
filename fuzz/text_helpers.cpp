// The interface's text helpers over any bytes as UTF-8: BuildBidiRuns in each direction must cover
// every byte once, in runs of increasing logical order within a level; the direction, case, break
// and cluster tests walk the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "RmlUi/Font/HarfBuzzCache.h"
#include "RmlUi/Font/TextHelpers.h"

namespace {

void checkCoverage(const Rml::StringView text, const std::vector<TG::BidiRun> &runs)
{
   std::vector<bool> covered(text.size());
   for(const TG::BidiRun &run : runs)
   {
      if(run.start < 0 || run.start >= run.end || size_t(run.end) > text.size()) std::abort();
      for(int32_t i = run.start; i < run.end; ++i)
      {
         if(covered[size_t(i)]) std::abort();
         covered[size_t(i)] = true;
      }
   }
   for(const bool c : covered)
      if(!c) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   const char *const begin = reinterpret_cast<const char *>(data);
   const Rml::StringView text(begin, begin + size);
   std::vector<TG::BidiRun> runs;
   for(const uint8_t direction : {TG::TEXT_AUTO, TG::TEXT_LTR, TG::TEXT_RTL})
   {
      const uint8_t result = TG::BuildBidiRuns(text, direction, runs);
      if(result != TG::TEXT_LTR && result != TG::TEXT_RTL) std::abort();
      checkCoverage(text, runs);
   }
   if(TG::FirstStrongDirection(text) > TG::TEXT_RTL) std::abort();
   TG::IsNumberOnlyText(text);
   TG::ContainsRightToLeft(text);
   TG::NeedsComplexShaping(text);

   Rml::String cased;
   Rml::Character previous = Rml::Character::Null;
   for(const char *p = text.begin(); p < text.end(); ++p)
   {
      const Rml::Character c = Rml::StringUtilities::ToCharacter(p, text.end());
      TG::AppendUpperCase(cased, c);
      TG::AppendLowerCase(cased, c);
      TG::CanBreakBetweenCJK(previous, c);
      TG::JoinsCluster(previous, c);
      TG::ExtendsCluster(c);
      TG::IsScriptWithoutSpaces(c);
      TG::IsComplexScriptCharacter(c);
      previous = c;
   }
   return 0;
}
