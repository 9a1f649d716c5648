// ShaderFile::read over any bytes. The loader's fatal texts (an inconsistent or out-of-range file
// from the engine's own paks) are its answer, not a fault: the error hook throws them out and the
// next input goes on. Anything else, a crash or a sanitizer report, is a finding.
#include "Application/Application.h"
#include "Application/Error.h"
#include "File/File.h"
#include "Graphics/Shader/ShaderFile.h"

#include <cstddef>
#include <cstdint>

using namespace TG;

namespace {

struct FatalText {};

[[noreturn]] void ThrowFatal(CChar *) { throw FatalText{}; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
   App.flags |= APP_NO_ERROR_BOX;
   App.errorHook = ThrowFatal;
   File f(data, Long(size));
   ShaderFile file;
   try
   {
      if(file.read(f, "Fuzz"))
         for(Int i = 0; i < file.shaders.elms(); i++) file.find(file.shaders[i].name);
   }
   catch(const FatalText &) { FatalPathLeft(); }
   ShutShaderParams();                     // every input starts from empty maps
   return 0;
}
