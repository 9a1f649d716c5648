#pragma once
// VI: the immediate-mode vertex buffer that 2D drawing, fonts, the GUI and the user-interface
// renderer draw through. A caller picks a vertex type, reserves vertices and writes them straight
// into one 2 MiB mapped ring; pending vertices are drawn in batches, and a full ring is replaced by
// a fresh buffer (orphaned) while the frames in flight keep reading the old one. Quads are drawn
// through the shared quad index buffer. Used on the recording thread under GpuLock.
#include "Graphics/Gpu/VertexBuffer.h"
#include "Graphics/Gpu/VertexFormat.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"

struct VkSampler_T;                        // VkSampler without the Vulkan headers

namespace TG {

struct Image;
struct Shader;

constexpr Int VI_TYPES      = 21;          // vertex types 1..21
constexpr Int VI_LAYOUTS    = 22;          // the types' layouts and one no type selects
constexpr Int VI_RING_BYTES = 2097152;
constexpr Int VI_MAX_VTXS   = 65535;       // every quad of the shared index buffer stays within 16 bits

enum VI_TYPE : Byte {
   VI_2D_FLAT = 1, VI_2D_COL = 2, VI_2D_TEX = 3, VI_2D_TEX_COL = 4, VI_2D_TEX2 = 5, VI_2D_FONT = 6,
   VI_3D_TEX = 7, VI_3D_TEX_COL = 8, VI_3D_FLAT = 9, VI_3D_COL = 10,
};

enum VI_FLAG : Byte {                      // the draw flags of setType
   VI_LINE  = 1,                           // with VI_STRIP: line strip
   VI_STRIP = 2,
   VI_QUAD_IND = 4,                        // pending vertices drawn as quads through the shared index buffer
   VI_SP_COL = 8,                          // type 3: the variant technique
   VI_INSTANCED = 16,                      // one quad per pending vertex, as instances
};

enum VI_USER_FLAG : Byte {                 // the drawing code's caller flags
   VI_CULL = 1,
   VI_RESTORE_SAMPLER = 0x20,              // at end: the linear-clamp sampler slot back to the saved one
   VI_RESTORE_DEPTH_WRITE = 0x40,          // at end: depth writing back to the saved byte
};

struct VtxIndBuf {
   VtxBuf        vb;                       // the ring, dynamic
   Byte         *write = nullptr;          // the mapping while a batch is written
   Byte         *saved = nullptr;          // the mapping kept when the ring could not be replaced
   Byte          lockMode = 0;
   Int           lockCount = 0;
   Int           type = 0, flags = 0, stride = 0, capacity = 0; // capacity in vertices
   Int           pending = 0;              // written, not yet drawn
   Int           offset = 0, byteOffset = 0; // of the first pending vertex
   Bool          quadMode = false, instanced = false;
   Byte          topology = 3;             // for plain draws
   const Shader *technique = nullptr;      // of the batch
   const Image  *image = nullptr;          // what the 2D drawing functions draw with
   VtxFormat     layouts[VI_LAYOUTS];      // layout i serves type i + 1
   Byte          userFlags = 0;            // VI_USER_FLAG
   Byte          savedDepthWrite = 0;
   VkSampler_T  *savedSampler = nullptr;   // the linear-clamp slot's sampler before a one-batch override

   void  create   ();                      // layouts and ring; a failure with a device is fatal
   void  del      ();
   void  shader   (const Shader *s) { technique = s; }
   void  setType  (Int vtxType, Int vtxFlags); // types outside 1..21 do nothing
   Byte *addVtx   (Int n);                 // room for n vertices, or null (too many, no buffer, replacement failed)
   void  unlock   ();                      // the write mapping flushed and ended
   void  flush    ();                      // pending vertices drawn with the batch's technique
   void  flushIndexed(const IndBuf &ib, Int indices);
   void  end      ();                      // flush, then the saved states back and the type, technique and caller flags cleared
   void  overrideSampler(VkSampler_T *sampler); // the linear-clamp slot for this batch only; end puts the first saved one back
   void  imageRect(const Rect &screen, const Rect &tex); // one textured quad, type 3 when none is set
   void  fontRect (const Rect &screen, const Rect &tex); // the same with a font's fifth float, type 6
};
extern VtxIndBuf VI;
extern const Shader *VIDefaultTechniques[VI_TYPES + 1]; // by type; the main shader links them, null draws nothing
extern const Shader *VIDefaultTexColTechnique;          // type 3 with VI_SP_COL

// The shared 16-bit index buffers of 2D and GUI drawing.
extern IndBuf IndBufQuads;                 // 16384 quads: 0,1,3, 3,1,2 from each quad's first vertex
extern IndBuf IndBufFrameOffset, IndBufNinePatch, IndBufNinePatchVariant, IndBufFrame, IndBufFrameFilled;

void InitVtxInd();                         // at display creation: VI and the shared index buffers; nothing without a device
void ShutVtxInd();                         // at display teardown: all of them released

} // namespace TG
