/*
 * Wraps one platform TCP descriptor and turns host names into addresses for it. resolve() supplies
 * the addresses, create() opens the descriptor, and connect() may return before the connection
 * stands, after which wait() and failed() tell how it went. Without a descriptor the I/O calls
 * report failure and never reach the platform.
 */
#include "Net/Socket.h"

#include "Application/Seams.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <cstring>

namespace TG {
namespace {

struct Lookup {
   Memc<SockAddr> found;
   UShort         port;
};

void Collect(void *user, const Platform::SockAddrStore &address)
{
   Lookup   &lookup = *static_cast<Lookup *>(user);
   SockAddr &added  = lookup.found.New();
   added.raw = address;
   Platform::SockAddrSetPort(added.raw, lookup.port);
}

Bool Same(const SockAddr &a, const SockAddr &b) { return std::memcmp(a.raw.bytes, b.raw.bytes, sizeof(a.raw.bytes)) == 0; }

Bool SeenBefore(CMemPtr<SockAddr> found, Int i)
{
   for(Int j = 0; j < i; j++)
      if(Same(*found[j], *found[i])) return true;
   return false;
}

} // namespace

Bool Socket::create()
{
   del();
   _s = Platform::SocketCreateTcp();
   return is();
}

Int Socket::connect(const SockAddr &address)
{
   // A blocking connect would hold its thread for the system's whole time-out.
   if(!is() || !Platform::SocketSetNonBlocking(_s)) return 0;
   Int result = Platform::SocketConnect(_s, address.raw);
   // The socket can refuse the address's family; the converted form is then tried once, and a
   // second refusal falls through to 0.
   if(result == Platform::SOCKET_WRONG_FAMILY)
   {
      Platform::SockAddrStore other;
      if(!Platform::SockAddrConvert(address.raw, other)) return 0;
      result = Platform::SocketConnect(_s, other);
   }
   switch(result)
   {
      case Platform::SOCKET_CONNECTED : return 1;
      case Platform::SOCKET_CONNECTING: return connectPending();
   }
   return 0;
}

Int Socket::connectPending()const
{
   // Readiness in either direction within 1 ms counts as connected; otherwise failed() tells a
   // dead attempt (0) from one still under way (2).
   if(wait(true, true, 1)) return 1;
   return failed() ? 0 : 2;
}

Bool Socket::failed()const { return is() && Platform::SocketFailed(_s); }

Bool Socket::wait(Bool read, Bool write, Int ms)const { return is() && Platform::SocketWait(_s, read, write, ms); }

Bool Socket::waitRead(Int ms)const { return wait(true, false, ms); }

Bool Socket::writable()const { return wait(false, true, 1); }

Int Socket::send(CPtr data, Int size) { return is() ? Platform::SocketSend(_s, data, size) : Int(Platform::SOCKET_IO_FAILED); }

Int Socket::receive(Ptr data, Int size) { return is() ? Platform::SocketReceive(_s, data, size) : Int(Platform::SOCKET_IO_FAILED); }

void Socket::del()
{
   if(is()) Platform::SocketClose(_s);
   // Reset so that a second del(), such as the destructor's, can't close a descriptor number the
   // system has since given out again.
   _s = -1;
}

void Socket::resolve(MemPtr<SockAddr> addresses, const Str &host, Int port)
{
   // Emptied before the port test, so a bad port doesn't leave an earlier lookup's addresses
   // behind.
   addresses.clear();
   if(port < 0 || port > 0xFFFF) return;
   Lookup     lookup{{}, UShort(port)};
   const Str8 name = ToUTF8(host);
   Platform::SocketResolve(name.data() ? name.data() : "", Collect, &lookup);
   ChooseAddresses(addresses, lookup.found);
}

void ChooseAddresses(MemPtr<SockAddr> chosen, CMemPtr<SockAddr> found)
{
   // Loopback goes only when nothing else is known: 127.0.0.1 and ::1 both stay, each reaching
   // a server bound to that one family.
   Bool routable = false;
   for(Int i = 0; i < found.elms() && !routable; i++) routable = !Platform::SockAddrIsLoopback(found[i]->raw);
   for(Int i = 0; i < found.elms(); i++)
   {
      const SockAddr &a = *found[i];
      // Loopback A, B, A gives A, B; with a routable C among them only C is left. Repeats are
      // dropped only among loopback addresses.
      if(routable ? !Platform::SockAddrIsLoopback(a.raw) : !SeenBefore(found, i)) chosen.add(a);
   }
}

Bool InitSocket()
{
   TraceStartStep("InitSocket");
   return true;
}

} // namespace TG
