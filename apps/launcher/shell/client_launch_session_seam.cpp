/*
 * Makes a launch with the signed-in session do nothing.
 */
#include "shell/client_launch.h"

void startLaunchClient() {}
