/*
 * Decides which manifest entries an install keeps, which of them must be fetched, and how many
 * bytes each offered tier would transfer or free. planInstall settles the tier and the voices
 * first, from the caller's choice, the saved options and the disk, because the walk over the
 * manifest sorts entries by them. The walk adds its byte counts to one Walk, and the summaries are
 * worked out from it once the stale files have been added too. The path, component and option-text
 * rules below are what the walk and the choice rest on.
 */
#include "patcher/pak_tiers.h"

#include "feed/feed_files.h"
#include "i18n/languages.h"
#include "patcher/pruning.h"
#include "shell/platform_helpers.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>

namespace {

bool startsWith(const std::string &text, const std::string &head) { return text.rfind(head, 0) == 0; }

bool endsWith(const std::string &text, const std::string &tail)
{
   return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool allDigits(const std::string &text)
{
   return !text.empty() && std::all_of(text.begin(), text.end(), [](const char c) { return c >= '0' && c <= '9'; });
}

bool contains(const std::vector<std::string> &list, const std::string &item)
{
   return std::find(list.begin(), list.end(), item) != list.end();
}

// "folder/name.pak" with both parts non-empty and no further "/".
bool isFolderPak(const std::string &rest)
{
   // The caller has already checked the ".pak" ending, so only shape and length are left to test:
   // "a/b.pak" has 5 characters after the slash and passes, "a/.pak" has 4 and fails.
   const std::size_t slash = rest.find('/');
   if(slash == 0 || slash == std::string::npos || rest.find('/', slash + 1) != std::string::npos) return false;
   return rest.size() - slash - 1 > 4; // at least one character before ".pak"
}

void trimEnd(std::string &text, const char *bytes)
{
   // A text made up only of the given bytes yields npos and is erased whole.
   const std::size_t last = text.find_last_not_of(bytes);
   text.erase(last == std::string::npos ? 0 : last + 1);
}

void trimStart(std::string &text, const char *bytes) { text.erase(0, std::min(text.find_first_not_of(bytes), text.size())); }

struct TierBytes {                      // one tier's (or the untiered entries') share of the walk
   // total and fetch add manifest sizes, download adds transfer sizes, and the present and
   // replaced fields add sizes found on disk; the two Pak fields are the part of those that
   // isInstallPak accepts.
   std::int64_t total = 0, present = 0, presentPak = 0, fetch = 0, download = 0, replaced = 0, replacedPak = 0;
};

struct Walk {
   std::map<std::string, TierBytes>    tiers;  // "" holds the untiered entries
   std::map<std::string, VoiceSummary> voices;
   // Untiered files on disk that the selection drops. Files of tiers not chosen stay out of this
   // sum, because presentOfOthers adds them separately for each summary.
   std::int64_t                        notKeptBytes = 0;
   std::int64_t                        staleBytes   = 0;
};

std::vector<std::string> offeredTiers(const vnhinstall::Manifest &manifest)
{
   std::set<std::string> components;
   for(const vnhinstall::ManifestEntry &entry : manifest.tree) components.insert(entry.component);
   std::vector<std::string> offered;
   // Looping over tierNames and not over the set gives the result that fixed order, on which the
   // fallback to offered.front() in choose depends.
   for(const std::string &name : tierNames())
      if(components.count("tex-" + name)) offered.push_back(name);
   return offered;
}

std::vector<std::string> voicesInPacks(const std::string &installDir)
{
   std::vector<std::string> names;
   listFiles(installDir + "/Bin/packs", names);
   for(std::string &name : names) name = "Bin/packs/" + name;
   return installedVoiceLanguages(names);
}

// The tier and voices of the run, into the selection and the status; gives the options it read.
InstallOptions choose(const InstallPlanInput &input, const std::vector<std::string> &offered, PatchStatus &status,
            installsel::Selection &selection)
{
   const InstallOptions options = readInstallOptions(input.installDir);
   const DownloadChoice *const choice = input.choice;
   std::vector<std::string> voices;
   // voicesGiven is tested and not the list, so a caller's empty list still overrides the saved
   // options and the packs on disk.
   if(choice && choice->voicesGiven) voices = choice->voiceLanguages;
   else if(!options.voiceLanguages.empty()) voices = options.voiceLanguages;
   else voices = voicesInPacks(input.installDir);
   voices = addUiVoiceLanguage(std::move(voices), input.interfaceLanguage);

   std::string tier = choice && !choice->tier.empty() ? choice->tier : options.tier;
   // A tier the manifest does not offer counts as no choice. The legacy name "standard" passes
   // parseInstallOptions, for instance, but is not in tierNames and so ends up cleared here.
   if(!contains(offered, tier)) tier.clear();
   // Must be recorded before the next line fills in a default, or an unchosen tier could no longer
   // be told from a chosen one.
   status.tierUnchosen = !offered.empty() && tier.empty();
   if(tier.empty() && !offered.empty()) tier = contains(offered, "high") ? "high" : offered.front();

   // Also empties the notKept, replaced and stale lists, which planInstall appends to without
   // clearing them itself.
   selection = {};
   selection.tier           = tier;
   selection.applied        = true;
   selection.voiceLanguages = std::move(voices);
   selection.tiersOffered   = !offered.empty();
   status.tier              = tier;
   return options;
}

void addVoiceEntry(Walk &walk, const std::string &language, const vnhinstall::ManifestEntry &entry,
                   const installsel::Selection &selection, const std::string &interfaceVoice,
                   const patchcache::OnDisk &disk, const bool needs, const std::int64_t transfer)
{
   VoiceSummary &voice  = walk.voices[language];
   voice.language       = language;
   voice.totalSize     += std::int64_t(entry.size);
   voice.chosen         = contains(selection.voiceLanguages, language);
   voice.interfaceVoice = language == interfaceVoice;
   if(needs)
   {
      voice.downloadBytes += transfer;
      voice.fetchSize     += std::int64_t(entry.size);
   }
   // A present file that needs no fetch counts as both current and kept. One that is to be fetched
   // again is never current, and counts as kept only when it is not an install pak.
   if(!disk.exists) return;
   if(!needs)
   {
      voice.currentBytes += disk.size;
      voice.keptBytes    += disk.size;
   }
   else if(!isInstallPak(entry.path)) voice.keptBytes += disk.size;
}

void addTierEntry(TierBytes &bytes, const vnhinstall::ManifestEntry &entry, const patchcache::OnDisk &disk,
                  const bool needs, const std::int64_t transfer)
{
   const bool pak = isInstallPak(entry.path);
   bytes.total += std::int64_t(entry.size);
   // Presence is counted before the needs test, so present covers files that stay as well as files
   // to be replaced. A missing file adds to fetch and download but leaves replaced alone.
   if(disk.exists)
   {
      bytes.present += disk.size;
      if(pak) bytes.presentPak += disk.size;
   }
   if(!needs) return;
   bytes.fetch    += std::int64_t(entry.size);
   bytes.download += transfer;
   if(!disk.exists) return;
   bytes.replaced += disk.size;
   if(pak) bytes.replacedPak += disk.size;
}

std::int64_t presentOfOthers(const Walk &walk, const std::vector<std::string> &offered, const std::string &tier)
{
   std::int64_t bytes = 0;
   for(const std::string &other : offered)
      if(other != tier && walk.tiers.count(other)) bytes += walk.tiers.at(other).present;
   return bytes;
}

TierBytes bytesOf(const Walk &walk, const std::string &tier)
{
   const auto found = walk.tiers.find(tier);
   // A tier without entries reads as zeros; find leaves the const map as it is, where operator[]
   // would have to insert.
   return found == walk.tiers.end() ? TierBytes() : found->second;
}

TierSummary summaryOf(const Walk &walk, const std::vector<std::string> &offered, const std::string &tier)
{
   const TierBytes untiered = bytesOf(walk, "");
   // An empty tier must give zeros here, since looking up "" would return the untiered share again
   // and count it twice.
   const TierBytes own      = tier.empty() ? TierBytes() : bytesOf(walk, tier);
   // What goes whichever files are fetched. With 30 bytes of "high" and none of "low" on disk, 5
   // not kept and 2 stale, the sum is 37 for "low" and 7 for "high".
   const std::int64_t common = presentOfOthers(walk, offered, tier) + walk.notKeptBytes + walk.staleBytes;
   // The values are matched by position, so their order must follow TierSummary's.
   return {tier,
           untiered.fetch + own.fetch,
           untiered.replaced + own.replaced + common,
           untiered.download + own.download,
           untiered.total + own.total,
           untiered.replacedPak + own.replacedPak + common};
}

void markStale(const InstallPlanInput &input, Walk &walk, installsel::Selection &selection)
{
   std::set<std::string> paths;
   // Paths of tiers and voices not chosen go in as well: those files are already accounted for by
   // the walk, and stale is meant for paths outside the manifest.
   for(const vnhinstall::ManifestEntry &entry : input.manifest.tree) paths.insert(entry.path);
   for(const std::string &path : droppableFiles(input.installDir, paths))
   {
      const patchcache::OnDisk disk = onDisk(input.installDir, path);
      if(!disk.exists) continue;
      selection.stale.push_back(path);
      walk.staleBytes += disk.size;
   }
}

} // namespace

const std::vector<std::string> &tierNames()
{
   // The order matters: offeredTiers keeps it, and its first offered name is the default when
   // "high" is not offered.
   static const std::vector<std::string> names = {"full", "high", "medium", "low"};
   return names;
}

bool isKnownTier(const std::string &name, const bool legacy)
{
   // The two legacy names are accepted when reading saved options, but they are not in tierNames
   // and so can never be offered.
   return contains(tierNames(), name) || (legacy && (name == "standard" || name == "verylow"));
}

std::string tierOfComponent(const std::string &component)
{
   // "tex-high" gives "high", while a bare "tex-" gives "" and so counts as untiered. The name is
   // not checked against tierNames.
   return component.size() > 4 && startsWith(component, "tex-") ? component.substr(4) : std::string();
}

std::string voiceLanguageOfPak(const std::string &path)
{
   const std::size_t cut = path.find_last_of("/\\");
   const std::string name = cut == std::string::npos ? path : path.substr(cut + 1);
   // 10 is the length of "vlang_" plus ".pak"; a shorter name would make the unsigned subtraction
   // below wrap around.
   if(name.size() < 10 || !startsWith(name, "vlang_") || !endsWith(name, ".pak")) return {};
   const std::string middle    = name.substr(6, name.size() - 10);
   const std::size_t underline = middle.find('_');
   // "vlang_en_01.pak" has the middle "en_01" and gives "en". The cut is at the first underscore,
   // so "vlang_a_b_1.pak" leaves "b_1", which is not all digits, and is refused.
   if(underline == 0 || underline == std::string::npos || !allDigits(middle.substr(underline + 1))) return {};
   return middle.substr(0, underline);
}

std::string voiceLanguageFor(const std::string &interfaceLanguage)
{
   if(interfaceLanguage == "es-419") return "es";
   if(interfaceLanguage == "zh-Hant") return "zh-Hans";
   return interfaceLanguage;
}

bool isValidVoiceLanguage(const std::string &language)
{
   if(language.empty() || language.size() > 16) return false;
   // Commas, spaces and line breaks are refused, so a valid name cannot split the comma-separated
   // line that formatInstallOptions writes.
   return std::all_of(language.begin(), language.end(), [](const char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
   });
}

bool isInstallPak(const std::string &path)
{
   if(isLayoutPak(path)) return true;
   if(!startsWith(path, "Bin/packs/") || !endsWith(path, ".pak")) return false;
   // 10 is the length of "Bin/packs/". What follows must be a plain file name with at least one
   // character before ".pak".
   const std::string rest = path.substr(10);
   return rest.size() > 4 && rest.find('/') == std::string::npos;
}

bool isLayoutPak(const std::string &path)
{
   if(path.size() <= 4 || !endsWith(path, ".pak")) return false;
   // 11 is the length of "Bin/assets_" and 15 adds ".pak": "Bin/assets_12.pak" leaves "12". With
   // no number the middle is empty, which allDigits refuses.
   if(startsWith(path, "Bin/assets_")) return allDigits(path.substr(11, path.size() - 15));
   if(startsWith(path, "Bin/world/")) return isFolderPak(path.substr(10));
   if(startsWith(path, "Bin/tex/")) return isFolderPak(path.substr(8));
   return false;
}

std::vector<std::string> installedVoiceLanguages(const std::vector<std::string> &paths)
{
   // The set merges the numbered packs of one language and sorts the result.
   std::set<std::string> languages;
   for(const std::string &path : paths)
      if(std::string language = voiceLanguageOfPak(path); !language.empty()) languages.insert(std::move(language));
   return {languages.begin(), languages.end()};
}

std::vector<std::string> addUiVoiceLanguage(std::vector<std::string> list, const std::string &interfaceLanguage)
{
   // An empty interface language counts as English, as it does in planInstall; the two must agree
   // for interfaceVoice to mark the voice added here.
   const std::string voice = voiceLanguageFor(interfaceLanguage.empty() ? "en" : interfaceLanguage);
   if(isValidVoiceLanguage(voice) && !contains(list, voice)) list.push_back(voice);
   return list;
}

bool keepBySelection(const std::string &path, const std::string &component, const installsel::Selection &selection)
{
   const std::string tier = tierOfComponent(component);
   // For a tiered entry the tier alone decides, and its path is not looked at.
   if(!tier.empty()) return tier == selection.tier;
   if(component == "voice" && !selection.applied) return false;
   const std::string language = voiceLanguageOfPak(path);
   // A path that names no voice language is kept, even under the "voice" component once the
   // selection is applied.
   return language.empty() || contains(selection.voiceLanguages, language);
}

std::string uiLanguage() { return isI18nReady() ? currentLanguage() : std::string(); }

std::string installOptionsPath(const std::string &installDir) { return installDir + "/.vnh-install-options"; }

InstallOptions readInstallOptions(const std::string &installDir)
{
   std::string text;
   // An unreadable file gives the same empty options as a file with no choices in it.
   if(!readWholeFile(installOptionsPath(installDir), text)) return {};
   return parseInstallOptions(text);
}

InstallOptions parseInstallOptions(const std::string &text)
{
   InstallOptions options;
   std::size_t start = 0;
   while(start < text.size())
   {
      // A last line without a line break ends at the text's size; start then moves past the size
      // and the loop stops.
      const std::size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      start = end + 1;
      trimEnd(line, "\r ");
      const std::size_t equals = line.find('=');
      if(line.empty() || line[0] == '#' || equals == std::string::npos) continue;
      const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
      // The last tier line wins, and an unknown name there clears an earlier valid one. Keys are
      // compared untrimmed, so "tier =low" is ignored.
      if(key == "tier") options.tier = isKnownTier(value, true) ? value : std::string();
      else if(key == "voicelangs") options.voiceLanguages = parseVoiceList(value);
   }
   return options;
}

std::string formatInstallOptions(const InstallOptions &options)
{
   std::string voices;
   // The output must stay readable by parseInstallOptions: an empty tier or voice list is written
   // as a key with no value and reads back as no choice.
   for(const std::string &language : options.voiceLanguages) voices += (voices.empty() ? "" : ",") + language;
   return "# the launcher's download choices (docs/download-size-design.md); Downloads in the launcher changes them\ntier=" +
          options.tier + "\nvoicelangs=" + voices + "\n";
}

std::vector<std::string> parseVoiceList(const std::string &text)
{
   std::vector<std::string> list;
   std::size_t start = 0;
   for(;;)
   {
      const std::size_t end = std::min(text.find(',', start), text.size());
      std::string item = text.substr(start, end - start);
      trimEnd(item, " \t\r");
      trimStart(item, " \t");
      if(isValidVoiceLanguage(item) && !contains(list, item)) list.push_back(std::move(item));
      // Tested after the item is taken, so that the last one counts too. " en, ,fr,en" gives "en"
      // and "fr": blanks fail validation and repeats are dropped.
      if(end == text.size()) return list;
      start = end + 1;
   }
}

bool planInstall(const InstallPlanInput &input, PatchStatus &status, std::vector<vnhinstall::ManifestEntry> &fetchList,
                 installsel::Selection &selection)
{
   using Clock = std::chrono::steady_clock;
   const std::vector<std::string> offered = offeredTiers(input.manifest);
   const InstallOptions options = choose(input, offered, status, selection);

   const patchcache::State state = readPatchState(input.installDir);
   const std::string interfaceVoice = voiceLanguageFor(input.interfaceLanguage.empty() ? "en" : input.interfaceLanguage);
   const auto report = [&] { if(input.progress) input.progress(status); };
   fetchList.clear();
   status.tiers.clear();
   status.voices.clear();
   status.downloadBytes = status.writeBytes = status.checkedBytes = status.totalBytes = 0;
   // Summed ahead of the walk, so that checkedBytes is reported against a fixed total.
   for(const vnhinstall::ManifestEntry &entry : input.manifest.tree) status.totalBytes += std::int64_t(entry.size);
   report();

   Walk walk;
   Clock::time_point lastReport = Clock::now();
   for(const vnhinstall::ManifestEntry &entry : input.manifest.tree)
   {
      // The only way to return false. The fetch list, status and selection are then partly filled
      // and do not make a usable plan.
      if(input.cancel && input.cancel->load()) return false;
      const std::int64_t transfer = std::int64_t(entry.zsize > 0 ? entry.zsize : entry.size);
      const std::string tier      = tierOfComponent(entry.component);
      const std::string language  = voiceLanguageOfPak(entry.path);
      const patchcache::OnDisk disk = onDisk(input.installDir, entry.path);
      // The order of the tests matters: a missing file needs a fetch without needsFetch being
      // asked, and an empty needsFetch is never called.
      const bool needs = !disk.exists || !input.needsFetch || input.needsFetch(entry, state); // no test: fetch again
      // Done before the selection test, so that voices not chosen still get their sizes into the
      // status.
      if(!language.empty() && tier.empty()) addVoiceEntry(walk, language, entry, selection, interfaceVoice, disk, needs, transfer);
      status.checkedBytes += std::int64_t(entry.size);
      // Entries of other tiers must not leave here, because their bytes are still needed for the
      // summaries.
      if(tier.empty() && !keepBySelection(entry.path, entry.component, selection))
      {
         if(disk.exists)
         {
            selection.notKept.push_back(entry.path);
            walk.notKeptBytes += disk.size;
         }
         continue;
      }
      if(Clock::now() - lastReport >= std::chrono::milliseconds(100))
      {
         report();
         lastReport = Clock::now();
      }
      addTierEntry(walk.tiers[tier], entry, disk, needs, transfer);
      // Only the path is noted; adding the size to notKeptBytes would count it twice, as
      // presentOfOthers already includes it.
      if(!tier.empty() && tier != selection.tier)
      {
         if(disk.exists) selection.notKept.push_back(entry.path);
         continue;
      }
      if(!needs) continue;
      fetchList.push_back(entry);
      status.downloadBytes += transfer;
      status.writeBytes    += std::int64_t(entry.size);
      if(disk.exists) selection.replaced.push_back(entry.path);
   }

   // Must run before the summaries, which include staleBytes.
   markStale(input, walk, selection);
   // Looks at the saved tier and not at the one applied, so a default filled in by choose does not
   // hide that none was saved.
   status.oldLayoutUnchosen = !offered.empty() && options.tier.empty() &&
                              (bytesOf(walk, "").presentPak > 0 || walk.staleBytes > 0);
   for(const std::string &tier : offered) status.tiers.push_back(summaryOf(walk, offered, tier));
   const TierSummary applied = summaryOf(walk, offered, selection.tier);
   selection.freedBytes    = applied.freedBytes;
   selection.freedPakBytes = applied.freedPakBytes;
   if(offered.empty()) status.single = applied;
   for(const auto &[language, voice] : walk.voices) status.voices.push_back(voice);
   return true;
}
