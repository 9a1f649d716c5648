#pragma once
// Stand-ins for services of engine parts that are not here yet. Each is named after the service
// it stands for, does what the shell needs of it (mostly nothing) and reports its call to
// SeamObserver, so that tests can follow the order. The owning code replaces each one.
#include "Misc/Base.h"

namespace TG {

struct Str;
struct Str8;
struct Cipher;
struct Vec2;
struct Vec2i;

extern void (*SeamObserver)(CChar8 *service, CChar8 *detail); // null: calls are not reported
void SeamCalled(CChar8 *service, CChar8 *detail = nullptr);

// the engine log
extern Bool InitLogging;                            // TG_LOG_INIT was there: start-up and shut-down steps leave trace lines
void TraceStartStep(CChar8 *line);                  // a start-up or shut-down trace line, written only with init logging
void LogLineSeam   (const Str &line);               // a log line: standard error until the log exists

// named resource caches, processes and their windows
void CacheUpdateSeam     (CChar8 *cache);           // the cache's delayed removals
void CacheDelSeam        (CChar8 *cache);           // the cache emptied
void ProcessIdsSeam      (void (*visit)(void *user, UInt id), void *user); // every running process
Str  ProcessPathSeam     (UInt id);                 // its executable's path, empty when unknown
ULong ProcessWindowSeam  (UInt id);                 // its main top-level window, 0 for none

// paks
struct PakResource { CChar8 *name; CPtr data; Long size; }; // a pak linked into the executable
extern const PakResource *PakResources;             // the executable's linked paks, PakResourceCount of them
extern Int                PakResourceCount;
Byte PakSetAddResourceSeam(CPtr data, Long size, const Cipher *cipher); // the load result; only 5 is mounted
void PakSetRebuildSeam    ();
void PakSetEmptySeam      ();                       // shut-down: every pak dropped without the set's lock

// the start-up frame profile
void StartupProfileReadSettings();                  // once; later calls do nothing
Bool StartupProfileCapturing   ();
void StartupProfileSample      (Int frame, Dbl cpuMs);
void StartupProfileWritePending();                  // shut-down: a report not written yet

// input devices
// the mouse, touch and joypad steps of the frame, the input devices' creation, focus change and frame end
// (Input/Mouse.cpp, Touch.cpp, Joypad*.cpp)
void MouseUpdate          ();
void JoypadsUpdate        ();
void TouchUpdate          ();
Bool MouseButtonsHeld     ();                       // the left or right button's state is not empty
void ShutJoypads          ();
void MouseCursorRelease   ();
void MouseCreate          ();                       // swapped flag, raw registration, centred then real position
void MouseAcquire         (Bool on);                // clip when frozen or asked, then the cursor
void MouseClear           ();                       // the mouse's one-frame bits and deltas
void TouchClear           ();
void InitJoypads          ();
void JoypadsAcquire       (Bool on);                // under JoypadLock: polling paused or resumed, held buttons released
void JoypadsClear         ();

// GPU resources, images, renderer, virtual reality
void RendererRtClean       ();                      // the renderer's rtClean
Bool RequestScreenshot     (const Str &path);       // always true; the frame end captures it
void VirtualRealityUpdate  ();
void VirtualRealityShut    ();                      // VirtualReality.shut: the built-in back-end current again
Bool VirtualRealityActive  ();                      // the current back-end draws for a headset; the system cursor is not used
Vec2i VirtualRealityGuiSize();                      // the back-end's GUI image in pixels; (0, 0) without one
Flt  VirtualRealityPixelScale();                    // the back-end's pixel scale; 1 for the built-in one

} // namespace TG
