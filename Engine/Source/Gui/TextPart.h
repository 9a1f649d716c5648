#pragma once
// TextPart: one rich-text piece after a GUI text: more text, an inline image, a colour or shadow
// change, a font change or a panel image framing what follows. The payload is held by kind;
// setKind releases the old payload before the new kind's empty one is made.
#include "Graphics/Image/ImageCache.h"
#include "Gui/Font.h"
#include "Gui/PanelImage.h"
#include "Memory/Mems.h"
#include "Misc/Color.h"
#include "Misc/Str.h"

#include <new>

namespace TG {

enum TextPartKind : Byte {
   TEXT_PART_NONE           = 0,
   TEXT_PART_TEXT           = 1,           // Str: its characters follow
   TEXT_PART_IMAGE          = 2,           // ImagePtr: as wide as its aspect times the line height, one position
   TEXT_PART_COLOR          = 3,           // Color
   TEXT_PART_COLOR_DEFAULT  = 4,
   TEXT_PART_SHADOW         = 5,           // Byte
   TEXT_PART_SHADOW_DEFAULT = 6,
   TEXT_PART_FONT           = 7,           // FontPtr: null returns to the text's starting font
   TEXT_PART_PANEL          = 8,           // PanelImagePtr: frames what follows up to the next panel piece
};

struct TextPart {
   Byte kind    = TEXT_PART_NONE;          // TextPartKind
   Byte asGlyph = 0;                       // image pieces: drawn through the font shader, tinted and shadowed

   TextPart() = default;
  ~TextPart() { del(); }
   TextPart(const TextPart &) = delete;
   TextPart &operator=(const TextPart &) = delete;

   TextPart &setKind(Byte k);              // the old payload released, the new kind's empty one made
   void      del    () { setKind(TEXT_PART_NONE); asGlyph = 0; }

   Str           &text  () { return *std::launder(reinterpret_cast<Str           *>(_payload)); }
   ImagePtr      &image () { return *std::launder(reinterpret_cast<ImagePtr      *>(_payload)); }
   Color         &color () { return *std::launder(reinterpret_cast<Color         *>(_payload)); }
   Byte          &shadow() { return _payload[0]; }
   FontPtr       &font  () { return *std::launder(reinterpret_cast<FontPtr       *>(_payload)); }
   PanelImagePtr &panel () { return *std::launder(reinterpret_cast<PanelImagePtr *>(_payload)); }
   const Str           &text  ()const { return const_cast<TextPart *>(this)->text  (); }
   const ImagePtr      &image ()const { return const_cast<TextPart *>(this)->image (); }
   const Color         &color ()const { return const_cast<TextPart *>(this)->color (); }
   Byte                 shadow()const { return _payload[0]; }
   const FontPtr       &font  ()const { return const_cast<TextPart *>(this)->font  (); }
   const PanelImagePtr &panel ()const { return const_cast<TextPart *>(this)->panel (); }

private:
   alignas(8) Byte _payload[16] = {};
};
static_assert(sizeof(Str) <= 16 && sizeof(ImagePtr) <= 16 && sizeof(FontPtr) <= 16 && sizeof(PanelImagePtr) <= 16,
              "every payload fits the piece's 16 bytes");

// Releasing a Mems<TextPart> (del, or setNum down) runs each piece's destructor, which releases
// its payload by kind.

} // namespace TG
