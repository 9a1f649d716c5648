#pragma once
// Source files for the shader compiler's tests, and the bytes it read, as text.
#include "Graphics/Shader/ShaderCompiler.h"
#include "Memory/Mems.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace TG::Fixture {

inline void WriteSourceFile(const std::filesystem::path &path, const std::string &bytes)
{
   std::filesystem::create_directories(path.parent_path());
   std::ofstream(path, std::ios::binary) << bytes;
}

// One shader of one source of a group, linked as compile links them, every stage pointing at it.
struct LinkedShader {
   LinkedShader()
   {
      source = &group.sources.New();
      shader = &source->shaders.New();
      source->group  = &group;
      shader->source = source;
      for(ShaderCompiler::SubShader &stage : shader->stages) stage.shader = shader;
   }
   LinkedShader(const LinkedShader &) = delete;
   LinkedShader &operator=(const LinkedShader &) = delete;

   ShaderCompiler          group;
   ShaderCompiler::Source *source;
   ShaderCompiler::Shader *shader;
};

inline std::string BytesText(const Mems<Byte> &b) { return std::string(reinterpret_cast<const char *>(b.data()), size_t(b.elms())); }

} // namespace TG::Fixture
