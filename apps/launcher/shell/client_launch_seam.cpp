/*
 * Makes an offline launch do nothing and finds no client.
 */
#include "shell/client_launch.h"

void startLaunchOffline() {}

std::string findClientExe() { return ""; }
