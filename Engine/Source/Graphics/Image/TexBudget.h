#pragma once
// The texture memory budget ("[TexBudget]"): the textures of the "Image" cache that materials use
// are tracked, the bindless table reports how recently and how large each was drawn, and at most
// eight times a second the service lowers the resolution of textures that are not seen or not
// needed at full size, or raises it again when there is room. Every level change is a
// transactional reload of the file into a separate image, exchanged into the cached record only
// when nothing changed the texture, its cache registration or its budget registration meanwhile.
//
// Lock order: the "Image" cache's main lock, then GpuLock, then the bindless table's lock, then
// TexBudgetLock. TexBudgetLock is a leaf otherwise (image release takes it inside the table's lock)
// and is let go before any reload starts or the table is asked anything.
#include "Memory/Map.h"
#include "Memory/Memc.h"
#include "Memory/Memt.h"
#include "Memory/Memx.h"
#include "Misc/Base.h"
#include "Misc/Str.h"
#include "Misc/Sync.h"
#include "Graphics/Image/Image.h"

#include <volk.h>

struct VmaBudget;

namespace TG {

struct ImageHeader;

struct TexBudgetEntry {                    // one tracked image
   Image *image          = nullptr;        // the cached image, also the registry key
   ULong  sequence       = 0;              // registration number; a reload commits only to the registration it started from
   Int    lastUsedFrame  = 0;              // last use the bindless table reported
   Byte   level          = 0;              // top mips the resident copy lacks (0 = full resolution)
   Bool   gone           = false;          // left the "Image" cache (or its name changed): ignored from then on
   Byte   failures       = 0;              // consecutive failed reloads, saturating at 255
   Bool   reloadInFlight = false;
   Flt    screenFactor   = 0;              // the largest factor reported (kept when a report has 0)
   Dbl    retryAt        = 0;              // engine seconds before which no new reload starts
};

Int TexBudgetCompareKey(Image *const &a, Image *const &b);
using TexBudgetMap = Map<Image *, TexBudgetEntry, TexBudgetCompareKey>;

struct TexBudgetCandidate {                // built anew at each service
   Image *image;
   ULong  sequence;
   ULong  bytes;                           // Image::memUsage
   UInt   age;                             // frames since lastUsedFrame
   Flt    screenFactor;
   Byte   level, need;
   Bool   eligible;                        // no reload in flight and the retry time has passed
   Bool   picked;                          // already chosen this service
};
constexpr Int TexBudgetInlineCandidates = 1638; // on the stack up to this many
using TexBudgetCandidates = Memt<TexBudgetCandidate, TexBudgetInlineCandidates>;

struct TexBudgetUsage {                    // three parallel lists the bindless table fills when asked
   Memc<Image *> images;
   Memc<Int>     frames;                   // the last frame each was used in
   Memc<Flt>     factors;                  // the largest screen factor each was drawn at
   void clear() { images.clear(); frames.clear(); factors.clear(); }
   void add(Image *image, Int frame, Flt factor) { images.add(image); frames.add(frame); factors.add(factor); }
};

struct TexBudgetCounters {                 // process-wide
   Int   services = 0;
   Long  candidateTotal = 0;               // candidates summed over all services
   Long  registrations = 0, reloadsStarted = 0, reloadsCommitted = 0, failed = 0, injected = 0, abandoned = 0;
   Long  standInRegistrations = 0, raised = 0; // raised: promotions made while stand-ins are on
   Dbl   reloadWait = 0;                   // seconds spent loading files for reloads
   Int   shortCount = 0;                   // the last service's textures with fewer mips than they need
};

struct TexBudgetSettings {                 // the environment, read once on first use
   Bool configured = true;                 // TG_TEX_BUDGET unset or positive
   Long budgetMiB = -1;                    // TG_TEX_BUDGET; -1 when unset (automatic)
   Int  percent = 85;                      // TG_TEX_BUDGET_PERCENT, 50..95
   Long budget2MiB = 0;                    // TG_TEX_BUDGET2
   Int  budget2Frame = 300;                // TG_TEX_BUDGET2_FRAME
   Int  needBias = 2;                      // TG_TEX_NEED_BIAS, 0..6
   Int  standIn = 0;                       // TG_TEX_STANDIN, pixels
   Int  debug = 0;                         // TG_TEX_BUDGET_DEBUG
   Int  failReloads = 0;                   // TG_TEX_RESIDENCY_FAIL_RELOADS, 0..1000000
};

struct TexReloadSlot {                     // one reload under way; the record never moves (Memx)
   Image  image;                           // loaded at the new level
   Image *cached   = nullptr;              // holds one reference of the "Image" cache
   Image *key      = nullptr;              // the registry key of the reload
   ULong  sequence = 0;
   ULong  version  = 0;                    // of cached when the reload started
   Str    name;                            // the cache name (file name)
   Int    level    = 0;

  ~TexReloadSlot();                        // the name freed, the cache reference dropped, the image released
   Bool commit();                          // the race checks, then the exchange into cached
};

extern SyncLock          TexBudgetLock;    // guards the registry
extern TexBudgetMap      TexBudgetRegistry;
extern TexBudgetCounters TexBudgetCount;
extern Memx<TexReloadSlot> TexReloadSlots; // at most 4

const TexBudgetSettings &TexBudgetSetting();
Bool  TexBudgetConfigured();               // false only when TG_TEX_BUDGET is 0 or below, or not a number
Bool  TexBudgetActive();                   // initialised with a configured budget
Bool  TexBudgetDue();                      // active and the next service time has come
void  TexBudgetInit();                     // device creation, once the bindless table exists
Long  TexBudgetLimit(Long textureBytes, Long &usedBytes, Long &capacityBytes); // bytes, 0 = none
void  TexBudgetTrack(Image *image);        // registers an image not yet registered
void  TexBudgetRegister(Image *image, Int frame); // the bindless table's new entry: registered, or its last use moved to frame
void  TexBudgetUpdate();                   // the service step, GpuLock held; at most every 0.125 s
Byte  TexBudgetNeed(const Image &image, Int level, Flt screenFactor); // the top levels the texture can go without, 0..6
Int   TexStandInSize();
Int   TexStandInSkip(Image &image, const Str &name, const ImageHeader &size, Int levelsSoFar);
void  TexBudgetRegisterStandIn(Image *image, Int level); // after a load by name that chose a stand-in level
void  TexBudgetForget(const Image *image);       // image release: the entry removed
Bool  TexBudgetIsReloadSlot(const Image *image); // one of the reload slots' images, whose view is published at its commit

Bool  TexBudgetReload(Image *image, ULong sequence, Int level);
Bool  TexBudgetPrepareReload(Image *image, ULong sequence, Image *&cached, Str &name);
void  TexBudgetReloadFailed(Image *key, ULong sequence, Bool injected, CChar8 *reason);
void  TexBudgetFreeSlot(TexReloadSlot *slot);

// Tests: the settings read again from the environment; the service's reloads sent elsewhere; the
// allocator's heap table replaced.
void  TexBudgetReadSettings();
extern Bool (*TexBudgetReloadOverride)(Image *image, ULong sequence, Int level);
extern Bool (*TexBudgetHeapTableOverride)(VkPhysicalDeviceMemoryProperties &memory, VmaBudget *budgets); // VK_MAX_MEMORY_HEAPS entries
void  TexBudgetDeactivate();               // the bindless table's end (and tests): slots freed, registry, lists, counters and the thread's values cleared, inactive

} // namespace TG
