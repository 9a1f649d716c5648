#include "Gui/TextLine.h"

#include "Graphics/Image/ImageCache.h"
#include "Gui/PanelImage.h"
#include "Gui/TextPart.h"

#include <algorithm>

namespace TG {

Memc<TextLine> GuiTextLines;

namespace {

CChar EmptyText[1] = {0};

struct Splitter {
   TextWalker       &w;
   MemPtr<TextLine>  lines;
   const TextStyle  &style;
   Flt               width;                // with the fitting slack
   Flt               rem = 0;              // width left on the current line
   Flt               best = 0;             // widest line so far
   Flt              *maxWidth;
   TextWalker        measure;              // a second walker: the splitting one must not lose its place
   Int               pos = 0;              // position of the pen in the whole text
   Int               n = 0, m = 0;         // the current line and the spare at its latest break opportunity
   Int               nStart = 0;           // the current line's start, kept out of the container
   Char              pending = 0;          // character whose advance against the next is not taken yet
   const FontGlyph  *pendingGlyph = nullptr; // its glyph in the current font
   Int               trailing = 0;         // spaces just before the pen
   Int               trim = 0;             // spaces ending the current line at its latest break opportunity

   Splitter(TextWalker &walker, MemPtr<TextLine> l, const TextStyle &s, Flt wd, Flt *mw)
      : w(walker), lines(l), style(s), width(wd), maxWidth(mw) {}

   TextLine &at(const Int i) { return *lines[i]; }

   Char cur()const { return w.text16 ? *w.text16 : w.text8 ? Char(Byte(*w.text8)) : Char(0); }
   void step()     { if(w.text16) w.text16++; else if(w.text8) w.text8++; }
   Flt  adv(const Char a, const Char b)const { return w.font->advance(a, b, w.spacing) * w.scale; }

   void record(TextLine &l)const
   {
      l.shadow = w.shadow;
      l.color = w.color;
      l.start = pos;
      l.pieces = w.pieces;
      l.piece = w.piece;
      l.font = w.font;
      l.panel = w.panel;
      l.text8 = w.text8;
      l.text16 = w.text16;
   }
   void restore(const TextLine &l)
   {
      w.shadow = l.shadow;
      w.color = l.color;
      pos = l.start;
      w.pieces = l.pieces;
      w.piece = l.piece;
      w.panel = l.panel;
      w.text8 = l.text8;
      w.text16 = l.text16;
      if(w.font != l.font) { w.font = l.font; w.setScale(); }
   }
   void measureLine(const TextLine &l, const Int chars)
   {
      if(!maxWidth) return;
      TextLine copy = l;
      copy.chars = chars;
      best = std::max(best, measure.widthOfLine(copy));
   }

   // A piece that only changes the state; true when it was one.
   Bool stateOnly(const TextPart &p)
   {
      switch(p.kind)
      {
         case TEXT_PART_COLOR:          w.color  = p.color();   return true;
         case TEXT_PART_COLOR_DEFAULT:  w.color  = style.color;  return true;
         case TEXT_PART_SHADOW:         w.shadow = p.shadow();  return true;
         case TEXT_PART_SHADOW_DEFAULT: w.shadow = style.shadow; return true;
         case TEXT_PART_FONT:
         {
            const Font *f = p.font().get() ? p.font().get() : w.baseFont;
            if(f != w.font) { w.font = f; w.setScale(); }
            return true;
         }
         case TEXT_PART_TEXT:
            if(p.text().is()) { w.text8 = nullptr; w.text16 = p.text().data(); }
            return true;
      }
      return p.kind != TEXT_PART_IMAGE && p.kind != TEXT_PART_PANEL;
   }

   void newLine()                          // the spare becomes the current line and a new spare is added
   {
      n = m;
      nStart = at(n).start;
      lines.New();
      m = lines.elms() - 1;
      at(m) = at(n);
      at(n).chars = -1;
      rem = width;
      pending = 0;
      trailing = 0;
      trim = 0;
      if(w.panel) panelBegin();
   }

   // The frame around what follows up to the next panel piece: its borders come off the line.
   void panelBegin()
   {
      const PanelImage &p = *w.panel;
      TextWalker copy = w;
      copy.prevChar = 0;
      copy.chars = -1;
      const Flt content = copy.width(true);
      const Flt h = p.minSize.y, s = h > 0 && w.size.y < h ? w.size.y / h : 1;
      Flt lb = p.leftMiddle * s, rb = p.rightMiddle * s, f = lb + content + rb;
      if(f < w.size.y) { const Flt d = (w.size.y - f) / 2; lb += d; rb += d; f = w.size.y; }
      if(w.spacing == SPACING_MONO)
      {
         const Flt cell = std::max(w.space, f);
         w.afterPanel = rem - cell;
         rem -= (cell - f) / 2;
      }
      else w.afterPanel = rem - f - w.space;
      rem -= lb + rb;
   }

   Bool letters();
   void noWrap();
   void wrap();
   void image(const TextPart &p);
};

void Splitter::noWrap()
{
   for(;;)
   {
      const Char c = cur();
      if(!c)
      {
         if(w.pieces <= 0) break;
         const TextPart &p = *w.piece;
         w.piece++;
         w.pieces--;
         if(stateOnly(p)) continue;
         w.text8 = nullptr; w.text16 = nullptr;
         if(p.kind == TEXT_PART_IMAGE) pos++;
         else w.panel = p.panel().get();
         continue;
      }
      step();
      pos++;
      if(c != u'\n') continue;
      at(n).chars = pos - 1 - at(n).start;
      measureLine(at(n), at(n).chars);
      lines.New();
      n = lines.elms() - 1;
      record(at(n));
      at(n).chars = -1;
   }
   measureLine(at(n), -1);
}

// The common stretch of a wrapped UTF-16 run: characters that are no break opportunity, carry no
// riders and fit, each taken as wrap takes it, with the state in locals. It stops before the first
// character that needs more, leaving that to wrap; false when it took none.
Bool Splitter::letters()
{
   const Font &f = *w.font;
   const UShort *const map = f.charMap;
   const FontGlyph *const glyphs = f.glyphs.data();
   const UInt count = UInt(f.glyphs.elms());
   const Byte mode = w.spacing;
   const Flt scale = w.scale, space = w.space;
   const Int start = nStart;
   CChar *t = w.text16;
   Char prev = pending;
   const FontGlyph *pg = pendingGlyph;
   Flt left = rem;
   Int p = pos;
   for(Char c; (c = *t);)
   {
      // spaces, line feeds, codes that may break anywhere and riders go the full way
      if(c == u' ' || c == u'\n' || c >= 0x0700 || (prev && prev >= 0x0700) || TextRides(t[1])) break;
      const UInt i = map[UShort(c)];
      const FontGlyph *const g = i < count ? glyphs + i : nullptr;
      const Flt after = prev ? left - (f.ownPairAdvance(pg, prev, g, c, mode) * scale + space) : left;
      const Flt own = f.pairAdvance(g, c, nullptr, 0, mode) * scale;
      if(start < p && own > after) break;  // forced: wrap cuts the line here
      left = after;
      prev = c;
      pg = g;
      t++;
      p++;
   }
   if(t == w.text16) return false;
   w.text16 = t;
   pending = prev;
   pendingGlyph = pg;
   rem = left;
   pos = p;
   trailing = 0;
   return true;
}

void Splitter::image(const TextPart &p)
{
   if(pending) { rem -= adv(pending, 0); pending = 0; }
   const Image *img = p.image().image();
   const Flt iw = img && img->h > 0 ? Flt(img->w) / img->h * w.size.y : 0;
   const Bool mono = w.spacing == SPACING_MONO;
   const Flt need = mono ? std::max(w.space, iw) : iw;
   if(at(n).start < pos && rem < need)
   {
      // The line ends before the image; the next one starts at its piece.
      at(n).chars = pos - at(n).start;
      measureLine(at(n), at(n).chars - trailing * !mono);
      w.piece--; w.pieces++;
      record(at(m));
      w.piece++; w.pieces--;
      newLine();
   }
   rem -= mono ? std::max(w.space, iw) : w.space + iw;
   pos++;
   trailing = trim = 0;
   at(n).chars = pos - at(n).start;        // an image is always a break opportunity after it
   record(at(m));
}

void Splitter::wrap()
{
   lines.New();
   m = 1;
   at(m) = at(n);
   for(;;)
   {
      Char c = cur();
      if(!c)
      {
         if(w.pieces <= 0) break;
         const TextPart &p = *w.piece;
         w.piece++;
         w.pieces--;
         if(p.kind == TEXT_PART_FONT || p.kind == TEXT_PART_PANEL) { if(pending) { rem -= adv(pending, 0); pending = 0; } }
         if(stateOnly(p)) continue;
         w.text8 = nullptr; w.text16 = nullptr;
         if(p.kind == TEXT_PART_IMAGE) { image(p); continue; }
         if(w.panel) rem = w.afterPanel;
         w.panel = p.panel().get();
         if(w.panel) panelBegin();
         continue;
      }

      if(w.text16 && w.spacing != SPACING_MONO && letters()) continue;

      const Int p = pos;
      // Each glyph is looked up once: for its own width now and for the pair after it.
      const Font &f = *w.font;
      const FontGlyph *const g = f.glyph(c);
      if(pending) rem -= f.ownPairAdvance(pendingGlyph, pending, g, c, w.spacing) * w.scale + w.space;
      const Char8 *at8 = w.text8;
      const Char *at16 = w.text16;
      step();
      Int k = 1;
      while(TextRides(cur())) { step(); k++; }
      pos += k;

      const Flt own = w.spacing == SPACING_MONO ? w.space : f.pairAdvance(g, c, nullptr, 0, w.spacing) * w.scale;
      const Bool forced = c == u'\n' || (nStart < p && own > rem);
      if(c == u' ' || c == u'\n')
      {
         at(n).chars = p - at(n).start;
         trim = trailing;
         if(forced && w.panel && !cur())
         {
            // A frame that closes right after the break would otherwise open on the next line empty.
            Bool close = true;
            for(Int i = 0; i < w.pieces; i++)
            {
               const TextPart &q = w.piece[i];
               if(q.kind == TEXT_PART_PANEL) break;
               if((q.kind == TEXT_PART_TEXT && q.text().is()) || q.kind == TEXT_PART_IMAGE) { close = false; break; }
            }
            if(close) w.panel = nullptr;
         }
         record(at(m));
      }
      else
      {
         // Only codes from U+0700 up carry the break-anywhere flag: the common case asks no table.
         const Bool anywhere = pending && (pending >= 0x0700 || c >= 0x0700) && ((CharFlag(pending) | CharFlag(c)) & CHARF_COMPLEX);
         if((forced && at(n).chars < 0) || (nStart < p && anywhere))
         {
            at(n).chars = p - at(n).start;
            trim = trailing;
            record(at(m));
            at(m).start = p;
            at(m).text8 = at8;
            at(m).text16 = at16;
         }
      }

      if(forced)
      {
         // Spaces ending the line are no part of its width (cells in mono spacing are).
         measureLine(at(n), at(n).chars - (w.spacing != SPACING_MONO ? trim : 0));
         if(at(m).start != pos) restore(at(m));
         newLine();
         continue;
      }
      trailing = c == u' ' ? trailing + 1 : 0;
      pending = c;
      pendingGlyph = g;
   }
   if(pending) rem -= adv(pending, 0);
   at(n).chars = -1;
   if(maxWidth)
   {
      const Int total = pos - at(n).start;
      measureLine(at(n), w.spacing == SPACING_MONO || !trailing ? -1 : total - trailing);
   }
   lines.removeLast();
}

} // namespace

void SplitTextLines(TextWalker &walker, const MemPtr<TextLine> lines, const TextStyle &style, Flt width, const Bool wrap,
                    const Char8 *text8, const Char *text16, const TextPart *pieces, const Int count, Flt *const maxWidth)
{
   lines.clear();
   if(maxWidth) *maxWidth = 0;
   if(!walker.init(style, width)) return;
   if(!text8 && !text16) text16 = EmptyText;
   walker.text8 = text16 ? nullptr : text8;
   walker.text16 = text16;
   walker.piece = pieces;
   walker.pieces = pieces ? count : 0;

   Splitter s(walker, lines, style, width, maxWidth);
   if(maxWidth) s.measure.begin(style, style.activeFont(), nullptr, nullptr, 0, -1);
   s.rem = width;
   TextLine &first = lines.New();
   s.record(first);
   first.chars = -1;
   if(wrap) s.wrap(); else s.noWrap();
   if(maxWidth) *maxWidth = s.best;
}

} // namespace TG
