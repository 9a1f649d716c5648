#pragma once
// The renderer as the frame code sees it: the target set the rendering scopes draw into, the
// swapchain's placeholder targets, the main targets and the GPU wait mode. One object, Renderer,
// lives for the whole process.
#include "Graphics/Renderer/ImageRT.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

constexpr Int RendererColorTargets = 4;

struct Image;
struct ShaderParam;
struct ShaderParamChange;
template<typename T> struct Memc;

struct RendererClass {
   ImageRT *cur[RendererColorTargets] = {}; // colour targets of the next scope; the first empty slot ends the list
   ImageRT *curDepth     = nullptr;        // depth target of the next scope
   ImageRT *curMain      = nullptr;        // the frame's main colour target, where drawing goes between passes
   ImageRT *curMainDepth = nullptr;
   ImageRT *main         = nullptr;        // the window's targets: the swapchain placeholders
   ImageRT *mainDepth    = nullptr;
   ImageRT  swapchainColor;                // stands for the acquired swapchain image
   ImageRT  swapchainDepth;                // the back buffer's size, no image: scopes on it draw without depth
   ImageRTPtr extraTarget;                 // a per-frame extra reference, dropped after the draw
   Bool discardKeepsClear = true;          // a discarded swapchain image still gets its first-use clear
   Byte gpuWait           = 0;             // 0 off, 1 time the frame, 2 also wait for the device around it
   Flt  gpuWaitTime       = 0;             // seconds spent waiting while gpuWait is on
   Int  gpuWaitFrames     = 0;
   Bool temporalJitter = false;            // projections move by the jitter offsets each frame
   Flt  jitterOffset[2] = {};              // clip-space x and y of this frame's jitter
   Byte temporalMode    = 0;               // the render stage: 9 draws without jitter
   Bool stereoEyes      = false;           // the eyes of a headset are drawn one after the other
   Byte eye             = 0;               // the one being drawn
   ShaderParam *highlight = nullptr;       // the "Highlight" constant, stored by the main shader set's link
   ShaderParam *material   = nullptr;      // "Material", also kept by the main shader set
   ShaderParam *vtxUVScale = nullptr;      // "VtxUVScale"
   const Image *shadowMap  = nullptr;      // the shadow-map depth image; null until the renderer makes its shadow maps
   const Image *shadowMap1 = nullptr;      // the second shadow image (one or two 8-bit channels)
   const Memc<ShaderParamChange> *shaderParamChanges = nullptr; // the linked change list, null when none

   Vec2i renderSize      ()const;          // pixels of the current targets: the first colour target's, else the depth's, else the display's render size
   Rect  stereoEyeRect   ()const;          // the current eye's screen rectangle, its "Viewport" constants written; the view rectangle without stereo eyes
   void describeSwapchain();               // the placeholders from the back buffer; the main targets become current
   void setTargets       (ImageRT *color0, ImageRT *color1, ImageRT *color2, ImageRT *color3, ImageRT *depth, Bool begin = false); // the open scope ends; begin: the next one opens now
   void setMainTargets   ();               // the main targets become the current ones
};
extern RendererClass Renderer;

} // namespace TG
