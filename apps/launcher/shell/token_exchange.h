#pragma once
// Token exchange on the sign-in job, the result applied on the main thread, and the remembered
// sign-in with its two per-user files.
#include <atomic>
#include <string>

struct SignInRequest {
   bool        silent = false;            // the refresh-token sign-in
   std::string code;                      // interactive only
   std::string redirectUri;
   std::string codeVerifier;
   std::string refreshToken;              // silent only
   std::string clientVersion;
   std::string nonce;                     // sent in the browser flow; the identity token must carry it
};

enum SignInStatus : int { SignedIn = 0, RefreshRefused = 1, SignInFailed = 2 };

struct SignInResult {
   int         status = SignInFailed;     // SignInStatus
   std::string errorKey;                  // translation key of a failure
   std::string refreshToken;              // a new one from the token reply, or ""
   std::string email;
   std::string gameToken;                 // uid|email|expiry|mac|sealed|session
   std::string gatewayAddress;
   std::string gatewayId;
};

struct ServiceAddresses {
   std::string tokenEndpoint;             // the identity provider's
   std::string tokenLogin;                // the login service's
};

extern std::string sessionGameToken, sessionGatewayAddress, sessionGatewayId;

std::string  identityProviderBase();      // built in, or an https VNH_LAUNCHER_IDP_BASE; read once
std::string  loginServiceBase    ();      // built in, or an https VNH_LAUNCHER_LOGIN_BASE; read once
SignInResult runSignIn     (const SignInRequest &request, const std::atomic<bool> &cancel);
SignInResult exchangeTokens(const SignInRequest &request, const ServiceAddresses &at, const std::atomic<bool> &cancel);
std::string  idTokenNonce  (const std::string &idToken); // the payload's "nonce", "" when unreadable
void         onSignInResult(SignInResult &result, bool silent); // the finished sign-in job's result

std::string refreshTokenPath  ();
std::string noRememberPath    ();
bool        saveRefreshToken  (const std::string &token); // settings-writer thread
void        deleteRefreshToken();
void        saveRememberChoice(bool remember);
bool        writeFileBytes    (const std::string &path, const std::string &bytes);

void restoreRememberedSignIn  ();        // Init, once the document shows the account
void forgetMe                 ();
void LauncherOnToggleRemember ();
