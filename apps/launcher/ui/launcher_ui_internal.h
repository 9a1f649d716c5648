#pragma once
// What the launcher UI's own files share: the one context and document, the element utilities, and
// the per-frame steps each panel owns. Main thread only. Every operation looks its elements up by id
// and skips a missing one, so it is harmless before the document loaded or when it failed to.
#include <cstddef>
#include <cstdint>
#include <string>

namespace Rml {
class Context;
class Element;
class ElementDocument;
class EventListener;
} // namespace Rml

class TranslatingSystemInterface;
struct ControllerState;

// How far prepareUi came: the document ready, the document engine running without a document, or not even that.
enum UiPrepared : int { UiNotPrepared, UiPreparedReady, UiDocumentFailed, UiEngineFailed };

struct LauncherUiState {                   // one instance for the process
   UiPrepared                  prepared = UiNotPrepared; // what prepareUi left for initUi
   Rml::Context               *context = nullptr;   // "launcher": set by initUi, cleared by shutdownUi
   Rml::ElementDocument       *document = nullptr;  // null when it failed to load, or after shutdownUi
   TranslatingSystemInterface *translatingInterface = nullptr; // installed at most once, never freed
   int                         lastDisplayWidth = 0, lastDisplayHeight = 0; // last size given to the context
   int                         framesBegun = 0;      // uiFrame calls since initUi; the second loads what the first frame did not need
   std::uint64_t               restChanges = ~std::uint64_t(0); // the context's change count at the last uiAtRest
   bool                        controllerMode = false; // this frame's: held sticks and buttons repeat by time
};
LauncherUiState &launcherUiState();

// Element utilities.
Rml::Element *findElement      (const char *id);                  // null without a document or element
std::string   escapeRml        (const char *text, std::size_t length); // " & < > { } as entities; all else as is
std::string   escapeRml        (const std::string &text);
std::string   ellipsize        (const std::string &text, std::size_t maxCodePoints); // cut by code points, "…" after
void          listenForClicks  (Rml::Element *element);           // the one UiListener, click, bubble phase; null ignored
bool          setElementText   (const char *id, const std::string &text); // escaped inner RML; false when unchanged or missing
void          forgetWrittenTexts();        // the document went: the next document's texts are all written
void          forgetSplash     ();                                // the document went: the next one starts on the shipped art, nothing fading
void          setImageDecorator(const char *id, const std::string &path); // the picture covers the element
void          setMenuOpen      (const char *buttonId, const char *menuId, bool open);
bool          uiTraceEnabled   ();                                // VNH_LAUNCHER_UI_TRACE set, read once

// Per-frame steps, in the order uiFrame and updateUi run them.
bool controllerStep    (Rml::Context *context, const ControllerState &state, bool controllerMode); // true: the controller asked for the back action
void controllerShutdown(Rml::Context *context);  // first thing at UI stop
void demoClickStep     ();
void stepSplash        ();
bool splashMoving      ();                                // a cross-fade stage is under way
bool tabUnderlineMoving();                                // the news tabs' underline is sliding
void stepTabUnderline  ();                       // after the context update

// What the document start takes from the panels.
Rml::EventListener *uiListener     ();           // the one UiListener of the click dispatch
float               launcherDpRatio();           // backing scale x launcher scale
const std::string  &defaultPlaySub ();           // the line under Play when no other is given
void                seedNewsDefaults(const std::string &newsPageUrl, const std::string &fetchingText); // each only when still empty
