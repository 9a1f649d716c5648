/*
 * Gives the result and restore calls empty bodies, leaving state untouched.
 */
#include "shell/token_exchange.h"

void onSignInResult(SignInResult &, bool) {}

void restoreRememberedSignIn() {}
