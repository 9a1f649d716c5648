// shadercompile: compiles the engine's shader groups into compiled shader files. Run in the build
// tree, which holds the shader cache (".shader_cache").
#include "Graphics/Shader/ShaderCompiler.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Graphics/Shader/ShaderCompilers.h"
#include "Misc/Log.h"
#include "Misc/Text.h"
#include "Misc/ThreadPool.h"
#include "Platform/Platform.h"

#include <cstdio>
#include <string>
#include <thread>

using namespace TG;

namespace {

constexpr const char *Usage =
   "usage: shadercompile OUTPUT_FOLDER [GROUP]...\n"
   "Writes each named engine shader group (all of them without a name) as OUTPUT_FOLDER/<group>.\n";

} // namespace

int main(int argc, char **argv)
{
   if(argc < 2)
   {
      std::fputs(Usage, stderr);
      return 2;
   }
   SetLogName(Str());                      // the engine's log lines reach the standard error stream
   // The optimiser is Debian's, in /usr/bin.
   Platform::SetEnv("VULKAN_SDK", "/usr");

   const Str output = FromUTF8(argv[1]), sources = ShaderSourceFolder();
   ThreadPool pool;
   const Int workers = std::max(1, Int(std::thread::hardware_concurrency()) - 1);
   pool.create(workers, 0, "TG.ShaderCompiler #");
   int failures = 0;
   for(int a = 2; a < argc || (argc == 2 && a - 2 < EngineShaderGroupCount); a++)
   {
      CChar8 *const name = argc > 2 ? argv[a] : EngineShaderGroups[a - 2].name;
      ShaderCompiler group;
      if(!DefineEngineShaderGroup(name, group, sources, output))
      {
         std::fprintf(stderr, "shadercompile: no shader group \"%s\"\n", name);
         failures++;
         continue;
      }
      if(!group.run(pool)) failures++;
   }
   pool.del();
   return failures ? 1 : 0;
}
