#pragma once
// The style properties the library understands: names, specified values as parsed from RCSS,
// and their resolution into an element's computed values.
#include <array>
#include <utility>
#include <vector>

#include "ComputedValues.h"
#include "Strings.h"

namespace Rml {

enum class PropertyId : uint8_t {
   Display, Position, Left, Top, Right, Bottom, Width, Height,
   MarginTop, MarginRight, MarginBottom, MarginLeft,
   PaddingTop, PaddingRight, PaddingBottom, PaddingLeft,
   BorderTopWidth, BorderRightWidth, BorderBottomWidth, BorderLeftWidth,
   BorderTopColor, BorderRightColor, BorderBottomColor, BorderLeftColor,
   BoxSizing, Overflow, ZIndex, BackgroundColor, Color, Opacity, Visibility,
   FontFamily, FontSize, FontWeight, FontStyle, LineHeight, TextAlign, LetterSpacing, TextTransform,
   FontKerning, Direction, Language, Decorator, Transition, PointerEvents, TabIndex,
   Count
};

struct Property {   // a specified value
   enum Unit : uint8_t { Keyword, Auto, Number, Px, Dp, Percent, Colour, Text, Decorator, Transition };
   Unit                  unit = Keyword;
   float                 number = 0.f;   // Number, Px, Dp, Percent; the integer of z-index and font-weight
   int                   keyword = 0;    // position in the property's keyword list
   Colourb               colour;
   String                text;           // Text; Decorator: the path as written
   String                base_path;      // Decorator: the sheet or document its path is relative to
   Style::ImageDecorator decorator;      // Decorator, path not yet joined
   Style::Transition     transition;
};

using PropertyList = std::vector<std::pair<PropertyId, Property>>;
using SpecifiedValues = std::array<const Property *, size_t(PropertyId::Count)>;   // null: not specified

enum class ParseOutcome { Parsed, UnknownName, BadValue };

// One declaration; a shorthand gives its longhands. Nothing is added unless it parses.
ParseOutcome parseDeclaration(const String &name, const String &value, const String &base_path, PropertyList &out);
bool         longhandsOf    (const String &name, std::vector<PropertyId> &out);   // false for an unknown name

// Defaults, the parent's inherited values, then the specified ones; dp lengths times dp_ratio.
void computeValues(ComputedValues &out, const ComputedValues *parent, const SpecifiedValues &specified, float dp_ratio);
void inheritValues(ComputedValues &out, const ComputedValues &parent);   // what a text node computes

// RCSS value helpers shared with the sheet parser.
StringList splitValue (const String &value, char separator);   // outside quotes and parentheses; blanks when separator is ' '
bool       parseString(const String &token, String &out);      // a quoted string with \" and \\ escapes
bool       parseName  (const String &value, String &out);      // a quoted string, or unquoted words joined by single blanks
String     joinPath   (const String &base, const String &path);   // through the installed system interface

} // namespace Rml
