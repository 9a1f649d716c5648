#pragma once
// TextDrawer: turns split GUI text lines into glyph quads on VI, with colour, shadow and shade
// through the font shader constants, inline and emoji images, panel images framing parts of a
// line, the selection band and the text-input caret. It is the walker SplitTextLines filled for
// the same lines, living on the caller's stack for one text. Main thread, inside a frame's 2D
// drawing. Also the process-wide emoji image map.
#include "Graphics/Image/ImageCache.h"
#include "Gui/TextLine.h"
#include "Memory/Map.h"
#include "Misc/Shape.h"

namespace TG {

struct Shader;
struct ShaderImage;

struct TextEdit {                          // the edit state of a text-input field drawn with a style
   Bool overwrite = false;                 // typed characters replace the one under the caret
   Int  cursor    = 0;                     // caret position
   Int  selection = -1;                    // selection start, -1 none
};

struct TextDrawer : TextWalker {
   Bool               subPixel    = false; // the starting font is a colour-channel font
   Int                fontTop     = 0;     // the current font's top padding
   Flt                alignX      = 0;     // 0: a line starts at the anchor, -1: ends at it
   Flt                alignY      = 0;     // 1: above the anchor, 0: below it
   Flt                leftOffset  = 0;     // the current font's left padding, scaled, negated
   Byte               savedBlend  = 0;     // restored by end (colour-channel fonts)
   Int                cursor      = -1;    // caret position, -1 none
   Int                selection   = -1;    // selection start, -1 none
   ShaderImage       *imageParam  = nullptr; // where the glyph sheet is bound
   const Shader      *savedShader = nullptr; // the glyph technique, back after every object
   const Image       *boundSheet  = nullptr; // the sheet imageParam holds now
   const TextStyle   *style       = nullptr; // from begin to end

   void begin       (const TextStyle &s);
   void setColor    (const Color &c);      // "FontColor" and "FontLum", each only when it differs
   void setShadow   (Byte s);              // "FontShadow" = s / 255 when it differs
   void end         ();
   void beforeObject();                    // around anything that is not a glyph
   void afterObject ();
   void drawPanel   (const Char8 *text8, const Char *text16, const TextPart *piece, Int pieces, Int chars); // the current panel at the pen
   void drawLine    (const TextStyle &s, Flt x, Flt y, const Char8 *text8, const Char *text16, const TextPart *piece, Int pieces,
                     Int chars, const PanelImage *panel, Int start, Int nextStart); // nextStart: the next line's start, -1 none
   void drawLines   (const TextStyle &s, const Rect &rect, CMemPtr<TextLine> lines);

private:
   Flt  top = 0;                           // of the line being drawn
   Flt  frameEnd = 0;                      // the right edge of the last panel frame drawn (its cell in mono spacing)
   void useFont   (const Font *f);         // scales, paddings
   void glyphQuad (const FontGlyph &g, Flt x0, Flt y1);
   Bool plainRun  (Flt &px, Int &pos, Bool &gap, const FontGlyph *&pendingGlyph, Int cursorAt, Int lo, Int hi); // false: nothing taken
   Flt  snapX     (Flt x)const;
   void drawImage (const Image &image, const Rect &box);
   Bool drawEmoji (Char c, Char low, const Rect &box); // false: no image for it
};

// Emoji images by their one or two UTF-16 units (the second 0 for one), the first unit in the low
// half. A miss is remembered as an entry without an image. Created on first use; emptied at the
// display's shut-down, before the "Image" cache is, as its references point into that cache.
using EmojiKey = UInt;
inline EmojiKey MakeEmojiKey(const Char first, const Char second) { return UInt(UShort(first)) | UInt(UShort(second)) << 16; }
Bool EmojiImage(ImagePtr &image, const EmojiKey &key, Ptr user); // from the emoji pak when it holds the name; always true
const ImagePtr &EmojiFind(EmojiKey key);   // the map's entry, made on first use
Int  EmojiMapElms();                       // entries, misses included
void EmojiMapRelease();                    // every entry and its reference dropped

} // namespace TG
