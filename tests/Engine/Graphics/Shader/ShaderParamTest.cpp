// Shader constants, the name maps and tables, and what a buffer is without a device.
#include "Graphics/Shader/ShaderParam.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/SRGBTables.h"
#include "Misc/Color.h"
#include "Misc/Matrix.h"

#include "Engine/Graphics/Display/FatalText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace TG {

// Must sit in TG itself: std::vector's comparison finds it by argument-dependent lookup, which
// searches the namespace around ShaderParam and does not look into the unnamed namespace below.
bool operator==(const ShaderParam::Translation &a, const ShaderParam::Translation &b)
{
   return a.cpuOffset == b.cpuOffset && a.gpuOffset == b.gpuOffset && a.size == b.size;
}

namespace {

using Translation = ShaderParam::Translation;

std::vector<Flt> Floats(const Byte *data, Int count)
{
   std::vector<Flt> out(static_cast<size_t>(count));
   std::memcpy(out.data(), data, size_t(count) * sizeof(Flt));
   return out;
}

// A constant as the shader file loader leaves it: in a created buffer, with its translation list.
ShaderParam &Constant(CChar8 *name, ShaderBuffer &buffer, UInt gpuSize, UInt elements, const std::vector<Translation> &translation)
{
   // lockedGet makes the entry when the name is new and otherwise returns the existing one. The
   // map is global, so the tests use constant names of their own.
   ShaderParam &p = *ShaderParams.lockedGet(name);
   p.data = buffer.data;
   p.changed = &buffer.changed;
   p.gpuSize = gpuSize;
   p.elements = elements;
   p.translation.setNumDiscard(Int(translation.size()));
   for(size_t i = 0; i < translation.size(); i++) p.translation[Int(i)] = translation[i];
   ShaderParam::optimizeTranslation(p.translation, p.optimizedTranslation);
   p.cpuSize = 0;
   // The CPU size is the furthest end of an entry, not the sum of the sizes: {0, 0, 12} and {12,
   // 16, 4} give max(12, 16) = 16. An empty list gives 0.
   for(const Translation &t : translation) p.cpuSize = std::max(p.cpuSize, UInt(t.cpuOffset + t.size));
   return p;
}

ShaderBuffer &Buffer(CChar8 *name, Int size)
{
   ShaderBuffer &b = *ShaderBuffers.lockedGet(name);
   // create has to come before Constant, which copies the data pointer. It also leaves changed
   // true, so a test that watches the flag for a write clears it first.
   b.create(size);
   return b;
}

std::vector<Translation> Entries(const Mems<Translation> &list)
{
   std::vector<Translation> out;
   for(Int i = 0; i < list.elms(); i++) out.push_back(list[i]);
   return out;
}

// An array of 4 elements, each a Vec (12 bytes) then a float then a Vec: packed on the engine side
// (28 bytes per element), 16-byte rows on the GPU side (48 bytes per element).
std::vector<Translation> ArrayOfFour()
{
   std::vector<Translation> list;
   for(Int e = 0; e < 4; e++)
   {
      // For e = 2 the three entries are (56, 96, 12), (68, 108, 4) and (72, 112, 12). Within an
      // element both sides run without a gap, so it can merge into one 28-byte copy; between
      // elements the GPU side skips 20 bytes, so neighbours stay apart.
      list.push_back({e * 28, e * 48, 12});
      list.push_back({e * 28 + 12, e * 48 + 12, 4});
      list.push_back({e * 28 + 16, e * 48 + 16, 12});
   }
   return list;
}

TEST(ShaderNameTables, fixedSlotsAndSamplerIndicesWithoutRegardToCase)
{
   const struct { CChar8 *name; Int slot; } slots[] = {
      {"Frame", 0}, {"camera", 1}, {"OBJMATRIX", 2}, {"objmatrixprev", 3}, {"Mesh", 4}, {"Material", 5}, {"Viewport", 6},
      {"Color", 7}, {"Colour", -1}, {"", -1}, {"Frame ", -1}};
   for(const auto &c : slots) EXPECT_EQ(FixedBufferSlot(Str8(c.name)), c.slot) << c.name;
   EXPECT_EQ(FixedBufferSlot(Str8()), -1);

   // SamplerAnisoClamp exists as a sampler object, used further down, yet has no index by name. A
   // null name is allowed and gives -1.
   const struct { CChar8 *name; Int index; } samplers[] = {
      {"SamplerRender", 0}, {"samplerpoint", 1}, {"SamplerLinearClamp", 2}, {"SamplerLinearWrap", 3}, {"SamplerShadowMap", 4},
      {"SamplerFont", 5}, {"samplerlinearcww", 6}, {"SamplerMinimum", 7}, {"SAMPLERMAXIMUM", 8},
      {"SamplerLinearWCC", -1}, {"SamplerAnisoClamp", -1}, {"", -1}, {nullptr, -1}};
   for(const auto &c : samplers) EXPECT_EQ(SamplerIndex(c.name), c.index) << (c.name ? c.name : "null");
}

// An entry joins the one before it only if both its offsets start where that one ends: {12, 16, 4}
// ends at 16 and 20, so {16, 20, 8} extends it to {12, 16, 12}. A gap on either side starts a new
// copy.
TEST(ShaderTranslation, mergesOnlyContiguousNeighboursAndKeepsOrder)
{
   const struct { std::vector<Translation> in, out; } cases[] = {
      {{}, {}},
      {{{0, 0, 12}, {12, 12, 4}, {16, 16, 12}}, {{0, 0, 28}}},              // a chain folds into one copy
      {{{0, 0, 12}, {12, 16, 4}, {16, 20, 8}}, {{0, 0, 12}, {12, 16, 12}}}, // GPU gap before the second
      {{{0, 0, 4}, {8, 4, 4}}, {{0, 0, 4}, {8, 4, 4}}},                     // CPU gap: kept apart
      {{{16, 16, 4}, {0, 0, 16}}, {{16, 16, 4}, {0, 0, 16}}},               // contiguous only in reverse: order is never changed
      {{{0, 0, 4}, {4, 4, 4}, {20, 32, 4}, {24, 36, 4}}, {{0, 0, 8}, {20, 32, 8}}},
   };
   for(const auto &c : cases)
   {
      Mems<Translation> source, dest;
      source.setNumDiscard(Int(c.in.size()));
      for(size_t i = 0; i < c.in.size(); i++) source[Int(i)] = c.in[i];
      ShaderParam::optimizeTranslation(source, dest);
      EXPECT_EQ(Entries(dest), c.out);
      // The source list has to survive, since it is the unmerged list whose count is divided among
      // the elements of an array.
      EXPECT_EQ(Entries(source), c.in);
   }
}

TEST(ShaderParamElements, elementNameGivesTheRebasedElement)
{
   ShaderBuffer &buffer = Buffer("ElementsBuffer", 4 * 48);
   const ShaderParam &base = Constant("L", buffer, 4 * 48 - 4, 4, ArrayOfFour());
   ShaderParam *const e2 = FindShaderParam("L[2]");
   ASSERT_NE(e2, nullptr);
   // Element 2 owns entries 6 to 8 of the 12. Its data pointer moves on by 96 bytes, and 56 and 96
   // are taken off the CPU and GPU offsets, so its own list starts at 0 on both sides.
   EXPECT_EQ(e2->data, base.data + 2 * 48);
   EXPECT_EQ(e2->changed, &buffer.changed);
   EXPECT_EQ(e2->cpuSize, 28u);
   EXPECT_EQ(e2->elements, 0u);
   EXPECT_EQ(Entries(e2->translation), (std::vector<Translation>{{0, 0, 12}, {12, 12, 4}, {16, 16, 12}}));
   EXPECT_EQ(Entries(e2->optimizedTranslation), (std::vector<Translation>{{0, 0, 28}}));
   // The size runs to the end of the last entry, 16 + 12 = 28, and leaves out the padding up to
   // the 48-byte stride.
   EXPECT_EQ(e2->gpuSize, 28u);
   EXPECT_EQ(FindShaderParam("L[2]"), e2);             // made once, then found by its name
   const struct { CChar8 *name; Int element; } forms[] = {
      {"L[1.5]", 2}, {"L[2.5]", 3}, {"L[0.49]", 0}, {"L[0x1]", 1}, {"L[0b11]", 3}}; // reals round half away from zero
   for(const auto &f : forms)
   {
      const ShaderParam *const e = FindShaderParam(f.name);
      ASSERT_NE(e, nullptr) << f.name;
      EXPECT_EQ(e->data, base.data + f.element * 48) << f.name;
      EXPECT_EQ(e->gpuSize, 28u) << f.name;
   }

   // Writing an element lands in that element's rows only.
   const Flt value[7] = {1, 2, 3, 4, 5, 6, 7};
   buffer.changed = false;
   FindShaderParam("L[1]")->set(value);
   EXPECT_TRUE(buffer.changed);
   EXPECT_EQ(Floats(buffer.data + 48, 7), (std::vector<Flt>{1, 2, 3, 4, 5, 6, 7}));
   EXPECT_EQ(Floats(buffer.data, 12), std::vector<Flt>(12, 0.0f));
   EXPECT_EQ(Floats(buffer.data + 96, 12), std::vector<Flt>(12, 0.0f));
}

TEST(ShaderParamElements, malformedOrOutOfRangeNamesGiveNull)
{
   ShaderBuffer &buffer = Buffer("MalformedBuffer", 4 * 48);
   Constant("M", buffer, 4 * 48, 4, ArrayOfFour());
   // 4294967297 is 2^32 + 1, which would turn into the valid element 1 if it were cut to 32 bits,
   // and 1e30 lies far beyond the range of Int. Text after the closing bracket also spoils a name.
   for(CChar8 *name : {"M[4]", "M[-1]", "M[x]", "M[2] ", "M[2]]", "M[2", "M[]", "M[4294967297]", "M[1e30]", "Nope[1]", "M(1)", "Nope"})
      EXPECT_EQ(FindShaderParam(name), nullptr) << name;
   EXPECT_EQ(FindShaderParam(nullptr), nullptr);

   std::string farBracket(1024, 'M');                  // the base name M... exists, its bracket comes too late
   Constant(farBracket.c_str(), buffer, 4 * 48, 4, ArrayOfFour());
   EXPECT_EQ(FindShaderParam((farBracket + "[1]").c_str()), nullptr);
   const std::string nearBracket(1023, 'M');
   Constant(nearBracket.c_str(), buffer, 4 * 48, 4, ArrayOfFour());
   EXPECT_NE(FindShaderParam((nearBracket + "[1]").c_str()), nullptr);
}

TEST(ShaderParamElementsDeath, translationCountNotAMultipleOfTheElementsIsFatal)
{
   ShaderBuffer &buffer = Buffer("ModBuffer", 64);
   // Five entries cannot be shared out among four elements, 5 mod 4 being 1. The last two are
   // contiguous and would merge, leaving four, so this also shows that the unmerged list is the
   // one counted.
   Constant("Odd", buffer, 64, 4, {{0, 0, 4}, {4, 16, 4}, {8, 32, 4}, {12, 48, 4}, {16, 52, 4}});
   // The text is redirected inside the statement because a death test runs it in a child process,
   // so the redirection does not reach the other tests.
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); FindShaderParam("Odd[1]"); }, "ShaderParam\\.Translation mod");
}

TEST(ShaderParamSetters, matrixSettersTransposeAndRefuseSmallConstants)
{
   ShaderBuffer &buffer = Buffer("MatrixBuffer", 64);
   // Three 16-byte rows with only three floats in the last need 16 + 16 + 12 = 44 bytes. At 40 the
   // matrix is refused whole, with no partial write and no mark.
   ShaderParam &small = Constant("Small3", buffer, 40, 0, {{0, 0, 40}});
   Matrix3 m3;
   m3.x = Vec(1, 2, 3);
   m3.y = Vec(4, 5, 6);
   m3.z = Vec(7, 8, 9);
   buffer.changed = false;
   small.set(m3);
   EXPECT_FALSE(buffer.changed);
   EXPECT_EQ(Floats(buffer.data, 16), std::vector<Flt>(16, 0.0f));

   ShaderParam &p3 = Constant("Full3", buffer, 44, 0, {{0, 0, 44}});
   // The -1 markers show which floats are skipped: the fourth of each row keeps its marker, so a
   // neighbour packed there is not overwritten.
   std::vector<Flt> marked(16, -1.0f);
   std::memcpy(buffer.data, marked.data(), 64);
   p3.set(m3);
   EXPECT_TRUE(buffer.changed);
   EXPECT_EQ(Floats(buffer.data, 16), (std::vector<Flt>{1, 4, 7, -1, 2, 5, 8, -1, 3, 6, 9, -1, -1, -1, -1, -1}));

   const Matrix4 m4{{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
   ShaderParam &short4 = Constant("Short4", buffer, 60, 0, {{0, 0, 60}});
   buffer.changed = false;
   short4.set(m4);
   EXPECT_FALSE(buffer.changed);
   ShaderParam &p4 = Constant("Full4", buffer, 64, 0, {{0, 0, 64}});
   p4.set(m4);
   EXPECT_TRUE(buffer.changed);
   EXPECT_EQ(Floats(buffer.data, 16), (std::vector<Flt>{1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}));
}

TEST(ShaderParamSetters, colorIsStoredLinearOnlyWhenItChangesAndFits)
{
   FillSRGBTables();
   ShaderBuffer &buffer = Buffer("ColorBuffer", 32);
   ShaderParam &color = Constant("Tint", buffer, 16, 0, {{0, 0, 16}});
   const Color c{255, 128, 0, 51};
   buffer.changed = false;
   color.set(c);
   EXPECT_TRUE(buffer.changed);
   // Alpha skips the sRGB table and is only scaled, 51 / 255 = 0.2. It is written as a product
   // with 1.0f / 255 because the comparison is exact and a division could round differently.
   EXPECT_EQ(Floats(buffer.data, 4), (std::vector<Flt>{SRGBToLinearTable[255], SRGBToLinearTable[128], 0.0f, 51 * (1.0f / 255)}));
   // Checks against a fixed value as well, since the line above would also hold if the table were
   // filled wrongly.
   EXPECT_FLOAT_EQ(Floats(buffer.data, 2)[1], 0.2158605f);
   buffer.changed = false;
   color.set(c);
   EXPECT_FALSE(buffer.changed);

   ShaderParam &narrow = Constant("Narrow", buffer, 4, 0, {{0, 0, 4}}); // a float in front of its neighbours
   // Moved past Tint's 16 bytes, to floats that are still zero; a white colour written in spite of
   // the 4-byte size would show there.
   narrow.data = buffer.data + 16;
   narrow.set(Color{255, 255, 255, 255});
   EXPECT_FALSE(buffer.changed);
   EXPECT_EQ(Floats(buffer.data + 16, 4), std::vector<Flt>(4, 0.0f));
}

TEST(ShaderParamSetters, dataGoesThroughTheTranslationAndAlwaysMarksChanged)
{
   ShaderBuffer &buffer = Buffer("DataBuffer", 32);
   ShaderParam &p = Constant("VecAndFloat", buffer, 32, 0, {{0, 0, 12}, {12, 16, 4}});
   const Flt value[4] = {1, 2, 3, 4};
   p.set(value);
   EXPECT_EQ(Floats(buffer.data, 8), (std::vector<Flt>{1, 2, 3, 0, 4, 0, 0, 0}));
   buffer.changed = false;
   p.set(value);                                       // the same value marks it again
   EXPECT_TRUE(buffer.changed);

   ShaderParam &placeholder = *ShaderParams.lockedGet("NotYetDefined");
   placeholder.set(value);                             // belongs to no buffer: nothing to write or mark
   EXPECT_EQ(placeholder.cpuSize, 0u);
}

TEST(ShaderBufferWithoutDevice, keepsAZeroFilledCopyAndNoRing)
{
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   ShaderBuffer &b = *ShaderBuffers.lockedGet("NoDevice");
   EXPECT_EQ(b.bindSlot, -1);
   EXPECT_EQ(b.ringFrameSlot, -1);
   b.bindSlot = 3;
   b.create(100);
   EXPECT_EQ(b.ring, nullptr);
   EXPECT_EQ(b.gpuSize, 0);
   EXPECT_EQ(b.size, 100);
   EXPECT_EQ(b.bindSlot, -1);
   EXPECT_TRUE(b.changed);
   ASSERT_NE(b.data, nullptr);
   // The copy has at least 16 zeroed bytes beyond the 100 asked for, and this read relies on them.
   EXPECT_EQ(std::vector<Byte>(b.data, b.data + 116), std::vector<Byte>(116, 0));
   b.data[0] = 7;
   // Without a device, update clears the flag and leaves the data, offset and next as they were.
   b.update();
   EXPECT_FALSE(b.changed);
   EXPECT_EQ(b.offset, 0);
   EXPECT_EQ(b.next, 0);
   EXPECT_EQ(b.data[0], 7);
}

TEST(ShaderMaps, findsNeverCreateAndGetOfAMissingBufferIsFatal)
{
   // Counts are compared with their earlier values, not with 0, because other tests add to the
   // same maps.
   const Int images = ShaderImages.elms(), rwImages = ShaderRWImages.elms(), buffers = ShaderBuffers.elms();
   EXPECT_EQ(FindShaderImage("NoSuchImage"), nullptr);
   EXPECT_EQ(FindShaderRWImage("NoSuchImage"), nullptr);
   EXPECT_EQ(FindShaderBuffer("NoSuchBuffer"), nullptr);
   EXPECT_EQ(ShaderImages.elms(), images);
   EXPECT_EQ(ShaderRWImages.elms(), rwImages);
   EXPECT_EQ(ShaderBuffers.elms(), buffers);
   ShaderBuffer &made = *ShaderBuffers.lockedGet("Found");
   EXPECT_EQ(FindShaderBuffer("Found"), &made);
   EXPECT_EQ(GetShaderBuffer("Found"), &made);
   EXPECT_EQ(FindShaderBuffer("found"), nullptr);     // names are case-sensitive
   EXPECT_DEATH({ Fixture::FatalTextToStderr(); GetShaderBuffer("Nope"); }, "Shader Buffer \"Nope\" not found\\.");
}

TEST(ShaderMaps, imageSlotStartsEmptyAndSetFillsEveryActiveContext)
{
   ShaderImage &slot = *ShaderImages.lockedGet("Env");
   for(const Image *e : slot.image) EXPECT_EQ(e, nullptr);
   const Image *const img = reinterpret_cast<const Image *>(&slot); // any address: the slot only holds it
   const Int saved = DrawContextCount;
   DrawContextCount = 0;                                // before the display brings its count: one
   slot.set(img);
   EXPECT_EQ(slot.image[0], img);
   EXPECT_EQ(slot.image[1], nullptr);
   DrawContextCount = 3;
   ShaderRWImage &rw = *ShaderRWImages.lockedGet("Out");
   rw.set(img);
   EXPECT_EQ(std::vector<const Image *>(rw.image, rw.image + 4), (std::vector<const Image *>{img, img, img, nullptr}));
   DrawContextCount = saved;
   EXPECT_EQ(FindShaderImage("Env"), &slot);
   EXPECT_EQ(FindShaderRWImage("Out"), &rw);
}

TEST(ShaderSamplerWithoutDevice, isOnlyForgotten)
{
   ASSERT_EQ(VkLogicalDevice, VK_NULL_HANDLE);
   // The made-up handle never reaches Vulkan, because there is no device to destroy it with: del
   // sets it to null and queues nothing in either deferred list.
   SamplerAnisoClamp.sampler = reinterpret_cast<VkSampler>(uintptr_t(0x1234));
   SamplerAnisoClamp.del();
   EXPECT_EQ(SamplerAnisoClamp.sampler, VK_NULL_HANDLE);
   EXPECT_EQ(VkDeferredSamplers[0].elms() + VkDeferredSamplers[1].elms(), 0);
   SamplerAnisoClamp.del();
}

} // namespace
} // namespace TG
