#include "Graphics/Shader/SpirvCross.h"

#include "Application/Error.h"
#include "Misc/Str.h"
#include "Platform/LoadedObject.h"

namespace TG {

namespace {

// Debian's libspirv-cross-c-shared0, the runtime of the -dev package whose header this file is built against.
constexpr const char *SpvcLibrary = "libspirv-cross-c-shared.so.0";

} // namespace

const SpvcCalls &Spvc()
{
   static const SpvcCalls *const calls = []() -> const SpvcCalls * {
      static SpvcCalls loaded;
      return loaded.fill(Platform::OpenLibrary(SpvcLibrary)) ? &loaded : nullptr;
   }();
   if(!calls) FatalExit(Str("SPIR-V reflection: ") + SpvcLibrary + " could not be opened or lacks a call this build uses");
   return *calls;
}

} // namespace TG
