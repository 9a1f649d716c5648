// The reader of cooked mesh streams. Counts are tested as the layouts require, then against the
// bytes left, before the sink sizes anything; indices are tested against the vertex count.
#include "cooking/PxCookedStream.h"

#include <cstring>
#include <vector>

namespace physx {
namespace {

constexpr PxU8 StreamMagic[4] = {0x4E, 0x58, 0x53, 0x01}; // N X S 1
constexpr PxU8 IceMagic   [4] = {0x49, 0x43, 0x45, 0x01}; // I C E 1
// Corner indices of one byte reach from 0 to 255, so a hull cannot use more vertices than this.
constexpr PxU32 ConvexVerticesMax = 256;

// Reads values with a failure flag that sticks. After the first short read ok stays false and
// later reads give 0 without asking the source, so a caller may read several fields and test ok
// once before using them.
struct Reader {
   PxCookedSource &src;
   bool ok = true;

   bool bytes(void *dest, PxU32 n) { if(ok && src.read(dest, n) != n) ok = false; return ok; }
   // Put together from single bytes, so the machine's byte order does not matter: 78 56 34 12
   // gives 0x12345678.
   PxU32 u32() { PxU8 b[4] = {}; bytes(b, 4); return PxU32(b[0]) | PxU32(b[1]) << 8 | PxU32(b[2]) << 16 | PxU32(b[3]) << 24; }
   PxU16 u16() { PxU8 b[2] = {}; bytes(b, 2); return PxU16(b[0] | b[1] << 8); }
   PxU8  u8 () { PxU8 b = 0; bytes(&b, 1); return b; }
   void  skip(PxU32 n) { while(ok && n) { PxU8 b[16]; const PxU32 k = n < 16 ? n : 16; bytes(b, k); n -= k; } }
   bool  tag(const PxU8 (&expect)[4]) { PxU8 b[4] = {}; return bytes(b, 4) && !std::memcmp(b, expect, 4); }
   bool  tag(const char *expect) { PxU8 b[4] = {}; return bytes(b, 4) && !std::memcmp(b, expect, 4); }
   // Consumes nothing. The product is taken in 64 bits, so a large 32-bit count cannot wrap to a
   // small size.
   bool  fits(PxU64 count, PxU64 size) { if(ok && count * size > src.left()) ok = false; return ok; }
};

// Triangles of width bytes each index; every index below the vertex count.
bool ReadTriangles(Reader &r, PxCookedSink &sink, PxU32 vertexCount, PxU32 triangleCount, PxU32 width)
{
   if(!r.fits(PxU64(triangleCount) * 3, width)) return false;
   PxU32 *const tri = sink.triangles(triangleCount);
   if(!tri) return false;
   const PxU32 n = triangleCount * 3;
   if(width == 4)
   {
      // Three 4-byte indices fill the room of one PxVec3, so readVecs fetches a triangle as one
      // vector. Narrower indices are widened one at a time below.
      if(!r.ok || !r.src.readVecs(tri, triangleCount)) return r.ok = false;
   }
   else
      for(PxU32 i = 0; i < n && r.ok; i++) tri[i] = width == 2 ? r.u16() : r.u8();
   if(!r.ok) return false;
   // Tested only once the sink's buffer is filled, so after a false result the sink may hold bad
   // indices and its content must be dropped.
   for(PxU32 i = 0; i < n; i++) if(tri[i] >= vertexCount) return false;
   return true;
}

bool ReadVertices(Reader &r, PxCookedSink &sink, PxU32 count)
{
   if(!r.fits(count, 12)) return false;
   PxVec3 *const v = sink.vertices(count);
   if(!v) return false;
   // readVecs goes past the Reader, so ok has to be lowered by hand.
   if(!r.src.readVecs(v, count)) return r.ok = false;
   return true;
}

bool ReadMesh(Reader &r, PxCookedSink &sink)
{
   const PxU32 version = r.u32();
   PxU32 flags = 0;
   switch(version)
   {
      case 1 : flags = r.u32(); r.skip(12); break;
      case 9 :
      case 12: flags = r.u32(); r.skip(4); break;
      case 15: r.skip(4); flags = r.u32(); break;
      default: return false;
   }
   const PxU32 vertexCount = r.u32(), triangleCount = r.u32();
   if(!r.ok || !vertexCount || !triangleCount) return false;
   // The width bits differ by version: 8 means one-byte indices in version 1 but two-byte ones in
   // the others. With neither bit set an index takes four bytes.
   const PxU32 bit8 = version == 1 ? 8 : 4, bit16 = version == 1 ? 0x10 : 8;
   const PxU32 width = flags & bit8 ? 1 : flags & bit16 ? 2 : 4;
   // Both arrays are tested together before the sink is asked for memory: 8 vertices and 12
   // triangles of one-byte indices need 96 + 36 = 132 bytes.
   if(!r.fits(vertexCount, 12) || !r.fits(PxU64(vertexCount) * 12 + PxU64(triangleCount) * 3 * width, 1)) return false;
   return ReadVertices(r, sink, vertexCount) && ReadTriangles(r, sink, vertexCount, triangleCount, width);
}

bool ReadConvex3(Reader &r, PxCookedSink &sink)
{
   r.skip(4);
   if(!r.tag(IceMagic) || !r.tag("CLHL") || r.u32() != 0 || !r.tag(IceMagic) || !r.tag("CVHL") || r.u32() != 5) return false;
   const PxU32 vertexCount = r.u32(), triangleCount = r.u32();
   if(!r.ok || !vertexCount || vertexCount > ConvexVerticesMax || !triangleCount) return false;
   r.skip(16);
   if(!r.fits(PxU64(vertexCount) * 12 + 4 + PxU64(triangleCount) * 3, 1)) return false;
   if(!ReadVertices(r, sink, vertexCount)) return false;
   r.skip(4);
   // This layout holds triangles but no polygon records, so the sink gets an empty hull.
   return sink.hull(nullptr, 0, nullptr, 0) && ReadTriangles(r, sink, vertexCount, triangleCount, 1);
}

bool ReadConvex13(Reader &r, PxCookedSink &sink)
{
   r.skip(4);
   if(!r.tag(IceMagic) || !r.tag("CLHL")) return false;
   const PxU32 hull = r.u32();
   if(!r.ok || hull < 6 || hull > 9) return false;
   // Hulls 6 to 8 have a second header that must repeat the same number; hull 9 goes straight on
   // to the counts.
   if(hull < 9 && (!r.tag(IceMagic) || !r.tag("CVHL") || r.u32() != hull)) return false;
   const PxU32 vertexCount = r.u32();
   r.skip(4);
   const PxU32 polygonCount = r.u32(), indexBytes = r.u32();
   if(!r.ok || !vertexCount || vertexCount > ConvexVerticesMax || !polygonCount || !indexBytes) return false;
   // The bytes that follow the vertices. A cube with 6 polygons and 24 index bytes needs 120 + 24
   // = 144, or 146 for hull 6.
   const PxU64 after = (hull == 6 ? 2 : 0) + PxU64(polygonCount) * 20 + indexBytes;
   if(!r.fits(PxU64(vertexCount) * 12 + after, 1)) return false;
   if(!ReadVertices(r, sink, vertexCount)) return false;
   if(hull == 6) r.skip(2);

   std::vector<PxCookedPolygon> polygons(polygonCount);
   PxU64 triangleCount = 0;
   for(PxCookedPolygon &p : polygons)
   {
      PxU8 b[20];
      if(!r.bytes(b, 20)) return false;
      std::memcpy(p.plane, b, 16);
      p.indexBase = PxU16(b[16] | b[17] << 8);
      p.nbVerts   = b[18];
      // Keeps every corner of the polygon inside the index bytes, which the triangle loop below
      // relies on.
      if(PxU32(p.indexBase) + p.nbVerts > indexBytes) return false;
      // A polygon of n corners makes n - 2 triangles. This sum sizes the sink's buffer, so it has
      // to agree with the loop that fills it.
      if(p.nbVerts >= 3) triangleCount += p.nbVerts - 2;
   }
   std::vector<PxU8> index(indexBytes);
   if(!r.bytes(index.data(), indexBytes)) return false;
   for(PxU8 i : index) if(i >= vertexCount) return false;
   if(!sink.hull(polygons.data(), polygonCount, index.data(), indexBytes)) return false;

   PxU32 *const tri = sink.triangles(PxU32(triangleCount));
   if(!tri && triangleCount) return false;
   // Each polygon becomes a fan around its first corner: a quad with corners 0 1 2 3 gives 0 1 2
   // and 0 2 3.
   PxU32 *t = tri;
   for(const PxCookedPolygon &p : polygons)
      for(PxU32 k = 0; k + 3 <= p.nbVerts; k++)
      {
         *t++ = index[p.indexBase];
         *t++ = index[p.indexBase + k + 1];
         *t++ = index[p.indexBase + k + 2];
      }
   return true;
}

} // namespace

PxU32 PxCookedMemory::read(void *dest, PxU32 count)
{
   // Near the end this gives fewer bytes than asked for, which the Reader takes as a failure.
   const PxU64 n = count < left() ? count : left();
   if(n) std::memcpy(dest, mData + mPos, n);
   mPos += n;
   return PxU32(n);
}

PxCookedKind PxReadCookedStream(PxCookedSource &source, PxCookedSink &sink)
{
   // A failure at any depth ends as eNONE, so the result has to be tested before the sink's
   // content is used.
   Reader r{source};
   if(!r.tag(StreamMagic)) return PxCookedKind::eNONE;
   PxU8 kind[4] = {};
   if(!r.bytes(kind, 4)) return PxCookedKind::eNONE;
   if(!std::memcmp(kind, "MESH", 4)) return ReadMesh(r, sink) ? PxCookedKind::eTRIANGLE_MESH : PxCookedKind::eNONE;
   if(std::memcmp(kind, "CVXM", 4)) return PxCookedKind::eNONE;
   const PxU32 version = r.u32();
   if(!r.ok) return PxCookedKind::eNONE;
   const bool read = version == 3 ? ReadConvex3(r, sink) : version == 13 ? ReadConvex13(r, sink) : false;
   return read ? PxCookedKind::eCONVEX_MESH : PxCookedKind::eNONE;
}

} // namespace physx
