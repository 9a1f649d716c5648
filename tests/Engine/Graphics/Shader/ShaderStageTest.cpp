// Stage compilation and the compiled file: small groups compiled from HLSL through the front end and
// the optimiser, the file read back by the loader, the interface check, the defaults carried into
// the SPIR-V layout, the failure reports and the writer's guarantees.
#include "File/File.h"
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Graphics/Shader/ShaderOutput.h"
#include "Graphics/Shader/ShaderStage.h"
#include "Misc/ThreadPool.h"
#include "Platform/Platform.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/TempFolder.h"
#include "ShaderCompilerFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace TG {
namespace {

using testing::HasSubstr;
using testing::Not;

// The UTF-8 copy is kept in a local because the returned string is built from a pointer into it.
// Empty text may have null data and becomes "".
std::string Text(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }

std::vector<Byte> FileBytes(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a command prints for a SPIR-V module.
std::string ToolOutput(const std::string &command, const Mems<Byte> &code, const std::string &file)
{
   // The stream is a temporary that is closed at the end of this statement, so the whole file is
   // on disk before the command opens it.
   std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char *>(code.data()), code.elms());
   std::string out;
   // Error output is merged into the text, and the echo appends the tool's own exit status as
   // "rc=0" or another number. That lets a caller check text and success in one string. If the
   // pipe cannot be opened the string stays empty, so a check for "rc=0" fails.
   if(FILE *const p = popen((command + " " + file + " 2>&1; echo rc=$?").c_str(), "r"))
   {
      char buffer[4096];
      for(size_t n; (n = std::fread(buffer, 1, sizeof(buffer), p)) > 0;) out.append(buffer, n);
      pclose(p);
   }
   return out;
}

// Gives every test a temporary folder, a running thread pool and a ShaderCompiler that writes its
// result to "Out" in that folder. Tests that compile more than once make further ShaderCompiler
// objects, since source() adds to the sources of group, and share the folder and the pool.
class StageCompile : public testing::Test {
protected:
   Fixture::TempFolder folder;
   ThreadPool          pool;
   ShaderCompiler      group;

   void SetUp() override
   {
      Platform::SetEnv("VULKAN_SDK", "/usr");
      ShaderCache::setup();
      ShaderCache::enabled = false;        // every stage compiles here, and nothing is stored
      pool.create(3, 0, "TG.ShaderCompiler #");
      group.api = 2;
      group.dest = Str(folder.path.c_str()) + "/Out";
   }
   // TearDown runs before the members are destroyed, so the pool goes while the group and the
   // folder still exist.
   void TearDown() override { pool.del(); }

   // Writes the HLSL to disk, because the compiler is given a path and not text, and returns the
   // new entry so that the caller can add shaders to it.
   ShaderCompiler::Source &source(const std::string &name, const std::string &hlsl, const Byte model = SM_6)
   {
      Fixture::WriteSourceFile(folder.path / name, hlsl);
      ShaderCompiler::Source &s = group.sources.New();
      s.path = Str((folder.path / name).c_str());
      s.model = model;
      return s;
   }
   // Adds a shader to any source, including those of a test's own ShaderCompiler, hence static. A
   // null entry name leaves that stage without an entry point, and so absent from the shader. The
   // model is set here as well as on the source, so a test that leaves SM_6 passes its model to
   // both.
   static ShaderCompiler::Shader &shader(ShaderCompiler::Source &s, CChar8 *name, CChar8 *vs, CChar8 *ps, const Byte model = SM_6)
   {
      ShaderCompiler::Shader &sh = s.shaders.New();
      sh.name = name;
      sh.model = model;
      if(vs) sh.stages[ST_VS].entry = vs;
      if(ps) sh.stages[ST_PS].entry = ps;
      return sh;
   }
   std::string messages()const { return Text(group.messages); }
};

// The source is built to tell cases apart. Camera has a fixed register and Tint has none. The
// vertex inputs sit at locations 0 and 4, leaving a gap. TINT is not defined here and has to come
// from a shader's params; as just PS uses it, variants that differ in TINT have the same vertex
// code.
constexpr CChar8 Common[] = R"(
cbuffer Camera : register(b1) { float4x4 ProjMatrix; };
cbuffer Tint { float4 TintColor; float TintAmount; };
Texture2D Img; SamplerState SamplerLinearClamp;
struct Vary { float4 pos : SV_Position; float2 uv : TEXCOORD0; };
Vary VS([[vk::location(0)]] float2 ATTR0 : ATTR0, [[vk::location(4)]] float2 ATTR4 : ATTR4)
{
   Vary o;
   o.pos = mul(ProjMatrix, float4(ATTR0, 0, 1));
   o.uv = ATTR4;
   return o;
}
float4 PS(Vary i) : SV_Target { return Img.Sample(SamplerLinearClamp, i.uv) * TintColor * (TINT + TintAmount); }
)";

TEST_F(StageCompile, aSmallGroupIsWhatTheLoaderReadsAndEveryCodeIsValidAndNamedForTheBindingScheme)
{
   ShaderCompiler::Source &s = source("Group.hlsl", Common);
   for(CChar8 *tint : {"1", "0"})          // two variants: one vertex code, two pixel codes
   {
      ShaderCompiler::Shader &sh = shader(s, "Tinted", "VS", "PS");
      // The value becomes part of the name, so these are "Tinted1" and then "Tinted0"; adding them
      // in that order makes the sorting in the file visible.
      sh.variantParams.add({"TINT", tint});
   }
   ASSERT_TRUE(group.compile(pool)) << messages();

   ShaderFile file;
   File f;
   ASSERT_TRUE(f.readStd(group.dest));
   ASSERT_TRUE(file.read(f, "Out"));
   ASSERT_EQ(file.shaders.elms(), 2);
   EXPECT_STREQ(file.shaders[0].name.data(), "Tinted0");  // sorted by name
   EXPECT_STREQ(file.shaders[1].name.data(), "Tinted1");
   // The counts are of distinct codes and not of shaders: two shaders with two stages would
   // otherwise give two entries in both lists.
   EXPECT_EQ(file.data[ST_VS].elms(), 1) << "identical vertex codes share one entry";
   EXPECT_EQ(file.data[ST_PS].elms(), 2);
   for(Int k = 0; k < file.shaders.elms(); k++)
   {
      const Shader &t = file.shaders[k];
      EXPECT_EQ(t.stage[ST_VS].code, 0);
      EXPECT_EQ(t.stage[ST_HS].code, -1) << "absent stages have no code";
      EXPECT_EQ(t.stage[ST_DS].code, -1);
      EXPECT_EQ(t.stage[ST_HS].bufferLinks->elms() + t.stage[ST_HS].imageLinks->elms(), 0) << "and the empty sets";
      // The list covers the whole shader, Camera from the vertex stage and Tint from the pixel
      // stage, though neither stage uses both.
      EXPECT_EQ(t.buffers.elms(), 2);
   }
   // This compares the links themselves and not their contents: absent stages of different shaders
   // and different kinds refer to the same empty set.
   EXPECT_EQ(file.shaders[0].stage[ST_HS].bufferLinks, file.shaders[1].stage[ST_DS].bufferLinks);
   ASSERT_EQ(file.shaders[0].stage[ST_PS].bufferLinks->elms(), 1) << "the pixel stage links the one buffer without a fixed slot";
   EXPECT_EQ((*file.shaders[0].stage[ST_PS].bufferLinks)[0].buffer, FindShaderBuffer("Tint"));
   EXPECT_EQ(FindShaderBuffer("Camera")->bindSlot, 1);
   EXPECT_EQ(FindShaderParam("TintAmount")->cpuSize, 4u);

   // Every stage validates; the buffer variable carries the cbuffer's name and no module needs the
   // front end's extensions.
   for(Int st : {ST_VS, ST_PS})
      for(Int i = 0; i < file.data[st].elms(); i++)
      {
         const std::string spv = folder / ("code" + std::to_string(st) + std::to_string(i) + ".spv");
         // "rc=0" is the exit status that ToolOutput appends, so this passes when the validator
         // accepted the module, whatever it printed.
         EXPECT_THAT(ToolOutput("spirv-val --target-env vulkan1.0", file.data[st][i].code, spv), HasSubstr("rc=0"));
         const std::string text = ToolOutput("spirv-dis", file.data[st][i].code, spv);
         EXPECT_THAT(text, Not(HasSubstr("SPV_GOOGLE")));
         EXPECT_THAT(text, Not(HasSubstr("UserSemantic")));
      }
   const std::string vertex = ToolOutput("spirv-dis", file.data[ST_VS][0].code, folder / "vs.spv");
   // spirv-dis makes its ids from the names and adds a suffix when one is taken. %Camera_0 is
   // therefore the second id that is named "Camera".
   EXPECT_THAT(vertex, HasSubstr("OpName %Camera_0 \"Camera\""));
   EXPECT_THAT(vertex, HasSubstr("\"in_var_ATTR4\""));
   EXPECT_THAT(vertex, HasSubstr("\"out_var_TEXCOORD0\""));

   // The binding scheme finds the buffer by that name at its slot.
   UInt bytes = UInt(file.data[ST_VS][0].code.elms());
   VkStageImages images;
   VkStageBuffers buffers;
   VkStageStorageImages storage;
   UInt inputs = 0;
   Bool accel = false;
   // The patcher gets the loaded code itself as writable words, so it comes after the disassembly,
   // which has to see the code as the file holds it.
   ASSERT_TRUE(VkPatchSpirv(reinterpret_cast<UInt *>(file.data[ST_VS][0].code.data()), bytes, images, buffers, &inputs, storage, accel));
   ASSERT_EQ(buffers.elms(), 1);
   EXPECT_STREQ(buffers[0].name.data(), "Camera");
   EXPECT_EQ(buffers[0].slot, 1);
   // One bit is set per input location: ATTR0 at 0 gives 1 and ATTR4 at 4 gives 16, together 17.
   EXPECT_EQ(inputs, (1u << 0) | (1u << 4));
   // The links of the loaded shaders point at entries of the shared buffer table, as the
   // comparison with FindShaderBuffer shows, so the file goes before that table is emptied.
   file.del();
   ShutShaderParams();
}

// An interface check that fails names both stages and fails the compile; system values need no partner.
TEST_F(StageCompile, interfacesMatchBySemanticIndexAndRegisterAndSystemValuesNeedNoPartner)
{
   // The first case differs in nothing but the semantic index, 1 against 2. The second matches and
   // adds two system values to the pixel inputs that the vertex stage does not write; they must
   // not count as missing outputs.
   const struct { CChar8 *outSemantic, *inSemantic, *pixelExtra; Bool ok; } cases[] = {
      {"TEXCOORD1", "TEXCOORD2", "", false},
      {"TEXCOORD1", "TEXCOORD1", ", bool front : SV_IsFrontFace, uint sample : SV_SampleIndex", true},
   };
   for(const auto &c : cases)
   {
      ShaderCompiler g;
      // Lends the fixture's destination to this round's compiler. It is swapped back right after
      // the compile, before the checks and the continue, so the next round finds it in group
      // again.
      std::swap(g.dest, group.dest);
      g.api = 2;
      const std::string hlsl = std::string("struct VOut { float4 pos : SV_Position; float2 uv : ") + c.outSemantic + "; };\n"
         "VOut VS([[vk::location(0)]] float2 ATTR0 : ATTR0) { VOut o; o.pos = float4(ATTR0, 0, 1); o.uv = ATTR0; return o; }\n"
         "float4 PS(float2 uv : " + c.inSemantic + c.pixelExtra + ") : SV_Target { return float4(uv, 0, 1); }\n";
      Fixture::WriteSourceFile(folder.path / "Io.hlsl", hlsl);
      ShaderCompiler::Source &s = g.sources.New();
      s.path = Str((folder.path / "Io.hlsl").c_str());
      s.model = SM_6;
      shader(s, "Io", "VS", "PS");
      const Bool compiled = g.compile(pool);
      std::swap(g.dest, group.dest);
      EXPECT_EQ(compiled, c.ok) << Text(g.messages);
      if(c.ok) continue;
      EXPECT_THAT(Text(g.messages), HasSubstr("Compiling \"Io\" in \"" + (folder / "Io.hlsl") + "\" failed:\n"));
      EXPECT_THAT(Text(g.messages), HasSubstr("Input TEXCOORD2 register:0 in \"PS\" doesn't match output in \"VS\""));
   }
}

TEST(StageInterface, registersCountWithoutTheSystemValuesBelowThem)
{
   // Type and mask are the same for every entry made here, so the comparisons below turn on name,
   // index and register until the test changes a mask.
   const auto io = [](CChar8 *name, Byte index, Byte reg) {
      ShaderCompiler::IO e;
      e.semanticName = name; e.semanticIndex = index; e.reg = reg; e.componentType = 3; e.mask = 3;
      return e;
   };
   Mems<ShaderCompiler::IO> vertex, pixel;
   vertex.New() = io("SV_Position", 0, 0);
   vertex.New() = io("COLOR", 0, 1);
   vertex.New() = io("TEXCOORD", 1, 2);
   pixel.New() = io("COLOR", 0, 0);
   pixel.New() = io("TEXCOORD", 1, 1);
   // TEXCOORD is at register 2 with one system value, SV_Position, below it, so it counts as 2 - 1
   // = 1. The pixel inputs have no SV_Position and hold it at 1 directly, which is why the two
   // match although their raw registers differ.
   EXPECT_EQ(vertex[2].effectiveRegister(vertex), 1);
   EXPECT_TRUE(vertex[2].match(vertex, pixel[1], pixel));
   EXPECT_FALSE(vertex[2].match(vertex, pixel[0], pixel)) << "another semantic at that register";
   // Everything else about this pair still matches, so the mask alone must break it.
   pixel[1].mask = 1;
   EXPECT_FALSE(vertex[2].match(vertex, pixel[1], pixel)) << "another mask";
}

// Defaults SPIR-V does not carry come from the table, in the CPU layout, and land at the SPIR-V
// offsets; an initializer without an entry fails its stage.
TEST_F(StageCompile, tableDefaultsLandAtTheSpirvOffsetsAndAnInitializerWithoutOneFails)
{
   const UInt vec[] = {0x3F800000, 0x40000000, 0x40400000, 0x40800000};            // 1, 2, 3, 4
   const UInt list[] = {0x41000000, 0x41100000, 0x41200000};                        // 8, 9, 10
   UInt matrix[12];
   // Adding i << 20 gives every element its own bit pattern, 1.125 for i = 1 and 2.0 for i = 8, so
   // a value copied to a wrong row or column shows up.
   for(UInt i = 0; i < 12; i++) matrix[i] = 0x3F800000 + (i << 20);                 // twelve distinct floats, row by row
   // The last number is the count of 32-bit words. Lost is deliberately without an entry.
   const TG_DxcCbufDefaults::Entry entries[] = {{"Defaults", "Vec", vec, 4}, {"Defaults", "List", list, 3}, {"Defaults", "Mat", matrix, 12}};
   // The table is global state and now points at arrays local to this test, so the end of the test
   // sets it back.
   TG_DxcCbufDefaults::active = entries;
   TG_DxcCbufDefaults::activeEntries = 3;
   // MISSING is a macro that each round defines through extraParams: with "" the member reads
   // "float Lost ;" and with "= 5" it has an initializer that no table entry covers.
   const std::string hlsl = "cbuffer Defaults { float4 Vec = float4(1, 2, 3, 4); float List[3] = {8, 9, 10}; float3x4 Mat = (float3x4)1; float Lost MISSING; };\n"
                            "float4 PS(float4 pos : SV_Position) : SV_Target { return Vec + List[1] + Mat[1] + Lost; }\n";
   for(CChar8 *missing : {"", "= 5"})
   {
      ShaderCompiler g;
      g.api = 2;
      Fixture::WriteSourceFile(folder.path / "Defaults.hlsl", hlsl);
      ShaderCompiler::Source &s = g.sources.New();
      s.path = Str((folder.path / "Defaults.hlsl").c_str());
      s.model = SM_6;
      shader(s, "Defaults", nullptr, "PS").extraParams.add({"MISSING", missing});
      ShaderDefaultsCheck::setup();
      ShaderDefaultsCheck::enabled = true;
      ShaderDefaultsCheck::parseSource(s.path);
      if(*missing)
      {
         // The compiled source has the word MISSING where the initializer would be, so the round
         // that must fail also parses a file in which "Lost = 5" is spelled out for the same
         // buffer.
         Fixture::WriteSourceFile(folder.path / "Lost.hlsl", "BUFFER(Defaults)\n   float Lost = 5;\nBUFFER_END\n");
         ShaderDefaultsCheck::parseSource(Str((folder.path / "Lost.hlsl").c_str()));
      }
      const Bool compiled = g.compile(pool);
      if(*missing)
      {
         EXPECT_FALSE(compiled);
         EXPECT_THAT(Text(g.messages), HasSubstr("R605-DefaultsCheck: cbuffer Defaults.Lost"));
         continue;
      }
      ASSERT_TRUE(compiled) << Text(g.messages);
      const ShaderCompiler::Buffer *const b = g.buffers.find("Defaults");
      ASSERT_TRUE(b);
      for(Int i = 0; i < 3; i++)
      {
         const ShaderCompiler::Param &p = b->params[i];
         // All three arrays hold their words in CPU order, which is what lets cpuOffset / 4 index
         // them below.
         const UInt *const want = Equal(p.name, "Vec") ? vec : Equal(p.name, "List") ? list : matrix;
         // The defaults cover the GPU size, including the padding between array elements or matrix
         // rows, and not just the words in the table.
         ASSERT_EQ(p.defaults.elms(), p.gpuSize) << p.name.data();
         for(Int t = 0; t < p.translations.elms(); t++)
         {
            const ShaderCompiler::Translation &tr = p.translations[t];
            UInt got;
            // gpuOffset counts from the start of the buffer while defaults starts at the
            // parameter, so the parameter's own offset, that of its first translation, is
            // subtracted. List lies at 16 after Vec: its elements at 16, 32 and 48 are read at 0,
            // 16 and 32 and compared with words 0, 1 and 2. The first word of each translation is
            // compared.
            std::memcpy(&got, p.defaults.data() + tr.gpuOffset - p.translations[0].gpuOffset, 4);
            EXPECT_EQ(got, want[tr.cpuOffset / 4]) << p.name.data() << " translation " << t;
         }
      }
      // 2 * 16 + 4 = 36, as the last element has no padding after it.
      EXPECT_EQ(b->params[1].defaults.elms(), 36) << "float List[3]: three registers, the last one word";
   }
   // Points the check back at the built-in table before the local entries go out of scope.
   TG_DxcCbufDefaults::active = TG_DxcCbufDefaults::table;
   TG_DxcCbufDefaults::activeEntries = TG_DxcCbufDefaults::entries;
   ShaderDefaultsCheck::enabled = false;
}

// A stage that fails without any compiler text: a source read as plain text has nothing for the
// newer compiler.
TEST_F(StageCompile, aStageFailingWithoutTextReportsItsParamsModelAndStage)
{
   group.api = 0;
   ShaderCompiler::Source &s = source("Plain.hlsl", "float4 PS(float4 p : SV_Position) : SV_Target { return A; }\n", SM_5);
   ShaderCompiler::Shader &sh = shader(s, "Plain", nullptr, "PS", SM_5);
   sh.variantParams.add({"A", "1"});
   sh.extraParams.add({"B", "2"});
   ASSERT_FALSE(group.compile(pool));
   // The whole message is compared. The value of a variant param joins the name, "Plain" with A=1
   // giving "Plain1", while the extra param B is listed but leaves the name alone.
   EXPECT_EQ(messages(), "Compiling \"Plain1\" in \"" + (folder / "Plain.hlsl") + "\" failed:\n"
             "(no DXC error message captured \u2014 likely the DXC compiler returned without writing an error blob; the shader may "
             "have failed validation or hit an internal compiler error)\nVariant params:\n   A=1\nExtra params (not in name):\n   B=2\n"
             "Shader model: SM_10   sub-shader type: 3");
}

// The same include is tried twice: as ".hlsli" it must fail even though the file exists beside the
// source, and as ".h" it must compile.
TEST_F(StageCompile, onlyHeadersEndingInDotHCanBeIncluded)
{
   Fixture::WriteSourceFile(folder.path / "Part.hlsli", "float4 Tint() { return 1; }\n");
   ShaderCompiler::Source &s = source("Inc.hlsl", "#include \"Part.hlsli\"\nfloat4 PS(float4 p : SV_Position) : SV_Target { return Tint(); }\n");
   shader(s, "Inc", nullptr, "PS");
   ASSERT_FALSE(group.compile(pool));
   EXPECT_THAT(messages(), HasSubstr("only \".h\" headers can be included"));

   Fixture::WriteSourceFile(folder.path / "Sub/Part.h", "float4 Tint() { return 1; }\n"); // resolved against the including file
   // A new compiler is needed because group still holds the source that fails.
   ShaderCompiler g;
   g.api = 2;
   Fixture::WriteSourceFile(folder.path / "Sub/Inc.hlsl", "#include \"Part.h\"\nfloat4 PS(float4 p : SV_Position) : SV_Target { return Tint(); }\n");
   ShaderCompiler::Source &t = g.sources.New();
   t.path = Str((folder.path / "Sub/Inc.hlsl").c_str());
   t.model = SM_6;
   shader(t, "Inc", nullptr, "PS");
   EXPECT_TRUE(g.compile(pool)) << Text(g.messages);
}

TEST_F(StageCompile, aDestinationThatCannotBeWrittenFailsAndAnOldFileStaysWhole)
{
   ShaderCompiler::Source &s = source("Group.hlsl", Common);
   shader(s, "Tinted", "VS", "PS").variantParams.add({"TINT", "1"});
   // The folder "missing" is not created, so the destination cannot be opened; the shaders
   // themselves compile, which is why the message holds nothing but the write error.
   group.dest = Str((folder.path / "missing" / "Out").c_str());
   ASSERT_FALSE(group.compile(pool));
   EXPECT_EQ(messages(), "Can't write to file \"" + (folder / "missing/Out") + "\"");

   // The old file stays as it was when the new one cannot be finished.
   const std::string old = folder / "Old";
   std::ofstream(old) << "old bytes";
   // A directory with that name cannot be opened as a file, so the save fails before anything
   // could replace the old file.
   std::filesystem::create_directory(old + "@tmp");  // where the new bytes would go
   ShaderCompiler g;
   g.api = 2;
   g.dest = Str(old.c_str());
   ShaderCompiler::Source &t = g.sources.New();
   t.path = s.path;
   t.model = SM_6;
   shader(t, "Tinted", "VS", "PS").variantParams.add({"TINT", "1"});
   EXPECT_FALSE(g.compile(pool));
   const std::vector<Byte> kept = FileBytes(old);
   // The compile fails and the old contents are still there, which shows that the destination is
   // not opened for writing first.
   EXPECT_EQ(std::string(kept.begin(), kept.end()), "old bytes");
   ShutShaderParams();
}

TEST(ShaderOutputWriter, arrayTranslationsAreWrittenForTheFirstElementOnly)
{
   ShaderCompiler::Param p;
   p.name = "A";
   p.elements = 3;
   p.cpuSize = 24;
   p.gpuSize = 40;
   for(Int e = 0; e < 3; e++)
   {
      // Element 1 gives {8, 16, 4} and {12, 20, 4}: elements are 8 bytes apart on the CPU and 16
      // on the GPU. This agrees with the sizes above, 3 * 8 = 24 and 2 * 16 + 8 = 40.
      p.translations.add({e * 8, e * 16, 4});
      p.translations.add({e * 8 + 4, e * 16 + 4, 4});
   }
   Fixture::TempFolder folder;
   File f;
   ASSERT_TRUE(f.write(Str((folder / "param").c_str())));
   ASSERT_TRUE(p.save(f));
   ASSERT_TRUE(f.flush());
   // The writing File is closed before the same object opens the file again to read it.
   f.del();
   ASSERT_TRUE(f.readStd(Str((folder / "param").c_str())));
   Str8 name;
   f.getStr8(name);
   // The reads follow the order in which save writes: name, CPU size, GPU size, element count, the
   // two strides and the translations per element. A change to that order has to be made here and
   // in the loader too.
   EXPECT_EQ(f.getUInt(), 24u);
   EXPECT_EQ(f.getUInt(), 40u);
   EXPECT_EQ(f.getUInt(), 3u);
   EXPECT_EQ(f.getUShort(), 16) << "GPU stride";
   EXPECT_EQ(f.getUShort(), 8) << "CPU stride";
   EXPECT_EQ(f.getUShort(), 2) << "translations per element";
   // Two translations of 12 bytes remain, not all six, and one further byte: 25 in all. The loader
   // can rebuild the others from the strides.
   EXPECT_EQ(f.left(), 2 * 12 + 1);

   p.translations.add({24, 48, 4});        // 7 for 3 elements
   File g;
   ASSERT_TRUE(g.write(Str((folder / "broken").c_str())));
   EXPECT_DEATH(p.save(g), HasSubstr("ShaderParam.Translation mod"));
   // A UShort holds at most 65535, so this is the smallest value that does not fit.
   EXPECT_DEATH(ToUShort(65536), HasSubstr("Value too big to be represented as UShort\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 2141"));
   EXPECT_DEATH(CheckElementRange(4, 8, 8), HasSubstr("Element out of range"));
}

// The reflection pass's buffers merge with one warning per name, the larger one kept.
TEST(ShaderOutputMerge, aVaryingBufferWarnsOnceAndKeepsTheLongerParamList)
{
   ShaderCompiler group;
   Memc<Str8> warned;
   ShaderCompiler::Buffer buffers[3];
   // The third buffer has the largest size but the fewest params, so the result tells whether
   // bytes or params decide which one is kept.
   const Int params[3] = {3, 4, 2}, sizes[3] = {48, 64, 80};
   Fixture::LogLines log;
   for(Int k = 0; k < 3; k++)
   {
      buffers[k].name = "Var";
      buffers[k].size = sizes[k];
      for(Int i = 0; i < params[k]; i++) (buffers[k].params.New().name = "P") += i;
      // The same warned list goes into every call; it is what remembers that a name has already
      // been reported.
      MergeStageBuffer(group, warned, buffers[k]);
   }
   // The second and the third buffer both differ from the kept one, yet there is one line for the
   // name.
   EXPECT_EQ(log.count("WARN: Buffer 'Var'"), 1u);
   EXPECT_TRUE(log.has("WARN: Buffer 'Var' layout variance across sub-shaders (deep param fields differ; merging by params.elms()): current has 3 "
                       "params, new has 4 params, size 48 vs 64, bind_explicit 0 vs 0 \u2014 further occurrences of this buffer name suppressed"));
   // The second buffer replaced the first with 4 params against 3, and the third, with 2, did not
   // replace it in spite of its 80 bytes.
   EXPECT_EQ(group.buffers.find("Var")->params.elms(), 4);
}

} // namespace
} // namespace TG
