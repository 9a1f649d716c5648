#include "shell/platform_helpers.h"

#include "Platform/Platform.h"

std::string getEnvUtf8(const char *name)
{
   const char *const value = TG::Platform::GetEnv(name);
   return value ? value : "";
}

void setEnvUtf8(const char *name, const char *value) { TG::Platform::SetEnv(name, value); }

void unsetEnvUtf8(const char *name) { TG::Platform::UnsetEnv(name); }

std::string installDir()
{
   const std::string dir = getEnvUtf8("VNH_INSTALL_DIR");
   return dir.empty() ? "." : dir;
}
