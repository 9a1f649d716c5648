#pragma once
// A catalog for the patching tests in which every text shows its key and its arguments, as
// "key(name=value, ...)", and plain texts show their key; a small language list beside it.
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "launcher/showing_catalog.h"

#include <algorithm>
#include <string>

namespace PatcherTest {

inline void installShowingTexts()
{
   const LanguageCatalog catalog = LauncherTest::showingCatalog({
      {"launcher.sub.checking", "version"}, {"launcher.sub.checking_files", "version, percent"},
      {"launcher.sub.check_failed", "version"}, {"launcher.sub.pending", "version"}, {"launcher.sub.up_to_date", "version"},
      {"launcher.sub.version", "version"}, {"launcher.sub.update", "from, to, size"}, {"launcher.play.update", "size"},
      {"launcher.bytes.b", "n"}, {"launcher.bytes.kb", "n"}, {"launcher.bytes.mb", "n"}, {"launcher.bytes.gb", "n"},
      {"launcher.bytes.tb", "n"}, {"launcher.downloads.free", "free"}, {"launcher.downloads.language", "language"},
      {"launcher.downloads.sizes", "download, disk"}, {"launcher.downloads.lowered", "free, tier, need, picked"},
      {"launcher.downloads.nothing_fits", "need, reserve, free"}, {"launcher.sub.update_to", "to, size"},
   }, {
      "launcher.play.play", "launcher.play.download", "launcher.play.checking", "launcher.play.repairing", "launcher.play.retry",
      "launcher.sub.choose_download", "launcher.status.checking_updates", "launcher.status.verifying_all",
      "launcher.patch.incomplete", "launcher.downloads.title", "launcher.downloads.title_first",
      "launcher.downloads.title_reorganised", "launcher.downloads.voices", "launcher.downloads.note",
      "launcher.downloads.note_first", "launcher.downloads.download", "launcher.downloads.apply", "launcher.downloads.cancel",
      "launcher.downloads.installed", "launcher.downloads.recommended", "launcher.downloads.no_room",
      "launcher.downloads.delete_first", "launcher.downloads.tier.full", "launcher.downloads.tier.high",
      "launcher.downloads.tier.medium", "launcher.downloads.tier.low", "launcher.downloads.desc.full",
      "launcher.downloads.desc.high", "launcher.downloads.desc.medium", "launcher.downloads.desc.low",
   });
   // English (the default), a partial German offered only when asked for exactly, a pseudo locale,
   // and Spanish, named in the table but without a catalog here.
   I18nState &state = I18nState::instance();
   LanguageInfo english, german, pseudo, spanish;
   english.code = "en";
   english.name = "English";
   german.code = "de";
   german.name = "Deutsch";
   german.partial = true;
   pseudo.code = "qps";
   pseudo.name = "Pseudo";
   pseudo.pseudo = true;
   spanish.code = "es";
   spanish.name = "Espa\u00f1ol";
   state.languages = {english, german, pseudo, spanish};
   state.defaultLanguage = "en";
   installCatalogs(english, {catalog});
}

} // namespace PatcherTest
