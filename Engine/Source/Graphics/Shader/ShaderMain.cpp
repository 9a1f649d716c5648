#include "Graphics/Shader/ShaderCompilers.h"

namespace TG {

namespace {

constexpr Byte MainApi = 2;                // every source goes to the newer compiler as a text blob

ShaderCompiler::Shader &AddShader(ShaderCompiler::Source &source, CChar8 *name, CChar8 *vertex, CChar8 *pixel)
{
   ShaderCompiler::Shader &shader = source.shaders.New();
   shader.name = name;
   shader.model = SM_6;
   shader.stages[ST_VS].entry = vertex;
   shader.stages[ST_PS].entry = pixel;
   return shader;
}

// One technique per combination of the flags, named by the flags' digits in order.
void AddFlagVariants(ShaderCompiler::Source &source, CChar8 *name, CChar8 *vertex, CChar8 *pixel, const std::initializer_list<CChar8 *> flags)
{
   const Int n = Int(flags.size());
   for(Int bits = 0; bits < (1 << n); bits++)
   {
      ShaderCompiler::Shader &shader = AddShader(source, name, vertex, pixel);
      Int f = 0;
      for(CChar8 *const flag : flags)
      {
         const Bool on = bits >> (n - 1 - f++) & 1;
         shader.variantParams.add({flag, on ? "1" : "0"});
      }
   }
}

} // namespace

void DefineMainShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = MainApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN; // pipelines enter every stage at "main"
   ShaderCompiler::Source &main = group.sources.New();
   main.path = sourceFolder + "/Main.hlsl";
   main.model = SM_6;

   AddShader(main, "Draw2D", "VS_2D", "PS_Color");
   AddShader(main, "Draw2DCol", "VS_2DCol", "PS_VtxCol");
   AddShader(main, "Draw2DTex", "VS_2DTex", "PS_Tex");
   AddShader(main, "Draw2DTexC", "VS_2DTex", "PS_TexC");
   AddShader(main, "Draw2DTexCol", "VS_2DTexCol", "PS_TexCol");
   AddShader(main, "Draw3D", "VS_3D", "PS_Color");
   AddShader(main, "Draw3DCol", "VS_3DCol", "PS_VtxCol");
   AddShader(main, "SetCol", "VS_Clip", "PS_Color");
   AddShader(main, "Draw00", "VS_ClipTex", "PS_Tex");
   AddShader(main, "DrawA", "VS_ClipTex", "PS_DrawA");
   // The digits say which images are read and written through their own views; the code is one.
   AddFlagVariants(main, "Fade", "VS_ClipTex", "PS_Fade", {"FADE_IMAGE_VIEW", "FADE_COPY_VIEW", "FADE_TARGET_VIEW"});
   AddFlagVariants(main, "ColorLUT", "VS_ClipTex", "PS_ColorLUT", {"HIGH_PRECISION", "DITHER", "SOURCE_VIEW", "TARGET_VIEW"});

   // compute only: the self-test's dispatch
   ShaderCompiler::Shader &computeTest = main.shaders.New();
   computeTest.name = "ComputeTest";
   computeTest.model = SM_6;
   computeTest.stages[ST_CS].entry = "CS_ComputeTest";

   ShaderCompiler::Shader &names = main.shaders.New();
   names.name = "Names";
   names.model = SM_6;
   names.reflectOnly = true;
   names.stages[ST_PS].entry = "PS_Names";

   // Panel backdrops: the two blur passes in 6 and 4 samples ("BlurX6", "BlurY4", ...), the tinted draw.
   for(CChar8 *const samples : {"6", "4"})
   {
      AddShader(main, "BlurX", "VS_ClipTex", "PS_BlurX").variantParams.add({"BLUR_SAMPLES", samples});
      AddShader(main, "BlurY", "VS_ClipTex", "PS_BlurY").variantParams.add({"BLUR_SAMPLES", samples});
   }
   AddShader(main, "DrawC", "VS_2DTex", "PS_DrawC");
   // Fonts: the digits say depth at "FontDepth" and texel-exact sampling; the drawer's 2D text uses 00.
   AddFlagVariants(main, "Font", "VS_Font", "PS_Font", {"FONT_DEPTH", "FONT_POINT"});
   AddFlagVariants(main, "FontSP", "VS_FontSP", "PS_FontSP", {"FONT_DEPTH", "FONT_POINT"});
}

// The under-water pass over a view: "UnderPlane" and "UnderBall". The surface techniques are not
// compiled yet; the water object's link logs them missing.
void DefineWaterShaders(ShaderCompiler &group, const Str &sourceFolder)
{
   group.api = MainApi;
   group.flags = SHADER_COMPILER_ENTRY_AS_MAIN;
   ShaderCompiler::Source &water = group.sources.New();
   water.path = sourceFolder + "/Water.hlsl";
   water.model = SM_6;
   AddShader(water, "UnderBall", "VS_Under", "PS_UnderBall");
   AddShader(water, "UnderPlane", "VS_Under", "PS_UnderPlane");
}

} // namespace TG
