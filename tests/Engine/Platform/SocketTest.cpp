/*
 * Checks the socket address record by turning numeric text into records and back, with no socket
 * opened. Address and Text are the two directions the cases share, so expected values can be
 * written as plain text. The cases cover conversion between IPv4 and IPv6, the loopback test, and
 * the results for a record that holds no address.
 */
#include <gtest/gtest.h>

#include "Platform/Socket.h"

#include <cstring>
#include <string>

using namespace TG;

namespace {

// A text that does not parse is reported here but does not stop the test; the record is still
// returned.
Platform::SockAddrStore Address(const char *numeric, std::uint16_t port)
{
   Platform::SockAddrStore a;
   EXPECT_TRUE(Platform::SockAddrFromText(a, numeric, port)) << numeric;
   return a;
}

std::string Text(const Platform::SockAddrStore &a)
{
   // The longest IPv6 text form takes 46 bytes with its terminator, so 64 holds either family.
   char text[64];
   return Platform::SockAddrToText(a, text, sizeof(text)) ? std::string(text) + " " + std::to_string(Platform::SockAddrPort(a)) : "none";
}

} // namespace

TEST(SockAddr, convertsToTheOtherFamilyKeepingThePort)
{
   struct Case { const char *from, *to; } const cases[] = {
      {"1.2.3.4",          "::ffff:1.2.3.4"  },
      {"127.0.0.1",        "::ffff:127.0.0.1"}, // not ::1: that would miss a server bound to IPv4 loopback only
      {"0.0.0.0",          "::"              },
      {"::ffff:10.0.0.1",  "10.0.0.1"        },
      {"::1",              "127.0.0.1"       },
      {"::",               "0.0.0.0"         },
      {"2001:db8::1",      nullptr           },
      {"::ffff:0:1.2.3.4", nullptr           }, // translated, not mapped
   };
   for(const Case &c : cases)
   {
      Platform::SockAddrStore to;
      // The fill makes any byte the conversion leaves unwritten show up in the comparison. This
      // holds for refused conversions too: they must leave the record equal to an empty one.
      std::memset(to.bytes, 0xAA, sizeof(to.bytes));
      const bool converted = Platform::SockAddrConvert(Address(c.from, 8080), to);
      ASSERT_EQ(converted, c.to != nullptr) << c.from;
      // The whole record compares: flow information, scope id and the IPv4 padding are zero.
      const Platform::SockAddrStore expected = c.to ? Address(c.to, 8080) : Platform::SockAddrStore{};
      EXPECT_EQ(std::memcmp(to.bytes, expected.bytes, sizeof(to.bytes)), 0) << c.from << " gave " << Text(to);
   }
   Platform::SockAddrStore to;
   EXPECT_FALSE(Platform::SockAddrConvert(Platform::SockAddrStore{}, to));
}

TEST(SockAddr, loopbackIsExactlyTheTwoLoopbackAddresses)
{
   struct Case { const char *address; bool loopback; } const cases[] = {
      {"127.0.0.1", true}, {"::1", true}, {"127.0.1.1", false}, {"::ffff:127.0.0.1", false}, {"10.0.0.1", false}, {"::", false},
   };
   for(const Case &c : cases) EXPECT_EQ(Platform::SockAddrIsLoopback(Address(c.address, 1)), c.loopback) << c.address;
   EXPECT_FALSE(Platform::SockAddrIsLoopback(Platform::SockAddrStore{}));
}

TEST(SockAddr, textFormsAndPorts)
{
   EXPECT_EQ(Text(Address("10.1.2.3", 443)), "10.1.2.3 443");
   EXPECT_EQ(Text(Address("fe80::1", 65535)), "fe80::1 65535");
   EXPECT_EQ(Platform::SockAddrFamily(Address("10.1.2.3", 1)), 4);
   EXPECT_EQ(Platform::SockAddrFamily(Address("::1", 1)), 6);

   Platform::SockAddrStore a;
   EXPECT_FALSE(Platform::SockAddrFromText(a, "localhost", 1)); // numeric only
   // A failed parse leaves family 0, neither 4 nor 6, which is how an empty record is told apart.
   EXPECT_EQ(Platform::SockAddrFamily(a), 0);
   EXPECT_EQ(Text(a), "none");
   char small[4];
   // The text needs 9 bytes with its terminator; a buffer of 4 gives a failure, not a shortened
   // address.
   EXPECT_FALSE(Platform::SockAddrToText(Address("10.1.2.3", 1), small, sizeof(small)));
}
