#pragma once
// The render graph's diagnostics that the Vulkan back-end calls: the switches, the error report,
// the statistics block and its line, the command-buffer begin and end checks, the descriptor
// checks and the CPU self-test. The graph core that declares passes and tracks images is not here
// yet: in a real run no pass or legacy scope is open and no image is tracked, so every binding is
// accepted as legacy code's.
#include "Graphics/RenderGraph/VulkanTypes.h"
#include "Misc/Base.h"

namespace TG {

struct Image;
struct Str;

enum VkRGImageAccess : Byte {              // how a pass or a binding uses an image
   SampledGraphics, SampledCompute, StorageRead, StorageWrite, StorageReadWrite,
   ColorWrite, ColorClear, ColorReadWrite, DepthRead, DepthReadWrite, TransferSrc, TransferDst, ShadingRate,
};

enum class VkRGBufferAccess : Byte {       // how a pass uses a byte range of a buffer
   UniformGraphics, UniformCompute, StorageReadGraphics, StorageWriteGraphics, StorageReadWriteGraphics,
   IndirectStorageRead, IndirectStorageReadWrite, StorageReadCompute, StorageWriteCompute, StorageReadWriteCompute,
   VertexInput, IndexInput, IndirectArgs, TransferSrc, TransferDst, AccelStructBuildRead, AccelStructBuildWrite, AccelStructQuery,
};

struct VkRGSubresourceRange {              // a view's range made whole against its image
   UInt aspect, baseMip, levelCount, baseLayer, layerCount;
   Byte passedThrough;
   Bool whole;                             // exactly the whole image
};

struct VkRGCounterBlock {                  // the graph's statistics; they only grow until a full graph reset
   ULong passes, barrierCalls, imageBarriers, buffers, bufferBarriers, mergedChains, elidedBarriers;
   ULong regionRepairs, repairRects, repairPixels, validationErrors, readBeforeWrite, undeclared, implicitLegacy;
   ULong transientAcquires, transientReleases, transientCancels, backingReuses, lifetimeErrors;
   ULong logicalBytes, physicalNewBytes, reuseSavedBytes, peakLiveBytes, peakPhysicalBytes;
   ULong commandBuffers, abandonedCommandBuffers, images;
};
extern VkRGCounterBlock VkRGCounters;

struct VkRGStats {                         // the copy the render-graph profile keeps per frame
   ULong passes, images, buffers, image_barriers, buffer_barriers, barrier_calls, barrier_merges, barriers_elided;
   ULong region_repairs, region_repair_rects, region_repair_pixels, transient_acquires, transient_releases;
   ULong backing_reuses, transient_logical_bytes, transient_physical_new_bytes, transient_reuse_saved_bytes;
   ULong transient_peak_live_bytes, transient_peak_physical_bytes;  // always 0
   ULong validation_errors, lifetime_errors, command_buffers, abandoned_command_buffers;
};

// Error codes: fixed texts that tools match on.
inline constexpr CChar8 RG_ERR_SELF_TEST                [] = "RG_ERR_SELF_TEST";
inline constexpr CChar8 RG_ERR_PASS_REJECTION_UNBALANCED[] = "RG_ERR_PASS_REJECTION_UNBALANCED";
inline constexpr CChar8 RG_ERR_PASS_UNBALANCED          [] = "RG_ERR_PASS_UNBALANCED";
inline constexpr CChar8 RG_ERR_LEGACY_UNBALANCED        [] = "RG_ERR_LEGACY_UNBALANCED";
inline constexpr CChar8 RG_ERR_TRANSIENT_LEAK           [] = "RG_ERR_TRANSIENT_LEAK";            // the caller counts a lifetime error
inline constexpr CChar8 RG_ERR_ALIAS_IDENTITY           [] = "RG_ERR_ALIAS_IDENTITY";
inline constexpr CChar8 RG_ERR_UNDECLARED_ACCESS        [] = "RG_ERR_UNDECLARED_ACCESS";         // the caller counts undeclared
inline constexpr CChar8 RG_ERR_UNDECLARED_LEGACY_ACCESS [] = "RG_ERR_UNDECLARED_LEGACY_ACCESS";  // the caller counts undeclared
inline constexpr CChar8 RG_ERR_IMPLICIT_LEGACY_TOUCH    [] = "RG_ERR_IMPLICIT_LEGACY_TOUCH";     // the caller counts implicit-legacy
inline constexpr CChar8 RG_ERR_INVALID_SUBRESOURCE_RANGE[] = "RG_ERR_INVALID_SUBRESOURCE_RANGE";
inline constexpr CChar8 RG_ERR_MIXED_SUBRESOURCE_LAYOUT [] = "RG_ERR_MIXED_SUBRESOURCE_LAYOUT";
inline constexpr CChar8 RG_ERR_COLOR_CLEAR_DUPLICATE    [] = "RG_ERR_COLOR_CLEAR_DUPLICATE";

// switches: unset gives the default, otherwise on when the text's number is not 0
Bool VkRGEnabled          ();              // TG_VK_RENDER_GRAPH, on by default; cached until a full graph reset
Bool VkRGValidateEnabled  ();              // TG_VK_RG_VALIDATE, on by default; cached until a full graph reset
Bool VkRGValidationActive ();              // the graph on, then validation on; validation is not read while the graph is off
Bool VkRGStrict           ();              // TG_VK_RG_STRICT: every reported error ends the program; cached until a full graph reset
Bool VkRGLogEnabled       ();              // TG_VK_RG_LOG, off by default; first read at a command-buffer begin, cached for the process
Bool VkRGAliasPlanEnabled ();              // TG_VK_RG_ALIAS_PLAN, off by default; cached for the process
void VkRGSwitchesForget();                 // tests: the switches are read again at their next use
Bool VkRGSelfTestRequested();              // TG_VK_RG_SELFTEST, off by default; read on every call, the self-test asks once per device
Int  VkRGValidateSwitchCache();            // for tests: the TG_VK_RG_VALIDATE cache, -1 until read

// reporting and statistics
void VkRGReportError(CChar8 *code, const Str &message); // counted, one "[VkRG] " line; fatal in strict mode
void VkRGGetStats   (VkRGStats &stats);
void VkRGLogStats   ();                    // the "Vulkan render graph: passes=" line; nothing while passes and errors are 0

// command buffers
void            VkRGCommandBegin        (); // after the engine advanced VkCommandEpoch: balance checks, frame change, a new epoch, empty tables
void            VkRGCommandEnd          (); // closes and reports what is still open; only for the command buffer the begin check saw
ULong           VkRGBeginCommandEpoch   (); // the graph's new epoch for the current command buffer, 0 without one
VkCommandBuffer VkRGCurrentCommandBuffer(); // the command buffer the current epoch records, null outside one
Bool            VkRGPassOwnsBarriers    (); // after a dispatch: the open graph pass synchronises its own resources
void            VkRGResetState          (); // device change and device shut-down: every table, the registry and the counters emptied, device-scoped switches read again
void            VkRGPruneBackings       (UInt frame); // idle backings older than 240 frames go, then the oldest idle ones while more than 512 remain
void            VkRGAliasPlanLog        (); // TG_VK_RG_ALIAS_PLAN: the line for the frame that just ended
void            VkRGSelfTest            (); // TG_VK_RG_SELFTEST: the CPU self-test of the graph's bookkeeping, once per device

// descriptor checks
struct VkRGImageDeclaration;
// The view's range against the image: aspect 0 is all of the image's aspects, all-ones counts run
// to the end, cube modes have 6 layers. False when the range is empty, leaves the image, or names
// one aspect of a depth-stencil image.
Bool VkRGNormalizeSubresourceRange(const VkImageSubresourceRange &view, const Image &image, VkRGSubresourceRange &range, Byte passedThrough = 0);
// The open pass's image declarations newest first, then the open legacy scope's: the first of the
// image that covers the range; with no range, the first whole-image one. Null when none.
VkRGImageDeclaration *VkRGFindDeclaration(VkImage image, const VkRGSubresourceRange *range);
// True: the binding is accepted, and engineImage (may be null) takes the tracked layout. Refused
// storage bindings in a pass set its fallback flag. range null: the whole image; name may be null.
Bool VkRGValidateDescriptorImage(VkImage image, VmaAllocation allocation, Int width, Int height, Image *engineImage,
                                 VkRGImageAccess access, const VkRGSubresourceRange *range, CChar8 *name);
// layout: the image's cached layout, or the graph's one layout of the view's subresources. True only
// when the binding is accepted, the graph owns those subresources and the layout is not UNDEFINED.
Bool VkRGResolveDescriptorLayout(Image *image, const VkImageSubresourceRange &view, VkRGImageAccess access,
                                 VkImageLayout &layout, CChar8 *name);

} // namespace TG
