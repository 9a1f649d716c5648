/*
 * Builds the settings GUI text is drawn with, from the skin's defaults or a versioned binary file,
 * and measures text laid out with them. Styles are shared through a counted cache, and the pointer
 * type here turns inert once that cache is closing at exit. Measuring goes through a walker: begin
 * or init puts a style's state into it, then one loop takes characters and calls on the rich-text
 * pieces whenever a run of text ends. Each measurement moves the walker forward, so the next call
 * resumes where the last one stopped. The payload handling of rich-text pieces lives here as well.
 */
#include "Gui/TextStyle.h"

#include "File/Cache.h"
#include "File/File.h"
#include "Gui/GUI.h"
#include "Gui/PanelImage.h"
#include "Gui/TextLine.h"
#include "Gui/TextPart.h"
#include "Misc/Path.h"
#include "Misc/Str.h"
#include "Misc/Text.h"
#include "Misc/UID.h"

#include <algorithm>
#include <cstring>

namespace TG {

Cache TextStyleCache("Text Style");

namespace {

// Constant-initialised, so static objects elsewhere can read it before this file's own statics are
// constructed.
constinit Bool TextStyleCacheClosed = false;

Bool LoadTextStyle(const Ptr elm, const Str &name) { return static_cast<TextStyle *>(elm)->load(name); }

// Setup is declared after the cache, so it is destroyed first: the flag is up before the cache
// goes, and style pointers that outlive it leave the cache alone.
struct TextStyleCacheSetup {
   TextStyleCacheSetup() { TextStyleCache.setType<TextStyle>(LoadTextStyle); }
  ~TextStyleCacheSetup() { TextStyleCacheClosed = true; }
} const Setup;

constexpr Color DefaultSelection{51, 153, 255, 64};
constexpr Flt   FitSlack = 1.0f / 32768;   // text that fits exactly is not wrapped by rounding

Font *SkinFont() { return GuiSkinFont(); }

// Copied byte by byte because the floats in a style block sit at odd offsets such as 7 and 11,
// where a direct float read would be misaligned.
Flt GetFlt(const Byte *at) { Flt v; std::memcpy(&v, at, 4); return v; }

} // namespace

// ---------------------------------------------------------------------------------------------
// TextPart

TextPart &TextPart::setKind(const Byte k)
{
   // Setting the kind a piece already has keeps its payload, so a text piece set to text again
   // still holds its characters.
   if(k == kind) return *this;
   switch(kind)
   {
      case TEXT_PART_TEXT : text ().~Str          (); break;
      case TEXT_PART_IMAGE: image().~ImagePtr     (); break;
      case TEXT_PART_FONT : font ().~FontPtr      (); break;
      case TEXT_PART_PANEL: panel().~PanelImagePtr(); break;
      default: break;
   }
   // Colour and shadow have no constructor call below; these zero bytes are their starting value.
   std::memset(_payload, 0, sizeof(_payload));
   kind = k;
   switch(kind)
   {
      case TEXT_PART_TEXT : new(_payload) Str          (); break;
      case TEXT_PART_IMAGE: new(_payload) ImagePtr     (); break;
      case TEXT_PART_FONT : new(_payload) FontPtr      (); break;
      case TEXT_PART_PANEL: new(_payload) PanelImagePtr(); break;
      default: break;
   }
   return *this;
}

// ---------------------------------------------------------------------------------------------
// TextStyle

TextStyle::TextStyle()
{
   reset();
   const TextStyle *d = GuiSkinTextStyle();
   fontRef = d ? d->font : nullptr;
   font = fontRef.get();
}

// Copies the skin style's font as a bare pointer and leaves fontRef alone, so afterwards font may
// name a font this style holds no reference to. The constructor and resetWithFont follow up by
// taking one.
void TextStyle::reset()
{
   if(const TextStyle *d = GuiSkinTextStyle())
   {
      // every field from spacing through font; the reference stays as it is
      spacing = d->spacing; pixelAlign = d->pixelAlign; shadow = d->shadow; shade = d->shade;
      color = d->color; imageColor = d->imageColor; selectionColor = d->selectionColor;
      align = d->align; size = d->size; space = d->space; lineSpacing = d->lineSpacing;
      edit = d->edit; font = d->font;
      return;
   }
   spacing = SPACING_KERNED;
   pixelAlign = 1;
   shadow = 255;
   shade = 230;
   color = imageColor = Color{255, 255, 255, 255};
   selectionColor = DefaultSelection;
   align = Vec2{0, 0};
   size = Vec2{0.08f, 0.08f};
   space = 0.06f;
   lineSpacing = 1;
   edit = nullptr;
   font = nullptr;
}

void TextStyle::resetWithFont()
{
   reset();
   const TextStyle *d = GuiSkinTextStyle();
   fontRef = d ? d->fontRef.get() : nullptr;
   font = fontRef.get();
}

void TextStyle::setFont(const FontPtr &f)
{
   if(!(f == fontRef)) fontRef = f;
   // Assigned even when the reference did not change, since reset can have pointed font at
   // something other than fontRef.
   font = fontRef.get();
}

// Can still be null when the skin has no font either; the measuring entry points test for that.
Font *TextStyle::activeFont()const { return font ? font : SkinFont(); }

Bool TextStyle::load(const Str &name)
{
   File f;
   if(!f.readFromPaks(name, nullptr, nullptr, false) && !f.readStd(name)) { resetWithFont(); return false; }
   const Bool ok = load(f, PathDirectory(name));
   f.del();
   return ok;
}

// Nothing from the block is applied until the whole block and the font name have been read, so a
// truncated file ends as the skin's defaults and not as a mixture.
Bool TextStyle::load(File &f, const Str &folder)
{
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   if(std::memcmp(magic, "TXDS", 4) || version > 4 || !f.ok()) { resetWithFont(); return false; }
   pixelAlign = 1;
   edit = nullptr;
   // Six floats, 24 bytes, end every block. Before them come 11 bytes in version 4, 7 in version 3
   // and 8 in the older ones, which gives 35, 31 and 32.
   const Int blockBytes = version == 4 ? 35 : version == 3 ? 31 : 32;
   Byte b[35];
   if(!f.get(b, blockBytes)) { resetWithFont(); return false; }
   Str name;
   if(version == 0)     name = f.getStr8Raw();
   else if(version < 4) name = f.getStrFixedCount();
   else                 name = f.getResourceName();
   if(!f.ok()) { resetWithFont(); return false; }

   spacing = b[0];
   shadow  = b[1];
   const Byte *rest;                       // align onwards
   if(version >= 3)
   {
      shade = b[2];
      color = Color{b[3], b[4], b[5], b[6]};
      if(version == 4) { selectionColor = Color{b[7], b[8], b[9], b[10]}; rest = b + 11; }
      else             { selectionColor = DefaultSelection;               rest = b + 7;  }
   }
   else
   {
      shade = version == 0 ? 230 : b[2];
      // Versions 0 and 1 store the first and third colour bytes swapped: 10, 20, 30, 255 in the
      // file becomes Color{30, 20, 10, 255}. Version 2 has them in order.
      color = version == 2 ? Color{b[4], b[5], b[6], b[7]} : Color{b[6], b[5], b[4], b[7]};
      selectionColor = DefaultSelection;
      rest = b + 8;
   }
   align = Vec2{GetFlt(rest), GetFlt(rest + 4)};
   size  = Vec2{GetFlt(rest + 8), GetFlt(rest + 12)};
   space = GetFlt(rest + 16);
   lineSpacing = GetFlt(rest + 20);

   // A name from the file reaches the cache only when it stays inside the data.
   Str use;
   Bool withFolder = false;
   // Stays null when the name is empty or refused, and the style then falls back to the skin's
   // font through activeFont.
   FontPtr next;
   if(name.is() && GuiSafeFileName(name, folder, use, withFolder))
      next.require(use.data(), withFolder && folder.is() ? folder.data() : nullptr);
   fontRef = next;                         // the new reference before the old one goes
   font = fontRef.get();
   return true;
}

Flt TextStyle::textWidth(CChar *text16, const TextPart *pieces, const Int count)const
{
   const Font *f = activeFont();
   if(!f) return 0;
   TextWalker w;
   w.begin(*this, f, text16, pieces, count, -1);
   return w.width(false);
}

// ---------------------------------------------------------------------------------------------
// TextStylePtr

TextStylePtr::TextStylePtr(const TextStylePtr &p)
{
   if(p._elm && !TextStyleCacheClosed) TextStyleCache.incRef(p._elm);
   _elm = TextStyleCacheClosed ? nullptr : p._elm;
}

TextStylePtr &TextStylePtr::operator=(const TextStylePtr &p)
{
   if(_elm == p._elm) return *this;
   if(TextStyleCacheClosed) { _elm = nullptr; return *this; }
   TextStyleCache.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

// Takes over a reference already counted for the caller. The old one is dropped last, so requiring
// the element already held goes from one count to two and back, never through zero.
void TextStylePtr::replace(const Ptr counted)
{
   TextStyle *const old = _elm;
   _elm = static_cast<TextStyle *>(counted);
   if(old && !TextStyleCacheClosed) TextStyleCache.decRef(old);
   if(TextStyleCacheClosed) _elm = nullptr;
}

TextStylePtr &TextStylePtr::clear() { replace(nullptr); return *this; }

TextStylePtr &TextStylePtr::requireName(CChar *name, CChar *path)
{
   replace(name && *name && !TextStyleCacheClosed ? TextStyleCache.require(name, path) : nullptr);
   return *this;
}

TextStylePtr &TextStylePtr::requireId(const UID &id, CChar *path)
{
   replace(id.is() && !TextStyleCacheClosed ? TextStyleCache.requireUID(id, path) : nullptr);
   return *this;
}

// ---------------------------------------------------------------------------------------------
// TextWalker

void TextWalker::setScale()
{
   // Font units to screen units: a size of 0.08 with a font height of 32 gives 0.0025 per unit.
   // Must be called after each change of font; a missing font or zero height gives 0 instead of a
   // division by zero.
   scale  = font && font->height ? size.x / font->height : 0;
   scaleY = font && font->height ? size.y / font->height : 0;
   halfScale = scale / 2;
}

// A limit of -1 means no limit, while 0 measures nothing. A null piece array counts as empty
// whatever count says.
void TextWalker::begin(const TextStyle &style, const Font *f, CChar *text, const TextPart *p, const Int count, const Int limit)
{
   shadow = style.shadow;
   panelMode = 0;
   spacing = style.spacing;
   prevChar = 0;
   color = style.color;
   size = style.size;
   space = size.x * style.space;
   halfSpace = space / 2;
   afterPanel = panelRight = 0;
   x = y = 0;
   font = baseFont = f;
   panel = nullptr;
   text8 = nullptr;
   text16 = text;
   piece = p;
   pieces = p ? count : 0;
   chars = limit;
   setScale();
}

Bool TextWalker::init(const TextStyle &style, Flt &width)
{
   const Font *f = style.activeFont();
   if(!f) { baseFont = nullptr; return false; }
   begin(style, f, nullptr, nullptr, 0, -1);
   panelMode = 2;
   // Widens the caller's own variable, so the splitter must take its line width after this call.
   width += FitSlack;
   return true;
}

// Tells whether anything that takes room follows. Colour, shadow, font and empty text pieces do
// not count.
Bool TextWalker::moreContent()const
{
   if(current()) return true;
   for(Int i = 0; i < pieces; i++)
   {
      const TextPart &p = piece[i];
      if((p.kind == TEXT_PART_TEXT && p.text().is()) || p.kind == TEXT_PART_IMAGE || p.kind == TEXT_PART_PANEL) return true;
   }
   return false;
}

Flt TextWalker::panelWidth(const PanelImage &p, const Flt content)const
{
   // Borders keep their size down to the panel's nominal height and shrink with lower lines.
   const Flt h = p.minSize.y;
   const Flt s = h > 0 && size.y < h ? size.y / h : 1;
   const Flt w = std::max(size.y, p.leftMiddle * s + content + p.rightMiddle * s);
   return spacing == SPACING_MONO ? std::max(space, w) : w;
}

Flt TextWalker::width(const Bool stopAtPanel) { return walk(stopAtPanel, false); }
Flt TextWalker::lineWidth()                   { return walk(false, true); }

Flt TextWalker::widthWithPanel(CChar *text, const TextPart *p, const Int count, const Int limit)
{
   text8 = nullptr;
   text16 = text;
   piece = p;
   pieces = p ? count : 0;
   chars = limit;
   return fromHere();
}

// Size, spacing and the base font are not in the record and stay from begin, which must have run
// first.
Flt TextWalker::widthOfLine(const TextLine &line)
{
   shadow = line.shadow;
   color = line.color;
   font = line.font ? line.font : baseFont;
   if(!font) return 0;
   setScale();
   prevChar = 0;
   panel = line.panel;
   text8 = line.text8;
   text16 = line.text8 ? nullptr : line.text16;
   piece = line.piece;
   pieces = line.piece ? line.pieces : 0;
   chars = line.chars;
   return fromHere();
}

// A panel already in force has no piece left to announce it, so its content is measured first, up
// to the next panel piece. The second walk then starts at that piece and opens it in the normal
// way.
Flt TextWalker::fromHere()
{
   Flt w = 0;
   if(panel)
   {
      const PanelImage &open = *panel;
      w = panelWidth(open, walk(true, false));
      panelRight = open.rightMiddle * (open.minSize.y > 0 && size.y < open.minSize.y ? size.y / open.minSize.y : 1);
   }
   return w + walk(false, false);
}

Flt TextWalker::walk(const Bool stopAtPanel, const Bool stopAtLine)
{
   if(!chars) return 0;
   // Counting from -1 gives n characters n - 1 gaps: four letters add three. In mono spacing each
   // character has a cell of its own, so the count starts at 0.
   Int adv = 0, gaps = spacing == SPACING_MONO ? 0 : -1;
   Flt sum = 0;
   for(;;)
   {
      if(text16 && *text16)
      {
         const Font &f = *font;
         const UShort *const map = f.charMap;
         const FontGlyph *const glyphs = f.glyphs.data();
         const UInt count = UInt(f.glyphs.elms());
         const auto find = [&](const Char c) -> const FontGlyph * { const UInt i = map[UShort(c)]; return i < count ? glyphs + i : nullptr; };
         const Byte mode = spacing;
         // Kerned pairs of codes below 256 come from the font's pair table: one load, not the band rule.
         const Short *const pairs = mode == SPACING_KERNED ? f.kernedPairs() : nullptr;
         // Locals for the loop: the members and the counters that nextPiece takes by reference
         // would otherwise go through memory at every character.
         CChar *t = text16;
         Char prev = prevChar;
         const FontGlyph *pg = prev && !pairs ? find(prev) : nullptr; // the other modes keep each glyph for the pair after it
         Int left = chars, a = 0, n = 0;
         Bool ended = false;
         for(Char c; (c = *t);)
         {
            // The line feed is stepped over but adds no width, and the zero limit ends the whole
            // walk.
            if(stopAtLine && c == u'\n') { t++; left = 0; ended = true; break; }
            if(pairs)
            {
               // The OR is below 256 only when both codes are, so one comparison covers the pair.
               if(prev && (UShort(prev) | UShort(c)) < 256)
               {
                  // The first code is the high byte of the index: A then V is 65 * 256 + 86 =
                  // 16726. An entry not filled in yet is worked out by kernedPair.
                  const Int e = pairs[UInt(UShort(prev)) << 8 | UShort(c)];
                  a += e != FontPairUnknown ? e : f.kernedPair(UShort(prev), UShort(c));
               }
               else if(prev) a += f.pairAdvance(find(prev), prev, find(c), c, mode);
            }
            else
            {
               const FontGlyph *const g = find(c);
               // Advances are taken one character late, as a character's advance depends on the
               // one after it; the last is settled against 0 after the loop.
               if(prev) a += f.pairAdvance(pg, prev, g, c, mode);
               pg = g;
            }
            prev = c;
            t++;
            if(left > 0) left--;
            // Marks and low surrogates use up the limit but add neither advance nor gap.
            while(left && TextRides(*t)) { t++; if(left > 0) left--; }
            n++;
            if(!left) { ended = true; break; }
         }
         text16 = t;
         prevChar = prev;
         chars = left;
         adv += a;
         gaps += n;
         if(ended) break;
         continue;
      }
      const Char c = current();
      // Only 8-bit text arrives here with a character, since the loop above has used up any UTF-16
      // run.
      if(c)
      {
         if(stopAtLine && c == u'\n') { step(); chars = 0; break; }
         if(prevChar) adv += font->advance(prevChar, c, spacing);
         prevChar = c;
         step();
         if(chars > 0) chars--;
         while(chars && TextRides(current())) { step(); if(chars > 0) chars--; }
         gaps++;
         if(!chars) break;
         continue;
      }
      if(!nextPiece(stopAtPanel, adv, sum, gaps)) break;
      if(!chars) break;
   }
   // Clearing prevChar keeps the next walk from counting this advance again.
   if(prevChar) { adv += font->advance(prevChar, 0, spacing); prevChar = 0; }
   return adv * scale + sum + (gaps > 0 ? gaps * space : 0);
}

// Moves to the next piece that gives the walk something to continue with; false at the end or at a
// panel the caller wants to handle. Text, colour and shadow pieces leave prevChar alone, so
// letters on either side of a colour change still kern as one string.
Bool TextWalker::nextPiece(const Bool stopAtPanel, Int &adv, Flt &sum, Int &gaps)
{
   for(; pieces > 0;)
   {
      const TextPart &p = *piece;
      if(p.kind == TEXT_PART_PANEL && stopAtPanel) return false; // left for the caller
      piece++;
      pieces--;
      switch(p.kind)
      {
         case TEXT_PART_TEXT:
            if(!p.text().is()) continue;
            text8 = nullptr;
            text16 = p.text().data();
            return true;

         case TEXT_PART_IMAGE:
         {
            const Image *img = p.image().image();
            const Flt w = img && img->h > 0 ? Flt(img->w) / img->h * size.y : 0;
            if(spacing == SPACING_MONO) sum += std::max(space, w);
            else { sum += w; gaps++; }
            if(prevChar) { adv += font->advance(prevChar, 0, spacing); prevChar = 0; }
            if(chars > 0) chars--;
            text16 = nullptr; text8 = nullptr;
            return true;
         }

         case TEXT_PART_FONT:
         {
            const Font *f = p.font().get() ? p.font().get() : baseFont;
            if(f != font)
            {
               // The last character and the advances so far are in the old font's units, so they
               // must be settled and scaled before setScale replaces the factor.
               if(prevChar) { adv += font->advance(prevChar, 0, spacing); prevChar = 0; }
               sum += adv * scale;
               adv = 0;
               font = f;
               setScale();
            }
            continue;
         }

         case TEXT_PART_PANEL:
         {
            if(prevChar) { adv += font->advance(prevChar, 0, spacing); prevChar = 0; }
            sum += adv * scale;
            adv = 0;
            // Decided before the content is walked: no character, image or width has come before
            // this frame.
            const Bool opensLine = spacing != SPACING_MONO && gaps < 0 && sum == 0;
            panel = p.panel().get();
            text16 = nullptr; text8 = nullptr;
            if(!panel) continue;
            const PanelImage &open = *panel;
            // The inner walk has its own totals and stops before the next panel piece, so the
            // recursion goes just one level deep.
            const Flt content = walk(true, false);
            sum += panelWidth(open, content);
            panelRight = open.rightMiddle * (open.minSize.y > 0 && size.y < open.minSize.y ? size.y / open.minSize.y : 1);
            // The gap count starts at the first character after the frame and misses the gap
            // between the two, so it is added here.
            if(opensLine && moreContent()) sum += space;
            return true;
         }

         case TEXT_PART_COLOR:          color  = p.color();  continue;
         case TEXT_PART_SHADOW:         shadow = p.shadow(); continue;
         default:                       continue; // the defaults and empty pieces change nothing measured
      }
   }
   return false;
}

} // namespace TG
