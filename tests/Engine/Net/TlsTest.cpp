/*
 * Checks TLS handshakes, the loading of root certificates and the errors for damaged bundles, with
 * an openssl server or a bare loopback listener as the peer. TlsHandshake makes one authority and
 * one server for its whole suite, and its tests open their own connections to it. Loaded
 * certificates are state of the whole process, so tests go through FreshLoad first; then come the
 * connect, setupTls with a TlsWire that names the socket and two byte counters, and handshake
 * steps until they stop asking for more. A damaged bundle ends the program, so those cases run in
 * a child process.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Application/Application.h"
#include "File/Compress.h"
#include "File/File.h"
#include "Memory/Mem.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Net/Download.h"
#include "Net/Tls.h"
#include "Engine/TempFolder.h"
#include "Engine/Net/NetPeers.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace TG;
using Clock = std::chrono::steady_clock;
using testing::ExitedWithCode;

namespace {

using Bytes = std::vector<Byte>;

using NetPeers::TestAuthority;

// openssl s_server on 127.0.0.1 and a port it picks, answering each connection with its status page.
struct TlsServer {
   pid_t pid    = -1;
   int   output = -1;                              // kept open: the server writes to it
   int   port   = 0;

   TlsServer(const std::string &cert, const std::string &key)
   {
      int pipeEnds[2];
      if(pipe(pipeEnds)) return;
      pid = fork();
      if(pid == 0)
      {
         // The server's standard output becomes the pipe, the only way the parent learns which
         // port was picked.
         dup2(pipeEnds[1], 1);
         close(pipeEnds[0]);
         execlp("openssl", "openssl", "s_server", "-accept", "127.0.0.1:0", "-cert", cert.c_str(), "-key", key.c_str(), "-www", nullptr);
         // Reached only when openssl can't be started. _exit skips the exit handlers and stream
         // buffers the child copied from the test program.
         _exit(127);
      }
      // While the parent held this end open, a read would not see the end of the output when the
      // child dies. With it closed, a missing openssl makes read return 0, the port stays 0 and
      // SetUp reports it.
      close(pipeEnds[1]);
      output = pipeEnds[0];
      if(pid > 0) port = ReadPort();
   }
  ~TlsServer()
   {
      // The check matters because kill with pid -1 signals every process the user may signal.
      // waitpid then collects the child so that no zombie stays behind.
      if(pid > 0) { kill(pid, SIGTERM); waitpid(pid, nullptr, 0); }
      if(output >= 0) close(output);
   }

   // "ACCEPT 127.0.0.1:<port>" once it listens; 0 when it says nothing for 5 s.
   int ReadPort()const
   {
      std::string text;
      for(const auto end = Clock::now() + std::chrono::seconds(5); Clock::now() < end;)
      {
         pollfd p{output, POLLIN, 0};
         // Waits in slices of 100 ms so that the 5 s deadline is looked at even when nothing
         // arrives.
         if(poll(&p, 1, 100) <= 0) continue;
         char chunk[256];
         const ssize_t n = read(output, chunk, sizeof(chunk));
         if(n <= 0) return 0;
         text.append(chunk, std::size_t(n));
         // Output can come in pieces, so the line counts only once its newline is there; otherwise
         // the port 44321 could be read as 443.
         const std::size_t at = text.find("ACCEPT 127.0.0.1:"), line = text.find('\n', at);
         if(at != std::string::npos && line != std::string::npos) return std::atoi(text.c_str() + at + 17);
      }
      return 0;
   }
};

// Loading is once per process: each test that cares starts from a shut-down state.
void FreshLoad(const char *testAuthority)
{
   // The variable has to be settled before the next LoadCertificates. nullptr removes it, so a
   // value left by another test or by the caller's environment adds no authority.
   ShutTls();
   if(testAuthority) setenv("TG_TLS_TEST_CA", testAuthority, 1);
   else unsetenv("TG_TLS_TEST_CA");
}

Bool ConnectLoopback(Socket &s, int port)
{
   SockAddr a;
   if(!Platform::SockAddrFromText(a.raw, "127.0.0.1", std::uint16_t(port)) || !s.create()) return false;
   Int state = s.connect(a);
   for(const auto end = Clock::now() + std::chrono::seconds(2); state == 2 && Clock::now() < end;)
   {
      if(s.wait(true, true, 1)) state = 1;
      else if(s.failed()) state = 0;
   }
   return state == 1;
}

TLS_HANDSHAKE Handshake(SecureSocket &connection, Bool optional, Bool &notVerified)
{
   // Running out of time returns TLS_HANDSHAKE_MORE, which equals neither expected result, so a
   // stalled handshake fails the caller's check.
   TLS_HANDSHAKE step = TLS_HANDSHAKE_MORE;
   for(const auto end = Clock::now() + std::chrono::seconds(5); step == TLS_HANDSHAKE_MORE && Clock::now() < end;)
      step = connection.handshake(optional, notVerified);
   return step;
}

struct TlsHandshake : testing::Test {
   static void SetUpTestSuite()
   {
      // The name must be saved before the next line empties it. TearDownTestSuite restores it, as
      // it is shared by the whole program.
      savedLogName = new Str(GetLogName());
      SetLogName(Str());                           // the test authority's line goes to standard error only
      authority = new TestAuthority;
      // Without an authority there are no files to serve, and server stays nullptr.
      if(authority->made) server = new TlsServer(authority->cert, authority->key);
   }
   static void TearDownTestSuite()
   {
      // The server goes before the authority whose certificate and key files it was started with.
      delete server;
      delete authority;
      server = nullptr;
      authority = nullptr;
      FreshLoad(nullptr);
      SetLogName(*savedLogName);
      delete savedLogName;
   }
   void SetUp() override
   {
      // This check has to come first: server is nullptr when the authority could not be made, and
      // the ASSERT returns before the next line reads its port.
      ASSERT_TRUE(authority->made) << "openssl could not make the test authority";
      ASSERT_GT(server->port, 0) << "openssl s_server did not start";
   }

   static TestAuthority *authority;
   static TlsServer     *server;
   static Str           *savedLogName;
};
TestAuthority *TlsHandshake::authority    = nullptr;
TlsServer     *TlsHandshake::server       = nullptr;
Str           *TlsHandshake::savedLogName = nullptr;

} // namespace

TEST_F(TlsHandshake, verificationFollowsTheAuthorityTheModeAndTheHostName)
{
   // With optional set, a failed verification doesn't stop the handshake and shows only in
   // notVerified. The name counts as much as the authority: "elsewhere" fails under the known test
   // authority when verification is required, and is done but not verified when it is optional.
   const struct {
      const char   *name;
      const char   *host, *tail;                   // the address given: host ":" port tail
      Bool          optional, testAuthority;
      TLS_HANDSHAKE result;
      Bool          notVerified;
   } cases[] = {
      {"unknown authority, required", "localhost", "", false, false, TLS_HANDSHAKE_FAILED, true},
      {"test authority, required", "localhost", "/a/b?x=1", false, true, TLS_HANDSHAKE_DONE, false},
      {"unknown authority, optional", "localhost", "", true, false, TLS_HANDSHAKE_DONE, true},
      {"test authority, another name", "elsewhere", "/", false, true, TLS_HANDSHAKE_FAILED, true},
      {"test authority, another name, optional", "elsewhere", "", true, true, TLS_HANDSHAKE_DONE, true},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      FreshLoad(c.testAuthority ? authority->ca.c_str() : nullptr);
      ASSERT_TRUE(LoadCertificates());
      // Counted after the certificates are loaded, so their memory is part of the base. The inner
      // block ends before the second count, so the connection must have given back what it took.
      const Int before = LiveAllocationsNow();
      {
         SecureSocket connection;
         Long         sent = 0, received = 0;
         TlsWire      wire{&connection.socket, &sent, &received};
         ASSERT_TRUE(ConnectLoopback(connection.socket, server->port));
         std::string address = c.host;
         // Makes for example "localhost:40123/a/b?x=1". setupTls has to cut the port and the path
         // off before the name is compared with the certificate.
         address.append(":").append(std::to_string(server->port)).append(c.tail);
         ASSERT_TRUE(connection.setupTls(address.c_str(), c.optional, wire));
         Bool notVerified = false;
         EXPECT_EQ(Handshake(connection, c.optional, notVerified), c.result);
         EXPECT_EQ(notVerified, c.notVerified);
         EXPECT_GT(sent, 0);
         EXPECT_GT(received, 300);                 // at least the server's certificate came over the wire
         if(c.result == TLS_HANDSHAKE_DONE)
         {
            EXPECT_STREQ(connection.tlsVersion(), "TLSv1.2");
            EXPECT_THAT(connection.tlsCipherSuite(), testing::StartsWith("TLS-"));
         }
      }
      EXPECT_EQ(LiveAllocationsNow(), before);
   }
}

TEST_F(TlsHandshake, anIdleDownloadsConnectionAndCountersCarryTheHandshake)
{
   FreshLoad(authority->ca.c_str());
   ASSERT_TRUE(LoadCertificates());
   Download download;                              // idle: no request, no worker
   // The wire points at the download's own counters, so handshake bytes have to show up there
   // though no request was made.
   TlsWire  wire{&download.connection.socket, &download.wire_sent, &download.wire_received};
   ASSERT_TRUE(ConnectLoopback(download.connection.socket, server->port));
   const std::string address = "localhost:" + std::to_string(server->port);
   ASSERT_TRUE(download.connection.setupTls(address.c_str(), false, wire));
   Bool notVerified = false;
   EXPECT_EQ(Handshake(download.connection, false, notVerified), TLS_HANDSHAKE_DONE);
   EXPECT_FALSE(notVerified);
   EXPECT_GT(download.wire_sent, 0);
   EXPECT_GT(download.wire_received, 300);
   EXPECT_STREQ(download.connection.tlsVersion(), "TLSv1.2");
}

TEST_F(TlsHandshake, delTlsKeepsTheSocketAndASecondSetUpStartsAfresh)
{
   FreshLoad(authority->ca.c_str());
   SecureSocket connection;
   Long         sent = 0, received = 0;
   TlsWire      wire{&connection.socket, &sent, &received};
   ASSERT_TRUE(ConnectLoopback(connection.socket, server->port));
   const std::string address = "localhost:" + std::to_string(server->port);
   ASSERT_TRUE(connection.setupTls(address.c_str(), false, wire));
   ASSERT_TRUE(connection.setupTls(address.c_str(), false, wire));   // the first context goes first
   Bool notVerified = false;
   ASSERT_EQ(Handshake(connection, false, notVerified), TLS_HANDSHAKE_DONE);
   // delTLS drops only the TLS state and leaves the socket open; del further down closes that as
   // well.
   connection.delTLS();
   EXPECT_FALSE(connection.hasTls());
   EXPECT_EQ(connection.tlsVersion(), nullptr);
   EXPECT_TRUE(connection.socket.is());
   connection.del();
   EXPECT_FALSE(connection.socket.is());
   // With no TLS state left the answer is FAILED and not MORE, so a loop such as Handshake ends at
   // once.
   EXPECT_EQ(connection.handshake(false, notVerified), TLS_HANDSHAKE_FAILED);
}

TEST(TlsPeer, aPeerThatIsNoTlsServerFailsTheHandshakeAtOnce)
{
   const struct { const char *name; const char *reply; } cases[] = {
      {"closes at once", nullptr},
      {"answers in plain HTTP", "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"},
   };
   FreshLoad(nullptr);
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      SockAddr any;
      ASSERT_TRUE(Platform::SockAddrFromText(any.raw, "127.0.0.1", 0));
      const int listener = Platform::SocketListen(any.raw);
      ASSERT_GE(listener, 0);
      SockAddr bound;
      Platform::SocketLocalAddress(listener, bound.raw);

      SecureSocket connection;
      Long         sent = 0, received = 0;
      TlsWire      wire{&connection.socket, &sent, &received};
      ASSERT_TRUE(ConnectLoopback(connection.socket, Platform::SockAddrPort(bound.raw)));
      ASSERT_TRUE(Platform::SocketWait(listener, true, false, 2000));
      const int peer = Platform::SocketAccept(listener);
      ASSERT_GE(peer, 0);
      if(c.reply) Platform::SocketSend(peer, c.reply, int(std::strlen(c.reply)));
      // Reply and close both happen before the client starts TLS, so they are waiting for its
      // first read and the test needs no second thread.
      Platform::SocketClose(peer);
      Platform::SocketClose(listener);

      ASSERT_TRUE(connection.setupTls("localhost", false, wire));
      Bool notVerified = false;
      const auto start = Clock::now();
      EXPECT_EQ(Handshake(connection, false, notVerified), TLS_HANDSHAKE_FAILED);
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
      // No certificate arrived, so the failure must not be put down to verification.
      EXPECT_FALSE(notVerified);
      // Bytes count as received even when they are not TLS: the plain HTTP answer raises the
      // counter, a bare close leaves it at 0.
      EXPECT_EQ(received > 0, c.reply != nullptr);
   }
}

namespace {

std::mutex               LinesSeen;
std::vector<std::string> LoggedLines;
void RecordLine(const Str &line)
{
   std::lock_guard<std::mutex> hold(LinesSeen);
   const Str8 text = ToUTF8(line);
   // An empty line may give a null pointer, which a std::string must not be built from.
   LoggedLines.emplace_back(text.data() ? text.data() : "");
}

int RootsInSystemBundle()
{
   // If the file can't be opened the loop doesn't run and the count is 0.
   std::ifstream in("/etc/ssl/certs/ca-certificates.crt");
   int         n = 0;
   std::string line;
   while(std::getline(in, line)) n += line == "-----BEGIN CERTIFICATE-----";
   return n;
}

} // namespace

TEST(TlsCertificates, theStoredBundleLoadsEveryRootOfTheSystemBundleAgainAfterShutDown)
{
   // Holds only where the stored bundle matches the one installed on this machine.
   EXPECT_EQ(StoredCertificates.count, RootsInSystemBundle());
   // The second round shows that a shut-down process can load again and reaches the same count,
   // with nothing left over from the first.
   for(int round = 0; round < 2; round++)
   {
      FreshLoad(nullptr);
      EXPECT_EQ(LoadedCertificates(), 0);
      ASSERT_TRUE(LoadCertificates());
      EXPECT_EQ(LoadedCertificates(), StoredCertificates.count);
   }
   FreshLoad(nullptr);
}

TEST(TlsCertificates, twoThreadsLoadingAtOnceBuildOneChain)
{
   for(int round = 0; round < 8; round++)
   {
      FreshLoad(nullptr);
      std::atomic<int> ready{0};
      Bool             loaded[2] = {};
      const auto load = [&](int i)
      {
         // Each thread announces itself and spins until both are there, so the two loads overlap
         // as closely as possible. The overlap is still a matter of chance, hence the 8 rounds.
         ready++;
         while(ready.load() < 2) std::this_thread::yield();
         loaded[i] = LoadCertificates();
      };
      std::thread a(load, 0), b(load, 1);
      a.join();
      b.join();
      EXPECT_TRUE(loaded[0] && loaded[1]);
      // If both threads had added the roots, the count would be higher than the bundle's.
      EXPECT_EQ(LoadedCertificates(), StoredCertificates.count);
   }
   FreshLoad(nullptr);
}

TEST(TlsCertificates, testAuthoritiesAreAddedAndLoggedOnceWithTheFileName)
{
   TestAuthority authority;
   ASSERT_TRUE(authority.made);
   const std::string notPem = authority.folder / "not.pem", missing = authority.folder / "missing.pem";
   // The temporary stream closes at the end of the statement, so the text is in the file before
   // anything loads it.
   std::ofstream(notPem) << "no certificate here\n";
   const struct { const char *name; std::string file; int added; const char *line; } cases[] = {
      {"the test authority", authority.ca, 1, "\": test certificates added: 1\n"},
      {"a file without certificates", notPem, 0, "\": test certificates added: 0, the rest can't be read\n"},
      {"a missing file", missing, 0, "\": can't be read\n"},
   };
   const Str         savedName = GetLogName();
   // exchange installs the recorder and hands back the earlier hook in one step; it has to be put
   // back at the end.
   const LogHookFunc savedHook = LogHook.exchange(RecordLine);
   SetLogName(Str());
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      FreshLoad(c.file.c_str());
      LoggedLines.clear();
      ASSERT_TRUE(LoadCertificates());
      // The second call must find the certificates loaded. If it read the file again, LoggedLines
      // would hold two entries and the comparison below would fail.
      ASSERT_TRUE(LoadCertificates());
      EXPECT_EQ(LoadedCertificates(), StoredCertificates.count + c.added);
      EXPECT_EQ(LoggedLines, std::vector<std::string>{"TG_TLS_TEST_CA \"" + c.file + c.line});
   }
   LogHook = savedHook;
   SetLogName(savedName);
   FreshLoad(nullptr);
}

namespace {

Bytes CompressedLZ4(const Bytes &records)
{
   File src(records.data(), Long(records.size())), dest;
   // After compressing, dest stands at its end; without setPos(0) the get below would find nothing
   // to read.
   EXPECT_TRUE(dest.writeMemBlocks(65536) && Compress(src, dest, COMPRESSION_LZ4) && dest.setPos(0));
   Bytes block(std::size_t(dest.size()));
   EXPECT_TRUE(dest.get(block.data(), Int(block.size())));
   return block;
}

struct TlsCertificatesDeath : testing::Test {
   // A death test's child inherits the environment, so the variable has to be set before the child
   // starts.
   void SetUp() override { setenv("TG_NO_MSG_BOX", "1", 1); }
};

} // namespace

TEST_F(TlsCertificatesDeath, damagedBundlesEndTheProgramWithTheirText)
{
   const Bytes stored(static_cast<const Byte *>(StoredCertificates.data), static_cast<const Byte *>(StoredCertificates.data) + StoredCertificates.compressed);
   // A record is a two-byte length, low byte first, and then that many bytes. {3, 0, 'a', 'b',
   // 'c'} is well formed and fails only as a certificate; {5, 0, 1, 2, 3} promises 5 bytes with 3
   // left; {7} has only half a length.
   const struct {
      const char *name;
      Bytes       records;                        // compressed into the fixture block unless damaged is set
      Bytes       damaged;                        // the block itself, with the stored bundle's sizes
      Int         extra;                          // added to the decompressed size
      const char *text;
   } cases[] = {
      {"a zero-length record", {0, 0}, {}, 0, "Invalid Certificate size"},
      {"a record longer than the rest", {5, 0, 1, 2, 3}, {}, 0, "Invalid Certificate size"},
      {"half a length at the end", {7}, {}, 0, "Invalid Certificate size"},
      {"a record that is no certificate", {3, 0, 'a', 'b', 'c'}, {}, 0, "Can't load Certificate"},
      {"the stored block cut short", {}, Bytes(stored.begin(), stored.begin() + stored.size() / 2), 0, "Can't decompress Certificates"},
      {"the stored block said to hold more", {}, stored, 1, "Can't decompress Certificates"},
      {"noise", {}, Bytes(64, 0xFF), 0, "Can't decompress Certificates"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(c.name);
      const Bytes block = c.damaged.empty() ? CompressedLZ4(c.records) : c.damaged;
      // Self-made records claim their true size. Damaged blocks claim the stored bundle's size,
      // and extra = 1 makes an intact block come out one byte short of the claim.
      const Int   size  = (c.damaged.empty() ? Int(c.records.size()) : StoredCertificates.size) + c.extra;
      // The bundle only points at block, which therefore has to live until the load is over.
      const CertificateBundle fixture{block.data(), Int(block.size()), size, 1};
      // The load runs in a child, so the parent's TLS state is untouched. The pattern is anchored
      // at both ends, so further output would fail it; four backslashes in the source are two in
      // the pattern and match one.
      EXPECT_EXIT({ FreshLoad(nullptr); LoadCertificates(fixture); }, ExitedWithCode(255),
                  std::string("^") + c.text + "\nFile: \"Engine\\\\Source\\\\Net\\\\Tls\"\nLine: [0-9]+\n$");
   }
}
