/*
 * Runs a shader compiler group from loading its sources to logging the outcome, with the stage
 * compile replaced by a recorder, so no shader is really compiled here. Plain helpers build one
 * small object, call one method on it and hand the result back as standard strings. The
 * CompileGroup tests write real source files to a temporary folder, choose the recorder's answer
 * through static members of StagesSeen, run the group, and then read from the same members what
 * the group had prepared by the time the stages were due. The hook and the cache switch are
 * process-wide, so the fixture puts them back after each test.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/LogLines.h"
#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Engine/TempFolder.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderCompiler.h"
#include "Misc/Text.h"
#include "Misc/ThreadPool.h"

#include <fstream>
#include <string>
#include <vector>

using namespace TG;
using testing::HasSubstr;

namespace {

// The null check is needed because building a std::string from a null pointer is undefined.
std::string Text(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }
using Fixture::BytesText;
using Fixture::WriteSourceFile;

ShaderCompiler::TextParam Param(CChar8 *name, CChar8 *value)
{
   ShaderCompiler::TextParam p;
   p.name  = name;
   p.value = value;
   return p;
}

// Parameters are added in the order given, and variantName() replaces the base name in the shader
// itself, so the order of the list decides the result.
std::string VariantName(CChar8 *base, const std::vector<std::pair<CChar8 *, CChar8 *>> &params)
{
   ShaderCompiler::Shader shader;
   shader.name = base;
   for(const auto &[name, value] : params) shader.variantParams.add(Param(name, value));
   shader.variantName();
   return Text(shader.name);
}

// A loaded source as the test reads it: its bytes and how it goes to the front end.
struct Loaded {
   bool        ok;
   // In the cases below this is true with a group API of 2 or a model from 6.0 on, and false for
   // model 5 with API 0.
   bool        textBlob;
   // 65001 after a UTF-8 mark, 1200 after a little-endian UTF-16 mark, 0 when no whole mark was
   // found.
   UInt        codePage;
   std::string data;
};

// Calls load() without going through compile(), so the link from source to group has to be made by
// hand. The group dies on return, which is why the bytes are copied out into a string.
Loaded Load(const std::string &path, Byte model, Byte api)
{
   ShaderCompiler group;
   group.api = api;
   ShaderCompiler::Source &source = group.sources.New();
   source.path  = FromUTF8(path.c_str());
   source.model = model;
   source.group = &group;
   const bool ok = source.load();
   return {ok, source.textBlob, source.codePage, BytesText(source.data)};
}

// What the stage compile would have been handed, and the result the test chose for it.
struct StagesSeen {
   // These two are inputs that SetUp resets for every test. The members after them are outputs and
   // keep the values of the last Run until the next one.
   static inline bool                     result = true;
   static inline CChar8                  *message = nullptr;
   static inline std::vector<std::string> names;
   // No count can be -1, so a Run that never happened can't pass for one that counted zero.
   static inline Int                      graphics = -1, compute = -1;
   static inline bool                     linked = false;

   static Bool Run(ShaderCompiler &group, ThreadPool &)
   {
      names.clear();
      // Starts true and is only ever and-ed, so one wrong pointer anywhere leaves it false to the
      // end.
      linked = true;
      for(Int s = 0; s < group.sources.elms(); s++)
         for(Int i = 0; i < group.sources[s].shaders.elms(); i++)
         {
            const ShaderCompiler::Shader &shader = group.sources[s].shaders[i];
            names.push_back(Text(shader.name));
            // The pointers are compared with where the elements lie now, so a link made before a
            // container moved its elements would be caught.
            linked = linked && shader.source == &group.sources[s] && shader.source->group == &group;
            // Stages without an entry point are not checked, as nothing would be compiled for
            // them.
            for(Int st = 0; st < ST_NUM; st++)
               if(shader.stages[st].entry.is())
                  linked = linked && shader.stages[st].shader == &shader && shader.stages[st].stage == st;
         }
      graphics = group.graphicsTechniques;
      compute  = group.computeTechniques;
      // The message is added to the group just before the result is returned, so run() finds both
      // together.
      if(message) group.error(message);
      return result;
   }
};

struct CompileGroup : testing::Test {
   void SetUp() override
   {
      // The old function has to be kept before the hook is overwritten, or TearDown would have
      // nothing to restore and later tests would still reach the recorder.
      stageCompiler = ShaderCompiler::CompileStages;
      ShaderCompiler::CompileStages = StagesSeen::Run;
      StagesSeen::result  = true;
      StagesSeen::message = nullptr;
   }
   void TearDown() override { ShaderCompiler::CompileStages = stageCompiler; ShaderCache::enabled = false; }

   ShaderCompiler::CompileStagesFunc stageCompiler = nullptr;

   // Writes the file and adds a source that knows only its path. The link to the group and the
   // bytes are left for compile() to fill in, which the tests then check.
   ShaderCompiler::Source &source(CChar8 *name, const std::string &text)
   {
      WriteSourceFile(folder / name, text);
      ShaderCompiler::Source &s = group.sources.New();
      s.path = FromUTF8((folder / name).c_str());
      return s;
   }

   // Members are destroyed in reverse order, so the pool and the group are gone before the folder
   // that held their files.
   Fixture::TempFolder folder;
   ShaderCompiler      group;
   ThreadPool          pool;
};

} // namespace

// Only values reach the name: 16, 1 and 0 after Blur give Blur1610. Two longer values would be
// ambiguous, since 1 with 16 and 11 with 6 both give 116. An empty value adds nothing but uses up
// the one exception.
TEST(ShaderVariants, valuesAreAppendedAndAtMostOneMayNotBeOneCharacter)
{
   EXPECT_EQ(VariantName("Blur", {}), "Blur");
   EXPECT_EQ(VariantName("Blur", {{"SAMPLES", "8"}, {"HIGH", "1"}}), "Blur81");
   EXPECT_EQ(VariantName("Blur", {{"SAMPLES", "16"}, {"HIGH", "1"}, {"ALPHA", "0"}}), "Blur1610");
   EXPECT_EQ(VariantName("Blur", {{"SAMPLES", ""}, {"HIGH", "1"}}), "Blur1");
}

// The fatal path ends the process, so each call runs in a child of EXPECT_EXIT, which matches the
// child's standard error; the text must be routed there first. The second pair shows that an empty
// value counts as not being one character long.
TEST(ShaderVariants, twoValuesNotOneCharacterLongAreFatal)
{
   Fixture::FatalTextToStderr();
   CChar8 *const fatal = "Shader Param: more than one multi-char param value (ambiguous variant name)";
   EXPECT_EXIT(VariantName("Blur", {{"A", "16"}, {"B", "32"}}), testing::ExitedWithCode(255), HasSubstr(fatal));
   EXPECT_EXIT(VariantName("Blur", {{"A", ""}, {"B", "16"}}), testing::ExitedWithCode(255), HasSubstr(fatal));
}

// The stage gives the prefix and the model the two numbers, so ST_PS with SM_6_2 becomes ps_6_2.
// The raw numbers 14 and 7 must end the process instead of giving a profile.
TEST(ShaderModels, profilesNameTheStageAndTheModel)
{
   EXPECT_STREQ(ShaderProfile(ST_VS, SM_5).data(), "vs_5_0");
   EXPECT_STREQ(ShaderProfile(ST_PS, SM_6_2).data(), "ps_6_2");
   EXPECT_STREQ(ShaderProfile(ST_CS, SM_4).data(), "cs_4_0");
   EXPECT_STREQ(ShaderProfile(ST_HS, SM_6_5).data(), "hs_6_5");
   Fixture::FatalTextToStderr();
   EXPECT_EXIT(ShaderProfile(ST_VS, 14), testing::ExitedWithCode(255), HasSubstr("Invalid Shader Model"));
   EXPECT_EXIT(ShaderProfile(ST_VS, 7), testing::ExitedWithCode(255), HasSubstr("Invalid Shader Model"));
}

TEST(ShaderSources, byteOrderMarksDecideTheCodePageAndAreNotKept)
{
   Fixture::TempFolder folder;
   // The literals are split after the marks because a hex escape swallows every hex digit that
   // follows, and a and b are such digits. The UTF-16 strings give their length, as they hold zero
   // bytes. A partial mark is ordinary data: EF BB followed by the letter a keeps all three bytes
   // and code page 0.
   const struct { CChar8 *name; std::string bytes; Byte model, api; Loaded expected; } cases[] = {
      {"UTF-8 mark, group API 2",     "\xEF\xBB\xBF" "ab", SM_5, 2, {true, true, 65001, "ab"}},
      {"UTF-8 mark, model 6.0",       "\xEF\xBB\xBF" "ab", SM_6, 0, {true, true, 65001, "ab"}},
      {"UTF-16 mark",                 std::string("\xFF\xFE" "a\0", 4), SM_6_2, 2, {true, true, 1200, std::string("a\0", 2)}},
      {"no mark, plain text",         "ab", SM_5, 0, {true, false, 0, "ab"}},
      {"no mark, text blob",          "ab", SM_5, 2, {true, true, 0, "ab"}},
      {"one byte is never a mark",    "\xFF", SM_5, 0, {true, false, 0, "\xFF"}},
      {"half a UTF-8 mark",           "\xEF\xBB", SM_5, 0, {true, false, 0, "\xEF\xBB"}},
      {"UTF-8 mark cut short",        "\xEF\xBB" "a", SM_6, 2, {true, true, 0, "\xEF\xBB" "a"}},
      {"empty",                       "", SM_6, 2, {true, true, 0, ""}},
   };
   for(const auto &c : cases)
   {
      const std::string path = folder / "source.hlsl";
      // The same path is written again for each case; opening the stream truncates it, so nothing
      // of a longer earlier case remains.
      WriteSourceFile(path, c.bytes);
      const Loaded got = Load(path, c.model, c.api);
      EXPECT_EQ(got.ok, c.expected.ok) << c.name;
      EXPECT_EQ(got.textBlob, c.expected.textBlob) << c.name;
      EXPECT_EQ(got.codePage, c.expected.codePage) << c.name;
      EXPECT_EQ(got.data, c.expected.data) << c.name;
   }
   EXPECT_FALSE(Load(folder / "missing.hlsl", SM_6, 2).ok);
}

// The older compiler takes plain 8-bit text only.
TEST(ShaderSources, aMarkedFileForThePlainTextReaderIsFatal)
{
   Fixture::TempFolder folder;
   const std::string path = folder / "marked.hlsl";
   Fixture::FatalTextToStderr();
   // The reported file and line belong to the expected text, so a change of either fails this
   // test.
   const std::string fatal = "File expected to be in ANSI encoding for performance reasons\nFile: \"Engine/Source/Graphics/Shader Compiler\"\nLine: 1070";
   WriteSourceFile(path, "\xEF\xBB\xBF" "ab");
   // Model 5 or lower with API 0 is the pairing that goes to the plain text reader; the same marks
   // are accepted in the cases of the test above.
   EXPECT_EXIT(Load(path, SM_5, 0), testing::ExitedWithCode(255), HasSubstr(fatal));
   WriteSourceFile(path, "\xFF\xFE" "ab");
   EXPECT_EXIT(Load(path, SM_4_1, 0), testing::ExitedWithCode(255), HasSubstr(fatal));
}

// error() returns false, so a caller can return its result directly. A message that already ends
// in a newline gets no second one, and the last message is left without any.
TEST(ShaderGroupMessages, eachErrorStandsOnALineOfItsOwn)
{
   ShaderCompiler group;
   EXPECT_FALSE(group.error("first"));
   EXPECT_FALSE(group.error("second\n"));
   EXPECT_FALSE(group.error("third"));
   EXPECT_EQ(Text(group.messages), "first\nsecond\nthird");
}

TEST_F(CompileGroup, sourcesAreLoadedVariantsNamedAndTechniquesCounted)
{
   ShaderCompiler::Source &blur = source("Blur.hlsl", "float4 PS() : SV_Target { return 0; }");
   ShaderCompiler::Shader &graphics = blur.shaders.New();
   graphics.name = "Blur";
   graphics.variantParams.add(Param("SAMPLES", "8"));
   graphics.variantParams.add(Param("HIGH", "1"));
   graphics.stages[ST_VS].entry = "VS";
   graphics.stages[ST_PS].entry = "PS";
   // The graphics shader is complete before New() is called again, so its reference is not needed
   // if the container moves its elements.
   ShaderCompiler::Shader &compute = blur.shaders.New();
   compute.name = "Reduce";
   compute.stages[ST_CS].entry = "CS";
   ShaderCompiler::Shader &reflected = source("Common.hlsl", "").shaders.New();
   reflected.name        = "Common";
   // This shader has a compute entry yet is left out of the count: two shaders name a CS stage,
   // and the expected number of compute techniques is 1. It is still linked and handed to the
   // stage compile.
   reflected.reflectOnly = true;
   reflected.stages[ST_CS].entry = "CS";

   ASSERT_TRUE(group.compile(pool));
   EXPECT_EQ(StagesSeen::names, (std::vector<std::string>{"Blur81", "Reduce", "Common"}));
   EXPECT_TRUE(StagesSeen::linked);
   EXPECT_EQ(StagesSeen::graphics, 1);
   EXPECT_EQ(StagesSeen::compute, 1);
   EXPECT_EQ(BytesText(group.sources[0].data), "float4 PS() : SV_Target { return 0; }");
}

// A missing source stops the compile before any stage is looked at.
TEST_F(CompileGroup, aMissingSourceFailsTheCompileAndRunLogsWhy)
{
   source("Main.hlsl", "");
   ShaderCompiler::Source &missing = group.sources.New();
   missing.path = FromUTF8((folder / "Missing.hlsl").c_str());
   missing.shaders.New().name = "Never";
   group.dest = "Shader\\Vulkan\\Main";
   // A marker that Run would clear, so finding it unchanged afterwards proves that the stages were
   // never reached.
   StagesSeen::names = {"not called"};
   ShaderCache::setup();
   // Set after setup(), so the cache is off for this run whatever the setup chose.
   ShaderCache::enabled = false;
   LogLines log;
   group.run(pool);
   const std::string opened = "Can't open file:" + folder / "Missing.hlsl";
   EXPECT_EQ(Text(group.messages), opened);
   EXPECT_EQ(StagesSeen::names, std::vector<std::string>{"not called"});
   EXPECT_THAT(log.all(), testing::Contains("Failed to compile \"Shader\\Vulkan\\Main\":\n" + opened));
   EXPECT_THAT(log.all(), testing::Not(testing::Contains(testing::StartsWith("[ShaderCache]"))));
}

TEST_F(CompileGroup, runLogsAFailureWithItsMessagesAndNothingForSuccess)
{
   source("Main.hlsl", "");
   group.dest = "Main";
   // A failure without messages ends after the quoted name; the colon and the new line appear only
   // when there is text to follow.
   const struct { bool result; CChar8 *message; std::vector<std::string> failures; } cases[] = {
      {true,  nullptr,     {}},
      {false, nullptr,     {"Failed to compile \"Main\""}},
      {false, "stage one", {"Failed to compile \"Main\":\nstage one"}},
   };
   for(const auto &c : cases)
   {
      StagesSeen::result  = c.result;
      StagesSeen::message = c.message;
      // One group serves all cases and error() appends, so text left from one case would show up
      // in the next.
      group.messages.clear();
      LogLines log;
      group.run(pool);
      std::vector<std::string> failures;
      for(const std::string &line : log.all())
         if(line.rfind("Failed to compile", 0) == 0) failures.push_back(line);
      // Only lines that begin with the failure text are compared, so other log output can't
      // disturb the result.
      EXPECT_EQ(failures, c.failures) << (c.message ? c.message : "no message");
   }
}

// The cache's figures are copied at once under its lock; the destination is shown with slashes.
TEST_F(CompileGroup, anEnabledCacheHasItsFiguresLogged)
{
   source("Main.hlsl", "");
   group.dest = "Shader\\Vulkan\\Main";
   ShaderCache::setup();
   // The figures are set by hand after setup(), and the recorder doesn't touch them, so the logged
   // line must repeat exactly these numbers.
   ShaderCache::enabled       = true;
   ShaderCache::hits          = 3;
   ShaderCache::misses        = 2;
   ShaderCache::stores        = 1;
   ShaderCache::writeFailures = 0;
   LogLines log;
   group.run(pool);
   EXPECT_THAT(log.all(), testing::Contains("[ShaderCache] \"Shader/Vulkan/Main\" hits=3 misses=2 stores=1 write_failures=0"));
}
