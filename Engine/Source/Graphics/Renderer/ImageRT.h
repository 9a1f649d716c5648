#pragma once
// ImageRT: a render target as the rendering scopes see it, and ImageRTPtr, a counted reference to
// one. A target's Vulkan objects belong to whoever made it; the record only describes them and
// keeps the layout the render-graph core last left the image in.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Misc/Base.h"

#include <atomic>
#include <volk.h>

namespace TG {

struct ImageRT {
   IMAGE_TYPE  hwType       = IMAGE_NONE;  // the stored format; IMAGE_NONE: the target has none
   IMAGE_MODE  mode         = IMAGE_RT;
   Byte        mips         = 1;
   Int         w = 0, h = 0;               // size in pixels
   VkImage     vkImage      = VK_NULL_HANDLE;
   VkImageView vkView       = VK_NULL_HANDLE; // the current view of all mips and layers
   VkImageView overrideView = VK_NULL_HANDLE; // drawn through instead of vkView while set
   UInt        vkLayout     = VK_IMAGE_LAYOUT_UNDEFINED; // the layout the image is in between scopes
   Bool        discard      = false;       // the contents may be dropped at the next use
   std::atomic<Int> refs{0};               // counted references held by ImageRTPtr

   VkImageView attachmentView()const { return overrideView ? overrideView : vkView; } // null: the target cannot be drawn into
};

struct ImageRTPtr {                        // a counted reference; the target is not owned
   ImageRTPtr() = default;
   ImageRTPtr(ImageRT *target) { set(target); }
   ImageRTPtr(const ImageRTPtr &other) { set(other._target); }
   ImageRTPtr &operator=(const ImageRTPtr &other) { if(other._target != _target) { ImageRT *const keep = other._target; clear(); set(keep); } return *this; }
   ImageRTPtr &operator=(ImageRT *target) { if(target != _target) { clear(); set(target); } return *this; }
  ~ImageRTPtr() { clear(); }

   ImageRT *get       ()const { return _target; }
   ImageRT *operator->()const { return _target; }
   explicit operator Bool()const { return _target != nullptr; }
   void clear() { if(_target) _target->refs.fetch_sub(1); _target = nullptr; } // the reference dropped

private:
   void set(ImageRT *target) { _target = target; if(target) target->refs.fetch_add(1); }
   ImageRT *_target = nullptr;
};

} // namespace TG
