/*
 * Fills a ShaderCompiler group with the compute techniques of GI.hlsl and EnvCapture.hlsl. Both
 * functions set the group's api and flags, add one source and then let AddCompute append a
 * technique per pass; nothing is compiled here. The techniques of a source share one file and one
 * entry point, so the define's value alone selects the code that each of them gets.
 */
#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

namespace {

constexpr Byte ComputeApi = 2;             // as "Main": every source goes to the newer compiler as a text blob

void AddCompute(ShaderCompiler::Source &source, CChar8 *name, CChar8 *define, CChar8 *pass)
{
   ShaderCompiler::Shader &shader = source.shaders.New();
   shader.name = name;
   shader.model = SM_6;
   shader.stages[ST_CS].entry = "CS_Main";
   // The define goes into extraParams, which are not part of the technique's name, unlike
   // variantParams: GI_PASS=7 compiles as plain "GIProbeMoments".
   shader.extraParams.add({define, pass});
}

} // namespace

// Every GI compute pass but the ray-traced probe traces, each its own GI_PASS of GI.hlsl.
void DefineGIShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = ComputeApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &gi = group.sources.New();
   gi.path = sourceFolder + "/GI.hlsl";
   gi.model = SM_6;
   static CChar8 *const Passes[][2] = {
      {"GIProbeFill", "1"}, {"GIProbeBorder", "2"}, {"GIProbeMomentsClear", "3"}, {"GIProbeReseed", "4"},
      {"GIBakeAlbedo", "5"}, {"GIBakeNormal", "6"}, {"GIProbeMoments", "7"}, {"GIProbeRelight", "8"},
      {"GIProbeIntegrate", "9"}, {"GISSGI", "10"}, {"GIScreenProbeTrace", "11"}, {"GIScreenProbeTemporal", "12"},
      {"GIScreenProbeSpatial", "13"}, {"GIProbeDemandClear", "14"}, {"GIProbeDemand", "15"}, {"GIProbeCompactClear", "16"},
      {"GIProbeCompactCount", "17"}, {"GIProbeCompactPrefix", "18"}, {"GIProbeCompactScatter", "19"}, {"GIProbeStateClear", "20"},
      {"GIProbeStateReset", "21"}, {"GIProbeClassify", "22"}, {"GIProbeClassifyWork", "23"}, {"GIProbeClassifyRecovery", "24"},
      {"GILightHalf", "25"}, {"GILightHalfAdaptive", "26"},
   };
   // The first string of a pair is the technique's name, the second the GI_PASS text. A number
   // must stay in step with the shader source's own pass tests.
   for(const auto &p : Passes) AddCompute(gi, p[0], "GI_PASS", p[1]);
}

// "EnvDownsample", "EnvPrefilter" and "EnvAmbient" of EnvCapture.hlsl.
void DefineEnvCaptureShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = ComputeApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &env = group.sources.New();
   env.path = sourceFolder + "/EnvCapture.hlsl";
   env.model = SM_6;
   AddCompute(env, "EnvDownsample", "ENV_PASS", "1");
   AddCompute(env, "EnvPrefilter", "ENV_PASS", "2");
   AddCompute(env, "EnvAmbient", "ENV_PASS", "3");
}

} // namespace TG
