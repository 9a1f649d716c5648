// The one text field: its value, caret, editing keys, clipboard and on-screen keyboard calls.
#include "TextField.h"

#include <algorithm>

#include "ElementTree.h"
#include "Layout.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/StringUtilities.h"
#include "RmlUi/Core/SystemInterface.h"
#include "RmlUi/Core/TextLayoutHooks.h"

namespace Rml {

namespace {

constexpr char Mask[] = "*";

// True for bytes 0x80 to 0xBF, which in UTF-8 only follow a lead byte; the steppers use it to
// avoid stopping inside a character.
bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Start of the next code point, or the size at the end. In "é!" (bytes C3 A9 21) it goes from 0 to
// 2. It always advances before the end, and loops here rely on that to finish.
size_t nextPoint(const String &s, size_t at)
{
   if(at >= s.size()) return s.size();
   ++at;
   while(at < s.size() && continuation(s[at])) ++at;
   return at;
}

size_t prevPoint(const String &s, size_t at)
{
   if(at == 0) return 0;
   --at;
   while(at > 0 && continuation(s[at])) --at;
   return at;
}

// Gives Null at the end instead of reading past it.
Character pointAt(const String &s, size_t at) { return at < s.size() ? StringUtilities::ToCharacter(s.data() + at, s.data() + s.size()) : Character::Null; }

// One code point, then on while the code point before the caret and the one at it make one cluster.
size_t stepRight(const String &s, size_t at)
{
   TextLayoutHooks *hooks = GetTextLayoutHooks();
   at = nextPoint(s, at);
   while(at < s.size() && hooks->JoinsCluster(pointAt(s, prevPoint(s, at)), pointAt(s, at))) at = nextPoint(s, at);
   return at;
}

// Steps back one code point, then further while the two around the caret belong to one cluster.
// With hooks that join an "e" and a combining accent (bytes 65 CC 81), the caret goes from 3 to 1
// and then to 0, never between them.
size_t stepLeft(const String &s, size_t at)
{
   TextLayoutHooks *hooks = GetTextLayoutHooks();
   at = prevPoint(s, at);
   while(at > 0 && hooks->JoinsCluster(pointAt(s, prevPoint(s, at)), pointAt(s, at))) at = prevPoint(s, at);
   return at;
}

// Well-formed UTF-8 of the text, a malformed sequence as U+FFFD; a single line keeps no break,
// and no other control character is kept.
String cleaned(const String &text, bool multiline)
{
   String out;
   for(size_t i = 0; i < text.size();)
   {
      const Character c = StringUtilities::ToCharacter(text.data() + i, text.data() + text.size());
      const char32_t v = char32_t(c);
      // The decoder answers Null both for a real zero byte and for bytes it cannot read, so the
      // byte itself decides. Only one byte is skipped, and decoding resumes at the next.
      if(c == Character::Null && text[i] != '\0')
      {
         out += StringUtilities::ToUTF8(Character::Replacement);
         ++i;
         continue;
      }
      // Advances by the encoded length of what was decoded, but by at least one byte so that a
      // zero byte cannot stall the loop.
      i += std::max<size_t>(1, StringUtilities::ToUTF8(c).size());
      // In a single line a line feed falls through to the next test, which drops it with the other
      // codes below 0x20: "a\nb" becomes "ab".
      if(v == '\n' && multiline) out += '\n';
      else if(v >= 0x20 && v != 0x7f) out += StringUtilities::ToUTF8(c);
   }
   return out;
}

String valueOf(const Element &field) { return field.GetAttribute<String>("value", ""); }

// Presence alone counts, so even an empty disabled or readonly attribute blocks editing.
bool editable(const Element &field) { return !field.HasAttribute("disabled") && !field.HasAttribute("readonly"); }

void setValue(Element &field, const String &value)
{
   ElementTree::SetAttribute(field, "value", value);
   ElementTree::MarkLayout(field);
}

} // namespace

// Both offsets must lie on code point starts with start no greater than end, or the text is cut
// within a character.
String FieldLayout::shown(size_t start, size_t end)const
{
   if(!password) return value.substr(start, end - start);
   String masks;
   for(size_t i = start; i < end; i = nextPoint(value, i)) masks += Mask;
   return masks;
}

// Measures the text as drawn, so a password's carets line up with its masks. Without a font engine
// or face, or for an empty range, the width is 0.
float FieldLayout::width(size_t start, size_t end)const
{
   FontEngineInterface *fonts = GetFontEngineInterface();
   if(!fonts || !face || end <= start) return 0.f;
   const String text = shown(start, end);
   return float(fonts->GetStringWidth(face, StringView(text), shaping()));
}

size_t FieldLayout::lineOf(size_t offset)const
{
   // Where a line was wrapped, its end equals the next line's start, and that offset belongs to
   // the next line: with lines {0,3} and {3,5}, offset 3 is on the second. At a line feed there is
   // a gap, so with {0,2} and {3,5} offset 2 stays on the first.
   for(size_t i = 0; i < lines.size(); ++i)
      if(offset <= lines[i].end && (i + 1 == lines.size() || offset < lines[i + 1].start)) return i;
   return lines.size() - 1;
}

// By code points from the left on a left-to-right line with no right-to-left text; otherwise by
// the line's runs, laid left to right in visual order, each measured in its own direction.
float FieldLayout::caretX(size_t offset)const
{
   const FieldLine &line = lines[lineOf(offset)];
   TextLayoutHooks *hooks = GetTextLayoutHooks();
   const StringView text(value.data() + line.start, value.data() + line.end);
   if(direction != Style::Direction::Rtl && !hooks->ContainsRightToLeft(text)) return width(line.start, offset);
   std::vector<BidiRun> runs;   // already in visual order, left to right, whatever the direction
   hooks->BuildBidiRuns(text, direction, runs);
   float x = 0.f;
   for(const BidiRun &run : runs)
   {
      // Runs count bytes from the start of the line, while carets and width() count from the start
      // of the value.
      const size_t start = line.start + size_t(run.start), end = line.start + size_t(run.end);
      const float run_width = width(start, end);
      // An odd level is a right-to-left run, measured from its right end: for a run 30 wide
      // starting at x 20, a caret 10 into it sits at 20 + 30 - 10 = 40.
      if(offset >= start && offset <= end) return (run.level & 1) ? x + run_width - width(start, offset) : x + width(start, offset);
      x += run_width;
   }
   return x;
}

FieldLayout layOutField(const Element &field)
{
   FieldLayout f;
   const ComputedValues &c = ElementTree::Computed(field);
   FontEngineInterface *fonts = GetFontEngineInterface();
   f.value = valueOf(field);
   f.password = field.GetTagName() == "input" && field.GetAttribute<String>("type", "text") == "password";
   f.multiline = field.GetTagName() == "textarea";
   f.face = faceOf(c, fonts);
   f.line_height = lineHeightOf(c, f.face, fonts);
   f.origin = field.GetAbsoluteOffset(BoxArea::Content);
   f.size = field.GetBox().GetSize(BoxArea::Content);
   // Must be settled, along with the face, language, kerning and spacing, before lines are broken,
   // since width() shapes with all of them. Text without a clear direction becomes left-to-right.
   Style::Direction direction = c.direction;
   if(direction == Style::Direction::Auto)
      direction = GetTextLayoutHooks()->FirstStrongDirection(StringView(f.value)) == Style::Direction::Rtl ? Style::Direction::Rtl : Style::Direction::Ltr;
   f.language = c.language;
   f.direction = direction;
   f.kerning = c.font_kerning;
   f.letter_spacing = c.letter_spacing;
   if(!f.multiline)
   {
      f.lines.push_back({0, f.value.size()});
      return f;
   }
   // Each line as long as fits, broken after a space where it can be, else between code points.
   for(size_t start = 0;;)
   {
      size_t end = f.value.find('\n', start);
      if(end == String::npos) end = f.value.size();
      size_t s = start;
      while(f.width(s, end) > f.size.x && s < end)
      {
         // Starts with one code point already accepted, so a box narrower than a single character
         // still makes progress.
         size_t fit = nextPoint(f.value, s), space = 0;
         for(size_t at = fit; at < end; at = nextPoint(f.value, at))
         {
            if(f.width(s, nextPoint(f.value, at)) > f.size.x) break;
            fit = nextPoint(f.value, at);
            if(f.value[at] == ' ') space = fit;
         }
         // With 10 px per character and a 40 px box, "ab cd" fits up to 4 but is cut at 3, after
         // the space. The space stays at the end of the upper line, so no byte is lost between
         // wrapped lines.
         const size_t cut = space > s && fit < end ? space : fit;
         f.lines.push_back({s, cut});
         s = cut;
      }
      // Added even when empty, so an empty value still has a line and "a\n" has two, {0,1} and
      // {2,2}.
      f.lines.push_back({s, end});
      if(end == f.value.size()) break;
      start = end + 1;
   }
   return f;
}

void ElementTree::FieldMoved(Context &context)
{
   Changed(context);   // the caret or the sideways scroll moved
   InputState &in = *context.input;
   Element *field = in.focus;
   if(!field || !isTextField(*field)) return;
   const FieldLayout f = layOutField(*field);
   // The value may have become shorter since the caret was set, and the offset must lie within it
   // before it is measured.
   in.field.caret = std::min(in.field.caret, f.value.size());
   const float x = f.caretX(in.field.caret);
   if(!f.multiline)
   {
      // Scrolls only as far as needed to show the caret. In a 100 px box a caret at x 120 gives a
      // scroll of 120 + 1 - 100 = 21; moving back to x 10 then lowers it to 10.
      if(x - in.field.scroll_x < 0.f) in.field.scroll_x = x;
      if(x - in.field.scroll_x + FieldCaretWidth > f.size.x) in.field.scroll_x = std::max(0.f, x + FieldCaretWidth - f.size.x);
   }
   else in.field.scroll_x = 0.f;
   const Vector2f caret = f.origin + Vector2f(x - in.field.scroll_x, float(f.lineOf(in.field.caret)) * f.line_height);
   if(SystemInterface *system = GetSystemInterface()) system->ActivateKeyboard(caret, f.line_height);
}

void ElementTree::FieldInsert(Context &context, Element &field, const String &text)
{
   Changed(context);
   if(!editable(field)) return;
   const String added = cleaned(text, field.GetTagName() == "textarea");
   if(added.empty()) return;
   String value = valueOf(field);
   size_t &caret = context.input->field.caret;
   // Inserting beyond the end of a string throws, so the caret is brought into range first.
   caret = std::min(caret, value.size());
   value.insert(caret, added);
   caret += added.size();
   // The new value must be stored before FieldMoved, which lays the field out again from the
   // attribute.
   setValue(field, value);
   FieldMoved(context);
}

// Returns true when the key was used up, even if nothing changed, and false when the field has no
// use for it, as with Return or Up in a single line. The caret is a reference into the input
// state, so the cases below move it directly.
bool ElementTree::FieldKey(Context &context, Element &field, Input::KeyIdentifier key, int modifiers)
{
   Changed(context);
   using namespace Input;
   size_t &caret = context.input->field.caret;
   String value = valueOf(field);
   caret = std::min(caret, value.size());
   const bool ctrl = (modifiers & KM_CTRL) != 0;
   SystemInterface *system = GetSystemInterface();
   if(ctrl && key == KI_C)
   {
      const bool password = field.GetTagName() == "input" && field.GetAttribute<String>("type", "text") == "password";
      // Copies the whole value. For a password the clipboard is left alone, yet the key still
      // counts as used.
      if(!password && system) system->SetClipboardText(value);
      return true;
   }
   if(ctrl && key == KI_V)
   {
      String pasted;
      if(system) system->GetClipboardText(pasted);
      FieldInsert(context, field, pasted);
      return true;
   }
   const FieldLayout f = layOutField(field);
   const FieldLine &line = f.lines[f.lineOf(caret)];
   switch(key)
   {
   case KI_LEFT: caret = stepLeft(value, caret); break;
   case KI_RIGHT: caret = stepRight(value, caret); break;
   case KI_HOME: caret = line.start; break;
   case KI_END: caret = line.end; break;
   case KI_UP:
   case KI_DOWN:
   {
      if(!f.multiline) return false;
      const size_t index = f.lineOf(caret);
      // On the first or last line there is nowhere to go, so the caret stays and the key is used
      // up.
      if(key == KI_UP ? index == 0 : index + 1 == f.lines.size()) return true;
      // The code point of the other line nearest the caret's x.
      const float x = f.caretX(caret);
      const FieldLine &other = f.lines[key == KI_UP ? index - 1 : index + 1];
      size_t best = other.start;
      for(size_t at = other.start; at <= other.end; at = stepRight(value, at))
      {
         if(std::abs(f.caretX(at) - x) < std::abs(f.caretX(best) - x)) best = at;
         // At the end of the value stepRight returns the same offset, so without this break the
         // loop would never finish.
         if(at == other.end) break;
      }
      caret = best;
      break;
   }
   case KI_BACK:
   case KI_DELETE:
   {
      if(!editable(field)) return true;
      // Both keys remove a whole cluster, the same span that one arrow key press crosses; at
      // either end of the value it is empty and nothing is erased.
      const size_t from = key == KI_BACK ? stepLeft(value, caret) : caret, to = key == KI_BACK ? caret : stepRight(value, caret);
      if(from == to) return true;
      value.erase(from, to - from);
      caret = from;
      setValue(field, value);
      break;
   }
   case KI_RETURN:
      if(!f.multiline) return false;
      // FieldInsert stores the value and calls FieldMoved itself, hence the return here instead of
      // a break.
      FieldInsert(context, field, "\n");
      return true;
   default: return false;
   }
   FieldMoved(context);
   return true;
}

} // namespace Rml
