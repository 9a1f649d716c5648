#include "shell/menus.h"

#include "Platform/Platform.h"
#include "shell/launcher_log.h"
#include "shell/platform_helpers.h"
#include "shell/sign_in.h"

void openUrl(const std::string &target)
{
   static const bool noBrowser = TG::Platform::GetEnv("VNH_LAUNCHER_NO_BROWSER") != nullptr; // set counts, whatever its value
   if(noBrowser)
   {
      launcherLog("[launcher] (VNH_LAUNCHER_NO_BROWSER) would open: " + redactSignInValues(target));
      return;
   }
   if(!shellOpen(target)) launcherLog("[launcher] could not open: " + redactSignInValues(target));
}
