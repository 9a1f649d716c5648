/*
 * Starts the client for the signed-in session, handing the session's values over as environment
 * variables.
 */
#include "shell/client_launch.h"

#include "shell/launcher.h"
#include "shell/platform_helpers.h"
#include "shell/token_exchange.h"

#include "i18n/messages.h"
#include "patcher/launcher_patching.h"
#include "ui/launcher_ui.h"

void startLaunchClient()
{
   if(!requireCompleteInstall()) return;
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.launching"), "");
   setStatusText(translateKey("launcher.status.launching"), false);
   // Must come before beginClientLaunch, which copies the environment.
   unsetEnvUtf8("VNH_LAUNCHER_SELFUPDATED");
   // The token is not an argument, so the start line that runClientLaunch logs does not show it.
   beginClientLaunch(Client,
                     {{"VNH_LOGIN_TOKEN", sessionGameToken}, {"VNH_HOST", sessionGatewayAddress}, {"VNH_GATEWAY_ID", sessionGatewayId},
                      {"VNH_CLIENT_VERSION", clientVersion}, {"VNH_LAUNCHER_EXE", launcherExePath}},
                     {}, "the game");
}
