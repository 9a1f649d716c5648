#include "Graphics/RenderGraph/AccessKinds.h"

#include "Graphics/Display/RestingLayout.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"

namespace TG {

namespace {

enum AccessFlag : Byte {
   Reads = 1, Writes = 2, WriteOnly = 4, Clear = 8,
   Depth = 16,                             // always a depth access
   DepthOfFormat = 32,                     // a depth access when the image's format has depth
   Compute = 64,
};

enum LayoutRule : Byte {
   Resting,                                // where a render target rests between passes
   Target,                                 // colour attachment while render-target layouts are on
   DepthSwitch,                            // the given layout while depth layouts are on
   Fixed,                                  // the given layout
};

struct ImageRow {
   ULong      stage, access;
   LayoutRule rule;
   UInt       layout;
   Byte       flags;
};

constexpr ULong FragmentTests = VK_PIPELINE_STAGE_2_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_2_LATE_FRAGMENT_TESTS_BIT;

// Indexed by VkRGImageAccess.
constexpr ImageRow ImageRows[] = {
   {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, Resting, 0, Reads | DepthOfFormat},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, Resting, 0, Reads | Compute | DepthOfFormat},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT, Fixed, VK_IMAGE_LAYOUT_GENERAL, Reads | Compute},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, Fixed, VK_IMAGE_LAYOUT_GENERAL, Writes | WriteOnly | Compute},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, Fixed, VK_IMAGE_LAYOUT_GENERAL,
    Reads | Writes | Compute},
   {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, Target, 0, Writes | WriteOnly},
   {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, Target, 0, Writes | WriteOnly | Clear},
   {VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT, VK_ACCESS_2_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, Target, 0,
    Reads | Writes},
   {VK_PIPELINE_STAGE_2_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | FragmentTests,
    VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_SHADER_SAMPLED_READ_BIT, DepthSwitch,
    VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL, Reads | Depth},
   {FragmentTests, VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_READ_BIT | VK_ACCESS_2_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, DepthSwitch,
    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, Reads | Writes | Depth},
   {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, Fixed, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, Reads | DepthOfFormat},
   {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, Fixed, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, Writes | WriteOnly | DepthOfFormat},
   // Written for every device: one without shading-rate images never sees this kind declared.
   {VK_PIPELINE_STAGE_2_FRAGMENT_SHADING_RATE_ATTACHMENT_BIT_KHR, VK_ACCESS_2_FRAGMENT_SHADING_RATE_ATTACHMENT_READ_BIT_KHR, Fixed,
    VK_IMAGE_LAYOUT_FRAGMENT_SHADING_RATE_ATTACHMENT_OPTIMAL_KHR, Reads},
};

struct BufferRow {
   ULong stage, access;
   Byte  flags;
};

constexpr ULong StorageReadWrite = VK_ACCESS_2_SHADER_STORAGE_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT;
constexpr ULong IndirectGraphics = VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT | VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT;

// Indexed by VkRGBufferAccess.
constexpr BufferRow BufferRows[] = {
   {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_UNIFORM_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_UNIFORM_READ_BIT, Reads | Compute},
   {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, Writes | WriteOnly},
   {VK_PIPELINE_STAGE_2_ALL_GRAPHICS_BIT, StorageReadWrite, Reads | Writes},
   {IndirectGraphics, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | VK_ACCESS_2_SHADER_STORAGE_READ_BIT, Reads},
   {IndirectGraphics, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT | StorageReadWrite, Reads | Writes},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_READ_BIT, Reads | Compute},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_SHADER_STORAGE_WRITE_BIT, Writes | WriteOnly | Compute},
   {VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, StorageReadWrite, Reads | Writes | Compute},
   {VK_PIPELINE_STAGE_2_VERTEX_INPUT_BIT, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_INDEX_INPUT_BIT, VK_ACCESS_2_INDEX_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_READ_BIT, Reads},
   {VK_PIPELINE_STAGE_2_ALL_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT, Writes | WriteOnly},
   // Written for every device: one without ray tracing never declares these.
   {VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR, Reads},
   {VK_PIPELINE_STAGE_2_ACCELERATION_STRUCTURE_BUILD_BIT_KHR, VK_ACCESS_2_ACCELERATION_STRUCTURE_WRITE_BIT_KHR, Writes | WriteOnly},
   {VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT, VK_ACCESS_2_ACCELERATION_STRUCTURE_READ_BIT_KHR, Reads},
};

constexpr Int ImageKinds  = Int(sizeof(ImageRows) / sizeof(ImageRows[0]));
constexpr Int BufferKinds = Int(sizeof(BufferRows) / sizeof(BufferRows[0]));
static_assert(ImageKinds == ShadingRate + 1);
static_assert(BufferKinds == Int(VkRGBufferAccess::AccelStructQuery) + 1);

Bool DepthFormat(const Image *image)
{
   return image && image->hwType > IMAGE_NONE && image->hwType < IMAGE_TYPES && ImageTypeInfos[image->hwType].d > 0;
}

UInt Layout(const ImageRow &row, Bool depthFormat)
{
   switch(row.rule)
   {
      case Resting    : return VkRestingLayout(depthFormat);
      case Target     : return VkRtLayoutsEnabled() ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_GENERAL;
      case DepthSwitch: return VkDepthLayoutsEnabled() ? row.layout : UInt(VK_IMAGE_LAYOUT_GENERAL);
      case Fixed      : return row.layout;
   }
   return 0;
}

} // namespace

VkRGImageAccessInfo::VkRGImageAccessInfo(VkRGImageAccess kind, const Image *image)
{
   if(Int(kind) >= ImageKinds) return;
   const ImageRow &row = ImageRows[kind];
   const Bool depthFormat = DepthFormat(image);
   stage     = row.stage;
   access    = row.access;
   layout    = Layout(row, depthFormat);
   reads     = row.flags & Reads;
   writes    = row.flags & Writes;
   writeOnly = row.flags & WriteOnly;
   clear     = row.flags & Clear;
   depth     = (row.flags & Depth) || ((row.flags & DepthOfFormat) && depthFormat);
   compute   = row.flags & Compute;
}

VkRGBufferAccessInfo::VkRGBufferAccessInfo(VkRGBufferAccess kind)
{
   if(Int(kind) >= BufferKinds) return;
   const BufferRow &row = BufferRows[Int(kind)];
   stage     = row.stage;
   access    = row.access;
   reads     = row.flags & Reads;
   writes    = row.flags & Writes;
   writeOnly = row.flags & WriteOnly;
   compute   = row.flags & Compute;
}

Bool VkRGImageAccessWrites(VkRGImageAccess kind) { return Int(kind) < ImageKinds && (ImageRows[kind].flags & Writes); }

} // namespace TG
