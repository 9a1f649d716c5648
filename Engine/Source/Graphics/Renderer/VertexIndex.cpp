/*
 * Streams small runs of 2D and 3D vertices through one mapped ring buffer and draws them in
 * batches. A batch opens with setType, which fixes layout, technique and render state; addVtx then
 * hands out memory to write, flush or flushIndexed records the draw and moves the ring position
 * on, and end closes the batch and restores overridden state. The global VI carries all of this
 * between calls, so batches cannot nest. InitVtxInd must run first: it creates the ring and the
 * shared index buffers that quads and frames are drawn with.
 */
#include "Graphics/Renderer/VertexIndex.h"

#include "Application/Error.h"
#include "Application/Seams.h"
#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Display/VulkanBinding.h"
#include "Graphics/Gpu/PipelineCache.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Gui/TextStyle.h"

#include <algorithm>
#include <cstring>

namespace TG {

VtxIndBuf     VI;
// Indexed by vertex type; types start at 1, and type 0 means no batch is open.
const Shader *VIDefaultTechniques[VI_TYPES + 1] = {};
const Shader *VIDefaultTexColTechnique = nullptr;
IndBuf        IndBufQuads, IndBufFrameOffset, IndBufNinePatch, IndBufNinePatchVariant, IndBufFrame, IndBufFrameFilled;

namespace {

constexpr Int LinearClampSlot = 2;         // "SamplerLinearClamp" in VkBuiltinSamplers: what the 2D techniques sample with

constexpr VkFormat RG32F = VK_FORMAT_R32G32_SFLOAT, RGB32F = VK_FORMAT_R32G32B32_SFLOAT, RGBA32F = VK_FORMAT_R32G32B32A32_SFLOAT,
                   RGBA16F = VK_FORMAT_R16G16B16A16_SFLOAT, R32F = VK_FORMAT_R32_SFLOAT, RGBA8 = VK_FORMAT_R8G8B8A8_UNORM,
                   RGBA8UI = VK_FORMAT_R8G8B8A8_UINT;

struct Attribute { Byte location; VkFormat format; Byte offset; };
struct Layout { Byte stride, rate; Attribute attributes[13]; }; // an attribute list ends at a zero format

// Shared by three layouts below; the five attributes fill 32 bytes, so a further one starts at
// offset 32.
constexpr Attribute Soft[] = {{0, RGB32F, 0}, {3, RGBA16F, 12}, {4, RGBA8, 20}, {8, R32F, 24}, {12, RGBA8, 28}};

// Row n describes vertex type n + 1. Each stride must equal the bytes the callers write per
// vertex. The 104-byte row uses all 13 attribute places and so has no ending zero format; the
// array's size bounds the loop in create.
const Layout Layouts[VI_LAYOUTS] = {
   { 8, 0, {{0, RG32F, 0}}},
   {12, 0, {{0, RG32F, 0}, {12, RGBA8, 8}}},
   {16, 0, {{0, RG32F, 0}, {4, RG32F, 8}}},
   {20, 0, {{0, RG32F, 0}, {4, RG32F, 8}, {12, RGBA8, 16}}},
   {24, 0, {{0, RG32F, 0}, {4, RG32F, 8}, {5, RG32F, 16}}},
   {20, 0, {{0, RG32F, 0}, {4, RG32F, 8}, {8, R32F, 16}}},
   {20, 0, {{0, RGB32F, 0}, {4, RG32F, 12}}},
   {24, 0, {{0, RGB32F, 0}, {4, RG32F, 12}, {12, RGBA8, 20}}},
   {12, 0, {{0, RGB32F, 0}}},
   {16, 0, {{0, RGB32F, 0}, {12, RGBA8, 12}}},
   {20, 0, {{0, RGB32F, 0}, {4, RG32F, 12}}},
   {24, 0, {{0, RGB32F, 0}, {4, RG32F, 12}, {12, RGBA8, 20}}},
   {32, 0, {Soft[0], Soft[1], Soft[2], Soft[3], Soft[4]}},
   {32, 1, {Soft[0], Soft[1], Soft[2], Soft[3], Soft[4]}},
   {36, 0, {Soft[0], Soft[1], Soft[2], Soft[3], Soft[4], {5, R32F, 32}}},
   {44, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}, {3, RGBA16F, 24}, {4, RGBA8, 32}, {8, R32F, 36}, {12, RGBA8, 40}}},
   {48, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}, {3, RGBA16F, 24}, {4, RGBA8, 32}, {8, R32F, 36}, {12, RGBA8, 40}, {5, R32F, 44}}},
   {24, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}}},
   {36, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}, {4, RG32F, 24}, {12, RGBA8, 32}}},
   {52, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}, {3, RGBA32F, 24}, {4, RG32F, 40}, {12, RGBA8, 48}}},
   {104, 0, {{0, RGB32F, 0}, {1, RGB32F, 12}, {2, RGB32F, 24}, {3, RGBA32F, 36}, {4, RG32F, 52}, {5, RG32F, 60}, {6, RG32F, 68},
             {7, RG32F, 76}, {12, RGBA8, 84}, {11, RGBA8, 88}, {9, RGBA8UI, 92}, {10, RGBA8, 96}, {8, R32F, 100}}},
   {32, 0, {{0, RGB32F, 0}, {2, RGB32F, 12}, {4, RG32F, 24}}},
};

Byte PlainTopology(Int flags)
{
   const Bool line = flags & VI_LINE, strip = flags & VI_STRIP;
   if(line) return strip ? VK_PRIMITIVE_TOPOLOGY_LINE_STRIP : VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
   return strip ? VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
}

const Shader *DefaultTechnique(Int type, Int flags)
{
   if(type == VI_2D_TEX && (flags & VI_SP_COL)) return VIDefaultTexColTechnique;
   return VIDefaultTechniques[type];
}

void BindQuadIndices(VkCommandBuffer commands)
{
   // The callers check that the quad buffer has its GPU side before coming here.
   vkCmdBindIndexBuffer(commands, IndBufQuads.gpu()->buffer, 0, IndBufQuads.bit16() ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
}

// The written vertices of a quad into the four vertices at v, each stride bytes apart.
void PutQuad(Byte *v, Int stride, const Rect &r, const Rect &t, Flt partialX, Flt partialY, const Flt *fifth)
{
   // Corners run around the quad from (min.x, max.y), the order the quad indices expect. max.y is
   // paired with the texture's min.y, so the image's first row lands on the max.y edge.
   const Vec2 positions[4] = {{r.min.x, r.max.y}, {r.max.x, r.max.y}, {r.max.x, r.min.y}, {r.min.x, r.min.y}};
   const Vec2 uvs[4] = {{t.min.x, t.min.y}, {t.max.x, t.min.y}, {t.max.x, t.max.y}, {t.min.x, t.max.y}};
   for(Int i = 0; i < 4; i++, v += stride)
   {
      const Flt f[5] = {positions[i].x, positions[i].y, uvs[i].x * partialX, uvs[i].y * partialY, fifth ? fifth[i] : 0};
      // Writes 16 bytes, or 20 with the fifth value; the rest of a wider vertex is left untouched.
      std::memcpy(v, f, fifth ? 20 : 16);
   }
}

// The batch's technique committed and the draw prepared with the batch's layout and topology;
// false: the draw is skipped. A hull stage keeps the patch list its commit chose.
Bool PrepareBatch(VtxIndBuf &vi, Byte topology)
{
   const_cast<Shader *>(vi.technique)->commitBuffers(); // binding state only: the technique itself stays as loaded
   // This state is set before VkPrepareDraw, so that the draw is prepared with this batch's layout
   // and topology.
   VtxFormat *const layout = vi.type ? &vi.layouts[vi.type - 1] : nullptr;
   VtxFormatCurrent = layout;
   VkRenderState.vtxFormat = layout ? layout->id() : 0;
   if(VkRenderState.topology != VK_PRIMITIVE_TOPOLOGY_PATCH_LIST) VkRenderState.topology = topology;
   return VkPrepareDraw() && VkCurrentCommandBuffer && vi.vb.gpu();
}

void FillIndices(IndBuf &ib, const UShort *indices, Int count)
{
   if(!ib.create(count, true, false)) FatalExit("Can't create Index Buffer");
   Byte *const dest = ib.lock(BUF_LOCK_WRITE);
   if(!dest) FatalExit("Can't create Index Buffer");
   std::memcpy(dest, indices, size_t(count) * 2);
   ib.unlock();
}

} // namespace

void VtxIndBuf::create()
{
   for(Int i = 0; i < VI_LAYOUTS; i++)
   {
      const Layout &l = Layouts[i];
      layouts[i].create(l.stride, l.rate);
      for(const Attribute &a : l.attributes)
         if(a.format) layouts[i].add(a.location, a.format, a.offset);
   }
   // Without a device a failed buffer is tolerated; with one, nothing could be drawn, so the
   // program stops.
   if(!vb.create(1, VI_RING_BYTES, true) && VkLogicalDevice) FatalExit("Can't create Vertex/Index Buffer");
   type = pending = 0;
   technique = nullptr;
   end();
}

// Vertices still pending are dropped, not drawn. The unlock comes first because it flushes the
// buffer's allocation.
void VtxIndBuf::del()
{
   unlock();
   vb.del();
   for(VtxFormat &layout : layouts) layout.release();
   saved = write = nullptr;
   type = flags = stride = capacity = pending = offset = byteOffset = 0;
   technique = nullptr;
   image = nullptr;
}

// Call it with nothing pending: it recomputes offset and stride, and waiting vertices would be
// drawn with the wrong ones. A type out of range changes nothing.
void VtxIndBuf::setType(Int vtxType, Int vtxFlags)
{
   if(vtxType < 1 || vtxType > VI_TYPES) return;
   type = vtxType;
   stride = Layouts[vtxType - 1].stride;
   VtxFormatCurrent = &layouts[vtxType - 1];
   // A technique the caller set beforehand wins; end clears it, so the next batch starts from the
   // default again.
   if(!technique) technique = DefaultTechnique(vtxType, vtxFlags);
   if(!TextStyleDrawing)                   // while text draws, the depth test stays as its caller chose
   {
      if(vtxType == VI_2D_TEX || vtxType == VI_2D_TEX2) VkRenderState.depthTest = 0;
      else if(vtxType == VI_3D_FLAT || vtxType == VI_3D_COL || vtxType >= 13) VkRenderState.depthTest = 1;
   }
   // Types below 11 are never culled; the others only when the caller put VI_CULL in userFlags.
   VkRenderState.cullBack = vtxType >= 11 ? (userFlags & VI_CULL) : 0;
   capacity = std::min(VI_RING_BYTES / stride, VI_MAX_VTXS);
   // Draws address the ring in whole vertices from byte 0, so the position is rounded up to a
   // multiple of the new stride: 100 bytes used and a stride of 24 give vertex 5, byte 120.
   offset = (byteOffset + stride - 1) / stride; // never back over written bytes
   flags = vtxFlags;
   quadMode = vtxFlags & VI_QUAD_IND;
   instanced = vtxFlags & VI_INSTANCED;
   topology = PlainTopology(vtxFlags);
}

// Returns room for n vertices, or null when no type was ever set, the run exceeds the whole ring
// or no memory is mapped. The pointer holds only until the next flush.
Byte *VtxIndBuf::addVtx(Int n)
{
   if(!stride) return nullptr;
   // With a capacity of 100, offset 90 and 8 pending, a request for 4 does not fit: the 8 are
   // drawn and writing restarts at vertex 0.
   if(Long(offset) + pending + n > capacity)
   {
      flush();
      // Needed as well as the flush, which returns early when nothing is pending. Clearing write
      // makes the code below take the buffer anew.
      unlock();
      offset = byteOffset = 0;
      if(n > capacity) return nullptr;
   }
   if(!write)
   {
      Byte *mapped = nullptr;
      if(!vb.gpu() || !vb.gpu()->mapped) mapped = saved;
      else if(offset) mapped = static_cast<Byte *>(vb.gpu()->mapped);
      else if(vb.orphan("VtxBuf::lockOrphan")) mapped = static_cast<Byte *>(vb.gpu()->mapped);
      if(!mapped) return nullptr;
      write = mapped;
      lockMode = offset ? BUF_LOCK_APPEND : BUF_LOCK_WRITE;
      lockCount = 1;
   }
   Byte *const at = write + Long(offset + pending) * stride;
   pending += n;
   return at;
}

void VtxIndBuf::unlock()
{
   if(!write) return;
   if(VkGpuBuffer *const b = vb.gpu())
   {
      // Makes the CPU's writes visible to the device where the memory is not host-coherent.
      if(VkAllocator) vmaFlushAllocation(VkAllocator, b->allocation, 0, VK_WHOLE_SIZE);
      b->version.fetch_add(1);
   }
   saved = write = nullptr;
   lockMode = 0;
   lockCount = 0;
}

void VtxIndBuf::flush()
{
   if(pending <= 0) return;
   unlock();
   if(technique)
   {
      // Quads and instances are index lists, so VI_STRIP has no effect on them.
      if(PrepareBatch(*this, instanced || quadMode ? Byte(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST) : topology))
      {
         const VkCommandBuffer commands = VkCurrentCommandBuffer;
         const VkDeviceSize zero = 0;
         vkCmdBindVertexBuffers(commands, 0, 1, &vb.gpu()->buffer, &zero);
         // Instanced: each record in the ring is one quad, and offset is the first instance. Quad
         // mode: 8 pending vertices give 12 indices, with offset added to each index.
         if(instanced) { if(IndBufQuads.gpu()) { BindQuadIndices(commands); vkCmdDrawIndexed(commands, 6, UInt(pending), 0, 0, UInt(offset)); } }
         else if(quadMode) { if(IndBufQuads.gpu()) { BindQuadIndices(commands); vkCmdDrawIndexed(commands, UInt(pending / 4 * 6), 1, 0, offset, 0); } }
         else vkCmdDraw(commands, UInt(pending), 1, UInt(offset), 0);
      }
   }
   // Moves on even when the draw was skipped, so those vertices are lost rather than drawn later.
   offset += pending;
   byteOffset = offset * stride;
   pending = 0;
}

void VtxIndBuf::flushIndexed(const IndBuf &ib, Int indices)
{
   if(pending <= 0) return;
   unlock();
   // With too few indices or no technique nothing is recorded and the position stays, so the next
   // vertices reuse the space.
   if(ib.inds() >= indices && technique)
   {
      if(PrepareBatch(*this, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST))
      {
         const VkCommandBuffer commands = VkCurrentCommandBuffer;
         const VkDeviceSize zero = 0;
         vkCmdBindVertexBuffers(commands, 0, 1, &vb.gpu()->buffer, &zero);
         if(ib.gpu())
         {
            vkCmdBindIndexBuffer(commands, ib.gpu()->buffer, 0, ib.bit16() ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
            vkCmdDrawIndexed(commands, UInt(indices), 1, 0, offset, 0);
         }
      }
      offset += pending;
      byteOffset = offset * stride;
   }
   pending = 0;
}

void VtxIndBuf::end()
{
   // Must precede the resets: the pending draw still needs this batch's type, technique, depth
   // state and sampler.
   flush();
   type = pending = 0;
   technique = nullptr;
   if(userFlags & VI_RESTORE_DEPTH_WRITE) VkRenderState.depthWrite = savedDepthWrite;
   if(userFlags & VI_RESTORE_SAMPLER) VkBuiltinSamplers[LinearClampSlot] = savedSampler;
   savedSampler = nullptr;
   userFlags = 0;
}

void VtxIndBuf::overrideSampler(VkSampler_T *const sampler)
{
   if(!(userFlags & VI_RESTORE_SAMPLER)) // a second override keeps the sampler saved by the first
   {
      savedSampler = VkBuiltinSamplers[LinearClampSlot];
      userFlags |= VI_RESTORE_SAMPLER;
   }
   VkBuiltinSamplers[LinearClampSlot] = sampler;
}

void VtxIndBuf::imageRect(const Rect &screen, const Rect &tex)
{
   if(!type) setType(VI_2D_TEX, VI_STRIP | VI_QUAD_IND);
   // In a batch that is already open the type is kept, so its layout must begin with a 2D position
   // and a texture coordinate.
   if(Byte *const v = addVtx(4)) PutQuad(v, stride, screen, tex, 1, 1, nullptr);
}

void VtxIndBuf::fontRect(const Rect &screen, const Rect &tex)
{
   if(!type) setType(VI_2D_FONT, VI_QUAD_IND);
   // The two max.y corners get 3.5 and the two min.y corners -1.5, so the value runs linearly down
   // the glyph's quad.
   static constexpr Flt Fifth[4] = {3.5f, 3.5f, -1.5f, -1.5f};
   if(Byte *const v = addVtx(4)) PutQuad(v, stride, screen, tex, 1, 1, Fifth);
}

// ---------------------------------------------------------------------------------------------

void InitVtxInd()
{
   TraceStartStep("InitVtxInd");
   if(!VkLogicalDevice) return;
   VI.create();
   // Static because 196,608 bytes are a lot for the stack. 16384 quads is the most 16-bit indices
   // can address: the last vertex is 16383 * 4 + 3 = 65535.
   static UShort quads[16384 * 6];
   for(Int q = 0; q < 16384; q++)
   {
      const UShort d = UShort(q * 4);
      // Two triangles sharing the diagonal d + 1 to d + 3; quad 2 gives 8, 9, 11 and 11, 9, 10.
      const UShort six[6] = {d, UShort(d + 1), UShort(d + 3), UShort(d + 3), UShort(d + 1), UShort(d + 2)};
      std::copy(six, six + 6, quads + q * 6);
   }
   // Ten vertices: the last side uses 8 and 9 where the plain frame shares 2 and 6, so its end can
   // be placed apart.
   static constexpr UShort FrameOffset[24] = {0,1,4, 1,5,4, 1,2,5, 2,6,5, 3,0,7, 0,4,7, 8,3,9, 3,7,9};
   // A 4 x 4 grid numbered row by row; nine cells of six indices, the centre last.
   static constexpr UShort NinePatch[54] = {0,1,4, 1,5,4, 1,2,5, 2,6,5, 2,3,6, 3,7,6, 8,9,12, 9,13,12, 9,10,13, 10,14,13, 10,11,14, 11,15,14,
                                            4,5,8, 5,9,8, 6,7,10, 7,11,10, 5,6,9, 6,10,9};
   // Twenty vertices: the middle row has its own inner columns (8, 9 and 11, 12) instead of
   // sharing those of the outer rows.
   static constexpr UShort NinePatchVariant[54] = {0,1,4, 1,5,4, 1,2,5, 2,6,5, 2,3,6, 3,7,6, 10,14,16, 14,17,16, 14,15,17, 15,18,17,
                                                   15,13,18, 13,19,18, 4,8,10, 8,11,10, 9,7,12, 7,13,12, 8,9,11, 9,12,11};
   static constexpr UShort FrameFilled[30] = {0,1,4, 1,5,4, 1,2,5, 2,6,5, 2,3,6, 3,7,6, 3,0,7, 0,4,7, 4,5,6, 6,7,4};
   FillIndices(IndBufQuads, quads, 16384 * 6);
   FillIndices(IndBufFrameOffset, FrameOffset, 24);
   FillIndices(IndBufNinePatch, NinePatch, 54);
   FillIndices(IndBufNinePatchVariant, NinePatchVariant, 54);
   // The first 24 indices are the four sides; the last six fill the inside, so one array serves
   // both buffers.
   FillIndices(IndBufFrame, FrameFilled, 24);
   FillIndices(IndBufFrameFilled, FrameFilled, 30);
}

void ShutVtxInd()
{
   VI.del();
   for(IndBuf *ib : {&IndBufQuads, &IndBufFrameOffset, &IndBufNinePatch, &IndBufNinePatchVariant, &IndBufFrame, &IndBufFrameFilled}) ib->del();
}

} // namespace TG
