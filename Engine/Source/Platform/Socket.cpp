/*
 * Wraps the system's TCP calls and converts between the 28-byte address store and the system's
 * IPv4 and IPv6 records. An outgoing connection starts with SocketCreateTcp and SocketConnect;
 * when the latter reports the wrong family, SockAddrConvert gives the other form, and a connect
 * still in progress is followed with SocketWait and SocketFailed. Listeners come back already
 * bound, and SocketLocalAddress tells which port they got. No state is kept here: each descriptor
 * belongs to the caller until SocketClose.
 */
#include "Platform/Socket.h"

#include "Platform/Clock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TG::Platform {
namespace {

// As and From copy whole records by these sizes: 28 bytes for IPv6, 16 for IPv4. The alignment
// lets the system calls take the bytes in place.
static_assert(sizeof(sockaddr_in6) == sizeof(SockAddrStore) && sizeof(sockaddr_in) <= sizeof(SockAddrStore));
static_assert(alignof(sockaddr_in6) <= alignof(SockAddrStore));

// The IPv4-mapped prefix ::ffff:0:0/96.
constexpr unsigned char MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

sa_family_t Family(const SockAddrStore &a)
{
   sa_family_t family;
   std::memcpy(&family, a.bytes, sizeof(family));
   return family;
}

// The system's address records are copied in and out, never aliased onto the bytes.
template<typename T> T As(const SockAddrStore &a) { T t; std::memcpy(&t, a.bytes, sizeof(T)); return t; }
// Starts from all zero, so the 12 bytes behind an IPv4 record are zero as well.
template<typename T> SockAddrStore From(const T &t) { SockAddrStore a{}; std::memcpy(a.bytes, &t, sizeof(T)); return a; }

// Always the full 28 bytes: an IPv6 socket given a shorter IPv4 record refuses the length
// instead of the family, and the family is what the caller falls back on.
constexpr socklen_t Length = sizeof(SockAddrStore);

// The port is already in network order, here and in MakeV6; SockAddrConvert hands it over
// unswapped.
SockAddrStore MakeV4(const in_addr &address, in_port_t port)
{
   sockaddr_in v4{};
   v4.sin_family = AF_INET;
   v4.sin_port   = port;
   v4.sin_addr   = address;
   return From(v4);
}

SockAddrStore MakeV6(const in6_addr &address, in_port_t port)
{
   sockaddr_in6 v6{};
   v6.sin6_family = AF_INET6;
   v6.sin6_port   = port;
   v6.sin6_addr   = address;
   return From(v6);
}

// The INADDR constants are in host order, s_addr in network order, hence the swap.
bool IsV4(const in_addr &address, std::uint32_t hostOrder) { return address.s_addr == htonl(hostOrder); }

// A socket that hung up without a peer never connected, or lost its connection: the system
// reports it writable, since a write would not block but fail.
bool NoPeer(int s)
{
   sockaddr_in6 peer;
   socklen_t    length = sizeof(peer);
   return getpeername(s, reinterpret_cast<sockaddr *>(&peer), &length) != 0 && errno == ENOTCONN;
}

// poll, resumed after signals with what is left of the time; 0 when nothing was reported.
short PollEvents(int s, short events, std::int32_t ms)
{
   // A fixed deadline keeps signals from stretching the wait: 100 ms interrupted after 30 goes on
   // with 70.
   const std::int64_t deadline = MonotonicNs() + std::int64_t(ms) * 1000000;
   for(;;)
   {
      pollfd p{s, events, 0};
      const int n = poll(&p, 1, ms);
      // May hold POLLERR, POLLHUP or POLLNVAL, which poll reports without being asked.
      if(n > 0) return p.revents;
      if(n == 0 || errno != EINTR) return 0;
      const std::int64_t left = (deadline - MonotonicNs()) / 1000000;
      ms = left > 0 ? std::int32_t(left) : 0;
   }
}

// Reads errno, so it must directly follow the send or receive.
int IoResult(ssize_t n)
{
   if(n >= 0) return int(n);
   return errno == EAGAIN || errno == EWOULDBLOCK ? SOCKET_IO_WAIT : SOCKET_IO_FAILED;
}

} // namespace

int SocketCreateTcp()
{
   const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
   if(s >= 0)
   {
      const int off = 0;
      setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off));
      return s;
   }
   // Only a missing IPv6 leads to the IPv4 socket; any other refusal is final.
   if(errno != EAFNOSUPPORT) return -1;
   return socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
}

void SocketClose(int s) { close(s); }

bool SocketSetNonBlocking(int s)
{
   // The present flags are read first so that setting O_NONBLOCK keeps them.
   const int flags = fcntl(s, F_GETFL);
   return flags >= 0 && fcntl(s, F_SETFL, flags | O_NONBLOCK) == 0;
}

int SocketConnect(int s, const SockAddrStore &a)
{
   // An address of family 0 would dissolve the socket's association instead of connecting.
   if(!SockAddrFamily(a)) return SOCKET_CONNECT_FAILED;
   if(connect(s, reinterpret_cast<const sockaddr *>(a.bytes), Length) == 0) return SOCKET_CONNECTED;
   switch(errno)
   {
      // An interrupted connect goes on in the background, so EINTR counts as in progress. Calling
      // again gives EALREADY meanwhile and EISCONN once connected.
      case EINPROGRESS: case EALREADY: case EINTR: case EAGAIN: return SOCKET_CONNECTING;
      case EISCONN     : return SOCKET_CONNECTED;
      case EAFNOSUPPORT: return SOCKET_WRONG_FAMILY;
   }
   return SOCKET_CONNECT_FAILED;
}

bool SocketWait(int s, bool read, bool write, std::int32_t ms)
{
   if(!read && !write) return false;
   const short events  = short((read ? POLLIN : 0) | (write ? POLLOUT : 0));
   // poll would wait without end on a negative time, so it becomes 0.
   const short revents = PollEvents(s, events, ms > 0 ? ms : 0);
   if(!revents || (revents & POLLNVAL)) return false;
   // A refused connect reports POLLOUT along with the hang-up and would otherwise pass as ready
   // for writing.
   if(write && (revents & (POLLERR | POLLHUP)) && NoPeer(s)) return false;
   // An error or hang-up counts as readable, because a receive then returns at once and tells
   // which it was.
   return (read && (revents & (POLLIN | POLLERR | POLLHUP))) || (write && (revents & POLLOUT));
}

bool SocketFailed(int s)
{
   int       error  = 0;
   socklen_t length = sizeof(error);
   if(getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
   if(error) return true;
   // Reading the pending error cleared it: a refused connect stays visible as a hang-up without a peer.
   const short revents = PollEvents(s, POLLOUT, 0);
   return (revents & (POLLERR | POLLHUP)) && !(revents & POLLNVAL) && NoPeer(s);
}

int SocketSend(int s, const void *data, int size)
{
   if(size < 0) return SOCKET_IO_FAILED;
   ssize_t n;
   // Without MSG_NOSIGNAL a closed peer would raise SIGPIPE, which ends the process by default.
   // Fewer bytes than size may go out; the caller sends the rest.
   do n = send(s, data, size_t(size), MSG_NOSIGNAL); while(n < 0 && errno == EINTR);
   return IoResult(n);
}

int SocketReceive(int s, void *data, int size)
{
   if(size < 0) return SOCKET_IO_FAILED;
   ssize_t n;
   // A size of 0 also gives 0, so the result means a closed peer only when size is above 0.
   do n = recv(s, data, size_t(size), 0); while(n < 0 && errno == EINTR);
   return IoResult(n);
}

bool SocketResolve(const char *host, SockAddrSink sink, void *user)
{
   addrinfo hints{};
   hints.ai_family   = AF_UNSPEC;
   // Naming one socket type keeps the lookup from listing an address once for each type.
   hints.ai_socktype = SOCK_STREAM;
   hints.ai_protocol = IPPROTO_TCP;
   addrinfo *found = nullptr;
   if(!host || getaddrinfo(host, nullptr, &hints, &found) != 0) return false;
   for(const addrinfo *i = found; i; i = i->ai_next)
   {
      if(!i->ai_addr || i->ai_addrlen > sizeof(SockAddrStore)) continue;
      if(i->ai_family != AF_INET && i->ai_family != AF_INET6) continue;
      SockAddrStore a{};
      std::memcpy(a.bytes, i->ai_addr, i->ai_addrlen);
      SockAddrSetPort(a, 0);
      // The sink runs before SocketResolve returns, and its address is a local of this loop: copy
      // it to keep it.
      sink(user, a);
   }
   freeaddrinfo(found);
   return true;
}

int SockAddrFamily(const SockAddrStore &a)
{
   switch(Family(a))
   {
      case AF_INET : return 4;
      case AF_INET6: return 6;
   }
   return 0;
}

bool SockAddrIsLoopback(const SockAddrStore &a)
{
   switch(Family(a))
   {
      case AF_INET : return IsV4(As<sockaddr_in>(a).sin_addr, INADDR_LOOPBACK);
      case AF_INET6: { const sockaddr_in6 v6 = As<sockaddr_in6>(a); return IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr); }
   }
   return false;
}

std::uint16_t SockAddrPort(const SockAddrStore &a)
{
   switch(Family(a))
   {
      case AF_INET : return ntohs(As<sockaddr_in >(a).sin_port);
      case AF_INET6: return ntohs(As<sockaddr_in6>(a).sin6_port);
   }
   return 0;
}

void SockAddrSetPort(SockAddrStore &a, std::uint16_t port)
{
   switch(Family(a))
   {
      case AF_INET : { sockaddr_in  v4 = As<sockaddr_in >(a); v4.sin_port  = htons(port); a = From(v4); break; }
      case AF_INET6: { sockaddr_in6 v6 = As<sockaddr_in6>(a); v6.sin6_port = htons(port); a = From(v6); break; }
   }
}

bool SockAddrConvert(const SockAddrStore &from, SockAddrStore &to)
{
   // Cleared before from is read, so the two must be different objects.
   to = SockAddrStore{};
   if(Family(from) == AF_INET)
   {
      // 127.0.0.1 maps like any other address: ::1 would miss a server bound to IPv4 loopback only.
      const sockaddr_in v4 = As<sockaddr_in>(from);
      in6_addr v6 = IN6ADDR_ANY_INIT;
      if(!IsV4(v4.sin_addr, INADDR_ANY))
      {
         std::memcpy(v6.s6_addr, MappedPrefix, sizeof(MappedPrefix));
         std::memcpy(v6.s6_addr + 12, &v4.sin_addr, 4);
      }
      to = MakeV6(v6, v4.sin_port);
      return true;
   }
   if(Family(from) != AF_INET6) return false;
   const sockaddr_in6 v6 = As<sockaddr_in6>(from);
   in_addr v4{};
   if(std::memcmp(v6.sin6_addr.s6_addr, MappedPrefix, sizeof(MappedPrefix)) == 0) std::memcpy(&v4, v6.sin6_addr.s6_addr + 12, 4);
   else if(IN6_IS_ADDR_LOOPBACK(&v6.sin6_addr)) v4.s_addr = htonl(INADDR_LOOPBACK);
   else if(!IN6_IS_ADDR_UNSPECIFIED(&v6.sin6_addr)) return false;
   to = MakeV4(v4, v6.sin6_port);
   return true;
}

bool SockAddrFromText(SockAddrStore &a, const char *numeric, std::uint16_t port)
{
   a = SockAddrStore{};
   if(!numeric) return false;
   in_addr  v4;
   in6_addr v6;
   // IPv4 text stays an IPv4 address here, not a mapped one; text with colons fails this test and
   // is tried as IPv6.
   if(inet_pton(AF_INET, numeric, &v4) == 1) a = MakeV4(v4, htons(port));
   else if(inet_pton(AF_INET6, numeric, &v6) == 1) a = MakeV6(v6, htons(port));
   return SockAddrFamily(a) != 0;
}

bool SockAddrFromIpv6(SockAddrStore &a, const char *numeric)
{
   a = SockAddrStore{};
   in6_addr v6;
   if(!numeric || inet_pton(AF_INET6, numeric, &v6) != 1) return false;
   a = MakeV6(v6, 0);
   return true;
}

void SockAddrMappedIpv4(SockAddrStore &a, const unsigned char address[4])
{
   in6_addr v6{};
   std::memcpy(v6.s6_addr, MappedPrefix, sizeof(MappedPrefix));
   std::memcpy(v6.s6_addr + sizeof(MappedPrefix), address, 4);
   a = MakeV6(v6, 0);
}

bool SockAddrToText(const SockAddrStore &a, char *out, int size)
{
   if(!out || size <= 0) return false;
   // An unknown family thus leaves an empty string. 46 bytes hold the longest text of either
   // family.
   out[0] = 0;
   const sockaddr_in  v4 = As<sockaddr_in >(a);
   const sockaddr_in6 v6 = As<sockaddr_in6>(a);
   switch(Family(a))
   {
      case AF_INET : return inet_ntop(AF_INET,  &v4.sin_addr,  out, socklen_t(size)) != nullptr;
      case AF_INET6: return inet_ntop(AF_INET6, &v6.sin6_addr, out, socklen_t(size)) != nullptr;
   }
   return false;
}

int SocketListen(const SockAddrStore &a)
{
   if(!SockAddrFamily(a)) return -1;
   const int s = socket(Family(a), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
   if(s < 0) return -1;
   const int on = 1;
   // Lets bind take a port whose earlier connections still linger in TIME_WAIT.
   setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
   // Keeps the IPv4 side of the port free, so a second listener can serve it.
   if(Family(a) == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
   if(bind(s, reinterpret_cast<const sockaddr *>(a.bytes), Length) == 0 && listen(s, 16) == 0) return s;
   close(s);
   return -1;
}

int SocketAccept(int listener)
{
   int s;
   do s = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); while(s < 0 && errno == EINTR);
   return s;
}

int SocketListenExclusive(const SockAddrStore &a, const int backlog)
{
   if(!SockAddrFamily(a)) return -1;
   const int s = socket(Family(a), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
   if(s < 0) return -1;
   const int on = 1;
   if(Family(a) == AF_INET6) setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
   if(bind(s, reinterpret_cast<const sockaddr *>(a.bytes), Length) == 0 && listen(s, backlog) == 0) return s;
   close(s);
   return -1;
}

int SocketAcceptPending(const int listener)
{
   int s;
   // The flags shape the accepted connection, not the listener: make the listener non-blocking
   // first, or this call waits for a peer.
   do s = accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC); while(s < 0 && errno == EINTR);
   return s;
}

bool SocketLocalAddress(int s, SockAddrStore &a)
{
   a = SockAddrStore{};
   socklen_t length = sizeof(a.bytes);
   // The system reports the address's full length, so a larger one means it was cut to fit.
   return getsockname(s, reinterpret_cast<sockaddr *>(a.bytes), &length) == 0 && length <= sizeof(a.bytes);
}

} // namespace TG::Platform
