/*
 * Routes calls made by service name or plain function to the engine objects and platform queries
 * that do the work. Cache and pak calls go through SeamCalled before anything else happens, so an
 * observer sees them in call order, ahead of their effect. The log, process, profile and virtual
 * reality calls are not announced.
 */
#include "Application/Seams.h"

#include "Application/StartupProfile.h"
#include "File/Caches.h"
#include "File/PakSet.h"
#include "Graphics/Image/ImageCache.h"
#include "Misc/Log.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/Vec.h"
#include "Platform/Instance.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"

namespace TG {

void (*SeamObserver)(CChar8 *service, CChar8 *detail) = nullptr;
Bool InitLogging = false;

void SeamCalled(CChar8 *service, CChar8 *detail)
{
   if(SeamObserver) SeamObserver(service, detail);
}

void TraceStartStep(CChar8 *line)
{
   if(InitLogging) LogLine(line);
}

void LogLineSeam(const Str &line) { LogLine(line); }

namespace {
struct NamedCache { CChar8 *name; Cache *cache; };
// These names are the keys callers pass as text, such as "Object" in EmptyCaches. Changing one
// here without its callers turns their calls into reports with no effect.
const NamedCache FrameStepCaches[] = {
   {"Environment", &EnvironmentCache}, {"Object", &ObjectCache}, {"Mesh", &MeshCache}, {"PhysBody", &PhysBodyCache},
   {"Water Material", &WaterMaterialCache}, {"Material", &Materials}, {"Gui Skin", &GuiSkinCache},
   {"Panel", &PanelCache}, {"Panel Image", &PanelImageCache}, {"Text Style", &TextStyleCache}, {"Font", &FontCache},
   {"ImageAtlas", &ImageAtlasCache}, {"Image", &ImageCache}, {"Skeleton", &SkeletonCache},
   {"Animation", &AnimationCache}, {"Enum", &EnumCache},
};

Cache *CacheNamed(CChar8 *name)
{
   for(const NamedCache &c : FrameStepCaches)
      if(Equal(c.name, name, true)) return c.cache;
   // For an unlisted name the update and delete calls do nothing beyond their report.
   return nullptr;
}
} // namespace

void CacheUpdateSeam(CChar8 *cache)
{
   // Reported before the lookup, so the observer also receives names that have no entry in the
   // table.
   SeamCalled("Cache.update", cache);
   if(Cache *const c = CacheNamed(cache)) c->update();
}

void CacheDelSeam(CChar8 *cache)
{
   SeamCalled("Cache.del", cache);
   if(Cache *const c = CacheNamed(cache)) c->del();
}

void ProcessIdsSeam(void (*visit)(void *user, UInt id), void *user) { Platform::ForEachProcessId(visit, user); }

Str ProcessPathSeam(UInt id)
{
   std::string path;
   // The path is read only after success; a failed query gives an empty text.
   return Platform::ProcessExecutable(id, path) ? FromUTF8(path.c_str()) : Str();
}

ULong ProcessWindowSeam(UInt id) { return Platform::ProcessWindow(id); }

const PakResource *PakResources = nullptr;
Int                PakResourceCount = 0;

Byte PakSetAddResourceSeam(CPtr, Long, const Cipher *) { SeamCalled("PakSet.addResource"); return 5; }
void PakSetRebuildSeam() { SeamCalled("PakSet.rebuild"); Paks.rebuild(); }
void PakSetEmptySeam  () { SeamCalled("PakSet.empty"); Paks.del(); }

void StartupProfileReadSettings() { StartupFrameProfile.readSettings(); }
Bool StartupProfileCapturing   () { return StartupFrameProfile.capturing(); }
// The frame number must not be negative: as UInt it would become a huge one.
void StartupProfileSample      (Int frame, Dbl cpuMs) { StartupFrameProfile.addSample(UInt(frame), cpuMs); }
// Application::del calls this first, while the active state, the caches and the display still
// exist.
void StartupProfileWritePending() { StartupFrameProfile.shutDown(); }


void VirtualRealityUpdate() {}
Vec2i VirtualRealityGuiSize() { return {0, 0}; }
Flt  VirtualRealityPixelScale() { return 1; }

} // namespace TG
