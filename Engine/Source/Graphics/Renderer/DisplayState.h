#pragma once
// DisplayState: the CPU mirror of one command buffer's GPU state. Every setter compares with the
// mirror and records into the command buffer only on a change, so callers may set state freely on
// every draw. DisplayStates holds one per recording thread, element 0 the main thread's; the main
// thread also owns the 2D clip and the alpha mode. The render-state bytes of element 0 are what the
// draw preparation builds its pipeline key from (VkRenderState).
#include "Graphics/Display/VulkanBinding.h"
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

#include <volk.h>

namespace TG {

struct ShaderParam;

using AlphaMode = Byte;                    // the colour-blend attachment of the pipeline, 0..255

enum ALPHA_MODE : Byte {                   // the modes with a name; every other value below 18 blends as its table row says
   ALPHA_NONE = 0, ALPHA_BLEND = 1, ALPHA_PREMULT = 2, ALPHA_ADD = 3, ALPHA_MUL = 4,
};

constexpr Int DisplayStateCount = 16;      // recording threads at most: the main thread and the draw workers

struct DisplayState {
   VkCommandBuffer commandBuffer = VK_NULL_HANDLE; // a draw worker's buffer being recorded; element 0 records into the frame's
   Int             index = 0;              // position in DisplayStates

   // The cached block that restore saves and sends again.
   VkRenderStateRecord render;             // alpha mode (blend), depth-bias mode, depth, cull, face, wireframe, key bytes, topology, blend colour
   Int   matrixCount = 0;                  // object matrices in use
   UInt  drawColor   = 0xFFFFFFFF;         // packed RGBA last given to SetDrawColor
   Recti viewport{{0, 0}, {0, 0}};         // pixels {min x, min y, max x, max y}
   Recti scissor {{0, 0}, {0, 0}};         // the clip rectangle in pixels
   Bool  scissorEnabled = false;           // the GPU scissor follows the clip rectangle, else the viewport
   Int   lastApplied[3] = {VkNoViewport, VkNoViewport, VkNoViewport}; // dynamic state last sent; VkNoViewport: nothing yet

   DisplayState();

   VkCommandBuffer recording()const;       // the command buffer being recorded, null when none: setters then only update the mirror
   AlphaMode alphaMode()const { return render.blend; }
   void setScissorEnabled(Bool on);
   void setViewport      (const Recti &rect); // zero-size viewports are stored, not sent
   void sendScissor      ()const;          // the stored scissor rectangle
   void sendViewportScissor()const;        // the stored viewport as scissor, when it has a size
   void sendViewport     ()const;          // the stored viewport, flipped: y grows upwards in clip space
   void prepareDraw      ()const;          // before a draw: the viewport (the whole target while it has no size) and the scissor, where the command buffer lacks them

   static void create          ();         // the built-in samplers; nothing without a device
   static void checkBufferSizes();         // the shared buffers' sizes, fatal on the first mismatch; then restore
   static void restore         ();         // element 0's whole cached block sent again
};
extern DisplayState DisplayStates[DisplayStateCount];
// The draw workers of elements 1 and up are the device's DrawThreads ("TG.Draw #").

void   SetDrawColor      (const Color &color);
void   SetMatrixCount    (Int count);      // object matrices in use: "ObjMatrix" and "ObjMatrixPrev" are uploaded and bound that many 48-byte matrices long
AlphaMode SetAlphaMode   (AlphaMode mode); // returns the previous mode, also when unchanged
void   SetAlphaModeParam (AlphaMode mode); // only the blend-class shader parameter, for callers that keep the mode themselves
Int    AlphaBlendClass   (AlphaMode mode); // 3 premultiplied, 2 additive, 0 multiplicative or constant-driven, 1 the rest

struct BlendClassParamRecord {             // the blend-class shader parameter: the class in y; in x 1 while colour bytes are sRGB, else 0
   Vec4         value{1, 1, 0, 0};
   Bool         used = false;              // a shader reads it; until then SetAlphaModeParam and setColorSpace write nothing
   ShaderParam *param = nullptr;
};
extern BlendClassParamRecord BlendClassParam;
// The shaders' "BlendClass" from now on: used, and the current colour space and alpha mode's class
// written into it. Null: no shader reads it any more, nothing is written.
void LinkBlendClassParam(ShaderParam *param);

void UpdateLinearSamplers();               // the linear and anisotropic samplers again from the display's settings
void UpdateFontSampler   ();
void CreateDefaultSampler();               // the render sampler, after the filtering level, the mip filter or the mip bias changed

struct ViewMatrixData {                    // where "ViewMatrix" and "ViewMatrixPrev" keep their data, found by checkBufferSizes
   ShaderParam *current = nullptr, *previous = nullptr;
};
extern ViewMatrixData ViewMatrixParams;

const Flt *ColorTable();                   // byte to float for colour channels: the sRGB decode while the colour space is sRGB
Vec4       ColorToVec4(const Color &color); // through ColorTable, alpha / 255
inline Vec4 ColorToVec4(const Color &c, const Flt *const table) { return {table[c.r], table[c.g], table[c.b], c.a * (1.0f / 255)}; } // with ColorTable fetched once

} // namespace TG
