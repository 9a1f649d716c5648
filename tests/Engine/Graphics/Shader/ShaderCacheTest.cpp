/*
 * Checks the disk cache of compiled shader stages from key to file and back. A Stage supplies the
 * input, ShaderCache::key hashes it together with the header hash and the tool identities, store
 * writes the result below .shader_cache, and load rebuilds it in another Stage for comparison. The
 * cache keeps its switch, hashes and counters as process-wide state, so the Cache fixture saves,
 * resets and restores what it needs and works in a folder of its own. Setup takes effect once per
 * process, so the tests of setup itself run each case in a child process and match its standard
 * error.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Engine/File/PakFixture.h"
#include "Engine/Graphics/Shader/ShaderCompilerFiles.h"
#include "Engine/TempFolder.h"
#include "File/File.h"
#include "File/FileSystem.h"
#include "File/PakSet.h"
#include "Graphics/Shader/ShaderCache.h"
#include "Graphics/Shader/ShaderCompilerTools.h"
#include "Misc/Log.h"
#include "Misc/Text.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

using namespace TG;
using testing::HasSubstr;
namespace fs = std::filesystem;

namespace {

// Both overloads turn a null data pointer into an empty string, because building a std::string
// from null is undefined.
std::string Text(const Str &s) { const Str8 u = ToUTF8(s); return u.data() ? u.data() : ""; }
std::string Text(const Str8 &s) { return s.data() ? s.data() : ""; }
Str Path(const std::string &p) { return FromUTF8(p.c_str()); }

std::string ReadAll(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return std::string(std::istreambuf_iterator<char>(in), {});
}

ShaderCacheKey KeyOf(std::initializer_list<int> first)
{
   ShaderCacheKey k;
   Int i = 0;
   // The given bytes come first, at most 16 of them, and the rest are 0x10 plus their index.
   // KeyOf({0x3F, 0x0A}) gives 3F 0A 12 13 and so on up to 1F, so a swapped or dropped byte shows
   // in the path.
   for(const int b : first) k.bytes[i++] = Byte(b);
   for(; i < 16; i++) k.bytes[i] = Byte(0x10 + i);
   return k;
}

// The pixel stage of a linked shader, with a source and an entry.
struct Stage : Fixture::LinkedShader {
   // Fills in what a key and a path are made from; the results stay as the base leaves them until
   // FillResult runs. Api 2 is the value whose entries go to the vk folder.
   Stage()
   {
      source->path   = "Shaders/Blur.hlsl";
      source->data.setNum(3);
      source->data[0] = 'a'; source->data[1] = 'b'; source->data[2] = 'c';
      shader->name   = "Blur";
      shader->model  = SM_6;
      sub().stage    = ST_PS;
      sub().entry    = "PS";
      group.api      = 2;
   }
   // The element is picked by index and not by its stage field, so a test can change that field
   // and still reach the same element.
   ShaderCompiler::SubShader &sub() { return shader->stages[ST_PS]; }
};

void SetParam(ShaderCompiler::Param &p, CChar8 *name, Int elements, std::vector<ShaderCompiler::Translation> t, std::vector<Byte> defaults)
{
   p.name     = name;
   p.elements = elements;
   // cpuSize is the sum of the pieces, while gpuSize is where the last piece ends, so the pieces
   // must come in rising GPU order and p must start empty. Weights in FillResult has three pieces
   // of 4 bytes, the last at GPU offset 48: cpuSize becomes 12 and gpuSize 52.
   for(const auto &x : t) { p.translations.add(x); p.cpuSize += x.size; p.gpuSize = x.gpuOffset + x.size; }
   p.defaults.setNum(Int(defaults.size()));
   for(Int i = 0; i < p.defaults.elms(); i++) p.defaults[i] = defaults[size_t(i)];
}

// A stage result touching every field an entry carries.
void FillResult(ShaderCompiler::SubShader &s)
{
   s.state = ShaderCompiler::SubShader::COMPILED;
   s.buffers.setNum(2);
   s.buffers[0].name = "Camera";
   s.buffers[0].bindSlot = 1;
   s.buffers[0].explicitSlot = true;
   s.buffers[0].size = 64;
   s.buffers[0].params.setNum(2);
   SetParam(s.buffers[0].params[0], "Eye", 0, {{0, 0, 12}}, {0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0});
   // On the CPU the three elements are packed 4 bytes apart, on the GPU they start 16 bytes apart,
   // so mixing up the two offsets would show. The empty defaults cover a list of length zero.
   SetParam(s.buffers[0].params[1], "Weights", 3, {{0, 16, 4}, {4, 32, 4}, {8, 48, 4}}, {});
   s.buffers[1].name = "Blur";
   s.buffers[1].bindSlot = 8;
   s.buffers[1].size = 16;
   s.images.setNum(2);
   s.images[0] = {"Color", 0};
   s.images[1] = {"Depth", 3};
   s.rwImages.setNum(1);
   s.rwImages[0] = {"Output", 1};
   s.inputs.setNum(1);
   s.inputs[0] = {2, 1, 3, 0, 0x7, "TEXCOORD"};
   s.outputs.setNum(1);
   s.outputs[0] = {0, 0, 3, 1, 0xF, "SV_Target"};
   s.code.setNum(8);
   for(Int i = 0; i < 8; i++) s.code[i] = Byte(0xA0 + i);
}

void ExpectSameResult(const ShaderCompiler::SubShader &a, const ShaderCompiler::SubShader &b)
{
   // Counts are asserted before the loops, since a shorter list in b would otherwise be indexed
   // past its end. State and messages are not compared here; a caller that cares about them checks
   // them itself.
   ASSERT_EQ(a.buffers.elms(), b.buffers.elms());
   for(Int i = 0; i < a.buffers.elms(); i++)
   {
      const ShaderCompiler::Buffer &x = a.buffers[i], &y = b.buffers[i];
      EXPECT_EQ(Text(x.name), Text(y.name));
      EXPECT_EQ(x.bindSlot, y.bindSlot);
      EXPECT_EQ(x.explicitSlot, y.explicitSlot);
      EXPECT_EQ(x.size, y.size);
      ASSERT_EQ(x.params.elms(), y.params.elms());
      for(Int p = 0; p < x.params.elms(); p++)
      {
         const ShaderCompiler::Param &m = x.params[p], &n = y.params[p];
         EXPECT_EQ(Text(m.name), Text(n.name));
         EXPECT_EQ(m.elements, n.elements);
         EXPECT_EQ(m.cpuSize, n.cpuSize);
         EXPECT_EQ(m.gpuSize, n.gpuSize);
         ASSERT_EQ(m.translations.elms(), n.translations.elms());
         for(Int t = 0; t < m.translations.elms(); t++)
         {
            EXPECT_EQ(m.translations[t].cpuOffset, n.translations[t].cpuOffset);
            EXPECT_EQ(m.translations[t].gpuOffset, n.translations[t].gpuOffset);
            EXPECT_EQ(m.translations[t].size, n.translations[t].size);
         }
         EXPECT_EQ(Fixture::BytesText(m.defaults), Fixture::BytesText(n.defaults));
      }
   }
   // An ASSERT inside the lambda returns from the lambda alone, so a mismatch in one list does not
   // keep the others from being compared.
   const auto sameImages = [](const Mems<ShaderCompiler::Image> &x, const Mems<ShaderCompiler::Image> &y) {
      ASSERT_EQ(x.elms(), y.elms());
      for(Int i = 0; i < x.elms(); i++)
      {
         EXPECT_EQ(Text(x[i].name), Text(y[i].name));
         EXPECT_EQ(x[i].bindSlot, y[i].bindSlot);
      }
   };
   sameImages(a.images, b.images);
   sameImages(a.rwImages, b.rwImages);
   const auto sameSignature = [](const Mems<ShaderCompiler::IO> &x, const Mems<ShaderCompiler::IO> &y) {
      ASSERT_EQ(x.elms(), y.elms());
      for(Int i = 0; i < x.elms(); i++)
      {
         EXPECT_EQ(x[i].semanticIndex, y[i].semanticIndex);
         EXPECT_EQ(x[i].reg, y[i].reg);
         EXPECT_EQ(x[i].componentType, y[i].componentType);
         EXPECT_EQ(x[i].minPrecision, y[i].minPrecision);
         EXPECT_EQ(x[i].mask, y[i].mask);
         EXPECT_EQ(Text(x[i].semanticName), Text(y[i].semanticName));
      }
   };
   sameSignature(a.inputs, b.inputs);
   sameSignature(a.outputs, b.outputs);
   EXPECT_EQ(Fixture::BytesText(a.code), Fixture::BytesText(b.code));
}

struct Counters {
   Int hits, misses, stores, writeFailures;
   // Lets a test compare the four counters in one expectation, which also catches a counter that
   // should not have moved.
   bool operator==(const Counters &)const = default;
};
Counters Now() { return {ShaderCache::hits, ShaderCache::misses, ShaderCache::stores, ShaderCache::writeFailures}; }

// The cache as set up in this process, with its folder in a fresh current folder and its counters at 0.
struct Cache : testing::Test {
   void SetUp() override
   {
      // Setup fills the switch and the hashes, so it must run before they are saved. Running it
      // before the folder changes also keeps the folder it creates out of the test's own.
      ShaderCache::setup();
      saved = {ShaderCache::enabled, ShaderCache::universeHash, ShaderCache::compilerHash};
      fs::current_path(folder.path);
      // Forced on, because the environment variable read by setup may have switched the cache off.
      ShaderCache::enabled = true;
      ShaderCache::hits = ShaderCache::misses = ShaderCache::stores = ShaderCache::writeFailures = 0;
   }
   void TearDown() override
   {
      // The pak is unmounted and the old current folder restored before the members are destroyed,
      // the temporary folder among them.
      Paks.del();
      fs::current_path(previous);
      ShaderCache::enabled      = saved.enabled;
      ShaderCache::universeHash = saved.universe;
      ShaderCache::compilerHash = saved.compiler;
   }
   // entryPath is relative to the current folder; joined with the test's folder it names the very
   // file that load opens, so a test can damage or replace it.
   std::string entry(const ShaderCacheKey &k, Stage &s) { return (folder.path / Text(ShaderCache::entryPath(k, s.sub()))).string(); }
   std::vector<std::string> files()const
   {
      std::vector<std::string> found;
      for(const auto &e : fs::recursive_directory_iterator(folder.path))
         if(!e.is_directory()) found.push_back(fs::relative(e.path(), folder.path).string());
      return found;
   }

   struct { Bool enabled; ShaderCacheKey universe, compiler; } saved{};
   // Taken when the fixture is built, before SetUp moves the process into the temporary folder.
   fs::path            previous = fs::current_path();
   Fixture::TempFolder folder;
};

} // namespace

TEST(ShaderCacheEntryPath, theApiPicksTheFolderAndTheKeyTheNames)
{
   Stage s;
   // The first key byte names the subfolder and the other fifteen the file, as 30 upper-case hex
   // digits. Api 7 below is a value without a folder name of its own.
   const ShaderCacheKey k = KeyOf({0x3F, 0x0A});
   const std::string rest = "0A1213" "1415161718191A1B1C1D1E1F";
   const struct { Byte api; std::string path; } cases[] = {
      {2, ".shader_cache/vk/3F/" + rest + ".cache"},
      {0, ".shader_cache/dx/3F/" + rest + ".cache"},
      {1, ".shader_cache/gl/3F/" + rest + ".cache"},
      {3, ".shader_cache/mtl/3F/" + rest + ".cache"},
      {7, ".shader_cache/unk/3F/" + rest + ".cache"},
   };
   for(const auto &c : cases)
   {
      s.group.api = c.api;
      EXPECT_EQ(Text(ShaderCache::entryPath(k, s.sub())), c.path) << int(c.api);
   }
}

TEST_F(Cache, aStoredStageLoadsBackWhole)
{
   Stage compiled, loaded;
   FillResult(compiled.sub());
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   ShaderCache::store(k, compiled.sub());
   EXPECT_EQ(Now(), (Counters{0, 0, 1, 0}));
   // Exactly one file also means that no temporary file is left beside the entry.
   EXPECT_EQ(files(), std::vector<std::string>{Text(ShaderCache::entryPath(k, compiled.sub()))});

   // Old messages are planted so that the check below proves load clears them.
   loaded.sub().messages = "from an earlier compile";
   ASSERT_TRUE(ShaderCache::load(k, loaded.sub()));
   EXPECT_EQ(loaded.sub().state, ShaderCompiler::SubShader::COMPILED);
   EXPECT_FALSE(loaded.sub().messages.is());
   ExpectSameResult(compiled.sub(), loaded.sub());
   EXPECT_EQ(Now(), (Counters{1, 0, 1, 0}));

   // Only a compiled stage is stored, and storing again replaces the entry whole.
   Stage failed;
   FillResult(failed.sub());
   failed.sub().state = ShaderCompiler::SubShader::FAILED;
   ShaderCache::store(ShaderCache::key(failed.sub()), failed.sub());
   // Going from 8 code bytes to 2 would reveal leftovers of the longer entry. The key still fits
   // because results do not enter it. The failed stage adds nothing, so stores rises from 1 to 2
   // through the next call alone.
   compiled.sub().code.setNum(2);
   ShaderCache::store(k, compiled.sub());
   EXPECT_EQ(Now(), (Counters{1, 0, 2, 0}));
   ASSERT_TRUE(ShaderCache::load(k, loaded.sub()));
   EXPECT_EQ(loaded.sub().code.elms(), 2);
}

TEST_F(Cache, anEntryInAMountedPakLoadsFromThere)
{
   Stage compiled, loaded;
   FillResult(compiled.sub());
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   ShaderCache::store(k, compiled.sub());
   const std::string path = Text(ShaderCache::entryPath(k, compiled.sub()));
   const std::string bytes = ReadAll(path);
   // With the loose files gone, the pak is the only place the entry can come from. Its item
   // carries the same relative path that entryPath returns.
   fs::remove_all(".shader_cache");
   Fixture::WriteBytes("cache.pak", Fixture::BuildPak({Fixture::FileItem(path, bytes)}));
   ASSERT_TRUE(Paks.add("cache.pak"));
   ASSERT_TRUE(ShaderCache::load(k, loaded.sub()));
   ExpectSameResult(compiled.sub(), loaded.sub());
}

TEST_F(Cache, damagedOrForeignEntriesAreCountedMisses)
{
   Stage compiled;
   FillResult(compiled.sub());
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   ShaderCache::store(k, compiled.sub());
   const std::string path = entry(k, compiled);
   const std::string good = ReadAll(path);
   std::string version3 = good, otherKey = good;
   // An entry starts with 4 bytes of magic, has its version at byte 4 and its key in bytes 8 to
   // 23. Index 8 + 15 is therefore the key's last byte, and flipping one bit there catches a
   // comparison that stops early.
   version3[4] = 3;
   otherKey[8 + 15] = char(otherKey[8 + 15] ^ 1);
   const struct { CChar8 *name; std::string bytes; } cases[] = {
      {"version 3", version3},
      {"a key differing in its last byte", otherKey},
      {"cut inside the code blob", good.substr(0, good.size() - 3)},
      {"wrong magic", "SHCD" + good.substr(4)},
      {"empty", ""},
   };
   for(const auto &c : cases)
   {
      Fixture::WriteSourceFile(path, c.bytes);
      // A fresh Stage per case shows that a refused entry leaves nothing half loaded, and the
      // counter reset means that each refusal must count exactly one miss.
      Stage loaded;
      ShaderCache::misses = 0;
      EXPECT_FALSE(ShaderCache::load(k, loaded.sub())) << c.name;
      EXPECT_EQ(ShaderCache::misses, 1) << c.name;
      EXPECT_EQ(loaded.sub().state, ShaderCompiler::SubShader::NOT_COMPILED) << c.name;
      EXPECT_EQ(loaded.sub().code.elms(), 0) << c.name;
   }
   fs::remove(path);
   Stage loaded;
   EXPECT_FALSE(ShaderCache::load(k, loaded.sub()));
   // The last damaged entry left the counter at 1; the absent file adds the second miss.
   EXPECT_EQ(ShaderCache::misses, 2);
   EXPECT_EQ(ShaderCache::hits, 0);
}

// A count that claims more records than the entry holds is refused before anything is sized to it.
TEST_F(Cache, countsBeyondTheEntryAreMissesNotAllocations)
{
   Stage compiled;
   compiled.sub().state = ShaderCompiler::SubShader::COMPILED;
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   ShaderCache::store(k, compiled.sub());
   const std::string path = entry(k, compiled);
   std::string huge = ReadAll(path);
   // The header takes 24 bytes and a stage without results 21 more. The assertion pins this
   // layout, because the offsets patched below point at counts only while it holds.
   ASSERT_EQ(huge.size(), 24u + 5 * 4 + 1);
   for(const size_t at : {size_t(24), size_t(28), size_t(40)})
   {
      std::string bytes = huge;
      // The four bytes become FF FF FF 7F, which read in little-endian order is 2147483647, the
      // largest positive 32-bit value. A check for negative counts alone would let it through.
      bytes[at] = bytes[at + 1] = bytes[at + 2] = char(0xFF);
      bytes[at + 3] = 0x7F;
      Fixture::WriteSourceFile(path, bytes);
      Stage loaded;
      EXPECT_FALSE(ShaderCache::load(k, loaded.sub())) << at;
   }
}

TEST_F(Cache, aStoreThatCannotWriteCountsAFailureAndLeavesNoTemporaryFile)
{
   Stage compiled;
   FillResult(compiled.sub());
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   const fs::path entryFolder = fs::path(entry(k, compiled)).parent_path();
   // Only the levels above the entry's folder are made for real. A plain file then takes that
   // folder's name, so the folder cannot be created and the store has to fail.
   fs::create_directories(entryFolder.parent_path());
   Fixture::WriteSourceFile(entryFolder, "a file where the folder belongs");
   ShaderCache::store(k, compiled.sub());
   EXPECT_EQ(Now(), (Counters{0, 0, 0, 1}));
   for(const std::string &f : files()) EXPECT_EQ(f.find("@tmp"), std::string::npos) << f;
}

TEST_F(Cache, whileDisabledNothingIsKeyedReadWrittenOrCounted)
{
   Stage compiled;
   FillResult(compiled.sub());
   const ShaderCacheKey k = ShaderCache::key(compiled.sub());
   // One store while enabled gives load something to find, so its refusal below is due to the
   // switch.
   ShaderCache::store(k, compiled.sub());
   ShaderCache::enabled = false;
   EXPECT_EQ(ShaderCache::key(compiled.sub()), ShaderCacheKey{});
   Stage loaded;
   EXPECT_FALSE(ShaderCache::load(k, loaded.sub()));
   // Another key would need a second file, so the single file found below proves that nothing was
   // written.
   ShaderCache::store(KeyOf({1}), compiled.sub());
   // The refused load is neither a hit nor a miss, and the one store is the one made while
   // enabled.
   EXPECT_EQ(Now(), (Counters{0, 0, 1, 0}));
   EXPECT_EQ(files().size(), 1u);
}

TEST_F(Cache, theKeyFollowsWhatDecidesTheOutput)
{
   Stage base;
   const ShaderCacheKey k = ShaderCache::key(base.sub());
   EXPECT_EQ(ShaderCache::key(base.sub()), k);
   // The stage's state and results are not part of it.
   FillResult(base.sub());
   // The key has to be known before a stage is compiled, so a result that entered it would make
   // the stored entry impossible to find again.
   EXPECT_EQ(ShaderCache::key(base.sub()), k);

   // Each change applies to a new Stage set up like base, so a key that differs can only come from
   // that one change.
   const struct { CChar8 *name; void (*change)(Stage &); } changes[] = {
      {"reflectOnly",   [](Stage &s) { s.shader->reflectOnly = true; }},
      {"api",           [](Stage &s) { s.group.api = 0; }},
      {"flags",         [](Stage &s) { s.group.flags = SHADER_COMPILER_ENTRY_AS_MAIN; }},
      {"model",         [](Stage &s) { s.shader->model = SM_6_2; }},
      {"stage",         [](Stage &s) { s.sub().stage = ST_VS; }},
      {"entry",         [](Stage &s) { s.sub().entry = "PS2"; }},
      {"source path",   [](Stage &s) { s.source->path = "Shaders/Blur2.hlsl"; }},
      {"source data",   [](Stage &s) { s.source->data[1] = 'B'; }},
      {"extra param",   [](Stage &s) { s.shader->extraParams.add({"FAST", "1"}); }},
      {"variant param", [](Stage &s) { s.shader->variantParams.add({"FAST", "1"}); }},
      {"tools",         [](Stage &s) { (void)s; ShaderCache::tools = "dxc[]|opt[=missing]x"; }},
   };
   const Str8 tools = ShaderCache::tools;
   for(const auto &c : changes)
   {
      Stage s;
      c.change(s);
      EXPECT_NE(ShaderCache::key(s.sub()), k) << c.name;
      // tools belongs to the cache and not to the Stage, so it is put back after each round;
      // otherwise later keys would differ because of it.
      ShaderCache::tools = tools;
   }
   // A define is not a variant: the same name and value in either list gives another key.
   Stage variant, extra;
   variant.shader->variantParams.add({"FAST", "1"});
   extra.shader->extraParams.add({"FAST", "1"});
   EXPECT_NE(ShaderCache::key(variant.sub()), ShaderCache::key(extra.sub()));
}

TEST_F(Cache, aSpecializationConstantsValueKeysOnlyOutsideVulkan)
{
   // Builds the key of a stage whose variant parameter SAMPLES has the given value, next to a
   // specialization constant that may or may not name that parameter.
   const auto keyWith = [](Byte api, CChar8 *value, CChar8 *specName) {
      Stage s;
      s.group.api = api;
      s.shader->variantParams.add({"SAMPLES", value});
      s.shader->specConsts.add({specName, 0, 0});
      return ShaderCache::key(s.sub());
   };
   // For api 2 the value is left out when a constant names the parameter, and samples matches
   // SAMPLES in spite of the case, so 4 and 8 share one key. Api 0 keeps the value in the key, and
   // so does api 2 when the constant is called OTHER.
   EXPECT_EQ(keyWith(2, "4", "samples"), keyWith(2, "8", "samples"));
   EXPECT_NE(keyWith(0, "4", "samples"), keyWith(0, "8", "samples"));
   EXPECT_NE(keyWith(2, "4", "OTHER"), keyWith(2, "8", "OTHER"));
}

// Every ".h" below the folder, however deep, enters the hash; other files do not.
TEST(ShaderCacheHeaders, oneByteOfAnyHeaderChangesEveryKey)
{
   Fixture::TempFolder shaders;
   Fixture::WriteSourceFile(shaders.path / "Common.h", "float4 Tint;");
   Fixture::WriteSourceFile(shaders.path / "Deep/Er/Light.h", "float Range;");
   Fixture::WriteSourceFile(shaders.path / "Blur.hlsl", "#include \"Common.h\"");
   Fixture::WriteSourceFile(shaders.path / "Notes.H", "upper case");
   const Str folder = Path(shaders.path.string());
   Int files = 0;
   const ShaderCacheKey before = ShaderCache::hashHeaders(folder, files);
   // Common.h and Light.h count; Notes.H does not, as the case of the extension matters.
   EXPECT_EQ(files, 2);

   Fixture::WriteSourceFile(shaders.path / "Blur.hlsl", "#include \"Light.h\"");
   Fixture::WriteSourceFile(shaders.path / "Notes.H", "changed");
   EXPECT_EQ(ShaderCache::hashHeaders(folder, files), before);
   // One letter changes and the length stays, so the hash must cover the contents and not only
   // names and sizes.
   Fixture::WriteSourceFile(shaders.path / "Deep/Er/Light.h", "float Rangf;");
   const ShaderCacheKey after = ShaderCache::hashHeaders(folder, files);
   EXPECT_FALSE(after == before);

   // Setup writes universeHash, so it has to be done with before the value is saved and replaced.
   ShaderCache::setup();
   const ShaderCacheKey saved = ShaderCache::universeHash;
   const Bool wasEnabled = ShaderCache::enabled;
   ShaderCache::enabled = true;
   Stage a, b;
   // A second entry gives a second key, which shows that the header hash reaches more than one
   // stage's key.
   b.sub().entry = "Other";
   ShaderCache::universeHash = before;
   const ShaderCacheKey a1 = ShaderCache::key(a.sub()), b1 = ShaderCache::key(b.sub());
   ShaderCache::universeHash = after;
   EXPECT_NE(ShaderCache::key(a.sub()), a1);
   EXPECT_NE(ShaderCache::key(b.sub()), b1);
   ShaderCache::universeHash = saved;
   ShaderCache::enabled = wasEnabled;

   Fixture::TempFolder empty;
   // A folder without headers and one that does not exist hash alike, and both leave the count at
   // 0.
   EXPECT_EQ(ShaderCache::hashHeaders(Path(empty.path.string()), files), ShaderCache::hashHeaders("no such folder", files));
   EXPECT_EQ(files, 0);
}

// Each of the seven sources feeds its path below the root, then its bytes or "missing".
TEST(ShaderCacheCompilerHash, pathsThenBytesOrMissing)
{
   Fixture::TempFolder root;
   const char *const sources[] = {
      "Engine/Source/Graphics/Shader/ShaderCompiler.cpp", "Engine/Source/Graphics/Shader/ShaderCompilers.cpp",
      "Engine/Source/Graphics/Shader/ShaderMain.cpp",     "Engine/Source/Graphics/Shader/ShaderCache.cpp",
      "Engine/Source/Graphics/Shader/ShaderCache.h",      "Engine/Source/Graphics/Shader/DxcDefaultTables.inc",
      "Engine/Source/Graphics/Shader/ShaderCompiler.h",
   };
   // Only the fourth source exists, so one run covers both the bytes and the missing case.
   Fixture::WriteSourceFile(root.path / sources[3], "cache source");
   XXH3_state_t state;
   // A state on the stack needs this initialisation before its first reset.
   XXH3_INITSTATE(&state);
   XXH3_128bits_reset(&state);
   for(const char *const source : sources)
   {
      // The path goes in with the root in front of it, so the same sources under another root give
      // another hash. Paths and data follow each other without a separator, in the order of the
      // array.
      const std::string path = root.path.string() + "/" + source;
      const std::string data = source == sources[3] ? "cache source" : "missing";
      XXH3_128bits_update(&state, path.data(), path.size());
      XXH3_128bits_update(&state, data.data(), data.size());
   }
   const XXH128_hash_t h = XXH3_128bits_digest(&state);
   ShaderCacheKey expected;
   for(int i = 0; i < 8; i++)
   {
      // The low half comes first, each half from its lowest byte: byte 0 of the key is the low 8
      // bits of low64 and byte 15 the top 8 bits of high64.
      expected.bytes[i]     = Byte(h.low64 >> (8 * i));
      expected.bytes[8 + i] = Byte(h.high64 >> (8 * i));
   }
   EXPECT_EQ(Text(ShaderCache::hashCompilerSources(Path(root.path.string())).text()), Text(expected.text()));
}

TEST(ShaderCacheTools, anIdentityIsSizeTimeAndDigest)
{
   Fixture::TempFolder folder;
   const std::string file = folder / "spirv-opt";
   Fixture::WriteSourceFile(file, "abc");
   DateTime t;
   t.year = 2024; t.month = 3; t.day = 5; t.hour = 7; t.minute = 8; t.second = 9;
   // Writing a file sets its time to now, so the time is fixed after each write to make the
   // identity predictable. The parts of the date are not zero-padded.
   ASSERT_TRUE(SetFileModifyTime(Path(file), t));
   const std::string abc = "sz=3;mt=2024-3-5T7:8:9;sha256=BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
   EXPECT_EQ(Text(ToolIdentity(Path(file))), abc);

   const std::string content = Text(ToolIdentity(Path(file)));
   // Length and time are the same as before, so only the digest can tell the two contents apart.
   Fixture::WriteSourceFile(file, "abd");
   ASSERT_TRUE(SetFileModifyTime(Path(file), t));
   EXPECT_NE(Text(ToolIdentity(Path(file))), abc) << "content";
   Fixture::WriteSourceFile(file, "abcd");
   ASSERT_TRUE(SetFileModifyTime(Path(file), t));
   EXPECT_THAT(Text(ToolIdentity(Path(file))), testing::StartsWith("sz=4;mt=2024-3-5T7:8:9;")) << "size";
   t.second = 10;
   ASSERT_TRUE(SetFileModifyTime(Path(file), t));
   EXPECT_THAT(Text(ToolIdentity(Path(file))), testing::StartsWith("sz=4;mt=2024-3-5T7:8:10;")) << "time";

   // An empty path, a file that is not there and a folder all give the same answer.
   for(const std::string &none : {std::string(), folder / "missing", folder.path.string()})
      EXPECT_EQ(Text(ToolIdentity(Path(none))), "missing") << none;
}

TEST(ShaderCacheTools, theOptimiserCountsOnlyWhileTheSdkHasIt)
{
   Fixture::TempFolder sdk;
   const std::string opt = sdk / "bin/spirv-opt";
   const std::string dxc = Text(FindDxcompiler());
   // Built before the environment changes and expected unchanged in each result, so only the opt
   // part may react to the SDK.
   const std::string dxcPart = "dxc[" + dxc + "=" + Text(ToolIdentity(Path(dxc))) + "]";

   setenv("VULKAN_SDK", sdk.path.c_str(), 1);
   EXPECT_EQ(Text(ShaderCache::toolIdentities()), dxcPart + "|opt[=missing]") << "no optimiser in the SDK";
   Fixture::WriteSourceFile(opt, "optimiser");
   EXPECT_EQ(Text(ShaderCache::toolIdentities()), dxcPart + "|opt[" + opt + "=" + Text(ToolIdentity(Path(opt))) + "]");
   // The file is still on disk, but without the variable nothing leads to it.
   unsetenv("VULKAN_SDK");
   EXPECT_EQ(Text(ShaderCache::toolIdentities()), dxcPart + "|opt[=missing]");
   // With an empty path dxcPart would read dxc[=missing], and the checks above could pass without
   // any compiler having been found.
   EXPECT_FALSE(dxc.empty()) << "the HLSL front end's file is known";
}

namespace {

// The set-up runs once per process: each case runs it in a child of its own, whose log lines go
// to standard error.
void SetUpAndReport(const char *switchValue, const fs::path &workFolder)
{
   // The environment, the current folder and the log hook have to be in place before setup, which
   // depends on the first two and reports through the third.
   if(switchValue) setenv("TG_SHADER_CACHE", switchValue, 1);
   else            unsetenv("TG_SHADER_CACHE");
   fs::current_path(workFolder);
   SetLogName("");
   // No line break is added because the log line brings its own, which the expected patterns rely
   // on.
   LogHook = [](const Str &line) { std::fprintf(stderr, "log: %s", ToUTF8(line).data()); };
   ShaderCache::setup();
   Stage s;
   const ShaderCacheKey k = ShaderCache::key(s.sub());
   std::fprintf(stderr, "enabled=%d key=%s folder=%d\n", ShaderCache::enabled, Text(k.text()).c_str(),
                int(fs::is_directory(".shader_cache")));
   // The parent expects an exit with code 0; returning from here instead would fail the death
   // test.
   std::exit(0);
}

} // namespace

TEST(ShaderCacheSetup, onlyTheTextZeroSwitchesTheCacheOff)
{
   Fixture::TempFolder folder;
   // Both hashes are logged as 32 hex digits even when the cache is off, so the disabled and the
   // enabled case share this pattern.
   const std::string fields = " universe_hash=([0-9A-F]{32}) compiler_hash=[0-9A-F]{32} tools=dxc\\[[^]]*\\]\\|opt\\[[^]]*\\]\n";
   EXPECT_EXIT(SetUpAndReport("0", folder.path), testing::ExitedWithCode(0),
               testing::AllOf(testing::ContainsRegex("log: \\[ShaderCache\\] disabled via TG_SHADER_CACHE=0" + fields),
                              HasSubstr("enabled=0 key=00000000000000000000000000000000 folder=0\n")));
   // The cast gives the list one element type; a bare nullptr beside string literals would not
   // deduce. Unset, empty, 00 and false all leave the cache on.
   for(const char *on : {static_cast<const char *>(nullptr), "", "00", "false"})
      EXPECT_EXIT(SetUpAndReport(on, folder.path), testing::ExitedWithCode(0),
                  testing::AllOf(testing::ContainsRegex("log: \\[ShaderCache\\] enabled \u2014 root=\\.shader_cache" + fields),
                                 testing::ContainsRegex("enabled=1 key=[0-9A-F]{32} folder=1\n"),
                                 testing::Not(HasSubstr("key=00000000000000000000000000000000"))))
         << (on ? on : "unset");
}

// Without shader headers in the checkout the folders below the current one are hashed, and with
// none anywhere the hash is that of no input.
TEST(ShaderCacheSetup, theUniverseFallsBackToTheCurrentFolder)
{
   Int files = 0;
   // Called for its count alone: if the checkout has headers, setup hashes those and the fallback
   // cannot be observed.
   ShaderCache::hashHeaders(ShaderSourceFolder(), files);
   if(files) GTEST_SKIP() << "the checkout has shader headers";
   const XXH128_hash_t none = XXH3_128bits(nullptr, 0);
   ShaderCacheKey empty;
   for(int i = 0; i < 8; i++)
   {
      empty.bytes[i]     = Byte(none.low64 >> (8 * i));
      empty.bytes[8 + i] = Byte(none.high64 >> (8 * i));
   }
   // bare holds no headers, while the other two hold one each, below Engine/Source/Shaders and
   // below Source/Shaders. A hash other than that of no input proves that the header was found
   // there.
   Fixture::TempFolder bare, engine, source;
   Fixture::WriteSourceFile(engine.path / "Engine/Source/Shaders/A.h", "a");
   Fixture::WriteSourceFile(source.path / "Source/Shaders/A.h", "a");
   EXPECT_EXIT(SetUpAndReport("1", bare.path), testing::ExitedWithCode(0), HasSubstr(" universe_hash=" + Text(empty.text()) + " "));
   EXPECT_EXIT(SetUpAndReport("1", engine.path), testing::ExitedWithCode(0),
               testing::Not(HasSubstr(" universe_hash=" + Text(empty.text()) + " ")));
   EXPECT_EXIT(SetUpAndReport("1", source.path), testing::ExitedWithCode(0),
               testing::Not(HasSubstr(" universe_hash=" + Text(empty.text()) + " ")));
}
