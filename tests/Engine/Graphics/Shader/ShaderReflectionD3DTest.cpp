/*
 * Runs the Direct3D reflection code on hand-made module descriptions instead of compiled shaders.
 * The fakes implement the reflection interfaces and nest from module to buffer to variable to
 * type, so a test can build a module and make one call fail at a chosen level. Walk passes a
 * single type to the translation walkers and returns the copy rules, while Reflect drives the
 * whole ReflectD3D pass and returns its result, messages and stage state. Bad constants end the
 * process under Direct3D 11 but fail the stage with a message under Direct3D 12.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Engine/TempFolder.h"
#include "Graphics/Shader/ShaderDefaultsCheck.h"
#include "Graphics/Shader/ShaderReflectionD3D.h"
#include "Misc/Text.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace TG;
using testing::HasSubstr;

namespace {

std::string Text(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }
std::string Text(const Str8 &s) { return s.data() ? s.data() : ""; }

// Synthetic type descriptions: a value or a structure of named members.
struct FakeType : ShaderReflectionType {
   ShaderTypeDesc                                desc;
   std::vector<std::pair<std::string, FakeType>> members;
   bool                                          descFails = false, memberMissing = false;

   Bool getDesc(ShaderTypeDesc &d) override
   {
      if(descFails) return false;
      d = desc;
      // The member count is taken from the vector, so whatever desc holds there is overridden.
      d.members = Int(members.size());
      return true;
   }
   ShaderReflectionType *getMemberTypeByIndex(Int i) override { return memberMissing ? nullptr : &members[size_t(i)].second; }
   CChar8 *getMemberTypeName(Int i) override { return members[size_t(i)].first.c_str(); }
};

FakeType Value(Byte cls, Byte type, Int rows, Int columns, Int elements = 0)
{
   FakeType t;
   t.desc = {cls, type, rows, columns, elements, 0};
   return t;
}
// One component makes a scalar, more make a vector. With elements at 0 the value is no array;
// Float(4, 3) is an array of three float4.
FakeType Float(Int n = 1, Int elements = 0) { return Value(n == 1 ? SVC_SCALAR : SVC_VECTOR, SVT_FLOAT, 1, n, elements); }
FakeType Half(Int n = 1) { return Value(n == 1 ? SVC_SCALAR : SVC_VECTOR, SVT_MIN16FLOAT, 1, n); }
FakeType Struct(std::vector<FakeType> members, Int elements = 0)
{
   FakeType t;
   t.desc = {SVC_STRUCT, 0, 1, Int(members.size()), elements, 0};
   for(size_t i = 0; i < members.size(); i++)
   {
      std::string name = "m"; // appended: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string
      name += std::to_string(i);
      t.members.push_back({name, members[i]});
   }
   return t;
}

using Rules = std::vector<std::tuple<int, int, int>>; // CPU offset, GPU offset, size
struct Walked {
   Rules rules;
   Int   cpuSize, gpuEnd;
};

// Takes the type by value because the interface methods are not const, which lets callers pass
// temporaries and entries of constant tables. Direct3D 11 carries its half state from value to
// value and ignores allow16.
Walked Walk(FakeType t, SHADER_REFLECTION_API api, bool allow16 = false)
{
   ShaderCompiler::Param p;
   Int cursor = 0;
   ShaderTypeDesc desc;
   t.getDesc(desc);
   if(api == REFLECT_D3D11)
   {
      SByte half = -1;
      AddTranslationD3D11(p, desc, t, "x", cursor, half);
   }
   else AddTranslationD3D12(p, desc, t, "x", cursor, allow16);
   // The walker has moved cursor on, so it now holds the GPU end, not rounded up to a full
   // register.
   Walked w{{}, p.cpuSize, cursor};
   for(Int i = 0; i < p.translations.elms(); i++) w.rules.emplace_back(p.translations[i].cpuOffset, p.translations[i].gpuOffset, p.translations[i].size);
   return w;
}

std::vector<int> GpuOffsets(const Walked &w)
{
   std::vector<int> g;
   for(const auto &r : w.rules) g.push_back(std::get<1>(r));
   return g;
}

// A reflected module: bound resources and their constant buffers by name.
struct FakeVariable : ShaderReflectionVariable {
   std::string       name;
   Int               offset = 0, size = 0;
   std::vector<Byte> defaults;
   FakeType          type;
   bool              descFails = false, typeMissing = false;

   Bool getDesc(ShaderVariableDesc &d) override
   {
      if(descFails) return false;
      // Empty defaults are reported as a null pointer. The name pointer refers to this object, so
      // the variable has to outlive the description.
      d = {name.c_str(), offset, size, defaults.empty() ? nullptr : defaults.data()};
      return true;
   }
   ShaderReflectionType *getType() override { return typeMissing ? nullptr : &type; }
};

struct FakeBuffer : ShaderReflectionConstantBuffer {
   Int                       size = 0;
   std::vector<FakeVariable> variables;
   bool                      descFails = false, variableMissing = false;

   Bool getDesc(ShaderBufferDesc &d) override
   {
      if(descFails) return false;
      d = {"", Int(variables.size()), size};
      return true;
   }
   ShaderReflectionVariable *getVariableByIndex(Int i) override { return variableMissing ? nullptr : &variables[size_t(i)]; }
};

struct FakeModule : ShaderReflection {
   struct Bound { std::string name; Byte type; Int slot; UInt flags; };
   std::vector<Bound>                buffers;
   std::map<std::string, FakeBuffer> cbuffers;
   bool                              bindingFails = false;

   Int  boundResources() override { return Int(buffers.size()); }
   Bool getResourceBindingDesc(Int i, ShaderInputBindDesc &d) override
   {
      if(bindingFails) return false;
      const Bound &b = buffers[size_t(i)];
      d = {b.name.c_str(), b.type, b.slot, b.flags};
      return true;
   }
   ShaderReflectionConstantBuffer *getConstantBufferByName(CChar8 *name) override
   {
      const auto found = cbuffers.find(name);
      // A buffer that is bound but absent from the map gives null, which is how a test reaches the
      // error for a missing constant buffer.
      return found == cbuffers.end() ? nullptr : &found->second;
   }
   Int  inputParameters () override { return 0; }
   Int  outputParameters() override { return 0; }
   Bool getInputParameterDesc (Int, ShaderSignatureDesc &) override { return false; }
   Bool getOutputParameterDesc(Int, ShaderSignatureDesc &) override { return false; }

   // Adds a variable to a named buffer, made on first use; bufferSize replaces the size given
   // earlier. It does not bind the buffer, so the caller also lists it in buffers. The returned
   // reference holds only until the next variable is added to the same buffer, as the vector may
   // move its elements.
   FakeVariable &constant(const std::string &buffer, Int bufferSize, const std::string &name, FakeType type, Int offset, Int size)
   {
      FakeBuffer &b = cbuffers[buffer];
      b.size = bufferSize;
      FakeVariable &v = b.variables.emplace_back();
      v.name = name; v.type = type; v.offset = offset; v.size = size;
      return v;
   }
};

FakeModule OneConstant(FakeType type, Int offset, Int size, Int bufferSize = 64)
{
   FakeModule m;
   m.buffers.push_back({"Material", SIT_CBUFFER, 2, 0});
   m.constant("Material", bufferSize, "x", type, offset, size);
   return m;
}

struct Reflected {
   bool        ok;
   std::string messages;
   Byte        state;
};

Reflected Reflect(FakeModule &m, SHADER_REFLECTION_API api, ShaderCompiler::SubShader &stage, bool allow16 = false)
{
   // Starts from COMPILED so that a later FAILED can only have come from ReflectD3D.
   stage.state = ShaderCompiler::SubShader::COMPILED;
   const bool ok = ReflectD3D(m, stage, api, allow16);
   return {ok, Text(stage.messages), stage.state};
}

Reflected Reflect(FakeModule &m, SHADER_REFLECTION_API api)
{
   ShaderCompiler::SubShader stage;
   return Reflect(m, api, stage);
}

} // namespace

TEST(ShaderTranslationsD3D, valuesPackIntoSixteenByteRegisters)
{
   for(const SHADER_REFLECTION_API api : {REFLECT_D3D11, REFLECT_D3D12})
   {
      // The float ends at 4 and a float3 still fits behind it, 4 + 12 = 16. The float2 then starts
      // the next register.
      EXPECT_EQ(GpuOffsets(Walk(Struct({Float(), Float(3), Float(2)}), api)), (std::vector<int>{0, 4, 16})) << int(api);
      EXPECT_EQ(GpuOffsets(Walk(Struct({Float(3), Float()}), api)), (std::vector<int>{0, 12})) << int(api);

      const Walked vectors = Walk(Float(4, 3), api);
      EXPECT_EQ(vectors.rules, (Rules{{0, 0, 16}, {16, 16, 16}, {32, 32, 16}})) << int(api);
      EXPECT_EQ(vectors.gpuEnd, 48);
      EXPECT_EQ(vectors.cpuSize, 48);

      // Each array element starts a register, but the last one takes just its 4 bytes: 2 * 16 + 4
      // = 36. The engine side stays packed at 3 * 4 = 12.
      const Walked scalars = Walk(Float(1, 3), api);
      EXPECT_EQ(scalars.rules, (Rules{{0, 0, 4}, {4, 16, 4}, {8, 32, 4}})) << int(api);
      EXPECT_EQ(scalars.gpuEnd, 36);
      EXPECT_EQ(scalars.cpuSize, 12);

      // The CPU side is stored by rows and the GPU side by columns: row r, column c goes from (r *
      // 4 + c) * 4 to c * 16 + r * 4. The last value, row 2 and column 3, ends at 48 + 8 + 4 = 60.
      const Walked m34 = Walk(Value(SVC_MATRIX_COLUMNS, SVT_FLOAT, 3, 4), api);
      EXPECT_EQ(m34.rules.size(), 12u);
      EXPECT_EQ(m34.rules[1], std::make_tuple(4, 16, 4)) << "row 0, column 1 lies one register on";
      EXPECT_EQ(m34.rules[4], std::make_tuple(16, 4, 4)) << "row 1, column 0";
      EXPECT_EQ(m34.gpuEnd, 60);
      EXPECT_EQ(m34.cpuSize, 48);
      EXPECT_EQ(Walk(Value(SVC_MATRIX_COLUMNS, SVT_FLOAT, 4, 3), api).gpuEnd, 48);

      // A structure array starts each element on a register; row-major matrices give nothing.
      EXPECT_EQ(GpuOffsets(Walk(Struct({Float(), Float()}, 2), api)), (std::vector<int>{0, 4, 16, 20}));
      EXPECT_TRUE(Walk(Value(SVC_MATRIX_ROWS, SVT_FLOAT, 4, 4), api).rules.empty());
   }
}

TEST(ShaderTranslationsD3D, halfPrecisionPacking)
{
   // Direct3D 11 keeps a min16float out of a register a float already uses.
   EXPECT_EQ(GpuOffsets(Walk(Struct({Float(), Half()}), REFLECT_D3D11)), (std::vector<int>{0, 16}));
   // Two halves may share a register, and a component takes 4 bytes here, so the second value
   // starts at 4.
   EXPECT_EQ(GpuOffsets(Walk(Struct({Half(), Half(2)}), REFLECT_D3D11)), (std::vector<int>{0, 4}));
   EXPECT_EQ(GpuOffsets(Walk(Struct({Float(), Half()}), REFLECT_D3D12)), (std::vector<int>{0, 4}));

   // Direct3D 12 with 16-bit constants packs by 2-byte components; 4-byte values realign.
   EXPECT_EQ(Walk(Struct({Half(), Half(2), Float()}), REFLECT_D3D12, true).rules, (Rules{{0, 0, 2}, {2, 2, 4}, {8, 8, 4}}));
   EXPECT_EQ(Walk(Struct({Half(), Half(2), Float()}), REFLECT_D3D12, false).rules, (Rules{{0, 0, 4}, {4, 4, 8}, {12, 12, 4}}));
   const Walked m = Walk(Value(SVC_MATRIX_COLUMNS, SVT_MIN16FLOAT, 2, 2), REFLECT_D3D12, true);
   EXPECT_EQ(m.rules, (Rules{{0, 0, 2}, {2, 16, 2}, {4, 2, 2}, {6, 18, 2}}));
}

TEST(ShaderTranslationsD3D, brokenTypesAreFatal)
{
   // Set once for the whole test, as the child processes started below get the redirection too.
   Fixture::FatalTextToStderr();
   FakeType missing = Struct({Float()});
   missing.memberMissing = true;
   FakeType badMember = Struct({Float()});
   // Fails in the member and not in the outer type, whose description Walk fetches itself without
   // looking at the result.
   badMember.members[0].second.descFails = true;
   const struct { CChar8 *name; FakeType type; std::string d3d11, d3d12; } cases[] = {
      {"rows", Value(SVC_VECTOR, SVT_FLOAT, 0, 2), "Invalid Shader Param Rows", "Invalid Shader Param Rows"},
      {"columns", Value(SVC_VECTOR, SVT_FLOAT, 1, 5), "Invalid Shader Param Cols", "Invalid Shader Param Cols"},
      {"type", Value(SVC_SCALAR, 39, 1, 1), "Unhandled Shader Parameter Type for \"x\"", "Unhandled Shader Parameter Type for \"x\""},
      {"member type", missing, "'GetMemberTypeByIndex' failed", "'GetMemberTypeByIndex' failed"},
      {"member description", badMember, "'ID3D11ShaderReflectionType.GetDesc' failed", "'ID3D12ShaderReflectionType.GetDesc' failed"},
   };
   for(const auto &c : cases)
   {
      // The process must end with exit code 255 and print the text. The two interfaces differ only
      // in the type name printed by the last case.
      EXPECT_EXIT(Walk(c.type, REFLECT_D3D11), testing::ExitedWithCode(255), HasSubstr(c.d3d11)) << c.name;
      EXPECT_EXIT(Walk(c.type, REFLECT_D3D12), testing::ExitedWithCode(255), HasSubstr(c.d3d12)) << c.name;
   }
}

TEST(ShaderReflectD3D, buffersAndImagesAreReflectedAndSorted)
{
   FakeModule m;
   // The resources are mixed in kind and out of slot order, so the order checked below comes from
   // sorting. The sampler appears in none of the three lists checked. Zeta and Alpha share slot 3,
   // and Alpha has to come out first.
   m.buffers = {{"Zeta", SIT_CBUFFER, 3, 0}, {"Tex", SIT_TEXTURE, 5, 0}, {"Out", SIT_UAV_RWTYPED, 1, 0}, {"Alpha", SIT_CBUFFER, 3, SIF_USERPACKED},
                {"Samp", SIT_SAMPLER, 0, 0}, {"Base", SIT_TEXTURE, 2, 0}, {"First", SIT_CBUFFER, 0, 0}};
   const std::vector<Byte> tint = {0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 63};
   m.constant("Zeta", 32, "Tint", Float(4), 0, 16).defaults = tint;
   m.constant("Zeta", 32, "Zero", Float(2), 16, 8).defaults = std::vector<Byte>(8, 0);
   m.constant("Alpha", 16, "A", Float(), 0, 4);
   m.constant("First", 16, "F", Float(), 0, 4);
   for(const SHADER_REFLECTION_API api : {REFLECT_D3D11, REFLECT_D3D12})
   {
      ShaderCompiler::SubShader stage;
      const Reflected r = Reflect(m, api, stage);
      ASSERT_TRUE(r.ok) << r.messages;
      ASSERT_EQ(stage.buffers.elms(), 3);
      EXPECT_EQ(Text(stage.buffers[0].name), "First");
      EXPECT_EQ(Text(stage.buffers[1].name), "Alpha");
      EXPECT_TRUE(stage.buffers[1].explicitSlot);
      EXPECT_EQ(Text(stage.buffers[2].name), "Zeta");
      EXPECT_FALSE(stage.buffers[2].explicitSlot);
      const ShaderCompiler::Param &t = stage.buffers[2].params[0], &z = stage.buffers[2].params[1];
      EXPECT_EQ(Text(t.name), "Tint");
      EXPECT_EQ(Fixture::BytesText(t.defaults), std::string(tint.begin(), tint.end()));
      EXPECT_EQ(z.gpuSize, 8);
      // The variable's offset of 16 within its buffer is part of the copy rule, although the value
      // starts at 0 within its own type.
      EXPECT_EQ(z.translations[0].gpuOffset, 16);
      EXPECT_EQ(z.defaults.elms(), 0) << "an all-zero default is no default";
      ASSERT_EQ(stage.images.elms(), 2);
      EXPECT_EQ(Text(stage.images[0].name), "Base");
      EXPECT_EQ(Text(stage.images[1].name), "Tex");
      ASSERT_EQ(stage.rwImages.elms(), 1);
      EXPECT_EQ(stage.rwImages[0].bindSlot, 1);
   }
}

TEST(ShaderReflectD3D, direct3D11ConstantChecksAreFatal)
{
   Fixture::FatalTextToStderr();
   // The offset case needs a size that passes: a float3 at 8 would end at 20, across a register
   // border, so it is moved to 16 and ends at 28, and 28 - 8 = 20 is the stated size. In the fit
   // case 16 + 16 = 32 exceeds the 24-byte buffer.
   const struct { CChar8 *name; FakeType type; Int offset, size, bufferSize; CChar8 *text; } cases[] = {
      {"empty",  Value(SVC_MATRIX_ROWS, SVT_FLOAT, 4, 4), 0, 64, 64, "Shader Param is empty.\nPlease contact Developer."},
      {"size",   Float(), 0, 8, 64, "Incorrect Shader Param size.\nPlease contact Developer."},
      {"offset", Float(3), 8, 20, 64, "Incorrect Shader Param offset.\nPlease contact Developer."},
      {"fit",    Float(4), 16, 16, 24, "Shader Param does not fit in Constant Buffer.\nPlease contact Developer."},
   };
   for(const auto &c : cases)
   {
      FakeModule m = OneConstant(c.type, c.offset, c.size, c.bufferSize);
      EXPECT_EXIT(Reflect(m, REFLECT_D3D11), testing::ExitedWithCode(255), HasSubstr(c.text)) << c.name;
   }
}

TEST(ShaderReflectD3D, direct3D12AndResourceErrorsFailTheStage)
{
   const auto constant = [](FakeType type, Int offset, Int size, Int bufferSize) { return OneConstant(type, offset, size, bufferSize); };
   std::vector<std::pair<std::string, FakeModule>> cases;
   cases.emplace_back("Shader Param 'x' empty", constant(Value(SVC_MATRIX_ROWS, SVT_FLOAT, 4, 4), 0, 64, 64));
   // A float takes one register and 20 bytes take two, so the sizes disagree even when compared by
   // registers. The 8-byte variable at the end of this test still fits in one and passes.
   cases.emplace_back("Incorrect Shader Param 'x' size", constant(Float(), 0, 20, 64));
   cases.emplace_back("Incorrect Shader Param 'x' offset", constant(Float(3), 8, 20, 64));
   cases.emplace_back("Shader Param 'x' doesn't fit in CB", constant(Float(4), 16, 16, 24));
   const auto resource = [](Byte type, Int slot) { FakeModule m; m.buffers.push_back({"R", type, slot, 0}); return m; };
   cases.emplace_back("Image index: 32, is too big", resource(SIT_TEXTURE, 32));
   cases.emplace_back("RW Image index: 32, is too big", resource(SIT_UAV_RWTYPED, 32));
   cases.emplace_back("Constant Buffer index: 16, is too big", resource(SIT_CBUFFER, 16));
   // Slot 1 is in range, but the module holds no buffer named R, so the lookup gives null.
   cases.emplace_back("'GetConstantBufferByIndex' failed.", resource(SIT_CBUFFER, 1));
   // From here on each case breaks one call and leaves the ones before it working, so the message
   // tells how far reflection got.
   FakeModule binding = constant(Float(), 0, 4, 16);
   binding.bindingFails = true;
   cases.emplace_back("'GetResourceBindingDesc' failed.", binding);
   FakeModule bufferDesc = constant(Float(), 0, 4, 16);
   bufferDesc.cbuffers["Material"].descFails = true;
   cases.emplace_back("'ID3D12ShaderReflectionConstantBuffer.GetDesc' failed.", bufferDesc);
   FakeModule variable = constant(Float(), 0, 4, 16);
   variable.cbuffers["Material"].variableMissing = true;
   cases.emplace_back("'GetVariableByIndex' failed.", variable);
   FakeModule type = constant(Float(), 0, 4, 16);
   type.cbuffers["Material"].variables[0].typeMissing = true;
   cases.emplace_back("'GetType' failed.", type);
   FakeModule variableDesc = constant(Float(), 0, 4, 16);
   variableDesc.cbuffers["Material"].variables[0].descFails = true;
   cases.emplace_back("'ID3D12ShaderReflectionVariable.GetDesc' failed.", variableDesc);
   FakeModule typeDesc = constant(Float(), 0, 4, 16);
   typeDesc.cbuffers["Material"].variables[0].type.descFails = true;
   cases.emplace_back("'ID3D12ShaderReflectionType.GetDesc' failed.", typeDesc);

   for(auto &[text, module] : cases)
   {
      const Reflected r = Reflect(module, REFLECT_D3D12);
      EXPECT_FALSE(r.ok) << text;
      EXPECT_EQ(r.messages, text);
      EXPECT_EQ(r.state, ShaderCompiler::SubShader::FAILED) << text;
   }
   // Direct3D 12 takes a constant that is smaller than its variable within the same registers.
   FakeModule smaller = constant(Float(), 0, 8, 16);
   EXPECT_TRUE(Reflect(smaller, REFLECT_D3D12).ok);
   // The resource checks and their texts are the same under Direct3D 11.
   FakeModule image = resource(SIT_TEXTURE, 32);
   EXPECT_EQ(Reflect(image, REFLECT_D3D11).messages, "Image index: 32, is too big");
}

TEST(ShaderReflectD3D, anInitialisedConstantWithoutADefaultFailsUnderDirect3D12)
{
   // setup has to run before enabled is read. The check can be turned off from the environment,
   // and this test is then skipped.
   ShaderDefaultsCheck::setup();
   if(!ShaderDefaultsCheck::enabled) GTEST_SKIP() << "TG_SHADER_DEFAULTS_CHECK=0 in this environment";
   Memc<Str8> saved;
   // The list of declared constants is global, so it is kept here and put back in the last line.
   // Otherwise other tests, which also build Material.x without a default, would fail under
   // Direct3D 12.
   saved = ShaderDefaultsCheck::declared;
   Fixture::TempFolder folder;
   // Gives the check a source that declares x in Material with an initializer, the same buffer and
   // constant names that OneConstant builds.
   Fixture::WriteSourceFile(folder.path / "Material.h", "BUFFER(Material)\n  float x = 1;\nBUFFER_END\n");
   ShaderDefaultsCheck::parseSource(FromUTF8((folder / "Material.h").c_str()));

   FakeModule lost = OneConstant(Float(), 0, 4, 16);
   const Reflected r = Reflect(lost, REFLECT_D3D12);
   EXPECT_FALSE(r.ok);
   EXPECT_EQ(r.state, ShaderCompiler::SubShader::FAILED);
   EXPECT_EQ(r.messages, "R605-DefaultsCheck: cbuffer Material.x \u2014 HLSL source declares =initializer but reflection+fallback both empty.  "
                         "Add an entry to `TG_DxcCbufDefaults::table` (Engine/Source/Graphics/Shader Compiler) with the literal bytes "
                         "the HLSL initializer expands to.");
   FakeModule kept = OneConstant(Float(), 0, 4, 16);
   kept.cbuffers["Material"].variables[0].defaults = {0, 0, 128, 63};
   EXPECT_TRUE(Reflect(kept, REFLECT_D3D12).ok);
   FakeModule older = OneConstant(Float(), 0, 4, 16);
   EXPECT_TRUE(Reflect(older, REFLECT_D3D11).ok) << "the check belongs to the Direct3D 12 path";
   ShaderDefaultsCheck::declared = saved;
}
