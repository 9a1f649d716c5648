#pragma once
// TCP sockets and socket addresses of the system. Plain C types only. A socket is a descriptor,
// -1 for none. An address is 28 bytes: an IPv6 socket address, or an IPv4 one in the first 16
// bytes with zeros after; all zero is no address. Waits take signed milliseconds and, unlike the
// engine's other waits, 0 or a negative time only polls.
#include <cstdint>

namespace TG::Platform {

struct alignas(4) SockAddrStore { unsigned char bytes[28]; };

enum SOCKET_CONNECT : int {             // results of SocketConnect
   SOCKET_CONNECTED,
   SOCKET_CONNECTING,                   // in progress: wait for writability, or ask SocketFailed
   SOCKET_WRONG_FAMILY,                 // the socket cannot reach this family: try the other form
   SOCKET_CONNECT_FAILED,
};
enum SOCKET_IO : int {                  // results of SocketSend and SocketReceive besides a byte count
   SOCKET_IO_WAIT   = -1,               // nothing moved now: the buffer is full or holds nothing yet
   SOCKET_IO_FAILED = -2,
};

int  SocketCreateTcp     ();                                   // dual-stack IPv6 (IPv4 through mapped addresses), IPv4 on a system without IPv6; -1 when refused
void SocketClose         (int s);
bool SocketSetNonBlocking(int s);
int  SocketConnect       (int s, const SockAddrStore &a);      // SOCKET_CONNECT
bool SocketWait          (int s, bool read, bool write, std::int32_t ms); // true when ready; a connect that failed is never ready for writing
bool SocketFailed        (int s);                              // an error is pending, or a connect ended without reaching its peer
int  SocketSend          (int s, const void *data, int size);  // bytes sent or SOCKET_IO; a closed peer raises no signal
int  SocketReceive       (int s, void *data, int size);        // bytes received (0: the peer closed) or SOCKET_IO

using SockAddrSink = void (*)(void *user, const SockAddrStore &a);
bool SocketResolve(const char *host, SockAddrSink sink, void *user); // each TCP address of a UTF-8 host name in the system's order, port 0; false when the lookup fails

int           SockAddrFamily    (const SockAddrStore &a);             // 4, 6, or 0 for anything else
bool          SockAddrIsLoopback(const SockAddrStore &a);             // exactly 127.0.0.1 or ::1
std::uint16_t SockAddrPort      (const SockAddrStore &a);
void          SockAddrSetPort   (SockAddrStore &a, std::uint16_t port); // IPv4 and IPv6 only
bool          SockAddrConvert   (const SockAddrStore &from, SockAddrStore &to); // the other family's form, port kept; false (to all zero) when there is none
bool          SockAddrFromText  (SockAddrStore &a, const char *numeric, std::uint16_t port); // "1.2.3.4" or "::1"; false leaves a all zero
bool          SockAddrToText    (const SockAddrStore &a, char *out, int size); // numeric form without the port
bool          SockAddrFromIpv6  (SockAddrStore &a, const char *numeric);      // IPv6 text only (inet_pton), port 0; false leaves a all zero
void          SockAddrMappedIpv4(SockAddrStore &a, const unsigned char address[4]); // ::ffff:a.b.c.d, port 0

// Local peers: a listener of the address's own family (an IPv6 one serves IPv6 only).
int  SocketListen      (const SockAddrStore &a);               // port 0 picks a free one; -1 when refused
int  SocketAccept      (int listener);                         // blocking; -1 when refused
bool SocketLocalAddress(int s, SockAddrStore &a);              // the bound address and port
// A listener for the launcher's loopback callback: no address reuse, so no other socket can share
// the port; and its accepted connections, non-blocking and close-on-exec.
int  SocketListenExclusive(const SockAddrStore &a, int backlog); // port 0 picks a free one; -1 when refused
int  SocketAcceptPending  (int listener);                      // -1 when none waits or the accept failed

} // namespace TG::Platform
