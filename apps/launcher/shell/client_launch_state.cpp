/*
 * Sets the launch defaults: client kind and tutorial mode.
 */
#include "shell/client_launch.h"

int         launchKind = Client;
std::string launchModeArg = "--tutorial";
