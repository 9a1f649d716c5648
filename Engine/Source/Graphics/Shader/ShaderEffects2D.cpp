#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

// "Ripple": a rippling window's off-screen image drawn back over the screen.
void DefineEffects2DShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = 2;                          // as "Main": every source goes to the newer compiler as a text blob
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &effects = group.sources.New();
   effects.path = sourceFolder + "/Effects2D.hlsl";
   effects.model = SM_6;
   ShaderCompiler::Shader &ripple = effects.shaders.New();
   ripple.name = "Ripple";
   ripple.model = SM_6;
   ripple.stages[ST_VS].entry = "VS_Ripple";
   ripple.stages[ST_PS].entry = "PS_Ripple";
}

} // namespace TG
