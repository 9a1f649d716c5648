#pragma once
// The audio device over OpenAL. Plain C types only; handles are the library's own, kept opaque.
namespace TG::Platform {

struct SoundDeviceHandles {
   void *device  = nullptr;
   void *context = nullptr;
};

// The default device with a context asking for two auxiliary sends per source, made current,
// with the clamped exponential distance model. False leaves both handles null: a device whose
// context cannot be made is closed again.
bool  SoundDeviceOpen       (SoundDeviceHandles &handles);
// The sound back end's own error messages (ALSA's, which OpenAL's search of its back ends calls on
// a machine without a sound card) go to sink, one line each without its line feed, instead of
// standard error; null puts back the library's own printing. Called before the device opens.
void  SoundDeviceRouteErrors(void (*sink)(const char *line));
void  SoundDeviceClose      (SoundDeviceHandles &handles);          // the context is released first; both handles null
bool  SoundDeviceHasEfx     ();                                     // the current context's device reports the effects extension
void *SoundProcAddress      (const char *name);                     // null when the library lacks it
int   SoundDeviceAuxSends   (const SoundDeviceHandles &handles);    // auxiliary sends per source the device granted

} // namespace TG::Platform
