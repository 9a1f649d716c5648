#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

namespace {

constexpr Byte TemporalApi = 2;            // as "Main": every source goes to the newer compiler as a text blob

CChar8 *const Digits[] = {"0", "1", "2"};

// One technique per digit combination, named by the digits in the order of the macros.
void AddDigits(ShaderCompiler::Source &source, CChar8 *name, CChar8 *pixel, Int clampModes, Int alphaModes, Int weightModes)
{
   for(Int a = 0; a < clampModes; a++)
      for(Int b = 0; b < alphaModes; b++)
         for(Int c = 0; c < weightModes; c++)
         {
            ShaderCompiler::Shader &shader = source.shaders.New();
            shader.name = name;
            shader.model = SM_6;
            shader.stages[ST_VS].entry = "VS_Temporal";
            shader.stages[ST_PS].entry = pixel;
            if(clampModes > 1) shader.variantParams.add({"TEMPORAL_CLAMP", Digits[a]});
            if(alphaModes > 1) shader.variantParams.add({"TEMPORAL_ALPHA", Digits[b]});
            if(weightModes > 1) shader.variantParams.add({"TEMPORAL_WEIGHT", Digits[c]});
         }
}

} // namespace

// "Temporal" a b c (a 0..2) and "TemporalOldWeight" b, always loaded with a temporal path; the
// scalable path's "TemporalScalable", "TemporalScalableDebug", "TemporalClassify" and
// "TemporalClassifyDepth", each with three binary digits.
void DefineTemporalShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = TemporalApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &temporal = group.sources.New();
   temporal.path = sourceFolder + "/Temporal.hlsl";
   temporal.model = SM_6;
   AddDigits(temporal, "Temporal", "PS_Temporal", 3, 2, 2);
   AddDigits(temporal, "TemporalOldWeight", "PS_TemporalOldWeight", 1, 2, 1);
   AddDigits(temporal, "TemporalScalable", "PS_TemporalScalable", 2, 2, 2);
   AddDigits(temporal, "TemporalScalableDebug", "PS_TemporalScalableDebug", 2, 2, 2);
   AddDigits(temporal, "TemporalClassify", "PS_TemporalClassify", 2, 2, 2);
   AddDigits(temporal, "TemporalClassifyDepth", "PS_TemporalClassifyDepth", 2, 2, 2);
}

} // namespace TG
