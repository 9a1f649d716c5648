/*
 * Stores, loads and removes a secret file in two settings. With a bus address that leads nowhere,
 * the secret has to end up in the file itself; with a private bus and keyring daemon, the file
 * holds only a marker and the secret is looked up under the file's path. BusScope points the
 * process at the chosen bus and restores the old address. A PrivateKeyring has to be built before
 * the BusScope, which takes its address.
 */
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "Misc/Text.h"
#include "Platform/SecretStore.h"
#include "shell/platform_helpers.h"
#include "launcher/shell/log_capture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using TG::Fixture::TempFolder;
using LauncherTest::LogCapture;

const std::string Secret = "refresh-7f3a9c-Secret";

struct BusScope {
   std::string saved;
   // Tells an unset variable from an empty one, so that the destructor removes it instead of
   // leaving an empty address.
   bool        had;
   explicit BusScope(const std::string &address)
   {
      const char *old = std::getenv("DBUS_SESSION_BUS_ADDRESS");
      had = old != nullptr;
      if(old) saved = old;
      ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
   }
  ~BusScope()
   {
      if(had) ::setenv("DBUS_SESSION_BUS_ADDRESS", saved.c_str(), 1);
      else    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
   }
};

// A file that cannot be opened gives an empty string, so absence is checked with fs::exists
// instead.
std::string contentOf(const std::string &path)
{
   std::stringstream text;
   text << std::ifstream(path, std::ios::binary).rdbuf();
   return text.str();
}

fs::perms modeOf(const std::string &path) { return fs::status(path).permissions() & fs::perms::all; }

TEST(SecretFile, withoutAKeyringTheFileHoldsTheSecretReadableByItsOwnerOnly)
{
   const TempFolder temp;
   // No socket exists at this path, so connecting to the bus fails and the file is the only place
   // left.
   const BusScope bus("unix:path=" + (temp / "no-bus"));
   const LogCapture log;
   const std::string path = temp / "launcher_refresh";
   std::ofstream(path) << "older, readable by all";
   // The old file starts out readable by group and others, so storing has to narrow the mode as
   // well as replace the text. Setting it outright keeps the umask out of the test.
   fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);

   ASSERT_TRUE(storeSecretFile(path, Secret));
   EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
   EXPECT_EQ(contentOf(path), Secret);
   std::string loaded;
   EXPECT_TRUE(loadSecretFile(path, loaded));
   EXPECT_EQ(loaded, Secret);
   EXPECT_FALSE(fs::exists(path + ".tmp"));

   removeSecretFile(path);
   EXPECT_FALSE(fs::exists(path));
   std::string untouched = "kept";
   EXPECT_FALSE(loadSecretFile(path, untouched));
   EXPECT_EQ(untouched, "kept");
   EXPECT_FALSE(log.mentions(Secret));
}

bool KeyringLibraryMapped()
{
   // Linux lists the files mapped into the process here, including libraries loaded at run time.
   // The search is for part of a name, so "libsecret-1.so.0" matches as well.
   std::ifstream maps("/proc/self/maps");
   for(std::string line; std::getline(maps, line);)
      if(line.find("libsecret-1.so") != std::string::npos) return true;
   return false;
}

// The keyring's library is no part of the start: a process maps it at its first keyring call.
TEST(SecretFile, theKeyringLibraryIsOpenedAtTheFirstKeyringCallOnly)
{
   // The child's exit code names the step that failed: 2 if the library was mapped before the
   // call, 3 if it was still not mapped afterwards.
   EXPECT_EXIT({
      if(KeyringLibraryMapped()) std::_Exit(2);
      std::string ignored;
      TG::Platform::SecretServiceLookup("vnh-test-no-such-item", ignored, 200);
      std::_Exit(KeyringLibraryMapped() ? 0 : 3);
   }, testing::ExitedWithCode(0), "");
}

TEST(SecretFile, aFileOfTheOlderPlainFormReadsAsTheSecret)
{
   const TempFolder temp;
   const BusScope bus("unix:path=" + (temp / "no-bus"));
   const std::string path = temp / "launcher_refresh";
   std::ofstream(path) << "plain-token\n";
   std::string loaded;
   EXPECT_TRUE(loadSecretFile(path, loaded));
   EXPECT_EQ(loaded, "plain-token\n"); // the caller strips line ends
}

// A session bus of its own with a keyring daemon on it, unlocked with a password of the test.
struct PrivateKeyring {
   TempFolder  temp;
   std::string address;
   int         busPid = 0, keyringPid = 0;

   PrivateKeyring()
   {
      const std::string home = temp.path.string();
      // Prints three lines: bus address, bus pid, keyring pid. With --foreground the daemon does
      // not fork away, so $! remains its pid. Its output goes to /dev/null because a background
      // process holding the pipe open would keep the reading loop below from seeing the end. The
      // last loop polls up to 100 times, 0.05 s apart, until the secrets service has an owner on
      // the bus.
      const std::string script =
         "export HOME='" + home + "' XDG_DATA_HOME='" + home + "/data' XDG_RUNTIME_DIR='" + home + "/run' XDG_CONFIG_HOME='" + home + "/config'\n"
         "mkdir -p \"$XDG_DATA_HOME\" \"$XDG_RUNTIME_DIR\" && chmod 700 \"$XDG_RUNTIME_DIR\"\n"
         "command -v gnome-keyring-daemon >/dev/null || exit 0\n"
         "set -- $(dbus-daemon --session --fork --print-address=1 --print-pid=1) || exit 0\n"
         "export DBUS_SESSION_BUS_ADDRESS=\"$1\"\n"
         "printf '%s\\n%s\\n' \"$1\" \"$2\"\n"
         "printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &\n"
         "echo $!\n"
         "for i in $(seq 100); do\n"
         "  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q true && break\n"
         "  sleep 0.05\n"
         "done\n";
      std::ofstream(temp / "start.sh") << script;
      FILE *const out = ::popen(("sh '" + (temp / "start.sh") + "'").c_str(), "r");
      if(!out) return;
      char line[512];
      std::vector<std::string> lines;
      while(std::fgets(line, sizeof line, out)) lines.emplace_back(line, std::strcspn(line, "\n"));
      ::pclose(out);
      // Fewer lines mean that a daemon is missing; the address stays empty and the tests skip.
      if(lines.size() < 3) return;
      address    = lines[0];
      busPid     = std::atoi(lines[1].c_str());
      keyringPid = std::atoi(lines[2].c_str());
   }
  ~PrivateKeyring()
   {
      // SIGCONT comes first because a process halted by SIGSTOP does not act on SIGTERM until it
      // continues. The pid must be above zero, since kill with 0 signals the caller's whole
      // process group.
      if(keyringPid > 0) { ::kill(keyringPid, SIGCONT); ::kill(keyringPid, SIGTERM); }
      if(busPid > 0) ::kill(busPid, SIGTERM);
   }
};

TEST(SecretFile, withAKeyringTheFileHoldsOnlyTheMarkerAndTheSecretRoundTrips)
{
   PrivateKeyring keyring;
   if(keyring.address.empty() || keyring.keyringPid <= 0) GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon (tools/setup installs them)";
   const BusScope bus(keyring.address);
   const LogCapture log;
   const std::string path = keyring.temp / "launcher_refresh";

   ASSERT_TRUE(storeSecretFile(path, Secret));
   const std::string content = contentOf(path);
   EXPECT_EQ(content.find(Secret), std::string::npos);
   // Neither empty nor containing the secret: what remains is the marker that sends loadSecretFile
   // to the keyring.
   EXPECT_FALSE(content.empty());
   EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
   std::string direct;
   // Asks the keyring without the file helpers, which shows that the item is filed under the
   // file's path.
   EXPECT_TRUE(TG::Platform::SecretServiceLookup(path.c_str(), direct, 2000));
   EXPECT_EQ(direct, Secret);

   std::string loaded;
   EXPECT_TRUE(loadSecretFile(path, loaded));
   EXPECT_EQ(loaded, Secret);
   ASSERT_TRUE(storeSecretFile(path, "second"));
   EXPECT_TRUE(loadSecretFile(path, loaded));
   EXPECT_EQ(loaded, "second");

   removeSecretFile(path);
   EXPECT_FALSE(fs::exists(path));
   // Removal has to reach the keyring item too, not just the file.
   EXPECT_FALSE(TG::Platform::SecretServiceLookup(path.c_str(), direct, 2000));
   EXPECT_FALSE(log.mentions(Secret));
   EXPECT_FALSE(log.mentions("second"));
}

TEST(SecretFile, aKeyringThatDoesNotAnswerCountsAsAbsent)
{
   PrivateKeyring keyring;
   if(keyring.address.empty() || keyring.keyringPid <= 0) GTEST_SKIP() << "no dbus-daemon or gnome-keyring-daemon (tools/setup installs them)";
   const BusScope bus(keyring.address);
   ASSERT_EQ(::kill(keyring.keyringPid, SIGSTOP), 0); // owns its name, answers nothing
   const std::string path = keyring.temp / "launcher_refresh";
   // Only the store is timed: it has to give up on the halted daemon and fall back to the file
   // within five seconds, with the same owner-only mode as when there is no bus.
   const auto start = std::chrono::steady_clock::now();
   ASSERT_TRUE(storeSecretFile(path, Secret));
   EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
   EXPECT_EQ(contentOf(path), Secret);
   EXPECT_EQ(modeOf(path), fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
