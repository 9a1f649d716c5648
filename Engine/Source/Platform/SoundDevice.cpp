#include "Platform/SoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>

namespace TG::Platform {
namespace {

ALCdevice  *AsDevice (void *device)  { return static_cast<ALCdevice *>(device); }
ALCcontext *AsContext(void *context) { return static_cast<ALCcontext *>(context); }

} // namespace

bool SoundDeviceOpen(SoundDeviceHandles &handles)
{
   handles = {};
   ALCdevice *const device = alcOpenDevice(nullptr);
   if(!device) return false;
   const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 2, 0};
   ALCcontext *const context = alcCreateContext(device, attributes);
   if(!context)
   {
      alcCloseDevice(device);
      return false;
   }
   alcMakeContextCurrent(context);
   alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
   handles.device = device;
   handles.context = context;
   return true;
}

void SoundDeviceClose(SoundDeviceHandles &handles)
{
   if(handles.context)
   {
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(AsContext(handles.context));
   }
   if(handles.device) alcCloseDevice(AsDevice(handles.device));
   handles = {};
}

bool SoundDeviceHasEfx()
{
   ALCdevice *const device = alcGetContextsDevice(alcGetCurrentContext());
   return device && alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
}

void *SoundProcAddress(const char *name) { return alGetProcAddress(name); }

int SoundDeviceAuxSends(const SoundDeviceHandles &handles)
{
   ALCint sends = 0;
   if(handles.device) alcGetIntegerv(AsDevice(handles.device), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
   return sends;
}

} // namespace TG::Platform
