/*
 * Turns menu action names into launcher work and decides how links are opened. onMenuAction picks
 * a helper by exact name or by a "legal:" or "lang:" prefix. Web addresses go through openLink,
 * which checks them with isTrustedUrl, and then to openUrl, which starts the desktop's opener;
 * local paths go to openUrl directly. Actions that start a patch, a check or a restart first
 * require launcherIdle.
 */
#include "shell/menus.h"

#include "shell/launcher.h"
#include "shell/language_restart.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"
#include "shell/platform_helpers.h"
#include "shell/sign_in.h"
#include "shell/token_exchange.h"

#include "feed/feed.h"
#include "feed/feed_document.h"
#include "feed/url_trust.h"
#include "i18n/languages.h"
#include "i18n/messages.h"
#include "patcher/downloads_panel.h"
#include "patcher/launcher_patching.h"
#include "ui/launcher_ui.h"

#include "Application/Application.h"
#include "Platform/Platform.h"

#include <utility>
#include <vector>

namespace {

// Searching backwards from position 0 can match only at the start, so the rest of the text is not
// scanned.
bool startsWith(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

void openDownloads()
{
   if(!launcherIdle()) return;
   // The panel opens at once only when a finished check left a choice to make. Otherwise a new
   // check starts, and the flag set before it asks for the panel afterwards.
   if(downloadChoicePending && !preCheckBusy.load())
   {
      openDownloadsPanel();
      return;
   }
   openDownloadsAfterCheck = true;
   startPreCheck();
}

void startRepair()
{
   if(!launcherIdle()) return;
   stopFeedPolling();
   startPatch(true);
}

std::string legalPagePath(const std::string &page)
{
   if(page == "terms") return "/terms";
   if(page == "privacy") return "/privacy";
   if(page == "copyright") return "/copyright";
   // An unknown page name ends here too, so the caller always gets a valid path.
   return "/credits";
}

void openLegalPage(const std::string &page)
{
   if(page == "notices")
   {
      const std::string notices = installDirBesideExe() + "/THIRD-PARTY-NOTICES.txt";
      if(fileExists(notices))
      {
         openUrl(notices);
         return;
      }
      launcherLog("[launcher] no licence notices at " + notices + "; opening the credits page");
   }
   openLink(siteUrl(currentLanguage(), legalPagePath(page)));
}

void changeLanguage(const std::string &code)
{
   // An empty code would ask the restart for a newer launcher instead of a language.
   if(code.empty() || code == currentLanguage()) return;
   if(!launcherIdle())
   {
      launcherLog("[launcher] language change ignored while busy: " + code);
      return;
   }
   // The running check is told to cancel before the restart begins.
   preCheckCancel.store(true);
   startRestart(code);
}

void openAccountPage()
{
   const std::string link = feedLink("account");
   // The feed may replace the account address, but its link still has to pass the check in
   // openLink.
   openLink(link.empty() ? std::string(SiteBase) + "/account" : link);
}

void openInstallFolder()
{
   const std::string folder = installDirBesideExe();
   launcherLog("[launcher] opening install folder: " + folder);
   openUrl(folder);
}

} // namespace

void onMenuAction(const std::string &action)
{
   launcherLog("[launcher] menu: " + action);
   if(action == "downloads") openDownloads();
   else if(action == "repair") startRepair();
   else if(action == "open-install") openInstallFolder();
   else if(action == "open-website") openLink(std::string(SiteBase) + "/");
   else if(action == "open-account") openAccountPage();
   else if(startsWith(action, "legal:")) openLegalPage(action.substr(6));
   else if(action == "forget") forgetMe();
   else if(startsWith(action, "lang:")) changeLanguage(action.substr(5));
   else if(action == "minimize") TG::App.window.minimize(true); // no window when headless: nothing happens
   else if(action == "close") quitRequest = true;
}

void openLink(const std::string &url)
{
   if(!isTrustedUrl(url))
   {
      // The refused text may hold anything, so control characters are taken out before it reaches
      // the log.
      launcherLog("[launcher] refused to open link (host not allowed): " + sanitizeControlChars(url));
      return;
   }
   launcherLog("[launcher] opening link: " + url);
   openUrl(url);
}

// True means the opener was started, or would have been under VNH_LAUNCHER_NO_BROWSER; in that
// mode ended is not called. Targets can carry sign-in values, so both log lines redact them.
bool openUrl(const std::string &target, void (*ended)(int exitCode, void *user), void *user)
{
   static const bool noBrowser = TG::Platform::GetEnv("VNH_LAUNCHER_NO_BROWSER") != nullptr; // set counts, whatever its value
   if(noBrowser)
   {
      launcherLog("[launcher] (VNH_LAUNCHER_NO_BROWSER) would open: " + redactSignInValues(target));
      return true;
   }
   if(shellOpenWatched(target, ended, user)) return true;
   launcherLog("[launcher] could not open: " + redactSignInValues(target));
   return false;
}

// English and the "qps" codes use the site's root: "fr" with "/terms" gives SiteBase +
// "/fr/terms", "en-GB" gives SiteBase + "/terms", and "pt-BR" with an empty path gives SiteBase +
// "/pt-br/".
std::string siteUrl(const std::string &language, const std::string &path)
{
   std::string url = SiteBase;
   const bool english = language.empty() || language == "en" || startsWith(language, "en-");
   if(!english && !startsWith(language, "qps"))
   {
      url += '/';
      url += toLowerAscii(language);
   }
   url += path.empty() ? std::string("/") : path;
   return url;
}

void buildLanguageMenu()
{
   const LanguageInfo &current = installedLanguage();
   // The full list is requested when the installed language is itself pseudo or partial, or when
   // VNH_DEV_KEYS begins with 1.
   const bool includeAll = current.pseudo || current.partial || startsWith(getEnvUtf8("VNH_DEV_KEYS"), "1");
   std::vector<std::pair<std::string, std::string>> entries;
   for(const LanguageInfo &language : listLanguages(includeAll)) entries.emplace_back(language.code, language.name);
   showLanguagesMenu(entries, currentLanguage());
}
