#pragma once
// Browser sign-in: the authorisation-code flow with PKCE, answered on a loopback listener that the
// phase machine polls once per frame. Main thread only.
#include <cstddef>
#include <string>
#include <vector>

struct PendingConnection {
   int         socket = -1;
   double      acceptedAt = 0;                // steady seconds
   std::string received;
};

struct ListenerRequest {
   int         socket = -1;                   // the receiver answers on it and closes it
   std::string bytes;
};

struct LoopbackListener {
   int                            listenSocket = -1;
   int                            port = 0;   // 0: closed
   std::vector<PendingConnection> pending;    // in order of acceptance

   bool                         open (); // 127.0.0.1 on a port the system picks; false, closed, when refused
   std::vector<ListenerRequest> poll (double now);
   void                         close(); // every connection and the listening socket; harmless when closed
};

enum CallbackKind : int { CallbackNone = 0, CallbackCode = 1, CallbackError = 2, CallbackRejected = 3 };

struct CallbackResult {
   int         kind = CallbackNone;
   std::string code;
   std::string error;
   std::string errorDescription;
};

extern std::string      pkceVerifier, pkceChallenge, oauthState, oauthNonce;
extern int              callbackPort;      // the listener's port; kept after it closed
extern LoopbackListener signInListener;
extern double           signInDeadline;    // steady-clock seconds; the browser's wait ends through the failure path then

void           beginBrowserSignIn ();
bool           pollSignInCallback (std::string &code); // true when a callback delivered an authorisation code
void           restartBrowserSignIn();                 // Play pressed during the wait: the flow from the start
bool           browserWaitExpired ();                  // the listener is open and signInDeadline has passed
void           endBrowserWait     ();                  // listener closed, the failure shown, Retry offered
bool           browserSignInFailed(); // true when the browser of the waiting flow failed: the flow has ended in the error state
void           startSignIn        (bool silent);
CallbackResult parseCallback      (const std::string &request, const std::string &expectedState);
std::string    callbackQueryValue (const std::string &line, const char *name); // still percent-encoded
std::string    queryDecode        (const std::string &value); // '+' as a space, %XX as its byte, any other '%' kept
std::string    base64UrlEncode    (const void *bytes, std::size_t count); // unpadded
std::string    pkceChallengeOf    (const std::string &verifier);
std::string    authorizationUrl   (int port);
std::string    redirectUri        (int port);
std::string    redactSignInValues (const std::string &url); // state, nonce, code_challenge and code as "[redacted]"
