// The MeshRender section of mesh files, versions 0 to 13, and the standalone "MSHR" record. The
// writer emits version 13. Every count is checked against the bytes left before anything is sized,
// and the buffers' bytes are checked before the GPU sees them: a vertex size other than the
// layout's, or an index at or past the vertex count, would become out-of-range vertex fetches.
#include "Mesh/MeshRender.h"

#include "File/File.h"
#include "Mesh/MeshGeometry.h"
#include "Mesh/MeshComponents.h"
#include "Memory/Memt.h"
#include "Misc/Log.h"

#include <cstring>

namespace TG {

std::atomic<Int> MeshletRejectReports{0};

namespace {

constexpr UInt NewestVersion = 13;
constexpr Long MaxBytes      = 0x7FFFFFFF;
constexpr Long MaxMeshlets   = 16777216;
// 256 + 4 + 8. LegacyBoneRange has no room for the last 8, so ranges are read member by member and
// not as one block.
constexpr Int  RangeBytes    = 268;                // the table, the vertex count, 8 unused bytes
// In versions 2 to 7 a single flag stands for both bits; versions 0 and 1 are converted to this
// form after loading.
constexpr Byte LegacyCompact = COMPRESS_NORMAL | COMPRESS_TAN_BIN;

using Bytes = Memt<Byte, 4096>;                 // on loader threads of 1 MiB stacks: larger blocks go to the heap

// A count of elements of the given size that fits in the bytes left.
Bool CountFits(File &f, Long count, Long size)
{
   // The order matters: with count capped first, the product cannot overflow a Long. A count of
   // 0x7FFFFFFF with 80-byte elements gets past the first cap and is refused by the second.
   return count >= 0 && count <= MaxBytes && count * size <= MaxBytes && count * size <= f.left();
}

// Zero bytes succeed without a read. The range check comes before the cast to Int and before dest
// is sized.
Bool ReadInto(File &f, Bytes &dest, Long bytes)
{
   if(bytes < 0 || bytes > MaxBytes || !f.expectLeft(bytes)) return false;
   dest.setNumDiscard(Int(bytes));
   return !bytes || f.get(dest.data(), Int(bytes));
}

// Holds the buffers on the CPU until the layout, known only further on in the section, can be
// checked against them.
struct Block {
   Int   vtxSize = 0, vtxs = 0, inds = 0;
   Bool  bit16 = true;
   Bytes vertices, indices;
};

// A count with its top bit set turns negative in the cast and is refused, and the product is
// formed in Long so that it cannot wrap.
Bool ReadVertexBlock(File &f, Block &b)
{
   if(f.getVarUInt() != 0 || !f.ok()) return false;
   b.vtxSize = Int(f.getUInt());
   b.vtxs = Int(f.getUInt());
   if(!f.ok() || b.vtxSize < 0 || b.vtxs < 0) return false;
   return ReadInto(f, b.vertices, Long(b.vtxSize) * b.vtxs);
}

Bool ReadIndexBlock(File &f, Block &b)
{
   if(f.getVarUInt() != 0 || !f.ok()) return false;
   // Nonzero means 16-bit here, the reverse of the flag in versions 0 and 1, where nonzero means
   // 32-bit.
   b.bit16 = f.getByte() != 0;
   b.inds = Int(f.getUInt());
   if(!f.ok() || b.inds < 0) return false;
   const Long bytes = Long(b.inds) * (b.bit16 ? 2 : 4);
   return bytes < MaxBytes && ReadInto(f, b.indices, bytes);
}

// With 100 vertices, index 99 passes and 100 sets bad. With no vertices any index is bad, while an
// empty index block passes.
Bool IndicesBelow(const Block &b, Int vtxs)
{
   const Byte *const data = b.indices.data();
   const UInt limit = UInt(vtxs);
   UInt bad = 0;                                   // branch-free: the whole block is read either way when it is good
   if(b.bit16) for(Int i = 0; i < b.inds; i++) { UShort s; std::memcpy(&s, data + size_t(i) * 2, 2); bad |= s >= limit; }
   else for(Int i = 0; i < b.inds; i++) { UInt v; std::memcpy(&v, data + size_t(i) * 4, 4); bad |= v >= limit; }
   return !bad;
}

Bool ReadRanges(File &f, Memt<LegacyBoneRange, 4> &ranges, Int count)
{
   // A negative count is read as no ranges; versions 0 and 1 refuse it before they get here.
   if(count < 0) count = 0;
   if(!CountFits(f, count, RangeBytes)) return false;
   ranges.setNum(count);
   for(Int i = 0; i < count; i++) {
      f.get(ranges[i].table, 256);
      ranges[i].vtxs = Int(f.getUInt());
      f.readBytes(nullptr, 8);
   }
   return f.ok();
}

// Reads a count and then the elements as raw memory, the form that save's array helper writes. An
// empty array is only its count and still succeeds.
template<typename T> Bool ReadArray(File &f, Mems<T> &dest)
{
   const UInt n = f.getVarUInt();
   if(!f.ok() || !CountFits(f, n, Long(sizeof(T)))) return false;
   dest.setNumDiscard(Int(n));
   return !n || f.get(dest.data(), Int(n * sizeof(T)));
}

Bool SkipArray(File &f, Long size)
{
   const UInt n = f.getVarUInt();
   if(!f.ok() || !CountFits(f, n, size)) return false;
   f.readBytes(nullptr, Int(n * size));
   return f.ok();
}

// Versions 9 and 10 carried meshlets of an older form; they are read past and dropped.
Bool SkipOldMeshlets(File &f, UInt version)
{
   // A count of zero ends the old payload, with nothing after it. For 3 meshlets, version 10 has
   // one more byte, 3 * 72 = 216 bytes of records and then two arrays, of 4-byte and 1-byte
   // elements; version 9 lacks the extra byte and has 3 * 40 = 120.
   const UInt n = f.getVarUInt();
   if(!f.ok()) return false;
   if(!n) return true;
   if(n > MaxMeshlets) return false;
   if(version == 10) f.readBytes(nullptr, 1);
   if(!f.ok() || !CountFits(f, n, version == 10 ? 72 : 40)) return false;
   f.readBytes(nullptr, Int(n * (version == 10 ? 72 : 40)));
   return SkipArray(f, 4) && SkipArray(f, 1);
}

Vec4 GetVec4(File &f)
{
   Vec4 v;
   f.get(&v, 16);
   return v;
}

void LogRejection()
{
   // The atomic increment gives each caller its own number, so just one thread writes the eighth
   // line with the suffix. Later rejections are still counted, but not logged.
   const Int n = ++MeshletRejectReports;
   if(n > 8) return;
   Str line = "MeshRender: rejected malformed meshlet payload; using classic indexed rendering";
   if(n == 8) line += " (further reports suppressed)";
   LogLine(line);
}

void PutBytes(File &f, const Byte *data, Int n) { if(n > 0) f.put(data, n); }

} // namespace

// Goes bit by bit, through a table at each end and a shift between them. The word 0x08000001 has
// bits 0 and 27 set and gives VERTEX_POSITION | VERTEX_MATERIAL_BLEND.
ULong LegacyComponents(UInt word)
{
   static constexpr ULong Low[11] = {VERTEX_POSITION, VERTEX_NORMAL, VERTEX_TANGENT, VERTEX_BINORMAL, VERTEX_UV0, VERTEX_UV1,
                                     VERTEX_BONES, VERTEX_WEIGHTS, VERTEX_SCALAR, 0x8000, 0x10000};
   static constexpr ULong High[5] = {VERTEX_MATERIAL_BLEND, VERTEX_AUX_POSITION, VERTEX_COLOR, VERTEX_FLAGS, VERTEX_UV2};
   ULong mask = 0;
   for(Int i = 0; i < 32; i++) {
      if(!(word >> i & 1)) continue;
      if(i < 11) mask |= Low[i];
      else if(i < 27) mask |= ULong(1) << (i + 6); // the edge and face bits keep their order
      else mask |= High[i - 27];
   }
   return mask;
}

// Returns a reference to a string of the calling thread, so loads on different threads do not see
// each other's name. load copies it into sourceName when a payload has quantized vertices.
Str &ThreadMeshFileName()
{
   thread_local Str name;
   return name;
}

// Applies two independent corrections in one pass over the locked vertices: the change from biased
// to signed bytes, which state 1 turns off, and the bone tables. components and compression must
// be set already, since the layout is built from them. Meshlets are dropped first, as the vertices
// they describe change.
void MeshRender::fixLegacyVertices(Bool signedFix, Int state, Bool remap, const LegacyBoneRange *ranges, Int rangeCount)
{
   const Bool sign = signedFix && state != 1 && (components & (VERTEX_NORMAL | VERTEX_TANGENT | VERTEX_BINORMAL));
   const Bool bones = rangeCount > 0 && remap && (components & VERTEX_BONES);
   if(!sign && !bones) return;
   delMeshlets();
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const normal = layout.find(VERTEX_NORMAL), *tangent = layout.find(VERTEX_TANGENT);
   const MeshVtxField *const bone = layout.find(VERTEX_BONES);
   const Int n = vb.vtxs(), stride = vb.vtxSize();
   Byte *const data = vb.lock(BUF_LOCK_READ_WRITE);
   if(!data) return;
   const auto bias = [&](const MeshVtxField *f, Byte *v) {
      // Only the 4-byte forms were stored biased; float fields are left alone.
      if(f && VtxFormSize(f->form) == 4) for(Int k = 0; k < 4; k++) v[f->offset + k] = Byte(v[f->offset + k] + 128);
   };
   // Ranges cover consecutive runs of vertices. With counts of 100 and 50, vertices 0 to 99 use
   // the first table, 100 to 149 the second, and from 150 on the bone bytes stay as they are. The
   // inner while steps over ranges that hold no vertices.
   Int range = 0, rangeEnd = rangeCount > 0 ? ranges[0].vtxs : 0;
   for(Int i = 0; i < n; i++) {
      Byte *const v = data + size_t(i) * size_t(stride);
      if(sign) { bias(normal, v); bias(tangent, v); }
      if(bones && bone) {
         while(range < rangeCount && i >= rangeEnd) if(++range < rangeCount) rangeEnd += ranges[range].vtxs > 0 ? ranges[range].vtxs : 0;
         if(range < rangeCount) for(Int k = 0; k < 4; k++) v[bone->offset + k] = ranges[range].table[v[bone->offset + k]];
      }
   }
   vb.unlock();
}

// Must run once per loaded buffer: it reads the weight field as a float and overwrites it with
// bytes, and a second pass would take those bytes for a float and swap the colours back.
void MeshRender::fixLegacyColours(Bool swap)
{
   const MeshVtxLayout layout(components, compression);
   const MeshVtxField *const colour = swap ? layout.find(VERTEX_COLOR) : nullptr, *weights = layout.find(VERTEX_WEIGHTS);
   if(!colour && !weights) return;
   const Int n = vb.vtxs(), stride = vb.vtxSize();
   Byte *const data = vb.lock(BUF_LOCK_READ_WRITE);
   if(!data) return;
   for(Int i = 0; i < n; i++) {
      Byte *const v = data + size_t(i) * size_t(stride);
      if(colour) { Byte *const c = v + colour->offset; const Byte b = c[0]; c[0] = c[2]; c[2] = b; }
      if(weights) {
         Flt w;
         std::memcpy(&w, v + weights->offset, 4);
         const Dbl scaled = Dbl(w) * 255 + 0.5;
         // Out of range or not a number: the low byte of what an integer conversion can hold.
         const Long t = scaled > -9e18 && scaled < 9e18 ? Long(scaled) : 0;
         const Byte b = Byte(t & 0xFF);
         // The two weights add up to 255. A weight of 0.75 gives 0.75 * 255 + 0.5 = 191.75, so the
         // bytes are 191 and 64.
         const Byte out[4] = {b, Byte(255 - b), 0, 0};
         std::memcpy(v + weights->offset, out, 4);
      }
   }
   vb.unlock();
}

// Reads the buffers into CPU blocks, then the fields that describe them, and creates the GPU
// buffers only after the two agree. Corrections for old versions follow, because they work on the
// created buffer, and the meshlet payload is validated last.
Bool MeshRender::load(File &f)
{
   del();
   const UInt version = f.getVarUInt();
   // Every refusal goes through here, so members already filled from the file do not outlive a
   // failed load.
   const auto fail = [&] { del(); return false; };
   if(!f.ok() || version > NewestVersion) return fail();

   Block b;
   Memt<LegacyBoneRange, 4> ranges;
   Bool signedFix = false, remap = false;
   Int state = 0;

   if(version <= 1) {
      if(version == 0) f.readBytes(nullptr, 1);
      const Int vtxs = Int(f.getUInt()), tris = Int(f.getUInt());
      if(!f.ok() || vtxs < 0 || tris < 0) return fail();
      // A section without vertices or without triangles ends here and counts as loaded, leaving
      // the render empty.
      if(!vtxs || !tris) return f.ok() ? true : fail();
      const Bool bit32 = f.getByte() != 0;
      const Int vtxSize = Int(f.getUInt()), triBytes = Int(f.getUInt());
      Int rangeCount = 0;
      if(version == 1) rangeCount = Int(f.getUInt());
      const UInt word = f.getUInt();
      const Long vertexBytes = Long(vtxSize) * vtxs, indexBytes = Long(triBytes) * tris, rangeBytes = Long(rangeCount) * RangeBytes;
      // Three indices of 4 or 2 bytes make the 12 or 6 bytes per triangle; any other size
      // contradicts the flag.
      if(!f.ok() || vtxSize < 1 || triBytes != (bit32 ? 12 : 6) || rangeCount < 0) return fail();
      // Each product is capped on its own before they are summed, so the sum against the bytes
      // left cannot overflow.
      if(Long(tris) * 3 > MaxBytes || vertexBytes > MaxBytes || indexBytes > MaxBytes || rangeBytes > MaxBytes) return fail();
      if(vertexBytes + indexBytes + rangeBytes > f.left()) return fail();
      components = LegacyComponents(word);
      if(version == 1 && !ReadRanges(f, ranges, rangeCount)) return fail();
      b.vtxSize = vtxSize;
      b.vtxs = vtxs;
      b.inds = tris * 3;
      b.bit16 = !bit32;
      if(!ReadInto(f, b.vertices, vertexBytes) || !ReadInto(f, b.indices, indexBytes)) return fail();
      if(vtxSize != VtxSize(components, 0) || !IndicesBelow(b, vtxs)) return fail();
      if(!vb.create(vtxSize, vtxs, false, b.vertices.data()) || !ib.create(b.inds, b.bit16, false, b.indices.data())) return fail();
      // The compression and the components have to describe the buffer before the corrections run,
      // since both build their layout from them.
      compression = 0;
      triCount = tris;
      if(version == 1) fixLegacyVertices(false, 0, true, ranges.data(), ranges.elms());
      if(!setVtxFormat()) return fail();
      fixLegacyColours(true);
      if(!f.ok()) return fail();
      // The full float form of these versions is rebuilt in the compact one through CPU geometry
      // read back from the buffers just made.
      MeshGeometry geometry;
      geometry.createFromRender(*this, ~0ull);
      // Compares what was read back with the file's counts, so an incomplete read-back does not
      // replace the mesh.
      if(geometry.vtxs() != vtxs || geometry.tris() != tris) return fail();
      return create(geometry, LegacyCompact) ? true : fail();
   }

   if(!ReadVertexBlock(f, b) || !ReadIndexBlock(f, b)) return fail();
   // Such a section stops after the two blocks, with no compression or components; save stops at
   // the same place.
   if(!b.vtxs && !b.inds) return f.ok() ? true : fail();

   Bool payload = false;
   switch(version) {
      // The flag byte means both compact vertices and biased bytes. Version 2 has no state byte,
      // so state stays 0 and the bones are remapped; version 3 remaps them only for state 0.
      case 2: case 3: {
         const Byte c = f.getByte();
         if(version == 3) state = f.getByte();
         compression = c ? LegacyCompact : 0;
         components = LegacyComponents(f.getUInt());
         if(!f.ok() || !ReadRanges(f, ranges, Int(f.getUInt()))) return fail();
         signedFix = c != 0;
         remap = version == 2 || state == 0;
      } break;
      // Bit 0 marks compact and biased vertices, bit 1 is the state and bit 2 asks for the bone
      // remap. A byte of 5 gives both corrections, while 3 gives neither, because state 1 cancels
      // the sign change.
      case 4: case 5: {
         const Byte d = f.getByte();
         compression = d & 1 ? LegacyCompact : 0;
         components = LegacyComponents(f.getUInt());
         if(!f.ok() || !ReadRanges(f, ranges, Int(f.getUInt()))) return fail();
         signedFix = d & 1;
         state = d >> 1 & 1;
         remap = d & 4;
      } break;
      case 6: {
         compression = f.getByte() & 1 ? LegacyCompact : 0;
         components = LegacyComponents(f.getUInt());
      } break;
      // Differs from version 6 in the component mask alone, stored here as 64 bits that need no
      // translation.
      case 7: {
         compression = f.getByte() & 1 ? LegacyCompact : 0;
         components = f.getULong();
      } break;
      default: {                                   // 8 to 13
         compression = f.getByte();
         components = f.getULong();
         if(!f.ok()) return fail();
         if(version == 9 || version == 10) { if(!SkipOldMeshlets(f, version)) return fail(); break; }
         if(version < 11) break;
         const UInt m = f.getVarUInt();
         if(!f.ok() || m > MaxMeshlets) return fail();
         // No meshlets means that no further payload field follows, not even the empty array
         // counts.
         if(!m) break;
         lodLevels = f.getByte();
         skinned = f.getByte();
         if(!f.ok() || !CountFits(f, m, sizeof(Meshlet))) return fail();
         meshlets.setNumDiscard(Int(m));
         if(!f.get(meshlets.data(), Int(m * sizeof(Meshlet)))) return fail();
         if(!ReadArray(f, meshletVertices) || !ReadArray(f, meshletTriangles) || !ReadArray(f, meshletBones)) return fail();
         if(version >= 12 && (!ReadArray(f, lodGroups) || !ReadArray(f, groupMembers))) return fail();
         if(version >= 13) {
            const UInt q = f.getVarUInt();
            if(!f.ok()) return fail();
            // The three vectors and the skin array are present only along with quantized vertices,
            // so a zero count ends the payload.
            if(q) {
               quantMin = GetVec4(f);
               quantStep = GetVec4(f);
               uvQuant = GetVec4(f);
               if(!f.ok() || !CountFits(f, q, 4)) return fail();
               // Taken after the count, so it points at the first element. skinVertsFilePos below
               // is taken before ReadArray and so points at that array's count.
               qVertsFilePos = f.pos();
               qVerts.setNumDiscard(Int(q));
               if(!f.get(qVerts.data(), Int(q * 4))) return fail();
               skinVertsFilePos = f.pos();
               if(!ReadArray(f, skinVerts)) return fail();
               sourceName = ThreadMeshFileName();
            }
         }
         payload = true;
      } break;
   }
   if(!f.ok()) return fail();

   // The classic buffers reach the GPU only when their layout and indices agree with the vertices.
   if(b.vtxSize != VtxSize(components, compression) || !IndicesBelow(b, b.vtxs)) return fail();
   if(!vb.create(b.vtxSize, b.vtxs, false, b.vtxs ? b.vertices.data() : nullptr)) return fail();
   if(!ib.create(b.inds, b.bit16, false, b.inds ? b.indices.data() : nullptr)) return fail();
   triCount = b.inds / 3;
   // Needs the created buffer together with its components and compression, all of which are set
   // by now.
   if(version >= 2 && version <= 5) fixLegacyVertices(signedFix, state, remap, ranges.data(), ranges.elms());

   if(!setVtxFormat()) return fail();
   // Versions 0 to 3 need the colour swap and the weight conversion, version 4 the weights alone,
   // and later versions neither.
   if(version == 2 || version == 3) fixLegacyColours(true);
   else if(version == 4) fixLegacyColours(false);
   if(!f.ok()) return fail();

   if(payload) {
      // The snapshot and the raised generation come before validation, which checks the payload
      // against the buffers once per generation.
      snapshotBuffers();
      if(!++generation) generation = 1;
      validatedGeneration = 0;
      meshletsValid = 0;
      boneCount = 0;
      // A payload that fails costs only the meshlets. The load still succeeds, and the mesh is
      // drawn from its index buffer.
      if(!validateMeshlets()) {
         LogRejection();
         delMeshlets();
      }
   }
   return true;
}

// Writes the fields in the order in which load reads version 13, so a change on one side needs the
// same change on the other. When a lock fails, the header and counts written before it stay in f.
Bool MeshRender::save(File &f)const
{
   VtxBuf &vertices = const_cast<VtxBuf &>(vb);     // read locks change nothing
   IndBuf &indices = const_cast<IndBuf &>(ib);
   f.putVarUInt(NewestVersion);
   f.putVarUInt(0).putUInt(UInt(vb.vtxSize())).putUInt(UInt(vb.vtxs()));
   if(vb.vtxSize() && vb.vtxs()) {
      const Byte *const data = vertices.lock(BUF_LOCK_READ);
      if(!data) return false;
      PutBytes(f, data, vb.bytes());
      vertices.unlock();
   }
   f.putVarUInt(0).putByte(ib.bit16() ? 1 : 0).putUInt(UInt(ib.inds()));
   if(ib.inds()) {
      const Byte *const data = indices.lock(BUF_LOCK_READ);
      if(!data) return false;
      PutBytes(f, data, ib.bytes());
      indices.unlock();
   }
   if(!vb.vtxs() && !ib.inds()) return f.ok();
   f.putByte(compression);
   f.put(&components, 8);
   f.putVarUInt(UInt(meshlets.elms()));
   if(meshlets.elms()) {
      f.putByte(lodLevels).putByte(skinned);
      PutBytes(f, reinterpret_cast<const Byte *>(meshlets.data()), meshlets.elms() * Int(sizeof(Meshlet)));
      // Writes the count and the raw elements for ReadArray, which has to be given the same
      // element type.
      const auto array = [&](const auto &a) {
         f.putVarUInt(UInt(a.elms()));
         PutBytes(f, reinterpret_cast<const Byte *>(a.data()), a.elms() * Int(sizeof(a[0])));
      };
      array(meshletVertices);
      array(meshletTriangles);
      array(meshletBones);
      array(lodGroups);
      array(groupMembers);
      // The count is written on its own and not through array, because the three vectors stand
      // between it and the elements.
      f.putVarUInt(UInt(qVerts.elms()));
      if(qVerts.elms()) {
         f.put(&quantMin, 16);
         f.put(&quantStep, 16);
         f.put(&uvQuant, 16);
         PutBytes(f, reinterpret_cast<const Byte *>(qVerts.data()), qVerts.elms() * 4);
         array(skinVerts);
      }
   }
   return f.ok();
}

Bool SaveMeshRenderRecord(const MeshRender &render, File &f)
{
   f.put("MSHR", 4);
   return render.save(f);
}

// A short read or a wrong tag empties the render as a failed load does, so false means the same to
// the caller in both cases.
Bool LoadMeshRenderRecord(MeshRender &render, File &f)
{
   char magic[4];
   if(!f.get(magic, 4) || std::memcmp(magic, "MSHR", 4)) { render.del(); return false; }
   return render.load(f);
}

} // namespace TG
