// The vertex-format registry's ids and the pipeline key's hash.
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Gpu/VertexFormats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace TG {
namespace {

// Locations count up from 0 and offsets grow by offsetStep, so three attributes with a step of 16
// lie at 0, 16 and 32.
std::vector<VkVertexInputAttributeDescription> Attributes(Int n, UInt offsetStep)
{
   std::vector<VkVertexInputAttributeDescription> a;
   for(Int i = 0; i < n; i++) a.push_back({UInt(i), 0, VK_FORMAT_R32G32B32A32_SFLOAT, UInt(i) * offsetStep});
   return a;
}

// Each variant changes one part of the base layout: an offset from 32 to 20, the stride from 48 to
// 64, the input rate, or the count from 3 to 2. An id must therefore depend on all of these, and
// an older layout must still be found after newer ones were added.
TEST(VertexFormats, equalLayoutsShareAnIdAndAnyChangeGivesANewOne)
{
   const VkVertexInputBindingDescription binding{0, 48, VK_VERTEX_INPUT_RATE_VERTEX};
   const auto base = Attributes(3, 16);
   const UInt id = VkRegisterVtxFormat(binding, base.data(), 3);
   EXPECT_EQ(VkRegisterVtxFormat(binding, base.data(), 3), id);

   auto moved = base;
   moved[2].offset = 20;
   const VkVertexInputBindingDescription wider{0, 64, VK_VERTEX_INPUT_RATE_VERTEX};
   const VkVertexInputBindingDescription perInstance{0, 48, VK_VERTEX_INPUT_RATE_INSTANCE};
   const UInt movedId = VkRegisterVtxFormat(binding, moved.data(), 3);
   const UInt widerId = VkRegisterVtxFormat(wider, base.data(), 3);
   const UInt instanceId = VkRegisterVtxFormat(perInstance, base.data(), 3);
   const UInt fewerId = VkRegisterVtxFormat(binding, base.data(), 2);
   std::vector<UInt> ids{id, movedId, widerId, instanceId, fewerId};
   std::sort(ids.begin(), ids.end());
   // unique finds only neighbouring duplicates, hence the sort; it returns the end when all five
   // ids differ.
   EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
   EXPECT_EQ(VkRegisterVtxFormat(binding, moved.data(), 3), movedId);
}

TEST(VertexFormats, aLayoutOfSeventeenAttributesRoundTrips)
{
   const VkVertexInputBindingDescription binding{1, 17 * 16, VK_VERTEX_INPUT_RATE_VERTEX};
   const auto attributes = Attributes(17, 16);
   const UInt id = VkRegisterVtxFormat(binding, attributes.data(), 17);
   VtxFormatEntry out;
   ASSERT_TRUE(VkVtxFormatLookup(id, out));
   EXPECT_EQ(out.binding.binding, 1u);
   EXPECT_EQ(out.binding.stride, 17u * 16);
   ASSERT_EQ(out.attributes.elms(), 17);
   // A bytewise comparison is exact here, as the description is four 32-bit fields without
   // padding.
   EXPECT_EQ(std::memcmp(out.attributes.data(), attributes.data(), sizeof(attributes[0]) * 17), 0);
   EXPECT_EQ(VkRegisterVtxFormat(binding, attributes.data(), 17), id);
}

// Ids run from 1 to the current count, and 0 stands for no format. One layout is registered first,
// so that the last id exists even when this test runs alone.
TEST(VertexFormats, onlyIdsOfTheRegistryAreFound)
{
   const VkVertexInputBindingDescription binding{0, 8, VK_VERTEX_INPUT_RATE_VERTEX};
   const auto attributes = Attributes(1, 0);
   VkRegisterVtxFormat(binding, attributes.data(), 1);
   VtxFormatEntry out;
   EXPECT_FALSE(VkVtxFormatLookup(0, out));
   EXPECT_TRUE(VkVtxFormatLookup(UInt(VkVtxFormatCount()), out));
   EXPECT_FALSE(VkVtxFormatLookup(UInt(VkVtxFormatCount()) + 1, out));
}

// Reverses a copy of the key and hashes it front to back, which must equal the engine's walk from
// the last byte. All bytes of the key take part, so keys have to be zeroed before their fields are
// set.
UInt Fnv1aOfReversed(const VkPsoKey &key)
{
   Byte bytes[sizeof(key)];
   std::memcpy(bytes, &key, sizeof(key));
   std::reverse(bytes, bytes + sizeof(bytes));
   UInt h = 2166136261u;
   for(const Byte b : bytes) { h ^= b; h *= 0x01000193u; }
   return h;
}

TEST(VertexFormats, theKeyHashIsFnv1aOverTheKeyFromItsLastByte)
{
   std::vector<VkPsoKey> keys(5);
   // A made-up address: only its bytes are hashed, and nothing follows the pointer.
   keys[1].shader = reinterpret_cast<Shader *>(UIntPtr(0x1234567890));
   keys[2].vtxFormat = 7;
   keys[2].colorCount = 1;
   keys[2].colorFormats[0] = VK_FORMAT_B8G8R8A8_UNORM;
   keys[3].reserved27 = 1;                 // reserved bytes are part of the identity
   keys[4].depthFormat = VK_FORMAT_D32_SFLOAT;
   keys[4].blend = 255;
   for(const VkPsoKey &key : keys) EXPECT_EQ(VkPsoRequestHash(key), Fnv1aOfReversed(key));
   // A fixed value, so that the engine and the helper above can't drift together unnoticed.
   EXPECT_EQ(VkPsoRequestHash(keys[0]), 0xc655ff85u); // 48 zero bytes
   EXPECT_NE(VkPsoRequestHash(keys[0]), VkPsoRequestHash(keys[3]));
}

} // namespace
} // namespace TG
