// The Downloads panel's arithmetic: the free-space rules, the tier recommendation and the tier
// summaries moved by the voice languages the player ticks.
#include "patcher/downloads_panel.h"

#include "i18n/messages.h"

#include <algorithm>

namespace {

constexpr std::int64_t LeftFree    = KeptFreeBytes;         // stays free after any choice
constexpr std::int64_t Comfortable = 10000000000;           // left over by a comfortable choice

// A negative freedPakBytes counts as not given, and freedBytes stands in.
std::int64_t Freed(const TierSummary &t) { return t.freedPakBytes >= 0 ? t.freedPakBytes : t.freedBytes; }

bool Has(const std::vector<std::string> &list, const std::string &item)
{
   return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace

bool fitsPlainly(std::int64_t free, const TierSummary &t) { return free - t.fetchSize >= LeftFree; }

// The limit itself passes: 2 GiB free, 3 GiB to fetch and 2 GiB freed leave exactly 1 GiB.
bool fitsAfterRemoving(std::int64_t free, const TierSummary &t) { return Freed(t) - t.fetchSize + free >= LeftFree; }

bool isComfortable(std::int64_t free, const TierSummary &t)
{
   return fitsPlainly(free, t) && free - t.fetchSize + t.freedBytes >= Comfortable;
}

// Searches from the start tier to the end of the list, so the tiers must be ordered from largest
// to smallest for a later one to be a step down.
TierRecommendation recommendTier(const std::vector<TierSummary> &tiers, const std::string &start, std::int64_t free)
{
   TierRecommendation r;
   if(tiers.empty()) return r;
   // A start tier not in the list leaves the search at the first entry.
   std::size_t s = 0;
   for(std::size_t i = 0; i < tiers.size(); ++i)
      if(tiers[i].tier == start)
      {
         s = i;
         break;
      }
   const auto pick = [&](auto rule, bool deleteFirst) {
      for(std::size_t i = s; i < tiers.size(); ++i)
         if(rule(free, tiers[i]))
         {
            r.name        = tiers[i].tier;
            r.lowered     = i != s;
            r.deleteFirst = deleteFirst;
            return true;
         }
      return false;
   };
   // Each rule runs over all remaining tiers before a looser one is tried, so a comfortable lower
   // tier beats a start tier that only fits plainly. With 20,000,000,000 bytes free and nothing
   // freed, a start tier fetching 12,000,000,000 leaves 8,000,000,000 and is passed over for the
   // next one, which fetches 6,000,000,000.
   if(!pick(isComfortable, false) && !pick(fitsPlainly, false)) pick(fitsAfterRemoving, true);
   return r;
}

std::string tierLabel(const std::string &tier)
{
   if(tier == "full") return translateKey("launcher.downloads.tier.full");
   if(tier == "high") return translateKey("launcher.downloads.tier.high");
   if(tier == "medium") return translateKey("launcher.downloads.tier.medium");
   return translateKey("launcher.downloads.tier.low");
}

std::vector<TierSummary> adjustTierSummaries(const PatchStatus &status, const std::vector<std::string> &voices)
{
   std::vector<TierSummary> rows = status.tiers;
   if(rows.empty()) rows.push_back(status.single);
   for(const VoiceSummary &v : status.voices)
   {
      const bool wanted = v.interfaceVoice || Has(voices, v.language);
      // The figures already count the chosen voices, so only a voice whose tick changed moves
      // them.
      if(wanted == v.chosen) continue;
      const std::int64_t a = wanted ? 1 : -1;
      for(TierSummary &t : rows)
      {
         t.fetchSize     += a * v.fetchSize;
         t.downloadBytes += a * v.downloadBytes;
         t.totalSize     += a * v.totalSize;
         // The freed figures move the opposite way: a newly ticked voice with 50 bytes on disk
         // keeps them, so 50 fewer are freed.
         t.freedBytes    -= a * v.currentBytes;
         t.freedPakBytes -= a * v.keptBytes;
      }
   }
   return rows;
}
