/*
 * Turns platform calls into UTF-8 string helpers that report failure through their result.
 * Decoding to wide text rests on one strict validator, so bad bytes become replacement characters
 * instead of stopping a conversion. Reads go through openFileUtf8, and loadSecretFile builds on
 * readWholeFile to tell a plain secret from a keyring marker. The folder functions read the
 * environment afresh on each call and cache nothing, so a changed variable shows at the next call.
 */
#include "shell/platform_helpers.h"

#include "shell/launcher.h"

#include "Platform/FileSystem.h"
#include "Platform/Platform.h"
#include "Platform/SecretStore.h"
#include "Platform/Shell.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr wchar_t Replacement = 0xFFFD;

// Length of the well-formed UTF-8 sequence at text[i], 0 when it is ill-formed; used tells how
// many bytes form the maximal ill-formed part that one U+FFFD replaces.
int wellFormedLength(const std::string &text, size_t i, size_t &used)
{
   // The lead byte fixes the length and the range of the first continuation byte. The narrowed
   // ranges shut out overlong forms (E0, F0), surrogates (ED) and values past U+10FFFF (F4); C0,
   // C1 and F5 upwards fit no branch. Example: E2 82 41 fails at the third byte with used at 2, so
   // one U+FFFD stands for E2 82 and decoding resumes at 41.
   const unsigned char lead = static_cast<unsigned char>(text[i]);
   used = 1;
   if(lead < 0x80) return 1;
   int need;
   unsigned char low = 0x80, high = 0xBF; // range of the first continuation byte
   if     (lead >= 0xC2 && lead <= 0xDF) need = 1;
   else if(lead == 0xE0)                 { need = 2; low = 0xA0; }
   else if(lead == 0xED)                 { need = 2; high = 0x9F; }
   else if(lead >= 0xE1 && lead <= 0xEF) need = 2;
   else if(lead == 0xF0)                 { need = 3; low = 0x90; }
   else if(lead == 0xF4)                 { need = 3; high = 0x8F; }
   else if(lead >= 0xF1 && lead <= 0xF3) need = 3;
   else return 0;
   for(int k = 1; k <= need; k++)
   {
      // Text that ends inside a sequence is ill-formed too; used then covers the bytes that were
      // there.
      if(i + k >= text.size()) return 0;
      const unsigned char c = static_cast<unsigned char>(text[i + k]);
      const unsigned char lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
      if(c < lo || c > hi) return 0;
      used = size_t(k) + 1;
   }
   return need + 1;
}

// What a secret file holds when its secret lives in the keyring.
const std::string KeyringMarker = "vnh-keyring\n";
constexpr int     KeyringLimitMs = 2000; // a keyring slower than this counts as absent

// "e": the descriptor is closed in every program the launcher starts.
std::string closeOnExec(const char *mode) { return std::string(mode) + "e"; }

} // namespace

std::string toLowerAscii(std::string text)
{
   // Compares byte ranges rather than asking the locale, so UTF-8 sequences pass through whole.
   for(char &c : text) if(c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
   return text;
}

std::vector<std::string> splitLines(const std::string &text)
{
   std::vector<std::string> lines;
   std::size_t start = 0;
   while(start < text.size())
   {
      // "a\n\nb\n" gives "a", "" and "b": an empty line in the middle is kept, and the last line
      // feed leaves start at the size, which ends the loop. A carriage return stays in its line.
      std::size_t end = text.find('\n', start);
      if(end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      start = end + 1;
   }
   return lines;
}

void appendUtf8(std::string &out, char32_t c)
{
   if(c < 0x80) out += char(c);
   else if(c < 0x800)
   {
      // The lead byte carries the top bits and each following byte six more: U+20AC takes the
      // three-byte branch below and becomes E2 82 AC.
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
   }
   else if(c < 0x10000)
   {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
   }
   else
   {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
   }
}

std::wstring utf8ToWide(const std::string &utf8)
{
   std::wstring wide;
   wide.reserve(utf8.size());
   for(size_t i = 0; i < utf8.size();)
   {
      size_t used;
      const int length = wellFormedLength(utf8, i, used);
      if(!length)
      {
         wide += Replacement;
         // used is at least 1, so the loop moves forward even on a stray byte.
         i += used;
         continue;
      }
      const unsigned char lead = static_cast<unsigned char>(utf8[i]);
      // Masks off the length bits of the lead byte; the loop then shifts in six bits per
      // continuation byte.
      char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
      for(int k = 1; k < length; k++) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
      // One unit per code point, with no surrogate pairs: this counts on the 32-bit wchar_t of
      // Linux.
      wide += wchar_t(c);
      i += size_t(length);
   }
   return wide;
}

std::string wideToUtf8(const std::wstring &wide)
{
   std::string utf8;
   utf8.reserve(wide.size());
   for(const wchar_t unit : wide)
   {
      const char32_t c = char32_t(unit);
      // A negative wchar_t turns into a huge char32_t here and is replaced like any other value
      // past U+10FFFF.
      const bool scalar = c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
      appendUtf8(utf8, scalar ? c : char32_t(Replacement));
   }
   return utf8;
}

std::string getEnvUtf8(const char *name)
{
   if(!name) return "";
   const char *const value = TG::Platform::GetEnv(name);
   return value ? value : "";
}

bool envIsSet(const char *name) { return name && TG::Platform::GetEnv(name) != nullptr; }

void setEnvUtf8(const char *name, const char *value)
{
   if(!name || !*name) return;
   if(!value || !*value)
   {
      unsetEnvUtf8(name);
      return;
   }
   TG::Platform::SetEnv(name, value);
}

void unsetEnvUtf8(const char *name)
{
   if(name && *name) TG::Platform::UnsetEnv(name);
}

bool shellOpen(const std::string &target) { return shellOpenWatched(target, nullptr, nullptr); }

bool shellOpenWatched(const std::string &target, void (*ended)(int exitCode, void *user), void *user)
{
   // Returns before ended is handed on, so the callback does not run for an empty target.
   if(target.empty()) return false;
   return TG::Platform::OpenWithDesktopWatched(target.c_str(), nullptr, ended, user);
}

bool makeDir(const std::string &path)
{
   if(TG::Platform::MakeFolder(path.c_str())) return true;
   // errno belongs to the call above; nothing may come between the two.
   return errno == EEXIST;
}

// Results for the parent folders are ignored, since only the last makeDir decides. For
// "/home/a/.local/share" the loop tries "/home", "/home/a" and "/home/a/.local"; the search starts
// at 1 to skip the root slash.
bool makeUserDataDir()
{
   const std::string dir = userDataDir();
   // Outermost first, each level made like the data folder itself; a level that is there already counts.
   for(std::size_t slash = dir.find('/', 1); slash != std::string::npos; slash = dir.find('/', slash + 1))
      makeDir(dir.substr(0, slash));
   return makeDir(dir);
}

FILE *openFileUtf8(const std::string &path, const char *mode)
{
   if(!mode) return nullptr;
   return std::fopen(path.c_str(), closeOnExec(mode).c_str());
}

bool readWholeFile(const std::string &path, std::string &out)
{
   FILE *const file = openFileUtf8(path, "rb");
   if(!file) return false;
   std::string content;
   char block[65536];
   for(;;)
   {
      const size_t got = std::fread(block, 1, sizeof block, file);
      if(!got) break;
      content.append(block, got);
   }
   const bool failed = std::ferror(file) != 0; // a read error part-way is no end of file: callers would rewrite a cut copy
   std::fclose(file);
   if(failed) return false;
   // Handed over only after a complete read, so a failure leaves the caller's string as it was.
   out = std::move(content);
   return true;
}

void removeFileUtf8(const std::string &path) { TG::Platform::RemoveEntry(path.c_str()); }

// The keyring is tried first, and the marker is written only once it holds the secret. If the
// marker cannot be written, the entry is withdrawn, because without the marker loadSecretFile
// would not look there.
bool storeSecretFile(const std::string &path, const std::string &secret)
{
   if(TG::Platform::SecretServiceStore(path.c_str(), "Varnhollow launcher sign-in", secret.data(), secret.size(), KeyringLimitMs))
   {
      if(TG::Platform::WriteOwnerOnlyFile(path.c_str(), KeyringMarker.data(), KeyringMarker.size())) return true;
      TG::Platform::SecretServiceClear(path.c_str(), KeyringLimitMs);
      return false;
   }
   return TG::Platform::WriteOwnerOnlyFile(path.c_str(), secret.data(), secret.size());
}

bool loadSecretFile(const std::string &path, std::string &secret)
{
   std::string content;
   if(!readWholeFile(path, content)) return false;
   // The whole content must match, line feed included. Changing the marker text would make files
   // already written with the old one read as plain secrets.
   if(content != KeyringMarker)
   {
      secret = std::move(content);
      return true;
   }
   return TG::Platform::SecretServiceLookup(path.c_str(), secret, KeyringLimitMs);
}

void removeSecretFile(const std::string &path)
{
   removeFileUtf8(path);
   // Cleared without looking at the file first, so an entry goes even when the file was already
   // missing.
   TG::Platform::SecretServiceClear(path.c_str(), KeyringLimitMs);
}

std::string userDataDir()
{
   const std::string dataHome = getEnvUtf8("XDG_DATA_HOME");
   // A relative XDG_DATA_HOME such as "data" is passed over, as it would depend on the working
   // directory.
   if(!dataHome.empty() && dataHome[0] == '/') return dataHome;
   const std::string home = getEnvUtf8("HOME");
   if(!home.empty()) return home + "/.local/share";
   return ".";
}

std::string installDir()
{
   const std::string dir = getEnvUtf8("VNH_INSTALL_DIR");
   return dir.empty() ? "." : dir;
}

std::string installDirBesideExe()
{
   const std::string dir = getEnvUtf8("VNH_INSTALL_DIR");
   if(!dir.empty()) return dir;
   const size_t cut = launcherExePath.find_last_of("/\\");
   if(cut == std::string::npos) return ".";
   return launcherExePath.substr(0, cut);
}
