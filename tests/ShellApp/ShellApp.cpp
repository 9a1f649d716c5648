// A small application for the shell's tests. SHELL_* variables choose what it does; it reports
// its callbacks, the stand-ins' calls and what it sees on standard output, one line each.
#include "Application/Application.h"
#include "Application/Loop.h"
#include "Application/Main.h"
#include "Application/Seams.h"
#include "File/PakSet.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Display/FrameSlots.h"
#include "Graphics/Display/Swapchain.h"
#include "Graphics/RenderGraph/GpuProfile.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/ImageRT.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderFile.h"
#include "Input/Keyboard.h"
#include "Memory/Mem.h"
#include "Misc/Text.h"
#include "Misc/Time.h"
#include "Platform/Platform.h"
#include "RmlUi/Font/FontLayer.h"
#include "RmlUi/Font/FontSource.h"
#include "RmlUi/RmlUiBackend.h"
#include "Sound/Sound.h"
#include "Sound/SoundOgg.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/RenderManager.h>

#include <SDL.h>
#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>
#include <thread>

using namespace TG;

// The system libraries behind SDL, OpenAL and Vulkan keep one-time allocations until exit.
extern "C" const char *__lsan_default_options() { return "print_suppressions=0"; }
extern "C" const char *__lsan_default_suppressions() { return "leak:libdbus-1.so\nleak:libX11.so\nleak:libSDL2\nleak:libopenal\nleak:libvulkan\nleak:libLLVM\n"; }

namespace {

const char *Env(const char *name) { return std::getenv(name); }
long EnvNumber(const char *name, long absent, int base = 10) { const char *v = Env(name); return v ? std::strtol(v, nullptr, base) : absent; }

long long NowMs()
{
   return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void Say(const std::string &line)
{
   std::printf("%s\n", line.c_str());
   std::fflush(stdout);
}

std::string Utf8(const Str &s)
{
   const Str8 u = ToUTF8(s);
   return u.data() ? u.data() : "";
}

std::atomic<int> Frames{0};               // also read by the sound thread's seam reports
int  Activations = 0;
long LastFrame, RunMs, QuitOnActivation;
long long StartMs;

void Observe(CChar8 *service, CChar8 *detail)
{
   const std::string only = Env("SHELL_SEAMS");                 // "1": every seam, else those starting with it
   if(only != "1" && std::string(service).rfind(only, 0) != 0) return;
   Say(std::string("seam:") + service + (detail ? std::string(" ") + detail : "") + " frame=" + std::to_string(Frames));
}

void OnActivate()
{
   Say("activate t=" + std::to_string(NowMs()));
   if(++Activations == QuitOnActivation) App.exitRequest = true;
}

void OnDeactivate() { Say("deactivate t=" + std::to_string(NowMs())); }

void SayThreads()
{
   for(const auto &task : std::filesystem::directory_iterator("/proc/self/task"))
   {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      Say("thread:" + name);
   }
}

// After the shell's shut-down: how often the sound thread passed and what the sound shut-down left.
void SaySoundAfterShut()
{
   Say("sound passes " + std::to_string(SoundPasses.load()));
   Say(std::string("sound shut initialised=") + (SoundInitialised ? "1" : "0") + " ready=" + (SoundDeviceReady ? "1" : "0") +
       " efx=" + (SoundEfxReady ? "1" : "0") + " running=" + (SoundThreadRunning() ? "1" : "0") + " records=" + std::to_string(SoundList.elms()) +
       " device=" + (SoundDevice.device ? "1" : "0"));
}

void QueueSecond() { Say("call second frame=" + std::to_string(Frames)); }
void QueueFirst()
{
   Say("call first frame=" + std::to_string(Frames));
   App.callLater.add(QueueSecond);
}

void OnMainThread(const char *name, long value)
{
   Say(std::string("call ") + name + " " + std::to_string(value) + " main=" + (Platform::CurrentThreadId() == App.mainThreadId ? "1" : "0"));
}
void PlainA() { OnMainThread("plain", 1); }
void PlainB() { OnMainThread("plain", 2); }
void PlainC() { OnMainThread("plain", 3); }
void Data(Ptr value) { OnMainThread("data", long(reinterpret_cast<IntPtr>(value))); }

// Another thread queues plain and data calls in turn, all before the first frame.
void QueueFromThread()
{
   std::thread([] {
      void (*const plain[3])() = {PlainA, PlainB, PlainC};
      for(IntPtr i = 0; i < 3; i++)
      {
         App.callLater.add(plain[i]);
         App.callLater.add(Data, reinterpret_cast<Ptr>(i + 1));
      }
   }).join();
}

// A focus change arriving later from outside, as the window system would send it.
void ActivateLater(long ms)
{
   std::thread([ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      SDL_Event event{};
      event.type = SDL_WINDOWEVENT;
      event.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
      SDL_PushEvent(&event);
   }).detach();
}

// SHELL_GPU_FAKE=1: each read-back of the real pool puts fixed phase times in place, as stamps
// measuring them would.
void FakeGpuProfile()
{
   GpuProfile.readBackHook = [](GpuProfileClass &profile) {
      for(int i = 0; i < 6; i++) profile.phaseMs[i] = i + 0.5f;
      profile.totalMs = 12.5f;
      profile.resultsSeen = true;
   };
}

// SHELL_RMLUI: the document at that path (fonts from SHELL_RMLUI_FONT) shown in a context of the display's size through the
// engine's backend, its size reported when it changes, and after each render the alpha mode and
// whether a clip is left, each new value of an element "field" and each change of the keyboard's
// input-method attachment. SHELL_RMLUI_SHEET "x,y": the base layer of Lato at 16 drawn once more as
// its whole sheet at that pixel, through the same render interface.
struct Document {
   Rml::Context *context = nullptr;
   Rml::ElementDocument *document = nullptr;
   Rml::String fieldSaid;                  // the value of the element "field" last reported
   int imeSaid = -1;                       // whether the input method was attached, last reported
   Rml::Vector2i said{-1, -1};
   std::vector<Rml::byte> font;
   FT_Face face = nullptr;
   FontGlyphMap glyphs;
   std::unique_ptr<FontLayer> layer;
   std::unique_ptr<Rml::RenderManager> manager;
   Rml::CompiledGeometryHandle sheet = 0;
   bool fontStarted = false;
};
Document Doc;

void StartDocument()
{
   if(!RmlUiBackend::Init()) { Say("rmlui init failed"); return; }
   if(Env("SHELL_RMLUI_FONT")) RmlUiBackend::LoadFontFace(FromUTF8(Env("SHELL_RMLUI_FONT")), true);
   Doc.context = RmlUiBackend::CreateContext(u"shell");
   Rml::ElementDocument *const document = Doc.context ? Doc.context->LoadDocument(Env("SHELL_RMLUI")) : nullptr;
   if(!document) { Say("rmlui document failed"); return; }
   document->Show();
   Doc.document = document;
   const char *const at = Env("SHELL_RMLUI_SHEET");
   if(!at || !FontSource::Initialise()) return;
   Doc.fontStarted = true;
   std::ifstream in("/usr/share/fonts/truetype/lato/Lato-Regular.ttf", std::ios::binary);
   Doc.font.assign(std::istreambuf_iterator<char>(in), {});
   Doc.face = FontSource::LoadFace(Doc.font.data(), int32_t(Doc.font.size()), "Lato", 0, 0);
   Rml::FontMetrics metrics;
   if(!Doc.face || !FontSource::PrepareFaceSize(Doc.face, 16, Doc.glyphs, metrics, true)) { Say("rmlui font failed"); return; }
   Doc.layer = std::make_unique<FontLayer>(nullptr);
   if(!Doc.layer->Generate(Doc.glyphs, nullptr, false) || Doc.layer->GetNumTextures() != 1) { Say("rmlui layer failed"); return; }
   Doc.manager = std::make_unique<Rml::RenderManager>(RmlUiBackend::RenderInterface());
}

// The sheet as one quad at its own size: the texture is made on first use, which gives the size.
void DrawSheet()
{
   const Rml::Texture texture = Doc.layer->GetTexture(*Doc.manager, 0);
   if(!Doc.sheet)
   {
      Doc.manager->Render(0, texture);
      const char *const at = Env("SHELL_RMLUI_SHEET");
      const float x = std::strtof(at, nullptr), y = std::strtof(std::strchr(at, ',') + 1, nullptr);
      const Rml::Vector2i size = texture.GetDimensions();
      const float w = float(size.x), h = float(size.y);
      const Rml::ColourbPremultiplied white(255, 255, 255, 255);
      Rml::Mesh mesh;
      mesh.vertices = {{{x, y}, white, {0, 0}}, {{x + w, y}, white, {1, 0}}, {{x + w, y + h}, white, {1, 1}}, {{x, y + h}, white, {0, 1}}};
      mesh.indices = {0, 1, 2, 0, 2, 3};
      Doc.sheet = Doc.manager->CompileGeometry(mesh);
      Say("rmlui sheet " + std::to_string(size.x) + "x" + std::to_string(size.y));
   }
   Doc.manager->Render(Doc.sheet, texture);
   RmlUiBackend::RenderInterface()->endBatch();
}

void DrawDocument()
{
   if(!Doc.context) return;
   Renderer.setTargets(&Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr);
   const AlphaMode before = SetAlphaMode(ALPHA_ADD); // any mode but the document's own
   RmlUiBackend::RenderContext(Doc.context);
   Say("rmlui rendered alpha=" + std::to_string(DisplayStates[0].alphaMode()) + " clip=" + std::to_string(D.clipOn) + " frame=" + std::to_string(Frames));
   if(Doc.layer)
   {
      DrawSheet();
      RmlUiBackend::DrawCalls.clip(nullptr);
   }
   SetAlphaMode(before);
}

void UpdateDocument()
{
   if(!Doc.context) return;
   RmlUiBackend::ProcessInput(Doc.context);
   RmlUiBackend::UpdateContext(Doc.context);
   if(const int on = Keyboard.imeAssociated; on != Doc.imeSaid) Say("ime associated " + std::to_string(Doc.imeSaid = on));
   if(const Rml::Element *const field = Doc.document ? Doc.document->GetElementById("field") : nullptr)
      if(const Rml::String value = field->GetAttribute<Rml::String>("value", ""); value != Doc.fieldSaid)
         Say("field " + (Doc.fieldSaid = value));
   if(Doc.context->GetDimensions() == Doc.said) return;
   Doc.said = Doc.context->GetDimensions();
   Say("rmlui context " + std::to_string(Doc.said.x) + "x" + std::to_string(Doc.said.y) + " frame=" + std::to_string(Frames));
}

void StopDocument()
{
   if(Doc.manager) Doc.manager->ReleaseResources();
   Doc.manager.reset();
   Doc.layer.reset();
   if(Doc.face) FontSource::ReleaseFace(Doc.face);
   Doc.face = nullptr;
   if(Doc.fontStarted) FontSource::Shutdown();
   if(Doc.context) RmlUiBackend::Shut();
   Doc.context = nullptr;
   Doc.document = nullptr;
}

// SHELL_SCOPES: the draw opens that many rendering scopes on the swapchain's placeholder target and
// reports the frame's slot and the swapchain's size.
void DrawShellFrame()
{
   if(Env("SHELL_REST") && Frames > 1 && D.keepFrame()) return;
   if(!Env("SHELL_INPUT")) Say("draw " + std::to_string(Frames));
   DrawDocument();
   // SHELL_PSO_DRAWS: each frame the flat technique of the "Main" file into a pooled off-screen
   // target, then three techniques into the swapchain, each with its vertex kind. SHELL_SAMPLE_TARGET:
   // the textured one samples the pooled target.
   if(Env("SHELL_PSO_DRAWS"))
   {
      ImageRTDesc desc;
      desc.w = desc.h = 64;
      desc.rtClass = IMAGE_RT_RGBA;
      ImageRTPtr target;
      ShaderImage *const sampled = Env("SHELL_SAMPLE_TARGET") ? FindShaderImage("Img") : nullptr;
      if(target.find(desc))
      {
         Renderer.setTargets(target.get(), nullptr, nullptr, nullptr, nullptr);
         D.setFullViewport();
         if(Shader *const flat = Sh.get("Draw2D")) flat->draw();
      }
      Renderer.setTargets(&Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr, true);
      D.setFullViewport();
      if(Shader *const flat = Sh.get("Draw2D")) flat->draw();
      if(Shader *const coloured = Sh.get("Draw2DCol"))
      {
         VI.shader(coloured);
         VI.setType(VI_2D_COL, VI_STRIP);
         if(Byte *const v = VI.addVtx(3)) std::memset(v, 0x7F, size_t(VI.stride) * 3); // a small triangle, grey
         VI.end();
      }
      if(sampled && target) sampled->set(target.get());
      if(Shader *const textured = Sh.get("Draw2DTex")) textured->drawUV();
      if(sampled) sampled->set(nullptr);
   }
   const long scopes = EnvNumber("SHELL_SCOPES", 0);
   if(!scopes) return;
   for(long i = 0; i < scopes; i++) Renderer.setTargets(&Renderer.swapchainColor, nullptr, nullptr, nullptr, nullptr, true);
   Say("frame " + std::to_string(Frames) + " slot=" + std::to_string(VkFrameSlot) + " extent=" + std::to_string(VkSwapchainExtent.width) + "x" +
       std::to_string(VkSwapchainExtent.height));
}

std::string Hex(unsigned value, int digits)
{
   char text[16];
   std::snprintf(text, sizeof text, "%0*X", digits, value);
   return text;
}

// SHELL_INPUT: a line for every frame that has key events or a typed entry.
void SayKeys()
{
   std::string events;
   for(Int i = 0; i < InputEventList.elms(); i++)
   {
      const InputEvent &e = InputEventList[i];
      if(e.device != INPUT_KEYBOARD) continue;
      events.append(" ").append(std::to_string(e.kind)).append(":").append(Hex(e.button, 2)).append("/").append(Hex(Keyboard.state[e.button], 2));
   }
   const KeyEntry &k = Keyboard.k;
   if(events.empty() && !k.c && !k.key) return;
   Say("keys " + std::to_string(Frames) + " entry=" + Hex(k.c, 4) + ":" + Hex(k.key, 2) + ":" + Hex(k.flags, 2) +
       " scan=" + std::to_string(Keyboard.lastScan) + " events" + events);
}

void SayActive()
{
   static int said = -1;
   if(App.active == said) return;
   said = App.active;
   Say("active " + std::to_string(said) + " " + std::to_string(Frames));
}

void SayLayout()
{
   static int said = -1;
   const int now = KeyLayoutMap[0x59] << 8 | KeyLayoutMap[0x5A];
   if(now == said) return;
   said = now;
   Say("layout 59=" + Hex(KeyLayoutMap[0x59], 2) + " 5A=" + Hex(KeyLayoutMap[0x5A], 2));
}

void SayRect(const char *name, const WindowRect &r)
{
   Say(std::string(name) + " " + std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + " " + std::to_string(r.bottom - r.top));
}

// SHELL_WINDOW_OPS: the window moved, then placed again for a smaller display far off the left.
void WindowOps()
{
   if(Frames == 5)
   {
      App.window.move(100, 50);
      Say("pos " + std::to_string(App.window.pos().x) + " " + std::to_string(App.window.pos().y));
   }
   if(Frames == 8) Say("windowPos " + std::to_string(App.windowPos[0]) + " " + std::to_string(App.windowPos[1]));
   if(Frames == 10)
   {
      D.width = 400;
      D.height = 300;
      App.windowPos[0] = -2000;
      App.windowPos[1] = 70;
      App.applyWindowMode();
      SayRect("placed", App.window.rect(true));
   }
}

void CloseHook() { Say("closeHook " + std::to_string(Frames)); }

// SHELL_REST: each update asks the loop to rest that many ms (negative: until news) when its frame
// draws nothing, which every frame after the first does; SHELL_REST_WAKE_MS: a thread queues a
// call for the main thread then, whose frame ends the program.
bool Woken = false;
void WokenCall()
{
   Say("woken frame=" + std::to_string(Frames) + " t=" + std::to_string(NowMs()));
   Woken = true;
}

void WakeLater(long ms)
{
   std::thread([ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      App.callLater.add(WokenCall);
   }).detach();
}

bool Update()
{
   Frames++;
   // SHELL_RUN_MS counts from the first frame: display creation under a loaded machine can take
   // longer than the whole run asked for.
   if(Frames == 1) StartMs = NowMs();
   if(Woken) return false;
   if(Env("SHELL_REST")) App.restWaitMs = Int(EnvNumber("SHELL_REST", 0));
   if(!Env("SHELL_INPUT")) Say("update " + std::to_string(Frames) + " active=" + std::to_string(App.active) + " t=" + std::to_string(NowMs()));
   if(Frames == 1 && Env("SHELL_CALLS")) App.callLater.add(QueueFirst);
   if(Frames == 1) Say("window " + std::to_string(App.window.id));
   if(Frames == 2 && Env("SHELL_THREADS")) SayThreads();   // the sound thread starts after the first frame
   if(Env("SHELL_INPUT")) { SayActive(); SayKeys(); SayLayout(); }
   if(Env("SHELL_WINDOW_OPS")) WindowOps();
   UpdateDocument();
   // SHELL_SCREENSHOT: at the third frame the picture is asked for under that name (relative to the
   // program's folder, the working one), with its alpha channel when SHELL_SCREENSHOT_ALPHA is set.
   if(Frames == 3 && Env("SHELL_SCREENSHOT"))
   {
      const bool requested = RequestScreenshot(FromUTF8(Env("SHELL_SCREENSHOT")));
      ScreenshotAlpha = Env("SHELL_SCREENSHOT_ALPHA") != nullptr; // after the request, which resets it
      Say(std::string("screenshot ") + (requested ? "requested" : "refused"));
   }
   if(Env("SHELL_FRAME_MS")) std::this_thread::sleep_for(std::chrono::milliseconds(EnvNumber("SHELL_FRAME_MS", 0)));
   if(RunMs >= 0 && NowMs() - StartMs >= RunMs) return false;
   return Frames < LastFrame;
}

bool StateInit()
{
   Say("state-init");
   return !Env("SHELL_STATE_INIT_FALSE");
}

} // namespace

// SHELL_GPU_STAMPS=1: the frame's draw timed as the six phases: stamp 0 before it, stamps 1 to 5
// after the document and stamp 6 at its end.
void Draw()
{
   static const bool stamps = Env("SHELL_GPU_STAMPS") && std::string(Env("SHELL_GPU_STAMPS")) == "1";
   if(stamps) GpuProfile.stamp(0);
   DrawShellFrame();
   if(stamps) for(Int phase = 1; phase <= 6; phase++) GpuProfile.stamp(phase);
}

State TG::StateMain{Draw, Update, nullptr, nullptr};

void InitPre()
{
   StartMs = NowMs();
   Say("InitPre");
   Say(std::string("ogg-callbacks ") + (VorbisCallbacks.read_func && OpusCallbacks.read ? "filled" : "empty"));
   Paks.add(ENGINE_PAK);                   // the build's engine data: display creation links its "Main"
   App.flags |= UInt(EnvNumber("SHELL_FLAGS", 0, 16));
   App.backgroundWait = Int(EnvNumber("SHELL_BG_WAIT", 0));
   App.activeWait = Int(EnvNumber("SHELL_ACTIVE_WAIT", 0));
   App.activateHook = OnActivate;
   App.deactivateHook = OnDeactivate;
   App.title(u"Shell test");
   LastFrame = EnvNumber("SHELL_FRAMES", 3);
   RunMs = EnvNumber("SHELL_RUN_MS", -1);
   QuitOnActivation = EnvNumber("SHELL_QUIT_ON_ACTIVATION", 0);
   if(Env("SHELL_SEAMS")) SeamObserver = Observe;
   if(Env("SHELL_SOUND")) std::atexit(SaySoundAfterShut);
   if(Env("SHELL_CLOSE_HOOK")) App.closeHook = CloseHook;
   if(Env("SHELL_STATE_INIT")) StateMain.init = StateInit;
   const char *display = Env("SHELL_DISPLAY");
   if(display && std::string(display) == "fail") DisplaySeam.create = [] { return false; };
   if(display && std::string(display) == "none") DisplaySeam.create = [] { return true; };
   // A run with a device keeps the Vulkan driver mapped to the end (the loader would unload it),
   // so that the leak check can name it. Its C++ blocks count as the engine's own.
   if(!display) dlopen("libvulkan_lvp.so", RTLD_LAZY | RTLD_NODELETE);
   if(Env("SHELL_GPU_FAKE") && std::string(Env("SHELL_GPU_FAKE")) == "1") FakeGpuProfile();
   if(Env("SHELL_FIXED_STEP_MS")) SetFixedTimeStep(Dbl(EnvNumber("SHELL_FIXED_STEP_MS", 0)) / 1000);
}

bool Init()
{
   Say("Init t=" + std::to_string(NowMs()));
   Say("density:" + std::to_string(D.density));
   Say("cwd:" + std::filesystem::current_path().string());
   Say("exe:" + Utf8(App.exe));
   for(Int i = 0; i < App.args.elms(); i++) Say("arg:" + Utf8(App.args[i]));
   if(Env("SHELL_CALLS")) QueueFromThread();
   if(Env("SHELL_REST_WAKE_MS")) WakeLater(EnvNumber("SHELL_REST_WAKE_MS", 0));
   if(Env("SHELL_LEAK")) MemAlloc(16);
   if(Env("SHELL_DELETE_SELF")) App.deleteSelfAtExit = 1;
   if(Env("SHELL_ACTIVATE_MS")) ActivateLater(EnvNumber("SHELL_ACTIVATE_MS", 0));
   App.exitCode = Int(EnvNumber("SHELL_EXIT_CODE", 0));
   if(Env("SHELL_RMLUI")) StartDocument();
   return !Env("SHELL_INIT_FALSE");
}

void Shut()
{
   StopDocument();
   Say("Shut t=" + std::to_string(NowMs()));
}
