#pragma once
// Text: a static label, a text and a rich text drawn inside the object's rectangle in a text style,
// optionally wrapped. It takes no input. TextNoTest is the same label that the pointer and
// directional navigation pass through (a message box's body). Main thread only.
#include "Gui/GuiObj.h"
#include "Gui/GuiSkinPtr.h"
#include "Gui/TextStyle.h"

namespace TG {

struct Text : GuiObj {
   Bool           wrap = false;            // lines split at word boundaries to fit the width
   TextStylePtr   textStyle;               // null: the skin's text style
   GuiSkinPtr     skin;                    // null: the manager's skin
   Str            text;
   Mems<TextPart> textRich;

   Text() = default;
  ~Text() override { clearText(); }

   void del () override;
   void draw(const GuiPC &gpc) override;
   Bool save(File &f)const override;       // the object record, then version 7
   Bool load(File &f) override { return load(f, Str()); }
   Bool load(File &f, const Str &path);    // versions 0 to 7, type 15; false clears it

   const TextStyle *activeStyle()const;    // textStyle, else the text style of skin or the manager's skin

private:
   void clearText();
};

struct TextNoTest : Text {
   GuiObj *test   (const GuiPC &, const Vec2 &, GuiObj *&) override { return nullptr; }
   void    nearest(const GuiPC &, GuiObjNearest &) override {}
};

} // namespace TG
