#include "shell/client_launch.h"

#include "shell/launcher.h"
#include "shell/platform_helpers.h"

#include "i18n/messages.h"
#include "patcher/launcher_patching.h"
#include "ui/launcher_ui.h"

void startLaunchOffline()
{
   if(!requireCompleteInstall()) return;
   unsetEnvUtf8("VNH_LAUNCHER_SELFUPDATED");
   unsetEnvUtf8("VNH_LAUNCHER_AUTOTUTORIAL");
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.launching"), "");
   const char *statusKey = "launcher.status.tutorial_launching";
   const char *what      = "the training grounds";
   if(launchModeArg == "--arena")
   {
      statusKey = "launcher.status.arena_launching";
      what      = "the arena";
   }
   else if(launchModeArg == "--citybuild")
   {
      statusKey = "launcher.status.citybuild_launching";
      what      = "the city builder";
   }
   setStatusText(translateKey(statusKey), false);
   beginClientLaunch(Offline, {{"VNH_CLIENT_VERSION", clientVersion}, {"VNH_LAUNCHER_EXE", launcherExePath}}, {launchModeArg}, what);
}

// Relative candidates are relative to the working folder, which start-up sets to the launcher's own.
// The install folder is where patching puts the client; without VNH_INSTALL_DIR it is the
// launcher's own folder, the next candidate anyway.
std::string findClientExe()
{
   const std::string named = getEnvUtf8("VNH_CLIENT_EXE");
   if(!named.empty())
      if(std::string found = findExeFile(named); !found.empty()) return found;
   if(std::string found = findExeFile(installDir() + "/client"); !found.empty()) return found;
   if(std::string found = findExeFile("./client"); !found.empty()) return found;
   return findExeFile("../client/client");
}
