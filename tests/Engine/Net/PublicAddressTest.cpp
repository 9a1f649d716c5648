/*
 * Checks the parsing of IPv4 text and the lookup that asks three web services for the machine's
 * public address. Each lookup test fills the three download slots itself with loopback URLs, so
 * scripted servers and refusing ports stand in for the services. Helpers build the server's JSON
 * script and poll download states. The second test also goes through the shared App.callLater
 * queue, which has to be empty of other calls for its pending() checks to hold.
 */
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "Engine/Net/NetPeers.h"
#include "Misc/Str.h"
#include "Net/PublicAddress.h"
#include "Platform/Socket.h"

#include <chrono>
#include <string>
#include <thread>

using namespace TG;
using NetPeers::ScriptServer;

TEST(ParseIPv4, acceptsFourNumbersOfTheEngineSyntaxUpTo255AndNothingAfter)
{
   const struct { const char *text; bool ok; UInt address; } cases[] = {
      {"192.0.2.1", true, 0x010200C0},
      {"0x7f.0.0.1", true, 0x0100007F},
      {" 10. 0.0.255", true, 0xFF00000A},
      {"192.0.2", false, 0},
      {"192.0.2.1.5", false, 0},
      {"256.0.0.1", false, 0},
      {"1.2.3.-4", false, 0},
      {"192.0.2.1 ", false, 0},
      {"1.2.3.4x", false, 0},
      {"", false, 0},
   };
   for(const auto &c : cases)
   {
      // Starts nonzero to prove that a failed parse writes 0 instead of leaving the variable
      // alone.
      UInt address = 123;
      EXPECT_EQ(ParseIPv4(c.text, address), c.ok) << c.text;
      EXPECT_EQ(address, c.address) << c.text;
   }
}

namespace {

std::string AddressText(const SockAddr &a)
{
   char text[64];
   return Platform::SockAddrToText(a.raw, text, sizeof(text)) ? text : "";
}

std::string Answer(const std::string &body) { return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body; }

std::string Script(const std::string &reply, const char *then = "close")
{
   std::string json = "\"";
   for(const unsigned char c : reply)
   {
      static constexpr char Hex[] = "0123456789abcdef";
      if(c < 0x20 || c >= 0x7F || c == '"' || c == '\\') { json += "\\u00"; json += Hex[c >> 4]; json += Hex[c & 15]; }
      else json += char(c);
   }
   return std::string("{\"connections\": [{\"then\": \"") + then + "\", \"reply\": [" + json + "\"]}]}";
}

Str Url(int port) { return Str("http://127.0.0.1:") + Int(port) + "/"; }

// An address where nothing listens: its download ends in error.
Str RefusingUrl()
{
   SockAddr any;
   // Port 0 lets the system pick a free port, which has to be read back before the socket closes.
   Platform::SockAddrFromText(any.raw, "127.0.0.1", 0);
   const int l = Platform::SocketListen(any.raw);
   SockAddr bound;
   Platform::SocketLocalAddress(l, bound.raw);
   Platform::SocketClose(l);
   return Url(Platform::SockAddrPort(bound.raw));
}

bool Settled(Download &d, Byte state)
{
   for(const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10); std::chrono::steady_clock::now() < end;)
   {
      if(d.state == state) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
   }
   return false;
}

Int QueuedChecks(PublicAddressLookup &lookup)
{
   Int n = 0;
   // Both function and data must match, so a check queued for another lookup is not counted.
   for(Int i = 0; i < App.callLater.data.elms(); i++) n += App.callLater.data[i].func == PublicAddressCheckCall && App.callLater.data[i].data == &lookup;
   return n;
}

} // namespace

TEST(PublicAddressLookup, theFirstAddressThatParsesEndsTheLookup)
{
   const std::string bom = "\xEF\xBB\xBF";
   // The service number is the slot that gets the answering server. A null address means that the
   // lookup ends without a result; slot 0 needs the label, so a bare address fails there.
   const struct { const char *name; int service; std::string body; const char *address; } cases[] = {
      {"second service, UTF-8 mark and CR LF", 1, bom + "192.0.2.1\r\nnext line", "::ffff:192.0.2.1"},
      {"third service, blanks first", 2, " \t192.0.2.1\n", "::ffff:192.0.2.1"},
      {"third service, IPv6", 2, "2001:db8::7\r\n", "2001:db8::7"},
      {"first service, label", 0, "Current IP Address: 192.0.2.1\r\n", "::ffff:192.0.2.1"},
      {"first service, no label", 0, "192.0.2.1\r\n", nullptr},
      {"second service, not an address", 1, "nothing here\r\n", nullptr},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      ScriptServer server(Script(Answer(c.body)));
      ASSERT_GT(server.port, 0);
      PublicAddressLookup lookup;
      lookup.active = true;
      for(int i = 0; i < 3; i++) lookup.downloads[i].create(i == c.service ? Url(server.port) : RefusingUrl());
      // All three must have ended before the check, since a running download would make it queue
      // itself again.
      for(int i = 0; i < 3; i++) ASSERT_TRUE(lookup.downloads[i].wait(10000));
      ASSERT_EQ(lookup.downloads[c.service].state, DWNL_DONE);

      lookup.check();
      EXPECT_FALSE(lookup.active);
      EXPECT_EQ(AddressText(lookup.result), c.address ? c.address : "");
      // IPv4 answers are stored as mapped IPv6 addresses, hence family 6 for them too; 0 means no
      // address.
      EXPECT_EQ(Platform::SockAddrFamily(lookup.result.raw), c.address ? 6 : 0);
      EXPECT_EQ(Platform::SockAddrPort(lookup.result.raw), 0);
      for(int i = 0; i < 3; i++) EXPECT_EQ(lookup.downloads[i].state, DWNL_NONE);
      EXPECT_EQ(QueuedChecks(lookup), 0);
   }
}

TEST(PublicAddressLookup, aRunningDownloadQueuesTheCheckAgainAndShutDownRemovesIt)
{
   ScriptServer silent(Script("", "hold"));
   ASSERT_GT(silent.port, 0);
   PublicAddressLookup lookup;
   // A known earlier result shows that an unfinished check leaves it untouched.
   Platform::SockAddrFromText(lookup.result.raw, "2001:db8::1", 0);
   lookup.active = true;
   lookup.downloads[0].create(RefusingUrl());
   lookup.downloads[1].create(Url(silent.port));
   lookup.downloads[2].create(RefusingUrl());
   ASSERT_TRUE(lookup.downloads[0].wait(10000) && lookup.downloads[2].wait(10000));
   ASSERT_TRUE(Settled(lookup.downloads[1], DWNL_RECEIVING));

   App.callLater.add(PublicAddressCheckCall, &lookup);
   App.callLater.run();                                // the frame's run: the check queues itself again
   EXPECT_TRUE(lookup.active);
   EXPECT_EQ(QueuedChecks(lookup), 1);
   EXPECT_TRUE(App.callLater.pending());
   EXPECT_EQ(AddressText(lookup.result), "2001:db8::1");
   EXPECT_EQ(lookup.downloads[0].state, DWNL_ERROR);

   // The queued call holds a pointer to this local lookup, so it must leave the queue before the
   // object goes away.
   lookup.del();
   EXPECT_FALSE(lookup.active);
   EXPECT_EQ(QueuedChecks(lookup), 0);
   EXPECT_FALSE(App.callLater.pending());
   EXPECT_EQ(lookup.downloads[1].state, DWNL_NONE);
   EXPECT_FALSE(lookup.downloads[1].worker.active());
   lookup.del();                                       // inactive: nothing
}
