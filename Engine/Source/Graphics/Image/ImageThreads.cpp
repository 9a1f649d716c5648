#include "Graphics/Image/ImageThreads.h"

#include "Misc/Cpu.h"

namespace TG {

namespace {
ThreadPool ImageThreadPool;                // empty until the first copy asks for it
}

ThreadPool &ImageThreads()
{
   if(!ImageThreadPool.created()) {
      ScopedSyncLock guard(ImageThreadPool.lock());
      if(!ImageThreadPool.created()) ImageThreadPool.create(CPU.threads - 1, 0, "TG.Image #");
   }
   return ImageThreadPool;
}

} // namespace TG
