#pragma once
// Button: the engine GUI's push button, reacting to the mouse, touches and the Enter key. Its mode
// makes it a plain, an auto-repeat, a toggle or a fire-on-press button; when it fires it plays the
// GUI's click sound and calls func, at once or through the manager's deferred calls. Every
// button-like piece of the GUI (title-bar buttons, tabs, sub-buttons of other controls) is one,
// its subType choosing the skin part that dresses it. Main thread only.
#include "Graphics/Image/ImageCache.h"
#include "Gui/GuiObj.h"
#include "Gui/GuiSkinPtr.h"
#include "Misc/Color.h"

namespace TG {

struct ButtonSkin;
struct GuiSkin;

// The skin part a sub-type takes its text size, padding and style from: tabs share the second tab
// part; the image-button kinds other than 1 use the plain button's.
const ButtonSkin &ButtonTextSkin(const GuiSkin &skin, Byte subType);

enum BUTTON_MODE : Byte {
   BUTTON_DEFAULT    = 0,                  // fires when released over it; on while held
   BUTTON_CONTINUOUS = 1,                  // fires on every update while held; on when it fired
   BUTTON_TOGGLE     = 2,                  // fires when pushed; on flips each time
   BUTTON_IMMEDIATE  = 3,                  // fires when pushed; on while pushed or held
};                                         // 4 and above: never fires, on kept

struct Button : GuiObj {
   Byte           mode          = BUTTON_DEFAULT;
   Bool           sound         = true;    // may play the click sound when it fires
   Color          imageColor    = {255, 255, 255, 255}; // tint of image
   Flt            textAlign     = 0;       // the text style's horizontal alignment for the text
   Flt            textSize      = 1;       // text height, a factor of the button height and the skin's text size
   Str            text;
   Mems<TextPart> textRich;                // drawn together with text
   ImagePtr       image;
   GuiSkinPtr     skin;                    // null: the manager's skin
   Bool           pushPending   = false;   // a push asked for by code, taken by the next update
   Bool           on            = false;   // held (modes 0, 1, 3) or switched on (mode 2)
   Bool           vertical      = false;   // the panel and skin images turned a quarter turn
   Bool           focusable     = true;
   Bool           snapToPixel   = true;
   Bool           funcImmediate = false;   // func called at once instead of queued
   Byte           subType       = 0;       // the skin part that dresses it
   Flt            lit           = 0;       // highlight 0..1: 1 while a pointer is over it, then fading
   Ptr            funcUser      = nullptr;
   void         (*func)(Ptr user) = nullptr;

   Button() = default;
  ~Button() override;

   void del        () override;            // back to the defaults, references dropped
   void hide       () override;
   void show       () override;
   void setEnabled (Bool enabled) override;
   void setDisabled(Bool disabled) override;
   void update     (const GuiPC &gpc) override;
   void draw       (const GuiPC &gpc) override; // inside the frame's 2D drawing
   Bool save       (File &f)const override; // the object record, then version 8
   Bool load       (File &f) override { return load(f, Str()); }
   Bool load       (File &f, const Str &path); // versions 0 to 8; references resolved under path; false clears it
   Bool ownFocusFlag()const override { return focusable; }

   Button &set(Bool on, Int setMode = 0);  // toggles only: on stored, then (unless setMode is 1, quiet) the click and func
   // The width of the widest line of text and textRich (cut at line breaks only) at height (< 0:
   // the rectangle's) in the skin's text style; withPadding adds the style's side padding. 0
   // without text, a skin or a text style.
   Flt textWidth(Flt height = -1, Bool withPadding = false)const;
   const GuiSkin *activeSkin()const;       // skin, else the manager's

private:
   void clearButton();
   void relayoutParent();                  // a tab row re-dressed, or a window's bar laid out again when this is one of its bar buttons
   void fire();                            // the click sound where the sub-type has one, then func
};

} // namespace TG
