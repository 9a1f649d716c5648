#pragma once
// The engine's display: the Vulkan device and swapchain (Device.h, Swapchain.h), the monitors and
// their modes (Monitor.h), the display settings and GpuLock. One object, D, lives for the whole
// process; everything it makes on the GPU lives between create and del.
#include "Graphics/Display/Monitor.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/Viewport.h"
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Misc/Vec.h"

namespace TG {

struct Image;
struct ImageHeader;
struct Shader;
struct ShaderFile;
struct ShaderImage;
struct ShaderParam;

struct Display {
   Bool     vSync = true;                  // presentation waits for the vertical blank
   SyncLock GpuLock;                       // guards the device; never held while waiting for a cache lock

   Bool full             = false;          // full screen
   Bool resetting        = false;          // the render targets are being made again for a new mode
   Bool highPrecision    = false;          // ask for a linear scRGB swapchain
   Bool swapchainRebuild = false;          // the swapchain is made again before the next frame
   Byte density          = 127;            // render resolution: (density + 1) / 128 of the display's
   Int  width = 0, height = 0;             // requested display size; 0 takes the window's
   Int  clientWidth = 0, clientHeight = 0; // the window's client area in pixels
   Flt  pixelToScreenScale[2]  = {1, -1};  // screen = pixel x scale + offset, per axis; y grows upwards
   Flt  pixelToScreenOffset[2] = {0, 0};
   Flt  screenRect[4] = {-1, -1, 1, 1};    // the client area in screen coordinates: min x, min y, max x, max y
   Flt  scaleFactor = 1;                   // scales touch and mouse distances
   Flt  gamma = 0;                         // gamma correction; 0 keeps the initial ramp
   Bool gammaApplied = false;              // the screen's ramp differs from initialGamma
   Long deviceMemory = -1;                 // bytes of the largest device-local heap; -1 without a device
   UShort initialGamma[3][256] = {};         // the screen's ramp as found by create, red, green, blue
   Mems<Monitor>     monitors;             // by display index; filled on first sight
   Mems<MonitorMode> modes;                // every monitor's modes, ordered as a monitor's are
   void (*shaderHook)() = nullptr;         // the application's: shaders re-selected after a setting flipped
   // The application's: draws its first frame will also make, made once by create on the first
   // frame's own targets and changing no pixel (transparent, premultiplied). Their part of the frame
   // goes to the queue at once, so the driver prepares what they need (a software driver compiles
   // its shader variants on first use) while the start goes on.
   void (*firstFrameWarmUp)() = nullptr;
   ImageRTPtr frameMainTarget;             // the frame's main colour target, held from the draw to the frame end
   // Screen fade: the captured picture cross-fades into the frames drawn after it.
   ImageRTPtr fadeImage;                   // the captured picture, a pooled target; empty while no fade runs
   Bool fadeWanted   = false;              // the next fade step captures the screen and starts a fade
   Bool fadeAllowed  = true;               // a running fade is drawn
   Flt  fadeProgress = 0;                  // 1 only the captured picture, 0 only the new frame
   Flt  fadeSpeed    = 2;                  // progress per second
   // Frames on demand: a draw callback whose picture would not change keeps the one on the screen.
   Bool redrawNeeded = true;               // the next frame is drawn in full: nothing shown yet, or the shown picture was lost, resized or restyled
   Bool frameKept    = false;              // this frame's draw kept the shown picture: nothing recorded, submitted or presented
   Flt  profileScale = 0.5f;               // the render scale the GPU profiler stamps its frames with
   const Image *colorCorrection = nullptr; // the colour-correction image; while set the scene renders into the renderer's LUT pair
   // HDR output and the tone curve. 1.0 in the shaders is 80 nits.
   Byte outputKind     = 0;                // 2 R16G16B16A16_SFLOAT swapchain, 1 A2B10G10R10_UNORM, 0 other
   Bool hdrActive      = false;            // linear scRGB output
   Flt  whiteScale     = 1;                // SDR white nits / 80
   Flt  peakScale      = 1;                // peak nits / 80
   Flt  calibratedPeak = 0;                // peak nits when TG_VK_HDR_MAX_NITS is set, else 0
   Flt  toneRatio      = 1;                // the ratio the tone parameter was last solved for
   Flt  toneContrast   = 1;                // shape of the tone curve
   Bool toneMapWanted  = false, toneMapValid = false, toneMapActive = false; // active: wanted and valid
   Int  shadowMapSize       = 1024;        // asked side of one shadow-map cell
   Int  shadowMapSize2      = 0;           // side of one cell of the shadow companion; 0 makes none
   Int  shadowMapSizeActual = 0;           // what the renderer could make; 0 without a shadow map
   Int  shadowMapCascades   = 6;           // directional shadow-map splits

   // Capabilities, from the physical device once it exists.
   Byte shaderModel   = 11;
   Byte maxAnisotropy = 16;                // 1..255
   Byte shaderLevel   = 8;                 // simultaneous render targets; below 3 the renderer cannot run
   Int  maxTexSize    = 16384;             // longest side of a 2D image
   Int (*imageLoadHook)(ImageHeader &header, const Str &name) = nullptr; // may change a copy of an image file's header; returns extra top mips to drop
   Bool capsKnown     = false;
   Bool renderSizeValid = false;

   // Render size and screen coordinates. Screen units: the window spans a rectangle centred on
   // the origin, 2 units high at screen scale 1, as wide as the aspect ratio makes it.
   Vec2i renderSize{0, 0};                 // display size times (density + 1) / 128
   // The scene targets' description, read by the bespoke pipeline preparation.
   Byte samples        = 1;                // sample count of the scene targets; 0 means 1
   Byte colourAlpha    = 1;                // the colour target keeps an alpha channel
   Byte highPrecisionColour = 0;           // the colour target in a half-float format
   Byte normalOption   = 0;                // the normal target in a half-float format
   Byte targetOptions[2] = {};             // further target options; they only change the preparation's signature
   Vec2i temporalRenderSize{0, 0};         // what the temporal upscale renders at; the render size without it
   Flt  aspectWanted  = 0;                 // 0: the monitor's
   Byte aspectMode    = 0;                 // 0 the width follows the aspect, 1 the height does, 2 like 1 below aspect 1, else like 0
   Flt  aspect        = 1;                 // of the drawn screen, width / height
   Flt  pixelAspect   = 1;                 // of one pixel, width / height
   Flt  screenScale   = 1;
   Vec2 screenHalf{1, 1};                  // before the screen scale
   Vec2 screenSize{2, 2};                  // after the screen scale
   Vec2 unitPerPixel{1, 1}, unitPerPixelHalf{0.5f, 0.5f}, pixelPerUnit{1, 1};
   Vec2 pixelSnap{1, -1};                  // screen units between the first and last pixel centre over the pixel count less one, toward zero
   Bool vrGui = false;                     // the GUI is drawn for the headset's GUI image
   Viewport viewport;                      // the pending viewport
   Viewport viewportActive;                // the one drawing uses, from applyViewport
   Rect viewRect{{-1, -1}, {1, 1}};        // the active viewport in screen units
   Vec2 viewCenter{0, 0};
   Vec2 viewUnitPerPixel{1, 1};
   Flt  viewFovTan2 = 1;                   // tan(fov / 2) squared; the size squared for orthographic views
   Vec4 coords{1, 1, 0, 0};                // the "Coords" shader value: screen to clip scale and offset
   Bool coordsChanged = false;             // coords differs from what the shader buffer holds
   void (*screenChanged)(Flt oldMaxX, Flt oldMaxY) = nullptr; // the application's: the screen rectangle changed
   Bool temporalSupported = false;         // the device and shaders can render temporally; the temporal upscale sets it

   // 2D clip and colour space.
   Bool clipOn      = false;               // clipRect applies
   Bool clipAllowed = true;                // the renderer forbids clipping while the targets are not the user interface's
   Rect clipRect{{0, 0}, {0, 0}};          // screen units
   Bool colorSpaceSRGB = true;             // colours given as bytes are sRGB: the byte-to-float table decodes them

   // Texture sampling: what the built-in samplers are made from.
   Byte texFilter     = 16;                // filtering level: 0 nearest magnification, above 1 anisotropic; clamped to maxAnisotropy
   Bool texMipFilter  = true;              // linear between mips
   Byte texMipMin     = 0;                 // the finest mip the render sampler may read
   Flt  texMipBias    = 0;                 // from the temporal upscale's render scale
   Flt  linearMipBias = -0.5f;             // the linear samplers'
   Flt  fontMipBias   = -0.5f;

   // The view: pixel shape, the stereo eyes and the environment's turn.
   Bool squarePixels  = true;              // the field of view ignores pixelAspect
   Flt  eyeDistance   = 0;                 // half the distance between the eyes; the headset sets it
   Flt  eyeProjOffset[2] = {0, 0};         // per eye: the projection centre's shift
   Rect eyeRect[2] = {{{-1, -1}, {0, 1}}, {{0, -1}, {1, 1}}}; // per eye: its part of the screen, screen units
   Bool stereoFrustum = true;              // with a headset one frustum holds both eyes' views
   Matrix3 envOrientation{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}; // the environment map's turn against the world

   // Shading settings the main shader set writes at its link and the default material shaders read.
   Vec  envColor{0, 0, 0}, envColorAdd{0, 0, 0}; // environment light colour and its added term
   const Image *envMap = nullptr;          // the current environment image, bound as "Env"
   Vec  ambientColor{0, 0, 0}, nightShadeColor{0, 0, 0};
   Flt  ambientContrast = 0, ambientMin = 0, ambientRange = 0;
   Flt  hdrBrightness = 0, hdrExp = 0, hdrIntensity = 0, hdrMaxDark = 0, hdrMaxBright = 0;
   Flt  tesselationDensity = 0, tesselationDisplace = 0;
   Flt  contrast = 0, saturation = 0, filmGrain = 0, bloomExp = 0;
   Byte defaultMaterialFallback = 0;       // a part without a material takes the renderer's default material
   Byte surfaceMode       = 0;             // 0..3: 0 keeps surface level 1; 2 and 3 allow levels 4 to 7, 3 gives 7
   Byte detailMode        = 0;             // 0 no detail textures, 1 on single-material parts only, 2 or more always
   Byte lodKeepDetail     = 0;             // detail textures also on lower mesh levels
   Byte groupBEnabled     = 0;
   Byte multiBlendEnabled = 0;             // multi-material parts with slot-2 textures blend them
   Byte qualityA = 0, qualityB = 0;        // the high-quality surface variant: A for every part, B too for a non-zero mode
   Byte deferredVariant   = 0;             // above 1: the full form of the deferred technique name
   Byte bumpMode          = 0;             // bump-mapping level, 0 off: the mesh overlays' shader choice reads it
   // What decides whether the deferred pass writes its extra outputs.
   Byte extraOutput    = 0;                // the renderer asks for them outright
   Byte velocityOutput = 0, motionOutput = 0; // either, with shaderLevel 4 or more
   Byte aoMode = 0, aoResolution = 127;    // ground-truth ambient occlusion: on, and its resolution byte
   Flt  aoHistory = 0.92f;                 // its history weight
   Byte motionMode = 0;                    // motion effect: 0 off, 2 with a strength above 1/512 needs history
   Flt  motionStrength = 1;
   Byte ssrMode = 0;                       // screen-space reflections: 1 or 2 need them
   Byte envLevelGates[2] = {};             // the environment's detail levels: a gated list shows from its level up

   // Post-process and lighting settings; each setter loads what it needs on first use.
   Byte edgeSmoothing  = 0;                // 0 none, 1 FXAA, 2 SMAA
   Flt  smaaThreshold  = 0.1f;
   Byte historyNeeded  = 0;                // a setting reads the previous frame
   Bool shadowJitter   = false;
   Flt  shadowSoftness = 2.0f / 1024;      // the softness factor over the shadow-map size
   Flt  shadowRangeFraction = 1, shadowFadeFraction = 0.8f; // of the view range, and of the shadow range
   Flt  viewDistance[2] = {0, 0};          // a, b
   Flt  viewDistanceTerms[6] = {};         // a^2, (ab)^2, a^2 t, (ab)^2 t, t and the view mode's value
   const Image *colorPalette = nullptr;    // the palette image
   Image colorPaletteMemory;               // its copy in system memory
   struct EffectShaders {                  // the settings' variants, loaded on first use; gone with the shader set
      ShaderFile *fxaaFile = nullptr, *ssrFile = nullptr;
      Shader *fxaa[2] = {}, *smaa[4] = {}; // "SMAAEdge0", "SMAAEdge1", "SMAABlend", "SMAA"
      Ptr smaaArea = nullptr, smaaSearch = nullptr; // "Image" cache elements
      Shader *ssr[3][2] = {}, *blur[2] = {}, *blurX[2] = {}, *blurY[2] = {}, *ssrMeta[3] = {};
      Bool ssrLoaded = false;
      Shader *colorLUT[16] = {};            // "ColorLUT" + four digits, by the frame end's index
   } effects;

   // Colour management: the frame drawn into an intermediate target and through colorLUT into the swapchain.
   Byte colorManagement = 0;               // 0 off, 1 content in sRGB, 2 content in Display P3
   Bool dither = true;                     // the table's pass adds noise below one 8-bit step on 8-bit output
   Image colorLUT;                         // 64 x 64 x 64, one mip; empty while the monitor needs none
   Byte lutSetting = 0;                    // the setting and the monitor profile's identity of the last build
   Str8 lutProfile;
   Int  lutBuilds = 0;                     // tables built or dropped so far

   void setEnvMap       (const Image *image); // bound as "Env"; "EnvMipMaps" = its mips - 1 when that changes
   void setEdgeSmoothing(Byte mode);       // above 2 becomes 2
   Bool setScreenReflections(Byte mode);   // false when unchanged; missing variants turn it off with a warning
   Bool aoEnabled       ()const;           // TG_VK_GTAO when set, else aoMode
   Flt  aoHistoryWeight ()const;           // TG_VK_GTAO_HISTORY within 0..0.98 when set, else aoHistory
   Bool motionEffect    ()const;
   void updateHistoryNeed();               // the mesh shaders reset when it changed
   void setShadowJitter ();
   void setViewDistances(Flt a, Flt b);
   void setColorPalette (const Image *image); // a copy in system memory, R8G8B8A8_SRGB with one mip; null drops it
   void releaseEffects  ();                // the settings' shaders and images, before the shader set goes
   void setAmbientParams();                // "AmbientColor", "NightShadeColor", "AmbientNSColor"
   Bool needsDeferredExtras()const;

   // Temporal upscale and dynamic resolution (Temporal.cpp).
   struct TemporalShaders {                // loaded on first use; gone with the shader set
      ShaderFile *file = nullptr;          // "Temporal"
      Bool loaded = false, scalableLoaded = false;
      Shader *temporal[3][2][2] = {}, *oldWeight[2] = {};
      Shader *scalable[2][2][2] = {}, *scalableDebug[2][2][2] = {}, *classify[2][2][2] = {}, *classifyDepth[2][2][2] = {};
      ShaderParam *offset = nullptr, *offsetGatherIndex = nullptr, *offsetStart = nullptr, *curPixel = nullptr;
      ShaderParam *depthUV = nullptr, *debugMode = nullptr;
      ShaderImage *depthCur = nullptr, *depthHist = nullptr;
   } temporalShaders;
   Bool     setTemporalScale   (Flt scale, Byte tier); // false when both are unchanged
   Display &setDynamicResolution(Bool on);
   Display &setTemporalScalable(Bool on);
   Display &setTemporalLegacy  (Bool on);
   void     setTemporalDebug   (Byte view); // 0..4
   void     loadTemporalShaders(Bool reset);
   Display &temporalReset      ();         // the renderer's histories dropped; fatal inside its rendering pass
   void     dynamicResolutionStep();       // the frame end's controller
   Bool     temporalNativeFull ()const;    // scalable at full scale with a tier, legacy on, no controller, no debug view
   // Step 17 of creation: the settings that need the device, through their setters.
   Flt  grassRange[2] = {50, 60};          // the grass fade's start and end
   Flt  sharpness     = 0;                 // 0..1
   void setGrassRange   (Flt start, Flt end); // "GrassRangeMulAdd"
   void setSharpness    (Flt s);           // "Rcas"
   void applyDeviceSettings();

   Bool create          ();                // false ends start-up; a failure without the no-GPU flag ends the process
   void del             ();
   Bool created         ()const;           // a device exists
   Bool swapchainExists ()const;
   void createDevice    ();                // the whole Vulkan bring-up; no device only in the no-GPU mode
   void createSwapchain (Int width, Int height);
   void destroySwapchain();
   void recreateSwapchain(Int width, Int height);
   void resetMeshShaders();
   void captureGamma    ();                // initialGamma from the window's ramp, linear when it cannot be read
   Int  modeTry         (Int width, Int height, Int full = -1, Bool fit = false); // a reset result; below 1 (or full below 0) keeps the current
   void mode            (Int width, Int height, Int full = -1, Bool fit = false); // ends the process when neither this nor the previous mode applies
   Bool fitToMonitor    (Bool fit);        // the stored mode fitted to the monitor; false when full screen finds no mode
   Vec2i updateRenderSize();               // also the temporal render size; the density drops until the longer side fits maxTexSize
   void updateAspect    (Bool keepGui);     // aspect, screen rectangle, pixel sizes, viewport; tells the GUI unless keepGui
   void setCoords       ();                // "Coords" from the active viewport and the current target
   void setFullViewport ();
   void applyViewport   ();                // the pending viewport becomes the active one
   void setShadowRange  ();                // shadow range from the view range
   void getCaps         ();                // the device's capabilities and limits; the usage of every pixel format
   void after           (Bool modeChanged);// the step after a creation or a mode change
   void applyGamma      ();                // the screen's ramp from gamma and initialGamma
   void finish          ();                // returns once the device is idle
   Bool temporalReady   ()const;

   Vec2  pixelToScreen      (const Vec2 &pixel)const;
   Vec2  screenAlignToPixel (const Vec2 &screen)const;  // the nearest pixel corner
   void  screenAlignToPixel (Vec2 &screen)const;        // in place
   Rect  screenRectAlignToPixel(const Rect &rect)const; // moved to the pixel grid, its size kept
   Recti screenToPixelI     (const Rect &rect)const;    // against the render size
   Recti screenToPixelI     (const Rect &rect, const Vec2i &pixels)const;

   Flt  temporalScale      ()const { return _temporalScale; }
   Flt  temporalMinScale   ()const { return _temporalMinScale; }
   Flt  temporalMaxScale   ()const { return _temporalMaxScale; }
   Flt  temporalTargetMs   ()const { return _temporalTargetMs; }
   Flt  temporalHysteresisMs()const { return _temporalHysteresisMs; }
   Flt  temporalRisePerSecond()const { return _temporalRisePerSecond; }
   Flt  temporalFallPerSecond()const { return _temporalFallPerSecond; }
   Bool temporalLegacy     ()const { return _temporalLegacy; }
   Bool temporalScalable   ()const { return _temporalScalable; }
   Bool dynamicResolution  ()const { return _dynamicResolution; }
   Bool temporalHalfSize   ()const { return _temporalScalable && !_temporalTier; } // scalable without a quality tier
   Byte temporalDebug      ()const { return _temporalDebug; }
   Byte temporalTier       ()const { return _temporalTier; }
   Bool sync               ()const { return vSync; }
   void setupHdr        ();                // output kind and HDR scales from the swapchain, then updateToneMap
   void updateToneMap   ();                // "ToneMapAtanMul" solved for the peak-to-white ratio when that changed
   void updateColorLUT  ();
   void clearAuxTarget  ();
   Bool setMonitorMode  ();                // the monitor's desktop mode back when this display changed it; false when refused
   Bool switchMonitorMode();               // the monitor to this display's mode; true when that changed it
   Monitor *curMonitor  ();                // the window's monitor, filled on first use; null without a window
   void toggleFullscreen(Bool keepSize);   // windowed and full screen swapped; keepSize: full screen at the windowed size
   void frameStatistics ();                // once a second: counters into per-frame averages
   void fade            (Dbl delta);       // the fade image fades by delta times its speed, dropped at 0
   Bool keepFrame       ();                // from a draw callback before it records: its picture equals the shown one; true when the display agrees (then it must record nothing)
   void redraw          ();                // the next frame is drawn and presented in full whatever its draw callback says
   void clearCol        (const Color &srgb); // the current colour target cleared to the colour made linear
   void clearCol        (const Vec4 &linear); // the current first colour target; a partial viewport through "SetCol"
   void clear           (Byte r, Byte g, Byte b, Byte a); // sRGB bytes: the colour target made linear, then depth 0 and stencil 0
   Bool drawFade        ();                // the captured picture over the frame by the progress; false without one
   void setSync         (Bool on);         // vertical sync; a device remakes its swapchain
   void fadeStep        ();                // a running screen fade drawn, an asked-for one started
   void clip            (const Rect *rect); // the 2D clip rectangle in screen units; null removes it
   void clipAllow       (Bool allow);
   void setColorSpace   (Bool srgb);       // the byte-to-float colour table, the blend colour made from it, and the shaders' vertex-colour decode
   const Str8 &deviceName()const { return _deviceName; } // the GPU's name; empty until a device exists
   CChar8 *apiName      ()const { return "Vulkan"; }

   Str8 _deviceName;
   Bool _temporalLegacy = false, _temporalScalable = false, _dynamicResolution = false;
   Byte _temporalDebug = 0, _temporalTier = 0;   // tier 0: no quality tier, half size
   Flt  _temporalScale = 0.5f, _temporalMinScale = 0.5f, _temporalMaxScale = 1;
   Flt  _temporalTargetMs = 16.666667f, _temporalHysteresisMs = 0.5f;
   Flt  _temporalRisePerSecond = 0.1f, _temporalFallPerSecond = 0.35f;
   // The controller's state: a running average of the measured GPU frame time and the streaks outside the band.
   Flt   _temporalSmoothedMs = 0, _temporalMeasuredScale = 0;
   Int   _temporalSamples = 0, _temporalOver = 0, _temporalUnder = 0; // saturating at 1000000
   ULong _temporalLastSerial = 0;
   Dbl   _temporalStreakTime = 0;           // real seconds when the current streak began
};

inline Display D;

// What a test puts in place of the device. Null members keep the real answer.
struct DisplaySeamDoubles {
   Bool (*create)() = nullptr;             // creation's result, no device made
   Bool (*rtCreate)() = nullptr;           // a mode change's target creation, in place of the renderer's
   void (*clear)(const Vec4 &linear) = nullptr; // sees each clearCol
   void (*defaultSampler)() = nullptr;     // sees each rebuild of the default samplers by the temporal settings
};
inline DisplaySeamDoubles DisplaySeam;

// Where the screen's gamma ramp is read and set: the window's unless a test puts its own here.
struct GammaRampCalls {                    // 256 entries each
   Bool (*read )(UShort *red, UShort *green, UShort *blue);
   Bool (*write)(const UShort *red, const UShort *green, const UShort *blue); // false when the screen refuses it
};
extern GammaRampCalls GammaRamp;

// Process-wide limits: what the device reports, raised to the least value each may take.
extern Int  VkUniformBufferAlignment;      // minUniformBufferOffsetAlignment, at least 1
extern Int  VkStorageBufferAlignment;      // minStorageBufferOffsetAlignment, at least 1
extern Int  VkMaxDynamicUniformBuffers;    // per descriptor set, at least 8
extern Int  VkMaxDynamicStorageBuffers;    // per descriptor set, at least 4
extern Bool VkFormatSupportKnown;          // the pixel formats' usage bytes come from the device

// The result of a display mode change.
enum RESET_RESULT : Int {
   RESET_OK, RESET_ERROR_NOT_CREATED, RESET_ERROR_SET_DISPLAY_MODE, RESET_ERROR_SET_FULLSCREEN_STATE,
   RESET_ERROR_RESIZE_TARGET, RESET_ERROR_RESIZE_BUFFERS, RESET_ERROR_RENDER_TARGET_CREATE,
};
CChar8 *ResetResultName(Int result);       // "RESET_UNKNOWN" outside the table
// Ends the program: the new and the old mode's results, or one result when only one mode was tried.
[[noreturn]] void DisplayModeError(Int newResult, Int oldResult, Bool oneMode = false);

// The multiplier m of the tone curve atan(8m x) / m whose value at 1 meets the target for this
// peak-to-white ratio and contrast; false when the interval (0.0625, 16] holds none.
Bool SolveToneMapAtanMul(Dbl ratio, Dbl contrast, Dbl &m);

struct ShaderParam;
ShaderParam &GetShaderParam(CChar8 *name); // ends the process when no shader declares the name

void VkColorLUTPass      ();               // the frame end's pass through the colour table, when there is one
Bool DrawFrame           ();               // the active state's draw, submitted and presented; false: the state has no draw
void DrawFrameEndJob     (Ptr data, Ptr user, Int thread); // the frame end on a "TG.Draw #" worker
void VkSignalFramePresented();             // the frame end's tail: a waiting drawer let go, once per frame
Bool EnumMonitorsCallback(Int display);    // records one monitor; true

} // namespace TG
