#pragma once
// The on-screen keyboard: a document of its own at the bottom of the launcher's window, shown while
// the launcher is in controller mode and a text field has the focus. The field keeps the focus and
// gets the typed text through the context's ordinary text input. Main thread only, inside the
// launcher's frame; the controller step calls keyboardStep before it uses the controller as a mouse.
#include <string>

namespace Rml { class Context; class Element; class ElementDocument; }
struct ControllerState;

constexpr int KeyboardKeys = 50;           // ten per row, row 4 the special keys

bool        keyboardStep    (Rml::Context *context, const ControllerState &state, bool usable); // true: it used the controller this frame
bool        keyboardStep    (Rml::Context *context, const ControllerState &state, bool usable, double now); // now: engine frame time, seconds
bool        isTextInput     (Rml::Element *element);
bool        openKeyboard    (Rml::Context *context, Rml::Element *field, int controllerIndex);
void        refreshKeyboard ();
std::string keyLabel        (int key);     // the key's character in the current layout; empty for row 4's named keys
void        finishKeyboard  (Rml::Context *context, Rml::Element *field);
void        closeKeyboard   ();
void        keyboardShutdown();

std::string keyboardDocumentText();        // the whole document, as it is loaded

struct KeyboardView {                      // what the keyboard holds, for the launcher's tests
   Rml::Context         *context = nullptr;
   Rml::ElementDocument *document = nullptr;
   Rml::Element         *target = nullptr;
   int                   controllerIndex = -1;
   bool                  armed = false, shift = false, symbols = false;
   int                   selected = 0;
};
KeyboardView keyboardView();
void         selectKey(int key);           // tests start from a given key
void         failKeyboardLoads(bool fail); // tests: the document cannot be loaded
