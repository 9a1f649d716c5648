/*
 * Turns small shaders into SPIR-V in memory, runs ReflectSPIRV on them and compares the buffers,
 * parameters, copy rules and image names it records. HLSL goes through Hlsl and hand-written
 * assembly through Assembled; both give a byte vector that Group::reflect passes on for a chosen
 * stage. What belongs to a stage is read from the SubShader that reflect returns, and what stages
 * share is read from the group, which gathers over successive reflect calls on the same Group.
 * Fatal cases run as death tests: FatalTextToStderr comes first, and the shader is compiled
 * outside EXPECT_EXIT so that the child process has little more than the reflection to do.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Graphics/Shader/ShaderReflection.h"
#include "Misc/Text.h"

#include <cstring>
#include <fstream>
#include <shaderc/shaderc.h>
#include <spirv-tools/libspirv.h>
#include <string>
#include <tuple>
#include <vector>

using namespace TG;
using testing::HasSubstr;

namespace {

// An empty Str8 can have null data, and a std::string must not be built from a null pointer, so
// null becomes "".
std::string Text(const Str8 &s) { return s.data() ? s.data() : ""; }

using Code = std::vector<Byte>;
// The size is in bytes. The copy matters because both callers release the library object that owns
// the data before they return.
Code Bytes(const void *data, size_t size) { const Byte *const b = static_cast<const Byte *>(data); return Code(b, b + size); }

// A small HLSL stage compiled to SPIR-V by the front end the compiler uses.
Code Hlsl(const std::string &source, shaderc_shader_kind kind = shaderc_fragment_shader)
{
   shaderc_compiler_t        compiler = shaderc_compiler_initialize();
   shaderc_compile_options_t options  = shaderc_compile_options_initialize();
   shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
   // The test sources give their resources no registers, so the front end has to assign the
   // bindings itself.
   shaderc_compile_options_set_auto_bind_uniforms(options, true);
   shaderc_compilation_result_t result = shaderc_compile_into_spv(compiler, source.data(), source.size(), kind, "test.hlsl", "main", options);
   const bool ok = shaderc_result_get_compilation_status(result) == shaderc_compilation_status_success;
   EXPECT_TRUE(ok) << shaderc_result_get_error_message(result);
   // The bytes belong to the result, so they are copied before the release below. EXPECT_TRUE does
   // not stop the test, so a failed compile goes on from here with empty code.
   Code code = ok ? Bytes(shaderc_result_get_bytes(result), shaderc_result_get_length(result)) : Code();
   shaderc_result_release(result);
   shaderc_compile_options_release(options);
   shaderc_compiler_release(compiler);
   return code;
}

// Hand-written assembly for what the front end does not produce, assembled as spirv-as does.
Code Assembled(const std::string &text)
{
   spv_context    context = spvContextCreate(SPV_ENV_UNIVERSAL_1_3);
   spv_binary     binary  = nullptr;
   spv_diagnostic error   = nullptr;
   const bool ok = spvTextToBinary(context, text.data(), text.size(), &binary, &error) == SPV_SUCCESS;
   // The diagnostic stays null when the text assembles, hence the test before its message is read.
   EXPECT_TRUE(ok) << (error ? error->error : "");
   // wordCount counts 32-bit SPIR-V words: a module of 100 words gives 400 bytes.
   Code code = ok ? Bytes(binary->code, binary->wordCount * 4) : Code();
   spvBinaryDestroy(binary);
   spvDiagnosticDestroy(error);
   spvContextDestroy(context);
   return code;
}

// Fills in the two placeholders of the assembly fixture, both of which must be in the file. The
// search for "NAME" includes the quotes and +1 steps over the opening one; +9 steps over "Location
// ", so just the 8 letters of LOCATION are replaced. With "ATTR2" and 2 the module names its input
// "ATTR2" and decorates it with Location 2.
std::string AttributeFixture(const std::string &name, int location)
{
   std::ifstream in(PROJECT_SOURCE_DIR "/tests/Engine/Graphics/Shader/fixtures/attr_location.spvasm");
   std::string text((std::istreambuf_iterator<char>(in)), {});
   text.replace(text.find("\"NAME\"") + 1, 4, name);
   text.replace(text.find("Location LOCATION") + 9, 8, std::to_string(location));
   return text;
}

// A linked shader named "Blur" whose stages are reflected one code at a time.
struct Group : Fixture::LinkedShader {
   // The sampler count error prints this name, and samplerRulesAreFatal looks for it as "Shader:
   // Blur".
   Group() { shader->name = "Blur"; }
   // Copies the code into the engine's container and reflects it into the given stage of the one
   // shader. Calls with different stages therefore add to the same group, which is how the tests
   // show names and buffers of several stages coming together.
   ShaderCompiler::SubShader &reflect(const Code &bytes, Int stage = ST_PS)
   {
      Mems<Byte> code;
      code.setNum(Int(bytes.size()));
      // An empty vector may have null data, which memcpy must not be given even for zero bytes.
      if(!bytes.empty()) std::memcpy(code.data(), bytes.data(), bytes.size());
      ReflectSPIRV(code, shader->stages[stage]);
      return shader->stages[stage];
   }
};

using Rules = std::vector<std::tuple<int, int, int>>;
// Each rule becomes a (cpuOffset, gpuOffset, size) tuple, so a whole list can be compared, and
// printed on a mismatch, in one expectation.
Rules RulesOf(const ShaderCompiler::Param &p)
{
   Rules r;
   for(Int i = 0; i < p.translations.elms(); i++) r.emplace_back(p.translations[i].cpuOffset, p.translations[i].gpuOffset, p.translations[i].size);
   return r;
}

// Keeps the container's order, so the comparisons in the tests check the order of the names as
// well.
std::vector<std::string> Names(const Memc<Str8> &names)
{
   std::vector<std::string> v;
   for(Int i = 0; i < names.elms(); i++) v.push_back(Text(names[i]));
   return v;
}

// Reads Tex once through a sampler and once with Load, which needs none: two kinds of use of one
// image that must give one name.
CChar8 *const SampledTwice = R"(
Texture2D Tex;
SamplerState SamplerPoint;
float4 main(float4 p : SV_Position) : SV_Target { return Tex.Sample(SamplerPoint, p.xy) + Tex.Load(int3(p.xy, 0)); }
)";

} // namespace

// Covers the places where the packed CPU layout and the 16-byte registers of the cbuffer part
// ways: an array of full registers, an array of scalars, a matrix with three-component columns and
// the member that follows it.
TEST(ShaderReflectSPIRV, constantArraysAndMatricesGetTheirCopyRules)
{
   Group g;
   const ShaderCompiler::SubShader &stage = g.reflect(Hlsl(R"(
cbuffer Params { float4 v[3]; float s[3]; column_major float3x4 m; float4 tail; };
float4 main() : SV_Target { return v[2] + s[1] + m[2].x + tail; }
)"));
   ASSERT_EQ(stage.buffers.elms(), 1);
   const ShaderCompiler::Buffer &b = stage.buffers[0];
   EXPECT_EQ(Text(b.name), "Params");
   ASSERT_EQ(b.params.elms(), 4);
   const ShaderCompiler::Param &v = b.params[0], &s = b.params[1], &m = b.params[2];
   EXPECT_EQ(Text(v.name), "v");
   EXPECT_EQ(v.elements, 3);
   EXPECT_EQ(RulesOf(v), (Rules{{0, 0, 16}, {16, 16, 16}, {32, 32, 16}}));
   EXPECT_EQ(v.gpuSize, 48);
   EXPECT_EQ(v.cpuSize, 48);
   // An array element starts a new register on the GPU but is packed on the CPU. s starts at 48
   // after v, so its floats lie at 48, 64 and 80, and the last one takes just 4 bytes: 2 * 16 + 4
   // = 36 against 3 * 4 = 12.
   EXPECT_EQ(RulesOf(s), (Rules{{0, 48, 4}, {4, 64, 4}, {8, 80, 4}}));
   EXPECT_EQ(s.gpuSize, 36);
   EXPECT_EQ(s.cpuSize, 12);
   // Four columns of three floats give one rule per float. The last column is not padded, so the
   // GPU size is 3 * 16 + 12 = 60, while the CPU holds 12 * 4 = 48 bytes.
   EXPECT_EQ(m.translations.elms(), 12);
   EXPECT_EQ(m.gpuSize, 60);
   EXPECT_EQ(m.cpuSize, 48);
   // s ends at 80 + 4 = 84, and the matrix starts at the next multiple of 16.
   EXPECT_EQ(m.translations[0].gpuOffset, 96);
   // The matrix ends at 96 + 60 = 156, tail is moved up to 160 and its 16 bytes end the buffer at
   // 176.
   EXPECT_EQ(b.size, 176);
   ASSERT_EQ(g.group.buffers.elms(), 1);
   EXPECT_EQ(Text(g.group.buffers.key(0)), "Params");
}

// None of the three cbuffers has a register in the source. Camera still gets slot 1 and counts as
// explicit, so that slot comes from its name. It is declared last but listed first, and B gets 8
// before A gets 9, so the free slots do not follow the alphabet.
TEST(ShaderReflectSPIRV, fixedSlotsStayAndOthersTakeFreeOnesFromEight)
{
   Group g;
   const ShaderCompiler::SubShader &stage = g.reflect(Hlsl(R"(
cbuffer B { float4 b; };
cbuffer A { float4 a; };
cbuffer Camera { float4 eye; };
float4 main() : SV_Target { return b + a + eye; }
)"));
   ASSERT_EQ(stage.buffers.elms(), 3);
   const struct { CChar8 *name; Int slot; bool explicitSlot; } expected[] = {{"Camera", 1, true}, {"B", 8, false}, {"A", 9, false}};
   for(Int i = 0; i < 3; i++)
   {
      EXPECT_EQ(Text(stage.buffers[i].name), expected[i].name);
      EXPECT_EQ(stage.buffers[i].bindSlot, expected[i].slot) << expected[i].name;
      EXPECT_EQ(stage.buffers[i].explicitSlot, expected[i].explicitSlot) << expected[i].name;
   }
}

// ObjMatrix is declared with float4 elements, yet its entry describes 256 elements of 48 bytes
// (256 * 48 = 12288) under the parameter name ViewMatrix. The layout is thus fixed by the buffer's
// name and not read from the shader. Unlisted is a storage buffer too, but leaves no entry.
TEST(ShaderReflectSPIRV, objectMatricesAreTheRenderersStorageBuffer)
{
   Group g;
   const ShaderCompiler::SubShader &stage = g.reflect(Hlsl(R"(
StructuredBuffer<float4> ObjMatrix;
StructuredBuffer<float4> Unlisted;
float4 main(uint i : SV_InstanceID) : SV_Position { return ObjMatrix[i] + Unlisted[i]; }
)", shaderc_vertex_shader), ST_VS);
   ASSERT_EQ(stage.buffers.elms(), 1);
   const ShaderCompiler::Buffer &b = stage.buffers[0];
   EXPECT_EQ(Text(b.name), "ObjMatrix");
   EXPECT_EQ(b.bindSlot, 2);
   EXPECT_TRUE(b.explicitSlot);
   EXPECT_EQ(b.size, 12288);
   ASSERT_EQ(b.params.elms(), 1);
   const ShaderCompiler::Param &p = b.params[0];
   EXPECT_EQ(Text(p.name), "ViewMatrix");
   EXPECT_EQ(p.elements, 256);
   EXPECT_EQ(p.cpuSize, 12288);
   EXPECT_EQ(p.gpuSize, 12288);
   ASSERT_EQ(p.translations.elms(), 256);
   // The last element starts at 255 * 48 = 12240, at the same offset on both sides.
   EXPECT_EQ(RulesOf(p)[255], std::make_tuple(12240, 12240, 48));
}

TEST(ShaderReflectSPIRV, imagesCountOncePerImageAndGoToTheGroup)
{
   Group g;
   const ShaderCompiler::SubShader &stage = g.reflect(Hlsl(SampledTwice));
   EXPECT_EQ(Names(g.group.imageNames), std::vector<std::string>{"Tex"});
   EXPECT_EQ(stage.images.elms(), 0);
   // This is fragment code filed under ST_VS; the second stage is there to show that its names
   // join Tex from the first call.
   g.reflect(Hlsl(R"(
Texture2D Depth;
Texture2D Albedo;
RWTexture2D<float4> Output;
SamplerState SamplerLinearClamp;
float4 main(float4 p : SV_Position) : SV_Target { Output[uint2(p.xy)] = 1; return Depth.Load(int3(p.xy, 0)) + Albedo.Sample(SamplerLinearClamp, p.xy); }
)"), ST_VS);
   // The merged list is sorted by name over both stages, although Depth is declared before Albedo
   // and Tex was added first.
   EXPECT_EQ(Names(g.group.imageNames), (std::vector<std::string>{"Albedo", "Depth", "Tex"}));
   EXPECT_EQ(Names(g.group.rwImageNames), std::vector<std::string>{"Output"});
}

TEST(ShaderReflectSPIRV, equalBuffersMergeAndDifferentOnesAreFatal)
{
   // EXPECT_EXIT compares its text with what the child process writes to stderr, so the fatal text
   // has to go there.
   Fixture::FatalTextToStderr();
   Group g;
   g.reflect(Hlsl("cbuffer Material { float4 tint; float gloss; };\nfloat4 main() : SV_Target { return tint * gloss; }\n"));
   g.reflect(Hlsl("cbuffer Material { float4 tint; float gloss; };\nfloat4 main() : SV_Target { return tint + gloss; }\n"), ST_VS);
   EXPECT_EQ(g.group.buffers.elms(), 1);
   // Name and first member agree with the buffer already in the group; gloss has grown from 4 to 8
   // bytes, which is enough to make it a different buffer.
   const Code other = Hlsl("cbuffer Material { float4 tint; float2 gloss; };\nfloat4 main() : SV_Target { return tint.x + gloss.x; }\n");
   // The statement runs in a child process, so this failed call leaves g in the test itself
   // unchanged.
   EXPECT_EXIT(g.reflect(other, ST_DS), testing::ExitedWithCode(255), HasSubstr("Buffer \"Material\" is not always the same in all shaders"));
}

TEST(ShaderReflectSPIRV, attributeInputsMustReadTheirLocation)
{
   Fixture::FatalTextToStderr();
   Group g;
   // Three inputs that must pass: ATTR without a number counts as index 0, ATTR2 shows that the
   // "in_var_" prefix is optional, and TEXCOORD at location 5 shows that other names are not tied
   // to their location.
   for(const auto &[name, location] : std::vector<std::pair<std::string, int>>{{"in_var_ATTR", 0}, {"ATTR2", 2}, {"in_var_TEXCOORD", 5}})
      g.reflect(Assembled(AttributeFixture(name, location)), ST_VS);
   // The name says 3 and the location says 2, which is the mismatch that must be fatal.
   const Code wrong = Assembled(AttributeFixture("in_var_ATTR3", 2));
   EXPECT_EXIT(g.reflect(wrong, ST_VS), testing::ExitedWithCode(255),
               HasSubstr("ATTR index!=loc\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 2426"));
}

TEST(ShaderReflectSPIRV, samplerRulesAreFatal)
{
   Fixture::FatalTextToStderr();
   Group g;
   // The sampler is declared and used correctly as HLSL; it is rejected because its name is not
   // among those the reflection knows.
   const Code unknown = Hlsl(R"(
Texture2D Tex;
SamplerState Mine;
float4 main(float4 p : SV_Position) : SV_Target { return Tex.Sample(Mine, p.xy); }
)");
   EXPECT_EXIT(g.reflect(unknown), testing::ExitedWithCode(255), HasSubstr("Unknown sampler for 'Tex'"));

   std::string many = "SamplerState SamplerPoint;\n";
   std::string sum;
   // There is a single sampler but 33 textures, and the expected message counts 33: what is
   // counted is pairs of texture and sampler.
   for(int i = 0; i < 33; i++)
   {
      const std::string n = std::to_string(i);
      many.append("Texture2D T").append(n).append(";\n");
      // The terms follow a leading 0 in the return statement: "return 0 + T0.Sample(SamplerPoint,
      // p.xy) + T1.Sample(...". Every texture is really sampled, so none is dropped as unused.
      sum.append(" + T").append(n).append(".Sample(SamplerPoint, p.xy)");
   }
   many.append("float4 main(float4 p : SV_Position) : SV_Target { return 0").append(sum).append("; }\n");
   const Code tooMany = Hlsl(many);
   EXPECT_EXIT(g.reflect(tooMany), testing::ExitedWithCode(255),
               HasSubstr("Samplers number: 33, is too big!\nShader: Blur\nT0, SamplerPoint, \nT1, SamplerPoint, \n"));
   // SPIR-V is a stream of 4-byte words, and 6 bytes are not a whole number of them.
   const Code cut = Bytes(tooMany.data(), 6);
   EXPECT_EXIT(g.reflect(cut), testing::ExitedWithCode(255), HasSubstr("Incorrect Spir-V size"));
}
