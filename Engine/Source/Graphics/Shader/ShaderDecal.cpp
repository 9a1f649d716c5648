#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

namespace {

constexpr Byte DecalApi = 2;               // as "Main": every source goes to the newer compiler as a text blob

ShaderCompiler::Shader &AddGraphics(ShaderCompiler::Source &source, CChar8 *name, CChar8 *vertex, CChar8 *pixel)
{
   ShaderCompiler::Shader &shader = source.shaders.New();
   shader.name = name;
   shader.model = SM_6;
   shader.stages[ST_VS].entry = vertex;
   shader.stages[ST_PS].entry = pixel;
   return shader;
}

} // namespace

// "Decal" + pass, n, e, c, j as the decals ask for them: pass 0 with every map choice, pass 1 with
// both j, pass 2 plain; each for n 0 and 1.
void DefineEffects3DShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = DecalApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &decal = group.sources.New();
   decal.path = sourceFolder + "/Decal.hlsl";
   decal.model = SM_6;
   static CChar8 *const Digits[] = {"0", "1", "2"};
   const auto add = [&](Int pass, Int n, Int e, Int c, Int j) {
      ShaderCompiler::Shader &s = AddGraphics(decal, "Decal", "VS_Decal", "PS_Decal");
      s.variantParams.add({"PASS", Digits[pass]});
      s.variantParams.add({"N", Digits[n]});
      s.variantParams.add({"E", Digits[e]});
      s.variantParams.add({"C", Digits[c]});
      s.variantParams.add({"J", Digits[j]});
   };
   for(Int n = 0; n < 2; n++)
   {
      for(Int e = 1; e <= 2; e++) for(Int c = 0; c < 2; c++) add(0, n, e, c, 0);
      for(Int j = 0; j < 2; j++) add(1, n, 1, 0, j);
      add(2, n, 1, 0, 0);
   }
}

// "0" + bump + textures: "001", "002", "011", "012".
void DefineMeshOverlayShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = DecalApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &overlay = group.sources.New();
   overlay.path = sourceFolder + "/MeshOverlay.hlsl";
   overlay.model = SM_6;
   static CChar8 *const Digits[] = {"0", "1", "2"};
   for(Int bump = 0; bump < 2; bump++)
      for(Int tex = 1; tex <= 2; tex++)
      {
         ShaderCompiler::Shader &s = AddGraphics(overlay, "0", "VS_Overlay", "PS_Overlay");
         s.variantParams.add({"BUMP", Digits[bump]});
         s.variantParams.add({"TEX", Digits[tex]});
      }
}

} // namespace TG
