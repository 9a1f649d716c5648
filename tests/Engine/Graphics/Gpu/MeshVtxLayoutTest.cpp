// The mesh vertex layout: strides, the attributes the layout builder makes and the signed-byte vectors.
#include "Graphics/Gpu/MeshVtxLayout.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Mesh/MeshGeometry.h"

#include <gtest/gtest.h>

#include <vector>

namespace TG {
namespace {

// Holds what the tests compare of one attribute. The binding is left out because Attributes checks
// it, and operator== lets whole vectors go through EXPECT_EQ.
struct Attribute {
   UInt     location;
   VkFormat format;
   UInt     offset;
   bool operator==(const Attribute &o)const { return location == o.location && format == o.format && offset == o.offset; }
};

// Returns the attributes in the order the builder made them, and the stride through the reference.
// The order matters, as the callers compare vectors element by element.
std::vector<Attribute> Attributes(ULong components, Byte compression, UInt &stride)
{
   VtxFormat format;
   BuildMeshVtxFormat(format, components, compression);
   stride = format.stride;
   std::vector<Attribute> out;
   for(Int i = 0; i < format.attributes.elms(); i++) {
      const VkVertexInputAttributeDescription &a = format.attributes[i];
      EXPECT_EQ(a.binding, 0u);
      out.push_back({a.location, a.format, a.offset});
   }
   return out;
}

// Widens the bytes to Int so that a failed comparison prints numbers instead of characters.
std::vector<Int> Bytes(const SByte (&b)[4]) { return {b[0], b[1], b[2], b[3]}; }

} // namespace

TEST(MeshVtxLayout, stridesFollowTheCompressedForms)
{
   const ULong basic = VERTEX_POSITION | VERTEX_NORMAL | VERTEX_UV0;
   // Three floats, three floats and two floats: 12 + 12 + 8 = 32. Compressed below, the position
   // takes four 16-bit values, the normal four bytes and the UV two 16-bit values: 8 + 4 + 4 = 16.
   EXPECT_EQ(VtxSize(basic, 0), 32);
   EXPECT_EQ(VtxSize(basic, COMPRESS_POS_HALF | COMPRESS_NORMAL | COMPRESS_UV_HALF), 16);
   EXPECT_EQ(VtxSize(VERTEX_TANGENT | VERTEX_BINORMAL, 0), 24); // the full binormal counts without an attribute
   UInt stride = 0;
   // Compressed, the tangent and binormal share one four-byte field, so two components give a
   // single attribute at location 3.
   const std::vector<Attribute> tanBin = Attributes(VERTEX_TANGENT | VERTEX_BINORMAL, COMPRESS_TAN_BIN, stride);
   EXPECT_EQ(stride, 4u);
   EXPECT_EQ(tanBin, (std::vector<Attribute>{{3, VK_FORMAT_R8G8B8A8_SNORM, 0}}));
   // The shared field takes its four bytes even when the binormal is there without a tangent, and
   // find returns it under the binormal's own flag. The uncompressed normal ahead of it puts it at
   // offset 12.
   EXPECT_EQ(VtxSize(VERTEX_BINORMAL, COMPRESS_TAN_BIN), 4);
   EXPECT_EQ(MeshVtxLayout(VERTEX_NORMAL | VERTEX_BINORMAL, COMPRESS_TAN_BIN).find(VERTEX_BINORMAL)->offset, 12);
}

TEST(MeshVtxLayout, everyComponentHasItsLocationFormatAndOffset)
{
   // Fourteen bits are set but thirteen attributes are expected: the binormal has none. In the
   // full form it still fills bytes 36 to 47, between the tangent at 24 and location 1 at 48.
   const ULong all = 0x3FFF;
   // Entries run by rising offset, not by location. The "halves" case sets both the half and the
   // 16-bit normalized flags, and the half formats win for positions and UVs.
   const struct { const char *name; ULong mask; Byte compression; UInt stride; std::vector<Attribute> expected; } cases[] = {
      {"full", all, 0, 112, {
         {0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {2, VK_FORMAT_R32G32B32_SFLOAT, 12}, {3, VK_FORMAT_R32G32B32_SFLOAT, 24},
         {1, VK_FORMAT_R32G32B32_SFLOAT, 48}, {4, VK_FORMAT_R32G32_SFLOAT, 60}, {5, VK_FORMAT_R32G32_SFLOAT, 68},
         {6, VK_FORMAT_R32G32_SFLOAT, 76}, {7, VK_FORMAT_R32G32_SFLOAT, 84}, {9, VK_FORMAT_R8G8B8A8_UINT, 92},
         {10, VK_FORMAT_R8G8B8A8_UNORM, 96}, {8, VK_FORMAT_R32_SFLOAT, 100}, {11, VK_FORMAT_R8G8B8A8_UNORM, 104},
         {12, VK_FORMAT_R8G8B8A8_UNORM, 108}}},
      {"halves", all, COMPRESS_POS_HALF | COMPRESS_POS_SNORM16 | COMPRESS_NORMAL | COMPRESS_TAN_BIN | COMPRESS_UV_HALF | COMPRESS_UV_UNORM16, 60, {
         {0, VK_FORMAT_R16G16B16A16_SFLOAT, 0}, {2, VK_FORMAT_R8G8B8A8_SNORM, 8}, {3, VK_FORMAT_R8G8B8A8_SNORM, 12},
         {1, VK_FORMAT_R16G16B16A16_SFLOAT, 16}, {4, VK_FORMAT_R16G16_SFLOAT, 24}, {5, VK_FORMAT_R16G16_SFLOAT, 28},
         {6, VK_FORMAT_R16G16_SFLOAT, 32}, {7, VK_FORMAT_R16G16_SFLOAT, 36}, {9, VK_FORMAT_R8G8B8A8_UINT, 40},
         {10, VK_FORMAT_R8G8B8A8_UNORM, 44}, {8, VK_FORMAT_R32_SFLOAT, 48}, {11, VK_FORMAT_R8G8B8A8_UNORM, 52},
         {12, VK_FORMAT_R8G8B8A8_UNORM, 56}}},
      {"signed and unsigned 16-bit", VERTEX_POSITION | VERTEX_AUX_POSITION | VERTEX_UV0, COMPRESS_POS_SNORM16 | COMPRESS_UV_UNORM16, 20, {
         {0, VK_FORMAT_R16G16B16A16_SNORM, 0}, {1, VK_FORMAT_R16G16B16A16_SNORM, 8}, {4, VK_FORMAT_R16G16_UNORM, 16}}},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      UInt stride = 0;
      // This call also fills stride, so it must come before the two stride checks. The last of
      // them ties the builder to VtxSize, which must agree for every mask.
      EXPECT_EQ(Attributes(c.mask, c.compression, stride), c.expected);
      EXPECT_EQ(stride, c.stride);
      EXPECT_EQ(Int(stride), VtxSize(c.mask, c.compression));
   }
}

TEST(MeshVtxLayout, unitVectorsPackIntoSignedBytes)
{
   SByte b[4];
   // 0.5 × 127 = 63.5, which rounds up to 64. The fourth byte is written as 0.
   SByteNormalEncode(Vec(1, -1, 0.5f), b);
   EXPECT_EQ(Bytes(b), (std::vector<Int>{127, -127, 64, 0}));
   SByteNormalEncode(Vec(3, -3, 0.002f), b);       // clamped; 0.254 rounds to 0
   EXPECT_EQ(Bytes(b), (std::vector<Int>{127, -127, 0, 0}));

   // -128 must decode like -127. Taken as -128/127 it would give about 0.704 for x after
   // normalizing, well outside the tolerance.
   const SByte stored[3] = {127, -128, 0};
   const Vec d = SByteNormalDecode(stored);
   EXPECT_NEAR(d.x, 0.70710677f, 1e-6f);
   EXPECT_NEAR(d.y, -0.70710677f, 1e-6f);
   const SByte zero[3] = {0, 0, 0};
   // A zero vector has no direction, so it must come back as zero and not as the NaN a division by
   // its length would give.
   EXPECT_EQ(SByteNormalDecode(zero).length(), 0.0f);

   const Vec n(0, 0, 1), bin(0, 1, 0), t(-1, 0, 0), away(1, 0, 0);   // n × b = (-1, 0, 0)
   // The fourth byte holds the sign of the tangent against n × b: 127 along it or when there is no
   // binormal, -128 against it. With neither vector all four bytes are 0.
   const struct { const char *name; const Vec *tangent, *n, *b; std::vector<Int> bytes; } cases[] = {
      {"along n x b", &t, &n, &bin, {-127, 0, 0, 127}},
      {"against n x b", &away, &n, &bin, {127, 0, 0, -128}},
      {"no tangent: n x b", nullptr, &n, &bin, {-127, 0, 0, 127}},
      {"no binormal", &away, &n, nullptr, {127, 0, 0, 127}},
      {"nothing", nullptr, &n, nullptr, {0, 0, 0, 0}},
   };
   for(const auto &c : cases) {
      SCOPED_TRACE(c.name);
      // The buffer is reused, so the "nothing" case also proves that zeros are written over the
      // bytes left by the case before.
      SByteTangentEncode(c.tangent, c.n, c.b, b);
      EXPECT_EQ(Bytes(b), c.bytes);
   }
}

} // namespace TG
