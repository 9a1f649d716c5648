/*
 * Takes a browser sign-in from fresh random values to an authorisation code, then hands the code
 * to a background job. beginBrowserSignIn fills the PKCE, state and nonce globals and opens the
 * loopback listener before it builds the URL, because the URL names the listener's port. During
 * the wait pollSignInCallback has to be called repeatedly: it collects requests from the listener
 * and lets parseCallback sort them by path and state. browserSignInFailed and browserWaitExpired
 * tell when a wait ends without a code. startSignIn copies the globals into the job, so they must
 * still belong to the flow whose code arrived.
 */
#include "shell/sign_in.h"

#include "Misc/Hash.h"
#include "Platform/Process.h"
#include "Platform/Socket.h"
#include "i18n/messages.h"
#include "shell/http_requests.h"
#include "shell/launcher.h"
#include "shell/launcher_log.h"
#include "shell/menus.h"
#include "shell/phase_machine.h"
#include "shell/token_exchange.h"
#include "ui/launcher_ui.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace {

constexpr char        ClientId[]        = "vnh-game-launcher";
// Space-separated, as OAuth wants it; authorizationUrl percent-encodes the spaces. offline_access
// asks for the refresh token that a later silent sign-in uses.
constexpr char        Scope[]           = "openid email profile groups vnh_uid offline_access";
constexpr char        NotFound[]        = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
// A request that reaches this size without a complete head is parsed as it stands. The size is
// tested before each receive, so a buffer can grow to 16383 + 2048 = 18431 bytes.
constexpr std::size_t RequestLimit      = 16384;
constexpr int         ReceiveChunk      = 2048;
// Bounds the work of one poll, so that many connections at once cannot hold up the frame; the rest
// are accepted by the next poll.
constexpr int         AcceptsPerPoll    = 64;
constexpr std::size_t PendingLimit      = 8;
constexpr double      SilentLimit       = 2.0; // seconds a connection may wait for its request
constexpr double      BrowserWaitLimit  = 600; // seconds the browser may take to call back

// The steady clock does not jump when the system time is changed, so deadlines built on it hold.
// Its values make sense only against each other, not as a date.
double steadySeconds()
{
   return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// False, out untouched, when the system's random source gave nothing.
bool randomBase64Url(const std::size_t count, std::string &out)
{
   // The buffer sets the limit: count must not exceed 32.
   unsigned char bytes[32] = {};
   if(!TG::Platform::SystemRandomBytes(bytes, std::uint32_t(count))) return false;
   out = base64UrlEncode(bytes, count);
   return true;
}

void sendAll(const int socket, const std::string &bytes)
{
   std::size_t sent = 0;
   while(sent < bytes.size())
   {
      const int n = TG::Platform::SocketSend(socket, bytes.data() + sent, int(bytes.size() - sent));
      if(n <= 0) break; // SocketSend retries interruptions itself; a full buffer or a gone peer ends it
      sent += std::size_t(n);
   }
}

// Ends a request: the socket is closed whether or not all bytes went out, so the caller must not
// touch it afterwards.
void answer(const int socket, const std::string &bytes)
{
   sendAll(socket, bytes);
   TG::Platform::SocketClose(socket);
}

// Enough for element text, which is where callbackPage puts the result. Quotes pass through
// unchanged, so it does not fit inside an attribute.
std::string htmlEscaped(const std::string &text)
{
   std::string out;
   for(const char c : text)
   {
      if(c == '<')      out += "&lt;";
      else if(c == '>') out += "&gt;";
      else if(c == '&') out += "&amp;";
      else              out += c;
   }
   return out;
}

// The head carries no Content-Length: with "Connection: close" the end of the page is marked by
// answer closing the socket.
std::string callbackPage()
{
   return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n"
          "<!doctype html><html><head><meta charset='utf-8'></head><body style='font-family:system-ui;"
          "background:#0b0d12;color:#c6a054;text-align:center;padding-top:80px'><h2>" +
          htmlEscaped(translateKey("launcher.sso_page")) + "</h2></body></html>";
}

// Each browser flow has a number; the opener's end names the flow it was started for, so that an
// opener ending late (a browser that kept it until it closed) cannot end a newer flow.
std::atomic<std::uintptr_t> browserFlow{0};
std::atomic<std::uintptr_t> browserFailedFlow{0};  // 0: none
std::atomic<int>            browserExitCode{0};

// The exit code is stored before the flow number, and the release store publishes both:
// browserSignInFailed reads the number with acquire and is then sure to see the matching code.
// Exit code 0 is ignored because an opener that ended well says nothing about the player, who may
// still be at the browser. The pointer carries a number and is not to be dereferenced.
void onBrowserEnded(const int exitCode, void *const flow)
{
   if(exitCode == 0) return;
   browserExitCode.store(exitCode, std::memory_order_relaxed);
   browserFailedFlow.store(reinterpret_cast<std::uintptr_t>(flow), std::memory_order_release);
}

// The sign-in's failure path: nothing listens any more, and Play offers the retry.
void endBrowserSignIn(const std::string &reason)
{
   signInListener.close();
   launcherLog("[launcher] sign-in: " + reason);
   showErrorState(translateKey("launcher.error.no_browser"));
}

bool hasHead(const std::string &bytes) { return bytes.size() >= 4 && bytes.find("\r\n\r\n") != std::string::npos; }

enum ReadOutcome { ReadWaiting, ReadComplete, ReadDrop };

// Takes what the socket holds now and judges the connection. Completion is tested before the time
// limit, so a head that arrives late but within this poll still counts. A connection accepted at
// 10.0 with half a head is kept at 12.0 and dropped by the first poll after that. A peer that
// closed after sending something is still parsed; one that closed without a byte is dropped.
ReadOutcome readPending(PendingConnection &c, const double now)
{
   bool closed = false, failed = false;
   char chunk[ReceiveChunk];
   while(c.received.size() < RequestLimit)
   {
      const int n = TG::Platform::SocketReceive(c.socket, chunk, ReceiveChunk);
      if(n == TG::Platform::SOCKET_IO_WAIT) break;
      if(n == TG::Platform::SOCKET_IO_FAILED) { failed = true; break; }
      if(n == 0) { closed = true; break; }
      c.received.append(chunk, std::size_t(n));
      // The values wanted are in the first line, so nothing after the head needs to be read.
      if(hasHead(c.received)) break;
   }
   if(hasHead(c.received) || c.received.size() >= RequestLimit || (closed && !c.received.empty())) return ReadComplete;
   if(failed || closed || now - c.acceptedAt > SilentLimit) return ReadDrop;
   return ReadWaiting;
}

// The space matters for a request line such as "GET /callback?code=abc HTTP/1.1", where it ends
// the last value.
bool valueEnd(const char c) { return c == '&' || c == ' ' || c == '#' || c == '\r' || c == '\n'; }

int hexDigit(const char c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   if(c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

} // namespace

std::string      pkceVerifier, pkceChallenge, oauthState, oauthNonce;
int              callbackPort = 0;
LoopbackListener signInListener;
double           signInDeadline = 0;

// The members are set after every step has succeeded, so a failure leaves the listener closed.
// Port 0 lets the system choose, and the choice is read back from the bound address. Without
// non-blocking mode the accept in poll would stall the main thread when nobody is connecting.
bool LoopbackListener::open()
{
   close();
   TG::Platform::SockAddrStore address;
   if(!TG::Platform::SockAddrFromText(address, "127.0.0.1", 0)) return false;
   const int s = TG::Platform::SocketListenExclusive(address, 16);
   if(s < 0) return false;
   TG::Platform::SockAddrStore bound;
   if(!TG::Platform::SocketLocalAddress(s, bound) || !TG::Platform::SocketSetNonBlocking(s))
   {
      TG::Platform::SocketClose(s);
      return false;
   }
   listenSocket = s;
   port         = TG::Platform::SockAddrPort(bound);
   return true;
}

// Accepts, reads and trims in one call, so a request that is already there comes back at once. The
// sockets in the result have left pending: close() no longer reaches them, and the caller has to
// close each one.
std::vector<ListenerRequest> LoopbackListener::poll(const double now)
{
   std::vector<ListenerRequest> requests;
   if(listenSocket < 0) return requests;
   for(int i = 0; i < AcceptsPerPoll; i++)
   {
      const int s = TG::Platform::SocketAcceptPending(listenSocket); // non-blocking already
      if(s < 0) break;
      pending.push_back({s, now, {}});
   }
   // Survivors are moved over in their old order, which keeps the oldest in front for the trimming
   // below.
   std::vector<PendingConnection> kept;
   for(PendingConnection &c : pending)
   {
      switch(readPending(c, now))
      {
         case ReadComplete: requests.push_back({c.socket, std::move(c.received)}); break;
         case ReadDrop    : TG::Platform::SocketClose(c.socket); break;
         case ReadWaiting : kept.push_back(std::move(c)); break;
      }
   }
   pending = std::move(kept);
   if(pending.size() > PendingLimit)
   {
      // With 11 connections waiting the excess is 3, and the three that were accepted first are
      // closed, so newcomers still get their chance.
      const std::size_t excess = pending.size() - PendingLimit;
      for(std::size_t i = 0; i < excess; i++) TG::Platform::SocketClose(pending[i].socket);
      pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(excess));
   }
   return requests;
}

// Port 0 also makes browserWaitExpired false, so closing ends the time limit too. callbackPort is
// left alone because startSignIn still needs it.
void LoopbackListener::close()
{
   for(const PendingConnection &c : pending) TG::Platform::SocketClose(c.socket);
   pending.clear();
   if(listenSocket >= 0) TG::Platform::SocketClose(listenSocket);
   listenSocket = -1;
   port         = 0;
}

// Bytes enter at the low end of bits and leave six bits at a time from the top of the held part.
// The two bytes "Ma" are 01001101 01100001: they give 19, 22 and a rest of 0001, which is filled
// up to 000100 = 4, hence "TWE". Old bits running out of the unsigned value do no harm, since they
// were already written.
std::string base64UrlEncode(const void *const bytes, const std::size_t count)
{
   static const char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
   const auto *const in = static_cast<const unsigned char *>(bytes);
   std::string out;
   // The length without padding, rounded up: 32 bytes give 43 characters and 16 give 22.
   out.reserve((count * 4 + 2) / 3);
   unsigned bits = 0, held = 0;
   for(std::size_t i = 0; i < count; i++)
   {
      bits = (bits << 8) | in[i];
      held += 8;
      while(held >= 6)
      {
         held -= 6;
         out += Alphabet[(bits >> held) & 63];
      }
   }
   if(held) out += Alphabet[(bits << (6 - held)) & 63];
   return out;
}

// Hashes the verifier's text, not the random bytes it was made from, and encodes the raw 32-byte
// digest rather than its hex form, as the S256 method requires.
std::string pkceChallengeOf(const std::string &verifier)
{
   TG::SHA256 digest;
   digest.update(verifier.data(), TG::Int(verifier.size()));
   return base64UrlEncode(digest.finish(), 32);
}

// The token request has to repeat the address from the authorisation request exactly, so both take
// it from here.
std::string redirectUri(const int port) { return "http://127.0.0.1:" + std::to_string(port) + "/callback"; }

// The state, nonce and challenge globals must be set before this call. They go in without
// percent-encoding because the base64url alphabet has no character that needs it.
std::string authorizationUrl(const int port)
{
   return identityProviderBase() + "/application/o/authorize/?client_id=" + ClientId + "&response_type=code&scope=" +
          percentEncode(Scope) + "&redirect_uri=" + percentEncode(redirectUri(port)) + "&state=" + oauthState +
          "&nonce=" + oauthNonce + "&code_challenge=" + pkceChallenge + "&code_challenge_method=S256";
}

// Compares whole names, pair by pair, so "?state=ab&scope=x" becomes "?state=[redacted]&scope=x"
// and code_challenge_method stays readable. A URL without '?' comes back unchanged. A new secret
// parameter in authorizationUrl needs its name added to the list, since beginBrowserSignIn logs
// the result.
std::string redactSignInValues(const std::string &url)
{
   static const char *const Secret[] = {"state", "nonce", "code_challenge", "code"};
   const std::size_t query = url.find('?');
   if(query == std::string::npos) return url;
   std::string out = url.substr(0, query + 1);
   for(std::size_t at = query + 1; at <= url.size();)
   {
      std::size_t end = url.find('&', at);
      if(end == std::string::npos) end = url.size();
      const std::string pair = url.substr(at, end - at);
      const std::size_t eq = pair.find('=');
      bool secret = false;
      if(eq != std::string::npos) for(const char *name : Secret) secret = secret || pair.substr(0, eq) == name;
      out += secret ? pair.substr(0, eq + 1) + "[redacted]" : pair;
      if(end < url.size()) out += '&';
      at = end + 1;
   }
   return out;
}

// A hit counts at the start of the text or right after '?' or '&': looking for code in
// "?xcode=1&code=2" passes over the first and returns "2". The first of several equal names wins,
// and a missing name looks the same as an empty value.
std::string callbackQueryValue(const std::string &line, const char *const name)
{
   const std::string key = std::string(name) + "=";
   for(std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1))
   {
      if(at != 0 && line[at - 1] != '?' && line[at - 1] != '&') continue;
      std::size_t end = at + key.size();
      while(end < line.size() && !valueEnd(line[end])) end++;
      return line.substr(at + key.size(), end - at - key.size());
   }
   return "";
}

// One pass, so "%2541" becomes "%41" and not "A". It has to run after callbackQueryValue has cut
// the value out, because a decoded '&' would otherwise end it early.
std::string queryDecode(const std::string &value)
{
   std::string out;
   out.reserve(value.size());
   for(std::size_t i = 0; i < value.size(); i++)
   {
      const char c = value[i];
      if(c == '+') out += ' ';
      else if(c == '%' && i + 2 < value.size() && hexDigit(value[i + 1]) >= 0 && hexDigit(value[i + 2]) >= 0)
      {
         out += char(hexDigit(value[i + 1]) * 16 + hexDigit(value[i + 2]));
         i += 2;
      }
      else out += c;
   }
   return out;
}

// Judges by the request line alone. An error is looked for before a code, and a request with
// neither counts as no callback. A wrong state gives CallbackRejected, and an empty expectedState
// never lets a code through, so a callback that comes before any flow has begun is refused.
CallbackResult parseCallback(const std::string &request, const std::string &expectedState)
{
   CallbackResult result;
   const std::string line = request.substr(0, request.find_first_of("\r\n"));
   // The character after the path belongs to the test, so that "/callbacks" does not match.
   if(line.rfind("GET /callback?", 0) != 0 && line.rfind("GET /callback ", 0) != 0) return result;
   const std::string state = queryDecode(callbackQueryValue(line, "state"));
   const std::string error = queryDecode(callbackQueryValue(line, "error"));
   if(!error.empty())
   {
      if(state != expectedState) { result.kind = CallbackRejected; return result; }
      result.kind             = CallbackError;
      result.error            = error;
      result.errorDescription = queryDecode(callbackQueryValue(line, "error_description"));
      return result;
   }
   const std::string code = queryDecode(callbackQueryValue(line, "code"));
   if(code.empty()) return result;
   if(expectedState.empty() || state != expectedState) { result.kind = CallbackRejected; return result; }
   result.kind = CallbackCode;
   result.code = code;
   return result;
}

// Sets code only when it returns true, and leaves the listener open even then. Once a code is
// taken, the remaining requests of the batch are closed unanswered. A rejected callback gets the
// same page as a good one but changes nothing, and the wait goes on.
bool pollSignInCallback(std::string &code)
{
   bool accepted = false;
   for(const ListenerRequest &request : signInListener.poll(steadySeconds()))
   {
      if(accepted)
      {
         TG::Platform::SocketClose(request.socket);
         continue;
      }
      const CallbackResult r = parseCallback(request.bytes, oauthState);
      if(r.kind == CallbackNone)
      {
         answer(request.socket, NotFound);
         continue;
      }
      answer(request.socket, callbackPage());
      if(r.kind == CallbackError)
      {
         launcherLog("[launcher] sign-in callback: the provider answered error=" + r.error + " - still waiting");
         signInDeadline = steadySeconds() + BrowserWaitLimit;   // the player is at the browser: the wait starts over
      }
      if(r.kind == CallbackCode)
      {
         code     = r.code;
         accepted = true;
      }
   }
   return accepted;
}

bool browserSignInFailed()
{
   const std::uintptr_t failed = browserFailedFlow.load(std::memory_order_acquire);
   if(failed == 0 || failed != browserFlow.load()) return false;
   // Cleared so that one failure is reported once.
   browserFailedFlow.store(0);
   endBrowserSignIn("the browser's opener ended with exit code " + std::to_string(browserExitCode.load(std::memory_order_relaxed)));
   return true;
}

void beginBrowserSignIn()
{
   std::string verifier, state, nonce;
   // Drawn into locals, so a failing source leaves the values of the earlier flow whole. 32 bytes
   // make a 43-character verifier, the shortest that PKCE permits.
   if(!randomBase64Url(32, verifier) || !randomBase64Url(16, state) || !randomBase64Url(16, nonce))
   {
      // Predictable values would let another program answer the callback or replay the code.
      launcherLog(std::string("[launcher] sign-in: the system random source gave no bytes for the sign-in values"));
      showErrorState(translateKey("launcher.error.token_exchange"));
      return;
   }
   pkceVerifier  = verifier;
   oauthState    = state;
   oauthNonce    = nonce;
   pkceChallenge = pkceChallengeOf(pkceVerifier);
   if(!signInListener.open())
   {
      showErrorState(translateKey("launcher.error.no_port"));
      return;
   }
   callbackPort = signInListener.port;
   const std::string url = authorizationUrl(callbackPort);
   launcherLog("[launcher] opening browser: " + redactSignInValues(url));
   // Numbered before openUrl, so that an opener that fails at once already finds its own flow
   // current.
   const std::uintptr_t flow = browserFlow.fetch_add(1) + 1;
   if(!openUrl(url, onBrowserEnded, reinterpret_cast<void *>(flow)))
   {
      endBrowserSignIn("the browser could not be started (no xdg-open that runs)");
      return;
   }
   // Play stays pressable: a second press starts the flow over (new values, this listener closed).
   setPlayButton(PLAY_BUSY, translateKey("launcher.play.signing_in"), translateKey("launcher.sub.browser_waiting"));
   setStatusText(translateKey("launcher.status.opening_browser"), false);
   signInDeadline = steadySeconds() + BrowserWaitLimit;
   // Reached only when the browser was started; the failure paths above return before it.
   LauncherPhase = 1;
}

void restartBrowserSignIn()
{
   launcherLog(std::string("[launcher] sign-in: Play pressed while waiting for the browser - starting the sign-in again"));
   signInListener.close();   // a late answer to the old flow finds no listener, or a state it does not carry
   beginBrowserSignIn();
}

// The port is tested because signInDeadline keeps its old value after the listener closes.
bool browserWaitExpired() { return signInListener.port != 0 && steadySeconds() >= signInDeadline; }

// The log text states BrowserWaitLimit, 600 seconds, in minutes; change the two together.
void endBrowserWait()
{
   signInListener.close();
   launcherLog(std::string("[launcher] sign-in: no answer from the browser in 10 minutes - giving up"));
   showErrorState(translateKey("launcher.error.token_exchange"));
}

// All that the job needs is copied into request and captured by value, so the job does not read
// main-thread globals that a restarted flow may overwrite. A silent sign-in works from the
// remembered refresh token and gets an empty nonce, as no browser request stands behind it.
void startSignIn(const bool silent)
{
   SignInRequest request;
   request.silent        = silent;
   request.code          = authCode;
   request.redirectUri   = redirectUri(callbackPort);
   request.codeVerifier  = pkceVerifier;
   request.refreshToken  = rememberedRefreshToken;
   request.clientVersion = clientVersion;
   request.nonce         = silent ? std::string() : oauthNonce;
   SignInResult failed;
   failed.errorKey = "launcher.error.token_exchange";
   signInJob.start([request](const std::atomic<bool> &cancel) { return runSignIn(request, cancel); }, failed, "the sign-in");
   LauncherPhase = silent ? 4 : 2;
}
