#pragma once
// Per-user protection of small secrets: the desktop's Secret Service (a keyring) when the session
// has one that answers in time and is unlocked, never prompting; files readable by their owner only.
// A secret never reaches a log.
#include <cstddef>
#include <string>

namespace TG::Platform {

bool SecretServiceStore (const char *key, const char *label, const void *data, std::size_t size, int limitMs); // false: no usable keyring
bool SecretServiceLookup(const char *key, std::string &out, int limitMs);   // false when absent, locked or not stored
bool SecretServiceClear (const char *key, int limitMs);                     // true when the keyring answered

bool WriteOwnerOnlyFile(const char *path, const void *data, std::size_t size); // mode 0600 from its creation; replaced whole or not at all

} // namespace TG::Platform
