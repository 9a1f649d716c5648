/*
 * Gathers the computed style of one element into a plain value type that can be copied and
 * compared as a whole. Small tagged structs hold the values that may be either a keyword or a
 * number, and the tag says how to read the number beside it. The members down to tab_index belong
 * to the element alone, and those from color on form the inherited group. Visibility and offset
 * parent queries on Element read display, visibility and position from here.
 */
#pragma once
// An element's computed style: every property resolved to pixels, keywords and colours, except
// percentages, which stay percentages for the layout.
#include <cstdint>

#include "RmlUi/Core/StyleTypes.h"
#include "RmlUi/Core/Types.h"

namespace Rml {

namespace Style {
enum class Display : uint8_t { None, Block, Inline, InlineBlock };
enum class Position : uint8_t { Static, Relative, Absolute };
enum class BoxSizing : uint8_t { ContentBox, BorderBox };
enum class Overflow : uint8_t { Visible, Hidden, Auto, Scroll };
enum class Visibility : uint8_t { Visible, Hidden };
enum class TextAlign : uint8_t { Left, Right, Center };
enum class TextTransform : uint8_t { None, Uppercase, Lowercase, Capitalize };
enum class PointerEvents : uint8_t { Auto, None };
enum class TabIndex : uint8_t { None, Auto };
enum class Tween : uint8_t { Linear, CubicInOut };

// Read type before value: under Auto the number means nothing, yet the equality still compares it.
// Leave value at 0 when setting Auto, or two auto lengths compare as different.
struct LengthPercentageAuto {
   enum Type : uint8_t { Auto, Length, Percentage } type = Auto;
   float value = 0.f;   // px, or percent
   bool operator==(const LengthPercentageAuto &) const = default;
};

// Has no Auto, so a value of this type always gives a number; the default is a length of 0 px.
struct LengthPercentage {
   enum Type : uint8_t { Length, Percentage } type = Length;
   float value = 0.f;
   bool operator==(const LengthPercentage &) const = default;
};

// With a font size of 12 px, Number 1.5 gives 18 px; Length 18 gives 18 px at any font size.
struct LineHeight {
   enum Type : uint8_t { Normal, Number, Length } type = Normal;   // Normal: the face's line spacing
   float value = 0.f;                                             // a multiple of the font size, or px
   bool operator==(const LineHeight &) const = default;
};

// auto_ is kept apart from value because 0 is itself a valid index: auto and an explicit 0 compare
// as different.
struct ZIndex {
   bool auto_ = true;
   int  value = 0;
   bool operator==(const ZIndex &) const = default;
};

struct ImageDecorator {
   bool   none = true;
   String path;    // joined against the sheet, or the document for an inline property
   bool   cover = false;
   bool operator==(const ImageDecorator &) const = default;
};

struct Transition {   // of opacity only
   bool  none = true;
   float duration = 0.f;   // seconds
   Tween tween = Tween::Linear;
   bool operator==(const Transition &) const = default;
};
} // namespace Style

struct ComputedValues {
   // Indexes the four-element arrays below, clockwise from the top: margin[Left] is margin[3].
   enum Side { Top, Right, Bottom, Left };

   Style::Display                     display = Style::Display::Inline;
   Style::Position                    position = Style::Position::Static;
   Style::LengthPercentageAuto        left, top, right, bottom, width, height;
   // Written out because a default LengthPercentageAuto is Auto, while margins start at 0 px. The
   // padding needs no such list, as its type already starts as a length of 0.
   Style::LengthPercentageAuto        margin[4] = {{Style::LengthPercentageAuto::Length, 0.f}, {Style::LengthPercentageAuto::Length, 0.f},
                                                   {Style::LengthPercentageAuto::Length, 0.f}, {Style::LengthPercentageAuto::Length, 0.f}};
   Style::LengthPercentage            padding[4];
   float                              border_width[4] = {};   // px
   Colourb                            border_color[4];
   Style::BoxSizing                   box_sizing = Style::BoxSizing::ContentBox;
   Style::Overflow                    overflow = Style::Overflow::Visible;
   Style::ZIndex                      z_index;
   Colourb                            background_color = Colourb(0, 0, 0, 0);
   float                              opacity = 1.f;
   Style::ImageDecorator              decorator;
   Style::Transition                  transition;
   Style::TabIndex                    tab_index = Style::TabIndex::None;

   // Inherited.
   Colourb                            color = Colourb(255, 255, 255, 255);
   Style::Visibility                  visibility = Style::Visibility::Visible;
   Style::PointerEvents               pointer_events = Style::PointerEvents::Auto;
   String                             font_family;   // one family, lower-cased
   float                              font_size = 12.f;   // px
   Style::FontWeight                  font_weight = Style::FontWeight::Normal;
   Style::FontStyle                   font_style = Style::FontStyle::Normal;
   Style::LineHeight                  line_height;
   Style::TextAlign                   text_align = Style::TextAlign::Left;
   float                              letter_spacing = 0.f;   // px
   Style::TextTransform               text_transform = Style::TextTransform::None;
   Style::FontKerning                 font_kerning = Style::FontKerning::Auto;
   Style::Direction                   direction = Style::Direction::Auto;
   String                             language;

   // Compares member by member, floats exactly, so a new field joins the comparison by itself as
   // long as its type has an equality operator.
   bool operator==(const ComputedValues &) const = default;
};

} // namespace Rml
