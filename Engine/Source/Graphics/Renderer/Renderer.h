#pragma once
// The renderer: the render-target pool, the fixed targets (the swapchain colour and the main
// depth), the target set the rendering scopes draw into, the pairs that scene, UI and GUI drawing
// go to, the shadow targets and the frame passes' intermediate holders. One object, Renderer,
// lives for the whole process; its Vulkan objects live between rtCreate and rtDel.
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Shader/DefaultShaders.h"
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Memory/Memx.h"
#include "Misc/Matrix.h"
#include "Mesh/MeshRender.h"
#include "Misc/Base.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

constexpr Int RendererColorTargets  = 4;
constexpr Int RendererReleasedHolders = 31; // intermediate holders dropped by releaseTargets
constexpr Int RendererHolders       = 34;  // and three more by rtDel

constexpr Int RendererInstanceLists = 16;  // the per-frame instance lists

// One viewport's temporal history: what earlier frames left for the temporal passes to read.
struct TemporalHistory {
   ImageRTPtr targets[4][2];               // four pairs: this frame's and the previous frame's
   Matrix     affine;                      // the identity until the temporal code moves it
   Matrix4    projection;                  // the projection when the record was made
   Int        index[2] = {-1, -1};         // none yet
   TemporalHistory();
};
// One owner's (a view's) histories, by viewport rectangle.
struct TemporalView {
   ImageRTPtr targets[6];
   Map<Recti, TemporalHistory, CompareRectI> histories;
};
Int CompareOwner(const CPtr &a, const CPtr &b); // as addresses

struct Image;
struct Material;
struct ShaderParam;
struct ShaderParamChange;
struct Str;
template<typename T> struct Memc;

// An object the blend phase draws after the opaque scene, in its own order.
struct BlendObject {
   virtual ~BlendObject() = default;
   virtual void draw() = 0;
};

struct RendererClass {
   ImageRT *cur[RendererColorTargets] = {}; // colour targets of the next scope; the first empty slot ends the list
   ImageRT *curDepth     = nullptr;        // depth target of the next scope
   ImageRT *curDepthDraw = nullptr;        // the copy the draw code reads
   Bool     targetsInvalid = false;        // the next setTargets binds even identical targets
   ImageRT *curMain      = nullptr;        // the UI pair: where 2D and user-interface drawing goes
   ImageRT *curMainDepth = nullptr;
   ImageRT *guiColor     = nullptr;        // the GUI pair, set with the UI pair
   ImageRT *guiDepth     = nullptr;
   ImageRT *main         = nullptr;        // the main pair the scene renders into: the swapchain pair or the LUT pair
   ImageRT *mainDepth    = nullptr;
   ImageRT  swapchainColor;                // stands for the acquired swapchain image; not made by the pool
   ImageRT  swapchainDepth;                // the main depth: IMAGE_D32 at the swapchain colour's size once rtCreate ran
   ImageRT  lutColor, lutDepth;            // the main pair while the display has a colour-correction image
   ImageRT  shadowDepth;                   // IMAGE_SHADOW_MAP, 2c x 3c
   ImageRT  shadowCompanion;               // one channel, 2d x 3d
   ImageRT  auxTarget;                     // 1 x 1, the display's auxiliary clear
   ImageRTPtr holders[RendererHolders];    // the frame passes' intermediate targets
   ImageRTPtr extraTarget;                 // a per-frame extra reference, dropped after the draw
   Memx<ImageRT> rts;                      // the pool, ordered by ImageRTKeyEquals' key
   Map<CPtr, TemporalView, CompareOwner> temporal; // per owner, then per viewport rectangle
   DefaultShaderSet defaultShaders[2];     // the default material's: position-only and skinned position-only geometry (null where "Main" lacks them)
   Memc<Ptr> instances[RendererInstanceLists]; // the per-frame instance lists
   Image envDFG;                           // "Img/Environment DFG.img", shown as "EnvDFG"
   Image blueNoise;                        // "Img/Blue Noise 128.img", shown as "ImgNoise"
   Ptr   environment = nullptr;            // "Img/Environment.img", a counted "Image" cache reference
   MeshRender box, boxInside, ball;        // unit shapes at the origin; boxInside is wound inwards
   Byte rtCandidates[2][IMAGE_RT_CLASSES][ImageRTCandidates] = {}; // single- and multi-sampled rows; candidates that failed are gone
   Int  renderW = 0, renderH = 0;          // pixels of the current targets
   Flt  pixelRatio[4] = {};                // screen units per pixel x, y; pixels per screen unit x, y
   Bool guiTarget        = false;          // the GUI is drawn into its separate target (guiColor): off in this program
   Bool discardKeepsClear = true;          // a discarded swapchain image still gets its first-use clear
   Byte purge            = 0;              // the next frame begin evicts every free pool element
   CPtr renderingPass    = nullptr;        // set while the renderer is inside its rendering pass
   CPtr bespokeSuspend   = nullptr;        // non-null: the bespoke pipeline preparation waits (nothing in the engine sets it)
   Bool rtRecreate       = false;          // the swapchain was made again: the next frame begin runs rtCreate before it records
   Byte gpuWait           = 0;             // 0 off, 1 time the frame, 2 also wait for the device around it
   Flt  gpuWaitTime       = 0;             // seconds spent waiting while gpuWait is on
   Int  gpuWaitFrames     = 0;
   Bool temporalJitter = false;            // projections move by the jitter offsets each frame
   Flt  jitterOffset[2] = {};              // clip-space x and y of this frame's jitter
   Byte temporalMode    = 0;               // the render stage: 9 draws without jitter
   Bool stereoEyes      = false;           // the eyes of a headset are drawn one after the other
   Byte eye             = 0;               // the one being drawn
   Int  renderPath      = 1;               // above 1: a render path without the meshlet unified resolve
   ShaderParam *highlight  = nullptr;      // the "Highlight" constant, stored by the main shader set's link
   ShaderParam *material   = nullptr;      // "Material", also kept by the main shader set
   ShaderParam *vtxUVScale = nullptr;      // "VtxUVScale"
   const Image *shadowMap  = nullptr;      // the shadow-map depth image; null until the renderer makes its shadow maps
   const Image *shadowMap1 = nullptr;      // the second shadow image (one or two 8-bit channels)
   const Material *currentMaterials[6] = {}; // the materials whose data the draws last sent; a changed one is forgotten
   const Memc<ShaderParamChange> *shaderParamChanges = nullptr; // the linked change list, null when none

   RendererClass();
  ~RendererClass();

   Vec2i renderSize      ()const;          // pixels of the current targets: the first colour target's, else the depth's, else the display's render size
   Rect  stereoEyeRect   ()const;          // the current eye's screen rectangle, its "Viewport" constants written; the view rectangle without stereo eyes
   void create           ();               // start-up after the device and the main shader exist: meshes, materials, images
   void del              ();               // the display's teardown: what create made, then rtDel
   void describeSwapchain();               // the swapchain colour from the back buffer; the pairs point at the swapchain pair
   Bool rtCreate         ();               // the fixed targets for the current swapchain; true without a device
   void rtDel            ();               // every target released, the pool emptied
   void rtClean          ();               // intermediate holders dropped, free pool elements removed
   Int  rtEvict          (ULong wanted, ULong &freed); // free elements removed, largest first, until wanted bytes went
   void releaseTargets   ();               // the 31 intermediate holders dropped
   void resetCandidates  ();               // both candidate tables as they were before any failure
   Bool setMainPair      ();               // the swapchain pair, or the LUT pair while a colour-correction image exists
   void createShadowTargets();
   void setTargets       (ImageRT *color0, ImageRT *color1, ImageRT *color2, ImageRT *color3, ImageRT *depth, Bool view = false); // a scope opens on them while the frame records
   void setMainTargets   ();               // the UI pair becomes the current target set
   void copyTarget       (ImageRTPtr &out); // a pooled copy of the first colour target; empty without one
   TemporalHistory &temporalHistory(CPtr owner, const Recti &rect); // made on first use
   void temporalReset    ();               // every history dropped
};
extern RendererClass Renderer;

struct Rect;
struct Recti;
// The pixel ranges a copy of the screen rectangle takes between a full-screen source and a destination of the given sizes.
ImageRTClass ColorTargetClass(const Image &target); // the pool class of a colour target like it: sRGB, its precision, alpha when it has one
void CopyScreenRanges(const Rect &screen, Int srcW, Int srcH, Int destW, Int destH, Recti &src, Recti &dest);

Bool RequestScreenshot(const Str &path);   // the frame end saves the picture there; folders made now
Bool ScreenshotRequested();                // a capture waits for the next frame end
// The pending capture, all under ScreenshotLock: the name (empty: none), whether the file keeps the
// alpha channel (cleared by each request), whether its too-large line was logged, and the outcome
// of the last capture (cleared by each request).
extern SyncLock ScreenshotLock;
extern Str      ScreenshotPending;
extern Bool     ScreenshotAlpha;
extern Bool     ScreenshotTooLargeLogged;
extern Bool     ScreenshotResult;

Bool GIRayTraceReflectEnabled();           // TG_GI_RAYTRACE_REFLECT, read once
Byte ReflectionReconMode     ();           // TG_VK_REFLECTION_RECON: 0 legacy, 1 spatial, 2 temporal; read once
Bool ReflectionReconEnabled  ();           // the mode is not legacy
Flt  ReflectionHistoryWeight ();           // TG_VK_REFLECTION_HISTORY within 0..0.98 (0.92 unset); 0 in spatial mode

} // namespace TG
