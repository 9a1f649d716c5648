/*
 * Lays out a document in two steps: first the sizes of boxes and their offsets from a base box,
 * then the absolute positions from the top down. Sizing a block walks its children; text, inline
 * blocks and inline elements flow through an InlineRun into lines, while a block child ends the
 * lines before it. Absolute boxes wait in a list until the size of their containing block is
 * known. Results are kept in each element's ElementLayout, and a block whose inputs are the same
 * and which carries no mark is not laid out again.
 */
#include "Layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "ElementTree.h"
#include "RmlUi/Core/Core.h"
#include "RmlUi/Core/ElementText.h"
#include "RmlUi/Core/Log.h"
#include "RmlUi/Core/TextLayoutHooks.h"

namespace Rml {

float lineHeightOf(const ComputedValues &c, FontFaceHandle face, FontEngineInterface *fonts)
{
   switch(c.line_height.type)
   {
   // A plain number scales the font size: 1.5 at 16 gives 24.
   case Style::LineHeight::Number: return c.line_height.value * c.font_size;
   case Style::LineHeight::Length: return c.line_height.value;
   case Style::LineHeight::Normal: break;
   }
   // Without a face or an engine there is nothing to ask, and the line gets no height.
   return face && fonts ? fonts->GetFontMetrics(face).line_spacing : 0.f;
}

FontFaceHandle faceOf(const ComputedValues &c, FontEngineInterface *fonts)
{
   // Faces exist at whole sizes, so 13.5 asks for 14. Zero stands for no face.
   return fonts ? fonts->GetFontFaceHandle(c.font_family, c.font_style, c.font_weight, int(std::lround(c.font_size))) : 0;
}

float ElementTree::LineHeight(const Element &e)
{
   const ComputedValues &c = Computed(e);
   return lineHeightOf(c, faceOf(c, GetFontEngineInterface()), GetFontEngineInterface());
}

namespace {

// Wide enough that no line breaks while content is measured; spanBounds also uses it as the
// starting value for its bounds.
constexpr float Unbounded = 1e9f;
using Style::Display;
using Style::Position;

// 25 percent of a base of 400 is 100. Auto has no meaning here, so callers test isAuto first.
float resolve(const Style::LengthPercentageAuto &l, float base) { return l.type == Style::LengthPercentageAuto::Percentage ? l.value * base / 100.f : l.value; }
float resolve(const Style::LengthPercentage &l, float base) { return l.type == Style::LengthPercentage::Percentage ? l.value * base / 100.f : l.value; }
bool  isAuto (const Style::LengthPercentageAuto &l) { return l.type == Style::LengthPercentageAuto::Auto; }

// An element whose descendants' absolute boxes are placed against its padding box.
bool containsAbsolute(const Element &e, const ComputedValues &c)
{
   // A document holds its absolute descendants even when its own position is static, so none of
   // them is left without a containing block.
   return c.position != Position::Static || dynamic_cast<const ElementDocument *>(&e);
}

class InlineRun;

struct Pending {   // an absolute box waiting for its containing block's size
   Element *element;
};

class LayoutPass {
public:
   LayoutPass(Context &context_, FontEngineInterface *fonts_, TextLayoutCache &cache_, bool everything_, LayoutCounts &counts_)
      : context(context_), fonts(fonts_), cache(cache_), everything(everything_), counts(counts_)
   {
   }

   void document(ElementDocument &document)
   {
      const Vector2i size = context.GetDimensions();
      const Vector2f viewport(float(size.x), float(size.y));
      const ComputedValues &c = ElementTree::Computed(document);
      ElementLayout &l = ElementTree::Layout(document);
      if(c.position == Position::Absolute)
      {
         // An absolute document is placed against the viewport by its left, top, right and bottom,
         // as an absolute element is against its containing block.
         placeAbsolute(document, viewport);
         l.base = nullptr;
      }
      else
      {
         // Any other document fills the viewport's width like a block and stands at its corner,
         // moved by its margins.
         block(document, viewport.x, viewport.y, false);
         l.offset = {l.box.GetEdge(BoxArea::Margin, BoxEdge::Left), l.box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
         // No base: position starts this box from the origin of the context.
         l.base = nullptr;
      }
      position(document);
   }

private:
   struct Edges {
      // Indexed by side in the order top, right, bottom, left, the same as BoxEdge. The two sums
      // leave the margins out.
      float margin[4], border[4], padding[4];
      float horizontal()const { return border[1] + border[3] + padding[1] + padding[3]; }
      float vertical()const { return border[0] + border[2] + padding[0] + padding[2]; }
   };

   Edges edges(const ComputedValues &c, float cb_width)const
   {
      Edges e;
      for(int side = 0; side < 4; ++side)
      {
         // Auto margins count as 0 here; block shares out the free space afterwards. Percentages
         // on all four sides, top and bottom included, refer to the width of the containing block.
         e.margin[side] = isAuto(c.margin[side]) ? 0.f : resolve(c.margin[side], cb_width);
         e.border[side] = c.border_width[side];
         e.padding[side] = resolve(c.padding[side], cb_width);
      }
      return e;
   }

   static void setBox(ElementLayout &l, const Edges &e, Vector2f content)
   {
      l.box = Box(content);
      for(int side = 0; side < 4; ++side)
      {
         l.box.SetEdge(BoxArea::Margin, BoxEdge(side), e.margin[side]);
         l.box.SetEdge(BoxArea::Border, BoxEdge(side), e.border[side]);
         l.box.SetEdge(BoxArea::Padding, BoxEdge(side), e.padding[side]);
      }
   }

   // The box of a block, inline-block or absolute element, and everything inside it. Width is
   // shrunk to the content when shrink is set and the width is auto.
   void block(Element &e, float cb_width, float cb_height, bool shrink, float definite_width = -1.f)
   {
      const ComputedValues &c = ElementTree::Computed(e);
      ElementLayout &l = ElementTree::Layout(e);
      // Set before the early return below, since walk clears it on the child before calling block.
      l.laid_out = true;
      const LayoutInput input{cb_width, cb_height, definite_width, shrink};
      if(!everything && !l.dirty && !l.below_dirty && l.has_input && l.input == input)
      {
         // The containing block starts each of its passes with an empty list, so a box that is
         // kept must hand up its absolute descendants again, or they would not be placed.
         if(pending) for(Element *absolute : l.escaping) pending->push_back({absolute});
         return;
      }
      ++l.passes;
      ++counts.boxes;
      Edges ed = edges(c, cb_width);
      const bool border_box = c.box_sizing == Style::BoxSizing::BorderBox;
      float width;
      // Already a content width, worked out by placeAbsolute from left and right; it goes before
      // the other rules. A border-box width gives up its edges: 200 with padding 10 and border 1
      // on both sides leaves 178.
      if(definite_width >= 0.f) width = definite_width;
      else if(!isAuto(c.width)) width = std::max(0.f, resolve(c.width, cb_width) - (border_box ? ed.horizontal() : 0.f));
      else
      {
         const float available = std::max(0.f, cb_width - ed.margin[1] - ed.margin[3] - ed.horizontal());
         // The content is first measured without a limit. With 300 available, content of 120 gives
         // 120 and content of 500 gives 300, into which it is then wrapped.
         width = shrink ? std::min(available, children(e, Unbounded, false).x) : available;
      }
      // Auto side margins of a block of known width centre it.
      if(!shrink && !isAuto(c.width))
      {
         // A block of 600 without edges in 800 has 200 left over: 100 on each side when both
         // margins are auto, or all 200 on the left when only that one is. If nothing is left
         // over, the margins stay at 0.
         const float left_over = cb_width - width - ed.horizontal() - ed.margin[1] - ed.margin[3];
         if(isAuto(c.margin[1]) && isAuto(c.margin[3])) ed.margin[1] = ed.margin[3] = std::max(0.f, left_over / 2.f);
         else if(isAuto(c.margin[3])) ed.margin[3] = std::max(0.f, left_over);
      }
      // Minus one means that the content decides the height. A percentage counts as auto when the
      // containing height is unknown, which walk tells by passing -1 for blocks in the flow.
      const float definite_height = !isAuto(c.height) && (c.height.type != Style::LengthPercentageAuto::Percentage || cb_height >= 0.f)
                                       ? std::max(0.f, resolve(c.height, cb_height) - (border_box ? ed.vertical() : 0.f))
                                       : -1.f;
      std::vector<Pending> own;
      std::vector<Pending> *saved = pending;
      // A containing block collects its absolute descendants in its own list; any other box lets
      // them go on to the list of an ancestor.
      if(containsAbsolute(e, c)) pending = &own;
      // What is added beyond this index came from inside this box. It is stored in escaping for a
      // later pass that keeps the box.
      const size_t escaping_from = pending ? pending->size() : 0;
      const Vector2f content = children(e, width, true);
      l.escaping.clear();
      if(pending && pending != &own)
         for(size_t i = escaping_from; i < pending->size(); ++i) l.escaping.push_back((*pending)[i].element);
      pending = saved;
      const float height = definite_height >= 0.f ? definite_height : content.y;
      // The box must have its size before the absolute boxes are placed, as their percentages and
      // right and bottom offsets refer to its padding box.
      setBox(l, ed, {width, height});
      // Taken from the flowed content plus padding, so absolute boxes do not lengthen the scroll
      // range.
      l.content_extent = {content.x + ed.padding[3] + ed.padding[1], content.y + ed.padding[0] + ed.padding[2]};
      const Vector2f padding_box = l.box.GetSize(BoxArea::Padding);
      for(const Pending &p : own) placeAbsolute(*p.element, padding_box, &e);
      l.clips = c.overflow != Style::Overflow::Visible;
      const bool scrolls = c.overflow == Style::Overflow::Auto || c.overflow == Style::Overflow::Scroll;
      // Content of 500 in a padding box of 300 can scroll by 200. An overflow that clips but does
      // not scroll has a range of 0.
      l.scroll_max = scrolls ? Vector2f(std::max(0.f, l.content_extent.x - padding_box.x), std::max(0.f, l.content_extent.y - padding_box.y))
                             : Vector2f();
      // Keeps the scroll position across layouts, but pulls it back when the content became
      // shorter or the box larger.
      l.scroll = {std::clamp(l.scroll.x, 0.f, l.scroll_max.x), std::clamp(l.scroll.y, 0.f, l.scroll_max.y)};
      l.input = input;
      l.has_input = true;
      // Cleared last, once the stored input and the box agree; from here on the early return above
      // may keep this result.
      l.dirty = l.below_dirty = false;
   }

   void placeAbsolute(Element &e, Vector2f cb, const Element *base = nullptr)
   {
      const ComputedValues &c = ElementTree::Computed(e);
      ElementLayout &l = ElementTree::Layout(e);
      const Edges ed = edges(c, cb.x);
      float definite_width = -1.f;
      // Auto width with both sides given stretches the box: 10 on the left and 30 on the right in
      // 400 leave 360 for margins, edges and content. Otherwise the box shrinks to its content.
      if(isAuto(c.width) && !isAuto(c.left) && !isAuto(c.right))
         definite_width = std::max(0.f, cb.x - resolve(c.left, cb.x) - resolve(c.right, cb.x) - ed.margin[1] - ed.margin[3] - ed.horizontal());
      block(e, cb.x, cb.y, true, definite_width);
      const Vector2f size = l.box.GetSize(BoxArea::Margin);
      float x = 0.f, y = 0.f;   // auto on both sides: the containing block's corner
      if(!isAuto(c.left)) x = resolve(c.left, cb.x);
      else if(!isAuto(c.right)) x = cb.x - resolve(c.right, cb.x) - size.x;
      if(!isAuto(c.top)) y = resolve(c.top, cb.y);
      else if(!isAuto(c.bottom)) y = cb.y - resolve(c.bottom, cb.y) - size.y;
      // The offset leads to the border box, so the margins are added to the margin box's corner.
      l.offset = {x + ed.margin[3], y + ed.margin[0]};
      l.base = base;
      // Tells position to start from the base's padding box and not from its content box, as it
      // does for boxes in the flow.
      l.from_padding = true;
   }

   // Lays out the children of e at the given content width; gives the widest line or block and
   // the height. With place false it only measures.
   Vector2f children(Element &e, float width, bool place);

   void walk(Element &container, Element &parent, float width, bool place, InlineRun &run, float &y, float &widest);

   void position(Element &e);
   static void spanBounds(const Element &e, ElementLayout &l);

   friend class InlineRun;
   Context             &context;
   FontEngineInterface *fonts;
   TextLayoutCache     &cache;
   const bool           everything;
   LayoutCounts        &counts;
   std::vector<Pending> *pending = nullptr;
};

// The inline content of one block: words, inline blocks and line breaks, flowed into lines.
class InlineRun {
public:
   InlineRun(LayoutPass &pass_, Element &container_, float width_, bool place_) : pass(pass_), container(container_), width(width_), place(place_) {}

   void text(ElementText &node)
   {
      const ComputedValues &c = ElementTree::Computed(node);
      ElementLayout &l = ElementTree::Layout(node);
      l.laid_out = true;
      ++l.passes;
      l.dirty = l.below_dirty = false;
      // placeLine fills these again. After a run that only measures, they stay empty until the run
      // that places.
      l.pieces.clear();
      // Set before measure, which compares it with the face of the kept widths.
      l.face = faceFor(c);
      if(!l.face) warnNoFace(c.font_family);
      const MeasuredText &m = measure(node, c, l);
      const float line_height = lineHeight(c, l.face);
      last_space = m.space;
      for(size_t i = 0; i < m.tokens.size(); ++i)
      {
         const TextToken &token = m.tokens[i];
         // Remembered until a piece takes it, so a space at the end of one text node still
         // separates it from the first word of the next. A token without text can carry nothing
         // but that space.
         if(token.space_before) pending_space = true;
         if(token.text.empty()) continue;
         Item item;
         item.text = &node;
         item.word = &token.text;
         item.width = m.widths[i];
         // A joined token follows the one before it without a gap, even if a space is pending.
         item.space = pending_space && !token.joined ? m.space : 0.f;
         item.height = line_height;
         item.element_direction = m.direction;
         item.ascent = m.ascent;
         item.descent = m.descent;
         add(item);
         pending_space = false;
      }
   }

   // Tokens and widths again only when the text or what measures it changed.
   const MeasuredText &measure(ElementText &node, const ComputedValues &c, ElementLayout &l)
   {
      MeasuredText &m = l.measured;
      // When the engine reports another version for the face, widths measured earlier no longer
      // count.
      const int version = l.face ? pass.fonts->GetVersion(l.face) : 0;
      const Style::Direction direction = resolveDirection(node.GetText(), c.direction);
      // Compares everything the tokens and widths depend on. The available width is not among
      // them, so a resize flows the same words again without measuring them.
      if(m.valid && m.text == node.GetText() && m.transform == c.text_transform && m.face == l.face && m.version == version &&
         m.letter_spacing == c.letter_spacing && m.direction == direction && m.kerning == c.font_kerning && m.language == c.language)
         return m;
      m = MeasuredText{node.GetText(), c.language, c.text_transform, l.face, version, c.letter_spacing, direction, c.font_kerning, true, {}, {}, 0.f, 0.f, 0.f};
      m.tokens = pass.cache.tokens(node.GetText(), c);
      const TextShapingContext shaping{c.language, direction, c.font_kerning, c.letter_spacing};
      // One width for each token, 0 included, so that both lists can be read with the same index.
      for(const TextToken &token : m.tokens)
         m.widths.push_back(l.face && !token.text.empty() ? float(pass.fonts->GetStringWidth(l.face, StringView(token.text), shaping, token.prior)) : 0.f);
      if(l.face)
      {
         static const String space = " ";
         m.space = float(pass.fonts->GetStringWidth(l.face, StringView(space), shaping));
         const FontMetrics &metrics = pass.fonts->GetFontMetrics(l.face);
         m.ascent = metrics.ascent;
         m.descent = metrics.descent;
      }
      return m;
   }

   void atomic(Element &e, float height)
   {
      Item item;
      item.atomic = &e;
      // The margin box counts, so block must have sized the element before it is added.
      item.width = ElementTree::Layout(e).box.GetSize(BoxArea::Margin).x;
      item.height = height;
      // An inline block has no font of its own for the gap; the space of the last text in the run
      // is used.
      item.space = pending_space ? last_space : 0.f;
      pending_space = false;
      add(item);
   }

   // An inline element's horizontal margin, border and padding: its start side goes before the
   // first piece that flows inside it, its end side after the last. On the left and right of those
   // pieces as the element's direction has them; an element with nothing inside still takes both.
   size_t openInline(float start, bool rtl)
   {
      (rtl ? pending_right : pending_left) += start;
      // The count lets closeInline see whether any piece flowed in between.
      return added;
   }
   void closeInline(size_t opened, float end, bool rtl)
   {
      if(added == opened)   // empty: a piece of no content holds both sides
      {
         // This piece holds the end side here, and add gives it the waiting start side.
         Item item;
         (rtl ? item.left : item.right) = end;
         item.space = pending_space ? last_space : 0.f;
         pending_space = false;
         add(item);
         return;
      }
      if(line.empty()) return;   // the end fell after a line break inside: nothing on this line carries it
      (rtl ? line.back().left : line.back().right) += end;
      // The last piece is already on its line, so the end side widens that line without another
      // test for wrapping.
      line_width += end;
   }

   // An empty line still takes the height of the break's own font.
   void lineBreak(const ComputedValues &c)
   {
      // After content the break just ends the line; only a break on an empty line adds a height of
      // its own.
      if(!line.empty()) return finishLine();
      line_y += lineHeight(c, faceFor(c));
      ++lines;
   }

   void flush(float &y, float &widest)
   {
      if(!line.empty()) finishLine();
      // Skipped when no line was made, so two blocks in a row gain no space between them.
      if(line_y > 0.f || lines > 0)
      {
         y += line_y;
         widest = std::max(widest, widest_line);
      }
      // The next lines start below those just finished, with all counters back at zero. A space
      // left over at the end is dropped.
      top = y;
      line_y = 0.f;
      widest_line = 0.f;
      lines = 0;
      pending_space = false;
   }

   // Called after a block child, so that the lines following it begin under its margin box.
   void setTop(float y) { top = y; }

private:
   struct Item {
      ElementText *text = nullptr;
      Element     *atomic = nullptr;   // neither: the edges of an empty inline element
      // Points into the node's measured tokens, which must stay as they are until the line is
      // finished.
      const String *word = nullptr;
      float        width = 0.f, space = 0.f, height = 0.f, ascent = 0.f, descent = 0.f;
      float        left = 0.f, right = 0.f;   // inline elements' edges beside the piece
      float        outer()const { return left + width + right; }
      Style::Direction element_direction = Style::Direction::Auto;   // of the text node, resolved
   };

   float lineHeight(const ComputedValues &c, FontFaceHandle face)const { return lineHeightOf(c, face, pass.fonts); }
   FontFaceHandle faceFor(const ComputedValues &c)const { return faceOf(c, pass.fonts); }

   void warnNoFace(const String &family)
   {
      // The warning appears once per family and context, not at every layout.
      if(ElementTree::WarnOnce(pass.context, family))
         Log::Message(Log::LT_WARNING, "No font face for family '%s'; its text has no width.", family.c_str());
   }

   void add(Item item)
   {
      // The start sides join the piece before the wrap test, so padding at the start of an inline
      // element moves to the next line together with its first word.
      item.left += pending_left;
      item.right += pending_right;
      pending_left = pending_right = 0.f;
      ++added;
      float x = line_width + (line.empty() ? 0.f : item.space);
      // On a line of 100 filled to 70, a word of 30 after a space of 5 would reach 105 and goes to
      // a new line. A piece on an empty line is never moved, however wide it is.
      if(!line.empty() && x + item.outer() > width)
      {
         finishLine();
         x = 0.f;
      }
      // The first piece on a line drops its space, so lines do not begin with a gap.
      if(line.empty()) item.space = 0.f;
      line.push_back(item);
      line_width = x + item.outer();
   }

   void finishLine()
   {
      float height = 0.f;
      // The tallest piece sets the height of the line.
      for(const Item &item : line) height = std::max(height, item.height);
      if(place) placeLine(height);
      widest_line = std::max(widest_line, line_width);
      line_y += height;
      line.clear();
      line_width = 0.f;
      ++lines;
   }

   void placeLine(float height)
   {
      const ComputedValues &c = ElementTree::Computed(container);
      const bool rtl = baseDirection(c) == Style::Direction::Rtl;
      // Between two pieces that stand side by side, the space the later of them had in the text.
      const std::vector<size_t> order = visualOrder(rtl);
      // Spaces belong to pieces in text order. With the visual order 0, 2, 1, the gap between 2
      // and 1 is the space of piece 2, the later one.
      std::vector<float> gaps(order.size(), 0.f);
      float visual_width = 0.f;
      for(size_t k = 0; k < order.size(); ++k)
      {
         if(k > 0) gaps[k] = line[std::max(order[k - 1], order[k])].space;
         visual_width += gaps[k] + line[order[k]].outer();
      }
      const float free = std::max(0.f, width - visual_width);
      // A right-to-left line starts at the right edge unless it is centred. A line wider than the
      // container has no free space and starts at 0.
      float x = c.text_align == Style::TextAlign::Center ? free / 2.f : rtl || c.text_align == Style::TextAlign::Right ? free : 0.f;
      for(size_t k = 0; k < order.size(); ++k)
      {
         const Item &item = line[order[k]];
         x += gaps[k] + item.left;
         const float slot_top = top + line_y;
         if(item.text)
         {
            TextPiece piece;
            piece.text = *item.word;
            piece.offset = {x, slot_top};
            piece.width = item.width;
            // The text is centred in the line: a height of 20 with ascent 12 and descent 4 leaves
            // 2 above, so the baseline is at 14.
            piece.baseline = (height - (item.ascent + item.descent)) / 2.f + item.ascent;
            piece.line = lines;
            ElementTree::Layout(*item.text).pieces.push_back(piece);
            ElementTree::Layout(*item.text).base = &container;
         }
         else if(item.atomic)
         {
            ElementLayout &l = ElementTree::Layout(*item.atomic);
            l.base = &container;
            l.from_padding = false;
            // The offset leads to the border box, so the margins are stepped over here.
            l.offset = {x + l.box.GetEdge(BoxArea::Margin, BoxEdge::Left), slot_top + l.box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
         }
         x += item.width + item.right;
      }
   }

   // The container's own direction, or with auto that of the first text on the line.
   Style::Direction baseDirection(const ComputedValues &c)const
   {
      if(c.direction != Style::Direction::Auto) return c.direction;
      for(const Item &item : line)
         if(item.text) return item.element_direction == Style::Direction::Rtl ? Style::Direction::Rtl : Style::Direction::Ltr;
      return Style::Direction::Ltr;
   }

   // Each piece takes its first strong direction; number-only and neutral pieces that of the strong
   // piece before them, or their text's at the start of the line. A left-to-right line reverses its
   // right-to-left runs; a right-to-left line runs from the right and keeps its left-to-right runs in order.
   std::vector<size_t> visualOrder(bool rtl)const
   {
      TextLayoutHooks &hooks = *GetTextLayoutHooks();
      std::vector<Style::Direction> directions;
      Style::Direction strong = Style::Direction::Auto;
      for(const Item &item : line)
      {
         Style::Direction d = Style::Direction::Auto;
         if(item.text && !hooks.IsNumberOnlyText(StringView(*item.word))) d = hooks.FirstStrongDirection(StringView(*item.word));
         // A number after a right-to-left word thus joins that word's run, and at the start of a
         // line it follows the direction of its text.
         if(d == Style::Direction::Auto)
            d = strong != Style::Direction::Auto ? strong : item.element_direction == Style::Direction::Rtl ? Style::Direction::Rtl : Style::Direction::Ltr;
         else strong = d;
         directions.push_back(d);
      }
      std::vector<size_t> order(line.size());
      for(size_t i = 0; i < order.size(); ++i) order[i] = i;
      // Left-to-right, pieces L0 R1 R2 L3 are shown as 0 2 1 3. Right-to-left, R0 L1 L2 R3 is
      // first turned to 3 2 1 0, and then the left-to-right run is turned back, which gives 3 1 2
      // 0.
      if(rtl) std::reverse(order.begin(), order.end());
      const Style::Direction against = rtl ? Style::Direction::Ltr : Style::Direction::Rtl;
      for(size_t i = 0; i < order.size();)
      {
         size_t end = i;
         while(end < order.size() && directions[order[end]] == against) ++end;
         std::reverse(order.begin() + long(i), order.begin() + long(end));
         // Without a run at this place the index moves on by one, or the loop would not end.
         i = end == i ? i + 1 : end;
      }
      return order;
   }

   LayoutPass       &pass;
   Element          &container;
   const float       width;
   const bool        place;
   std::vector<Item> line;
   float             line_width = 0.f, line_y = 0.f, widest_line = 0.f, top = 0.f, last_space = 0.f;
   float             pending_left = 0.f, pending_right = 0.f;   // start sides of inline elements not yet given to a piece
   size_t            added = 0;                                  // pieces so far
   int               lines = 0;
   bool              pending_space = false;
};

Vector2f LayoutPass::children(Element &e, float width, bool place)
{
   InlineRun run(*this, e, width, place);
   float y = 0.f, widest = 0.f;
   walk(e, e, width, place, run, y, widest);
   // Finishes the last line, which no block child after it has ended.
   run.flush(y, widest);
   return {widest, y};
}

void LayoutPass::walk(Element &container, Element &parent, float width, bool place, InlineRun &run, float &y, float &widest)
{
   for(const auto &owned : ElementTree::Children(parent))
   {
      Element &child = *owned;
      ElementLayout &l = ElementTree::Layout(child);
      if(auto *text = dynamic_cast<ElementText *>(&child))
      {
         run.text(*text);
         continue;
      }
      const ComputedValues &c = ElementTree::Computed(child);
      // Stays false for what is not shown and for absolute boxes until they are placed; position
      // and the pointer's hit test pass over such elements.
      l.laid_out = false;
      if(c.display == Display::None)
      {
         l.box = Box();
         continue;
      }
      if(c.position == Position::Absolute)
      {
         // Listed only in the run that places; a measuring run before it would otherwise list the
         // box twice.
         if(place && pending) pending->push_back({&child});
         continue;
      }
      if(child.GetTagName() == "br")
      {
         run.lineBreak(c);
         l.laid_out = true;
         continue;
      }
      if(c.display == Display::Block)
      {
         // Lines before the block are finished first, so that y is where the block begins.
         run.flush(y, widest);
         block(child, width, -1.f, false);
         l.base = &container;
         l.from_padding = false;
         l.offset = {l.box.GetEdge(BoxArea::Margin, BoxEdge::Left), y + l.box.GetEdge(BoxArea::Margin, BoxEdge::Top)};
         const Vector2f size = l.box.GetSize(BoxArea::Margin);
         // Margins are not merged: two blocks with margins of 10 stand 20 apart.
         y += size.y;
         widest = std::max(widest, size.x);
         run.setTop(y);
         continue;
      }
      if(c.display == Display::InlineBlock)
      {
         // The box is sized before it joins the line, since the run needs its width to decide
         // about wrapping.
         block(child, width, -1.f, true);
         run.atomic(child, l.box.GetSize(BoxArea::Margin).y);
         continue;
      }
      // An inline element: its content flows in the container's lines, between its edges.
      l.laid_out = true;
      l.base = &container;
      l.offset = {};
      const Edges ed = edges(c, width);
      const bool rtl = c.direction == Style::Direction::Rtl;
      const float left = ed.margin[3] + ed.border[3] + ed.padding[3], right = ed.padding[1] + ed.border[1] + ed.margin[1];
      // Start is the left side, or the right one when the element's direction is right-to-left.
      const size_t opened = run.openInline(rtl ? right : left, rtl);
      // The container and the run stay the same, so the words inside wrap together with their
      // neighbours outside the element.
      walk(container, child, width, place, run, y, widest);
      run.closeInline(opened, rtl ? left : right, rtl);
   }
}

// Absolute positions, top down: a box's base is always placed before it.
void LayoutPass::position(Element &e)
{
   ElementLayout &l = ElementTree::Layout(e);
   const ComputedValues &c = ElementTree::Computed(e);
   Vector2f origin;
   if(l.base)
   {
      const ElementLayout &b = ElementTree::Layout(*l.base);
      // The base's scroll is taken off here, so scrolling moves everything placed against it
      // without changing any offset.
      origin = b.absolute + b.box.GetPosition(l.from_padding ? BoxArea::Padding : BoxArea::Content) - b.scroll;
   }
   Vector2f shift;
   if(c.position == Position::Relative && e.GetParentNode())
   {
      const float w = ElementTree::Layout(*e.GetParentNode()).box.GetSize().x;
      const float h = ElementTree::Layout(*e.GetParentNode()).box.GetSize().y;
      // A relative box is moved after the flow is settled, so its siblings keep their places. Left
      // wins over right and top over bottom; percentages refer to the parent's content box.
      shift.x = !isAuto(c.left) ? resolve(c.left, w) : !isAuto(c.right) ? -resolve(c.right, w) : 0.f;
      shift.y = !isAuto(c.top) ? resolve(c.top, h) : !isAuto(c.bottom) ? -resolve(c.bottom, h) : 0.f;
   }
   if(dynamic_cast<ElementText *>(&e))
   {
      for(TextPiece &piece : l.pieces) piece.position = origin + piece.offset;
      return;
   }
   l.absolute = origin + l.offset + shift;
   // The clip is the padding box, so borders stay outside it. It needs the absolute position set
   // just before.
   if(l.clips) l.clip = Rectanglef::FromPositionSize(l.absolute + l.box.GetPosition(BoxArea::Padding), l.box.GetSize(BoxArea::Padding));
   // Children read the absolute position of their base, so they follow once this box has its own.
   for(const auto &child : ElementTree::Children(e))
      if(ElementTree::Layout(*child).laid_out) position(*child);
   // Comes after the children, whose positions form the bounds of an inline element.
   if(c.display == Display::Inline && e.GetParentNode() && !dynamic_cast<ElementDocument *>(&e)) spanBounds(e, l);
}

// An inline element's box is the bounds of what flowed inside it.
void LayoutPass::spanBounds(const Element &e, ElementLayout &l)
{
   // Starts turned inside out, so the first piece sets both corners, and low stays above high when
   // there was none.
   Vector2f low(Unbounded, Unbounded), high(-Unbounded, -Unbounded);
   auto take = [&](Vector2f a, Vector2f b) {
      low = {std::min(low.x, a.x), std::min(low.y, a.y)};
      high = {std::max(high.x, b.x), std::max(high.y, b.y)};
   };
   for(const auto &child : ElementTree::Children(e))
   {
      const ElementLayout &cl = ElementTree::Layout(*child);
      if(!cl.laid_out) continue;
      // A piece reaches from the top of its line down to the baseline plus the descent.
      for(const TextPiece &piece : cl.pieces) take(piece.position, piece.position + Vector2f(piece.width, piece.baseline + cl.measured.descent));
      if(cl.pieces.empty() && child->GetTagName() != "br") take(cl.absolute, cl.absolute + cl.box.GetSize(BoxArea::Border));
   }
   if(low.x > high.x) low = high = l.absolute;
   // The content's bounds, with the element's own padding and border around them (the margins
   // stand outside, as the line left room for them beside the content).
   const ComputedValues &c = ElementTree::Computed(e);
   const float base = e.GetParentNode() ? ElementTree::Layout(*e.GetParentNode()).box.GetSize().x : 0.f;
   float border[4], padding[4];
   for(int side = 0; side < 4; ++side)
   {
      border[side] = c.border_width[side];
      padding[side] = resolve(c.padding[side], base);
   }
   l.box = Box(high - low);
   for(int side = 0; side < 4; ++side)
   {
      l.box.SetEdge(BoxArea::Border, BoxEdge(side), border[side]);
      l.box.SetEdge(BoxArea::Padding, BoxEdge(side), padding[side]);
   }
   // Steps from the content out to the border box: content at x 50 with a left border of 1 and
   // padding of 4 gives 45.
   l.absolute = low - Vector2f(border[3] + padding[3], border[0] + padding[0]);
}

} // namespace

void layoutDocument(Context &context, ElementDocument &document, TextLayoutCache &cache, bool everything, LayoutCounts &counts)
{
   // A new pass for each call, so no list of waiting absolute boxes is carried over from another
   // document.
   LayoutPass(context, GetFontEngineInterface(), cache, everything, counts).document(document);
}

} // namespace Rml
