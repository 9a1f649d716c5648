#pragma once
// The launcher's thin layer over the system: environment, text conversions, files by UTF-8 path,
// opening links and folders, and the folders the launcher is built on. No state, no logging, no
// exceptions: failure is an empty result, false or a null stream.
#include <cstdio>
#include <string>
#include <vector>

std::wstring utf8ToWide (const std::string &utf8);  // ill-formed sequences become U+FFFD
std::string  wideToUtf8 (const std::wstring &wide); // unpaired surrogates and non-characters past U+10FFFF become U+FFFD
void         appendUtf8 (std::string &out, char32_t c); // one code point in 1 to 4 bytes, unchecked
std::string  toLowerAscii(std::string text);         // A-Z as a-z, every other byte as it is
std::vector<std::string> splitLines(const std::string &text); // between line feeds; a final line feed starts no empty line

std::string  getEnvUtf8  (const char *name);         // "" when unset; an empty value is the same
bool         envIsSet    (const char *name);         // true when set, even to an empty value
void         setEnvUtf8  (const char *name, const char *value); // an empty value removes the variable
void         unsetEnvUtf8(const char *name);

bool         shellOpen      (const std::string &target); // the desktop's opener, as one argument; false for "" or when it cannot start
// The same; ended (when not null) gets the opener's exit code once it ends, on the thread that reaps it.
bool         shellOpenWatched(const std::string &target, void (*ended)(int exitCode, void *user), void *user);
bool         makeDir        (const std::string &path);   // one level; true when created or already there
bool         makeUserDataDir();                          // userDataDir with every missing folder above it (a fresh home has none)
FILE        *openFileUtf8   (const std::string &path, const char *mode); // close-on-exec; null on failure
bool         readWholeFile  (const std::string &path, std::string &out); // false, out untouched, when it cannot be opened
void         removeFileUtf8 (const std::string &path);

// Per-user protected secrets, by the path of their file: in the desktop keyring with only a marker
// in the file, or, without a usable keyring, in the file itself with mode 0600. A file that is
// neither reads as the plain secret. Never prompts, never logs the secret.
bool         storeSecretFile (const std::string &path, const std::string &secret); // false when nothing was stored
bool         loadSecretFile  (const std::string &path, std::string &secret);       // false, secret untouched, when there is none
void         removeSecretFile(const std::string &path);

std::string  userDataDir        ();                  // $XDG_DATA_HOME when absolute, else $HOME/.local/share, else "."
std::string  installDir         ();                  // $VNH_INSTALL_DIR, else "."
std::string  installDirBesideExe();                  // $VNH_INSTALL_DIR, else the executable's folder, else "."
