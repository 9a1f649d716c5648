#pragma once
// The clouds: up to four textured layers on the sky's dome, the cloud volume generated on the CPU
// (byte noise, then light swept through it along x), the procedural clouds with their generator of
// shape, detail, coverage, weather and curl data, the per-view cloud records, and the one saved
// copy of every cloud setting that RestoreCloudSettings trades with the live values.
//
// Nothing in the engine starts a generation: whoever does allocates the buffers, fills in the
// generator's inputs and queues its jobs; the engine runs, cancels and frees them.
#include "Graphics/Image/ImageCache.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Memory/Memx.h"
#include "Misc/Base.h"
#include "Misc/Noise.h"
#include "Misc/Thread.h"
#include "Misc/Vec.h"

#include <atomic>

namespace TG {

struct MeshGeometry;

struct MeshRender;
struct ShaderImage;
struct ThreadPool;

// --- layered clouds ----------------------------------------------------------------------------

struct CloudLayer {                        // one textured layer; the layer shader gives the numbers their meaning
   Vec4     color{0, 0, 0, 0};             // RGBA
   Flt      param1 = 0, param2 = 0, param3 = 0;
   Flt      pair[2] = {0, 0};
   ImagePtr image;                         // "Image" cache: the layer's cloud texture
};

struct LayeredCloudsClass {
   Bool       created  = false;            // set by the renderer's start-up
   Byte       flags[2] = {0, 0};
   CloudLayer layers[4];
   Byte       flag     = 0;
   Flt        value    = 0.9f;
   Flt        scaleY   = 1.05f;            // 1..2 through setScaleY; "LCScaleY"
   MeshRender *dome;                       // SkyDomeMesh: built by SetupClouds, released by ReleaseClouds

   LayeredCloudsClass();
  ~LayeredCloudsClass();                   // the mesh is the renderer's; the layers' images released
   LayeredCloudsClass(const LayeredCloudsClass &) = delete;
   LayeredCloudsClass &operator=(const LayeredCloudsClass &) = delete;

   LayeredCloudsClass &setScaleY(Flt scale); // clamped to 1..2 (NaN gives 1); "LCScaleY" written when it changed
};

struct CloudVolumeDisplayClass {           // how the cloud volume is shown; only the restore touches it here
   Byte flag = 0;
   Int  value = 540;
   Flt  values[4] = {100.0f, 0.05f, 0.5f, 0.35f};
   Vec  colorA{1, 1, 1};
   Vec  colorB{0, 0, 0};
};

// --- the cloud volume --------------------------------------------------------------------------

struct CloudVolumeSettings {               // 40 bytes
   Byte detailOctaves  = 3;
   Flt  strength       = 0.75f;            // the final density is multiplied by its square
   Flt  lowThreshold   = 0.35f;
   Flt  highThreshold  = 1.0f;
   Flt  value          = 0.8f;             // not read by the jobs
   Flt  ambient        = 0.5f;
   Flt  outsideLight   = 0.5f;             // light entering the volume at x = 0 and through its sides
   Vec  lightDirection{-0.5f, 0.7071068f, -0.5f};
};
static_assert(sizeof(CloudVolumeSettings) == 40);

struct CloudVolumeTap { Int column, row; Flt weight; }; // offsets in y and z of the previous slice

// Voxel (x, y, z) is at x + y·W + z·W·H; output pixel (x, y, z) holds light in byte 0 and
// density in byte 1; light-plane entries are indexed y + z·H. W, H, D and the output's bytes per
// pixel are the image's.
struct CloudVolumeClass {
   SimplexNoise        noise{0};
   CloudVolumeSettings wanted;             // traded by RestoreCloudSettings
   CloudVolumeSettings working;            // what the jobs read
   std::atomic<Byte>   done{0}, noiseBusy{0};
   Byte                singleCloud = 0;    // 1: one cloud fading towards the edges; 0: tiling noise
   std::atomic<Byte>   lightActive{0};
   Byte                tapCount = 0;       // at most 3
   Int                 planeStride = 0;    // W·H
   Int                 currentIndex = 0;   // the x being processed
   Flt                 noiseScale = 0, persistence = 0;
   Flt                 densityScale = 0, densityBias = 0, strengthSquared = 0, axisTerm = 0; // derived by the light job
   Int                 periods[3] = {};    // tiling mode, of the first octave
   CloudVolumeTap      taps[3] = {};
   Byte               *volume = nullptr;   // W·H·D density bytes; freed by cancelJobs
   Flt                *planes = nullptr;   // two planes of H·D floats
   Byte               *output = nullptr;   // W·H·D pixels
   ThreadPool         *pool   = nullptr;
   Image               image;              // the cloud texture; its size is the volume's

   CloudVolumeClass();                     // settings given their defaults, then reset: everything zero
  ~CloudVolumeClass();                     // cancelJobs, then the image deleted
   CloudVolumeClass(const CloudVolumeClass &) = delete;
   CloudVolumeClass &operator=(const CloudVolumeClass &) = delete;

   static void noiseJob(Ptr volume, Ptr user, Int threadIndex); // fills the density volume, clears noise busy
   static void lightJob(Ptr volume, Ptr user, Int threadIndex); // the sweep; sets done unless cancelled

   void buildTaps  ();                     // from the working light direction and outside light
   void cancelJobs ();                     // queued jobs removed, running ones waited for, everything reset
};

extern void (*CloudVolumeSliceHook)(CloudVolumeClass &volume, Int x); // tests: called before each slice of the sweep

// --- procedural clouds -------------------------------------------------------------------------

// The generator's five outputs, each followed by its mips: level n of a size S has max(S >> n, 1)
// texels per axis and follows level n - 1 directly.
enum CloudV2Output : Byte { CLOUD_SHAPE, CLOUD_DETAIL, CLOUD_COVERAGE, CLOUD_WEATHER, CLOUD_CURL, CLOUD_OUTPUTS };
struct CloudV2OutputLayout { Int size, dims, texelBytes, levels; };
extern const CloudV2OutputLayout CloudV2Layouts[CLOUD_OUTPUTS];
Long CloudV2LevelOffset(CloudV2Output output, Int level); // bytes from the output's start to the level
Long CloudV2OutputBytes(CloudV2Output output);           // the output with every level
Long CloudV2AllOutputBytes();                            // the five, one after another

struct CloudV2Generator {
   Byte              *output[CLOUD_OUTPUTS] = {}; // free releases output[0]'s memory only: one allocation holds all five
   std::atomic<Byte>  done{0}, cancel{0};
   Flt                shapeFill = -1, detailFill = -1;         // >= 0: that volume is the constant
   Flt                coverageOverride = -1, typeOverride = -1; // >= 0: that weather channel is the constant
   UInt               seed = 0;
   Flt                largestCoverage = 0;  // result
   SimplexNoise       noise;
   ThreadPool        *pool = nullptr;       // null: the generation runs as the body of thread
   Thread             thread;
   Dbl                startTime = 0;        // seconds, Time.curTime()

   explicit CloudV2Generator(UInt seed);
   static void free(CloudV2Generator *&generator); // the allocation freed, the thread stopped, the record freed
};

// A pure noise source for the curl potentials; tests put a fixed one in place of the fractal.
extern Flt (*CloudV2CurlPotential)(const SimplexNoise &table, Dbl x, Dbl y);
Flt CloudV2Worley     (Flt x, Flt y, Flt z, Int cells, UInt seed); // tiled over [0, 1)³: 1 at a feature point
Flt CloudV2TiledFractal(const SimplexNoise &table, Dbl x, Dbl y);    // tiled over [0, 1)², four octaves

void CloudV2BuildMips(CloudV2Generator &generator); // every output's levels after the first, from its level 0

struct CloudV2Scalars {                    // the sixteen settings floats the restore trades as a group
   Flt heights[2]   = {1500.0f, 4000.0f};
   Flt planetRadius = 6371000.0f;          // metres
   Flt distance     = 30000.0f;
   Flt pairA[2]     = {0.5f, 0.5f};
   Flt scale        = 0.025f;
   Flt range        = 60000.0f;
   Flt pairB[2]     = {0.8f, -0.15f};
   Flt quad[4]      = {0.5f, 0.5f, 0.6f, 1.0f};
   Flt pairC[2]     = {0.5f, 0.5f};
};
static_assert(sizeof(CloudV2Scalars) == 64);

struct CloudV2Class {
   Byte           flags[3] = {0, 0, 1};    // traded by the restore
   Byte           active = 0;              // uploaded textures in use: the reset releases the sky targets first
   Byte           flag   = 0;
   CloudV2Scalars scalars;
   Flt            state[2]   = {0, 0};     // zeroed by the reset
   Int            stateWord  = 0;          // zeroed by the reset
   Int            reserved   = 0;
   Flt            tuning[4]  = {0.5f, 2.5f, 1.25f, 0.15f};
   Int            integers[6] = {96, 4, 8, 24, 2, 4};
   Int            limit      = 268435456;
   Int            stateAfter = 0;          // zeroed by the reset
   Byte           flags2[2]  = {1, 0};     // the second zeroed by the reset
   Flt            pair[2]    = {4.0f, 1.0f};
   Flt            further[11] = {};
   Int            index      = -1;
   Int            ones[2]    = {1, 1};
   Image          textures[CLOUD_OUTPUTS]; // the generator's outputs once uploaded
   ImagePtr       image;                   // "Image" cache
   CloudV2Generator *generator = nullptr;
   Int            rendererValues[3] = {};  // the cloud passes' view of the renderer; cleared with the sky targets
   ShaderImage   *bindings[CLOUD_OUTPUTS] = {}; // where the cloud passes bound the textures

   CloudV2Class() = default;
  ~CloudV2Class();                         // the image released, the five textures deleted
   CloudV2Class(const CloudV2Class &) = delete;
   CloudV2Class &operator=(const CloudV2Class &) = delete;

   static void generate        (Ptr generator, Ptr user, Int threadIndex); // a pool job, or the thread's body
   static Bool generateThread  (Thread &thread);                           // thread.user is the generator
   static void cancelGeneration(CloudV2Generator &generator);              // returns once the job has left the pool or the thread ended
   void reset();                           // generation cancelled and freed, textures and per-view records gone
};

// One view's history targets: two pairs and a single one, then its bookkeeping.
struct CloudV2View {
   UInt    word = 0;
   ImageRT pairs[2][2];
   ImageRT single;
   Int     frame = -1, count = 0;
   Byte    bytes[4] = {255, 0, 0, 1};
   Int     values[5] = {0, -1, 0, -1, 0};
   Byte    zeroes[64] = {};
   Int     last = -1;
   Byte    tail[21] = {};
   UInt    words[8] = {};

   CloudV2View() = default;
  ~CloudV2View();                          // the single target untracked and deleted, then both pairs
   CloudV2View(const CloudV2View &) = delete;
   CloudV2View &operator=(const CloudV2View &) = delete;
};

// --- the saved copy and the cloud globals ------------------------------------------------------

struct LayeredCloudsSettings {
   Byte       flags[2] = {0, 0};
   Byte       flag = 0;
   Flt        value = 0, scaleY = 0;
   CloudLayer layers[4];
  ~LayeredCloudsSettings();                // the layers' images released
};

struct CloudV2Settings {                   // what the restore trades with CloudV2
   Byte           flags[3] = {};
   Byte           flags2[2] = {};
   CloudV2Scalars scalars{{0, 0}, 0, 0, {0, 0}, 0, 0, {0, 0}, {0, 0, 0, 0}, {0, 0}};
   Flt            state[2] = {};
   Int            stateWord = 0;
   Flt            tuning[4] = {};
   Int            integers[5] = {};
   Int            stateAfter = 0;
   Int            ones[2] = {};
   Flt            pair[2] = {};
   ImagePtr       image;
  ~CloudV2Settings();                      // the image released
};

struct CloudSavedCopy {                    // what a temporary cloud set-up set aside
   Byte                    restoreByte = 0; // cleared by every restore
   UInt                    restoreWord = 0;
   Bool                    saved = false;
   Bool                    created = false;
   LayeredCloudsSettings   layered;
   CloudVolumeDisplayClass display{0, 0, {0, 0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
   CloudVolumeSettings     volume;         // keeps the defaults
   CloudV2Settings         v2;
};

struct CloudImagesClass {                  // deleted by the renderer's shut-down
   Image single[2];
   Image array[4];
   UInt  stateWord = 0;                    // cleared by every restore
};

extern LayeredCloudsClass      &LayeredClouds;
extern CloudVolumeClass        &CloudVolume;
extern CloudVolumeDisplayClass &CloudVolumeDisplay;
extern CloudV2Class            &CloudV2;
extern CloudSavedCopy          &CloudSaved;
extern CloudImagesClass        &CloudImages;
extern Memx<CloudV2View>        CloudV2Views; // per view, blocks of 32

void RestoreCloudSettings();               // saved and live settings traded when a copy is saved; the saved images released always
void SetupClouds         (const MeshGeometry &dome); // renderer start-up, after the sky: restore, "LCScaleY" written, the dome made from its geometry
void SetupClouds         ();               // the same, the dome's geometry built first
void BuildCloudDome      (MeshGeometry &dome); // the dome's geometry, faces ordered; no device needed
void ReleaseClouds       ();               // renderer shut-down: images, dome, layers, the volume's jobs, CloudV2

} // namespace TG
