#pragma once
// "TG.VkPso": the one thread that builds graphics pipelines off the drawing thread, draw-time
// misses first, then critical manifest requests, then the rest. Its queue lives under VkPsoLock;
// it never holds a pipeline lock while it creates.
#include "Graphics/Gpu/PipelineCache.h"
#include "Memory/Memc.h"
#include "Misc/Base.h"
#include "Misc/Sync.h"
#include "Misc/Thread.h"

#include <atomic>

namespace TG {

struct VkPsoRequest {
   VkPsoKey key;
   Byte     prewarm = 0;                   // 0 a draw-time request, 1 a pre-warm
   Byte     warm = 0, manifest = 0, critical = 0; // the groups it is counted in
};

enum VK_PSO_PREWARM : Byte { VK_PSO_PREWARM_WARM, VK_PSO_PREWARM_MANIFEST, VK_PSO_PREWARM_CRITICAL };

struct VkPsoWorkerClass {
   Thread thread;                          // empty until the first need, and again after stop

   Bool start();                           // under VkPsoLock: the thread made when missing; false when it could not be
   void stop ();                           // queue dropped and counted cancelled, thread ended; refuses requests until device bring-up
   void removeShader(const Shader *shader); // a released technique's queued requests cancelled
   static Bool Pass(Thread &thread);       // one wake-up: the queue drained
};
extern VkPsoWorkerClass    VkPsoWorker;
extern Memc<VkPsoRequest>  VkPsoQueue;     // oldest first
extern SyncEvent           VkPsoWakeEvent; // auto-reset
extern std::atomic<Bool>   VkPsoHoldNonCritical; // only draw-time and critical requests are built while set

void VkPsoPrewarm(const VkPsoKey &key, VK_PSO_PREWARM kind);
extern void (*VkPsoPrewarmRequest)(const VkPsoKey &key, VK_PSO_PREWARM kind); // VkPsoPrewarm unless a test records the requests

} // namespace TG
