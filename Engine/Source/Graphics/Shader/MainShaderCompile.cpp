#include "Graphics/Shader/MainShader.h"

#include "Application/Application.h"
#include "Graphics/Shader/ShaderCompiler.h"
#include "Misc/Cpu.h"
#include "Misc/Log.h"
#include "Misc/Path.h"
#include "Misc/Text.h"
#include "Misc/ThreadPool.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

#include <algorithm>

namespace TG {

Memx<ShaderCompiler> ShaderCompilers;

namespace {

// The entries of TG_REGEN_GROUPS: split at commas and semicolons, trimmed, empty ones kept.
void RegenEntries(const Str &value, Memc<Str> &entries)
{
   Str entry;
   for(Int i = 0; i <= value.length(); i++)
   {
      const Char c = value[i];
      if(i < value.length() && c != ',' && c != ';') { entry += c; continue; }
      entries.add(entry.trim());
      entry.clear();
   }
}

Bool Selected(const ShaderCompiler &group, const Memc<Str> &entries)
{
   CChar *const name = PathFileName(group.dest.data());
   if(!name) return false;
   const Str fileName(name);
   for(Int i = 0; i < entries.elms(); i++)
      if(entries[i].is() && Equal(entries[i], fileName)) return true;
   return false;
}

// The byte says that start-up work is running; the desktop is asked not to sleep or blank meanwhile
// (Linux has no power query to refuse).
void KeepAwake(Bool on)
{
   App.keepAwake = on;
   Platform::KeepSystemAwake(on);
}

} // namespace

void MainShaderClass::compile()
{
   if(!App.keepAwake) KeepAwake(true);
   ShaderCompilers.del();
   if(ShaderCompileGroups) ShaderCompileGroups();
   const char *const regen = Platform::GetEnv("TG_REGEN_GROUPS");
   if(regen && *regen)
   {
      const Str value = FromUTF8(regen);
      Memc<Str> entries;
      RegenEntries(value, entries);
      for(Int i = ShaderCompilers.elms() - 1; i >= 0; i--)
         if(!Selected(ShaderCompilers[i], entries)) ShaderCompilers.removeValid(i, true);
      LogLine(Str("Sh.compile: TG_REGEN_GROUPS=\"") + value + "\" -> " + ShaderCompilers.elms() + " group(s)");
   }
   if(ShaderCompilers.elms())
   {
      if(!(App.flags & APP_HIDDEN)) App.show(false);
      // Idle priority for the compile workers only: the main thread could not get its own back.
      ThreadPool pool;
      pool.create(std::max(CPU.threads - 1, 1), -3, "TG.ShaderCompiler #");
      for(Int i = 0; i < ShaderCompilers.elms(); i++) ShaderCompilers[i].run(pool);
      pool.del();
   }
   if(App.keepAwake) KeepAwake(false);
}

} // namespace TG
