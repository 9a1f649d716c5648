#include "Application/Main.h"

#include "Application/Application.h"
#include "Application/Seams.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Gpu/PipelineProfile.h"
#include "Graphics/Renderer/BuiltInShapes.h"
#include "Graphics/SRGBTables.h"
#include "Input/InputDevices.h"
#include "Input/Keyboard.h"
#include "Misc/Number.h"
#include "Misc/Path.h"
#include "Misc/System.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Net/Socket.h"
#include "Platform/Instance.h"
#include "Platform/Platform.h"
#include "Platform/Window.h"
#include "Sound/Sound.h"
#include "Sound/SoundStream.h"

#include <algorithm>
#include <filesystem>
#include <string>

namespace TG {

namespace {

void StoreArguments(Int argc, CChar8 *const *argv)
{
   App.args.setNum(std::max(argc - 1, 0));
   for(Int i = 0; i < App.args.elms(); i++) App.args[i] = FromUTF8(argv[i + 1]);
}

// The first display's bounds and usable bounds; nothing when there is no desktop.
void StoreScreen()
{
   Platform::ScreenRect full, work;
   if(!Platform::DisplayArea(0, full, work)) return;
   App.screen[0] = full.right - full.left;
   App.screen[1] = full.bottom - full.top;
   App.workArea = {work.left, work.top, work.right, work.bottom};
}

void StoreExecutable()
{
   std::string path;
   if(Platform::ProcessExecutable(App.processId, path)) App.exe = FromUTF8(path.c_str());
}

void EnterExecutableFolder()
{
   Char folder[PathBufferUnits];
   if(!App.exe.is()) return;
   std::error_code ignored;
   std::filesystem::current_path(SystemPath(PathDirectoryBuf(App.exe.data(), folder)).data(), ignored);
}

void EnumMonitors()
{
   for(Int i = 0; i < Platform::DisplayCount(); i++) EnumMonitorsCallback(i);
}

// The swapchain is made again for a changed vertical sync once a device has one.
void ApplyVSync()
{
   CChar8 *const value = Platform::GetEnv("TG_VSYNC");
   if(!value) return;
   const Bool on = TextToInt(value) != 0;
   if(on == D.vSync) return;
   D.vSync = on;
   if(!D.created() || !D.swapchainExists()) return;
   const ScopedSyncLock guard(D.GpuLock);
   D.swapchainRebuild = true;
}

// 1.0 gives 127, 2.0 and more give 255. Clamped while still a double, since a value far outside
// the integer range has no integer conversion.
void ApplyDensity()
{
   CChar8 *const value = Platform::GetEnv("TG_DENSITY");
   if(!value) return;
   const Dbl scaled = std::clamp(Dbl(TextToFloat(value)) * 128 + 0.5, 0.0, 256.0);
   const Byte density = Byte(std::clamp(Int(scaled) - 1, 0, 255));
   if(density == D.density) return;
   D.density = density;
   D.updateRenderSize();
   RendererRtClean();
}

void ApplyBenchSize()
{
   const auto read = [](CChar8 *name) { CChar8 *const v = Platform::GetEnv(name); return v ? TextToInt(v) : 0; };
   const Int width = read("TG_BENCH_WIDTH"), height = read("TG_BENCH_HEIGHT");
   if(width > 0 && height > 0) D.mode(width, height, false);
}

void ReadSwitches()
{
   if(Platform::GetEnv("TG_WORK_IN_BACKGROUND")) App.flags |= APP_WORK_IN_BACKGROUND;
   ApplyVSync();
   ApplyDensity();
   ApplyBenchSize();
}

// The steps before the application's own InitPre.
void StartProcess(Int argc, CChar8 *const *argv)
{
   InitLogging = Platform::GetEnv("TG_LOG_INIT") != nullptr; // before the first traced step
   StoreArguments(argc, argv);
   App.mainThreadId = Platform::CurrentThreadId();
   Platform::SetCurrentThreadPriority(std::clamp<Int>(App.priority, -3, 3));
   App.elevated = Platform::ProcessElevated();
   App.processId = Platform::CurrentProcessId();
   Platform::VideoStart();
   StoreScreen();
   StoreExecutable();
   App.language = SystemLanguage();
   Time.start();
   EnterExecutableFolder();
   FillSRGBTables();
   InitSocket();
   SoundStreamCallbacksFill();
   KeyLayoutMapFill();
   EnumMonitors();
}

// Window, sound, display and input; false when the display could not be made.
Bool CreateDevices()
{
   // The window's creation waits for the Vulkan drivers' thread; the renderer's shapes need no
   // device, so a worker builds them meanwhile and the renderer's creation takes them.
   if(!(App.flags & APP_NO_DISPLAY)) PrepareBuiltInShapes();
   App.windowCreate();
   // A window's first frame does not wait for the sound device (its libraries, its server): it
   // opens after that frame. Without a display there is no frame to wait for.
   InitSound(true, !(App.flags & APP_NO_DISPLAY));
   if(App.flags & APP_NO_DISPLAY) return true;
   if(!D.create()) return false;
   if(!(App.flags & APP_NO_DISPLAY)) InputDevices.create();
   return true;
}

void ShowWindow()
{
   if(!(App.flags & APP_HIDDEN) && App.hidden()) App.show(false);
   App.window.activate();
}

void Run()
{
   TraceStartStep("InitPre");
   InitPre();
   ReadSwitches();
   if(!App.otherInstanceCheck() || !CreateDevices()) return;
   ShowWindow();
   TraceStartStep("Init");
   if(!Init()) return;
   VkPsoWaitManifestReady();
   StartupProfileReadSettings();
   App.loop();
}

} // namespace

Int WinMain(Int argc, CChar8 *const *argv)
{
   StartProcess(argc, argv);
   Run();
   App.del();
   return App.exitCode;
}

} // namespace TG
