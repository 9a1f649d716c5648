/*
 * Turns style sheet text into rules and font faces, and tests whether a selector fits an element.
 * Parsing first blanks out comments, then walks the sheet as pairs of prelude and block; the
 * reader splits a block into declarations and warns about what it skips, while the selector
 * functions turn the prelude into compounds. Offsets into the text must stay true throughout,
 * because the line in a warning comes from counting the line ends before an offset. Matching goes
 * the opposite way to reading: it starts at the element itself and climbs through its ancestors.
 */
#include "StyleSheet.h"

#include <charconv>

#include "RmlUi/Core/Element.h"
#include "RmlUi/Core/Log.h"
#include "Strings.h"

namespace Rml {

namespace {

bool isIdentChar(char c)
{
   // Bytes from 0x80 up count as name characters, so a UTF-8 sequence in a tag, id or class is
   // taken whole without being decoded.
   return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || (unsigned char)c >= 0x80;
}

int countLines(const String &text, size_t begin, size_t end)
{
   int lines = 0;
   for(size_t i = begin; i < end && i < text.size(); ++i) if(text[i] == '\n') ++lines;
   return lines;
}

// Comments become blanks, their line ends kept, so positions and line numbers stay as written.
String withoutComments(const String &text)
{
   String out = text;
   char quote = 0;
   for(size_t i = 0; i < out.size(); ++i)
   {
      if(quote)
      {
         if(out[i] == '\\') ++i;
         else if(out[i] == quote) quote = 0;
         continue;
      }
      if(out[i] == '"' || out[i] == '\'') quote = out[i];
      else if(out[i] == '/' && i + 1 < out.size() && out[i + 1] == '*')
      {
         const size_t close = out.find("*/", i + 2);
         const size_t end = close == String::npos ? out.size() : close + 2;
         for(; i < end; ++i) if(out[i] != '\n') out[i] = ' ';
         // Steps back onto the last blanked character, because the outer loop's increment would
         // otherwise skip the first one after the comment.
         --i;
      }
   }
   return out;
}

// The position of `stop` outside strings and parentheses, from `from`; npos when there is none.
size_t findOutside(const String &text, size_t from, char stop)
{
   // In "src: url(a;b); x" a search for ';' passes over the one inside url() and returns the one
   // after the closing parenthesis. A quote that is never closed hides everything behind it, so
   // the result is then npos.
   char quote = 0;
   int depth = 0;
   for(size_t i = from; i < text.size(); ++i)
   {
      const char c = text[i];
      if(quote)
      {
         if(c == '\\') ++i;
         else if(c == quote) quote = 0;
      }
      else if(c == '"' || c == '\'') quote = c;
      else if(c == '(') ++depth;
      else if(c == ')' && depth > 0) --depth;
      else if(c == stop && depth == 0) return i;
   }
   return String::npos;
}

// Reads one compound such as "div.a:hover", which adds 1 + 100 + 100 = 201 to specificity. The sum
// runs on over all compounds of a selector, so the caller starts it at 0 and must discard the
// selector on failure, when part of the sum may already be added.
bool parseCompound(const String &text, Selector::Compound &out, int &specificity)
{
   size_t i = 0;
   // A star leaves the tag empty, which matches any element, and adds nothing to specificity.
   if(i < text.size() && text[i] == '*') ++i;
   else
   {
      while(i < text.size() && isIdentChar(text[i])) ++i;
      out.tag = lowerAscii(text.substr(0, i));
      if(!out.tag.empty()) specificity += 1;
   }
   while(i < text.size())
   {
      const char kind = text[i++];
      const size_t start = i;
      while(i < text.size() && isIdentChar(text[i])) ++i;
      const String name = text.substr(start, i - start);
      // Refuses a marker with no name behind it, as in "div." or "a::hover".
      if(name.empty()) return false;
      if(kind == '#')
      {
         // Two different ids can never both match one element, so "#a#b" is refused, while a
         // repeated "#a#a" passes and counts twice.
         if(!out.id.empty() && out.id != name) return false;
         out.id = name;
         specificity += 10000;
      }
      else if(kind == '.') out.classes.push_back(name), specificity += 100;
      else if(kind == ':' && (name == "hover" || name == "active" || name == "focus")) out.pseudo_classes.push_back(name), specificity += 100;
      else return false;
   }
   return true;
}

bool parseSelector(const String &text, Selector &out)
{
   std::vector<Selector::Compound> left_to_right;
   bool child = false;
   for(size_t i = 0; i < text.size();)
   {
      if(isWhiteSpace(text[i])) { ++i; continue; }
      if(text[i] == '>')
      {
         // A ">" needs a compound on its left, so one at the start or a second in a row makes the
         // selector invalid.
         if(left_to_right.empty() || child) return false;
         child = true;
         ++i;
         continue;
      }
      size_t end = i;
      while(end < text.size() && !isWhiteSpace(text[end]) && text[end] != '>') ++end;
      Selector::Compound compound;
      if(!parseCompound(text.substr(i, end - i), compound, out.specificity)) return false;
      // Only now is it known how the previous compound joins this one: by ">" if one was seen
      // since, otherwise by white space.
      if(!left_to_right.empty()) left_to_right.back().child_of_next = child;
      left_to_right.push_back(compound);
      child = false;
      i = end;
   }
   if(left_to_right.empty() || child) return false;
   // Stored right to left: each compound's flag says how it joins the one after it.
   out.compounds.clear();
   for(size_t i = left_to_right.size(); i-- > 0;)
   {
      Selector::Compound c = left_to_right[i];
      // Moves the flag from the left compound to the right one. For "div > p .a" the stored order
      // is .a, p, div, and p carries the flag, telling the matcher that div must be its direct
      // parent.
      c.child_of_next = i > 0 && left_to_right[i - 1].child_of_next;
      out.compounds.push_back(c);
   }
   return true;
}

bool compoundMatches(const Selector::Compound &c, const Element &e)
{
   if(!c.tag.empty() && c.tag != e.GetTagName()) return false;
   if(!c.id.empty() && c.id != e.GetId()) return false;
   for(const String &name : c.classes) if(!e.IsClassSet(name)) return false;
   for(const String &name : c.pseudo_classes) if(!e.IsPseudoClassSet(name)) return false;
   return true;
}

bool styled(const Element *e) { return e && e->GetParentNode() && e->GetTagName()[0] != '#'; }   // not the root, not text

// Matches compounds[i] against e, then the rest against its ancestors. The index must be within
// the list; running past the last compound means that the whole selector fits.
bool matchFrom(const std::vector<Selector::Compound> &compounds, size_t i, const Element &e)
{
   if(!compoundMatches(compounds[i], e)) return false;
   if(i + 1 == compounds.size()) return true;
   const Element *parent = e.GetParentNode();
   if(compounds[i].child_of_next) return styled(parent) && matchFrom(compounds, i + 1, *parent);
   // Each ancestor is tried, not just the nearest that fits. For "a > b c" with c in b in b in a,
   // the inner b fails because its parent is not a, and the outer b then succeeds.
   for(; styled(parent); parent = parent->GetParentNode())
      if(matchFrom(compounds, i + 1, *parent)) return true;
   return false;
}

// Keeps references to both strings it is given, so they must outlive the reader; parse() uses it
// only within its own call.
class SheetReader {
public:
   SheetReader(const String &source_name_, const String &sheet_path_) : source_name(source_name_), sheet_path(sheet_path_) {}

   void warn(int line, const String &what)const
   {
      Log::Message(Log::LT_WARNING, "%s, line %d: %s.", source_name.c_str(), line, what.c_str());
   }

   // Calls take(name, value, line) for each "name: value" of a block.
   template<typename Take> void declarations(const String &block, int first_line, Take &&take)const
   {
      for(size_t start = 0; start < block.size();)
      {
         size_t end = findOutside(block, start, ';');
         // The last declaration of a block needs no semicolon.
         if(end == String::npos) end = block.size();
         const String declaration = block.substr(start, end - start);
         const size_t lead = declaration.find_first_not_of(" \t\n\r\f");
         const int line = first_line + countLines(block, 0, start + (lead == String::npos ? 0 : lead));
         if(lead != String::npos)
         {
            // Splits at the first colon only, so later ones stay in the value.
            const size_t colon = declaration.find(':');
            if(colon == String::npos) warn(line, "declaration '" + trim(declaration) + "' has no value, skipped");
            else take(trim(declaration.substr(0, colon)), trim(declaration.substr(colon + 1)), line);
         }
         start = end + 1;
      }
   }

   std::shared_ptr<const PropertyList> properties(const String &block, int first_line)const
   {
      auto list = std::make_shared<PropertyList>();
      declarations(block, first_line, [&](const String &name, const String &value, int line) {
         const ParseOutcome outcome = parseDeclaration(name, value, sheet_path, *list);
         if(outcome == ParseOutcome::UnknownName) warn(line, "unknown property '" + name + "', skipped");
         if(outcome == ParseOutcome::BadValue) warn(line, "value '" + value + "' of property '" + name + "' does not parse, skipped");
      });
      return list;
   }

   // Fills face from the block and tells whether it can be used, which takes both a family and at
   // least one source. A descriptor that fails only warns, and the others still count.
   bool fontFace(const String &block, int first_line, FontFaceRecord &face)const
   {
      declarations(block, first_line, [&](const String &name_, const String &value, int line) {
         const String name = lowerAscii(name_);
         bool understood = true;
         if(name == "font-family")
         {
            const StringList families = splitValue(value, ',');
            understood = families.size() == 1 && parseName(families[0], face.family);
         }
         else if(name == "font-style")
         {
            understood = value == "normal" || value == "italic";
            if(understood) face.style = value == "italic" ? Style::FontStyle::Italic : Style::FontStyle::Normal;
         }
         else if(name == "font-weight")
         {
            // Weights go through the ordinary property parser into a scratch list, so the keywords
            // and numbers accepted here are the same as in a rule.
            PropertyList weight;
            understood = parseDeclaration(name, value, sheet_path, weight) == ParseOutcome::Parsed;
            if(understood) face.weight = Style::FontWeight(weight[0].second.keyword);
         }
         else if(name == "src") understood = sources(value, face.sources);
         else if(name == "-rmlui-fallback-face")
         {
            understood = value == "true" || value == "false";
            if(understood) face.fallback_face = value == "true";
         }
         else if(name == "-rmlui-face-index")
         {
            const auto [after, error] = std::from_chars(value.data(), value.data() + value.size(), face.face_index);
            understood = error == std::errc() && after == value.data() + value.size() && face.face_index >= 0;
         }
         else
         {
            warn(line, "unknown property '" + name + "' in @font-face, skipped");
            // Leaves before the check below, which would otherwise have nothing to say about a
            // name it does not know.
            return;
         }
         if(!understood) warn(line, "value '" + value + "' of property '" + name + "' does not parse, skipped");
      });
      return !face.family.empty() && !face.sources.empty();
   }

private:
   bool sources(const String &value, StringList &out)const
   {
      // Gathered apart from out, so one bad item refuses the whole list and leaves the sources of
      // an earlier src as they were.
      StringList found;
      for(const String &item : splitValue(value, ','))
      {
         if(item.rfind("url(", 0) != 0 || item.back() != ')') return false;
         // Cuts off "url(" and ")": "url(a.ttf)" has 10 characters, so 5 are taken from position
         // 4. The checks above ensure at least 5 characters, so the length cannot wrap below zero.
         const String written = trim(item.substr(4, item.size() - 5));
         String path = written;
         if(!written.empty() && (written[0] == '"' || written[0] == '\'') && !parseString(written, path)) return false;
         if(path.empty()) return false;
         found.push_back(joinPath(sheet_path, path));
      }
      out = found;
      return !found.empty();
   }

   const String &source_name;
   const String &sheet_path;
};

} // namespace

// A selector without compounds matches nothing; the test also keeps matchFrom from indexing an
// empty list.
bool Selector::matches(const Element &element)const { return !compounds.empty() && matchFrom(compounds, 0, element); }

void StyleSheet::parse(const String &text_, const String &sheet_path, const String &source_name, int first_line)
{
   const String text = withoutComments(text_);
   const SheetReader reader(source_name, sheet_path);
   size_t at = 0;
   auto lineAt = [&](size_t position) { return first_line + countLines(text, 0, position); };
   while(true)
   {
      while(at < text.size() && isWhiteSpace(text[at])) ++at;
      if(at >= text.size()) break;
      const int line = lineAt(at);
      const size_t open = findOutside(text, at, '{');
      const size_t semicolon = findOutside(text, at, ';');
      // An at-rule that ends in ';' before any block opens has no block to read. npos is the
      // largest size_t, so a missing '{' counts as further away than any semicolon, and a missing
      // ';' never passes this test.
      if(text[at] == '@' && semicolon < open)
      {
         reader.warn(line, "at-rule '" + trim(text.substr(at, semicolon - at)) + "' is not supported, skipped");
         at = semicolon + 1;
         continue;
      }
      if(open == String::npos)
      {
         reader.warn(line, "'" + trim(text.substr(at)) + "' has no block, skipped");
         break;
      }
      size_t close = findOutside(text, open + 1, '}');
      if(close == String::npos) close = text.size();   // a block left open ends with the sheet
      const String prelude = trim(text.substr(at, open - at));
      const String block = text.substr(open + 1, close - open - 1);
      const int block_line = lineAt(open + 1);
      // May lie one past the end of the text when the block was left open, which the bounds tests
      // at the top of the loop allow for.
      at = close + 1;

      if(prelude.empty())
      {
         reader.warn(line, "a block without a selector, skipped");
         continue;
      }
      if(prelude[0] == '@')
      {
         FontFaceRecord face;
         if(lowerAscii(prelude) != "@font-face") reader.warn(line, "at-rule '" + prelude + "' is not supported, skipped");
         else if(reader.fontFace(block, block_line, face)) face_list.push_back(face);
         else reader.warn(line, "@font-face without a font-family or a src, skipped");
         continue;
      }
      std::vector<Selector> selectors;
      bool understood = true;
      for(const String &item : splitValue(prelude, ','))
      {
         Selector selector;
         if(!parseSelector(item, selector))
         {
            // One bad selector drops the whole list, including those already read: in "p, a::b" p
            // gets no rule either.
            reader.warn(line, "selector '" + prelude + "' is not understood, rule skipped");
            understood = false;
            break;
         }
         selectors.push_back(selector);
      }
      // Read even when the selector failed, so that bad declarations of a dropped rule are still
      // reported.
      const std::shared_ptr<const PropertyList> properties = reader.properties(block, block_line);
      if(!understood) continue;
      // Selectors of one list share an order and one property list: "a, b {}" as the first rule
      // adds two entries of order 0, and the next rule gets 1. Continuing from the last entry
      // keeps later parse() calls behind earlier ones.
      const int order = rule_list.empty() ? 0 : rule_list.back().order + 1;
      for(Selector &selector : selectors) rule_list.push_back({std::move(selector), properties, order});
   }
}

// Points to a string literal, which lives as long as the program and is not to be freed.
const char *baseStyleSheet()
{
   return "body, div, p { display: block; } input, textarea { display: inline-block; } head { display: none; }";
}

} // namespace Rml
