#pragma once
// Token exchange and the remembered sign-in.
#include <string>

struct SignInResult {
   bool        ok = false;
   std::string errorKey;
};

void onSignInResult         (SignInResult &result, bool silent); // the finished sign-in job's result
void restoreRememberedSignIn();
