#pragma once
// UTF-8 paths and environment values of the launcher.
#include <string>

std::string getEnvUtf8  (const char *name);               // "" when unset or empty
void        setEnvUtf8  (const char *name, const char *value);
void        unsetEnvUtf8(const char *name);
std::string installDir  ();                               // VNH_INSTALL_DIR when not empty, else "."
