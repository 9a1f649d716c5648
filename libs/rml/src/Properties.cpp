/*
 * Turns the text of style declarations into typed Property values, and those into the
 * ComputedValues of an element. parseDeclaration looks a name up in the Definitions table and
 * parses its value by Kind, or spreads a shorthand over its longhands; bad text is refused at this
 * stage. computeValues later starts from defaults, copies what is inherited from the parent and
 * lets apply() write each specified property over it. Both halves lean on the numeric order of
 * PropertyId: it indexes the table and the specified values, and the four sides of a box property
 * must follow each other as top, right, bottom, left.
 */
#include "Properties.h"

#include <charconv>
#include <cstring>

#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/SystemInterface.h"

namespace Rml {

namespace {

// The grammar of a value; parseLonghand has one case for each. Several properties share a kind,
// and the keyword list or the negative flag tells them apart.
enum class Kind : uint8_t {
   Keywords, LengthPercentAuto, LengthPercent, Length, Colour, Opacity, ZIndex, Family, FontSize, FontWeight,
   LineHeight, LetterSpacing, Language, Decorator, Transition
};

struct Definition {
   const char *name;
   Kind        kind;
   // Exactly one space between words: parseKeyword counts them that way, and apply() casts the
   // count straight to the enum.
   const char *keywords;   // Keywords: in the order of the value's enum
   // Read for LengthPercentAuto; the other length kinds pass a fixed choice to parseLength.
   bool        negative;   // lengths below 0 allowed
};

// In the order of PropertyId.
constexpr Definition Definitions[] = {
   {"display", Kind::Keywords, "none block inline inline-block", false},
   {"position", Kind::Keywords, "static relative absolute", false},
   {"left", Kind::LengthPercentAuto, "", true},
   {"top", Kind::LengthPercentAuto, "", true},
   {"right", Kind::LengthPercentAuto, "", true},
   {"bottom", Kind::LengthPercentAuto, "", true},
   {"width", Kind::LengthPercentAuto, "", false},
   {"height", Kind::LengthPercentAuto, "", false},
   {"margin-top", Kind::LengthPercentAuto, "", true},
   {"margin-right", Kind::LengthPercentAuto, "", true},
   {"margin-bottom", Kind::LengthPercentAuto, "", true},
   {"margin-left", Kind::LengthPercentAuto, "", true},
   {"padding-top", Kind::LengthPercent, "", false},
   {"padding-right", Kind::LengthPercent, "", false},
   {"padding-bottom", Kind::LengthPercent, "", false},
   {"padding-left", Kind::LengthPercent, "", false},
   {"border-top-width", Kind::Length, "", false},
   {"border-right-width", Kind::Length, "", false},
   {"border-bottom-width", Kind::Length, "", false},
   {"border-left-width", Kind::Length, "", false},
   {"border-top-color", Kind::Colour, "", false},
   {"border-right-color", Kind::Colour, "", false},
   {"border-bottom-color", Kind::Colour, "", false},
   {"border-left-color", Kind::Colour, "", false},
   {"box-sizing", Kind::Keywords, "content-box border-box", false},
   {"overflow", Kind::Keywords, "visible hidden auto scroll", false},
   {"z-index", Kind::ZIndex, "", false},
   {"background-color", Kind::Colour, "", false},
   {"color", Kind::Colour, "", false},
   {"opacity", Kind::Opacity, "", false},
   {"visibility", Kind::Keywords, "visible hidden", false},
   {"font-family", Kind::Family, "", false},
   {"font-size", Kind::FontSize, "", false},
   {"font-weight", Kind::FontWeight, "", false},
   {"font-style", Kind::Keywords, "normal italic", false},
   {"line-height", Kind::LineHeight, "", false},
   {"text-align", Kind::Keywords, "left right center", false},
   {"letter-spacing", Kind::LetterSpacing, "", true},
   {"text-transform", Kind::Keywords, "none uppercase lowercase capitalize", false},
   {"font-kerning", Kind::Keywords, "auto normal none", false},
   {"-rmlui-direction", Kind::Keywords, "auto ltr rtl", false},
   {"-rmlui-language", Kind::Language, "", false},
   {"decorator", Kind::Decorator, "", false},
   {"transition", Kind::Transition, "", false},
   {"pointer-events", Kind::Keywords, "auto none", false},
   {"tab-index", Kind::Keywords, "none auto", false},
};
// Catches a missing or surplus row, but not two rows in the wrong order, so a new property needs
// the same position in the enum and in the table.
static_assert(std::size(Definitions) == size_t(PropertyId::Count));

// Indexes without a check, so id must be a real property and not Count.
const Definition &definition(PropertyId id) { return Definitions[size_t(id)]; }

// The comparison is exact, so callers pass a trimmed, lower-case name. id is left untouched when
// nothing matches.
bool findLonghand(const String &name, PropertyId &id)
{
   for(size_t i = 0; i < std::size(Definitions); ++i)
      if(name == Definitions[i].name)
      {
         id = PropertyId(i);
         return true;
      }
   return false;
}

// Gives the position of the token in the list: "italic" in "normal italic" is 1. index is written
// only on a match.
bool parseKeyword(const char *keywords, const String &token, int &index)
{
   int i = 0;
   for(const char *p = keywords; *p; ++i)
   {
      const char *end = std::strchr(p, ' ');
      const size_t length = end ? size_t(end - p) : std::strlen(p);
      // Comparing the length as well keeps "inline" from matching the start of "inline-block".
      if(token.size() == length && token.compare(0, length, p, length) == 0)
      {
         index = i;
         return true;
      }
      // After the last word there is no space to skip, so p lands on the terminator and the loop
      // ends.
      p += length + (end ? 1 : 0);
   }
   return false;
}

// A number with an optional unit; the unit is left in `unit`.
bool parseNumber(const String &token, float &value, String &unit)
{
   const char *begin = token.data(), *end = token.data() + token.size();
   // from_chars takes a minus sign but no plus, so a leading plus is skipped by hand.
   if(begin < end && *begin == '+') ++begin;
   // from_chars ignores the locale and skips no blanks, so the token must be trimmed already. It
   // stops at the first character that can't belong to the number: "1.5dp" leaves "dp" as the
   // unit.
   const auto [after, error] = std::from_chars(begin, end, value);
   // A number outside the range of float is reported as an error too and refuses the token.
   if(error != std::errc() || after == begin) return false;
   unit.assign(after, end);
   return true;
}

// The flags say whether a percentage and a value below 0 are acceptable here. The number is stored
// before the unit is checked, so out is meaningful only when this returns true.
bool parseLength(const String &token, bool percent, bool negative, Property &out)
{
   float value;
   String unit;
   if(!parseNumber(token, value, unit) || (value < 0.f && !negative)) return false;
   out.number = value;
   if(unit.empty() || unit == "px") out.unit = Property::Px;   // a bare number is pixels
   else if(unit == "dp") out.unit = Property::Dp;
   else if(unit == "%" && percent) out.unit = Property::Percent;
   else return false;
   return true;
}

// -1 marks a character that is no hex digit; parseColour tests for it before it does arithmetic
// with the digits.
int hexDigit(char c)
{
   if(c >= '0' && c <= '9') return c - '0';
   if(c >= 'a' && c <= 'f') return c - 'a' + 10;
   if(c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

// A channel of rgb()/rgba(): 0 to 255, or a percentage of 255 (alpha too).
bool parseChannel(const String &token, unsigned char &out)
{
   float value;
   String unit;
   if(!parseNumber(trim(token), value, unit)) return false;
   // 100% is 255, so 20% becomes 51.
   if(unit == "%") value = value * 2.55f;
   else if(!unit.empty()) return false;
   // Clamped before the cast, since converting a float that doesn't fit an unsigned char is
   // undefined. Adding 0.5 then rounds to nearest instead of cutting off: 127.6 gives 128.
   if(value < 0.f) value = 0.f;
   if(value > 255.f) value = 255.f;
   out = (unsigned char)(value + 0.5f);
   return true;
}

// Accepts "transparent", # with 3, 4, 6 or 8 hex digits, rgb() and rgba(). Keywords and function
// names must be lower case; other colour names are refused. out is written only on success.
bool parseColour(const String &token, Colourb &out)
{
   if(token == "transparent")
   {
      out = Colourb(0, 0, 0, 0);
      return true;
   }
   if(!token.empty() && token[0] == '#')
   {
      const String hex = token.substr(1);
      for(const char c : hex) if(hexDigit(c) < 0) return false;
      // Alpha starts opaque for the forms that don't give one.
      unsigned char channels[4] = {0, 0, 0, 255};
      // Multiplying by 17 doubles a digit, as 0x8 * 17 = 0x88, so "#f80" is 255, 136, 0, the same
      // as "#ff8800".
      if(hex.size() == 3 || hex.size() == 4)
         for(size_t i = 0; i < hex.size(); ++i) channels[i] = (unsigned char)(hexDigit(hex[i]) * 17);
      else if(hex.size() == 6 || hex.size() == 8)
         for(size_t i = 0; i < hex.size() / 2; ++i) channels[i] = (unsigned char)(hexDigit(hex[2 * i]) * 16 + hexDigit(hex[2 * i + 1]));
      else return false;
      out = Colourb(channels[0], channels[1], channels[2], channels[3]);
      return true;
   }
   const bool alpha = token.rfind("rgba(", 0) == 0;
   // The prefix is tested first, so back() is never called on an empty token.
   if((!alpha && token.rfind("rgb(", 0) != 0) || token.back() != ')') return false;
   const size_t open = token.find('(');
   // Takes what lies between the parentheses: for "rgb(1,2,3)" open is 3 and the length 10 - 3 - 2
   // = 5, which gives "1,2,3".
   const StringList parts = splitValue(token.substr(open + 1, token.size() - open - 2), ',');
   if(parts.size() != (alpha ? 4u : 3u)) return false;
   unsigned char channels[4] = {0, 0, 0, 255};
   for(size_t i = 0; i < parts.size(); ++i) if(!parseChannel(parts[i], channels[i])) return false;
   out = Colourb(channels[0], channels[1], channels[2], channels[3]);
   return true;
}

} // namespace

// Reads a quoted string or a run of bare words. A quoted name keeps its inner blanks, while bare
// words are joined with one space each, so Noto   Sans becomes "Noto Sans". An empty value is
// refused.
bool parseName(const String &value, String &out)
{
   const String item = trim(value);
   if(item.empty()) return false;
   if(item[0] == '"' || item[0] == '\'') return parseString(item, out);
   out.clear();
   for(const String &word : splitValue(item, ' '))
   {
      if(!out.empty()) out += ' ';
      out += word;
   }
   return true;
}

namespace {

// Accepts "none" or image(path), with an optional "cover" after the path. For "none" the decorator
// stays as it was constructed, so out must be a fresh Property.
bool parseDecorator(const String &value, Property &out)
{
   out.unit = Property::Decorator;
   if(value == "none") return true;
   if(value.rfind("image(", 0) != 0 || value.back() != ')') return false;
   // Drops the six characters of "image(" and the closing parenthesis, seven in all: "image(a.png
   // cover)" leaves "a.png cover".
   String inner = trim(value.substr(6, value.size() - 7));
   String path, rest;
   if(!inner.empty() && (inner[0] == '"' || inner[0] == '\''))
   {
      // Finds the closing quote. A backslash steps over the character after it, so an escaped
      // quote doesn't end the path; the step may pass the end, which the next test treats as an
      // unclosed string.
      size_t end = 1;
      while(end < inner.size() && inner[end] != inner[0]) end += inner[end] == '\\' ? 2 : 1;
      if(end >= inner.size() || !parseString(inner.substr(0, end + 1), path)) return false;
      rest = trim(inner.substr(end + 1));
   }
   else
   {
      // A bare path ends at the first blank, so a path with spaces has to be quoted. With no blank
      // the whole text is the path.
      const size_t end = inner.find_first_of(" \t\n\r");
      path = inner.substr(0, end);
      rest = end == String::npos ? "" : trim(inner.substr(end));
   }
   if(path.empty() || (!rest.empty() && rest != "cover")) return false;
   out.decorator.none = false;
   out.decorator.cover = !rest.empty();
   // Stored as written; apply() joins it with base_path when the value is computed.
   out.text = path;
   return true;
}

// Expects "opacity" first, then a duration and an optional tween in either order. "opacity linear
// 0.3s" parses, while "opacity linear" fails for want of a duration.
bool parseTransition(const String &value, Property &out)
{
   out.unit = Property::Transition;
   if(value == "none") return true;
   const StringList tokens = splitValue(value, ' ');
   if(tokens.empty() || tokens[0] != "opacity") return false;
   bool timed = false, tweened = false;
   for(size_t i = 1; i < tokens.size(); ++i)
   {
      float seconds;
      String unit;
      // Seconds need their unit, so "0" and "300ms" are refused. A second duration falls through
      // to the final else and fails the whole value, as does a second tween.
      if(!timed && parseNumber(tokens[i], seconds, unit) && unit == "s" && seconds >= 0.f)
      {
         out.transition.duration = seconds;
         timed = true;
      }
      else if(!tweened && (tokens[i] == "linear" || tokens[i] == "cubic-in-out"))
      {
         out.transition.tween = tokens[i] == "linear" ? Style::Tween::Linear : Style::Tween::CubicInOut;
         tweened = true;
      }
      else return false;
   }
   out.transition.none = !timed;
   return timed;
}

// Parses one trimmed value by the kind of its property. Some branches set only part of out and
// rely on defaults for the rest, so callers hand in a new Property each time and drop it when this
// returns false.
bool parseLonghand(PropertyId id, const String &value, const String &base_path, Property &out)
{
   const Definition &def = definition(id);
   switch(def.kind)
   {
   case Kind::Keywords: out.unit = Property::Keyword; return parseKeyword(def.keywords, value, out.keyword);
   case Kind::LengthPercentAuto:
      if(value == "auto") { out.unit = Property::Auto; return true; }
      return parseLength(value, true, def.negative, out);
   case Kind::LengthPercent: return parseLength(value, true, false, out);
   case Kind::Length: return parseLength(value, false, false, out);
   case Kind::FontSize: return parseLength(value, true, false, out);
   case Kind::Colour: out.unit = Property::Colour; return parseColour(value, out.colour);
   case Kind::Opacity:
   {
      String unit;
      if(!parseNumber(value, out.number, unit) || !unit.empty()) return false;
      out.unit = Property::Number;
      // A number out of range is clamped rather than refused: "1.5" becomes 1. A unit, the percent
      // sign included, has been refused above.
      out.number = out.number < 0.f ? 0.f : out.number > 1.f ? 1.f : out.number;
      return true;
   }
   case Kind::ZIndex:
   {
      if(value == "auto") { out.unit = Property::Auto; return true; }
      int integer;
      const auto [after, error] = std::from_chars(value.data(), value.data() + value.size(), integer);
      out.unit = Property::Number;
      out.number = float(integer);
      // apply() reads the integer from here, because a float holds whole numbers exactly only up
      // to 16777216.
      out.keyword = integer;
      return error == std::errc() && after == value.data() + value.size();
   }
   case Kind::Family:
   {
      // Commas inside quotes don't split, so a quoted family name may contain one. The later
      // families aren't checked at all.
      const StringList families = splitValue(value, ',');   // only the first counts
      out.unit = Property::Text;
      if(families.empty() || !parseName(families[0], out.text)) return false;
      // Lower case makes the spelling of a family irrelevant to later comparisons.
      out.text = lowerAscii(out.text);
      return true;
   }
   case Kind::FontWeight:
   {
      out.unit = Property::Number;
      if(value == "normal" || value == "bold")
      {
         out.keyword = value == "bold" ? 700 : 400;
         return true;
      }
      const auto [after, error] = std::from_chars(value.data(), value.data() + value.size(), out.keyword);
      // The whole value must be a multiple of 100 from 100 to 900, so "450" and "700px" are
      // refused.
      return error == std::errc() && after == value.data() + value.size() && out.keyword >= 100 && out.keyword <= 900 && out.keyword % 100 == 0;
   }
   case Kind::LineHeight:
   {
      if(value == "normal") { out.unit = Property::Auto; return true; }
      float number;
      String unit;
      if(!parseNumber(value, number, unit) || number < 0.f) return false;
      // Handled before parseLength, which would take a bare number for pixels. "1.5" and "150%"
      // both become the factor 1.5, and that factor, not a pixel height, is what a child inherits.
      if(unit.empty() || unit == "%")
      {
         out.unit = Property::Number;
         out.number = unit.empty() ? number : number / 100.f;
         return true;
      }
      return parseLength(value, false, false, out);
   }
   case Kind::LetterSpacing:
      if(value == "normal") { out.unit = Property::Px; out.number = 0.f; return true; }
      return parseLength(value, false, true, out);
   // An empty value is accepted and leaves the text as constructed.
   case Kind::Language: out.unit = Property::Text; return value.empty() || parseName(value, out.text);
   // The base path travels with the property, since the path is joined only when values are
   // computed.
   case Kind::Decorator: out.base_path = base_path; return parseDecorator(value, out);
   case Kind::Transition: return parseTransition(value, out);
   }
   return false;
}

// Top, right, bottom, left from one to four values, as CSS spreads them.
bool parseSides(const PropertyId first, const String &value, const String &base_path, PropertyList &out)
{
   const StringList tokens = splitValue(value, ' ');
   if(tokens.empty() || tokens.size() > 4) return false;
   // The row is the number of tokens less one, the column the side. "1px 2px 3px" uses row {0, 1,
   // 2, 1}: top 1, right 2, bottom 3 and left 2.
   static constexpr int Pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
   // Collected apart from out, so a bad token on a later side leaves nothing half added.
   PropertyList sides;
   for(int side = 0; side < 4; ++side)
   {
      Property p;
      if(!parseLonghand(PropertyId(int(first) + side), tokens[size_t(Pick[tokens.size() - 1][side])], base_path, p)) return false;
      sides.emplace_back(PropertyId(int(first) + side), p);
   }
   out.insert(out.end(), sides.begin(), sides.end());
   return true;
}

// Width and colour in either order; "solid" is the one style; "none" is no border.
bool parseBorder(const String &value, int first_side, int sides, PropertyList &out)
{
   // One parsed width and one colour are shared by all the sides asked for. Sides count from 0 for
   // top, clockwise to 3 for left.
   Property width, colour;
   bool has_width = false, has_colour = false;
   for(const String &token : splitValue(value, ' '))
   {
      if(token == "solid") continue;
      // This takes the place of the width, so "none 1px" fails: the second token is then tried
      // only as a colour.
      if(token == "none" && !has_width)
      {
         width.unit = Property::Px;
         has_width = true;
      }
      else if(!has_width && parseLength(token, false, false, width)) has_width = true;
      else if(!has_colour && parseColour(token, colour.colour)) has_colour = true;
      else return false;
   }
   // A width is required; "solid #f00" alone is refused.
   if(!has_width) return false;
   // The colour is emitted even when none was given; computeValues replaces a Keyword unit with
   // the text colour.
   colour.unit = has_colour ? Property::Colour : Property::Keyword;   // Keyword: the text colour
   for(int side = first_side; side < first_side + sides; ++side)
   {
      out.emplace_back(PropertyId(int(PropertyId::BorderTopWidth) + side), width);
      out.emplace_back(PropertyId(int(PropertyId::BorderTopColor) + side), colour);
   }
   return true;
}

// Only dp is scaled: 10dp at a ratio of 1.5 is 15 pixels. A percentage would come back as its bare
// number, so callers whose property allows one must deal with it first.
float resolveLength(const Property &p, float dp_ratio) { return p.unit == Property::Dp ? p.number * dp_ratio : p.number; }

// A percentage is kept as such, because the size it refers to isn't known while styles are
// computed.
Style::LengthPercentageAuto lengthPercentageAuto(const Property &p, float dp_ratio)
{
   if(p.unit == Property::Auto) return {};
   if(p.unit == Property::Percent) return {Style::LengthPercentageAuto::Percentage, p.number};
   return {Style::LengthPercentageAuto::Length, resolveLength(p, dp_ratio)};
}

// Writes one parsed property into v. The unit and keyword are trusted to suit the id, as
// parseLonghand leaves them, and the casts to enums have no check of their own. parent is null for
// an element without one.
void apply(ComputedValues &v, PropertyId id, const Property &p, const ComputedValues *parent, float dp_ratio)
{
   // Works because margin, padding, border width and border colour are four groups of four that
   // follow each other from MarginTop. PaddingBottom is 6 places on, and 6 % 4 = 2 is the bottom
   // side. For other ids the result means nothing and isn't used.
   const int side = (int(id) - int(PropertyId::MarginTop)) % 4;
   switch(id)
   {
   case PropertyId::Display: v.display = Style::Display(p.keyword); break;
   case PropertyId::Position: v.position = Style::Position(p.keyword); break;
   case PropertyId::Left: v.left = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::Top: v.top = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::Right: v.right = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::Bottom: v.bottom = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::Width: v.width = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::Height: v.height = lengthPercentageAuto(p, dp_ratio); break;
   case PropertyId::MarginTop: case PropertyId::MarginRight: case PropertyId::MarginBottom: case PropertyId::MarginLeft:
      v.margin[side] = lengthPercentageAuto(p, dp_ratio);
      break;
   case PropertyId::PaddingTop: case PropertyId::PaddingRight: case PropertyId::PaddingBottom: case PropertyId::PaddingLeft:
      v.padding[side] = p.unit == Property::Percent ? Style::LengthPercentage{Style::LengthPercentage::Percentage, p.number}
                                                    : Style::LengthPercentage{Style::LengthPercentage::Length, resolveLength(p, dp_ratio)};
      break;
   case PropertyId::BorderTopWidth: case PropertyId::BorderRightWidth: case PropertyId::BorderBottomWidth: case PropertyId::BorderLeftWidth:
      v.border_width[side] = resolveLength(p, dp_ratio);
      break;
   case PropertyId::BorderTopColor: case PropertyId::BorderRightColor: case PropertyId::BorderBottomColor: case PropertyId::BorderLeftColor:
      break;   // after the text colour is known
   case PropertyId::BoxSizing: v.box_sizing = Style::BoxSizing(p.keyword); break;
   case PropertyId::Overflow: v.overflow = Style::Overflow(p.keyword); break;
   case PropertyId::ZIndex: v.z_index = p.unit == Property::Auto ? Style::ZIndex{} : Style::ZIndex{false, p.keyword}; break;
   case PropertyId::BackgroundColor: v.background_color = p.colour; break;
   case PropertyId::Color: v.color = p.colour; break;
   case PropertyId::Opacity: v.opacity = p.number; break;
   case PropertyId::Visibility: v.visibility = Style::Visibility(p.keyword); break;
   case PropertyId::FontFamily: v.font_family = p.text; break;
   case PropertyId::FontSize:
      // A percentage refers to the parent's font size, or to the default size without a parent:
      // 150% under a parent of 20px is 30px.
      v.font_size = p.unit == Property::Percent ? (parent ? parent->font_size : ComputedValues().font_size) * p.number / 100.f
                                                : resolveLength(p, dp_ratio);
      break;
   case PropertyId::FontWeight: v.font_weight = Style::FontWeight(p.keyword); break;
   case PropertyId::FontStyle: v.font_style = Style::FontStyle(p.keyword); break;
   case PropertyId::LineHeight:
      if(p.unit == Property::Auto) v.line_height = {};
      else if(p.unit == Property::Number) v.line_height = {Style::LineHeight::Number, p.number};
      else v.line_height = {Style::LineHeight::Length, resolveLength(p, dp_ratio)};
      break;
   case PropertyId::TextAlign: v.text_align = Style::TextAlign(p.keyword); break;
   case PropertyId::LetterSpacing: v.letter_spacing = resolveLength(p, dp_ratio); break;
   case PropertyId::TextTransform: v.text_transform = Style::TextTransform(p.keyword); break;
   case PropertyId::FontKerning: v.font_kerning = Style::FontKerning(p.keyword); break;
   case PropertyId::Direction: v.direction = Style::Direction(p.keyword); break;
   case PropertyId::Language: v.language = p.text; break;
   case PropertyId::Decorator:
      // The flags come from the parser; the full path is put together only when there is an image.
      v.decorator = p.decorator;
      if(!p.decorator.none) v.decorator.path = joinPath(p.base_path, p.text);
      break;
   case PropertyId::Transition: v.transition = p.transition; break;
   case PropertyId::PointerEvents: v.pointer_events = Style::PointerEvents(p.keyword); break;
   case PropertyId::TabIndex: v.tab_index = Style::TabIndex(p.keyword); break;
   case PropertyId::Count: break;
   }
}

} // namespace

// Appends the longhands of one declaration to out, and leaves out unchanged unless it returns
// Parsed. The caller can tell an unknown name from a bad value.
ParseOutcome parseDeclaration(const String &name_, const String &value_, const String &base_path, PropertyList &out)
{
   // Only the name is lowered. The value keeps its case, which file paths need, so keywords have
   // to be written in lower case.
   const String name = lowerAscii(trim(name_));
   const String value = trim(value_);
   PropertyId id;
   if(findLonghand(name, id))
   {
      Property p;
      if(!parseLonghand(id, value, base_path, p)) return ParseOutcome::BadValue;
      out.emplace_back(id, p);
      return ParseOutcome::Parsed;
   }
   bool parsed;
   // The sides go through parseLonghand one by one, so a shorthand accepts just what its longhands
   // do, such as "auto" in a margin but not in a padding.
   if(name == "margin") parsed = parseSides(PropertyId::MarginTop, value, base_path, out);
   else if(name == "padding") parsed = parseSides(PropertyId::PaddingTop, value, base_path, out);
   else if(name == "border-width") parsed = parseSides(PropertyId::BorderTopWidth, value, base_path, out);
   else if(name == "border-color") parsed = parseSides(PropertyId::BorderTopColor, value, base_path, out);
   else if(name == "border") parsed = parseBorder(value, 0, 4, out);
   else if(name == "border-top") parsed = parseBorder(value, 0, 1, out);
   else if(name == "border-right") parsed = parseBorder(value, 1, 1, out);
   else if(name == "border-bottom") parsed = parseBorder(value, 2, 1, out);
   else if(name == "border-left") parsed = parseBorder(value, 3, 1, out);
   else return ParseOutcome::UnknownName;
   return parsed ? ParseOutcome::Parsed : ParseOutcome::BadValue;
}

// Replaces out with the longhands a name stands for, and returns false with out empty for an
// unknown name. The shorthands must be kept the same as those in parseDeclaration.
bool longhandsOf(const String &name_, std::vector<PropertyId> &out)
{
   const String name = lowerAscii(trim(name_));
   PropertyId id;
   if(findLonghand(name, id))
   {
      out = {id};
      return true;
   }
   auto sides = [&](PropertyId first, int from, int count) {
      for(int side = from; side < from + count; ++side) out.push_back(PropertyId(int(first) + side));
   };
   // Emptied first, since the result is judged by whether anything was added.
   out.clear();
   if(name == "margin") sides(PropertyId::MarginTop, 0, 4);
   else if(name == "padding") sides(PropertyId::PaddingTop, 0, 4);
   else if(name == "border-width") sides(PropertyId::BorderTopWidth, 0, 4);
   else if(name == "border-color") sides(PropertyId::BorderTopColor, 0, 4);
   else
   {
      // In the order of the sides, so that the index serves as the offset from the top property.
      static const char *const Borders[] = {"border-top", "border-right", "border-bottom", "border-left"};
      for(int side = 0; side < 4; ++side)
         if(name == "border" || name == Borders[side])
         {
            sides(PropertyId::BorderTopWidth, side, 1);
            sides(PropertyId::BorderTopColor, side, 1);
         }
   }
   return !out.empty();
}

// The program's SystemInterface decides how paths are joined; the default one stands in while none
// is set.
String joinPath(const String &base, const String &path)
{
   static SystemInterface fallback;
   SystemInterface *system = GetSystemInterface();
   String joined;
   (system ? *system : fallback).JoinPath(joined, base, path);
   return joined;
}

// This list alone decides what a child takes from its parent. Anything not copied here, such as
// opacity, margins or the decorator, starts from its default, so a new inherited property has to
// be added here.
void inheritValues(ComputedValues &out, const ComputedValues &parent)
{
   out.color = parent.color;
   out.visibility = parent.visibility;
   out.pointer_events = parent.pointer_events;
   out.font_family = parent.font_family;
   out.font_size = parent.font_size;
   out.font_weight = parent.font_weight;
   out.font_style = parent.font_style;
   out.line_height = parent.line_height;
   out.text_align = parent.text_align;
   out.letter_spacing = parent.letter_spacing;
   out.text_transform = parent.text_transform;
   out.font_kerning = parent.font_kerning;
   out.direction = parent.direction;
   out.language = parent.language;
}

// The parent's values must be computed before those of its children, as they are read here both
// for inheritance and for a font size in percent.
void computeValues(ComputedValues &out, const ComputedValues *parent, const SpecifiedValues &specified, float dp_ratio)
{
   // Clears whatever an earlier computation left, so a property no longer specified falls back.
   // For the same reason out and parent must be different objects.
   out = ComputedValues();
   if(parent) inheritValues(out, *parent);
   // The index is the PropertyId and a null entry means not specified. Running after the
   // inheritance lets a specified value win.
   for(size_t i = 0; i < specified.size(); ++i)
      if(specified[i]) apply(out, PropertyId(i), *specified[i], parent, dp_ratio);
   // Done after the loop because the fallback is the final text colour, and Color comes later in
   // PropertyId than the border colours.
   for(int side = 0; side < 4; ++side)
   {
      const Property *colour = specified[size_t(PropertyId::BorderTopColor) + size_t(side)];
      out.border_color[side] = colour && colour->unit == Property::Colour ? colour->colour : out.color;
   }
}

// Splits at separators outside quotes and parentheses. With ' ' any run of blanks separates and no
// empty parts arise; with another separator parts are trimmed and empty ones kept, so "a,,b" gives
// three parts at ','. Callers use the count to refuse malformed lists.
StringList splitValue(const String &value, char separator)
{
   StringList parts;
   String current;
   // While this is above 0 nothing splits, so "1px rgba(0, 0, 0, 128)" divides at blanks into two
   // parts, not five.
   int depth = 0;
   char quote = 0;
   auto flush = [&] {
      const String item = separator == ' ' ? current : trim(current);
      if(separator != ' ' || !item.empty()) parts.push_back(item);
      current.clear();
   };
   for(size_t i = 0; i < value.size(); ++i)
   {
      const char c = value[i];
      if(quote)
      {
         current += c;
         // Keeps the backslash and the character after it, so an escaped quote doesn't end the
         // string. parseString removes the escapes later.
         if(c == '\\' && i + 1 < value.size()) current += value[++i];
         else if(c == quote) quote = 0;
         continue;
      }
      const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
      if(depth == 0 && (separator == ' ' ? blank : c == separator))
      {
         if(separator != ' ' || !current.empty()) flush();
         continue;
      }
      if(c == '"' || c == '\'') quote = c;
      if(c == '(') ++depth;
      // A stray closing parenthesis doesn't push the depth below 0, which would stop later
      // separators from splitting.
      if(c == ')' && depth > 0) --depth;
      current += c;
   }
   // Adds the last part. After a trailing comma this is an empty one, so "a," gives two parts,
   // while an empty value gives none.
   if(!current.empty() || (separator != ' ' && !parts.empty())) flush();
   return parts;
}

// Strips the quotes and escapes of a whole quoted token; either quote mark works if both ends
// agree. On failure out may hold part of the text.
bool parseString(const String &token, String &out)
{
   // The length test keeps a lone quote mark from serving as both its own start and end.
   if(token.size() < 2 || (token[0] != '"' && token[0] != '\'') || token.back() != token[0]) return false;
   out.clear();
   for(size_t i = 1; i + 1 < token.size(); ++i)
   {
      char c = token[i];
      if(c == '\\')
      {
         if(i + 2 >= token.size()) return false;   // the closing quote itself is escaped
         // The character after a backslash is taken literally, whatever it is: \" gives a quote
         // mark and \n the letter n. An unescaped quote mark inside fails the token.
         c = token[++i];
      }
      else if(c == token[0]) return false;
      out += c;
   }
   return true;
}


} // namespace Rml
