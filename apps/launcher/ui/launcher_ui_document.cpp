// The launcher document's start, frame and stop, and the element utilities every panel uses.
#include "ui/launcher_fonts.h"
#include "ui/launcher_ui_controller.h"
#include "ui/launcher_ui.h"
#include "ui/launcher_ui_internal.h"
#include "ui/translating_system_interface.h"

#include "i18n/languages.h"
#include "i18n/messages.h"
#include "i18n/thai_wordbreak.h"
#include "shell/launcher_log.h"
#include "shell/menus.h"

#include "Graphics/Display/Display.h"
#include "Misc/Str.h"
#include "Platform/Platform.h"
#include "RmlUi/Font/TextHelpers.h"
#include "RmlUi/RmlUiBackend.h"

#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Core.h>
#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/ElementDocument.h>
#include <RmlUi/Core/Event.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

constexpr const char *DocumentPath = "Bin/Data/RmlUi/launcher.rml";

// The elements that take clicks by id, in the order they get the listener.
constexpr const char *ClickIds[] = {"btn-play", "btn-tutorial", "btn-arena", "btn-citybuild", "remember", "account", "gear", "win-min",
                                    "win-close", "news-banner", "news-more", "dl-lang", "dl-apply", "dl-cancel"};

void thaiLineBreaks(const Rml::StringView text, std::vector<std::int32_t> &offsets) { thaiWordBreakHook(text.begin(), text.end(), offsets); }

// Thai has no spaces between words: its dictionary gives the text engine the places a line may break.
void hookThaiWordBreaks()
{
   const std::string path = catalogFilePath("th", "wordbreak.txt");
   std::string words;
   if(!path.empty())
   {
      std::ifstream file(path, std::ios::binary | std::ios::ate);
      const std::streamoff size = file ? std::streamoff(file.tellg()) : -1;
      if(size > 0)
      {
         words.resize(std::size_t(size));
         file.seekg(0);
         if(!file.read(words.data(), size)) words.clear();   // a short read loads no list rather than a cut one
      }
   }
   const int count = ThaiWordBreaker::instance().loadWords(words);
   TG::SetLineBreakCallback(count > 0 ? thaiLineBreaks : nullptr);
}

bool writesThai(const std::string &language) { return language.substr(0, language.find_first_of("-_")) == "th"; }

// What the first frame does not show waits until it is on screen: the other scripts' faces and,
// unless the language is Thai, the Thai word list. The text laid out so far used neither.
void loadLateUiData()
{
   loadLateLauncherFonts();
   if(!writesThai(currentLanguage())) hookThaiWordBreaks();
}

void installTranslatingInterface(LauncherUiState &ui)
{
   Rml::SystemInterface *const current = Rml::GetSystemInterface();
   if(!current || current == static_cast<Rml::SystemInterface *>(ui.translatingInterface)) return;
   // Made once for the process; a backend started again after a stop has a new interface to wrap.
   if(!ui.translatingInterface) ui.translatingInterface = new TranslatingSystemInterface(current);
   else ui.translatingInterface->rewrap(current);
   Rml::SetSystemInterface(ui.translatingInterface);
}

// The direct children of a parent that carry a class (and, when given, not that id).
void listenForClickChildren(const char *parentId, const char *className, const char *exceptId = nullptr)
{
   Rml::Element *const parent = findElement(parentId);
   if(!parent) return;
   for(int i = 0, n = parent->GetNumChildren(); i < n; ++i)
   {
      Rml::Element *const child = parent->GetChild(i);
      if(child && child->IsClassSet(className) && !(exceptId && child->GetId() == exceptId)) listenForClicks(child);
   }
}

void listenForDocumentClicks()
{
   for(const char *const id : ClickIds) listenForClicks(findElement(id));
   listenForClickChildren("news-tabs", "tab");
   listenForClickChildren("account-menu", "menu-item", "remember");
   listenForClickChildren("gear-menu", "menu-item");
   listenForClickChildren("legal", "legal-link");
   listenForClicks(launcherUiState().document);
}

void applyWordmark()
{
   const char *const value = TG::Platform::GetEnv("VNH_LAUNCHER_WORDMARK");
   Rml::Element *const title = findElement("title");
   if(!value || !title) return;
   const bool unifraktur = std::string(value) == "unifraktur";
   title->SetClass("unifraktur", unifraktur);
   title->SetClass("cormorant", !unifraktur);
}

// The languages whose shaping the text engine must be told about on the root.
bool needsLanguageProperty(const std::string &language) { return language == "ur" || language == "ta"; }

void followDisplaySize(LauncherUiState &ui)
{
   const int width = TG::D.width ? TG::D.width : TG::D.clientWidth, height = TG::D.height ? TG::D.height : TG::D.clientHeight;
   if(width == ui.lastDisplayWidth && height == ui.lastDisplayHeight) return;
   ui.context->SetDimensions({width, height});
   ui.lastDisplayWidth = width;
   ui.lastDisplayHeight = height;
}

void followPixelRatio(Rml::Context &context)
{
   const float ratio = launcherDpRatio();
   if(std::fabs(context.GetDensityIndependentPixelRatio() - ratio) <= 0.001f) return;
   context.SetDensityIndependentPixelRatio(ratio);
   char text[32];
   std::snprintf(text, sizeof text, "%.3f", double(ratio));
   launcherLog(std::string("[launcher-ui] dp ratio ") + text);
}

} // namespace

LauncherUiState &launcherUiState()
{
   static LauncherUiState state;
   return state;
}

namespace {

// The document and its faces, styled; what prepareUi and a plain initUi share. Its outcome in ui.prepared.
bool loadUi(const int width, const int height)
{
   LauncherUiState &ui = launcherUiState();
   ui.prepared = UiEngineFailed;
   if(!TG::RmlUiBackend::StartDocuments())
   {
      launcherLog(std::string("[launcher] RmlUi init failed"));
      return false;
   }
   ui.prepared = UiDocumentFailed;
   installTranslatingInterface(ui);
   const std::string language = currentLanguage();
   TG::SetTextLanguage(language);
   loadLauncherFonts(language);
   if(writesThai(language)) hookThaiWordBreaks();
   else TG::SetLineBreakCallback(nullptr);       // hooked after the first frame, when the list is there
   ui.framesBegun = 0;
   ui.context = TG::RmlUiBackend::CreateContext(TG::Str("launcher"), {width, height});
   if(!ui.context) return false;
   if(needsLanguageProperty(language)) ui.context->GetRootElement()->SetProperty("-rmlui-language", language);
   ui.context->SetDensityIndependentPixelRatio(launcherDpRatio());
   forgetWrittenTexts();
   forgetSplash();
   ui.document = ui.context->LoadDocument(DocumentPath);
   if(!ui.document)
   {
      launcherLog(std::string("[launcher] failed to load launcher.rml"));
      return false;
   }
   if(installedLanguage().rtl)
      if(Rml::Element *const play = findElement("btn-play")) play->SetProperty("letter-spacing", "0dp");
   listenForDocumentClicks();
   applyWordmark();
   seedNewsDefaults(siteUrl(language, "/news"), translateKey("launcher.news.fetching"));
   setElementText("play-sub", defaultPlaySub());
   ui.document->Show(Rml::ModalFlag::None, Rml::FocusFlag::Auto, Rml::ScrollFlag::Auto);
   ui.prepared = UiPreparedReady;
   return true;
}

} // namespace

bool prepareUi(const int width, const int height)
{
   if(!loadUi(width, height)) return false;
   // The first layout at the window's size: the faces' sizes the document uses get their glyphs
   // here, so the first frame's update lays out only what changed since.
   launcherUiState().context->Update();
   return true;
}

bool initUi()
{
   LauncherUiState &ui = launcherUiState();
   if(ui.prepared == UiNotPrepared)
   {
      // Not prepared ahead: the device's part first, then the document, as one start.
      if(!TG::RmlUiBackend::Init())
      {
         launcherLog(std::string("[launcher] RmlUi init failed"));
         return false;
      }
      const int width = TG::D.width ? TG::D.width : TG::D.clientWidth, height = TG::D.height ? TG::D.height : TG::D.clientHeight;
      loadUi(width, height);
   }
   const UiPrepared prepared = ui.prepared;
   ui.prepared = UiNotPrepared;   // the next start prepares again
   if(prepared == UiEngineFailed) return false;
   // Completed even when the document failed: the context, if made, stays and draws as it is.
   if(!TG::RmlUiBackend::Init())
   {
      ui.context = nullptr;        // the failed start shut the document engine down, its contexts with it
      ui.document = nullptr;
      launcherLog(std::string("[launcher] RmlUi init failed"));
      return false;
   }
   return prepared == UiPreparedReady;
}

void uiFrame()
{
   LauncherUiState &ui = launcherUiState();
   if(!ui.context) return;
   if(++ui.framesBegun == 2) loadLateUiData();   // the first frame has been presented
   followDisplaySize(ui);
   followPixelRatio(*ui.context);
   const ControllerState &controller = controllerState();
   ui.controllerMode = controller.controllerMode;
   if(controllerStep(ui.context, controller, controller.controllerMode)) escapeAction();
   TG::RmlUiBackend::ProcessInput(ui.context);
   demoClickStep();
   stepSplash();
}

void updateUi()
{
   LauncherUiState &ui = launcherUiState();
   if(!ui.context) return;
   TG::RmlUiBackend::UpdateContext(ui.context);
   stepTabUnderline();
}

bool uiAtRest()
{
   LauncherUiState &ui = launcherUiState();
   if(!ui.context) return true;
   const std::uint64_t changes = ui.context->GetChangeCount();
   const bool unchanged = changes == ui.restChanges;
   ui.restChanges = changes;
   return unchanged && !ui.controllerMode && !splashMoving() && !tabUnderlineMoving();
}

bool uiChanged()
{
   LauncherUiState &ui = launcherUiState();
   return !ui.context || TG::RmlUiBackend::ContextChanged(ui.context);
}

void drawUi()
{
   LauncherUiState &ui = launcherUiState();
   if(ui.context) TG::RmlUiBackend::RenderContext(ui.context);
}

void shutdownUi()
{
   LauncherUiState &ui = launcherUiState();
   controllerShutdown(ui.context);
   TG::RmlUiBackend::Shut();
   ui.prepared = UiNotPrepared;
   ui.context = nullptr;
   ui.document = nullptr;
   forgetWrittenTexts();
   forgetSplash();
}

bool uiTraceEnabled()
{
   static const bool enabled = TG::Platform::GetEnv("VNH_LAUNCHER_UI_TRACE") != nullptr;
   return enabled;
}
