/*
 * Inert sign-in: no callback arrives, and close just zeroes the port.
 */
#include "shell/sign_in.h"

LoopbackListener signInListener;

void LoopbackListener::close() { port = 0; }

bool pollSignInCallback(std::string &) { return false; }

void startSignIn(bool) {}
