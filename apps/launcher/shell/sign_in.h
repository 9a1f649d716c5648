#pragma once
// Browser sign-in through the loopback listener.
#include <string>

struct LoopbackListener {
   int  port = 0;                         // 0: closed
   void close();                          // every connection and the listening socket; harmless when closed
};

extern LoopbackListener signInListener;

bool pollSignInCallback(std::string &code); // true when a callback delivered an authorisation code
void startSignIn       (bool silent);
