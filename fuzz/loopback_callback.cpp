// The browser sign-in's loopback callback over a real loopback connection: the bytes a client
// sends before it closes its side, taken by LoopbackListener::poll, read by parseCallback against
// a fixed state, and the query values decoded by queryDecode; then the same bytes as an identity
// token's payload, as given and base64url-encoded, through idTokenNonce and the base64url decoding
// it reaches. A crash, a sanitizer report, a request that never ends or is not what was sent, or a
// code handed out for another state, is a finding.
#include "shell/sign_in.h"
#include "shell/token_exchange.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <arpa/inet.h>
#include <cerrno>
#include <poll.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr char State[] = "St4te";
LoopbackListener Listener;

int ConnectToListener()
{
   const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
   if(s < 0) return -1;
   sockaddr_in a{};
   a.sin_family = AF_INET;
   a.sin_port = htons(std::uint16_t(Listener.port));
   a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
   if(::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) return s;
   // libFuzzer's timer signal may interrupt the call: the connection then completes on its own.
   pollfd p{s, POLLOUT, 0};
   int error = 0;
   socklen_t length = sizeof error;
   if(errno == EINTR && ::poll(&p, 1, 5000) == 1 && ::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return s;
   ::close(s);
   return -1;
}

// What the listener hands out for one connection: its request, or nothing once it dropped it.
// The client ends with a reset before the listener's side closes, so that no side of the pair is
// left in TIME_WAIT: a run makes hundreds of thousands of connections.
bool ReceiveThroughListener(const std::string &sent, std::string &request)
{
   const int client = ConnectToListener();
   if(client < 0) { std::perror("connect to the listener"); std::abort(); }
   if(!sent.empty() && ::send(client, sent.data(), sent.size(), MSG_NOSIGNAL) != ssize_t(sent.size())) std::abort();
   ::shutdown(client, SHUT_WR);
   int answered = -1;
   const auto start = std::chrono::steady_clock::now();
   for(double now = 0; answered < 0; now += 0.01)
   {
      for(const ListenerRequest &r : Listener.poll(now))
      {
         request = r.bytes;
         answered = r.socket;
      }
      if(answered < 0 && Listener.pending.empty() && now > 0) break; // dropped: an empty request
      if(std::chrono::steady_clock::now() - start > std::chrono::seconds(5)) std::abort(); // the listener never ended it
   }
   const linger abortive{1, 0};
   ::setsockopt(client, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
   ::close(client);
   if(answered >= 0) ::close(answered);
   return answered >= 0;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
   if(!Listener.open()) std::abort();
   return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size > 32768) return 0;              // the listener reads 16 KiB at most; the rest would only fill the socket
   const std::string bytes(reinterpret_cast<const char *>(data), size);
   std::string request;
   if(ReceiveThroughListener(bytes, request))
   {
      if(request.size() > 16384 + 2048 || bytes.compare(0, request.size(), request) != 0) std::abort();
      const CallbackResult r = parseCallback(request, State);
      if(r.kind < CallbackNone || r.kind > CallbackRejected) std::abort();
      if(r.kind == CallbackCode && (r.code.empty() || queryDecode(callbackQueryValue(request.substr(0, request.find_first_of("\r\n")), "state")) != State))
         std::abort();
      queryDecode(request);
   }
   idTokenNonce(bytes);
   idTokenNonce("e30." + bytes + ".c2ln");
   idTokenNonce("e30." + base64UrlEncode(bytes.data(), bytes.size()) + ".c2ln");
   return 0;
}
