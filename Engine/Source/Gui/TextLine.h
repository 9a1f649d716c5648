#pragma once
// TextLine: one line of a GUI text cut by SplitTextLines, holding the walking state at the line's
// start so the drawer can resume there. Records point into the text and its pieces, which must
// outlive them. Positions count UTF-16 units (a surrogate pair two, a combining mark one) and
// one per image piece; caret and selection use the same count.
#include "Gui/TextStyle.h"
#include "Memory/MemPtr.h"
#include "Misc/Color.h"
#include "Misc/Text.h"

namespace TG {

struct TextLine {
   Byte              shadow = 0;           // shadow at the line's start
   Color             color  = {};          // colour at the line's start
   Int               start  = 0;           // position of the line's first character in the whole text
   Int               chars  = -1;          // positions in the line; -1 to the end of the text
   Int               pieces = 0;           // pieces not yet walked at the line's start
   const TextPart   *piece  = nullptr;     // next piece at the line's start
   const Font       *font   = nullptr;     // font at the line's start
   const PanelImage *panel  = nullptr;     // panel in force at the line's start
   const Char8      *text8  = nullptr;     // text position at the line's start; one of the two is null
   const Char       *text16 = nullptr;
};

// The lines every GUI text drawing reuses; main thread only, not locked.
extern Memc<TextLine> GuiTextLines;

// Cuts text (8-bit or UTF-16; both null walks the empty text) and its pieces into lines no wider
// than width (wrap) or at line feeds only. walker is scratch. maxWidth, when given, receives the
// widest line. Without a font the list stays empty. A plain-pointer view holding records is fatal.
void SplitTextLines(TextWalker &walker, MemPtr<TextLine> lines, const TextStyle &style, Flt width, Bool wrap,
                    const Char8 *text8, const Char *text16, const TextPart *pieces, Int count, Flt *maxWidth = nullptr);

// Marks and low surrogates ride on the character before them: no position of their own, no gap.
inline Bool TextRides(const Char c) { return c >= 0x0E00 && (CharFlag(c) & (CHARF_COMBINING | CHARF_LOW_SURR)); }

} // namespace TG
