/*
 * Finds the engine's folders and the HLSL front end's file, and runs the SPIR-V optimiser as a
 * child process. The folders derive from the path compiled into this file, the front end from the
 * address of one of its functions. RunSpirvOpt feeds the module to the child, drains its output,
 * waits for it to exit and checks the result; the caller's code changes only once every check has
 * passed.
 */
#include "Graphics/Shader/ShaderCompilerTools.h"

#include "File/DataPath.h"
#include "File/FileSystem.h"
#include "Memory/Memc.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Platform/LoadedObject.h"
#include "Platform/Platform.h"
#include "Platform/Spawn.h"

#include <cstring>
#include <shaderc/shaderc.h>

namespace TG {

namespace {

// This file lies in <root>/Engine/Source/Graphics/Shader.
Str ThisSourceFile() { return MakeFullPath(FromUTF8(__FILE__)); }

// Each level drops the last path component. From this file, one level gives the Shader folder,
// three give Engine/Source and five the project folder, so moving the file to another depth means
// changing the counts in both callers.
Str Up(Str path, const Int levels)
{
   for(Int i = 0; i < levels; i++) path = PathDirectory(path);
   return path;
}

} // namespace

Str EngineSourceRoot  () { return Up(ThisSourceFile(), 5); }
Str ShaderSourceFolder() { return Up(ThisSourceFile(), 3) + "/Shaders"; }

// The HLSL front end is linked in: the file that holds its entry points identifies it.
Str FindDxcompiler()
{
   char path[4096];
   // Asks which loaded object contains this function's address, so the answer is the file in use,
   // not one found by a search.
   if(!Platform::LoadedObjectPath(reinterpret_cast<const void *>(&shaderc_compiler_initialize), path, Int(sizeof(path)))) return Str();
   const Str found = FromUTF8(path);
   FileInfo info;
   return info.get(found) ? found : Str();
}

// ---------------------------------------------------------------------------------------------
// the SPIR-V optimiser

namespace {

constexpr Int SdkPathLimit    = 1024;      // bytes of VULKAN_SDK, as the fixed buffer it was read into allowed
constexpr Int OutputChunk     = 4096;
constexpr UInt SpirvMagic     = 0x07230203;
// The optimiser takes "-" as standard output after "-o" and as standard input in the last place,
// so no temporary file is needed.
CChar8 *const OptimiserArguments[] = {"--skip-validation", "-O", "--remove-unused-interface-variables", "-o", "-", "-"};
constexpr Int OptimiserArgumentCount = Int(sizeof(OptimiserArguments) / sizeof(OptimiserArguments[0]));

Str CommandLine(CChar8 *const *argv)
{
   Str8 line;
   for(Int i = 0; argv[i]; i++)
   {
      if(i) line += ' ';
      line += argv[i];
   }
   return FromUTF8(line.data());
}

// Reads until the end of the child's output; a failed read ends it too.
void ReadAll(Platform::PipedChild &child, Memc<Byte> &out)
{
   Byte chunk[OutputChunk];
   for(Int got; (got = Platform::ReadChildOutput(child, chunk, OutputChunk)) > 0;)
   {
      const Int at = out.elms();
      out.setNum(at + got);
      std::memcpy(out.data() + at, chunk, size_t(got));
   }
   Platform::CloseChildOutput(child);
}

// Joins the bytes lowest first: 03 02 23 07 gives 0x07230203. Needs four bytes, which the caller's
// size check ensures: at least one and a multiple of 4.
UInt FirstWord(const Memc<Byte> &out)
{
   return UInt(out[0]) | UInt(out[1]) << 8 | UInt(out[2]) << 16 | UInt(out[3]) << 24;
}

} // namespace

SpirvOptResult RunSpirvOpt(Mems<Byte> &code)
{
   SpirvOptResult result;
   // Taken now, because code has its new size by the end of a successful run.
   result.inputSize = code.elms();
   const char *const sdk = Platform::GetEnv("VULKAN_SDK");
   if(!sdk || !*sdk || std::strlen(sdk) >= size_t(SdkPathLimit))
   {
      result.error = "spirv-opt: VULKAN_SDK env var not set";
      return result;
   }
   // An argument vector and no shell: whatever the folder's name holds stays one path.
   const Str8 executable = Str8(sdk) + "/bin/spirv-opt";
   CChar8 *argv[1 + OptimiserArgumentCount + 1];
   argv[0] = executable.data();
   for(Int i = 0; i < OptimiserArgumentCount; i++) argv[1 + i] = OptimiserArguments[i];
   argv[1 + OptimiserArgumentCount] = nullptr;

   Platform::PipedChild child;
   if(Platform::SpawnPiped(executable.data(), argv, child) != Platform::SPAWN_STARTED)
   {
      result.error = Str("spirv-opt: CreateProcessW failed (cmdline=\"") + CommandLine(argv) + "\")";
      return result;
   }
   const long long written = Platform::WriteChildInput(child, code.data(), code.elms());
   if(written != code.elms())
   {
      Platform::CloseChildOutput(child);
      Platform::WaitChild(child);
      result.error = Str("spirv-opt: WriteFile to child stdin failed (wrote ") + Int(written) + "/" + result.inputSize + " bytes)";
      return result;
   }
   Memc<Byte> out;
   ReadAll(child, out);
   // Waits only after the output has ended; a child blocked on a full pipe could otherwise never
   // exit.
   const Int exitCode = Platform::WaitChild(child);
   if(exitCode != 0)
   {
      result.error = Str("spirv-opt: process exit ") + exitCode + " (non-zero)";
      return result;
   }
   if(out.elms() < 1 || out.elms() % 4)
   {
      result.error = Str("spirv-opt: output size ") + out.elms() + " not a multiple of 4 (truncated SPIR-V)";
      return result;
   }
   if(FirstWord(out) != SpirvMagic)
   {
      result.error = "spirv-opt: output missing SPIR-V magic 0x07230203";
      return result;
   }
   code.setNumDiscard(out.elms());
   std::memcpy(code.data(), out.data(), size_t(out.elms()));
   result.ok         = true;
   result.outputSize = out.elms();
   return result;
}

} // namespace TG
