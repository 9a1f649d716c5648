// The binding scheme on SPIR-V: the process-wide buffer slots, the patcher over the assembled
// fixtures, read back and validated by SPIRV-Tools.
#include "Graphics/Display/SpirvPatch.h"

#include "LogLines.h"
#include "SpirvModules.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace TG {
namespace {

using Fixture::Words;

// Patches its own copy of a module on construction and keeps everything the patcher reports, so a
// test can compare the result with the untouched source. The order of the first two fields
// matters: bytes is computed from the member words, which must be initialised before it.
struct Patched {
   Words                words;
   UInt                 bytes = 0;
   VkStageImages        images;
   VkStageBuffers       buffers;
   VkStageStorageImages storageImages;
   UInt                 inputMask = 0;
   Bool                 accel = false;
   Bool                 ok = false;

   explicit Patched(Words w) : words(std::move(w)), bytes(UInt(words.size() * 4))
   {
      ok = VkPatchSpirv(words.data(), bytes, images, buffers, &inputMask, storageImages, accel);
   }
   // The length comes from bytes, not from words.size(): the patcher shortens the byte count when
   // it removes instructions, while the vector keeps its old size and so has leftover words at its
   // end.
   Fixture::SpirvReading reading()const { return Fixture::ReadSpirv(words.data(), bytes / 4); }
   std::string invalid()const { return Fixture::ValidateSpirv(words.data(), bytes / 4); }
};

// A pixel stage sampling `images` sampled images and writing `storage` storage images, all used.
std::string ManyResources(Int images, Int storage)
{
   // The text is gathered in four parts because SPIR-V fixes the order of a module's sections:
   // names, then decorations, then types and variables, then function bodies. One loop pass adds
   // to all four.
   std::string names, decorations, variables, body;
   for(Int i = 0; i < images; i++)
   {
      const std::string n = "Tex" + std::to_string(i);
      names += "OpName %" + n + " \"" + n + "\"\n";
      decorations += "OpDecorate %" + n + " DescriptorSet 0\nOpDecorate %" + n + " Binding " + std::to_string(i) + "\n";
      variables += "%" + n + " = OpVariable %pImg UniformConstant\n";
      // The loaded value goes nowhere, but the load alone makes the image count as used, which is
      // what forces the patcher to find it a binding.
      body += "%l" + n + " = OpLoad %img %" + n + "\n";
   }
   for(Int i = 0; i < storage; i++)
   {
      // Numbering starts at zero again, so asking for both kinds would give Tex0 and Rw0 the same
      // source binding. The cases below ask for one kind at a time.
      const std::string n = "Rw" + std::to_string(i);
      names += "OpName %" + n + " \"" + n + "\"\n";
      decorations += "OpDecorate %" + n + " DescriptorSet 0\nOpDecorate %" + n + " Binding " + std::to_string(i) + "\nOpDecorate %" + n + " NonReadable\n";
      variables += "%" + n + " = OpVariable %pRw UniformConstant\n";
      body += "%l" + n + " = OpLoad %rw %" + n + "\nOpImageWrite %l" + n + " %coord %one\n";
   }
   return "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\"\n"
          "OpExecutionMode %main OriginUpperLeft\n" + names + decorations +
          "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
          "%int = OpTypeInt 32 1\n%v2i = OpTypeVector %int 2\n%i0 = OpConstant %int 0\n%coord = OpConstantComposite %v2i %i0 %i0\n"
          "%f1 = OpConstant %float 1\n%one = OpConstantComposite %v4 %f1 %f1 %f1 %f1\n"
          "%img = OpTypeImage %float 2D 0 0 0 1 Unknown\n%pImg = OpTypePointer UniformConstant %img\n"
          "%rw = OpTypeImage %float 2D 0 0 0 2 Rgba8\n%pRw = OpTypePointer UniformConstant %rw\n" + variables +
          "%main = OpFunction %void None %fn\n%entry = OpLabel\n" + body + "OpReturn\nOpFunctionEnd\n";
}

// A pixel stage reading one uniform buffer of that name.
std::string OneBuffer(const std::string &name)
{
   // The buffer is read through an access chain and the value stored to the output, so it counts
   // as used. The name goes into the quoted OpName text as it stands and must not hold a quote or
   // a backslash.
   return "OpCapability Shader\nOpMemoryModel Logical GLSL450\nOpEntryPoint Fragment %main \"main\" %out\n"
          "OpExecutionMode %main OriginUpperLeft\nOpName %buf \"" + name + "\"\nOpDecorate %out Location 0\n"
          "OpDecorate %T Block\nOpMemberDecorate %T 0 Offset 0\nOpDecorate %buf DescriptorSet 0\nOpDecorate %buf Binding 0\n"
          "%void = OpTypeVoid\n%fn = OpTypeFunction %void\n%float = OpTypeFloat 32\n%v4 = OpTypeVector %float 4\n"
          "%int = OpTypeInt 32 1\n%i0 = OpConstant %int 0\n%T = OpTypeStruct %v4\n%pT = OpTypePointer Uniform %T\n"
          "%pv4 = OpTypePointer Uniform %v4\n%pOut = OpTypePointer Output %v4\n%buf = OpVariable %pT Uniform\n"
          "%out = OpVariable %pOut Output\n%main = OpFunction %void None %fn\n%entry = OpLabel\n"
          "%p = OpAccessChain %pv4 %buf %i0\n%v = OpLoad %v4 %p\nOpStore %out %v\nOpReturn\nOpFunctionEnd\n";
}

TEST(BufferSlots, aNameKeepsItsFirstSlotInAnyCaseAndEntriesKeepTheirOrder)
{
   // The registry lasts for the whole process and is shared with the other tests, hence names that
   // no other test here uses. The second call differs only in case, so its slot 7 is ignored and
   // the lookup still gives 3.
   VkRegisterBufferSlot("RegistryCamera", 3);
   VkRegisterBufferSlot("REGISTRYCAMERA", 7);
   VkRegisterBufferSlot("RegistryLights", 5);
   EXPECT_EQ(VkBufferSlotOf("registrycamera"), 3);
   EXPECT_EQ(VkBufferSlotOf("RegistryLights"), 5);
   EXPECT_EQ(VkBufferSlotOf("RegistryNever"), -1);
   const Memc<VkBufferSlotEntry> &slots = VkBufferSlots();
   // Positions are searched for instead of assumed, as tests that ran earlier may have added
   // entries in front. Counting the matches shows that the second spelling made no entry of its
   // own.
   Int camera = -1, lights = -1, cameras = 0;
   for(Int i = 0; i < slots.elms(); i++)
   {
      if(Equal(slots[i].name, Str8("RegistryCamera"))) { camera = i; cameras++; }
      if(Equal(slots[i].name, Str8("RegistryLights"))) lights = i;
   }
   EXPECT_EQ(cameras, 1);
   EXPECT_LT(camera, lights);
}

TEST(BufferSlots, aNullAndAnEmptyNameAreOneEntry)
{
   // The null name comes first and takes slot 9; the empty one finds that entry, so its 10 has no
   // effect.
   VkRegisterBufferSlot(Str8(), 9);
   VkRegisterBufferSlot(Str8(""), 10);
   EXPECT_EQ(VkBufferSlotOf(Str8("")), 9);
}

TEST(SpirvPatch, everyResourceKindTakesItsSchemeBinding)
{
   const Words source = Fixture::LoadSpirv("resources");
   ASSERT_FALSE(source.empty());
   Patched p(source);
   ASSERT_TRUE(p.ok);
   EXPECT_EQ(p.invalid(), "");
   const Fixture::SpirvReading r = p.reading();

   // Used images are numbered from 64 upwards. An unused one takes no number of its own: Unused
   // sits at 64 together with Diffuse, and Sky still gets 65. Storage images do the same from 160,
   // where Scratch shares the binding of Output.
   EXPECT_EQ(r.bindingOf("Diffuse"), 64 + 0);
   EXPECT_EQ(r.bindingOf("Sky"), 64 + 1);
   EXPECT_EQ(r.bindingOf("Unused"), 64);       // declared, never loaded
   EXPECT_EQ(r.bindingOf("SAMPLERpoint"), 145);
   EXPECT_EQ(r.bindingOf("Output"), 160);
   EXPECT_EQ(r.bindingOf("Scratch"), 160);     // never written
   EXPECT_EQ(r.bindingOf("Bindless"), 9);      // set 1 is the bindless table's
   // Buffers are compared with the registry and not with fixed numbers, because the slot a name
   // gets can depend on what was registered earlier in this process.
   EXPECT_EQ(r.bindingOf("Camera"), VkBufferSlotOf("Camera"));
   EXPECT_EQ(r.bindingOf("Particles"), VkBufferSlotOf("Particles"));
   EXPECT_EQ(r.bindingOf("Lights"), VkBufferSlotOf("Lights"));

   // Only used resources are reported, so Unused and Scratch are missing from these lists although
   // they were given bindings. The count is asserted first because the lines below index into the
   // list.
   ASSERT_EQ(p.images.elms(), 2);
   EXPECT_STREQ(p.images[0].name.data(), "Diffuse");
   EXPECT_FALSE(p.images[0].cube);
   EXPECT_STREQ(p.images[1].name.data(), "Sky");
   EXPECT_TRUE(p.images[1].cube);
   ASSERT_EQ(p.storageImages.elms(), 1);
   EXPECT_STREQ(p.storageImages[0].name.data(), "Output");

   ASSERT_EQ(p.buffers.elms(), 3);
   for(const VkStageBuffer &b : {p.buffers[0], p.buffers[1], p.buffers[2]})
   {
      SCOPED_TRACE(b.name.data());
      EXPECT_EQ(b.slot, VkBufferSlotOf(b.name));
      EXPECT_EQ(b.storage, !Equal(b.name, Str8("Camera"))); // a BufferBlock Uniform is storage
   }
   // One bit stands for each input location that is read, so 1 means location 0 alone.
   EXPECT_EQ(p.inputMask, 1u);                 // location 3 is declared but never read
   EXPECT_FALSE(p.accel);
}

// The fixture has two RelaxedPrecision decorations of an id (3 words each) and one of a member (4).
TEST(SpirvPatch, eachRelaxedPrecisionLeavesAndTheByteCountFollows)
{
   const Words source = Fixture::LoadSpirv("resources");
   const Int before = Fixture::ReadSpirv(source.data(), source.size()).relaxed;
   // The size computed below holds only for exactly these three decorations, so a changed fixture
   // stops the test here.
   ASSERT_EQ(before, 3);
   Patched p(source);
   ASSERT_TRUE(p.ok);
   // Two decorations of 3 words and one of 4 make 10 words, so the module must be exactly 40 bytes
   // shorter.
   EXPECT_EQ(p.bytes, (source.size() - 2 * 3 - 4) * 4);
   EXPECT_EQ(p.reading().relaxed, 0);
   EXPECT_EQ(p.words[3], source[3]);           // the header's id bound stays
}

TEST(SpirvPatch, builtinSamplerNamesInAnyCase)
{
   // The names match as a whole and without regard to case. Near misses such as swapped last
   // letters or an added digit give -1, as do the empty and the null name.
   const struct { CChar8 *name; Int binding; } cases[] = {
      {"SamplerRender", 144}, {"SamplerPoint", 145}, {"samplerpoint", 145}, {"SAMPLERPOINT", 145}, {"sAmPlErPoInT", 145},
      {"SamplerLinearClamp", 146}, {"SamplerLinearWrap", 147}, {"SamplerShadowMap", 148}, {"SamplerFont", 149},
      {"SamplerLinearCWW", 150}, {"SamplerMinimum", 151}, {"SamplerMaximum", 152},
      {"SamplerLinearWCC", -1}, {"SamplerPoint2", -1}, {"", -1}, {nullptr, -1}};
   for(const auto &c : cases) EXPECT_EQ(VkBuiltinSamplerBinding(c.name), c.binding) << (c.name ? c.name : "null");
}

// The structure has one fixed binding, just past the sixteen storage images at 160 to 175, and the
// flag tells the caller that the stage needs it.
TEST(SpirvPatch, anAccelerationStructureTakes176AndRaisesTheFlag)
{
   Patched p(Fixture::LoadSpirv("accel"));
   ASSERT_TRUE(p.ok);
   EXPECT_TRUE(p.accel);
   EXPECT_EQ(p.reading().bindingOf("Scene"), 176);
   EXPECT_EQ(p.invalid(), "");
}

TEST(SpirvPatch, aUsedUnnamedStorageBufferFailsThePatch)
{
   // The log is captured from here on, so this must stand before the patch that writes the line.
   const Fixture::LogLines log;
   Patched p(Fixture::LoadSpirv("unnamed_storage"));
   EXPECT_FALSE(p.ok);
   EXPECT_TRUE(log.has("Vulkan SPIR-V patch failed for used StorageBuffer \"<unnamed>\" (binding=3, reflected=0)"));
}

TEST(SpirvPatch, oneBufferNameHasOneBindingInEveryStage)
{
   // The two stages are patched separately and share only the registry: the first to name Camera
   // settles its slot and the second finds it there. Skin must get another slot, or two buffers of
   // the vertex stage would collide.
   Patched vertex(Fixture::LoadSpirv("camera_vertex"));
   Patched pixel(Fixture::LoadSpirv("resources"));
   ASSERT_TRUE(vertex.ok && pixel.ok);
   EXPECT_EQ(vertex.reading().bindingOf("Camera"), pixel.reading().bindingOf("Camera"));
   // This stage reads location 2 only, so the mask is 4.
   EXPECT_EQ(vertex.inputMask, 1u << 2);
   EXPECT_NE(vertex.reading().bindingOf("Skin"), vertex.reading().bindingOf("Camera"));
}

TEST(SpirvPatch, usedResourcesBeyondTheSchemeFailThePatch)
{
   // Each kind is tried at its limit and one past it. 32 images fill 64 to 95 and 16 storage
   // images fill 160 to 175. Names count from zero, so the 33rd image, the first without a
   // binding, is Tex32, and the 17th storage image is Rw16.
   const struct { Int images, storage; Bool ok; CChar8 *line; } cases[] = {
      {32, 0, true, nullptr},
      {33, 0, false, "Vulkan SPIR-V patch failed for used image \"Tex32\": no binding left in the scheme"},
      {0, 16, true, nullptr},
      {0, 17, false, "Vulkan SPIR-V patch failed for used storage image \"Rw16\": no binding left in the scheme"},
   };
   for(const auto &c : cases)
   {
      SCOPED_TRACE(std::to_string(c.images) + " images, " + std::to_string(c.storage) + " storage images");
      const Fixture::LogLines log;
      const Words source = Fixture::AssembleSpirv(ManyResources(c.images, c.storage));
      // Text that failed to assemble would also make the patch fail, and the cases that expect a
      // failure could not tell the two apart.
      ASSERT_FALSE(source.empty());
      Patched p(source);
      EXPECT_EQ(p.ok, c.ok);
      if(c.line) { EXPECT_TRUE(log.has(c.line)); }
      // A refused module has no finished bindings to check, so the rest is for the accepted cases.
      if(!c.ok) continue;
      EXPECT_EQ(p.invalid(), "");
      if(c.images) { EXPECT_EQ(p.reading().bindingOf("Tex31"), 64 + 31); }
      if(c.storage) { EXPECT_EQ(p.reading().bindingOf("Rw15"), 160 + 15); }
   }
}

// An entry at slot 63, the last before the images at 64, leaves no binding for a name that comes
// later. A buffer registered before that still patches, which shows that only new names are
// refused. The child exits with 0 only if both patches of the known name succeed, the new one
// fails and its line is logged; death tests cannot pass results back in variables.
TEST(SpirvPatch, aFullRegistryFailsAUsedNewBuffer)
{
   // The registry only grows: filled in a child, so this process keeps its free slots.
   EXPECT_EXIT({
      const Words fresh = Fixture::AssembleSpirv(OneBuffer("NewInAFullRegistry"));
      Patched before(Fixture::AssembleSpirv(OneBuffer("RegisteredBeforeItFilled")));
      VkRegisterBufferSlot("FillsTheRegistry", 63);
      const Fixture::LogLines log;
      Patched known(Fixture::AssembleSpirv(OneBuffer("RegisteredBeforeItFilled")));
      Patched p(fresh);
      const Bool logged = log.has("Vulkan SPIR-V patch failed for used buffer \"NewInAFullRegistry\": no binding left in the scheme");
      std::exit(before.ok && known.ok && !p.ok && logged ? 0 : 1);
   }, testing::ExitedWithCode(0), "");
}

TEST(SpirvPatch, everyFixtureStaysValidAndCompiledStagesLoseTheirRelaxedPrecision)
{
   // the compute fixtures' buffers at the slots their own tests give them, whatever the registry holds
   VkRegisterBufferSlot("CsParams", 12);
   // Both registrations must come before the loop, since patching a module can itself give a name
   // its slot, and the first slot stays.
   VkRegisterBufferSlot("GIRTScene", 13);
   Int patched = 0;
   for(const auto &entry : std::filesystem::directory_iterator(SPIRV_FIXTURES))
   {
      // Only the last extension is cut off, so mesh.vert.spv becomes mesh.vert, the form LoadSpirv
      // expects.
      const std::string stem = entry.path().stem().string();
      if(stem == "unnamed_storage") continue; // fails by design
      SCOPED_TRACE(stem);
      Patched p(Fixture::LoadSpirv(stem));
      ASSERT_TRUE(p.ok);
      EXPECT_EQ(p.invalid(), "");
      EXPECT_EQ(p.reading().relaxed, 0);
      patched++;
   }
   // Without a minimum, a folder with no fixtures would pass, as the loop would have checked
   // nothing.
   EXPECT_GE(patched, 5);

   Patched vertex(Fixture::LoadSpirv("mesh.vert"));
   // Bits 0 to 2 are set, for locations 0, 1 and 2.
   EXPECT_EQ(vertex.inputMask, 0x7u);           // the colour input at location 3 is never read
   Patched pixel(Fixture::LoadSpirv("blur.frag"));
   const Fixture::SpirvReading r = pixel.reading();
   EXPECT_EQ(r.bindingOf("SamplerLinearClamp"), 146);
   EXPECT_EQ(r.bindingOf("Img"), 64);
   EXPECT_EQ(r.bindingOf("Env"), 65);
   ASSERT_EQ(pixel.images.elms(), 2);
   EXPECT_TRUE(pixel.images[1].cube);
}

TEST(SpirvPatch, aNameRegisteredOutsideTheBufferSlotsFailsWhenUsed)
{
   // Registering the name succeeds; the refusal comes only when a stage uses the buffer. Slot 70
   // lies among the image bindings, which start at 64, so using it would let a buffer and the
   // seventh image share a binding.
   VkRegisterBufferSlot("RegisteredAt70", 70); // a shader file's fixed slot past the table
   const Fixture::LogLines log;
   Patched p(Fixture::AssembleSpirv(OneBuffer("RegisteredAt70")));
   EXPECT_FALSE(p.ok);
   EXPECT_TRUE(log.has("Vulkan SPIR-V patch failed for used buffer \"RegisteredAt70\": no binding left in the scheme"));
}

TEST(SpirvPatch, aBadHeaderFailsAndChangesNothing)
{
   const Words good = Fixture::LoadSpirv("accel");
   Words wrongMagic = good;
   // One flipped bit is enough to make the first word something other than the SPIR-V magic
   // number.
   wrongMagic[0] ^= 1;
   // A SPIR-V header has five words, so four are too few even though the magic number is right.
   const Words shortModule(good.begin(), good.begin() + 4);
   for(const Words &source : {wrongMagic, shortModule})
   {
      Patched p(source);
      EXPECT_FALSE(p.ok);
      // The patcher works in place, so a refused module must come back word for word, with its
      // byte count as it was.
      EXPECT_EQ(p.words, source);
      EXPECT_EQ(p.bytes, source.size() * 4);
      EXPECT_FALSE(p.accel);
   }
}

} // namespace
} // namespace TG
