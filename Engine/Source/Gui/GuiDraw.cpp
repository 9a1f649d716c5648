// The manager's default drawing of the keyboard-focus outline, the description (tool-tip) box and
// the input method's composition and candidate box. Main thread, inside the frame's 2D drawing.
#include "Gui/GUI.h"

#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Gui/GuiSkin.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"

namespace TG {

namespace {

// The part of the mouse cursor below its hot spot, in pixels: what a box shown under the pointer
// must clear.
Int CursorDrop()
{
   if(Ms.cursor && Ms.cursor->picture) return static_cast<const Image *>(Ms.cursor->picture)->h - Ms.cursor->hotSpot[1];
   return 32;
}

// A box of text from position down, in the skin part's panel, kept on the screen. belowCursor
// lowers it under the pointer first.
void DrawTextBox(const TextPanelSkin &part, const TextStyle &style, Vec2 pos, CChar *text, const TextPart *pieces, Int count,
                 Bool belowCursor)
{
   const Rect screen{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   const Flt margin = part.padding;
   TextDrawer drawer;
   Flt width = 0;
   SplitTextLines(drawer, GuiTextLines, style, screen.max.x - screen.min.x - 2 * margin, true, nullptr, text ? text : u"",
                  pieces, count, &width);
   const Int lines = GuiTextLines.elms();
   if(lines <= 0) return;
   const Flt lineHeight = style.size.y * style.lineSpacing;
   if(belowCursor) pos.y -= CursorDrop() * D.unitPerPixel.y;
   Rect box{{pos.x - margin, pos.y - lines * lineHeight - margin}, {pos.x + width + margin, pos.y + margin}};
   const Flt w = box.max.x - box.min.x, h = box.max.y - box.min.y;
   if(box.max.x > screen.max.x) { box.max.x = screen.max.x; box.min.x = box.max.x - w; }
   if(box.min.x < screen.min.x) { box.min.x = screen.min.x; box.max.x = box.min.x + w; }
   if(box.min.y < screen.min.y) { box.min.y = pos.y + margin; box.max.y = box.min.y + h; } // above the point instead
   if(box.max.y > screen.max.y) { box.max.y = screen.max.y; box.min.y = box.max.y - h; }
   if(part.panel) part.panel->draw(part.color, box);
   else if(part.color.a) box.draw(part.color);
   drawer.drawLines(style, Rect{{box.min.x + margin, box.min.y + margin}, {box.max.x - margin, box.max.y - margin}}, GuiTextLines);
}

// A style's drawing fields on a style of the caller's, which can then carry its own edit state;
// the font stays referenced by the style it came from.
void CopyStyle(TextStyle &to, const TextStyle &from)
{
   to.spacing = from.spacing; to.pixelAlign = from.pixelAlign; to.shadow = from.shadow; to.shade = from.shade;
   to.color = from.color; to.imageColor = from.imageColor; to.selectionColor = from.selectionColor;
   to.align = from.align; to.size = from.size; to.space = from.space; to.lineSpacing = from.lineSpacing;
   to.font = from.font;
}

Bool EndsInSpace(const Str &s)
{
   if(!s.is()) return true;
   const Char c = s.data()[s.length() - 1];
   return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ' || c == 0x3000;
}

} // namespace

Str GuiInputMethodText()
{
   Str text = Keyboard.composition;
   const Memc<Str> &candidates = Keyboard.candidates[Keyboard.candidateSelector];
   if(!candidates.elms()) return text;
   text += u'\n';
   for(Int i = 0; i < candidates.elms(); i++) {
      if(!EndsInSpace(text)) text += u' ';
      text += Int((i + 1) % 10);
      text += candidates[i];
   }
   return text;
}

void GUIClass::drawKbHighlightDefault(GuiObj &, const Rect &rect, const GuiSkin *skin)
{
   if(skin && skin->colors[3].a) rect.draw(skin->colors[3], false);
}

void GUIClass::drawDescriptionDefault(const Vec2 &pos, CChar *text, const TextPart *pieces, Int count, Bool belowCursor)
{
   const GuiSkin *const s = GUI.skin.get();
   if(!s || !s->description.textStyle) return;
   if((!text || !*text) && count <= 0) return;
   DrawTextBox(s->description, *s->description.textStyle, pos, text, pieces, count, belowCursor);
}

void GUIClass::drawInputMethodDefault(GuiObj &obj)
{
   if(obj.type != 17) return;
   const Bool candidates = Keyboard.candidates[Keyboard.candidateSelector].elms() > 0;
   if(!Keyboard.composition.is() && !candidates) return;
   const GuiSkin *const s = GUI.skin.get();
   if(!s || !s->inputMethod.textStyle) return;
   // The caret at the composition's cursor; while candidates are offered, the clause they replace
   // is selected.
   TextEdit edit;
   edit.cursor = Keyboard.imeCursor;
   if(candidates && Keyboard.imeClauseStart >= 0 && Keyboard.imeClauseEnd > Keyboard.imeClauseStart) {
      edit.selection = Keyboard.imeClauseStart;
      edit.cursor    = Keyboard.imeClauseEnd;
   }
   TextStyle style;
   CopyStyle(style, *s->inputMethod.textStyle);
   style.edit = &edit;
   const Str text = GuiInputMethodText();
   const Vec2 at = obj.screenPos();
   DrawTextBox(s->inputMethod, style, Vec2{at.x, at.y - (obj.rect.max.y - obj.rect.min.y)}, text.data(), nullptr, 0, false);
}

} // namespace TG
