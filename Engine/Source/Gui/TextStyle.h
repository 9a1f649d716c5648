#pragma once
// TextStyle: how a text is drawn (font, size, spacing mode, alignment, colours, shadow and shade),
// an element of the "Text Style" cache read from "TXDS" files; and TextWalker, the measuring state
// that walks a text and its rich-text pieces adding up widths. Sizes are GUI screen units.
// Main thread only, apart from the cache locks.
#include "Gui/Font.h"
#include "Misc/Base.h"
#include "Misc/Color.h"
#include "Misc/Vec.h"

namespace TG {

inline Bool TextStyleDrawing = false;      // glyphs are being drawn: the immediate-mode buffer leaves the depth-test byte alone

struct Cache;
struct PanelImage;
struct Str;
struct TextEdit;
struct TextLine;
struct TextPart;

#pragma pack(push, 4)
struct TextStyle {
   Byte      spacing;                      // SPACING_MODE
   Byte      pixelAlign;                   // drawn text snapped to whole pixels
   Byte      shadow;                       // 0..255
   Byte      shade;                        // 0..255
   Color     color;
   Color     imageColor;                   // tint of inline images; no file stores it
   Color     selectionColor;
   Vec2      align;                        // x: 1 starts at the anchor, 0 centred, -1 ends at it; y: 1 above, -1 below
   Vec2      size;                         // x: the advance scale reference, y: the line height
   Flt       space;                        // spacing, a fraction of size.x
   Flt       lineSpacing;                  // line tops apart, a multiple of size.y
   TextEdit *edit;                         // the text-input state drawn with this style; never loaded or saved
   Font     *font;                         // null: the GUI skin's font
   FontPtr   fontRef;                      // keeps font alive

   TextStyle();                            // reset, then a reference to the skin default style's font
  ~TextStyle() = default;                  // fontRef released
   TextStyle(const TextStyle &) = delete;
   TextStyle &operator=(const TextStyle &) = delete;

   void reset        ();                   // the skin's default style, spacing through font, or the built-in values
   void resetWithFont();                   // reset, and fontRef to the default style's font or none
   void setFont      (const FontPtr &f);
   Bool load         (const Str &name);    // "TXDS"; false leaves resetWithFont's style
   Bool load         (File &f, const Str &folder); // from the position; font names resolved under folder

   Font *activeFont()const;                // font, else the skin's
   Flt   textWidth (CChar *text16, const TextPart *pieces = nullptr, Int count = 0)const; // whole text, no breaking; 0 without a font
};
#pragma pack(pop)
static_assert(sizeof(TextStyle) == 64, "TextStyle is a 64-byte cache element");

// One counted reference into the "Text Style" cache, or none.
struct TextStylePtr {
   TextStylePtr() = default;
   TextStylePtr(const TextStylePtr &p);
  ~TextStylePtr() { clear(); }
   TextStylePtr &operator=(const TextStylePtr &p);

   TextStylePtr &clear      ();
   TextStylePtr &requireName(CChar *name, CChar *path = nullptr); // an empty name gives none
   TextStylePtr &requireId  (const UID &id, CChar *path = nullptr); // the zero id gives none

   Bool       is        ()const { return _elm != nullptr; }
   explicit   operator Bool()const { return is(); }
   TextStyle *get       ()const { return _elm; }
   TextStyle *operator->()const { return _elm; }
   TextStyle &operator* ()const { return *_elm; }

private:
   void replace(Ptr counted);

   TextStyle *_elm = nullptr;
};

extern Cache TextStyleCache;               // "Text Style"

struct TextWalker {
   Byte              shadow;               // current shadow byte
   Byte              panelMode;            // 2 for the line splitter: a panel's right border comes off the width too
   Byte              spacing;              // the style's SPACING_MODE
   Char              prevChar;             // pending character whose advance is not added yet, 0 none
   Color             color;                // current colour
   Flt               scale;                // size.x / the current font's height
   Flt               scaleY;               // size.y / the current font's height
   Flt               halfScale;
   Flt               space;                // size.x x the style's space
   Flt               halfSpace;
   Flt               afterPanel;           // width left after the current panel piece
   Flt               panelRight;           // right border of the current panel piece
   Flt               x, y;
   Vec2              size;
   const Font       *font;                 // current font
   const Font       *baseFont;             // the font the text started with
   const PanelImage *panel;                // current panel piece, null none
   const Char8      *text8;                // current text; exactly one of the two is set
   const Char       *text16;
   const TextPart   *piece;                // next piece
   Int               pieces;               // pieces left
   Int               chars;                // positions left; -1 no limit

   Bool init(const TextStyle &style, Flt &width); // for the splitter; false without a font
   void begin(const TextStyle &style, const Font *f, CChar *text, const TextPart *pieces, Int count, Int chars); // measuring set-up
   Flt  width         (Bool stopAtPanel);
   Flt  lineWidth     ();                  // up to and including the first "\n"
   Flt  widthWithPanel(CChar *text, const TextPart *piece, Int pieces, Int chars); // a line that starts inside panel
   Flt  widthOfLine   (const TextLine &line); // a split line from its recorded state; needs begin or init first
   void setScale      ();                  // scale and scaleY from size and the current font

private:
   Flt  walk      (Bool stopAtPanel, Bool stopAtLine);
   Flt  panelWidth(const PanelImage &p, Flt content)const;
   Bool nextPiece (Bool stopAtPanel, Int &adv, Flt &sum, Int &gaps); // false: the walk ends
   Flt  fromHere  ();                      // the rest, an open panel's frame included

protected:                                 // the drawer walks with these
   Char current   ()const { return text16 ? *text16 : text8 ? Char(Byte(*text8)) : Char(0); }
   void step      () { if(text16) text16++; else if(text8) text8++; }

private:
   Bool moreContent()const;                // something non-empty follows the pen
};

} // namespace TG
