#pragma once
// A test's own shader state: no links, no loaded shader file, empty name maps, shader files read
// from the test's data folder; afterwards the cache gives null for a failed load again (a require
// that met a missing file turns it to dummies for good).
#include "File/DataPath.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"

#include "Engine/TempFolder.h"

#include <filesystem>

namespace TG::Fixture {

struct ShaderState {
   explicit ShaderState(const TempFolder &folder) : previous(GetDataPath())
   {
      reset();
      std::filesystem::create_directories(folder.path / "Shader" / "Vulkan");
      SetDataPath(Str(folder.path.string().c_str()));
   }
  ~ShaderState()
   {
      reset();
      SetDataPath(previous);
   }
   static void reset()
   {
      Sh.del();
      ShutShaderParams();
      ShaderFileCache.lockMain();
      ShaderFileCache.mode = CACHE_FAIL_NULL;
      ShaderFileCache.unlockMain();
   }
   Str previous;
};

} // namespace TG::Fixture
