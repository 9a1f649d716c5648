// Stand-ins for the sound system's thread pass, volume change and shut-down.
#include "Sound/Sound.h"

#include "Application/Seams.h"

namespace TG {

Int SoundCount() { return 0; }

Bool SoundThreadFunc()
{
   SeamCalled("SoundThreadFunc");
   SoundWake.wait(25);
   return true;
}

void SoundVolumeChanged() { SeamCalled("SoundVolumeChanged"); }

void ShutSound()
{
   SeamCalled("ShutSound");
   SoundDeviceReady = false;
   SoundInitialised = false;
   SoundThreadStop();
   const ScopedSyncLock guard(SoundDeviceLock);
   SoundEfxReady = false;
   Platform::SoundDeviceClose(SoundDevice);
}

} // namespace TG
