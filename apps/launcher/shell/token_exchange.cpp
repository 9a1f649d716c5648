/*
 * Turns an authorisation code or a remembered refresh token into a game session, and keeps the
 * refresh token on disk. exchangeTokens gets an identity token from the provider and posts it to
 * the login service, whose reply readLogin packs into the game token. onSignInResult then starts
 * the client, shows an error, or goes back to the browser when the refresh token was refused. The
 * sign-in files are changed through queueSettingsWrite, so changes reach the disk in the order
 * they were decided. rememberSignIn is shared between the main thread and those queued tasks.
 */
#include "shell/token_exchange.h"

#include "i18n/messages.h"
#include "shell/client_launch.h"
#include "shell/http_requests.h"
#include "shell/json.h"
#include "shell/language_restart.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/phase_machine.h"
#include "shell/platform_helpers.h"
#include "shell/settings_writer.h"
#include "shell/sign_in.h"
#include "ui/launcher_ui.h"

#include <utility>
#include <vector>

namespace {

constexpr char ClientId[] = "vnh-game-launcher";

std::string httpsSetting(const char *name, const char *builtIn)
{
   const std::string value = getEnvUtf8(name);
   return value.rfind("https://", 0) == 0 ? value : builtIn;
}

using Fields = std::vector<std::pair<std::string, std::string>>;

bool post(const std::string &url, const Fields &fields, std::string &body, int &status, const std::atomic<bool> &cancel)
{
   std::vector<TG::DownloadParam> params;
   for(const auto &[name, value] : fields) params.push_back(formField(name, value));
   return postForm(TG::Str8(url.c_str()), TG::CMemPtr<TG::DownloadParam>(params.data(), TG::Int(params.size())), body, &status, &cancel);
}

// In a silent sign-in 400 and 401 mean that the refresh token itself was turned down:
// RefreshRefused goes out with an empty key, and onSignInResult opens the browser instead of
// showing an error. Another status, such as 503, says nothing about the token, so it is kept. A
// browser sign-in gives the same key for every status.
std::string tokenFailureKey(const bool silent, const int status, int &signInStatus)
{
   signInStatus = SignInFailed;
   if(!silent) return "launcher.error.token_exchange";
   if(status == 400 || status == 401) { signInStatus = RefreshRefused; return ""; }
   return status == 0 ? "launcher.error.no_login_service" : "launcher.status.offline";
}

std::string loginFailureKey(const int status)
{
   switch(status)
   {
      case 0  : return "launcher.error.no_login_service";
      case 403: return "launcher.error.alpha_access";
      case 409: return "launcher.error.deletion_pending";
      case 423: return "launcher.error.realm_closed";
      case 426: return "launcher.error.update_required";
      case 502: case 503: case 504: return "launcher.status.offline";
      default : return "launcher.error.token_rejected";
   }
}

// Leaves out untouched when the member is not a string, so optional members keep their empty
// default.
bool stringMember(const JsonValue &object, const char *name, std::string &out)
{
   const JsonValue &v = object.member(name);
   if(v.type != JsonType::String) return false;
   out = v.text;
   return true;
}

// An integer as the service wrote it, so a 64-bit value reaches the client digit for digit.
bool integerMember(const JsonValue &object, const char *name, std::string &out)
{
   const JsonValue &v = object.member(name);
   // "1.5" and "1e3" are refused, because the text is passed on as an integer without conversion.
   if(v.type != JsonType::Number || v.literal.find_first_of(".eE") != std::string::npos) return false;
   out = v.literal;
   return true;
}

// The client splits the token at '|': a value holding one, or a control byte, would shift its fields.
bool tokenSafe(const std::string &value)
{
   for(const char c : value) if(c == '|' || static_cast<unsigned char>(c) < 0x20) return false;
   return true;
}

// Reverses base64UrlEncode: "TWE" gives 19, 22 and 4, which make the bytes "Ma" and leave two
// spare bits that are dropped. Decoding ends at the first '='; a character outside the alphabet
// makes the whole result empty.
std::string base64UrlDecode(const std::string &text)
{
   std::string out;
   unsigned bits = 0, held = 0;
   for(const char c : text)
   {
      int v;
      if(c >= 'A' && c <= 'Z')      v = c - 'A';
      else if(c >= 'a' && c <= 'z') v = c - 'a' + 26;
      else if(c >= '0' && c <= '9') v = c - '0' + 52;
      else if(c == '-')             v = 62;
      else if(c == '_')             v = 63;
      else if(c == '=')             break;
      else                          return "";
      bits = (bits << 6) | unsigned(v);
      held += 6;
      if(held >= 8)
      {
         held -= 8;
         out += char((bits >> held) & 0xFF);
      }
   }
   return out;
}

SignInResult failed(SignInResult result, const char *key)
{
   result.status   = SignInFailed;
   result.errorKey = key;
   return result;
}

// Fills result and sets SignedIn as the last step of success; the failure paths set errorKey and
// leave status as it came in. The identifier, expiry, MAC and gateway are required, the rest
// optional.
void readLogin(const std::string &body, SignInResult &result)
{
   JsonValue reply;
   std::string uid, expiry, mac, gateway, email, sealed, session;
   const bool parsed = parseJson(body, reply, nullptr) && reply.type == JsonType::Object;
   if(!parsed || !stringMember(reply, "account_uid", uid) || !integerMember(reply, "token_expiry", expiry) ||
      !integerMember(reply, "token_mac", mac) || !stringMember(reply, "gateway_ip", gateway))
   {
      result.errorKey = "launcher.error.malformed_login";
      return;
   }
   stringMember(reply, "email", email);
   stringMember(reply, "sealed_token", sealed);
   stringMember(reply, "session_key", session);
   if(!tokenSafe(uid) || !tokenSafe(email) || !tokenSafe(sealed) || !tokenSafe(session))
   {
      result.errorKey = "launcher.error.malformed_login";
      return;
   }
   // An absent optional value still gets its separators, so positions hold: uid "u1", expiry 1700
   // and MAC 42 alone give "u1||1700|42||". The two numbers skip tokenSafe because a JSON number
   // cannot contain '|'.
   result.gameToken      = uid + "|" + email + "|" + expiry + "|" + mac + "|" + sealed + "|" + session;
   result.gatewayAddress = gateway;
   stringMember(reply, "gateway_id", result.gatewayId);
   result.email  = email;
   result.status = SignedIn;
   launcherLog("[launcher] gameToken for uid=" + uid + " gateway=" + gateway);
}

void makeUserFolders()
{
   makeUserDataDir();
   makeDir(userDataDir() + "/vnh");
}

// A token file that holds nothing but line ends then counts as no token in
// restoreRememberedSignIn.
void trimTrailing(std::string &text)
{
   while(!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
}

bool restarting() { return restartState.load() != RestartNone; }

} // namespace

std::string sessionGameToken, sessionGatewayAddress, sessionGatewayId;

std::string identityProviderBase()
{
   // Read once, at the first call; later changes to the environment have no effect. The static's
   // initialisation is thread-safe, which matters because both the main thread and the sign-in job
   // call this.
   static const std::string base = httpsSetting("VNH_LAUNCHER_IDP_BASE", "https://id.varnhollow.com");
   return base;
}

std::string loginServiceBase()
{
   static const std::string base = httpsSetting("VNH_LAUNCHER_LOGIN_BASE", "https://login.varnhollow.com");
   return base;
}

SignInResult runSignIn(const SignInRequest &request, const std::atomic<bool> &cancel)
{
   return exchangeTokens(request, {identityProviderBase() + "/application/o/token/", loginServiceBase() + "/token-login"}, cancel);
}

// An identity token is three parts joined by dots, and the claims are in the middle one. With
// fewer than two dots, or a middle part that does not parse, the result is empty and cannot equal
// the nonce that a browser sign-in drew.
std::string idTokenNonce(const std::string &idToken)
{
   const std::size_t first = idToken.find('.');
   const std::size_t second = first == std::string::npos ? first : idToken.find('.', first + 1);
   if(second == std::string::npos) return "";
   JsonValue payload;
   if(!parseJson(base64UrlDecode(idToken.substr(first + 1, second - first - 1)), payload, nullptr)) return "";
   return payload.member("nonce").asString("");
}

// Runs on the sign-in job's thread, so it touches no main-thread state: results travel back in
// SignInResult, and the disk is reached through the settings queue.
SignInResult exchangeTokens(const SignInRequest &request, const ServiceAddresses &at, const std::atomic<bool> &cancel)
{
   SignInResult result;
   const Fields grant = request.silent
      ? Fields{{"grant_type", "refresh_token"}, {"refresh_token", request.refreshToken}, {"client_id", ClientId}}
      : Fields{{"grant_type", "authorization_code"}, {"code", request.code}, {"redirect_uri", request.redirectUri},
               {"client_id", ClientId}, {"code_verifier", request.codeVerifier}};
   std::string body;
   int status = 0;
   if(!post(at.tokenEndpoint, grant, body, status, cancel))
   {
      result.errorKey = tokenFailureKey(request.silent, status, result.status);
      return result;
   }

   JsonValue reply;
   std::string idToken;
   if(!parseJson(body, reply, nullptr) || !stringMember(reply, "id_token", idToken) || idToken.empty())
   {
      // A silent sign-in treats a reply without an identity token like a refused refresh token,
      // which sends the player to the browser instead of an error.
      if(!request.silent) return failed(std::move(result), "launcher.error.no_id_token");
      result.status = RefreshRefused;
      return result;
   }
   if(!request.silent && idTokenNonce(idToken) != request.nonce)
   {
      launcherLog(std::string("[launcher] identity token refused: nonce mismatch"));
      return failed(std::move(result), "launcher.error.token_exchange");
   }
   std::string rotated;
   // The provider may replace the refresh token at each use. The queued task reads rememberSignIn
   // when it runs, not now, so a choice switched off in the meantime prevents the save, and one
   // switched off later queues its deletion behind it.
   if(stringMember(reply, "refresh_token", rotated) && !rotated.empty())
   {
      result.refreshToken = rotated;
      // Kept on disk even when the login below fails: the provider has spent the old token.
      queueSettingsWrite([rotated] { if(rememberSignIn.load()) saveRefreshToken(rotated); });
   }

   // The buffer still holds the token reply and is reused for the login reply.
   body.clear();
   if(!post(at.tokenLogin, {{"id_token", idToken}, {"client_version", request.clientVersion}}, body, status, cancel))
   {
      result.errorKey = loginFailureKey(status);
      return result;
   }
   readLogin(body, result);
   return result;
}

void onSignInResult(SignInResult &result, const bool silent)
{
   // Done before the status is looked at, because a failed login can still bring a replacement
   // token, and the next silent attempt needs that one.
   if(!result.refreshToken.empty() && rememberSignIn.load()) rememberedRefreshToken = result.refreshToken;
   if(result.status == RefreshRefused)
   {
      // Queued rather than done directly, so that it comes after a save that is already waiting.
      queueSettingsWrite(deleteRefreshToken);
      rememberedRefreshToken.clear();
      beginBrowserSignIn();
      return;
   }
   if(result.status != SignedIn)
   {
      showErrorState(translateKey(result.errorKey));
      return;
   }
   sessionGameToken      = result.gameToken;
   sessionGatewayAddress = result.gatewayAddress;
   sessionGatewayId      = result.gatewayId;
   const std::string name = result.email.empty() ? translateKey("launcher.account.signed_in") : result.email.substr(0, result.email.find('@'));
   setAccountName(name, true);
   // With remembering off, a token left on disk from an earlier session would otherwise sign the
   // player in at the next start.
   if(!silent && !rememberSignIn.load()) queueSettingsWrite(deleteRefreshToken);
   startLaunchClient();
}

std::string refreshTokenPath() { return userDataDir() + "/vnh/launcher_refresh"; }
std::string noRememberPath  () { return userDataDir() + "/vnh/launcher_no_remember"; }

bool saveRefreshToken(const std::string &token)
{
   makeUserFolders();
   return storeSecretFile(refreshTokenPath(), token);
}

void deleteRefreshToken() { removeSecretFile(refreshTokenPath()); }

// The existence of the file is the setting: restoreRememberedSignIn does not read its contents,
// and no file means that sign-ins are remembered.
void saveRememberChoice(const bool remember)
{
   if(remember)
   {
      removeFileUtf8(noRememberPath());
      return;
   }
   makeUserFolders();
   writeFileBytes(noRememberPath(), "off\n");
}

bool writeFileBytes(const std::string &path, const std::string &bytes)
{
   FILE *const file = openFileUtf8(path, "wb");
   if(!file) return false;
   const bool all = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
   // Buffered bytes may fail to reach the disk only at fclose, so its result counts too. It stands
   // first in the condition so that the file is closed even after a short write.
   return std::fclose(file) == 0 && all;
}

// Sets the remember state before looking for a token, so that a start without one keeps the choice
// from the file. The token is merely loaded here; no sign-in starts.
void restoreRememberedSignIn()
{
   rememberSignIn = !fileExists(noRememberPath());
   setRememberChecked(rememberSignIn.load());
   std::string token;
   loadSecretFile(refreshTokenPath(), token);
   trimTrailing(token);
   rememberedRefreshToken = token;
   if(token.empty()) return;
   rememberSignIn = true; // a token on disk outweighs the no-remember file
   setRememberChecked(true);
   setAccountName(translateKey("launcher.account.signed_in"), true);
   setStatusText(translateKey("launcher.status.welcome_back"), false);
}

void LauncherOnToggleRemember()
{
   if(restarting())
   {
      launcherLog(std::string("[launcher] stay signed in: ignored while the launcher restarts"));
      // Puts the checkbox back in line with the unchanged setting.
      setRememberChecked(rememberSignIn.load());
      return;
   }
   const bool remember = !rememberSignIn.load();
   rememberSignIn = remember;
   setRememberChecked(remember);
   if(!remember) rememberedRefreshToken.clear();
   // The choice is captured by value, so quick toggles each write their own state and the last one
   // queued decides what stays on disk.
   queueSettingsWrite([remember] {
      saveRememberChoice(remember);
      if(!remember) deleteRefreshToken();
   });
}

// Clears the memory copy at once and the disk copy through the queue. Deleting the token is
// essential: restoreRememberedSignIn lets a token on disk override the no-remember file.
void forgetMe()
{
   if(restarting())
   {
      launcherLog(std::string("[launcher] forget me: ignored while the launcher restarts"));
      return;
   }
   rememberedRefreshToken.clear();
   rememberSignIn = false;
   setRememberChecked(false);
   queueSettingsWrite([] {
      deleteRefreshToken();
      saveRememberChoice(false);
   });
   setAccountName(translateKey("launcher.account.not_signed_in"), false);
   setStatusText(translateKey("launcher.status.signed_out"), false);
   launcherLog(std::string("[launcher] forget me: refresh token cleared"));
}
