#pragma once
// Where layout put an element: its box, its place, its clip and scroll, and for text its words.
#include <vector>

#include "RmlUi/Core/Box.h"
#include "RmlUi/Core/FontEngineInterface.h"
#include "TextRuns.h"

namespace Rml {

struct TextPiece {   // one word of a text node on one line
   String   text;        // as drawn: case forms applied
   Vector2f offset;      // top left of its line slot, from its container's content box
   Vector2f position;    // the same in context pixels
   float    width = 0.f;
   float    baseline = 0.f;   // from position.y
   int      line = 0;
};

// A text node's tokens and their widths, kept while its text and everything that measures it stay.
struct MeasuredText {
   String                 text, language;
   Style::TextTransform   transform = Style::TextTransform::None;
   FontFaceHandle         face = 0;
   int                    version = 0;
   float                  letter_spacing = 0.f;
   Style::Direction       direction = Style::Direction::Auto;   // resolved
   Style::FontKerning     kerning = Style::FontKerning::Auto;
   bool                   valid = false;
   std::vector<TextToken> tokens;
   std::vector<float>     widths;
   float                  space = 0.f, ascent = 0.f, descent = 0.f;
};

// What a box's layout depends on from outside; with nothing changed inside, the same input gives
// the same layout.
struct LayoutInput {
   float cb_width = 0.f, cb_height = 0.f, definite_width = 0.f;
   bool  shrink = false;
   bool operator==(const LayoutInput &) const = default;
};

struct ElementLayout {
   Box            box;
   bool           laid_out = false;        // false below display none and before the first layout
   const Element *base = nullptr;          // what offset is measured from
   bool           from_padding = false;    // offset from the base's padding box (absolute boxes), else its content box
   Vector2f       offset;                  // border box's top left from the base
   Vector2f       absolute;                // border box's top left in context pixels
   bool           clips = false;           // overflow other than visible
   Rectanglef     clip;                    // the padding box, in context pixels
   Vector2f       scroll, scroll_max;      // scroll kept within 0..scroll_max (auto and scroll only)
   Vector2f       content_extent;          // of the children, from the padding box's top left
   std::vector<TextPiece> pieces;          // text nodes
   FontFaceHandle face = 0;                // text nodes
   MeasuredText   measured;                // text nodes

   // Incremental layout: a box whose own style, text and children stayed, and all below it, keeps
   // its layout while its input stays.
   bool                   dirty = true;         // its style, text or children changed since it was laid out
   bool                   below_dirty = false;  // some descendant's did
   bool                   has_input = false;
   LayoutInput            input;                // of its last layout
   std::vector<Element *> escaping;             // absolute descendants placed against an ancestor's box
   int                    passes = 0;           // times laid out: boxes formatted, text nodes flowed
};

struct LayoutCounts {
   int documents = 0;   // laid out by the last Update
   int boxes = 0;       // formatted by it, not kept from before
};

} // namespace Rml
