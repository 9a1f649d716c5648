// Pipeline state records, their hashes and the two pipeline files, checked against the files and
// hashes that tools/make_pso_fixtures.py writes from the layouts with a hash of its own.
#include "File/File.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Graphics/Gpu/PipelineStats.h"
#include "Graphics/Gpu/PipelineWorker.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Platform/Platform.h"

#include "Engine/Graphics/Display/LogLines.h"
#include "Engine/Graphics/Display/SpirvModules.h"
#include "Engine/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace TG {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// Shares its name with the namespace of the test helpers. In Fixture::LogLines the name before ::
// is looked up only among namespaces, types and templates, so this function does not hide it.
std::string Fixture(const std::string &name) { return std::string(PSO_FIXTURES) + "/" + name; }

// A file that cannot be opened gives an empty vector and no error, so a caller that depends on the
// contents has to check the size or compare the bytes.
Bytes ReadBytes(const std::string &path)
{
   std::ifstream in(path, std::ios::binary);
   return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string &path, const Bytes &bytes)
{
   // The stream is a temporary and closes at the end of the statement, so the whole file is on
   // disk before the next line reads it.
   std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

// Overwrites four bytes in the host's byte order; at + 4 must not go past the end of b.
void PutU32(Bytes &b, size_t at, UInt v) { std::memcpy(b.data() + at, &v, 4); }

// The identity the maker wrote its warm fixture for, reported as the physical device's.
VkPsoDeviceIdentity MakerIdentity()
{
   // These values must equal the ones stored in golden.warm, or the load rejects it as another
   // device's file. The UUID runs from 0x30 to 0x3F, so each byte is different and a shifted copy
   // would be noticed.
   VkPsoDeviceIdentity d;
   d.vendorID = 0x10005;
   d.deviceID = 0xBEEF;
   d.driverVersion = 0x5A5A0001;
   d.apiVersion = 0x00403000;
   for(Int i = 0; i < 16; i++) d.pipelineCacheUUID[i] = Byte(0x30 + i);
   return d;
}

// Takes the place of the physical device query. The identity is static because the Vulkan callback
// has no parameter for state of its own; tests edit it to act as another device or driver.
struct FakeDevice {
   static inline VkPsoDeviceIdentity identity;
   static void VKAPI_CALL Properties(VkPhysicalDevice, VkPhysicalDeviceProperties2 *p)
   {
      // Clears only the inner structure, so the sType and pNext of the caller's structure stay as
      // they are.
      p->properties = {};
      p->properties.vendorID = identity.vendorID;
      p->properties.deviceID = identity.deviceID;
      p->properties.driverVersion = identity.driverVersion;
      p->properties.apiVersion = identity.apiVersion;
      std::memcpy(p->properties.pipelineCacheUUID, identity.pipelineCacheUUID, 16);
   }
};

// Puts the global lists, flags and counters back to an empty start. Loops call it between cases
// too, so that a counter of 1 belongs to the current case alone. It does not touch the switches or
// the device.
void ClearProfileLists()
{
   VkPsoWarmStates.clear();
   VkPsoManifestRecords.clear();
   VkPsoExportRecords.clear();
   VkPsoPendingManifest.clear();
   VkPsoAliases.clear();
   // Starts at 1 because a load that finds a broken merge target sets it to 0, and that would turn
   // off exports in later tests.
   VkPsoExportAllowed = 1;
   VkPsoManifestLoaded = false;
   VkPsoHoldNonCritical = false;
   VkPsoStats = {};
}

// The profile code keeps its state in globals, so this fixture saves the switches, the device
// query, the device handle and the frame number, sets known values and restores them afterwards.
// Each test also gets a folder of its own to write in.
class PsoProfile : public testing::Test {
protected:
   Fixture::TempFolder      folder;
   VkPsoProfileSwitchValues switches;
   PFN_vkGetPhysicalDeviceProperties2 properties = nullptr;
   VkPhysicalDevice physical = VK_NULL_HANDLE;
   Int frame = 0;

   void SetUp() override
   {
      // Copied before the lines below change VkPsoSwitches, since TearDown writes this copy back.
      switches = VkPsoProfileSwitches();
      properties = VkDeviceQueries.properties;
      physical = VkPhysicalDeviceHandle;
      frame = VkFrameNumber;
      // Set again for each test, because several of them edit the shared identity.
      FakeDevice::identity = MakerIdentity();
      VkDeviceQueries.properties = &FakeDevice::Properties;
      VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(uintptr_t(1)); // only the faked query reads it
      VkPsoSwitches.warm = true;
      VkPsoSwitches.warmSelfTest = VkPsoSwitches.manifestSelfTest = false;
      VkPsoSwitches.manifestOn = true;
      // With no explicit path the manifest load falls back to its default file; tests that need a
      // certain file set this and manifestPath together.
      VkPsoSwitches.manifestExplicit = false;
      VkPsoSwitches.exportPath = Str();
      VkPsoSwitches.criticalFrames = 120;
      ClearProfileLists();
   }
   void TearDown() override
   {
      ClearProfileLists();
      VkPsoSwitches = switches;
      VkDeviceQueries.properties = properties;
      VkPhysicalDeviceHandle = physical;
      VkFrameNumber = frame;
   }
   std::string path(const std::string &name)const { return folder / name; }
};

Str S(const std::string &s) { return Str(s.c_str()); }

// The smallest state that passes VkPsoState::valid. The id goes into both halves of the identity,
// as id and id + 1, so different ids make different states, and swapped halves would not compare
// equal.
VkPsoState ColourState(ULong id = 7, UInt format = 37)
{
   VkPsoState s;
   s.identity = {id, id + 1};
   s.topology = 3;
   s.colorCount = 1;
   s.colorFormats[0] = format;
   return s;
}

// critical belongs to the record and flags to its state. Two records that differ only in critical
// are merged when added to a list, while different flags keep them apart.
VkPsoRecord Record(CChar8 *file, CChar8 *technique, ULong id, Byte critical = 0, UInt flags = 0)
{
   VkPsoRecord r;
   r.file = file;
   r.technique = technique;
   r.critical = critical;
   r.state = ColourState(id);
   r.state.flags = flags;
   return r;
}

// ---------------------------------------------------------------------------------------------
// Hashes

TEST(PsoHash, plainBytesPathMatchesTheSecondImplementation)
{
   std::ifstream table(Fixture("spirv_hashes.txt"));
   std::string name;
   int rows = 0;
   // Each row has a name, a size in bytes and the two hash halves in hexadecimal. The loop ends at
   // the first failed read, so a missing table would simply give no rows; the count after the loop
   // catches that.
   for(size_t bytes; table >> name >> bytes;)
   {
      std::string lo, hi;
      table >> lo >> hi;
      const Bytes data = ReadBytes(Fixture("spirv_" + name + ".bin"));
      // Guards against a missing or cut fixture, which would otherwise show up only as a puzzling
      // hash difference.
      ASSERT_EQ(data.size(), bytes) << name;
      const VkPsoHash128 h = VkSpirvHash(data.data(), Int(data.size()));
      EXPECT_EQ(h.lo, std::stoull(lo, nullptr, 16)) << name;
      EXPECT_EQ(h.hi, std::stoull(hi, nullptr, 16)) << name;
      rows++;
   }
   EXPECT_EQ(rows, 3);                     // 19 bytes, 21 bytes, another magic
}

// The marks between @ signs are filled in by Stage. The variable is named PsoHashFrame because the
// key hash tests register a buffer under that name.
constexpr CChar8 PixelStage[] = R"(
OpCapability Shader
OpMemoryModel Logical GLSL450
OpEntryPoint Fragment %main "main" %out
OpExecutionMode %main OriginUpperLeft
OpName %Frame "PsoHashFrame"
OpName %c "colour"
OpDecorate %out Location 0
OpDecorate %FrameT Block
OpMemberDecorate %FrameT 0 Offset 0
@MEMBER@
OpDecorate %Frame DescriptorSet @SET@
OpDecorate %Frame Binding @BINDING@
@RELAXED@
%void = OpTypeVoid
%fn = OpTypeFunction %void
%float = OpTypeFloat 32
%v4 = OpTypeVector %float 4
%FrameT = OpTypeStruct %v4
%ptrU = OpTypePointer Uniform %FrameT
%Frame = OpVariable %ptrU Uniform
%ptrOut = OpTypePointer Output %v4
%out = OpVariable %ptrOut Output
%int = OpTypeInt 32 1
%zero = OpConstant %int 0
%ptrV = OpTypePointer Uniform %v4
%main = OpFunction %void None %fn
%e = OpLabel
%p = OpAccessChain %ptrV %Frame %zero
%c = OpLoad %v4 %p
OpStore %out %c
OpReturn
OpFunctionEnd
)";

// Ids are numbered by first use: the names come first so that every variant numbers them alike.
Fixture::Words Stage(const std::string &binding = "9", const std::string &set = "0", bool relaxed = true)
{
   // Each mark is replaced once, at its first place. All four must be in the text: a missing one
   // makes find return npos, and replace then throws.
   std::string text = PixelStage;
   const auto put = [&](const std::string &mark, const std::string &with) { text.replace(text.find(mark), mark.size(), with); };
   put("@BINDING@", binding);
   put("@SET@", set);
   put("@RELAXED@", relaxed ? "OpDecorate %c RelaxedPrecision" : "");
   // The relaxed switch covers both forms, the decoration of an id and that of a structure member,
   // so one comparison tests both.
   put("@MEMBER@", relaxed ? "OpMemberDecorate %FrameT 0 RelaxedPrecision" : "");
   return Fixture::AssembleSpirv(text);
}

// The hash takes a length in bytes, and a SPIR-V word has four.
VkPsoHash128 HashWords(const Fixture::Words &w) { return VkSpirvHash(w.data(), Int(w.size() * 4)); }

TEST(PsoHash, bindingsAndPrecisionDoNotCountButTheDescriptorSetDoes)
{
   const VkPsoHash128 base = HashWords(Stage());
   // If assembling failed, each variant would be the same empty input and the equal hashes below
   // would prove nothing.
   ASSERT_FALSE(Stage().empty());
   EXPECT_EQ(HashWords(Stage("3")), base);
   EXPECT_EQ(HashWords(Stage("9", "0", false)), base);
   // The set number stays in the hash, so modules that differ only there remain different
   // pipelines.
   EXPECT_NE(HashWords(Stage("9", "1")), base);
}

TEST(PsoHash, aBrokenInstructionHashesItsMarkAndEndsTheWalk)
{
   const std::vector<UInt> header = {0x07230203, 0x00010300, 0, 8, 0}, capability = {0x00020011, 1};
   // Built in the order the walk takes: the number 5, the five header words, the two words of the
   // sound instruction, then the mark in place of the broken one.
   VkPsoHash expected;                     // the walk up to the fault, by hand
   VkPsoHashInt(expected, 5);
   for(UInt w : header) VkPsoHashInt(expected, w);
   for(UInt w : capability) VkPsoHashInt(expected, w);
   VkPsoHashInt(expected, 0xBAD50001u);
   const VkPsoHash128 want = VkPsoHashFinish(expected);
   // The upper half of an instruction's first word is its length in words. 0x00090013 claims nine
   // words where only two are left, and 0x00000000 claims none, which would never move the walk
   // forward. The first two tails differ only after the fault, so their equal hashes show that
   // nothing behind it is read.
   const struct { const char *name; std::vector<UInt> tail; } cases[] = {
      {"word count 0", {0x00000000, 0x00020011, 2}},
      {"word count 0, other words after", {0x00000000, 0x00020011, 7}},
      {"runs past the end", {0x00090013, 1}},
   };
   for(const auto &c : cases)
   {
      std::vector<UInt> words = header;
      words.insert(words.end(), capability.begin(), capability.end());
      words.insert(words.end(), c.tail.begin(), c.tail.end());
      EXPECT_EQ(VkSpirvHash(words.data(), Int(words.size() * 4)), want) << c.name;
   }
}

// Builds a shader file with one pixel stage and a shader that refers to it: stage code 0 is the
// index into file.data[ST_PS], and links ties the stage to a named buffer.
class PsoKeyHash : public testing::Test {
protected:
   ShaderFile       file;
   Shader           shader;
   Mems<BufferLink> links;
   void SetUp() override
   {
      const Fixture::Words words = Stage();
      file.specConstants = 1;
      file.data[ST_PS].setNum(1);
      file.data[ST_PS][0].code.setNum(Int(words.size() * 4));
      std::memcpy(file.data[ST_PS][0].code.data(), words.data(), words.size() * 4);
      links.setNum(1);
      links[0].slot = 2;
      // The same name the module gives its uniform variable, so the link and the SPIR-V describe
      // one buffer.
      links[0].buffer = ShaderBuffers.lockedGet("PsoHashFrame");
      shader.name = "Technique";
      shader.stage[ST_PS].code = 0;
      shader.stage[ST_PS].bufferLinks = &links;
      shader.spec.setNum(1);
      // The tests change this value to show that the constants count, then set it back to 1.
      shader.spec[0] = SpecConstant{60, 1};
   }
   void TearDown() override
   {
      // The buffer registry is shared, so names are removed under its lock. A name may already be
      // gone, as the test below removes PsoHashFrame itself.
      const ScopedSyncLock guard(ShaderBuffers.lock);
      ShaderBuffers.remove("PsoHashFrame");
      ShaderBuffers.remove("PsoHashOther");
   }
};

TEST_F(PsoKeyHash, survivesThePatcherAndFollowsSpecializationAndBufferLinks)
{
   // The reference value: each change below is compared with it and then undone, so the changes do
   // not add up.
   const VkPsoHash128 before = VkPsoKeyHash(shader, file);
   {
      ShaderData &stage = file.data[ST_PS][0];
      // Passed to the patcher as the size going in and read back as the size coming out; the
      // stage's code is cut to it afterwards.
      UInt bytes = UInt(stage.code.elms());
      VkStageImages images;
      VkStageBuffers buffers;
      VkStageStorageImages storage;
      UInt inputMask = 0;
      Bool accel = false;
      // Copied first because the patcher rewrites the code in place.
      const std::vector<Byte> original(stage.code.data(), stage.code.data() + stage.code.elms());
      ASSERT_TRUE(VkPatchSpirv(reinterpret_cast<UInt *>(stage.code.data()), bytes, images, buffers, &inputMask, storage, accel));
      stage.code.setNum(Int(bytes));
      // Without a real change here, the equal hash after this block would say nothing about the
      // patcher.
      ASSERT_NE(std::vector<Byte>(stage.code.data(), stage.code.data() + stage.code.elms()), original); // something was renumbered or stripped
   }
   EXPECT_EQ(VkPsoKeyHash(shader, file), before);

   shader.spec[0].value = 0;
   // A different value under the same constant id is enough to change the key.
   EXPECT_NE(VkPsoKeyHash(shader, file), before);
   shader.spec[0].value = 1;

   // Only the name of the linked buffer differs now; the code and the constants are as before.
   links[0].buffer = ShaderBuffers.lockedGet("PsoHashOther");
   EXPECT_NE(VkPsoKeyHash(shader, file), before);
   links[0].buffer = ShaderBuffers.lockedGet("PsoHashFrame");
   EXPECT_EQ(VkPsoKeyHash(shader, file), before);

   {
      // The inner scope releases the lock before the key is hashed again.
      const ScopedSyncLock guard(ShaderBuffers.lock);
      ShaderBuffers.remove("PsoHashFrame");
   }
   const VkPsoHash128 gone = VkPsoKeyHash(shader, file); // the link's pointer is stale now
   EXPECT_NE(gone, before);
   links[0].buffer = nullptr;
   // A link to a removed buffer hashes like a link to none, so the hash must find out that the
   // buffer is gone instead of reading through the old pointer.
   EXPECT_EQ(VkPsoKeyHash(shader, file), gone);
}

// ---------------------------------------------------------------------------------------------
// States and records

TEST(PsoState, invalidStatesAreRefused)
{
   // The unedited state must pass first, so that each refusal below comes from its own edit.
   ASSERT_TRUE(VkPsoState::valid(ColourState(), false));
   // All but the last case allow the placeholder, so the placeholder rule cannot be what refuses
   // them. The depth case shows that the swapchain placeholder is never valid as a depth format,
   // even where it is allowed for colour. An offset equal to the stride, 16 of 16, is already
   // outside the vertex.
   const struct { const char *name; void (*edit)(VkPsoState &); Bool allowPlaceholder; } cases[] = {
      {"no identity", [](VkPsoState &s) { s.identity = {}; }, true},
      {"colour count 1, format in slot 2", [](VkPsoState &s) { s.colorFormats[2] = 37; }, true},
      {"placeholder depth", [](VkPsoState &s) { s.depthFormat = VkPsoSwapchainFormat; }, true},
      {"flags 256", [](VkPsoState &s) { s.flags = 256; }, true},
      {"sample count 3", [](VkPsoState &s) { s.samples = 3; }, true},
      {"topology 11", [](VkPsoState &s) { s.topology = 11; }, true},
      {"colour count 5", [](VkPsoState &s) { s.colorCount = 5; }, true},
      {"duplicate location", [](VkPsoState &s) {
          s.hasVertexInput = 1; s.attributeCount = 2; s.stride = 16;
          s.attributes[0] = {1, 0, 103, 0}; s.attributes[1] = {1, 0, 103, 8}; }, true},
      {"offset at the stride", [](VkPsoState &s) {
          s.hasVertexInput = 1; s.attributeCount = 1; s.stride = 16; s.attributes[0] = {0, 0, 103, 16}; }, true},
      {"attribute on another binding", [](VkPsoState &s) {
          s.hasVertexInput = 1; s.attributeCount = 1; s.attributes[0] = {0, 1, 103, 0}; }, true},
      {"stride without vertex input", [](VkPsoState &s) { s.stride = 4; }, true},
      {"block-compressed colour", [](VkPsoState &s) { s.colorFormats[0] = 133; }, true},   // BC1_RGBA_UNORM
      {"depth format as colour", [](VkPsoState &s) { s.colorFormats[0] = 126; }, true},    // D32_SFLOAT
      {"colour format as depth", [](VkPsoState &s) { s.depthFormat = 37; }, true},
      {"unknown colour format", [](VkPsoState &s) { s.colorFormats[0] = 9999; }, true},
      {"placeholder not allowed", [](VkPsoState &s) { s.colorFormats[0] = VkPsoSwapchainFormat; }, false},
   };
   for(const auto &c : cases)
   {
      VkPsoState s = ColourState();
      c.edit(s);
      EXPECT_FALSE(VkPsoState::valid(s, c.allowPlaceholder)) << c.name;
   }
   // The counterpart to the refusals: a placeholder colour together with a real depth format
   // passes when placeholders are allowed.
   VkPsoState placeholder = ColourState(7, VkPsoSwapchainFormat);
   placeholder.depthFormat = 126;
   EXPECT_TRUE(VkPsoState::valid(placeholder, true));
}

// Writes the state to a file in memory. The position after the write is the coded length, so it is
// read before going back to 0 to fetch the bytes.
Bytes Coded(const VkPsoState &s)
{
   File f;
   EXPECT_TRUE(f.writeMemBlocks(1024));
   EXPECT_TRUE(VkPsoRecord::saveState(f, s));
   Bytes out(size_t(f.pos()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   return out;
}

Bool Decodes(const Bytes &b, VkPsoState &s)
{
   File f(b.data(), Long(b.size()));
   return VkPsoRecord::loadState(f, s, true);
}

// Tries no attributes, one and the full sixteen, because the attributes lie before the colours and
// push them further back.
TEST(PsoState, codingIsSixtyNinePlusSixteenPerAttributeWithColoursLastFirst)
{
   VkPsoState s = ColourState();
   s.colorCount = 4;
   const UInt formats[4] = {37, 44, 50, 97};
   std::memcpy(s.colorFormats, formats, sizeof(formats));
   for(Byte n : {0, 1, 16})
   {
      VkPsoState v = s;
      // Flag, count and stride must agree, as a stride without vertex input is invalid and
      // saveState would refuse the state.
      v.hasVertexInput = n ? 1 : 0;
      v.attributeCount = n;
      v.stride = n ? 256 : 0;
      for(Byte i = 0; i < n; i++) v.attributes[i] = {i, 0, 103, UInt(i) * 8};
      const Bytes b = Coded(v);
      ASSERT_EQ(b.size(), size_t(69 + 16 * n));
      // The place of the first colour. Without attributes it is 16 + 2 + 12 + 7 + 4 = 41, and each
      // attribute adds 16, so with one it is 57.
      const size_t colours = 16 + 2 + 12 + 16 * size_t(n) + 7 + 4;
      for(Int i = 0; i < 4; i++)
      {
         UInt stored;
         std::memcpy(&stored, b.data() + colours + 4 * size_t(i), 4);
         // The last colour is stored first: slot 0 holds 97 and slot 3 holds 37.
         EXPECT_EQ(stored, formats[3 - i]) << "attributes " << int(n) << " slot " << i;
      }
      VkPsoState back;
      EXPECT_TRUE(Decodes(b, back));
      EXPECT_TRUE(VkPsoState::equal(back, v));
   }

   const Bytes good = Coded(s);
   VkPsoState back;
   Bytes wrongCheck = good;
   // The check value is at the end of the coding, so one flipped bit in the last byte leaves the
   // fields intact and spoils only the check.
   wrongCheck.back() ^= 1;
   EXPECT_FALSE(Decodes(wrongCheck, back));
   const Bytes shortRead(good.begin(), good.end() - 1);
   EXPECT_FALSE(Decodes(shortRead, back));
   Bytes seventeen = good;
   // The identity takes bytes 0 to 15 and two single bytes follow; index 17 is the second of them,
   // the attribute count. 17 is one more than a state can hold.
   seventeen[17] = 17;
   EXPECT_FALSE(Decodes(seventeen, back));
}

// Does for a whole record what Coded does for a state alone.
Bytes CodedRecord(const VkPsoRecord &r)
{
   File f;
   EXPECT_TRUE(f.writeMemBlocks(1024));
   EXPECT_TRUE(VkPsoRecord::save(f, r));
   Bytes out(size_t(f.pos()));
   f.setPos(0);
   f.get(out.data(), Int(out.size()));
   return out;
}

TEST(PsoRecord, criticalByteAboveOneIsRefusedAndAnInvalidRecordWritesNothing)
{
   // Loaded once unchanged, so that the refusals below can be put down to the edited byte.
   const Bytes good = CodedRecord(Record("Main", "Draw2D", 3, 1));
   VkPsoRecord back;
   {
      File f(good.data(), Long(good.size()));
      ASSERT_TRUE(VkPsoRecord::load(f, back));
      EXPECT_EQ(back.critical, 1);
   }
   for(Byte critical : {2, 3})             // 3 keeps bit 0, so its check still matches: only the byte rule refuses it
   {
      Bytes b = good;
      b[0] = critical;
      File f(b.data(), Long(b.size()));
      EXPECT_FALSE(VkPsoRecord::load(f, back)) << int(critical);
   }
   File out;
   ASSERT_TRUE(out.writeMemBlocks(64));
   EXPECT_FALSE(VkPsoRecord::save(out, Record("", "Draw2D", 3)));
   // The position must still be 0: the record is checked as a whole before its first byte goes
   // out, or the file would hold half a record.
   EXPECT_EQ(out.pos(), 0);
}

TEST(PsoRecord, aHugeNameLengthFailsAsAShortRead)
{
   const Bytes b = {0, 0xBF, 0xFF, 0xFF, 0xFF, 0x0F}; // critical 0, then a positive name length of 2^31 - 1
   File f(b.data(), Long(b.size()));
   VkPsoRecord r;
   EXPECT_FALSE(VkPsoRecord::load(f, r));
   // The failed read also has to leave the file in its error state, which tells a cut file from a
   // record that was read but is invalid.
   EXPECT_FALSE(f.ok());
}

TEST(PsoRecord, addingMergesCriticalAndStopsAtTheLimit)
{
   Memc<VkPsoRecord> list;
   ASSERT_TRUE(VkPsoAddRecord(list, Record("Main", "Draw2D", 3, 0)));
   ASSERT_TRUE(VkPsoAddRecord(list, Record("MAIN", "draw2d", 3, 1))); // names compare without case
   ASSERT_EQ(list.elms(), 1);
   // The second record was critical, so the merged one becomes critical as well. A merge can raise
   // this mark, and the record count stays at 1.
   EXPECT_EQ(list[0].critical, 1);
   ASSERT_TRUE(VkPsoAddRecord(list, Record("Alias", "Draw2D", 3, 0)));
   EXPECT_EQ(list.elms(), 2);
   // The list already holds two records, so the filling starts at that count. Ids from 102 upwards
   // cannot meet the id 3 used above.
   for(Int i = list.elms(); i < VkPsoMaxRecords; i++) ASSERT_TRUE(VkPsoAddRecord(list, Record("Main", "Fill", ULong(100 + i))));
   // A new record is refused when the list is full, while the next line shows that a known one is
   // still accepted because it needs no room.
   EXPECT_FALSE(VkPsoAddRecord(list, Record("Main", "Fill", 99999)));
   EXPECT_TRUE(VkPsoAddRecord(list, Record("Main", "Draw2D", 3, 1))); // an existing one still merges
   EXPECT_EQ(list.elms(), VkPsoMaxRecords);
}

TEST(PsoRecord, aliasPurgeKeepsOneIdentityPerNamePair)
{
   Memc<VkPsoRecord> list;
   Memc<VkPsoAlias>  aliases;
   for(const VkPsoRecord &r : {Record("Main", "Revision", 1, 0, 8), Record("Main", "Revision", 1, 0, 0), Record("Main", "Revision", 3, 0, 16),
                               Record("Main", "Revision", 3, 0, 0), Record("Other", "Revision", 3)})
      ASSERT_TRUE(VkPsoAddRecord(list, r));
   // Records 1 and 2 share an identity, as do 3 and 4, but their flags differ, so all five stay
   // separate.
   ASSERT_EQ(list.elms(), 5);
   const VkPsoHash128 third = ColourState(3).identity;
   // Names 3 as the current identity of Main/Revision. The two records with identity 1 go, which
   // leaves three; Other/Revision has another file name and is not touched.
   EXPECT_EQ(VkPsoAddAlias(list, aliases, "Main", "Revision", third), 2);
   EXPECT_EQ(list.elms(), 3);
   EXPECT_EQ(aliases.elms(), 1);
   // The same pair in other letter case, with the identity it already has: nothing is removed and
   // no second alias is added.
   EXPECT_EQ(VkPsoAddAlias(list, aliases, "main", "REVISION", third), 0);
   // The identity moves on to 5, so the two records with 3 go as well. The alias entry is changed
   // in place, which is why there is still one.
   EXPECT_EQ(VkPsoAddAlias(list, aliases, "Main", "Revision", ColourState(5).identity), 2);
   ASSERT_EQ(list.elms(), 1);
   EXPECT_EQ(Str(list[0].file), "Other");
   ASSERT_EQ(aliases.elms(), 1);
   EXPECT_EQ(aliases[0].identity, ColourState(5).identity);
}

TEST(PsoRecord, selfTestsPass)
{
   EXPECT_TRUE(VkPsoWarmSelfTest());
   EXPECT_TRUE(VkPsoManifestSelfTest());
}

// ---------------------------------------------------------------------------------------------
// Warm profile

constexpr CChar8 WarmRejected[] = "Vulkan PSO warm profile ignored: corrupt or incompatible schema/device/driver data";

TEST_F(PsoProfile, goldenWarmFileLoadsItsStates)
{
   const Fixture::LogLines log;
   VkPsoWarmLoad(S(Fixture("golden.warm")));
   ASSERT_EQ(VkPsoWarmStates.elms(), 3);
   EXPECT_EQ(VkPsoStats.warmLoaded, 3u);
   const VkPsoState &second = VkPsoWarmStates[1];
   EXPECT_EQ(second.attributeCount, 2);
   EXPECT_EQ(second.attributes[1].location, 2u);
   EXPECT_EQ(second.attributes[1].offset, 12u);
   EXPECT_EQ(second.depthFormat, 126u);
   EXPECT_EQ(VkPsoWarmStates[2].colorFormats[1], 97u);
   // A state read from disk counts as not drawn in this run until VkPsoWarmRecord sees it, and
   // such states are the first to be evicted.
   EXPECT_EQ(second.encountered, 0);
   EXPECT_FALSE(log.has(WarmRejected));
}

// One defect anywhere drops all states of the file, adds one to the rejected counter and logs one
// line. A file that is missing altogether does none of this.
TEST_F(PsoProfile, warmFileDefectsRejectTheWholeFile)
{
   const Bytes golden = ReadBytes(Fixture("golden.warm"));
   // Each lambda is called on the spot and edits its own copy of the golden bytes. The count is
   // the four bytes at offset 60. The identity case changes byte 24 without updating the header
   // hash, so the hash has to catch it.
   const struct { const char *name; Bytes bytes; } cases[] = {
      {"header hash off by one", [&] { Bytes b = golden; b[52] += 1; return b; }()},
      {"identity edited under its hash", [&] { Bytes b = golden; b[24] ^= 1; return b; }()},
      {"one byte after the last state", [&] { Bytes b = golden; b.push_back(0); return b; }()},
      {"one byte short", Bytes(golden.begin(), golden.end() - 1)},
      {"count of 4097", [&] { Bytes b = golden; PutU32(b, 60, 4097); return b; }()},
      {"empty", Bytes()},
      {"4,194,305 bytes", [&] { Bytes b = golden; b.resize(4194305); return b; }()},
      {"a state with the placeholder", ReadBytes(Fixture("placeholder.warm"))},
   };
   for(const auto &c : cases)
   {
      ClearProfileLists();
      WriteBytes(path("case.warm"), c.bytes);
      // A new log for each case; with a shared one, the line from the first case would satisfy all
      // the others.
      const Fixture::LogLines log;
      VkPsoWarmLoad(S(path("case.warm")));
      EXPECT_EQ(VkPsoWarmStates.elms(), 0) << c.name;
      EXPECT_EQ(VkPsoStats.warmRejected, 1u) << c.name;
      EXPECT_EQ(VkPsoStats.warmLoaded, 0u) << c.name;
      EXPECT_TRUE(log.has(WarmRejected)) << c.name;
   }
   // A sound file from another device or driver.
   const struct { const char *name; void (*edit)(VkPsoDeviceIdentity &); } devices[] = {
      {"another vendorID", [](VkPsoDeviceIdentity &d) { d.vendorID++; }},
      {"another driverVersion", [](VkPsoDeviceIdentity &d) { d.driverVersion++; }},
      {"another pipelineCacheUUID byte", [](VkPsoDeviceIdentity &d) { d.pipelineCacheUUID[15] ^= 1; }},
   };
   for(const auto &c : devices)
   {
      ClearProfileLists();
      // Set back before each edit, so that each case differs from the file's identity in one field
      // only.
      FakeDevice::identity = MakerIdentity();
      c.edit(FakeDevice::identity);
      const Fixture::LogLines log;
      VkPsoWarmLoad(S(Fixture("golden.warm")));
      EXPECT_EQ(VkPsoWarmStates.elms(), 0) << c.name;
      EXPECT_EQ(VkPsoStats.warmRejected, 1u) << c.name;
      EXPECT_TRUE(log.has(WarmRejected)) << c.name;
   }
   ClearProfileLists();
   const Fixture::LogLines log;
   VkPsoWarmLoad(S(path("missing.warm")));
   EXPECT_EQ(VkPsoStats.warmRejected, 0u);
   EXPECT_TRUE(log.all().empty());
}

TEST_F(PsoProfile, warmSizeLimitIsInclusive)
{
   Bytes b = ReadBytes(Fixture("golden.warm"));
   Memc<VkPsoState> states;
   // 4,194,304 is 4 * 1024 * 1024. A file of just that size is still parsed and fails on the bytes
   // after its last state; one byte more is refused for its size. The two result codes tell the
   // cases apart.
   b.resize(4194304);
   WriteBytes(path("limit.warm"), b);
   EXPECT_EQ(VkPsoWarmReadFile(S(path("limit.warm")), MakerIdentity(), states), VK_PSO_WARM_TRAILING);
   b.push_back(0);
   WriteBytes(path("limit.warm"), b);
   EXPECT_EQ(VkPsoWarmReadFile(S(path("limit.warm")), MakerIdentity(), states), VK_PSO_WARM_SIZE);
}

TEST_F(PsoProfile, identicalWarmStatesLoadAsOne)
{
   VkPsoWarmLoad(S(Fixture("duplicate.warm")));
   // Equal states are merged while loading, and warmLoaded counts what is left in the list, not
   // what the file held.
   EXPECT_EQ(VkPsoWarmStates.elms(), 1);
   EXPECT_EQ(VkPsoStats.warmLoaded, 1u);
}

TEST_F(PsoProfile, fullWarmListEvictsOnlyStatesNotDrawnThisRun)
{
   // Index i holds id 10 + i, so id 9, used below, is not in the list. Recording marks each state
   // as drawn.
   for(Int i = 0; i < VkPsoMaxRecords; i++) VkPsoWarmRecord(ColourState(ULong(10 + i)));
   ASSERT_EQ(VkPsoWarmStates.elms(), VkPsoMaxRecords);
   EXPECT_EQ(VkPsoStats.warmNew, UInt(VkPsoMaxRecords));
   VkPsoWarmRecord(ColourState(9));        // every state drawn in this run: dropped
   EXPECT_EQ(VkPsoWarmStates.elms(), VkPsoMaxRecords);
   EXPECT_FALSE(VkPsoState::equal(VkPsoWarmStates[VkPsoMaxRecords - 1], ColourState(9)));
   EXPECT_EQ(VkPsoStats.warmNew, UInt(VkPsoMaxRecords));

   // Index 5 is id 15 and index 9 is id 19. Both now count as not drawn, which gives the next
   // record something to evict.
   VkPsoWarmStates[5].encountered = 0;
   VkPsoWarmStates[9].encountered = 0;
   VkPsoWarmRecord(ColourState(9));
   ASSERT_EQ(VkPsoWarmStates.elms(), VkPsoMaxRecords);
   EXPECT_TRUE(VkPsoState::equal(VkPsoWarmStates[VkPsoMaxRecords - 1], ColourState(9)));
   // Removing index 5 moves the later states down by one: id 16 is now at 5 and id 19 at 8, while
   // the new state is at the end. The order of age is kept.
   EXPECT_TRUE(VkPsoState::equal(VkPsoWarmStates[5], ColourState(16))); // the oldest undrawn one (id 15) went
   EXPECT_EQ(VkPsoWarmStates[8].encountered, 0);                       // the other undrawn one stays

   const UInt counted = VkPsoStats.warmNew;
   // A loaded state counts as new the first time it is drawn in a run. The second call finds it
   // marked and leaves the counter alone.
   VkPsoWarmRecord(ColourState(19));       // known and not yet drawn: marked, counted once
   VkPsoWarmRecord(ColourState(19));
   EXPECT_EQ(VkPsoStats.warmNew, counted + 1);
   EXPECT_EQ(VkPsoWarmStates[8].encountered, 1);
}

TEST_F(PsoProfile, warmSaveWritesWhatTheLoadReads)
{
   VkPsoWarmRecord(ColourState(40));
   VkPsoState withInput = ColourState(41);
   withInput.hasVertexInput = 1;
   withInput.attributeCount = 1;
   withInput.stride = 12;
   withInput.attributes[0] = {0, 0, 106, 0};
   VkPsoWarmRecord(withInput);
   VkPsoSaveWarmTo(S(path("saved.warm")));
   EXPECT_EQ(VkPsoStats.warmSaved, 2u);
   EXPECT_EQ(VkPsoStats.warmSaveFailed, 0u);
   Memc<VkPsoState> states;
   ASSERT_EQ(VkPsoWarmReadFile(S(path("saved.warm")), MakerIdentity(), states), VK_PSO_WARM_OK);
   ASSERT_EQ(states.elms(), 2);
   EXPECT_TRUE(VkPsoState::equal(states[1], withInput));
   // The save goes through a temporary file in the same folder, so a single entry means that it
   // was moved over the target or removed.
   EXPECT_EQ(std::distance(fs::directory_iterator(folder.path), fs::directory_iterator()), 1); // no temporary left

   FakeDevice::identity.driverVersion++; // the next driver ignores it
   // The states are unchanged and the file is intact; only the identity in the header no longer
   // matches, hence the header result and not a data error.
   EXPECT_EQ(VkPsoWarmReadFile(S(path("saved.warm")), VkPsoDeviceIdentity::Current(), states), VK_PSO_WARM_HEADER);
}

TEST_F(PsoProfile, aFailedWarmSaveKeepsTheOldFileAndIsCounted)
{
   const Bytes old = ReadBytes(Fixture("golden.warm"));
   WriteBytes(path("kept.warm"), old);
   // The temporary's name is taken by a link into a folder that does not exist: the save cannot complete.
   fs::create_symlink(folder.path / "missing" / "x", path("kept.warm@new-" + std::to_string(Platform::CurrentProcessId())));
   // At least one state is needed, as an empty list would end the save before it reached the
   // blocked name.
   VkPsoWarmRecord(ColourState(40));
   VkPsoSaveWarmTo(S(path("kept.warm")));
   // The target is replaced only by a finished temporary, so a save that stops earlier leaves its
   // bytes as they were.
   EXPECT_EQ(ReadBytes(path("kept.warm")), old);
   EXPECT_EQ(VkPsoStats.warmSaveFailed, 1u);
   EXPECT_EQ(VkPsoStats.warmSaved, 0u);
}

TEST_F(PsoProfile, nothingIsSavedWithoutStatesOrADevice)
{
   VkPsoSaveWarmTo(S(path("empty.warm")));
   EXPECT_FALSE(fs::exists(path("empty.warm")));
   VkPsoWarmRecord(ColourState(40));
   VkPhysicalDeviceHandle = VK_NULL_HANDLE;
   VkPsoSaveWarmTo(S(path("empty.warm")));
   EXPECT_FALSE(fs::exists(path("empty.warm")));
   // Having no states or no device is not a failure: no file is written and the counter stays at
   // 0.
   EXPECT_EQ(VkPsoStats.warmSaveFailed, 0u);
}

TEST_F(PsoProfile, noIdentityWithoutAPhysicalDevice)
{
   VkPhysicalDeviceHandle = VK_NULL_HANDLE;
   // Without a device the result is a default identity, although the faked query is still
   // installed and would have answered.
   EXPECT_EQ(VkPsoDeviceIdentity::Current(), VkPsoDeviceIdentity());
   VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(uintptr_t(1));
   EXPECT_EQ(VkPsoDeviceIdentity::Current(), MakerIdentity());
}

// ---------------------------------------------------------------------------------------------
// Manifest

TEST_F(PsoProfile, goldenManifestReadsAndIsWrittenBackByteForByte)
{
   Memc<VkPsoRecord> list;
   ASSERT_TRUE(VkPsoReadManifest(S(Fixture("golden.manifest")), list));
   ASSERT_EQ(list.elms(), 3);
   Int critical = 0, placeholders = 0;
   for(Int i = 0; i < list.elms(); i++)
   {
      critical += list[i].critical;
      // The swapchain format is stored as a placeholder, since the real format is not fixed in the
      // file.
      placeholders += list[i].state.colorFormats[0] == VkPsoSwapchainFormat;
   }
   EXPECT_EQ(critical, 1);
   EXPECT_EQ(placeholders, 1);

   Memc<VkPsoRecord> reversed;             // the writer sorts whatever order it is given
   for(Int i = list.elms() - 1; i >= 0; i--) reversed.add(list[i]);
   ASSERT_TRUE(VkPsoWriteManifest(S(path("first.manifest")), reversed));
   ASSERT_TRUE(VkPsoWriteManifest(S(path("second.manifest")), list));
   // Both input orders must give the golden bytes, so the file does not depend on the order in
   // which records were gathered.
   EXPECT_EQ(ReadBytes(path("first.manifest")), ReadBytes(Fixture("golden.manifest")));
   EXPECT_EQ(ReadBytes(path("second.manifest")), ReadBytes(Fixture("golden.manifest")));
   // This looks at the caller's own list after the write: the writer leaves it sorted by check
   // value, strictly ascending, so equal values are not expected either.
   for(Int i = 1; i < reversed.elms(); i++)
      EXPECT_LT(VkPsoRecord::checkValue(reversed[i - 1]), VkPsoRecord::checkValue(reversed[i]));
}

TEST_F(PsoProfile, manifestDefectsRejectTheWholeFile)
{
   const Bytes golden = ReadBytes(Fixture("golden.manifest"));
   // The count must match the records exactly: with too few the read runs short, with too many
   // bytes are left over. The version is the four bytes at offset 8.
   const struct { const char *name; Bytes bytes; } cases[] = {
      {"count 3 over 2 records", ReadBytes(Fixture("count3of2.manifest"))},
      {"count 3 over 4 records", ReadBytes(Fixture("count3of4.manifest"))},
      {"one record's check wrong", [&] { Bytes b = golden; b.back() ^= 1; return b; }()},
      {"header hash wrong", [&] { Bytes b = golden; b[24] ^= 1; return b; }()},
      {"version 1", [&] { Bytes b = golden; PutU32(b, 8, 1); return b; }()},
      {"empty", Bytes()},
   };
   for(const auto &c : cases)
   {
      WriteBytes(path("case.manifest"), c.bytes);
      Memc<VkPsoRecord> list;
      // Shows that a failed read leaves the list empty and does not keep what the caller had in
      // it.
      list.add(Record("Main", "Left", 1)); // emptied first
      EXPECT_FALSE(VkPsoReadManifest(S(path("case.manifest")), list)) << c.name;
      EXPECT_EQ(list.elms(), 0) << c.name;
   }

   WriteBytes(path("case.manifest"), ReadBytes(Fixture("count3of2.manifest")));
   // The same defect through VkPsoManifestLoad, which takes its path from the switches and adds
   // the log line and the counter.
   VkPsoSwitches.manifestExplicit = true;
   VkPsoSwitches.manifestPath = S(path("case.manifest"));
   const Fixture::LogLines log;
   VkPsoManifestLoad();
   EXPECT_TRUE(log.has("Vulkan PSO manifest ignored: corrupt/incompatible file \"" + path("case.manifest") + "\""));
   EXPECT_EQ(VkPsoStats.manifestRejected, 1u);
   EXPECT_EQ(VkPsoManifestRecords.elms(), 0);
   EXPECT_FALSE(VkPsoManifestLoaded);
}

TEST_F(PsoProfile, equalManifestRecordsLoadAsOneCriticalRecord)
{
   Memc<VkPsoRecord> list;
   ASSERT_TRUE(VkPsoReadManifest(S(Fixture("duplicate.manifest")), list));
   ASSERT_EQ(list.elms(), 1);
   // One critical copy among equal records is enough to make the merged record critical.
   EXPECT_EQ(list[0].critical, 1);
}

TEST_F(PsoProfile, manifestLoadFillsTheListsAndHoldsNonCriticalWork)
{
   VkPsoSwitches.manifestExplicit = true;
   VkPsoSwitches.manifestPath = S(Fixture("golden.manifest"));
   VkPsoManifestLoad();
   EXPECT_EQ(VkPsoManifestRecords.elms(), 3);
   EXPECT_EQ(VkPsoStats.manifestLoaded, 3u);
   EXPECT_EQ(VkPsoStats.manifestCritical, 1u);
   // The pending list holds indexes into VkPsoManifestRecords, here 0, 1 and 2, so removing or
   // reordering those records while it is in use would break it.
   ASSERT_EQ(VkPsoPendingManifest.elms(), 3);
   for(Int i = 0; i < 3; i++) EXPECT_EQ(VkPsoPendingManifest[i], UInt(i));
   EXPECT_TRUE(VkPsoManifestLoaded);
   // Follows from the one critical record in the file; the next test shows that a manifest without
   // any does not hold work back.
   EXPECT_TRUE(VkPsoHoldNonCritical);
}

TEST_F(PsoProfile, manifestWithoutCriticalRecordsHoldsNothing)
{
   Memc<VkPsoRecord> list;
   list.add(Record("Main", "Plain", 5));
   ASSERT_TRUE(VkPsoWriteManifest(S(path("plain.manifest")), list));
   VkPsoSwitches.manifestExplicit = true;
   VkPsoSwitches.manifestPath = S(path("plain.manifest"));
   VkPsoManifestLoad();
   EXPECT_EQ(VkPsoStats.manifestLoaded, 1u);
   EXPECT_FALSE(VkPsoHoldNonCritical);
}

TEST_F(PsoProfile, missingManifestIsLoggedOnlyWhenNamed)
{
   {
      // In this block manifestExplicit is still false from SetUp, so the default path is tried,
      // and its absence is not reported.
      const Fixture::LogLines log;        // the default file beside the test program does not exist
      VkPsoManifestLoad();
      EXPECT_TRUE(log.all().empty());
      EXPECT_EQ(VkPsoStats.manifestRejected, 0u);
   }
   // A path that was named has to be there, so the same absence is now logged and counted as a
   // rejection.
   VkPsoSwitches.manifestExplicit = true;
   VkPsoSwitches.manifestPath = S(path("absent.manifest"));
   const Fixture::LogLines log;
   VkPsoManifestLoad();
   EXPECT_TRUE(log.has("Vulkan PSO manifest ignored: file not found \"" + path("absent.manifest") + "\""));
   EXPECT_EQ(VkPsoStats.manifestRejected, 1u);
}

// ---------------------------------------------------------------------------------------------
// Export

TEST_F(PsoProfile, corruptMergeTargetDisablesTheExportAndIsNeverReplaced)
{
   Bytes corrupt = ReadBytes(Fixture("golden.manifest"));
   // The last byte belongs to the last record's check, so the header stays intact and the file is
   // refused by that check.
   corrupt.back() ^= 1;
   WriteBytes(path("export.manifest"), corrupt);
   // Turns off reading the manifest for use, so what follows comes from the merge target alone.
   VkPsoSwitches.manifestOn = false;
   VkPsoSwitches.exportPath = S(path("export.manifest"));
   const Fixture::LogLines log;
   VkPsoManifestLoad();
   EXPECT_TRUE(log.has("Vulkan PSO manifest export disabled: existing merge target is corrupt/incompatible \"" + path("export.manifest") + "\""));
   EXPECT_EQ(VkPsoExportAllowed, 0);
   EXPECT_EQ(VkPsoStats.manifestExportFailed, 1u);
   // Both calls must have no effect once the export is disabled; otherwise a file that could not
   // be read would be overwritten with this run's records only.
   VkPsoExportRecord(Record("Main", "New", 50));
   VkPsoExportManifest();
   EXPECT_EQ(ReadBytes(path("export.manifest")), corrupt);
   EXPECT_EQ(VkPsoStats.manifestExported, 0u);
}

TEST_F(PsoProfile, validMergeTargetKeepsRecordsUnlessTheirNamesChangedIdentity)
{
   WriteBytes(path("export.manifest"), ReadBytes(Fixture("golden.manifest")));
   VkPsoSwitches.manifestOn = false;
   VkPsoSwitches.exportPath = S(path("export.manifest"));
   VkPsoManifestLoad();
   // The records of the existing file are taken over during the load, so the export writes old and
   // new ones together.
   ASSERT_EQ(VkPsoExportRecords.elms(), 3);
   VkFrameNumber = 500;                    // past the critical frames
   // The new identity for Main/Draw2D removes the old record of that name pair. Three loaded, less
   // one, plus the two recorded here makes the four counted below.
   VkPsoExportRecord(Record("Main", "Draw2D", 77)); // the golden Draw2D has another identity
   VkPsoExportRecord(Record("Main", "Fresh", 78));
   VkPsoExportManifest();
   EXPECT_EQ(VkPsoStats.manifestExported, 4u);
   Memc<VkPsoRecord> back;
   ASSERT_TRUE(VkPsoReadManifest(S(path("export.manifest")), back));
   ASSERT_EQ(back.elms(), 4);
   Int draw2d = 0, kept = 0;
   for(Int i = 0; i < back.elms(); i++)
   {
      if(Equal(back[i].technique, "Draw2D")) { draw2d++; EXPECT_EQ(back[i].state.identity, ColourState(77).identity); }
      if(Equal(back[i].technique, "Draw2DTex") || Equal(back[i].technique, "X")) kept++;
   }
   EXPECT_EQ(draw2d, 1);
   EXPECT_EQ(kept, 2);
}

// A record is critical while the frame number is not above criticalFrames, so 120 still counts and
// 121 does not. A setting of 0 turns the mark off even for frame 0.
TEST_F(PsoProfile, recordsOfTheFirstFramesAreCritical)
{
   VkPsoSwitches.exportPath = S(path("export.manifest"));
   const struct { UInt frames; Int frame; Byte critical; } cases[] = {
      {120, 0, 1}, {120, 120, 1}, {120, 121, 0}, {0, 0, 0}, {3, -1, 0}, // -1 compares as a large unsigned number
   };
   for(const auto &c : cases)
   {
      // Lists are emptied for each case: a record left over from an earlier one would merge with
      // the new one and keep its critical mark.
      VkPsoExportRecords.clear();
      VkPsoAliases.clear();
      VkPsoSwitches.criticalFrames = c.frames;
      VkFrameNumber = c.frame;
      VkPsoExportRecord(Record("Main", "Draw2D", 5));
      ASSERT_EQ(VkPsoExportRecords.elms(), 1);
      EXPECT_EQ(VkPsoExportRecords[0].critical, c.critical) << c.frames << " " << c.frame;
   }
   VkPsoExportRecords.clear();
   VkPsoExportRecord(Record("", "Draw2D", 5)); // no file name: nothing to export
   EXPECT_EQ(VkPsoExportRecords.elms(), 0);
}

TEST_F(PsoProfile, fullExportListCountsFailures)
{
   VkPsoSwitches.exportPath = S(path("export.manifest"));
   for(Int i = 0; i < VkPsoMaxRecords; i++)
   {
      // The identity stays 5 for all of them. A new identity under the same names would purge the
      // earlier records, and the list would never fill.
      VkPsoRecord r = Record("Main", "Fill", 5);
      // Blend and flags together number the records: i = 300 gives blend 1 and flags 44. Flags
      // must stay below 256, because a state with 256 is invalid.
      r.state.blend = Byte(i >> 8);
      r.state.flags = UInt(i & 255);
      VkPsoExportRecord(r);
   }
   ASSERT_EQ(VkPsoExportRecords.elms(), VkPsoMaxRecords);
   EXPECT_EQ(VkPsoStats.manifestExportFailed, 0u);
   VkPsoRecord extra = Record("Main", "Fill", 5);
   extra.state.blend = 200;
   // A full export list keeps what it has; the record that finds no room is only counted as a
   // failure.
   VkPsoExportRecord(extra);
   EXPECT_EQ(VkPsoStats.manifestExportFailed, 1u);
}

// ---------------------------------------------------------------------------------------------
// Switches as the environment sets them: each case is a process of its own (tests/CMakeLists.txt).

const char *Expect(const char *name) { const char *v = std::getenv(name); return v ? v : ""; }

TEST(PsoSwitchesApart, readAsTheEnvironmentSays)
{
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   // Checked only when the variable is set, so each process tests just the switch it was started
   // for.
   if(*Expect("PSO_EXPECT_WARM")) { EXPECT_EQ(s.warm, std::string(Expect("PSO_EXPECT_WARM")) == "1"); }
   if(*Expect("PSO_EXPECT_FRAMES")) { EXPECT_EQ(s.criticalFrames, UInt(std::stoul(Expect("PSO_EXPECT_FRAMES")))); }
}

TEST(PsoSwitchesApart, warmOffLoadsRecordsAndSavesNothing)
{
   // The switches come from the environment of the process, so this test can only run where warm
   // profiles were turned off from outside.
   if(VkPsoProfileSwitches().warm) GTEST_SKIP() << "runs with TG_VK_PSO_WARM=0";
   const Fixture::TempFolder folder;
   const PFN_vkGetPhysicalDeviceProperties2 properties = VkDeviceQueries.properties;
   FakeDevice::identity = MakerIdentity();
   VkDeviceQueries.properties = &FakeDevice::Properties;
   VkPhysicalDeviceHandle = reinterpret_cast<VkPhysicalDevice>(uintptr_t(1));
   VkPsoWarmLoad(S(Fixture("golden.warm")));
   VkPsoWarmRecord(ColourState(3));
   VkPsoWarmStates.add(ColourState(4));    // even a state put there directly is not written
   VkPsoSaveWarmTo(S(folder / "off.warm"));
   // The one state is the one added by hand, so neither the load nor the record call put anything
   // in.
   EXPECT_EQ(VkPsoWarmStates.elms(), 1);
   EXPECT_EQ(VkPsoStats.warmLoaded + VkPsoStats.warmNew + VkPsoStats.warmSaved, 0u);
   EXPECT_FALSE(fs::exists(folder / "off.warm"));
   // This is a plain TEST without the PsoProfile fixture, so it has to clean up the globals
   // itself.
   VkPsoWarmStates.clear();
   VkDeviceQueries.properties = properties;
   VkPhysicalDeviceHandle = VK_NULL_HANDLE;
}

TEST(PsoSwitchesApart, selfTestsLogTheirResult)
{
   const Fixture::LogLines log;
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   if(!s.warmSelfTest && !s.manifestSelfTest) GTEST_SKIP() << "runs with a self-test switch";
   // The path does not exist, and a missing warm file is neither logged nor counted, so any
   // rejection counted below comes from the manifest.
   VkPsoWarmLoad(S("/nonexistent/pso.warm"));
   VkPsoManifestLoad();
   // Compared with the switch and not with true, so a line that appears while its self-test is off
   // fails as well.
   EXPECT_EQ(log.has("Vulkan PSO warm profile self-test: PASS"), s.warmSelfTest);
   EXPECT_EQ(log.has("Vulkan PSO manifest self-test: PASS"), s.manifestSelfTest);
   EXPECT_EQ(VkPsoStats.warmRejected + VkPsoStats.manifestRejected, s.manifestExplicit ? 1u : 0u); // only the missing named file
   if(s.manifestExplicit) { EXPECT_TRUE(log.has("Vulkan PSO manifest ignored: file not found \"" + std::string(Expect("PSO_EXPECT_MANIFEST_PATH")) + "\"")); }
   VkPsoStats = {};
}

TEST(PsoSwitchesApart, namedManifestAndExportPaths)
{
   const VkPsoProfileSwitchValues &s = VkPsoProfileSwitches();
   // Any value but 0 expects the manifest to be on, and that includes an unset variable.
   EXPECT_EQ(s.manifestOn, std::string(Expect("PSO_EXPECT_MANIFEST_ON")) != "0");
   // Naming a path is what makes the manifest explicit; in the same way, the export is expected to
   // be on exactly when its variable is not empty.
   EXPECT_EQ(s.manifestExplicit, *Expect("PSO_EXPECT_MANIFEST_PATH") != 0);
   if(s.manifestExplicit) { EXPECT_TRUE(Equal(s.manifestPath, Str(Expect("PSO_EXPECT_MANIFEST_PATH")))); }
   EXPECT_EQ(VkPsoExportOn(), *Expect("PSO_EXPECT_EXPORT") != 0);
}

} // namespace
} // namespace TG
