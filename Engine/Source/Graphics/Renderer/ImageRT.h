#pragma once
// ImageRT: a render target, an Image with a second view of the same pixels in its sRGB or linear
// partner format, and ImageRTPtr, a counted reference to one. Pooled targets belong to the
// renderer's pool (Renderer.h); the swapchain colour describes an image made elsewhere.
#include "Graphics/Image/Image.h"
#include "Graphics/Pixel/ImageType.h"
#include "Misc/Base.h"

#include <volk.h>

namespace TG {

enum ImageRTClass : Byte {                 // what a pooled target holds; each has format candidates in preference order
   IMAGE_RT_SRGBA, IMAGE_RT_SRGB, IMAGE_RT_SRGB_P, IMAGE_RT_SRGBA_H, IMAGE_RT_SRGB_H, IMAGE_RT_SRGBA_F, IMAGE_RT_SRGB_F,
   IMAGE_RT_RGBA, IMAGE_RT_RGB, IMAGE_RT_RGB_P, IMAGE_RT_RGBA_H, IMAGE_RT_RGB_H, IMAGE_RT_RGBA_F, IMAGE_RT_RGB_F, IMAGE_RT_RGBA_S,
   IMAGE_RT_F32, IMAGE_RT_F16, IMAGE_RT_ONE, IMAGE_RT_ONE_S, IMAGE_RT_TWO, IMAGE_RT_TWO_S, IMAGE_RT_TWO_H, IMAGE_RT_TWO_F,
   IMAGE_RT_DS, IMAGE_RT_DS_S,
   IMAGE_RT_CLASSES,
};
constexpr Int ImageRTCandidates = 7;       // bytes of one candidate row; IMAGE_NONE ends it
CChar8 *ImageRTClassName(ImageRTClass c);  // the class's name in failure texts ("SRGBA")
extern const Byte ImageRTCandidateTable[IMAGE_RT_CLASSES][ImageRTCandidates]; // the rows before any failure

struct ImageRTDesc {                       // what a caller asks the pool for
   Int  w = 0, h = 0;
   Byte mips = 1, samples = 1;
   ImageRTClass rtClass = IMAGE_RT_RGBA;
   IMAGE_TYPE   type = IMAGE_NONE;         // out: the pool's key type
};

struct ImageRT : Image {
   VkImageView overrideView  = VK_NULL_HANDLE; // drawn through instead of vkView while set
   VkImageView twinView      = VK_NULL_HANDLE; // the same image in the sRGB or linear partner format; null without a partner
   VkImageView currentView   = VK_NULL_HANDLE; // the view whose format is currentFormat
   UInt        currentFormat = 0;          // VkFormat of the view in use
   UInt        twinFormat    = 0;          // VkFormat of twinView
   Int         refs          = 0;          // ImageRTPtr holders; 0: free for reuse

   ImageRT();
  ~ImageRT();                              // UntrackImage, then Image::del

   VkImageView attachmentView()const { return overrideView ? overrideView : vkView; } // null: the target cannot be drawn into
   Bool ensureRT      (Int w, Int h, IMAGE_TYPE type, IMAGE_MODE mode, Int mips = 1, Int samples = 1); // Image::ensureRT and the twin view
   void discard       ();                  // the graph forgets the image's states; the next scope drops its contents
   void swapView      ();                  // view and twin exchanged, display states that show it rebound
   void swapViewFormat();                  // the formats follow; the open scope ends first when it draws here
};

struct ImageRTPtr {                        // a counted reference to a pooled or fixed target
   ImageRTPtr() = default;
   ImageRTPtr(ImageRT *target) { set(target); }
   ImageRTPtr(const ImageRTPtr &other) { set(other._target); }
   ImageRTPtr &operator=(const ImageRTPtr &other) { if(other._target != _target) { ImageRT *const keep = other._target; clear(); set(keep); } return *this; }
   ImageRTPtr &operator=(ImageRT *target) { if(target != _target) { clear(); set(target); } return *this; }
  ~ImageRTPtr() { clear(); }

   ImageRT *get       ()const { return _target; }
   ImageRT *operator->()const { return _target; }
   explicit operator Bool()const { return _target != nullptr; }

   Bool find    (ImageRTDesc &desc);       // a free matching pool element or a new one; false when no candidate can be made
   ImageRTPtr &get(ImageRTDesc &desc);     // as find; a failure ends the program
   ImageRTPtr &getDepth(Int w, Int h, Int samples); // the main depth or the UI depth when they fit, else a pooled "DS"
   ImageRTPtr &setSRGB(ImageRT *target, IMAGE_TYPE wanted); // held, with the wanted one of its two formats selected
   void clear   ();                        // the reference dropped; the element is discarded at zero

   Int position = -1;                      // where in the pool's order the last element was found

private:
   void set(ImageRT *target) { _target = target; if(target) target->refs++; }
   ImageRT *_target = nullptr;
};

Bool ImageRTKeyEquals(const ImageRT &rt, const ImageRTDesc &desc); // the pool's key: size, type, mips, samples
void UntrackImage(ImageRT &image);         // before a render target's image goes: graph, renderer and twin view forget it

} // namespace TG
