#include "Platform/SoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/efx.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace TG::Platform {
namespace {

std::atomic<void (*)(const char *)> SoundErrorSink{nullptr};

// ALSA's error handler: the library's "ALSA lib file:line:(function) message" form, as one line.
void RouteAlsaError(const char *file, int line, const char *function, int error, const char *format, ...)
{
   void (*const sink)(const char *) = SoundErrorSink.load();
   if(!sink) return;
   char message[512];
   va_list args;
   va_start(args, format);
   std::vsnprintf(message, sizeof message, format ? format : "", args);
   va_end(args);
   char text[768];
   std::snprintf(text, sizeof text, "ALSA lib %s:%d:(%s) %s%s%s", file ? file : "?", line, function ? function : "?", message,
                 error ? ": " : "", error ? snd_strerror(error) : "");
   sink(text);
}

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

void SoundDeviceRouteErrors(void (*sink)(const char *line))
{
   SoundErrorSink = sink;
   snd_lib_error_set_handler(sink ? RouteAlsaError : nullptr);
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
