#pragma once
// The engine's own compile groups: each one compiled shader file of the engine data, defined from
// the HLSL in the shader source folder. The build compiles them into the engine pak.
#include "Graphics/Shader/ShaderCompiler.h"

namespace TG {

using ShaderGroupDefine = void (*)(ShaderCompiler &group, const Str &sourceFolder);

struct EngineShaderGroup {
   CChar8           *name;                 // the compiled file's name under "Shader\\Vulkan\\"
   ShaderGroupDefine define;               // its sources and shaders
};

extern const EngineShaderGroup EngineShaderGroups[];
extern const Int               EngineShaderGroupCount;

// The named group's sources and shaders, its destination destFolder + "/" + name; false for a
// name that is no engine group.
Bool DefineEngineShaderGroup(CChar8 *name, ShaderCompiler &group, const Str &sourceFolder, const Str &destFolder);

void DefineMainShaders  (ShaderCompiler &group, const Str &sourceFolder); // "Main"
void DefineVolFogShaders(ShaderCompiler &group, const Str &sourceFolder); // "Volumetric Fog"
void DefineEffects3DShaders(ShaderCompiler &group, const Str &sourceFolder); // "Effects 3D": the decals
void DefineMeshOverlayShaders(ShaderCompiler &group, const Str &sourceFolder); // "Mesh Overlay"
void DefineWaterShaders (ShaderCompiler &group, const Str &sourceFolder); // "Water"
void DefineTemporalShaders(ShaderCompiler &group, const Str &sourceFolder); // "Temporal"
void DefineGIShaders    (ShaderCompiler &group, const Str &sourceFolder); // "GI": the probe passes but the ray-traced traces
void DefineEnvCaptureShaders(ShaderCompiler &group, const Str &sourceFolder); // "Env Capture"
void DefineEffects2DShaders(ShaderCompiler &group, const Str &sourceFolder); // "Effects 2D": the window ripple

} // namespace TG
