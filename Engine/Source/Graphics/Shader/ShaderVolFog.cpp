#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

namespace {

constexpr Byte VolFogApi = 2;              // as "Main": every source goes to the newer compiler as a text blob

ShaderCompiler::Shader &AddCompute(ShaderCompiler::Source &source, CChar8 *name, CChar8 *entry, CChar8 *pass)
{
   ShaderCompiler::Shader &shader = source.shaders.New();
   shader.name = name;
   shader.model = SM_6;
   shader.stages[ST_CS].entry = entry;
   shader.extraParams.add({"FOG_PASS", pass});
   return shader;
}

} // namespace

// Compute: "FogIntegrate", and per light variant v "FogInject" v t and "FogInjectClustered" v t,
// t 1 for the temporal blend with the history. Graphics: "FogApply" with the depth mode's digit.
void DefineVolFogShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = VolFogApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &fog = group.sources.New();
   fog.path = sourceFolder + "/VolFog.hlsl";
   fog.model = SM_6;

   static CChar8 *const Digits[] = {"0", "1", "2", "3", "4", "5", "6"};
   AddCompute(fog, "FogIntegrate", "CS_Integrate", "2");
   for(Int clustered = 0; clustered < 2; clustered++)
      for(Int v = 0; v < 7; v++)
         for(Int temporal = 0; temporal < 2; temporal++) {
            ShaderCompiler::Shader &inject = AddCompute(fog, clustered ? "FogInjectClustered" : "FogInject", "CS_Inject", "1");
            inject.variantParams.add({"LIGHTS", Digits[v]});
            inject.variantParams.add({"TEMPORAL", Digits[temporal]});
            inject.extraParams.add({"CLUSTERED", Digits[clustered]});
         }
   for(Int mode = 0; mode < 3; mode++) {
      ShaderCompiler::Shader &apply = fog.shaders.New();
      apply.name = "FogApply";
      apply.model = SM_6;
      apply.stages[ST_VS].entry = "VS_Apply";
      apply.stages[ST_PS].entry = "PS_Apply";
      apply.variantParams.add({"APPLY_MODE", Digits[mode]});
      apply.extraParams.add({"FOG_PASS", "0"});
   }
}

} // namespace TG
