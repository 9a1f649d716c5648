#pragma once
// The renderer's environment module: the dynamic capture settings, its per-world bookkeeping, the
// environment switches, the world areas whose environment must be refreshed, and the resets of
// the renderer's shut-down. The capture rendering that fills the pools, lists and images is not here.
#include "Graphics/Renderer/ImageRT.h"
#include "Memory/Memb.h"
#include "Memory/Memc.h"
#include "Mesh/MeshRender.h"
#include "Misc/Vec.h"

namespace TG {

struct EnvCaptureRecord {                  // one of the state's six capture records
   Memc<UInt> faces;
};

struct EnvStateClass {
   Byte  dynamicCapture = 0;               // dynamic capture on, unless TG_ENV_DYNAMIC says otherwise
   UInt  resolution     = 128;
   Byte  modes[4]       = {1, 2, 1, 0};
   Flt   blend          = 0.99996f;
   Byte  options[2]     = {1, 1};
   Flt   intensity      = 1.0f;
   Flt   falloff        = 0.9f;
   Byte  frozen         = 0;
   Flt   weights[4]     = {1.0f, 0.2f, 0.2f, 0.2f};
   ULong stamp          = 0;
   UInt  stampCount     = 0;
   Byte  filter[2]      = {1, 64};
   Flt   range          = 64.0f;
   Byte  debugLevel     = 0;               // TG_ENV_DEBUG clamped to 0..2
   ImageRT          image;
   EnvCaptureRecord records[6];
   ImageRT          images[3];
   UInt  counters[4]    = {};
   Byte  dirty          = 0;
   ULong lastFrame      = 0;
   Flt   exposure       = 1.0f;
   Dbl   lastTime       = -1.0;            // never captured
   Flt   bestScore      = -3.4028235e38f;  // the lowest float: any score beats it
   Byte  flags[4]       = {};              // flags[3]: the dynamic-capture veto, cleared by the renderer's shut-down

   void init();                            // the start-up values; once, by the module's start-up initializer
};
extern EnvStateClass EnvState;

struct EnvDirtyArea {                      // world units
   Flt centreX, zero, centreZ, size;
};
extern Memc<EnvDirtyArea> EnvDirtyAreas;
extern UInt               EnvDirtyGeneration; // raised each time the list is emptied, never 0 after that

struct EnvRecord {                         // a per-world record owning two arrays
   ULong key;
   Ptr   a, b;
   Int   aCount, bCount;
};
void EnvRecordInit(Ptr elm);               // the 24 bytes after the key zeroed
void EnvRecordFree(Ptr elm);               // both arrays freed, their counts 0
extern MemcCore EnvRecords;                // of EnvRecord

struct EnvItem { Ptr owner; Int first, count, flags; }; // an element of the module's paged container
void EnvItemReset(Ptr elm);                // the four fields zeroed
struct EnvItemPages {
   MembCore items{Int(sizeof(EnvItem)), 64, nullptr, EnvItemReset};
   Int      setting = 5;
  ~EnvItemPages();                         // cleared, storage freed
};
extern EnvItemPages EnvItems;

struct EnvGateList;
using EnvGateValue = Bool (*)(const EnvGateList &list, Flt &out);
struct EnvGateList {                       // elements shown while a display byte reaches the list's level
   Memb<Vec4>   items{64};
   Int          level = 0;
   Byte         displayByte;               // 0: the first display setting byte, 1: the one after it
   EnvGateValue value;
   explicit EnvGateList(Byte byte);
  ~EnvGateList();                          // destroyed, level 0
};
Bool EnvDisplayLevelGate(const EnvGateList &list, Flt &out); // out 1 when the display byte reaches the level, else 0; true
extern EnvGateList EnvGates[2];

struct EnvBytePool {                       // a byte arena reused frame after frame
   Byte *data = nullptr;
   Int   count = 0, capacity = 0;
   Int   blockSize;
   explicit EnvBytePool(Int block) : blockSize(block) {}
  ~EnvBytePool();                          // storage freed, the count 0, the block size as at start-up
   const Int startBlock = blockSize;
};
extern EnvBytePool EnvPools[5];

constexpr Int EnvTableBytes = 2560, EnvParamBytes = 444;
struct EnvModuleClass {                    // the rest of the module's per-renderer state
   Byte        table[EnvTableBytes] = {};
   Int         tableCount = 0;
   Byte        params[EnvParamBytes] = {}; // the capture passes' parameter block
   Int         pending[2] = {};
   Flt         resetValue = 0;
   Flt         frameValues[4] = {};        // what the current frame's capture measured
   Byte        rendererFlags[2] = {0, 1};  // what the renderer reads through flagTargets
   Byte       *flagTargets[2] = {&rendererFlags[0], &rendererFlags[1]};
   CPtr        hook = nullptr, hookDefault = nullptr; // the capture pass's hook; none until the capture renderer sets one
};
extern EnvModuleClass EnvModule;
extern Memc<Vec4>     EnvListA;            // the capture requests of a frame
extern MeshRender     EnvMeshes[2];        // the capture passes' probe shapes
extern ImageRT        EnvModuleImage;
extern Memc<Vec4>     EnvFurtherLists[2];
extern ImageRT        EnvImages[4];        // the environment maps the captures write
extern Memc<Vec4>     EnvListB;            // the capture results of the current world

Memc<EnvDirtyArea> &AddEnvDirtyArea(CPtr world, const EnvDirtyArea &area); // world ignored; the list returned
Bool EnvDynamicEnabled        ();          // TG_ENV_DYNAMIC, unset: the state's byte; never while the veto is set
Bool VsmWorldCacheEnabled     ();          // TG_VSM_WORLD_CACHE set to a non-zero number
Int  ScreenShadowWorldCascades();          // TG_SCREEN_SHADOW_WORLD_CASCADES: 2 unset, else 1..6
void EnvReset                 ();          // the per-world bookkeeping emptied
void EnvDel                   ();          // the module's part of the renderer's shut-down
Int  EnvFloatAscending        (const Flt &a, const Flt &b); // -1, 0, 1

} // namespace TG
