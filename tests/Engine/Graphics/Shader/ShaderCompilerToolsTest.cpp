/*
 * Checks how a SPIR-V module is passed through an external optimiser, and which folders and front
 * end file the compiler tools report. Most tests write a shell script as bin/spirv-opt in a
 * temporary folder, point VULKAN_SDK at it, and call RunSpirvOpt on a byte buffer that is both
 * input and output. The script reads the module from standard input and answers on standard
 * output, so each test can choose the reply, the exit code or a refusal to read. The environment
 * variable is shared by the whole process and has to be unset again after each use.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/TempFolder.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Misc/Text.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <shaderc/shaderc.h>
#include <string>
#include <vector>

using namespace TG;
namespace fs = std::filesystem;

namespace {

std::string Text(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }

// The copy is skipped for an empty vector, whose data may be null, which memcpy does not allow
// even for zero bytes.
void Fill(Mems<Byte> &m, const std::vector<Byte> &v)
{
   m.setNum(Int(v.size()));
   if(!v.empty()) std::memcpy(m.data(), v.data(), v.size());
}

std::vector<Byte> Vector(const Mems<Byte> &m) { return std::vector<Byte>(m.data(), m.data() + m.elms()); }

// The last two dashes mean standard output for the result and standard input for the module. One
// text serves both the script's own check and the command line expected in an error.
constexpr CChar8 Arguments[] = "--skip-validation -O --remove-unused-interface-variables -o - -";

// An SDK folder whose optimiser is a shell script of the test's choice.
struct FakeSdk : testing::Test {
   // Runs even when an assertion has ended the test early, so no later test sees a folder that is
   // already deleted.
   void TearDown() override { unsetenv("VULKAN_SDK"); }

   // The name may hold spaces, quotes or slashes; slashes make nested folders. Returns the root
   // that VULKAN_SDK now holds, without the bin part.
   std::string sdk(const std::string &script, const std::string &name = "sdk")
   {
      const fs::path root = folder.path / name;
      fs::create_directories(root / "bin");
      const fs::path tool = root / "bin" / "spirv-opt";
      // The temporary stream closes at the end of this statement. That matters, as Linux refuses
      // to execute a file still open for writing.
      std::ofstream(tool) << "#!/bin/sh\n" << script;
      // A newly created file has no execute permission.
      fs::permissions(tool, fs::perms::owner_all);
      setenv("VULKAN_SDK", root.c_str(), 1);
      return root.string();
   }

   Fixture::TempFolder folder;
};

// A module's first word, little-endian, then zeros up to size bytes: printf's octal escapes.
std::string Emit(CChar8 *firstWord, Int size) { return std::string("cat >/dev/null\nprintf '") + firstWord + "'\nhead -c " + std::to_string(size - 4) + " /dev/zero\n"; }

} // namespace

TEST_F(FakeSdk, theOptimisersAnswersAreChecked)
{
   const std::vector<Byte> input(64, 0x55);
   // The scripts drain their input first, so the write succeeds and the check named by the case is
   // the one that answers. Death by signal 9 is reported as 128 + 9 = 137. 1022 bytes are 255
   // words and 2 bytes over. The octal bytes 007 043 002 003 are 07 23 02 03, the magic in
   // big-endian order, while a little-endian module begins 03 02 23 07.
   const struct { CChar8 *name; std::string script; std::string error; } cases[] = {
      {"exit 1, no output", "cat >/dev/null\nexit 1\n", "spirv-opt: process exit 1 (non-zero)"},
      {"killed", "cat >/dev/null\nkill -9 $$\n", "spirv-opt: process exit 137 (non-zero)"},
      {"no output", "cat >/dev/null\n", "spirv-opt: output size 0 not a multiple of 4 (truncated SPIR-V)"},
      {"1022 bytes", "cat >/dev/null\nhead -c 1022 /dev/zero\n", "spirv-opt: output size 1022 not a multiple of 4 (truncated SPIR-V)"},
      {"magic the wrong way round", Emit("\\007\\043\\002\\003", 1024), "spirv-opt: output missing SPIR-V magic 0x07230203"},
   };
   for(const auto &c : cases)
   {
      sdk(c.script, c.name);
      Mems<Byte> code;
      Fill(code, input);
      const SpirvOptResult r = RunSpirvOpt(code);
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(Text(r.error), c.error) << c.name;
      EXPECT_EQ(r.inputSize, 64) << c.name;
      // A refused answer counts as no output, even where the tool wrote 1022 or 1024 bytes, and
      // the caller's code stays as it was.
      EXPECT_EQ(r.outputSize, 0) << c.name;
      EXPECT_EQ(Vector(code), input) << c.name;
   }
}

// The fake refuses any other argument vector, and the input must reach it whole.
TEST_F(FakeSdk, aModuleComesBackInPlaceOfTheCode)
{
   // Separate exit codes show in the error whether the arguments (3) or the input size (4) were
   // wrong. 100000 bytes are more than a Linux pipe holds by default, so the input can't pass in
   // one piece. The reply is 4 bytes of magic and 1020 zeros, 1024 in all.
   sdk(std::string("[ \"$*\" = '") + Arguments + "' ] || exit 3\n[ \"$(wc -c)\" = 100000 ] || exit 4\n"
       "printf '\\003\\002\\043\\007'\nhead -c 1020 /dev/zero\n", "sdk with spaces and a \" quote");
   Mems<Byte> code;
   Fill(code, std::vector<Byte>(100000, 0x11));
   const SpirvOptResult r = RunSpirvOpt(code);
   ASSERT_TRUE(r.ok) << Text(r.error);
   EXPECT_EQ(Text(r.error), "");
   EXPECT_EQ(r.inputSize, 100000);
   EXPECT_EQ(r.outputSize, 1024);
   std::vector<Byte> expected(1024, 0);
   expected[0] = 0x03, expected[1] = 0x02, expected[2] = 0x23, expected[3] = 0x07;
   EXPECT_EQ(Vector(code), expected);
}

TEST_F(FakeSdk, withoutAUsableSdkFolderNoProcessStarts)
{
   // The script touches this file before anything else, so its absence proves that the tool never
   // ran.
   const std::string marker = folder / "started";
   const std::string script = "touch '" + marker + "'\ncat >/dev/null\nprintf '\\003\\002\\043\\007'\n";
   // A folder name of exactly 1023 and one of 1024 bytes, both holding the tool.
   std::string name(1023 - (folder.path.string().size() + 1), 'd');
   // Puts a slash after every 200 characters, since common file systems limit one name to 255
   // bytes. With a folder path of 23 bytes the name has 999, and 23 + 1 + 999 gives 1023.
   for(size_t at = 200; at < name.size(); at += 201) name[at] = '/';
   const std::string longest = sdk(script, name);
   ASSERT_EQ(longest.size(), 1023u);
   // The tool exists under the longer path too, so only the length of the value can be the cause
   // of the refusal.
   fs::create_directories(longest + "x/bin");
   fs::copy_file(longest + "/bin/spirv-opt", longest + "x/bin/spirv-opt");

   const struct { CChar8 *name; const char *value; } cases[] = {
      {"unset", nullptr}, {"empty", ""}, {"1024 bytes", nullptr},
   };
   const std::string tooLong = longest + "x";
   for(const auto &c : cases)
   {
      // The long value is built at run time and can't stand in the table, so this case is
      // recognised by its name.
      if(!std::strcmp(c.name, "1024 bytes")) setenv("VULKAN_SDK", tooLong.c_str(), 1);
      else if(c.value)                       setenv("VULKAN_SDK", c.value, 1);
      else                                   unsetenv("VULKAN_SDK");
      Mems<Byte> code;
      Fill(code, {1, 2, 3, 4});
      const SpirvOptResult r = RunSpirvOpt(code);
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(Text(r.error), "spirv-opt: VULKAN_SDK env var not set") << c.name;
      EXPECT_EQ(r.inputSize, 4) << c.name;
   }
   EXPECT_FALSE(fs::exists(marker));
   // The counterpart: at 1023 bytes the same script runs and leaves the marker, which shows that
   // the marker would have given away an earlier start.
   setenv("VULKAN_SDK", longest.c_str(), 1);
   Mems<Byte> code;
   Fill(code, {1, 2, 3, 4});
   EXPECT_TRUE(RunSpirvOpt(code).ok);
   EXPECT_TRUE(fs::exists(marker));
}

TEST_F(FakeSdk, aMissingToolShowsTheCommandLine)
{
   const std::string root = sdk("");
   // Only the tool goes; the folder stays valid, so the failure comes from starting the process
   // and not from looking up the variable.
   fs::remove(root + "/bin/spirv-opt");
   Mems<Byte> code;
   Fill(code, {1, 2, 3, 4});
   const SpirvOptResult r = RunSpirvOpt(code);
   EXPECT_FALSE(r.ok);
   EXPECT_EQ(Text(r.error), "spirv-opt: CreateProcessW failed (cmdline=\"" + root + "/bin/spirv-opt " + Arguments + "\")");
}

// More than a pipe holds, to a child that never reads: the write fails instead of killing the test.
TEST_F(FakeSdk, aChildThatStopsReadingGivesAShortWrite)
{
   sdk("exit 0\n");
   sigset_t before;
   // With a null set this only reads the current mask.
   pthread_sigmask(SIG_SETMASK, nullptr, &before);
   Mems<Byte> code;
   Fill(code, std::vector<Byte>(4 << 20, 0x22));
   const SpirvOptResult r = RunSpirvOpt(code);
   EXPECT_FALSE(r.ok);
   // How much the pipe took before the child exited varies from run to run, so only the total, 4
   // << 20 = 4194304, is fixed.
   EXPECT_THAT(Text(r.error), testing::MatchesRegex("spirv-opt: WriteFile to child stdin failed \\(wrote [0-9]+/4194304 bytes\\)"));
   sigset_t after, pending;
   pthread_sigmask(SIG_SETMASK, nullptr, &after);
   sigpending(&pending);
   EXPECT_EQ(sigismember(&after, SIGPIPE), sigismember(&before, SIGPIPE));
   // A signal left pending would be delivered as soon as something unblocked it, so restoring the
   // mask alone is not enough.
   EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
}

// Debian's optimiser over a module of the front end, and the validator over what it gives back.
TEST(SpirvOpt, theSystemOptimiserMakesAValidModule)
{
   const char source[] = "RWStructuredBuffer<float> Out : register(u0);\n"
                         "static const float Unused = 4;\n"
                         "[numthreads(1, 1, 1)] void main() { float x = 2; Out[0] = x * 3; }\n";
   shaderc_compiler_t compiler = shaderc_compiler_initialize();
   shaderc_compile_options_t options = shaderc_compile_options_initialize();
   shaderc_compile_options_set_source_language(options, shaderc_source_language_hlsl);
   // The length leaves out the terminating zero of the array.
   shaderc_compilation_result_t compiled = shaderc_compile_into_spv(compiler, source, sizeof(source) - 1, shaderc_compute_shader, "test.hlsl", "main", options);
   ASSERT_EQ(shaderc_result_get_compilation_status(compiled), shaderc_compilation_status_success) << shaderc_result_get_error_message(compiled);
   Mems<Byte> code;
   code.setNum(Int(shaderc_result_get_length(compiled)));
   // The bytes belong to the compilation result and must be copied before it is released.
   std::memcpy(code.data(), shaderc_result_get_bytes(compiled), size_t(code.elms()));
   shaderc_result_release(compiled);
   shaderc_compile_options_release(options);
   shaderc_compiler_release(compiler);

   setenv("VULKAN_SDK", "/usr", 1);
   const Int before = code.elms();
   const SpirvOptResult r = RunSpirvOpt(code);
   // This test has no fixture to unset the variable, so it is done before the assertion that may
   // return early.
   unsetenv("VULKAN_SDK");
   ASSERT_TRUE(r.ok) << Text(r.error);
   EXPECT_EQ(r.inputSize, before);
   EXPECT_EQ(r.outputSize, code.elms());
   Fixture::TempFolder folder;
   const std::string module = folder / "optimised.spv";
   std::ofstream(module, std::ios::binary).write(reinterpret_cast<const char *>(code.data()), code.elms());
   EXPECT_EQ(std::system(("spirv-val --target-env vulkan1.3 '" + module + "'").c_str()), 0);
}

TEST(ShaderCompilerFolders, theyAreThoseOfThisCheckout)
{
   EXPECT_EQ(Text(EngineSourceRoot()), PROJECT_SOURCE_DIR);
   EXPECT_EQ(Text(ShaderSourceFolder()), PROJECT_SOURCE_DIR "/Engine/Source/Shaders");
}

// The front end is linked in statically: this program is the file that holds it.
TEST(ShaderCompilerFolders, theFrontEndIsTheFileThatHoldsIt)
{
   // On Linux this link names the running executable, which is the expected answer for a
   // statically linked front end.
   EXPECT_EQ(Text(FindDxcompiler()), fs::read_symlink("/proc/self/exe").string());
}
