#pragma once
// The engine's TCP client socket: always dual-stack (IPv6, with IPv4 reached through mapped
// addresses), connected without blocking, and the host-name resolution that feeds it.
#include "Memory/MemPtr.h"
#include "Platform/Socket.h"

namespace TG {

struct Str;

struct SockAddr {                                     // the 28 bytes of Platform::SockAddrStore, all zero when new
   Platform::SockAddrStore raw{};
};

struct Socket {                                       // one descriptor, -1 for none; used by one thread at a time
   Socket() = default;
   Socket(const Socket &) = delete;
   Socket &operator=(const Socket &) = delete;
  ~Socket() { del(); }

   Bool is      ()const { return _s >= 0; }
   Bool create  ();                                   // closes an open socket first; false when the system refuses a new one
   Int  connect (const SockAddr &address);            // 1 connected, 2 still connecting, 0 failed
   Bool failed  ()const;                              // the connect in progress gave up; false without a socket
   Bool wait    (Bool read, Bool write, Int ms)const; // ms <= 0 only polls; a connect that failed is not reported
   Bool waitRead(Int ms)const;                        // data, or the peer's close, can be received
   Bool writable()const;                              // waits at most 1 ms
   Int  send    (CPtr data, Int size);                // bytes sent, or Platform::SOCKET_IO_WAIT / SOCKET_IO_FAILED
   Int  receive (Ptr  data, Int size);                // bytes received (0: the peer closed), or the same two
   void del     ();

   static void resolve(MemPtr<SockAddr> addresses, const Str &host, Int port); // empty when the lookup fails or port is outside 0..65535

   Int _s = -1;

private:
   Int connectPending()const;
};

void ChooseAddresses(MemPtr<SockAddr> chosen, CMemPtr<SockAddr> found); // appends the routable ones, or with none the loopback ones once each
Bool InitSocket();                                    // network start-up, once, before any socket is used

} // namespace TG
