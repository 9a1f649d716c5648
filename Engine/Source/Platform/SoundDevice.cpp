// OpenAL is opened when the device first opens, after the first frame, not at the program's load:
// its back ends bring their own sound-server libraries. Until then (and when it is missing) every
// call here acts as the library does without a current context: nothing happens, reads give 0.
#include "Platform/SoundDevice.h"

#include "Platform/LoadedObject.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>
#include <alsa/asoundlib.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace TG::Platform {
namespace {

// Debian's libopenal1, the runtime of libopenal-dev whose headers this file is built against.
constexpr const char *OpenalLibrary = "libopenal.so.1";

// A library function called through OpenalCalls has to be listed here. Each entry is also a
// requirement: if one is missing from the library, fill fails and there is no sound device at all.
#define TG_OPENAL_CALLS(X) \
   X(alcOpenDevice) X(alcCloseDevice) X(alcCreateContext) X(alcDestroyContext) X(alcMakeContextCurrent) \
   X(alcGetCurrentContext) X(alcGetContextsDevice) X(alcGetString) X(alcGetIntegerv) X(alcIsExtensionPresent) \
   X(alcGetProcAddress) X(alGetProcAddress) X(alGetError) X(alDistanceModel) X(alGenSources) X(alDeleteSources) \
   X(alIsSource) X(alGenBuffers) X(alDeleteBuffers) X(alBufferData) X(alSourcef) X(alSource3f) X(alSourcei) \
   X(alGetSourcef) X(alGetSource3f) X(alGetSourcei) X(alSourcePlay) X(alSourcePause) X(alSourceStop) \
   X(alSourceQueueBuffers) X(alSourceUnqueueBuffers) X(alListener3f) X(alListenerfv) X(alGetListener3f) \
   X(alGetListenerfv)

TG_LIBRARY_CALLS(OpenalCalls, TG_OPENAL_CALLS);

std::atomic<void (*)(const char *)> SoundErrorSink{nullptr};
// The release store pairs with the acquire load in Al, so a thread that sees the pointer also sees
// the filled table.
std::atomic<const OpenalCalls *>    Opened{nullptr};   // set once the library gave every call

// Needs no atomic: it is written inside the static's initialisation, which other threads wait for
// before they read it.
const char *OpenalMissing = "";   // why LoadOpenal gave no calls, written by its first call

// The first call opens the library (once, whichever thread asks); null when it or one of its calls
// is missing, which the error sink hears of each time a device is asked for.
const OpenalCalls *LoadOpenal()
{
   // The result is kept even when it is null, so a failed load is not tried again while the
   // program runs.
   static const OpenalCalls *const calls = []() -> const OpenalCalls * {
      void *const library = OpenLibrary(OpenalLibrary);
      // Static because Opened and every caller keep pointing at it after the lambda has returned.
      static OpenalCalls loaded;
      if(!loaded.fill(library))
      {
         OpenalMissing = library ? "OpenAL: libopenal.so.1 lacks a call this build uses; no sound device"
                                 : "OpenAL: libopenal.so.1 could not be opened; no sound device";
         return nullptr;
      }
      Opened.store(&loaded, std::memory_order_release);
      return &loaded;
   }();
   if(!calls)
      if(void (*const sink)(const char *) = SoundErrorSink.load()) sink(OpenalMissing);
   return calls;
}

// The calls once the library is open, null before: what acts on objects needs a device opened first.
const OpenalCalls *Al() { return Opened.load(std::memory_order_acquire); }

// ALSA's error handler: the library's "ALSA lib file:line:(function) message" form, as one line.
void RouteAlsaError(const char *file, int line, const char *function, int error, const char *format, ...)
{
   // Read once into a local, so a sink reset by another thread cannot turn null between the test
   // and the call.
   void (*const sink)(const char *) = SoundErrorSink.load();
   if(!sink) return;
   char message[512];
   va_list args;
   va_start(args, format);
   // Cuts a message over 511 characters; the finished line is cut at 767 in the same way.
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
// Relaxed order is enough for these two, as they only count and publish no other data.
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
   // A value outside the enum is treated as gain.
   return AL_GAIN;
}

// Serves sources and the listener alike; whatever is not SOUND_VELOCITY means position.
ALenum Vec(const SOUND_SOURCE_VEC what) { return what == SOUND_VELOCITY ? AL_VELOCITY : AL_POSITION; }

} // namespace

bool SoundDeviceOpen(SoundDeviceHandles &handles)
{
   // Cleared first, so after a failure SoundDeviceClose finds nothing to do. An open device must
   // be closed before its handles are passed here, or they are lost.
   handles = {};
   const OpenalCalls *const al = LoadOpenal();
   if(!al) return false;
   ALCdevice *const device = al->alcOpenDevice(nullptr);
   if(!device) return false;
   // Pairs of name and value, ended by 0. The two sends per source are a request;
   // SoundDeviceAuxSends reads what the device granted.
   const ALCint attributes[] = {ALC_MAX_AUXILIARY_SENDS, 2, 0};
   ALCcontext *const context = al->alcCreateContext(device, attributes);
   if(!context)
   {
      al->alcCloseDevice(device);
      return false;
   }
   // Has to come before the distance model, which is a setting of the current context.
   al->alcMakeContextCurrent(context);
   // Gain is (distance / reference) to the power of -rolloff: reference 2, rolloff 1 and distance
   // 8 give 0.25. Nearer than the reference distance it stays at 1.
   al->alDistanceModel(AL_EXPONENT_DISTANCE_CLAMPED);
   handles.device = device;
   handles.context = context;
   return true;
}

void SoundDeviceRouteErrors(void (*sink)(const char *line))
{
   SoundErrorSink = sink;
   // A null handler brings back ALSA's own, which prints to stderr.
   snd_lib_error_set_handler(sink ? RouteAlsaError : nullptr);
}

// Handles are only ever set by SoundDeviceOpen, so the library is open whenever one is.
void SoundDeviceClose(SoundDeviceHandles &handles)
{
   const OpenalCalls *const al = Al();
   if(al && handles.context)
   {
      // The order matters: a context should not be current when destroyed, and a device does not
      // close while it still has a context. Clearing the handles afterwards makes a second close
      // do nothing.
      al->alcMakeContextCurrent(nullptr);
      al->alcDestroyContext(AsContext(handles.context));
   }
   if(al && handles.device) al->alcCloseDevice(AsDevice(handles.device));
   handles = {};
}

// The text belongs to the library, so copy it if it is needed after the device closes. It is never
// null.
const char *SoundDeviceName(const SoundDeviceHandles &handles)
{
   const OpenalCalls *const al = Al();
   if(!al || !handles.device) return "";
   const ALCchar *const name = al->alcGetString(AsDevice(handles.device), ALC_DEVICE_SPECIFIER);
   return name ? name : "";
}

bool SoundDeviceHasEfx()
{
   const OpenalCalls *const al = Al();
   if(!al) return false;
   // Asks the device behind the current context, so the answer is false until SoundDeviceOpen has
   // succeeded.
   ALCdevice *const device = al->alcGetContextsDevice(al->alcGetCurrentContext());
   return device && al->alcIsExtensionPresent(device, "ALC_EXT_EFX") == ALC_TRUE;
}

void *SoundProcAddress(const char *name)
{
   const OpenalCalls *const al = Al();
   return al ? al->alGetProcAddress(name) : nullptr;
}

int SoundDeviceAuxSends(const SoundDeviceHandles &handles)
{
   ALCint sends = 0;
   if(const OpenalCalls *const al = Al(); al && handles.device) al->alcGetIntegerv(AsDevice(handles.device), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
   return sends;
}

// alDeleteEffects, alDeleteAuxiliaryEffectSlots and alDeleteFilters share one signature.
void SoundEfxDelete(void *deleteFunc, unsigned name)
{
   // Name 0 stands for no object and is skipped, as is a function the library did not provide.
   if(!deleteFunc || !name) return;
   const ALuint names[] = {name};
   reinterpret_cast<LPALDELETEEFFECTS>(deleteFunc)(1, names);
}

void SoundDevicePauseFuncs(void *device, SoundDeviceFunc &pause, SoundDeviceFunc &resume)
{
   // Both stay null when the device lacks the extension, so the caller tests them before a call.
   pause = resume = nullptr;
   const OpenalCalls *const al = Al();
   if(!al || !device || al->alcIsExtensionPresent(AsDevice(device), "ALC_SOFT_pause_device") != ALC_TRUE) return;
   pause  = reinterpret_cast<SoundDeviceFunc>(al->alcGetProcAddress(AsDevice(device), "alcDevicePauseSOFT"));
   resume = reinterpret_cast<SoundDeviceFunc>(al->alcGetProcAddress(AsDevice(device), "alcDeviceResumeSOFT"));
}

unsigned SoundSourceCreate()
{
   const OpenalCalls *const al = Al();
   if(!al) return 0;
   // Reading the error clears it. One left by an earlier call would otherwise make the new source
   // look failed, and its name would be lost.
   al->alGetError();
   ALuint source = 0;
   al->alGenSources(1, &source);
   if(al->alGetError() != AL_NO_ERROR) return 0;
   LiveSources.fetch_add(1, std::memory_order_relaxed);
   return source;
}

bool SoundBuffersCreate(unsigned buffers[2])
{
   const OpenalCalls *const al = Al();
   if(!al) return false;
   al->alGetError();
   ALuint made[2] = {};
   al->alGenBuffers(2, made);
   // The library makes both buffers or neither, so nothing needs deleting here, and the caller's
   // array is left as it was.
   if(al->alGetError() != AL_NO_ERROR) return false;
   buffers[0] = made[0];
   buffers[1] = made[1];
   LiveBuffers.fetch_add(2, std::memory_order_relaxed);
   return true;
}

// Names are only ever made with the library open.
void SoundSourceDelete(unsigned source)
{
   const OpenalCalls *const al = Al();
   if(!al || !source) return;
   const ALuint name = source;
   al->alDeleteSources(1, &name);
   // Counts down for any name but 0, so delete each source once or SoundLiveSources runs low.
   LiveSources.fetch_sub(1, std::memory_order_relaxed);
}

void SoundBuffersDelete(const unsigned buffers[2])
{
   const OpenalCalls *const al = Al();
   if(!al) return;
   // One at a time, so an empty slot is passed over and the count follows. The library refuses to
   // delete a buffer still attached to a source: detach it or delete the source first.
   for(int i = 0; i < 2; i++)
   {
      if(!buffers[i]) continue;
      const ALuint name = buffers[i];
      al->alDeleteBuffers(1, &name);
      LiveBuffers.fetch_sub(1, std::memory_order_relaxed);
   }
}

void SoundSourceFloat(unsigned source, SOUND_SOURCE_FLOAT what, float value)
{
   if(const OpenalCalls *const al = Al()) al->alSourcef(source, SourceFloat(what), value);
}

void SoundSourceVec(unsigned source, SOUND_SOURCE_VEC what, float x, float y, float z)
{
   if(const OpenalCalls *const al = Al()) al->alSource3f(source, Vec(what), x, y, z);
}

void SoundSourceRelative(unsigned source, bool relative)
{
   // A relative source takes its position from the listener: 0, 0, 0 is then right at the ear,
   // wherever the listener moves.
   if(const OpenalCalls *const al = Al()) al->alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
}

// Buffer 0 drops the whole queue, played or not. The library refuses this while the source plays
// or is paused, so stop it first.
void SoundSourceDetach(unsigned source) { if(const OpenalCalls *const al = Al()) al->alSourcei(source, AL_BUFFER, 0); }
// Resumes a paused source, but starts one that is already playing again from the beginning.
void SoundSourcePlay  (unsigned source) { if(const OpenalCalls *const al = Al()) al->alSourcePlay(source); }
void SoundSourcePause (unsigned source) { if(const OpenalCalls *const al = Al()) al->alSourcePause(source); }
// Stopping marks all queued buffers as processed, so SoundSourceUnqueue can then take each of
// them.
void SoundSourceStop  (unsigned source) { if(const OpenalCalls *const al = Al()) al->alSourceStop(source); }

namespace {

// One integer of a source, 0 where the library would leave it untouched.
ALint SourceInt(unsigned source, ALenum what)
{
   ALint value = 0;
   if(const OpenalCalls *const al = Al()) al->alGetSourcei(source, what, &value);
   return value;
}

} // namespace

// Also false for a source that ran out of queued buffers: the library stops it, and it needs
// SoundSourcePlay again after a refill.
bool SoundSourcePlaying   (unsigned source) { return SourceInt(source, AL_SOURCE_STATE) == AL_PLAYING; }
int  SoundSourceProcessed (unsigned source) { return SourceInt(source, AL_BUFFERS_PROCESSED); }
// Counted from the start of the queue, with processed buffers included until they are unqueued.
int  SoundSourceByteOffset(unsigned source) { return SourceInt(source, AL_BYTE_OFFSET); }

unsigned SoundSourceUnqueue(unsigned source)
{
   const OpenalCalls *const al = Al();
   if(!al) return 0;
   al->alGetError();
   ALuint buffer = 0;
   al->alSourceUnqueueBuffers(source, 1, &buffer);
   // With no processed buffer the library reports an error, which becomes 0. The clearing read
   // above keeps an older error from hiding a buffer that did come off.
   return al->alGetError() == AL_NO_ERROR ? buffer : 0;
}

void SoundSourceQueue(unsigned source, unsigned buffer)
{
   const OpenalCalls *const al = Al();
   if(!al) return;
   const ALuint name = buffer;
   // Adds to the end of the queue; the library wants all buffers of one queue in the same format.
   al->alSourceQueueBuffers(source, 1, &name);
}

void SoundBufferUpload(unsigned buffer, int bits, int channels, const void *data, int bytes, int rate)
{
   // Runs before the library check, so the hook sees uploads even when there is no sound device.
   if(const SoundUploadHook hook = UploadHook.load(std::memory_order_acquire)) hook(UploadUser.load(std::memory_order_acquire), buffer, bits, channels, data, bytes, rate);
   const OpenalCalls *const al = Al();
   if(!al) return;
   // 8 bits and 2 channels give STEREO8, 16 and 1 give MONO16. Any other bit count is taken as 16,
   // any other channel count as mono.
   const ALenum format = bits == 8 ? (channels == 2 ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8)
                                   : (channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16);
   // The library copies the samples, so the caller may reuse data on return.
   al->alBufferData(buffer, format, data, bytes, rate);
}

void SoundListenerVec(SOUND_SOURCE_VEC what, float x, float y, float z)
{
   if(const OpenalCalls *const al = Al()) al->alListener3f(Vec(what), x, y, z);
}

void SoundListenerOrientation(const float at_up[6])
{
   // Three floats of the viewing direction, then three of the up direction.
   if(const OpenalCalls *const al = Al()) al->alListenerfv(AL_ORIENTATION, at_up);
}

float SoundSourceGetFloat(unsigned source, SOUND_SOURCE_FLOAT what)
{
   ALfloat value = 0;
   if(const OpenalCalls *const al = Al()) al->alGetSourcef(source, SourceFloat(what), &value);
   return value;
}

void SoundSourceGetVec(unsigned source, SOUND_SOURCE_VEC what, float xyz[3])
{
   if(const OpenalCalls *const al = Al()) al->alGetSource3f(source, Vec(what), &xyz[0], &xyz[1], &xyz[2]);
}

bool SoundSourceGetRelative(unsigned source) { return SourceInt(source, AL_SOURCE_RELATIVE) == AL_TRUE; }

void SoundListenerGetVec(SOUND_SOURCE_VEC what, float xyz[3])
{
   if(const OpenalCalls *const al = Al()) al->alGetListener3f(Vec(what), &xyz[0], &xyz[1], &xyz[2]);
}

void SoundListenerGetOrientation(float at_up[6])
{
   if(const OpenalCalls *const al = Al()) al->alGetListenerfv(AL_ORIENTATION, at_up);
}

bool SoundSourceExists(unsigned source)
{
   const OpenalCalls *const al = Al();
   // Name 0 is ruled out before asking, since it means no source.
   return al && source && al->alIsSource(source) == AL_TRUE;
}

int SoundLiveSources() { return LiveSources.load(std::memory_order_relaxed); }
int SoundLiveBuffers() { return LiveBuffers.load(std::memory_order_relaxed); }

void SoundSetUploadHook(SoundUploadHook hook, void *user)
{
   // The user goes first: a thread that loads the new hook is then sure to find its user in place.
   UploadUser.store(user, std::memory_order_release);
   UploadHook.store(hook, std::memory_order_release);
}

} // namespace TG::Platform
