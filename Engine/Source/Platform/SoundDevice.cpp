#include "Platform/SoundDevice.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <atomic>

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

std::atomic<SoundUploadHook> UploadHook{nullptr};
std::atomic<void *>          UploadUser{nullptr};
std::atomic<int>             LiveSources{0};
std::atomic<int>             LiveBuffers{0};

ALenum SourceFloat(const SOUND_SOURCE_FLOAT what)
{
   switch(what)
   {
      case SOUND_GAIN              : return AL_GAIN;
      case SOUND_PITCH             : return AL_PITCH;
      case SOUND_REFERENCE_DISTANCE: return AL_REFERENCE_DISTANCE;
      case SOUND_ROLLOFF           : return AL_ROLLOFF_FACTOR;
      case SOUND_RADIUS            : return AL_SOURCE_RADIUS;
   }
   return AL_GAIN;
}

ALenum Vec(const SOUND_SOURCE_VEC what) { return what == SOUND_VELOCITY ? AL_VELOCITY : AL_POSITION; }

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

const char *SoundDeviceName(const SoundDeviceHandles &handles)
{
   if(!handles.device) return "";
   const ALCchar *const name = alcGetString(AsDevice(handles.device), ALC_DEVICE_SPECIFIER);
   return name ? name : "";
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

// alDeleteEffects, alDeleteAuxiliaryEffectSlots and alDeleteFilters share one signature.
void SoundEfxDelete(void *deleteFunc, unsigned name)
{
   if(!deleteFunc || !name) return;
   const ALuint names[] = {name};
   reinterpret_cast<LPALDELETEEFFECTS>(deleteFunc)(1, names);
}

void SoundDevicePauseFuncs(void *device, SoundDeviceFunc &pause, SoundDeviceFunc &resume)
{
   pause = resume = nullptr;
   if(!device || alcIsExtensionPresent(AsDevice(device), "ALC_SOFT_pause_device") != ALC_TRUE) return;
   pause  = reinterpret_cast<SoundDeviceFunc>(alcGetProcAddress(AsDevice(device), "alcDevicePauseSOFT"));
   resume = reinterpret_cast<SoundDeviceFunc>(alcGetProcAddress(AsDevice(device), "alcDeviceResumeSOFT"));
}

unsigned SoundSourceCreate()
{
   alGetError();
   ALuint source = 0;
   alGenSources(1, &source);
   if(alGetError() != AL_NO_ERROR) return 0;
   LiveSources.fetch_add(1, std::memory_order_relaxed);
   return source;
}

bool SoundBuffersCreate(unsigned buffers[2])
{
   alGetError();
   ALuint made[2] = {};
   alGenBuffers(2, made);
   if(alGetError() != AL_NO_ERROR) return false;
   buffers[0] = made[0];
   buffers[1] = made[1];
   LiveBuffers.fetch_add(2, std::memory_order_relaxed);
   return true;
}

void SoundSourceDelete(unsigned source)
{
   if(!source) return;
   const ALuint name = source;
   alDeleteSources(1, &name);
   LiveSources.fetch_sub(1, std::memory_order_relaxed);
}

void SoundBuffersDelete(const unsigned buffers[2])
{
   for(int i = 0; i < 2; i++)
   {
      if(!buffers[i]) continue;
      const ALuint name = buffers[i];
      alDeleteBuffers(1, &name);
      LiveBuffers.fetch_sub(1, std::memory_order_relaxed);
   }
}

void SoundSourceFloat   (unsigned source, SOUND_SOURCE_FLOAT what, float value)             { alSourcef(source, SourceFloat(what), value); }
void SoundSourceVec     (unsigned source, SOUND_SOURCE_VEC what, float x, float y, float z) { alSource3f(source, Vec(what), x, y, z); }
void SoundSourceRelative(unsigned source, bool relative)                                    { alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE); }
void SoundSourceDetach  (unsigned source)                                                   { alSourcei(source, AL_BUFFER, 0); }
void SoundSourcePlay    (unsigned source)                                                   { alSourcePlay(source); }
void SoundSourcePause   (unsigned source)                                                   { alSourcePause(source); }
void SoundSourceStop    (unsigned source)                                                   { alSourceStop(source); }

bool SoundSourcePlaying(unsigned source)
{
   ALint state = 0;
   alGetSourcei(source, AL_SOURCE_STATE, &state);
   return state == AL_PLAYING;
}

int SoundSourceProcessed(unsigned source)
{
   ALint n = 0;
   alGetSourcei(source, AL_BUFFERS_PROCESSED, &n);
   return n;
}

int SoundSourceByteOffset(unsigned source)
{
   ALint offset = 0;
   alGetSourcei(source, AL_BYTE_OFFSET, &offset);
   return offset;
}

unsigned SoundSourceUnqueue(unsigned source)
{
   alGetError();
   ALuint buffer = 0;
   alSourceUnqueueBuffers(source, 1, &buffer);
   return alGetError() == AL_NO_ERROR ? buffer : 0;
}

void SoundSourceQueue(unsigned source, unsigned buffer)
{
   const ALuint name = buffer;
   alSourceQueueBuffers(source, 1, &name);
}

void SoundBufferUpload(unsigned buffer, int bits, int channels, const void *data, int bytes, int rate)
{
   if(const SoundUploadHook hook = UploadHook.load(std::memory_order_acquire)) hook(UploadUser.load(std::memory_order_acquire), buffer, bits, channels, data, bytes, rate);
   const ALenum format = bits == 8 ? (channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                   : (channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
   alBufferData(buffer, format, data, bytes, rate);
}

void SoundListenerVec(SOUND_SOURCE_VEC what, float x, float y, float z) { alListener3f(Vec(what), x, y, z); }
void SoundListenerOrientation(const float at_up[6])                   { alListenerfv(AL_ORIENTATION, at_up); }

float SoundSourceGetFloat(unsigned source, SOUND_SOURCE_FLOAT what)
{
   ALfloat value = 0;
   alGetSourcef(source, SourceFloat(what), &value);
   return value;
}

void SoundSourceGetVec(unsigned source, SOUND_SOURCE_VEC what, float xyz[3]) { alGetSource3f(source, Vec(what), &xyz[0], &xyz[1], &xyz[2]); }

bool SoundSourceGetRelative(unsigned source)
{
   ALint relative = 0;
   alGetSourcei(source, AL_SOURCE_RELATIVE, &relative);
   return relative == AL_TRUE;
}

void SoundListenerGetVec(SOUND_SOURCE_VEC what, float xyz[3]) { alGetListener3f(Vec(what), &xyz[0], &xyz[1], &xyz[2]); }
void SoundListenerGetOrientation(float at_up[6])            { alGetListenerfv(AL_ORIENTATION, at_up); }
bool SoundSourceExists(unsigned source)                      { return source && alIsSource(source) == AL_TRUE; }
int  SoundLiveSources()                                      { return LiveSources.load(std::memory_order_relaxed); }
int  SoundLiveBuffers()                                      { return LiveBuffers.load(std::memory_order_relaxed); }

void SoundSetUploadHook(SoundUploadHook hook, void *user)
{
   UploadUser.store(user, std::memory_order_release);
   UploadHook.store(hook, std::memory_order_release);
}

} // namespace TG::Platform
