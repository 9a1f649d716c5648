#pragma once
// Compiled shader files ("SHDR", format 2) of the "Shader" cache and their techniques. Loading a
// file links its buffers, constants and image slots into the process-wide maps of ShaderParam.h;
// the techniques keep views of the file's link sets, so they live exactly as long as the file.
#include "File/Cache.h"
#include "Graphics/Display/SpirvPatch.h"
#include "Graphics/Gpu/Descriptors.h"
#include "Graphics/Shader/ShaderConstantIndex.h"
#include "Graphics/Shader/ShaderStages.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Memory/Memc.h"
#include "Memory/Mems.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"

#include <volk.h>

namespace TG {

struct File;
struct ShaderFile;

extern Cache ShaderFileCache;              // "Shader": ShaderFile elements, loaded by ShaderFile::load


struct BufferLink  { Int slot = 0; ShaderBuffer  *buffer = nullptr; };
struct ImageLink   { Int slot = 0; ShaderImage   *image  = nullptr; };
struct RWImageLink { Int slot = 0; ShaderRWImage *image  = nullptr; };

struct ShaderData {                        // one compiled stage program
   Mems<Byte>           code;              // SPIR-V; shrinks once when patched
   VkShaderModule       module = VK_NULL_HANDLE; // the stage's own module (compute stages); destroyed with the file
   Bool                 patched = false;   // code follows the binding scheme
   VkStageImages        images;            // what the patch found the stage using
   VkStageBuffers       buffers;
   VkStageStorageImages storageImages;
   Bool                 usesAccel = false;
   UInt                 inputMask = 0;     // bit n: input location n is read

   VkShaderModule prepare(Bool createModule); // patched on first use, under the patch lock; the stage's module, null until made
   void           del    ();
};

constexpr Int ShaderGraphicsStages = 4;    // vertex, hull, domain, pixel

struct SpecConstant { UInt id = 0; Int value = 0; };

struct Shader {                            // one graphics technique
   struct Stage {
      Int                      code        = -1;      // index into the file's table of this stage kind, -1 absent
      const Mems<BufferLink>  *bufferLinks = nullptr; // views of the file's link sets
      const Mems<ImageLink>   *imageLinks  = nullptr;
   };

   Str8                 name;
   Stage                stage[ShaderGraphicsStages];
   Mems<ShaderBuffer *> buffers;           // uploaded before each draw when changed
   Mems<SpecConstant>   spec;

   // The Vulkan half, built by validate
   VkPipeline            pipeline       = VK_NULL_HANDLE; // owned
   VkPipelineLayout      pipelineLayout = VK_NULL_HANDLE; // owned; null: the technique never draws
   VkDescriptorSetLayout setLayout      = VK_NULL_HANDLE; // the layout cache's
   VkShaderModule        modules[ShaderGraphicsStages] = {}; // per-shader copies of the stages, bindings renumbered for this technique
   VkStageImages         mergedImages;     // over all stages: image index 0..31 and cube flag
   VkStageBuffers        mergedBuffers;    // over all stages: slot and storage flag
   UInt                  inputMask      = 0;     // the vertex stage's
   Bool                  usesDynamicOffsets = false; // buffer descriptors are the dynamic kinds
   ULong                 storageSlots   = 0;     // bit s: the buffer at slot s is a storage buffer

   Bool loadVulkan(File &f, const ShaderFile &file, CMemPtr<ShaderBuffer *> bufferTable); // false on a short read
   Bool validate  (ShaderFile &file, Str *message = nullptr); // the Vulkan objects built when missing; false when a stage cannot be made
   void del       ();

   void commitBuffers ();                  // the shader of the next draw: changed buffers uploaded, its buffers and images into the slot table
   Int  dynamicOffsets(UInt *offsets)const; // per used slot, ascending: the slot's offset; their count (at most 64)

   void draw    ()const;                   // one triangle over the viewport
   void drawUV  ()const;                   // the same, its texture coordinates mapping onto the viewport's pixels
   void drawRect(const Recti &rect)const;  // a pixel rectangle, corners in either order; reversed corners mirror
};

struct ComputeShader {
   Str8                     name;
   Int                      code          = -1;
   const Mems<BufferLink>  *bufferLinks   = nullptr;
   const Mems<ImageLink>   *imageLinks    = nullptr;
   const Mems<RWImageLink> *rwImageLinks  = nullptr;
   Mems<ShaderBuffer *>     buffers;

   // The Vulkan half, built by validate
   VkPipeline               pipeline       = VK_NULL_HANDLE; // owned
   VkPipelineLayout         pipelineLayout = VK_NULL_HANDLE; // owned
   VkDescriptorSetLayout    setLayout      = VK_NULL_HANDLE; // the layout cache's
   VkStageImages            images;        // copies of the stage's lists, taken when the pipeline is built
   VkStageBuffers           stageBuffers;
   VkStageStorageImages     storageImages;
   Bool                     usesAccel      = false;

   Bool loadVulkan(File &f, const ShaderFile &file, CMemPtr<ShaderBuffer *> bufferTable, Bool specConstants); // the pairs are dropped
   Bool validate  (ShaderFile &file, Str *message = nullptr); // true when the pipeline exists afterwards, or the technique has no stage
   void commit    (Int x, Int y);          // x * y * 1 groups dispatched, or a skipped dispatch counted
   void del       ();                      // with a device the pipeline objects wait for the frame slot to come round
};

// Tests: stands in for every Shader::drawRect; null draws.
using ShaderDrawRectFunc = void (*)(const Shader &shader, const Recti &rect);
extern ShaderDrawRectFunc ShaderDrawRectHook;

void VkComputeBindings(const ComputeShader &shader, VkBindingList &bindings); // set 0 of the copied lists, sorted by binding

struct ShaderFile {
   Byte                     specConstants = 0;
   Mems<ShaderData>         data[ST_NUM];  // vertex, hull, domain, pixel, compute
   Mems<Mems<BufferLink>>   bufferLinks;
   Mems<Mems<ImageLink>>    imageLinks;
   Mems<Mems<RWImageLink>>  rwImageLinks;
   Mems<Shader>             shaders;       // sorted by name, as in the file
   Mems<ComputeShader>      computeShaders;
   Mems<Str8>               missReported;  // names whose miss get has logged, hashed (an empty slot is free); under missLock, emptied by del
   Int                      missCount = 0; // names in missReported
   Str                      missFileName;  // what the cache calls this file, kept by the first logged miss
   SyncLock                 missLock;      // get runs on the loading threads too

   ShaderFile() = default;
   ShaderFile(const ShaderFile &) = delete;
   ShaderFile &operator=(const ShaderFile &) = delete;
  ~ShaderFile() { del(); }

   Bool load(const Str &name);             // "Shader\\Vulkan\\" + name; false for a missing, malformed or unsafe file
   Bool read(File &f, const Str &name);    // the opened file's bytes; name is what fatal texts call the file
   void del ();                            // techniques, stage programs and link sets; the maps keep their entries

   Shader        *find             (const Str8 &name);   // validated, or null; silent
   Shader        *get              (const Str8 &name);   // as find, a miss logs a warning, once per name and load
   ComputeShader *computeFind      (const Str8 &name, Str *message = nullptr);
   ComputeShader *computeFindSilent(const Str8 &name) { return computeFind(name); }
   Shader        *named            (const Str8 &name); // by name alone, not validated: whether the file carries it; silent
   ComputeShader *computeNamed     (const Str8 &name);
};

} // namespace TG
