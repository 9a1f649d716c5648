// Download::pass in its receiving state, reading a response from the other end of a socket pair.
#include "Net/Download.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {

constexpr Int MostPasses = 100000;

void NoAddresses(MemPtr<SockAddr>, const Str &, Int) {} // a redirect's new connection finds none

// What the request asked for, by the first byte: all, the header only, or a range.
void Ask(Download &d, Byte how)
{
   switch(how % 4)
   {
      case 0: d.offset = 0; d.size = -1; break;
      case 1: d.offset = 0; d.size = 0; break;
      case 2: d.offset = 100; d.size = 50; break;
      case 3: d.offset = 7; d.size = -1; break;
   }
   d.max_body = (how & 4) ? 64 : -1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   if(size < 1) return 0;
   DownloadResolveHook = NoAddresses;
   int ends[2];
   if(socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return 0;
   fcntl(ends[1], F_SETFL, O_NONBLOCK);
   const int sent = Int(send(ends[1], data + 1, size - 1, MSG_NOSIGNAL)); // a response larger than the pair holds is cut
   (void)sent;
   close(ends[1]);

   Download d;
   Ask(d, data[0]);
   d.url = "http://fuzz.invalid/object";
   d.total_size = -1;
   d.range_start = -1;
   d.connection.socket._s = ends[0]; // closed by the download
   d.state = DWNL_RECEIVING;
   for(Int i = 0; i < MostPasses && d.pass(); i++) {}
   Long length = 0;
   if(Byte *body = d.takeBody(length)) MemFree(body);
   return 0;
}
