// Compiled shader files: what a load links into the maps, what it refuses, what is fatal, and lookups.
#include "Graphics/Shader/ShaderFile.h"

#include "Application/Seams.h"
#include "File/DataPath.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"

#include "Engine/File/PakFixture.h"
#include "Engine/Graphics/Display/FatalText.h"
#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Shader/ShaderFileFixture.h"
#include "Engine/TempFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace TG {
namespace {

using Spec = Fixture::ShaderFileSpec;
using testing::HasSubstr;

// Files go to a fresh data folder as "Shader\Vulkan\<name>", where File::read finds them.
struct ShaderFileTest : testing::Test {
   Fixture::TempFolder folder;
   // Taken when the fixture is constructed, so it still holds the path from before SetUp changes
   // it.
   Str previous = GetDataPath();

   Byte previousMode = CACHE_FAIL_NULL;

   // A failed load gives null here, whatever another test's require of a missing file left.
   void SetUp() override
   {
      SetDataPath(Str(folder.path.string().c_str()));
      Fixture::FatalTextToStderr();
      ShaderFileCache.lockMain();
      previousMode = ShaderFileCache.mode;
      ShaderFileCache.mode = CACHE_FAIL_NULL;
      ShaderFileCache.unlockMain();
   }
   // Undoes the process-wide settings. InitLogging is cleared here and not in the tests, so a test
   // that returns early from a failed ASSERT cannot leave tracing on for the next one.
   void TearDown() override
   {
      SetDataPath(previous);
      InitLogging = false;
      ShaderFileCache.lockMain();
      ShaderFileCache.mode = previousMode;
      ShaderFileCache.unlockMain();
   }

   // Writes the file where a load of the bare name looks for it and returns its bytes, which tests
   // use for sizes and for cutting the file short.
   std::vector<std::uint8_t> put(const std::string &name, const Spec &spec)
   {
      std::filesystem::create_directories(folder.path / "Shader" / "Vulkan");
      return spec.write((folder.path / "Shader" / "Vulkan" / name).string());
   }
   // Rewrites the file on each call, so one name such as "Bad" can serve many specs in turn.
   Bool load(ShaderFile &file, const std::string &name, const Spec &spec)
   {
      put(name, spec);
      return file.load(Str(name.c_str()));
   }
};

// A 16-byte buffer with one 4-byte constant at offset 0 on both the CPU and GPU side. Slot 255
// means the buffer has no fixed slot.
Spec::Buffer OneFloatBuffer(const std::string &buffer, const std::string &constant, std::uint8_t slot = 255)
{
   Spec::Buffer b{buffer, 16, slot, {}};
   b.constants.push_back({constant, 4, 4, 0, {{0, 0, 4}}, 0, 0, {}});
   return b;
}

// A file with two graphics techniques (one without vertex or pixel stage) and one compute technique.
Spec Techniques(const std::string &prefix)
{
   Spec s;
   // Buffer and constant names land in maps that outlive the ShaderFile, and meeting a name again
   // with another size or slot is fatal. The prefix gives each test names of its own.
   s.buffers.push_back(OneFloatBuffer(prefix + "Buf", prefix + "Value"));
   // Tables 0 and 3 get one program each and the rest stay empty, so the references to program 0
   // made by HullOnly (stage 1) and by Blur point at nothing.
   s.code[0] = {{1, 2, 3, 4}};
   s.code[3] = {{5, 6, 7, 8}};
   Spec::Technique draw{"Draw", {}, {0}, {{1, -2}}};
   draw.stages[0].code = 0;
   draw.stages[3].code = 0;
   Spec::Technique hullOnly{"HullOnly", {}, {}, {}};
   // Loading accepts this reference; the lookup is what reports it as out of range.
   hullOnly.stages[1].code = 0;
   s.techniques = {draw, hullOnly};
   s.computes = {{"Blur", 0, 0, 0, 0, {0}, {{3, 4}}}};
   return s;
}

TEST_F(ShaderFileTest, loadsBuffersConstantsReplicatedArraysAndDefaults)
{
   Spec s;
   Spec::Buffer b{"LoadArrBuf", 80, 255, {}};
   // Four elements 12 bytes wide on the CPU and 16 apart on the GPU: cpuSize is 4 * 12 = 48 and
   // gpuSize is 3 * 16 + 12 = 60, as the last element has no padding. That ends before offset 64,
   // where LoadDef begins.
   Spec::Constant array{"LoadArr", 48, 60, 4, {{0, 0, 12}}, 16, 12, {}};
   Spec::Constant withDefault{"LoadDef", 4, 4, 0, {{0, 64, 4}}, 0, 0, {0, 0, 128, 63}}; // 1.0f
   b.constants = {array, withDefault};
   s.buffers = {b};
   s.images = {"LoadImg"};
   s.rwImages = {"LoadRW"};
   // Slots 15 for buffers and 31 for both kinds of image are the highest allowed; the death test
   // below shows 16 and 32 being fatal.
   s.bufferSets = {{{15, 0}}};
   s.imageSets = {{{31, 0}}};
   s.rwImageSets = {{{31, 0}}};
   ShaderFile file;
   ASSERT_TRUE(load(file, "Arrays", s));

   ShaderBuffer *const buffer = FindShaderBuffer("LoadArrBuf");
   ShaderParam *const p = FindShaderParam("LoadArr");
   ASSERT_TRUE(buffer && p);
   EXPECT_EQ(buffer->size, 80);
   // The single entry of the file repeated per element: element i adds i * 12 to the CPU offset
   // and i * 16 to the GPU offset, so element 3 gives 36 and 48.
   const Spec::Translation expected[] = {{0, 0, 12}, {12, 16, 12}, {24, 32, 12}, {36, 48, 12}};
   ASSERT_EQ(p->translation.elms(), 4);
   for(Int i = 0; i < 4; i++)
   {
      EXPECT_EQ(p->translation[i].cpuOffset, expected[i].cpuOffset);
      EXPECT_EQ(p->translation[i].gpuOffset, expected[i].gpuOffset);
      EXPECT_EQ(p->translation[i].size, expected[i].size);
   }
   // A constant has no storage of its own. It points into its buffer's data and at the buffer's
   // changed flag, so setting one constant marks the whole buffer.
   EXPECT_EQ(p->data, buffer->data);
   EXPECT_EQ(p->changed, &buffer->changed);

   ShaderParam *const d = FindShaderParam("LoadDef");
   ASSERT_TRUE(d);
   // The 64 moves from the entry into the data pointer, so pointer plus entry offset still reaches
   // byte 64 of the buffer.
   EXPECT_EQ(d->data, buffer->data + 64);       // rebased on its first GPU offset
   EXPECT_EQ(d->translation[0].gpuOffset, 0);
   Flt value = 0;
   // The default is already in the buffer after the load: bytes 0, 0, 128, 63 are 0x3F800000 in
   // little-endian order.
   std::memcpy(&value, d->data, 4);
   EXPECT_EQ(value, 1.0f);

   ASSERT_EQ(file.bufferLinks.elms(), 1);
   EXPECT_EQ(file.bufferLinks[0][0].slot, 15);
   EXPECT_EQ(file.bufferLinks[0][0].buffer, buffer);
   EXPECT_EQ(file.imageLinks[0][0].image, FindShaderImage("LoadImg"));
   EXPECT_EQ(file.rwImageLinks[0][0].image, FindShaderRWImage("LoadRW"));

   // A second file naming the same buffer and constant alike shares them.
   ShaderFile again;
   ASSERT_TRUE(load(again, "Arrays2", s));
   EXPECT_EQ(again.bufferLinks[0][0].buffer, buffer);
}

TEST_F(ShaderFileTest, refusesBadHeadersShortFilesAndUnsafeLayouts)
{
   struct Case { CChar8 *what; void (*breakIt)(Spec &); };
   // Each case breaks one field of a file that otherwise loads. With a 16-byte buffer and a 4-byte
   // value, the GPU range ends at 14 + 4 = 18 and the CPU range at 2 + 4 = 6. In the default case
   // the entry itself fits (12 + 4 = 16), but 8 default bytes from offset 12 reach 20. In the
   // replication case 0x10000000 * 0xFFFF needs 44 bits, so 32-bit arithmetic would wrap to a
   // smaller number. The last size is one byte over the limit.
   const Case cases[] = {
      {"magic",                 [](Spec &s) { s.magic = "SHDX"; }},
      {"format 3",              [](Spec &s) { s.format = 3; }},
      {"spec flag 2",           [](Spec &s) { s.specConstants = 2; }},
      {"GPU range past buffer", [](Spec &s) { s.buffers[0].constants[0].translation = {{0, 14, 4}}; }},
      {"CPU range past value",  [](Spec &s) { s.buffers[0].constants[0].translation = {{2, 0, 4}}; }},
      {"default past buffer",   [](Spec &s) { auto &c = s.buffers[0].constants[0]; c.translation = {{0, 12, 4}}; c.gpuSize = 8; c.defaults.assign(8, 1); }},
      {"replication overflow",  [](Spec &s) { auto &c = s.buffers[0].constants[0]; c.elements = 0x10000000; c.gpuStride = 0xFFFF; }},
      {"fixed slot 64",         [](Spec &s) { s.buffers[0].slot = 64; }},
      {"buffer past 1 MiB",     [](Spec &s) { s.buffers[0].size = (1u << 20) + 1; }},
   };
   Int n = 0;
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      // Names of its own keep each case down to its broken field, since a clash with an earlier
      // case's buffer would be fatal rather than a refusal.
      Spec s = Techniques("Refuse" + std::to_string(n++));
      c.breakIt(s);
      ShaderFile file;
      EXPECT_FALSE(load(file, "Bad", s));
   }

   // Every cut of a good file is a short read, refused without a crash.
   const std::vector<std::uint8_t> whole = put("Whole", Techniques("Cut"));
   // Runs from an empty file to one byte short; the full length is left out because it would load.
   for(size_t size = 0; size < whole.size(); size++)
   {
      // The temporary stream closes at the end of the statement, so the shortened file is complete
      // on disk before the load opens it.
      std::ofstream(folder / "Shader/Vulkan/Cut", std::ios::binary).write(reinterpret_cast<const char *>(whole.data()), std::streamsize(size));
      ShaderFile file;
      EXPECT_FALSE(file.load("Cut")) << size;
   }
}

// An array constant whose elements carry no entries: its list is empty at once, and an element
// count larger than the buffer is refused before anything loops over it. The 30 bytes are a
// fuzzer's find: one constant of 3,879,660,294 elements with no entries each.
TEST_F(ShaderFileTest, arraysWithoutEntriesAreEmptyAndCountsPastTheBufferAreRefused)
{
   Spec s;
   Spec::Buffer b{"EmptyArrBuf", 16, 255, {}};
   // Four elements with strides but no entry to repeat. The element count is held against the
   // buffer's size in bytes, and 4 is within 16.
   b.constants = {{"EmptyArr", 48, 0, 4, {}, 16, 12, {}}};
   s.buffers = {b};
   ShaderFile file;
   ASSERT_TRUE(load(file, "EmptyArrays", s));
   ShaderParam *const p = FindShaderParam("EmptyArr");
   ASSERT_TRUE(p);
   EXPECT_EQ(p->translation.elms(), 0);
   // With no entry there is no first GPU offset to rebase on, so the constant points at the start
   // of the buffer.
   EXPECT_EQ(p->data, FindShaderBuffer("EmptyArrBuf")->data);

   // The buffer keeps its name, size and slot, so only the element count can be the cause of the
   // refusal.
   b.constants = {{"EmptyArrWide", 48, 0, 17, {}, 16, 12, {}}}; // 17 elements in 16 bytes
   s.buffers = {b};
   ShaderFile wide;
   EXPECT_FALSE(load(wide, "EmptyArraysWide", s));

   const std::uint8_t stall[] = {0x53, 0x48, 0x44, 0x52, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xe7,
                                 0x00, 0x6e, 0xb3, 0xe4, 0x53, 0x06, 0xeb, 0x3e, 0xe7, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
   std::filesystem::create_directories(folder.path / "Shader" / "Vulkan");
   std::ofstream(folder / "Shader/Vulkan/Stall", std::ios::binary).write(reinterpret_cast<const char *>(stall), sizeof(stall));
   ShaderFile stalled;
   EXPECT_FALSE(stalled.load("Stall"));
}

TEST_F(ShaderFileTest, failedLoadTraceLineUnderInitLogging)
{
   Spec s = Techniques("Trace");
   s.format = 3;
   // The bytes are kept because the trace line reports the size of the file.
   const auto bytes = put("Trace", s);
   Fixture::LogLines log;
   ShaderFile file;
   EXPECT_FALSE(file.load("Trace"));
   EXPECT_EQ(log.count("ShaderFile.load"), 0u);  // silent without the switch

   InitLogging = true;
   EXPECT_FALSE(file.load("Trace"));
   // The file opens and is complete, so opened and ok are both 1 although the load fails: what is
   // refused is its format number.
   EXPECT_TRUE(log.has(Fixture::Cat("ShaderFile.load(\"Shader\\Vulkan\\Trace\") failed: opened=1 size=", bytes.size(), " ok=1 in_paks=0")))
      << log.starting("ShaderFile.load");
   // A file that never opened has no size or ok field in its line.
   EXPECT_FALSE(file.load("Missing"));
   EXPECT_TRUE(log.has("ShaderFile.load(\"Shader\\Vulkan\\Missing\") failed: opened=0 in_paks=0"));
}

TEST_F(ShaderFileTest, loadsThroughTheCacheFromDiskAndFromAPak)
{
   put("CacheDisk", Techniques("CacheDisk"));
   auto *const disk = static_cast<ShaderFile *>(ShaderFileCache.get(u"CacheDisk"));
   ASSERT_TRUE(disk);
   ASSERT_EQ(disk->shaders.elms(), 2);
   EXPECT_STREQ(disk->shaders[0].name.data(), "Draw");

   // A pak's file, and the trace line of one that fails from it.
   Spec bad = Techniques("CachePakBad");
   bad.specConstants = 2;
   // Both files are written at the folder's root under other names, not below Shader/Vulkan, so
   // only the pak can supply them to a load.
   const auto good = Techniques("CachePak").write(folder / "good.bin");
   const auto broken = bad.write(folder / "bad.bin");
   const std::string pak = folder / "shaders.pak";
   // Pak names use forward slashes while the loader asks with backslashes, as its trace line
   // shows; the two have to match all the same.
   Fixture::WriteBytes(pak, Fixture::BuildPak({Fixture::FileItem("Shader/Vulkan/CachePak", good), Fixture::FileItem("Shader/Vulkan/CachePakBad", broken)}));
   ASSERT_TRUE(Paks.add(Str(pak.c_str())));
   auto *const fromPak = static_cast<ShaderFile *>(ShaderFileCache.get(u"CachePak"));
   ASSERT_TRUE(fromPak);
   ASSERT_EQ(fromPak->shaders.elms(), 2);
   EXPECT_STREQ(fromPak->shaders[0].name.data(), "Draw");

   InitLogging = true;
   Fixture::LogLines log;
   // A failed load comes back as null because SetUp put the cache in CACHE_FAIL_NULL mode.
   EXPECT_FALSE(ShaderFileCache.get(u"CachePakBad"));
   // A file from a pak adds the pak's path, the size of its data and the result of opening it
   // again to the line.
   EXPECT_TRUE(log.has(Fixture::Cat("ShaderFile.load(\"Shader\\Vulkan\\CachePakBad\") failed: opened=1 size=", broken.size(),
                                    " ok=1 in_paks=1 pak=\"", pak, "\" data_size=", broken.size(), " reopen=1")))
      << log.starting("ShaderFile.load");
   // Paks is shared by all tests, so the pak is dropped before its folder goes away and before
   // later tests look for files.
   Paks.del();
}

TEST_F(ShaderFileTest, lookupsValidateAndWarn)
{
   put("Lookups", Techniques("Lookups"));
   auto *const file = static_cast<ShaderFile *>(ShaderFileCache.get(u"Lookups"));
   ASSERT_TRUE(file);
   ASSERT_EQ(file->shaders.elms(), 2);
   const Shader &draw = file->shaders[0];
   // The stage points at the file's own set, so the Shader is usable only while that ShaderFile is
   // alive and its links stay in place.
   EXPECT_EQ(draw.stage[0].bufferLinks, &file->bufferLinks[0]); // a view, not a copy
   ASSERT_EQ(draw.buffers.elms(), 1);
   EXPECT_EQ(draw.buffers[0], FindShaderBuffer("LookupsBuf"));
   ASSERT_EQ(draw.spec.elms(), 1);
   EXPECT_EQ(draw.spec[0].value, -2);

   // Without a device no stage is patched, so no technique validates (the GPU tests find them).
   Fixture::LogLines log;
   // find() reports nothing on a miss and get() warns, except for an empty name, which get() turns
   // down silently. The log must therefore still be empty after these three calls.
   EXPECT_FALSE(file->find("Draw"));
   EXPECT_FALSE(file->find("Dra"));
   EXPECT_FALSE(file->get(""));
   EXPECT_TRUE(log.all().empty());
   // The reason in brackets tells how far the lookup came: Draw has its programs but they cannot
   // be patched, Nope is no technique at all, and HullOnly refers to an empty code table.
   EXPECT_FALSE(file->get("Draw"));
   EXPECT_TRUE(log.has("Warning: Shader \"Draw\" not found in \"Lookups\", skipping (Stage could not be patched.)"));
   EXPECT_FALSE(file->get("Nope"));
   EXPECT_TRUE(log.has("Warning: Shader \"Nope\" not found in \"Lookups\", skipping (Technique not found in shader.)"));
   EXPECT_FALSE(file->get("HullOnly"));       // its stage is not in the file
   EXPECT_TRUE(log.has("Warning: Shader \"HullOnly\" not found in \"Lookups\", skipping (Stage index out of range.)"));
   // Asked again, as every frame and material asks: the log keeps its one line per name.
   for(Int i = 0; i < 3; i++) { EXPECT_FALSE(file->get("Nope")); EXPECT_FALSE(file->get("Draw")); EXPECT_FALSE(file->get("HullOnly")); }
   // The closing quote in the searched text keeps "Nope" from also counting a longer name such as
   // "NopeX".
   EXPECT_EQ(log.count("Warning: Shader \"Nope\" "), 1u);
   EXPECT_EQ(log.count("Warning: Shader "), 3u);
   // Names that sort before, between and after those already logged, prefixes and names that
   // differ only by case: each is its own miss, logged once however often and in whatever order asked.
   CChar8 *const more[] = {"nope", "Zeta", "Alpha", "Nop", "NopeX", "HULLONLY", "A", "Zeta", "nope", "Alpha", "Dra"};
   // The list has 11 entries but 8 different names. "Dra" was asked for earlier only through
   // find(), which logs nothing, so it still counts as a first miss here.
   for(Int round = 0; round < 2; round++)
      for(CChar8 *name : more) EXPECT_FALSE(file->get(name)) << name;
   for(CChar8 *name : {"nope", "Zeta", "Alpha", "Nop", "NopeX", "HULLONLY", "A", "Dra", "Nope", "Draw", "HullOnly"})
      EXPECT_EQ(log.count(std::string("Warning: Shader \"") + name + "\" "), 1u) << name;
   // The 8 new names and the 3 logged before them.
   EXPECT_EQ(log.count("Warning: Shader "), 11u);

   Str message;
   // The compute lookup hands its reason back through the message pointer, so a caller can decide
   // what to do with it.
   EXPECT_FALSE(file->computeFind("Missing", &message));
   EXPECT_STREQ(Str8(message).data(), "Technique not found in shader.");
   EXPECT_FALSE(file->computeFind("Blur", &message)); // its stage is not in the file
   EXPECT_STREQ(Str8(message).data(), "Stage index out of range.");
   EXPECT_FALSE(file->computeFindSilent("Blur"));
}

TEST_F(ShaderFileTest, loadsRunBesideADrawingThreadThatHoldsGpuLock)
{
   // Fixed slots make each load bind under GpuLock, while the drawer holds it and looks constants up.
   for(Int i = 0; i < 2; i++)
      put("Thread" + std::to_string(i), Techniques("Thread" + std::to_string(i)));
   // Both loaders read this file after their own, so the same buffer and constant names are
   // entered from two threads at once.
   Spec fixed = Techniques("ThreadFixed");
   fixed.buffers[0].slot = 9;
   put("ThreadFixed", fixed);
   // The files are all written before any thread starts, so the threads only read from disk.
   std::atomic<bool> done{false};
   std::thread drawer([&] {
      while(!done)
      {
         // Held for one lookup and released at the end of each pass, which lets the loaders in. If
         // a load took GpuLock and the lookup's own lock in the opposite order, the threads would
         // block each other and the test would hang instead of failing.
         const ScopedSyncLock gpu(D.GpuLock);
         FindShaderParam("Thread0Value");
      }
   });
   // Plain Bools are enough: each thread writes its own element and the test reads them only after
   // both joins.
   Bool loaded[2] = {};
   std::thread a([&] { ShaderFile f; loaded[0] = f.load("Thread0") && f.load("ThreadFixed"); });
   std::thread b([&] { ShaderFile f; loaded[1] = f.load("Thread1") && f.load("ThreadFixed"); });
   a.join();
   b.join();
   // Set after both loaders have finished, so the drawer runs beside them for their whole time;
   // without it the last join would never return.
   done = true;
   drawer.join();
   EXPECT_TRUE(loaded[0] && loaded[1]);
}

using ShaderFileDeathTest = ShaderFileTest;

TEST_F(ShaderFileDeathTest, inconsistentFilesAndOutOfRangeIndexesAreFatal)
{
   // In this style the child process runs the test binary afresh instead of continuing from a
   // fork, which matters in a program that also starts threads.
   GTEST_FLAG_SET(death_test_style, "threadsafe");
   // The ShaderFile is gone when the lambda returns, so a clash between two calls comes from what
   // the maps kept, not from a file still loaded.
   const auto loads = [&](const std::string &name, const Spec &s) { ShaderFile file; return load(file, name, s); };
   {
      Spec first;
      first.buffers = {OneFloatBuffer("DeathFrame", "DeathFrameValue")};
      Spec second = first;
      second.buffers[0].size = 32;
      // Both loads belong inside the statement: they run in the child process, so the parent's
      // maps never see DeathFrame.
      EXPECT_DEATH({ loads("First", first); loads("Second", second); },
                   HasSubstr("Shader Param \"DeathFrame\"\nfrom Shader File \"Second\"\nAlready exists in Shader Constants Map"));
   }
   {
      Spec first;
      first.buffers = {OneFloatBuffer("DeathSlot", "DeathSlotValue", 255)};
      Spec second = first;
      // The first file leaves the slot open (255) and the second demands 3; the name and size
      // agree, so the slot alone makes the clash.
      second.buffers[0].slot = 3;
      EXPECT_DEATH({ loads("First", first); loads("Second", second); }, HasSubstr("ShaderBuffer was expected to be bound at slot 3"));
   }
   struct Case { CChar8 *what; void (*breakIt)(Spec &); const char *text; };
   // Each case moves one index just out of range. Slots go one past the highest allowed. Set index
   // 1 and buffer index 1 fail because there is one set and one buffer, and index 0 fails for
   // images because the default lists are empty. Unlike the refusals above, these end the process,
   // and the text names the check that stopped it.
   const Case cases[] = {
      {"buffer slot 16", [](Spec &s) { s.bufferSets = {{{16, 0}}}; },
       "Buffer index: 16, is too big\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1117"},
      {"buffer index",   [](Spec &s) { s.bufferSets = {{{0, 1}}}; }, "Invalid ShaderBuffer index\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1049"},
      {"image slot 32",  [](Spec &s) { s.images = {"DeathImg"}; s.imageSets = {{{32, 0}}}; },
       "Image index: 32, is too big\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1122"},
      {"image index",    [](Spec &s) { s.imageSets = {{{0, 0}}}; }, "Invalid ShaderImage index\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1050"},
      {"RW slot 32",     [](Spec &s) { s.rwImages = {"DeathRW"}; s.rwImageSets = {{{32, 0}}}; },
       "RW Image index: 32, is too big\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1127"},
      {"RW index",       [](Spec &s) { s.rwImageSets = {{{0, 0}}}; }, "Invalid ShaderRWImage index\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1051"},
      {"set index",      [](Spec &s) { s.techniques[0].stages[2].bufferSet = 1; },
       "Buffer Bind Index out of range\nFile: \"Engine/Source/Graphics/Vulkan\"\nLine: 11868"},
      {"image set",      [](Spec &s) { s.techniques[0].stages[0].imageSet = 1; },
       "Image Bind Index out of range\nFile: \"Engine/Source/Graphics/Vulkan\"\nLine: 11869"},
      {"buffer list",    [](Spec &s) { s.techniques[0].buffers = {1}; }, "Invalid ShaderBuffer index\nFile: \"Engine/Source/Graphics/Vulkan\"\nLine: 11460"},
      {"compute set",    [](Spec &s) { s.computes[0].rwImageSet = 1; },
       "RW Image Bind Index out of range\nFile: \"Engine/Source/Graphics/Vulkan\"\nLine: 12456"},
   };
   for(const Case &c : cases)
   {
      SCOPED_TRACE(c.what);
      // All cases can share the Death names, since each load happens in a child process of its
      // own.
      Spec s = Techniques("Death");
      c.breakIt(s);
      EXPECT_DEATH(loads("Fatal", s), HasSubstr(c.text));
   }
   // These two checks need no file: the first argument is already out of range at 256, the second
   // at 65536.
   EXPECT_DEATH(ConstantIndex{}.set(256, 0), HasSubstr("Constant index out of range\nFile: \"Engine/Source/Graphics/Shader\"\nLine: 1113"));
   EXPECT_DEATH(ConstantIndex{}.set(0, 65536), HasSubstr("Constant index out of range"));
}

} // namespace
} // namespace TG
