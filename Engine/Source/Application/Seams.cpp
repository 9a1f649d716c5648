#include "Application/Seams.h"

#include "Misc/Str.h"
#include "Misc/Text.h"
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
   if(!InitLogging) return;
   Platform::DebugOutput(line);
   Platform::DebugOutput("\n");
}

void LogLineSeam(const Str &line)
{
   if(line.data()) Platform::DebugOutput16(line.data());
   Platform::DebugOutput("\n");
}

void CacheUpdateSeam(CChar8 *cache) { SeamCalled("Cache.update", cache); }
void CacheDelSeam   (CChar8 *cache) { SeamCalled("Cache.del", cache); }
void ProcessDueCallbacks() {}

void ProcessIdsSeam(void (*visit)(void *user, UInt id), void *user) { Platform::ForEachProcessId(visit, user); }

Str ProcessPathSeam(UInt id)
{
   std::string path;
   return Platform::ProcessExecutable(id, path) ? FromUTF8(path.c_str()) : Str();
}

ULong ProcessWindowSeam(UInt id) { return Platform::ProcessWindow(id); }

const PakResource *PakResources = nullptr;
Int                PakResourceCount = 0;

Byte PakSetAddResourceSeam(CPtr, Long, const Cipher *) { SeamCalled("PakSet.addResource"); return 5; }
void PakSetRebuildSeam() { SeamCalled("PakSet.rebuild"); }
void PakSetEmptySeam  () { SeamCalled("PakSet.empty"); }

void StartupProfileReadSettings() {}
Bool StartupProfileCapturing   () { return false; }
void StartupProfileSample      (Int, Dbl) {}
void StartupProfileWritePending() {}

void KeyLayoutMapFill   () { SeamCalled("KeyLayoutMap.fill"); }
Bool InputDevicesCreate () { SeamCalled("InputDevices.create"); return true; }
void InputDevicesAcquire(Bool active) { SeamCalled("InputDevices.acquire", active ? "1" : "0"); }
void InputDevicesClear  () {}
void KeyboardUpdate     () {}
void MouseUpdate        () {}
void JoypadsUpdate      () {}
void TouchUpdate        () {}
Bool MouseButtonsHeld   () { return false; }
void ShutJoypads        () { SeamCalled("ShutJoypads"); }
void MouseCursorRelease () {}

void VkPsoWaitManifestReady() { SeamCalled("VkPsoWaitManifestReady"); }
void VkPreShutdown         () { SeamCalled("VkPreShutdown"); }
void ShutStreamLoad        () { SeamCalled("ShutStreamLoad"); }
void RendererRtClean       () { SeamCalled("Renderer.rtClean"); }

void RequestScreenshot(const Str &path)
{
   const Str8 utf8 = ToUTF8(path);
   SeamCalled("RequestScreenshot", utf8.data() ? utf8.data() : "");
}

void PhysicsUpdate       () {}
void PhysicsDel          () { SeamCalled("Physics.del"); }
void VirtualRealityUpdate() {}
void VirtualRealityShut  () {}

void SoundStreamCallbacksFill() {}
void ShutTls               () { SeamCalled("ShutTls"); }
void PublicAddressLookupDel() { SeamCalled("PublicAddressLookup.del"); }

} // namespace TG
