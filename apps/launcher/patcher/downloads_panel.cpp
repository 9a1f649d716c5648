// The Downloads panel: the model drawn from the downloads status and the panel's choice, and the
// panel's clicks. The panel only advises; the patch run checks the space again with the same rules.
#include "patcher/downloads_panel.h"

#include "patcher/launcher_patching.h"

#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"

#include "feed/feed.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "ui/launcher_ui.h"

#include <algorithm>

namespace {

constexpr std::int64_t UnknownFreeSpace = std::int64_t(1) << 50; // counts as room for any first choice

bool Has(const std::vector<std::string> &list, const std::string &item)
{
   return std::find(list.begin(), list.end(), item) != list.end();
}

std::string Bytes(std::int64_t n) { return formatBytes(double(n)); }

std::string TierDesc(const std::string &tier)
{
   if(tier == "full") return translateKey("launcher.downloads.desc.full");
   if(tier == "high") return translateKey("launcher.downloads.desc.high");
   if(tier == "medium") return translateKey("launcher.downloads.desc.medium");
   return translateKey("launcher.downloads.desc.low");
}

// The languages table's name, as the language menu shows it, whether or not a catalog is installed
// (a voice language needs none); the code for a language the table lacks.
std::string LanguageName(const std::string &code)
{
   if(const std::optional<LanguageInfo> language = findLanguage(code); language && !language->name.empty()) return language->name;
   return code;
}

// The pointer leads into rows, so it holds only while that vector lives unchanged; null when no
// row has the tier.
const TierSummary *Find(const std::vector<TierSummary> &rows, const std::string &tier)
{
   for(const TierSummary &row : rows)
      if(row.tier == tier) return &row;
   return nullptr;
}

// The voices' languages, in the status's order, that pass the test.
template<typename Test> std::vector<std::string> VoicesWhere(Test test)
{
   std::vector<std::string> out;
   for(const VoiceSummary &v : downloadsStatus.voices)
      if(test(v)) out.push_back(v.language);
   return out;
}

// The caller passes a known free space and a tier with something to fetch. The cases go from
// mildest to worst: plain fit, fit once old files are gone, no fit. An empty result leaves
// warningClass untouched.
std::string Warning(const std::vector<TierSummary> &rows, const TierSummary &current, std::int64_t free, std::string &warningClass)
{
   if(fitsPlainly(free, current))
   {
      const TierSummary *const high = Find(rows, "high");
      if(!panelFirstChoice || !high || high->tier == current.tier) return "";
      // The same test as isComfortable, so the notice stays away when "high" would have been
      // comfortable. With 12,000,000,000 bytes free, a fetch of 5,000,000,000 and 1,000,000,000
      // freed, 8,000,000,000 remain: "high" fits plainly, yet a different selected tier still gets
      // the notice.
      if(fitsPlainly(free, *high) && free - high->fetchSize + high->freedBytes >= 10000000000) return "";
      warningClass = "warn";
      return translateMessage(I18nMessage("launcher.downloads.lowered")
         .argPlain("free", Bytes(free))
         .argPlain("tier", tierLabel("high"))
         .argPlain("need", Bytes(high->totalSize))
         .argPlain("picked", tierLabel(current.tier)));
   }
   if(fitsAfterRemoving(free, current))
   {
      warningClass = "warn";
      return translateKey("launcher.downloads.delete_first");
   }
   warningClass = "error";
   // The reserve is part of the refusal, so the sentence names it: the figures then add up for the player.
   return translateMessage(I18nMessage("launcher.downloads.nothing_fits")
      .argPlain("need", Bytes(current.fetchSize))
      .argPlain("reserve", Bytes(KeptFreeBytes))
      .argPlain("free", Bytes(free)));
}

// Turns the panel's selection into pendingChoice and starts a patch run, unless the choice does
// not fit or changes nothing.
void ApplyChoice()
{
   const PatchStatus &s = downloadsStatus;
   const std::vector<TierSummary> rows = adjustTierSummaries(s, panelVoices);
   const TierSummary *const current = Find(rows, panelTier);
   const std::int64_t free = s.freeBytes;
   // The same condition that disables the Apply button, tested again at the click; a refused
   // choice only redraws the panel. A negative free space means unknown and lets the choice
   // through.
   if(!current || (current->fetchSize > 0 && free >= 0 && !fitsAfterRemoving(free, *current)))
   {
      downloadsPanelModel();
      return;
   }
   hideDownloadsOverlay();
   // Both lists are built in the status's order, so comparing them ignores the order of the ticks:
   // with voices de and fr, ticking fr before de still gives de, fr.
   const std::vector<std::string> wanted = VoicesWhere([](const VoiceSummary &v) { return v.interfaceVoice || Has(panelVoices, v.language); });
   const std::vector<std::string> installed = VoicesWhere([](const VoiceSummary &v) { return v.chosen || v.interfaceVoice; });
   // A first choice goes on even with nothing to download, because it still has to be handed to a
   // run. So does an unchanged selection while an update has bytes to download.
   if(!s.tierUnchosen && panelTier == s.tier && wanted == installed && s.downloadBytes == 0)
   {
      launcherLog(std::string("[launcher] Downloads: nothing changed"));
      return;
   }
   pendingChoice.tier           = panelTier;
   pendingChoice.voiceLanguages = wanted;
   pendingChoice.voicesGiven    = true;
   // The test above has already shown that the choice fits once old files are gone. With 3 GiB
   // free, 4 GiB to fetch and 3 GiB freed, the plain rule fails at -1 GiB, but removing first
   // leaves 2 GiB, so the flag is set.
   pendingChoice.removeOldFirst = current->fetchSize >= 1 && free >= 0 && !fitsPlainly(free, *current);
   // pendingChoice must be complete and this flag set before startPatch, which clears the flag and
   // copies the choice into its job; set later, the run would start without the choice.
   choicePending.store(true);
   downloadsApplyPending = true;
   std::string line = "[launcher] Downloads: tier " + panelTier + ", voice languages ";
   for(std::size_t i = 0; i < wanted.size(); ++i)
   {
      if(i) line += ",";
      line += wanted[i];
   }
   if(pendingChoice.removeOldFirst) line += ", old files removed first";
   launcherLog(line);
   setStatusText("", false);
   stopFeedPolling();
   startPatch(false);
}

} // namespace

// Resets the selection from the status each time it opens, so ticks left from a cancelled panel
// are dropped.
void openDownloadsPanel()
{
   if(!downloadChoicePending) return;
   const PatchStatus &s = downloadsStatus;
   panelFirstChoice = s.tierUnchosen;
   panelTier        = s.tier;
   if(panelFirstChoice && !s.tiers.empty())
   {
      // The search starts at "high" and moves only towards the end of the list, so a tier listed
      // before "high" is not preselected when "high" is present.
      const TierRecommendation r = recommendTier(s.tiers, "high", s.freeBytes < 0 ? UnknownFreeSpace : s.freeBytes);
      // When nothing fits, the last tier is selected anyway, so the panel has a row to explain the
      // refusal with.
      panelTier = r.name.empty() ? s.tiers.back().tier : r.name;
   }
   panelVoices = VoicesWhere([](const VoiceSummary &v) { return v.chosen || v.interfaceVoice; });
   std::string line = "[launcher] Downloads panel: tier " + panelTier;
   if(panelFirstChoice) line += " (first choice)";
   line += ", free ";
   line += std::to_string(s.freeBytes < 0 ? -1 : s.freeBytes);
   line += " B";
   launcherLog(line);
   downloadsPanelModel();
}

// Builds the whole model anew from the status and the panel's selection. Tier and voice clicks end
// here, which keeps sizes, fit and warning in step with the ticks.
void downloadsPanelModel()
{
   const PatchStatus &s = downloadsStatus;
   const std::int64_t free = s.freeBytes;
   const bool known = free >= 0;
   const bool first = panelFirstChoice;
   DownloadsPanelModel m;
   m.title = translateKey(first && s.oldLayoutUnchosen ? "launcher.downloads.title_reorganised"
                          : first                      ? "launcher.downloads.title_first"
                                                       : "launcher.downloads.title");
   if(known) m.freeLine = translateMessage(I18nMessage("launcher.downloads.free").argPlain("free", Bytes(free)));
   if(!s.voices.empty()) m.voicesTitle = translateKey("launcher.downloads.voices");
   m.note          = translateKey(first ? "launcher.downloads.note_first" : "launcher.downloads.note");
   m.applyLabel    = translateKey(first ? "launcher.downloads.download" : "launcher.downloads.apply");
   m.cancelLabel   = translateKey("launcher.downloads.cancel");
   m.firstChoice   = first;
   m.interfaceLanguage = currentLanguage();
   m.languageLine  = translateMessage(I18nMessage("launcher.downloads.language").argPlain("language", LanguageName(m.interfaceLanguage)));
   for(const LanguageInfo &language : listLanguages(false)) m.languages.emplace_back(language.code, language.name);
   m.cancelVisible = true;

   // Without tiers this holds just the status's single summary: it gets no tier row, but can still
   // supply the figures for the warning and the Apply button.
   const std::vector<TierSummary> rows = adjustTierSummaries(s, panelVoices);
   if(!s.tiers.empty())
      for(const TierSummary &t : rows)
      {
         DownloadsTierRow row;
         row.tier  = t.tier;
         row.label = tierLabel(t.tier);
         row.desc  = TierDesc(t.tier);
         row.sizes = translateMessage(I18nMessage("launcher.downloads.sizes")
                                         .argPlain("download", Bytes(t.downloadBytes))
                                         .argPlain("disk", Bytes(t.totalSize)));
         // The installed badge wins over the recommended one, and a first choice shows no
         // installed badge.
         if(!s.tierUnchosen && t.tier == s.tier) row.badge = translateKey("launcher.downloads.installed");
         else if(t.tier == "high") row.badge = translateKey("launcher.downloads.recommended");
         // A tier with nothing to fetch fits even when less than the reserve is free, and unknown
         // free space disables no row.
         row.fits = t.fetchSize == 0 || !known || fitsPlainly(free, t) || fitsAfterRemoving(free, t);
         if(!row.fits) row.reason = translateKey("launcher.downloads.no_room");
         row.selected = t.tier == panelTier;
         m.tierRows.push_back(std::move(row));
      }

   const TierSummary *const current = Find(rows, panelTier);
   if(current && current->fetchSize > 0 && known) m.warning = Warning(rows, *current, free, m.warningClass);

   for(const VoiceSummary &v : s.voices)
   {
      DownloadsVoiceRow row;
      row.language = v.language;
      row.name     = LanguageName(v.language);
      row.size     = Bytes(v.totalSize);
      row.locked   = v.interfaceVoice;
      row.checked  = v.interfaceVoice || Has(panelVoices, v.language);
      m.voiceRows.push_back(std::move(row));
   }
   // Sorts by the bytes of the display name, so a name starting with an accented letter comes
   // after the plain Latin ones. Only the drawn rows are reordered; the status keeps its order.
   std::stable_sort(m.voiceRows.begin(), m.voiceRows.end(),
                    [](const DownloadsVoiceRow &a, const DownloadsVoiceRow &b) { return a.name < b.name; });

   // A selected tier without a row disables Apply.
   m.applyEnabled = current && (current->fetchSize == 0 || !known || fitsAfterRemoving(free, *current));
   showDownloadsPanel(m);
}

void onDownloadsAction(const std::string &action)
{
   if(action.rfind("tier:", 0) == 0)
   {
      // The name is taken as it comes: "tier:high" gives "high", and an unknown name matches no
      // row, which leaves Apply disabled.
      panelTier = action.substr(5);
      downloadsPanelModel();
   }
   else if(action.rfind("voice:", 0) == 0)
   {
      const std::string code = action.substr(6);
      const auto found = std::find(panelVoices.begin(), panelVoices.end(), code);
      // A click toggles the code. Toggling the interface voice changes nothing in the outcome,
      // since it counts as wanted whether or not it is listed here.
      if(found != panelVoices.end()) panelVoices.erase(found);
      else panelVoices.push_back(code);
      downloadsPanelModel();
   }
   else if(action == "cancel") hideDownloadsOverlay();
   else if(action == "apply" && launcherIdle()) ApplyChoice();
}
