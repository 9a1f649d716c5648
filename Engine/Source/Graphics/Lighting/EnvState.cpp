// The environment module's globals live in this one file, so that they start up in the order
// below and go in the reverse order at exit.
#include "Graphics/Lighting/EnvState.h"

#include "Graphics/Display/Device.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/GpuBuffer.h"
#include "Graphics/Lighting/FeatureRecords.h"
#include "Graphics/Lighting/Sky.h"
#include "Graphics/Lighting/Vsm.h"
#include "Memory/Mem.h"
#include "Misc/Number.h"
#include "Platform/Platform.h"

#include <algorithm>
#include <cstring>

namespace TG {

// Defines the environment module's global state, gives it its start values, answers queries about
// its environment-variable switches and takes it back down. EnvState is constructed first and then
// filled by init() during program start-up. While a world runs, areas collect in EnvDirtyAreas.
// EnvReset empties the per-world data, and EnvDel calls it in the middle of the wider renderer
// shut-down. EnvDel leaves the settings in EnvState alone, so they outlast a renderer.
VsmFeedbackSlot VsmFeedbackSlots[VsmFeedbackSlotCount];
Int VsmOverride = -1, RtShadowOverride = -1;

namespace {

Int ReadSwitch(CChar8 *const name, const Int unset)
{
   CChar8 *const text = Platform::GetEnv(name);
   return text ? TextToInt(text) : unset;
}

// Takes the image out of tracking before deleting it, so both steps stay together for each image
// released here.
void Release(ImageRT &image)
{
   UntrackImage(image);
   image.del();
}

} // namespace

// Start-up order (exit runs it backwards): the fog's frame state, images and lists, then the
// module's lists and meshes, the module image, the containers, the environment images and pools,
// then the state itself.
namespace {
const Vec4 VolFogDefaultValue{0, 0, 0, 0};
}
// The three pointers start at one shared zero vector, so none of them is null before a frame sets
// it.
VolFogFrameState     VolFogFrame{{&VolFogDefaultValue, &VolFogDefaultValue, &VolFogDefaultValue}, 1, {0, 0, 0, 0}, {-1, -1}, {}};
ImageRT              VolFogImages[2];
ImageRT              VolFogImage;
Memc<Vec4>           VolFogLists[3];
VkGpuBuffer         *VolFogBuffers[2][4] = {};
VolFogResourceRecord VolFogResources[4] = {};
EnvModuleClass     EnvModule;
Memc<Vec4>         EnvListA;
MeshRender         EnvMeshes[2];
ImageRT            EnvModuleImage;
EnvItemPages       EnvItems;
Memc<EnvDirtyArea> EnvDirtyAreas;
UInt               EnvDirtyGeneration = 0;
MemcCore           EnvRecords(sizeof(EnvRecord), EnvRecordInit, EnvRecordFree);
EnvGateList        EnvGates[2] = {EnvGateList(0), EnvGateList(1)};
Memc<Vec4>         EnvFurtherLists[2];
ImageRT            EnvImages[4];
// The argument is the starting block size, which each pool also keeps in startBlock; the third
// starts at 65536, four times the others.
EnvBytePool        EnvPools[5] = {EnvBytePool(16384), EnvBytePool(16384), EnvBytePool(65536), EnvBytePool(16384), EnvBytePool(16384)};
Memc<Vec4>         EnvListB;
Vec                EnvStateOrigin;         // the world origin captures are placed against
EnvStateClass      EnvState;
namespace { const Bool EnvStateReady = (EnvState.init(), true); }

void EnvStateClass::init()
{
   dynamicCapture = 0;
   resolution = 128;
   modes[0] = 1; modes[1] = 2; modes[2] = 1; modes[3] = 0;
   blend = 0.99996f;
   options[0] = options[1] = 1;
   intensity = 1.0f;
   falloff = 0.9f;
   frozen = 0;
   weights[0] = 1.0f; weights[1] = weights[2] = weights[3] = 0.2f;
   stamp = 0;
   stampCount = 0;
   filter[0] = 1; filter[1] = 64;
   range = 64.0f;
   // Out-of-range settings are clamped before the narrowing to Byte: 7 gives 2, -3 gives 0, and
   // unset gives 0.
   debugLevel = Byte(std::clamp(ReadSwitch("TG_ENV_DEBUG", 0), 0, 2));
   std::memset(counters, 0, sizeof counters);
   dirty = 0;
   lastFrame = 0;
   exposure = 1.0f;
   lastTime = -1.0;
   bestScore = -3.4028235e38f;
   std::memset(flags, 0, sizeof flags);
}

// Overwrites the pointers without freeing them, so it suits only a fresh element. The key is not
// set here.
void EnvRecordInit(Ptr elm)
{
   EnvRecord &r = *static_cast<EnvRecord *>(elm);
   r.a = r.b = nullptr;
   r.aCount = r.bCount = 0;
}

void EnvRecordFree(Ptr elm)
{
   EnvRecord &r = *static_cast<EnvRecord *>(elm);
   MemFree(r.a);
   MemFree(r.b);
   r.aCount = r.bCount = 0;
}

void EnvItemReset(Ptr elm)
{
   EnvItem &item = *static_cast<EnvItem *>(elm);
   item.owner = nullptr;
   item.first = item.count = item.flags = 0;
}

EnvItemPages::~EnvItemPages() { items.del(); }

EnvGateList::EnvGateList(const Byte byte) : displayByte(byte), value(EnvDisplayLevelGate) {}
EnvGateList::~EnvGateList() { items.del(); level = 0; }

// The byte is compared as an Int: at level 2 a display byte of 1 gives 0.0 and 2 gives 1.0. The
// return value is true in both cases; the answer is in out.
Bool EnvDisplayLevelGate(const EnvGateList &list, Flt &out)
{
   out = Int(D.envLevelGates[list.displayByte ? 1 : 0]) >= list.level ? 1.0f : 0.0f;
   return true;
}

EnvBytePool::~EnvBytePool()
{
   MemFree(data);
   count = capacity = 0;
   blockSize = startBlock;
}

// Two values where neither is smaller give 0, which includes any comparison with a NaN.
Int EnvFloatAscending(const Flt &a, const Flt &b) { return a < b ? -1 : a > b ? 1 : 0; }

Memc<EnvDirtyArea> &AddEnvDirtyArea(CPtr, const EnvDirtyArea &area)
{
   EnvDirtyAreas.add(area);                // fatal "'Memc.addNum' size too big" at INT_MAX elements
   return EnvDirtyAreas;
}

// Plain cached ints: a race only repeats the read. -2: not read yet, -1: unset, else 0 or 1.
Bool EnvDynamicEnabled()
{
   static Int value = -2;
   if(value == -2)
   {
      CChar8 *const text = Platform::GetEnv("TG_ENV_DYNAMIC");
      // Reducing the number to 0 or 1 keeps a setting of -1 apart from the unset mark: it is
      // stored as 1 and means on.
      value = text ? TextToInt(text) != 0 : -1;
   }
   // Only the variable is cached. The state's byte and the veto are read on each call, so changes
   // to them take effect at once.
   const Bool on = value < 0 ? EnvState.dynamicCapture != 0 : value != 0;
   return on && !EnvState.flags[3];
}

Bool VsmWorldCacheEnabled()
{
   static Int value = -2;
   if(value == -2) value = ReadSwitch("TG_VSM_WORLD_CACHE", 0);
   return value != 0;
}

Int ScreenShadowWorldCascades()
{
   // Evaluated on the first call only. A setting of 0 gives 1, 4 stays 4, and 9 gives 6.
   static const Int cascades = [] {
      CChar8 *const text = Platform::GetEnv("TG_SCREEN_SHADOW_WORLD_CASCADES");
      if(!text) return 2;
      const Int n = TextToInt(text);
      return n >= 6 ? 6 : n < 2 ? 1 : n;
   }();
   return cascades;
}

void EnvReset()
{
   // Only the fill counts drop; data and capacity stay, so the next world reuses the storage.
   for(EnvBytePool &pool : EnvPools) pool.count = 0;
   EnvListB.clear();
   EnvRecords.clear();
   EnvDirtyAreas.clear();
   // After the largest UInt the increment wraps to 0 and is moved on to 1, so 0 keeps meaning that
   // the list was never emptied.
   if(++EnvDirtyGeneration == 0) EnvDirtyGeneration = 1;
   std::memset(EnvModule.frameValues, 0, sizeof EnvModule.frameValues);
   for(ImageRT &image : EnvImages) Release(image);
}

namespace {

void ClearPageDemand()
{
   for(VsmFeedbackSlot &slot : VsmFeedbackSlots)
   {
      VkGpuBuffer *const buffer = slot.pageDemand;
      if(!buffer || !buffer->mapped) continue;
      // Bounded by the smaller of the two sizes, so a short buffer is not overrun.
      std::memset(buffer->mapped, 0, size_t(std::min(buffer->size, VsmPageDemandBytes)));
      // Host writes to non-coherent memory reach the GPU only after a flush.
      if(VkAllocator && buffer->allocation) vmaFlushAllocation(VkAllocator, buffer->allocation, 0, VK_WHOLE_SIZE);
   }
}

} // namespace

void EnvDel()
{
   std::memset(EnvModule.params, 0, sizeof EnvModule.params);
   *EnvModule.flagTargets[0] = 0;
   *EnvModule.flagTargets[1] = 1;
   // A null hook stays null; only one that was set returns to its default.
   if(EnvModule.hook) EnvModule.hook = EnvModule.hookDefault;
   EnvItems.items.clear();
   std::memset(EnvModule.table, 0, sizeof EnvModule.table);
   EnvModule.tableCount = 0;
   Release(EnvModuleImage);
   EnvModule.resetValue = 0;
   ClearFeatureRecordLists();
   EnvReset();
   ClearPageDemand();
   VsmOverride = RtShadowOverride = -1;
   for(Int i = 0; i < VsmFeedbackSlotCount; i++) VsmFeedbackSlots[i].index = -1;
   EnvModule.pending[0] = EnvModule.pending[1] = 0;
   for(Memc<Vec4> &list : EnvFurtherLists) list.del();
   for(MeshRender &mesh : EnvMeshes) mesh.del();
}

} // namespace TG
