#pragma once
// The process-wide named objects every shader value passes through: constant buffers with their
// upload rings, the named constants inside them, sampled-image and storage-image slots, samplers.
// Names are global: every shader file that names "Frame" shares one ShaderBuffer. Elements of the
// four maps never move and are never removed while the process runs, so a pointer a lookup gave
// stays valid until the display's teardown empties the maps.
#include "Memory/Map.h"
#include "Memory/MemPtr.h"
#include "Memory/Mems.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Text.h"

#include <volk.h>

namespace TG {

struct Color;
struct Image;
struct Matrix3;
struct Matrix4;
struct VkGpuBuffer;

constexpr Int ShaderBufferSlots  = 64;     // uniform and storage buffer bindings 0..63
constexpr Int ShaderDrawContexts = 16;     // image entries per slot, one per draw context

struct ShaderBuffer {                      // one constant buffer, uploaded through a ring split in two frame-slot halves
   VkGpuBuffer *ring          = nullptr;   // host-visible and mapped; null before create and without a device
   Int          gpuSize       = 0;         // bytes uploaded per update: the size with a device, else 0
   Byte        *data          = nullptr;   // the CPU copy: size + 16 bytes, zero-filled at create
   Bool         changed       = false;     // set by every constant write, cleared by an upload
   SByte        bindSlot      = -1;        // fixed uniform slot, -1 for none
   Int          size          = 0;         // as created, also without a device; 0 before create
   Int          offset        = 0;         // ring offset of the last upload: what the slot table receives
   Int          next          = 0;         // ring offset where the next upload may start
   Int          ringFrameSlot = -1;        // the frame slot for which next is valid
   Bool         ringFlush     = false;     // the ring's memory is not host-coherent: every upload is flushed

   ShaderBuffer() = default;
   ShaderBuffer(const ShaderBuffer &) = delete;
   ShaderBuffer &operator=(const ShaderBuffer &) = delete;
  ~ShaderBuffer() { del(); }

   void create(Int size);                  // ring and CPU copy made anew; a ring that cannot be made is fatal
   void update();                          // the CPU copy into the ring at the frame slot's next offset, the slot table after it
   void bind  (Int slot);                  // recorded in the slot table; pinned slots and slots outside 0..63 ignored
   void del   ();                          // the CPU copy and the ring (at once) freed
};

struct ShaderParam {                       // one named constant inside a buffer's CPU copy
   struct Translation {                    // size bytes from value + cpuOffset go to data + gpuOffset
      Int cpuOffset, gpuOffset, size;
   };

   Byte             *data     = nullptr;   // the first byte the constant occupies in its buffer's CPU copy
   Bool             *changed  = nullptr;   // the owning buffer's changed flag
   UInt              cpuSize  = 0;         // bytes of the engine-side value; 0 marks a placeholder
   UInt              gpuSize  = 0;         // bytes from data to the end of the last translated byte
   UInt              elements = 0;         // array length; 0 or 1 for a single value
   Mems<Translation> translation;          // as the shader file stores it, GPU offsets relative to data
   Mems<Translation> optimizedTranslation; // neighbours merged: what the setters copy through

   void set(CPtr value);                   // through the optimized list, last entry first; always marks changed
   void setFirst(CPtr value, UInt bytes);  // a value shorter than the declared size: the rest of the entry zero
   void set(const Matrix3 &m);             // transposed into three float4 rows; nothing below 44 bytes
   void set(const Matrix4 &m);             // transposed into four float4 rows; nothing below 64 bytes
   void set(const Color &c);               // sRGB bytes made linear, alpha / 255; nothing below 16 bytes or when unchanged

   static void optimizeTranslation(CMemPtr<Translation> source, Mems<Translation> &dest); // contiguous neighbours merged, order kept
};

struct ShaderImageSlot {                   // the layout shared by sampled-image and storage-image slots
   const Image *image[ShaderDrawContexts] = {}; // one per draw context; null: the Vulkan side binds its placeholder

   void set(const Image *img);             // into the entry of every active draw context
};

struct ShaderImage   : ShaderImageSlot {}; // a sampled-image slot
struct ShaderRWImage : ShaderImageSlot {}; // a storage-image slot

struct ShaderSampler {
   VkSampler sampler = VK_NULL_HANDLE;

   void del();                             // destroyed when the frame slot retires (at once while shutting down); forgotten without a device
};

inline Int CompareShaderName(const Str8 &a, const Str8 &b) { return Compare(a, b); } // byte by byte, unsigned, case-sensitive

template<typename T> using ShaderMap = LockedMap<Str8, T, CompareShaderName>;

extern ShaderMap<ShaderImage>   ShaderImages;
extern ShaderMap<ShaderRWImage> ShaderRWImages;
extern ShaderMap<ShaderBuffer>  ShaderBuffers;
extern ShaderMap<ShaderParam>   ShaderParams; // the "Shader Constants Map"

// The built-in samplers; the display state creates their objects.
extern ShaderSampler SamplerRender, SamplerPoint, SamplerLinearClamp, SamplerLinearWrap, SamplerShadowMap, SamplerFont,
                     SamplerLinearCWW, SamplerMinimum, SamplerMaximum, SamplerLinearWCC, SamplerLinearCWC, SamplerAnisoClamp;

ShaderBuffer  *FindShaderBuffer (CChar8 *name); // null when absent
Bool           LinkedBufferName (const ShaderBuffer *buffer, Str8 &name); // the map's name of a linked buffer, under its lock; false once the map no longer holds it
ShaderBuffer  *GetShaderBuffer  (CChar8 *name); // fatal when absent
ShaderParam   *FindShaderParam  (CChar8 *name); // also "name[index]", made once from the array constant; null when malformed or out of range
ShaderImage   *FindShaderImage  (CChar8 *name); // never creates
ShaderRWImage *FindShaderRWImage(CChar8 *name);

Int FixedBufferSlot(const Str8 &name);     // the renderer's shared buffers' fixed slots, without regard to case; -1 for any other
Int SamplerIndex   (CChar8 *name);         // index of a built-in sampler name, without regard to case; -1 for null or any other

void ShutShaderParams();                   // display teardown: the twelve samplers released, the four maps emptied

} // namespace TG
