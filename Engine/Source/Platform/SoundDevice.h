#pragma once
// The audio device over OpenAL. Plain C types only; handles are the library's own, kept opaque.
// Sources and buffers are the library's object names (0 = none). Every call acts on the current
// context; without one the library ignores it.
namespace TG::Platform {

struct SoundDeviceHandles {
   void *device  = nullptr;
   void *context = nullptr;
};

// The default device with a context asking for two auxiliary sends per source, made current,
// with the clamped exponential distance model. False leaves both handles null: a device whose
// context cannot be made is closed again. This is the one place the device opens.
bool        SoundDeviceOpen     (SoundDeviceHandles &handles);
// The sound back end's own error messages (ALSA's, which OpenAL's search of its back ends calls on
// a machine without a sound card) go to sink, one line each without its line feed, instead of
// standard error; null puts back the library's own printing. Called before the device opens.
void        SoundDeviceRouteErrors(void (*sink)(const char *line));
void        SoundDeviceClose    (SoundDeviceHandles &handles);       // the context is released first; both handles null
const char *SoundDeviceName     (const SoundDeviceHandles &handles); // the device's specifier; "" without one
bool        SoundDeviceHasEfx   ();                                  // the current context's device reports the effects extension
void       *SoundProcAddress    (const char *name);                  // null when the library lacks it
int         SoundDeviceAuxSends (const SoundDeviceHandles &handles); // auxiliary sends per source the device granted
void        SoundEfxDelete      (void *deleteFunc, unsigned name);   // one effect, slot or filter through its entry point

// Pausing the whole device (ALC_SOFT_pause_device): the entry points, null when not offered.
using SoundDeviceFunc = void (*)(void *device);
void SoundDevicePauseFuncs(void *device, SoundDeviceFunc &pause, SoundDeviceFunc &resume);

// Sources and buffers.
enum SOUND_SOURCE_FLOAT : int { SOUND_GAIN, SOUND_PITCH, SOUND_REFERENCE_DISTANCE, SOUND_ROLLOFF, SOUND_RADIUS };
enum SOUND_SOURCE_VEC   : int { SOUND_POSITION, SOUND_VELOCITY };

unsigned SoundSourceCreate    ();                                    // 0 when the library refuses
bool     SoundBuffersCreate   (unsigned buffers[2]);                 // both or neither
void     SoundSourceDelete    (unsigned source);
void     SoundBuffersDelete   (const unsigned buffers[2]);           // names of 0 are skipped
void     SoundSourceFloat     (unsigned source, SOUND_SOURCE_FLOAT what, float value);
void     SoundSourceVec       (unsigned source, SOUND_SOURCE_VEC what, float x, float y, float z);
void     SoundSourceRelative  (unsigned source, bool relative);      // true: placed at the listener
void     SoundSourceDetach    (unsigned source);                     // no buffer, empty queue
void     SoundSourcePlay      (unsigned source);
void     SoundSourcePause     (unsigned source);
void     SoundSourceStop      (unsigned source);
bool     SoundSourcePlaying   (unsigned source);
int      SoundSourceProcessed (unsigned source);                     // queued buffers already played
int      SoundSourceByteOffset(unsigned source);                     // in the uploaded data, from the queue's first buffer
unsigned SoundSourceUnqueue   (unsigned source);                     // the oldest processed buffer, 0 when none
void     SoundSourceQueue     (unsigned source, unsigned buffer);
// bits 8 (unsigned) or 16 (signed little-endian), channels 1 or 2.
void     SoundBufferUpload    (unsigned buffer, int bits, int channels, const void *data, int bytes, int rate);

void SoundListenerVec        (SOUND_SOURCE_VEC what, float x, float y, float z);
void SoundListenerOrientation(const float at_up[6]);

// Read back from the library (tests and diagnostics).
float SoundSourceGetFloat   (unsigned source, SOUND_SOURCE_FLOAT what);
void  SoundSourceGetVec     (unsigned source, SOUND_SOURCE_VEC what, float xyz[3]);
bool  SoundSourceGetRelative(unsigned source);
void  SoundListenerGetVec   (SOUND_SOURCE_VEC what, float xyz[3]);
void  SoundListenerGetOrientation(float at_up[6]);
bool  SoundSourceExists     (unsigned source);
int   SoundLiveSources      ();                                      // created here and not deleted yet
int   SoundLiveBuffers      ();

// Sees every buffer upload before the library gets it; null (the default) records nothing.
using SoundUploadHook = void (*)(void *user, unsigned buffer, int bits, int channels, const void *data, int bytes, int rate);
void SoundSetUploadHook(SoundUploadHook hook, void *user);

} // namespace TG::Platform
