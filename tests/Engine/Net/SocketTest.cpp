/*
 * Runs Socket and the address lookup against real loopback listeners inside the test process, with
 * the raw Platform calls playing the server. Connection sets up the usual scene: a Listener on a
 * port the system picks, an address from Socket::resolve, a connect driven by ConnectWithin, then
 * the accepted end in a Peer. Its constructor can't report a failure by itself, so a test has to
 * check ok() before it uses the two ends. The SocketFamily tests run for IPv4 and for IPv6, and
 * the IPv6 run is skipped where ::1 can't be bound. The connect and echo loops carry deadlines, so
 * a stall ends as a failed check and not as a hang.
 */
#include <gtest/gtest.h>

#include "Memory/Memc.h"
#include "Misc/Str.h"
#include "Net/Socket.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace TG;
using Clock = std::chrono::steady_clock;

namespace {

SockAddr Address(const char *numeric, std::uint16_t port)
{
   SockAddr a;
   // Text that doesn't parse is recorded as a failure but doesn't stop the test; the caller goes
   // on with whatever a holds.
   EXPECT_TRUE(Platform::SockAddrFromText(a.raw, numeric, port)) << numeric;
   return a;
}

std::string Text(const SockAddr &a)
{
   // The longest plain IPv6 text is 45 characters plus the closing zero, so 64 is enough.
   char text[64];
   return Platform::SockAddrToText(a.raw, text, sizeof(text)) ? text : "none";
}

std::vector<std::string> Texts(const Memc<SockAddr> &list)
{
   std::vector<std::string> texts;
   for(Int i = 0; i < list.elms(); i++) texts.push_back(Text(list[i]));
   return texts;
}

// A local server bound to one numeric address, on a port the system picks.
struct Listener {
   int      fd = -1;
   SockAddr address;

   explicit Listener(const char *numeric)
   {
      // Port 0 lets the system choose, so the real port exists only after the bind and has to be
      // read back on the next line; port() means nothing before that.
      fd = Platform::SocketListen(Address(numeric, 0).raw);
      if(fd >= 0) Platform::SocketLocalAddress(fd, address.raw);
   }
  ~Listener() { close(); }
   void close() { if(fd >= 0) Platform::SocketClose(fd); fd = -1; }
   Int  port()const { return Platform::SockAddrPort(address.raw); }
   // Gives up after 2 s with -1, which Connection::ok() then reports as no connection.
   int  accept()const { return Platform::SocketWait(fd, true, false, 2000) ? Platform::SocketAccept(fd) : -1; }
};

struct Peer {                                 // the server's end of one accepted connection, blocking
   int fd;
   explicit Peer(int accepted) : fd(accepted) {}
  ~Peer() { close(); }
   // Setting fd to -1 makes the destructor do nothing after an explicit close. Closing the same
   // number twice could hit a descriptor opened in the meantime.
   void close() { if(fd >= 0) Platform::SocketClose(fd); fd = -1; }
};

// Drives a connect the way its users do: 1 connected, 0 given up, 2 still going after 2 s.
Int ConnectWithin(Socket &s, const SockAddr &a)
{
   Int state = s.connect(a);
   for(const auto end = Clock::now() + std::chrono::seconds(2); state == 2 && Clock::now() < end;)
   {
      // A false wait means either refused or not finished yet; failed() tells the two apart, and
      // while neither holds the state stays 2 and the loop goes round again.
      if(s.wait(true, true, 1)) state = 1;
      else if(s.failed()) state = 0;
   }
   return state;
}

// The connected client socket and the server's end of it, for a listener on numeric.
struct Connection {
   // Members go in reverse order: the peer's end closes first, then the client, then the listener.
   Listener listener;
   Socket   client;
   Peer     peer{-1};

   explicit Connection(const char *numeric) : listener(numeric)
   {
      // ASSERT macros can't be used in a constructor. The early returns leave peer.fd at -1
      // instead, and ok() turns that into something the test can assert.
      if(listener.fd < 0) return;
      Memc<SockAddr> addresses;
      Socket::resolve(addresses, numeric, listener.port());
      EXPECT_EQ(addresses.elms(), 1);
      if(addresses.elms() != 1 || !client.create()) return;
      EXPECT_EQ(ConnectWithin(client, addresses[0]), 1);
      // The system completes the handshake from the listen queue, which is why one thread can
      // connect first and accept afterwards.
      peer.fd = listener.accept();
   }
   Bool ok()const { return peer.fd >= 0; }
};

// The temporary Listener lives until the comparison is done and then closes its socket, so the
// probe leaves nothing open.
Bool HasIPv6Loopback() { return Listener("::1").fd >= 0; }

class SocketFamily : public testing::TestWithParam<const char *> {
protected:
   void SetUp() override
   {
      if(std::strchr(GetParam(), ':') && !HasIPv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
   }
};

// GoogleTest allows only letters, digits and underscores in these names, so the addresses can't
// serve as their own; a colon in the text picks IPv6.
INSTANTIATE_TEST_SUITE_P(Loopback, SocketFamily, testing::Values("127.0.0.1", "::1"),
                         [](const testing::TestParamInfo<const char *> &i) { return std::strchr(i.param, ':') ? "IPv6" : "IPv4"; });

} // namespace

TEST(SocketResolve, numericLoopbackGivesItselfWithThePort)
{
   struct Case { const char *host; const char *address; } const cases[] = {{"127.0.0.1", "127.0.0.1"}, {"::1", "::1"}};
   for(const Case &c : cases)
   {
      Memc<SockAddr> addresses;
      Socket::resolve(addresses, c.host, 8443);
      ASSERT_EQ(addresses.elms(), 1) << c.host;
      EXPECT_EQ(Text(addresses[0]), c.address);
      EXPECT_EQ(Platform::SockAddrPort(addresses[0].raw), 8443);
   }
}

TEST(SocketResolve, localhostGivesEachLoopbackTheSystemKnowsOnce)
{
   std::vector<std::string> expected;
   const auto note = [](void *user, const Platform::SockAddrStore &a)
   {
      auto &list = *static_cast<std::vector<std::string> *>(user);
      SockAddr address;
      address.raw = a;
      if(Platform::SockAddrIsLoopback(a) && std::find(list.begin(), list.end(), Text(address)) == list.end()) list.push_back(Text(address));
   };
   ASSERT_TRUE(Platform::SocketResolve("localhost", note, &expected));
   // Without an entry here the comparison could pass with two empty lists.
   ASSERT_FALSE(expected.empty());

   Memc<SockAddr> addresses;
   Socket::resolve(addresses, "localhost", 80);
   EXPECT_EQ(Texts(addresses), expected);
   for(Int i = 0; i < addresses.elms(); i++) EXPECT_EQ(Platform::SockAddrPort(addresses[i].raw), 80);
}

TEST(SocketResolve, unusableInputLeavesTheListEmpty)
{
   // -1 and 65536 lie just outside the 16-bit range. Cut to 16 bits they would become 65535 and 0,
   // a wrong port instead of an error. The lookup after the loop shows that 65535 itself is
   // accepted.
   struct Case { const char *host; Int port; } const cases[] = {{"", 80}, {"127.0.0.1", -1}, {"127.0.0.1", 65536}};
   for(const Case &c : cases)
   {
      Memc<SockAddr> addresses;
      addresses.add(Address("10.0.0.1", 1)); // an earlier result does not survive
      Socket::resolve(addresses, c.host, c.port);
      EXPECT_EQ(addresses.elms(), 0) << c.host << " " << c.port;
   }
   Memc<SockAddr> addresses;
   Socket::resolve(addresses, "127.0.0.1", 65535);
   EXPECT_EQ(addresses.elms(), 1);
}

TEST(SocketResolveDeath, aFilledPlainBufferCannotBeCleared)
{
   // resolve clears its target before filling it, and a MemPtr over a plain array has a fixed
   // length. The program ends with code 255, so the call runs in a child process.
   SockAddr buffer[2];
   EXPECT_EXIT(Socket::resolve(MemPtr<SockAddr>(buffer, 2), "127.0.0.1", 80), testing::ExitedWithCode(255),
               "'MemPtr\\.clear' does not support PTR mode");
}

TEST(ChooseAddresses, loopbackOnlyWhenNothingRoutableIsKnown)
{
   using List = std::vector<std::string>;
   struct Case { List found, chosen; } const cases[] = {
      {{},                                               {}                         },
      {{"127.0.0.1"},                                    {"127.0.0.1"}              },
      {{"::1"},                                          {"::1"}                    },
      {{"::1", "127.0.0.1"},                             {"::1", "127.0.0.1"}       },
      {{"127.0.0.1", "127.0.0.1", "::1", "::1"},         {"127.0.0.1", "::1"}       },
      {{"127.0.0.1", "10.0.0.5"},                        {"10.0.0.5"}               },
      {{"::1", "2001:db8::1", "127.0.0.1", "10.0.0.5"},  {"2001:db8::1", "10.0.0.5"}},
      {{"127.0.1.1", "127.0.0.1"},                       {"127.0.1.1"}              }, // only the two loopbacks themselves step aside
   };
   for(const Case &c : cases)
   {
      Memc<SockAddr> found, chosen;
      for(const std::string &a : c.found) found.add(Address(a.c_str(), 1234));
      ChooseAddresses(chosen, found);
      EXPECT_EQ(Texts(chosen), c.chosen) << testing::PrintToString(c.found);
      for(Int i = 0; i < chosen.elms(); i++) EXPECT_EQ(Platform::SockAddrPort(chosen[i].raw), 1234);
   }
}

TEST_P(SocketFamily, connectReachesAListenerBoundToThatFamilyOnly)
{
   Connection c(GetParam());
   ASSERT_GE(c.listener.fd, 0);
   ASSERT_TRUE(c.ok());
   EXPECT_FALSE(c.client.failed());
   EXPECT_TRUE(c.client.writable());

   EXPECT_EQ(c.client.send("ping", 4), 4);
   // Zero-filled and longer than the message, so the 4 bytes received end in a zero and can be
   // compared as a string.
   char got[8] = {};
   EXPECT_EQ(Platform::SocketReceive(c.peer.fd, got, sizeof(got)), 4);
   EXPECT_STREQ(got, "ping");

   EXPECT_EQ(Platform::SocketSend(c.peer.fd, "pong!", 5), 5);
   ASSERT_TRUE(c.client.waitRead(2000));
   char back[8] = {};
   EXPECT_EQ(c.client.receive(back, sizeof(back)), 5);
   EXPECT_STREQ(back, "pong!");
}

TEST_P(SocketFamily, closedPortEndsWithFailed)
{
   SockAddr closed;
   {
      Listener gone(GetParam());
      ASSERT_GE(gone.fd, 0);
      // The address outlives its listener: the end of this block closes the socket, which leaves a
      // valid port with nobody behind it.
      closed = gone.address;
   }
   Socket s;
   ASSERT_TRUE(s.create());
   EXPECT_EQ(ConnectWithin(s, closed), 0);
   EXPECT_TRUE(s.failed());
   EXPECT_TRUE(s.failed()); // asking again still tells, though the system hands its error out once
   // The system reports a socket in error as ready, so wait has to turn that into false or a
   // refused connect would look finished.
   EXPECT_FALSE(s.wait(true, true, 1));
   EXPECT_FALSE(s.writable());
}

TEST_P(SocketFamily, largeTransferRoundTripsThroughAnEchoingPeer)
{
   Connection c(GetParam());
   ASSERT_TRUE(c.ok());
   // The thread borrows the descriptor, so c.peer must stay open until the join. The loop ends
   // when receive returns 0 or an error.
   std::thread echo([fd = c.peer.fd] {
      char chunk[16384];
      for(int n; (n = Platform::SocketReceive(fd, chunk, sizeof(chunk))) > 0;)
         for(int sent = 0; sent < n;)
         {
            const int r = Platform::SocketSend(fd, chunk + sent, n - sent);
            if(r <= 0) return;
            sent += r;
         }
   });

   std::vector<unsigned char> out(1 << 21), in(out.size());
   // i * 7 alone repeats every 256 bytes; i / 256 shifts each block by one more. Byte 0 is 0 and
   // byte 256 is 1793 mod 256 = 1, so a lost or doubled block of 256 bytes shows.
   for(size_t i = 0; i < out.size(); i++) out[i] = static_cast<unsigned char>(i * 7 + i / 256);
   size_t sent = 0, received = 0;
   // Sending and receiving take turns. If the 2 MiB went out first, the echo would block in its
   // own send with nobody reading, stop receiving, and the client's buffer would stay full.
   for(const auto end = Clock::now() + std::chrono::seconds(20); received < in.size() && Clock::now() < end;)
   {
      if(sent < out.size())
      {
         const Int r = c.client.send(out.data() + sent, Int(std::min<size_t>(out.size() - sent, 1 << 16)));
         ASSERT_NE(r, Platform::SOCKET_IO_FAILED);
         if(r > 0) sent += size_t(r);
      }
      const Int r = c.client.receive(in.data() + received, Int(in.size() - received));
      ASSERT_NE(r, Platform::SOCKET_IO_FAILED);
      ASSERT_NE(r, 0) << "the peer closed early";
      if(r > 0) received += size_t(r);
      else if(!c.client.waitRead(1)) c.client.writable();
   }
   // Closing the client is what ends the echo's receive; a join before it would wait forever.
   c.client.del();
   echo.join();
   EXPECT_EQ(received, in.size());
   EXPECT_TRUE(in == out);
}

TEST_P(SocketFamily, fullSendBufferAsksToWaitAndLosesNothing)
{
   Connection c(GetParam());
   ASSERT_TRUE(c.ok());
   std::vector<unsigned char> chunk(1 << 16);
   Long sent = 0;
   Int  r    = 0;
   for(Int i = 0; i < 4096 && r != Platform::SOCKET_IO_WAIT; i++) // at most 256 MiB
   {
      // Each byte depends on its place in the whole stream, and the chunk is rebuilt from sent
      // because a send may take only part of it. As 251 doesn't divide 65536, the second full
      // chunk starts with 25, not 0, so swapped chunks are noticed.
      for(size_t j = 0; j < chunk.size(); j++) chunk[j] = static_cast<unsigned char>((sent + Long(j)) % 251);
      r = c.client.send(chunk.data(), Int(chunk.size()));
      ASSERT_NE(r, Platform::SOCKET_IO_FAILED);
      if(r > 0) sent += r;
   }
   ASSERT_EQ(r, Platform::SOCKET_IO_WAIT) << "a peer that reads nothing took " << sent << " bytes";
   EXPECT_FALSE(c.client.writable());

   Long drained = 0;
   Bool intact  = true;
   for(std::vector<unsigned char> in(1 << 16); drained < sent;)
   {
      // The peer's end blocks, so reading has to stop exactly at sent; one more receive would wait
      // for bytes that don't come.
      const int n = Platform::SocketReceive(c.peer.fd, in.data(), int(std::min<Long>(Long(in.size()), sent - drained)));
      ASSERT_GT(n, 0);
      for(int j = 0; j < n; j++) intact = intact && in[j] == (drained + j) % 251;
      drained += n;
   }
   EXPECT_TRUE(intact);
   EXPECT_TRUE(c.client.writable());
}

TEST_P(SocketFamily, closedPeerEndsReceiveAndFailsSendWithoutASignal)
{
   Connection c(GetParam());
   ASSERT_TRUE(c.ok());
   c.peer.close();
   ASSERT_TRUE(c.client.waitRead(2000));
   char byte;
   // 0 means the peer has ended the stream, which differs from SOCKET_IO_WAIT for an open
   // connection with nothing to read.
   EXPECT_EQ(c.client.receive(&byte, 1), 0);

   // The first send after the close may still be taken; the peer's reset fails a later one.
   Int r = 0;
   for(Int i = 0; i < 200 && r != Platform::SOCKET_IO_FAILED; i++)
   {
      r = c.client.send("x", 1);
      c.client.waitRead(5);
   }
   // On POSIX a write to a broken connection raises SIGPIPE, which ends the process by default.
   // Getting here shows that send reports the failure as a value instead.
   EXPECT_EQ(r, Platform::SOCKET_IO_FAILED);
}

TEST_P(SocketFamily, waitsWithoutPositiveTimeOnlyPoll)
{
   Connection c(GetParam());
   ASSERT_TRUE(c.ok());
   // Handed straight to the system's poll, a negative time would wait forever, so it has to count
   // as 0. Each case times two waits together: the 100 ms one takes about 200 ms, well above its
   // lower limit of 90.
   struct Case { Int ms; std::chrono::milliseconds atLeast, below; } const cases[] = {
      {0, {}, std::chrono::milliseconds(50)}, {-1, {}, std::chrono::milliseconds(50)}, {-100000, {}, std::chrono::milliseconds(50)},
      {100, std::chrono::milliseconds(90), std::chrono::milliseconds(2000)},
   };
   for(const Case &w : cases)
   {
      const auto start = Clock::now();
      EXPECT_FALSE(c.client.waitRead(w.ms));
      EXPECT_FALSE(c.client.wait(true, false, w.ms));
      const auto took = Clock::now() - start;
      EXPECT_GE(took, w.atLeast) << w.ms;
      EXPECT_LT(took, w.below) << w.ms;
   }
   char byte;
   EXPECT_EQ(c.client.receive(&byte, 1), Platform::SOCKET_IO_WAIT);
   EXPECT_TRUE(c.client.wait(false, true, 0));
   // With neither direction asked for there is nothing to become ready.
   EXPECT_FALSE(c.client.wait(false, false, 0));
}

TEST(Socket, withoutASocketEverythingFailsAtOnce)
{
   Socket s;
   EXPECT_FALSE(s.is());
   EXPECT_EQ(s.connect(Address("127.0.0.1", 1)), 0);
   EXPECT_FALSE(s.failed());
   EXPECT_FALSE(s.wait(true, true, 1000));
   EXPECT_FALSE(s.waitRead(-1));
   EXPECT_FALSE(s.writable());
   char byte;
   EXPECT_EQ(s.send("x", 1), Platform::SOCKET_IO_FAILED);
   EXPECT_EQ(s.receive(&byte, 1), Platform::SOCKET_IO_FAILED);

   ASSERT_TRUE(s.create());
   EXPECT_TRUE(s.is());
   EXPECT_EQ(s.connect(SockAddr{}), 0); // no address
   s.del();
   // A second del finds no socket and has to be harmless.
   s.del();
   EXPECT_FALSE(s.is());
   EXPECT_TRUE(InitSocket());
}
