#include "Gui/TextDrawer.h"

#include "Application/Application.h"
#include "File/Pak.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Renderer/DisplayState.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Graphics/Renderer/Renderer.h"
#include "Graphics/Renderer/VertexIndex.h"
#include "Graphics/SRGBTables.h"
#include "Graphics/Shader/MainShader.h"
#include "Graphics/Shader/ShaderParam.h"
#include "Gui/PanelImage.h"
#include "Gui/TextPart.h"
#include "Input/Keyboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace TG {

namespace {

constexpr Flt AlignSlack = 1.0f / 32768;   // an alignment this close to 0 needs no measured width
constexpr Color White{255, 255, 255, 255}, NoColor{0, 0, 0, 0};

// The blend modes of the renderer's table: glyphs of colour-channel fonts blend per channel with
// the text colour as the blend constant; objects between them blend by alpha. The variants for
// the separate GUI target leave its alpha for the composition.
constexpr AlphaMode BlendOverObject = 1, BlendObjectGui = 7, BlendChannels = 14, BlendChannelsGui = 15, BlendInvert = 17;

Int CompareEmojiKey(const EmojiKey &a, const EmojiKey &b) { return a < b ? -1 : a > b ? 1 : 0; }

using EmojiMapType = Map<EmojiKey, ImagePtr, CompareEmojiKey>;

// Made on first use, after the "Image" cache was constructed, so that it goes before the cache at exit.
EmojiMapType &EmojiMapObject()
{
   static EmojiMapType map(&EmojiImage);
   return map;
}

// The main shader's link once the display made it, else the name (tests draw without the link).
ShaderParam *FontParam(ShaderParam *linked, CChar8 *name) { return linked ? linked : FindShaderParam(name); }

ShaderImage *FontImage(const Bool channels)
{
   ShaderImage *const linked = channels ? Sh.ImgFontSP : Sh.ImgFont;
   return linked ? linked : FindShaderImage(channels ? "ImgFontSP" : "ImgFont");
}

// n floats written only when they differ from the CPU copy: every write flags the buffer for upload.
void SetFloats(ShaderParam *const p, const Flt *const v, const UInt n)
{
   if(!p || !p->data || p->cpuSize < n * sizeof(Flt)) return;
   if(std::memcmp(p->data, v, n * sizeof(Flt)) == 0) return;
   p->setFirst(v, n * sizeof(Flt));
}

Bool SameColor(const Color &a, const Color &b) { return Compare(a, b) == 0; }

} // namespace

// Emoji ---------------------------------------------------------------------------------------------

Bool EmojiImage(ImagePtr &image, const EmojiKey &key, Ptr)
{
   const Pak *const pak = GuiEmojiPak;
   if(!pak) return true;
   const Char name[3] = {Char(key & 0xFFFF), Char(key >> 16), 0};
   if(pak->find(name)) image.requireName(name);
   return true;                            // a miss stays an entry without an image: not looked up again
}

const ImagePtr &EmojiFind(const EmojiKey key) { return *EmojiMapObject().get(key); }
Int             EmojiMapElms()                { return EmojiMapObject().elms(); }
void            EmojiMapRelease()             { EmojiMapObject().del(); }

// Drawer state ----------------------------------------------------------------------------------------

void TextDrawer::useFont(const Font *const f)
{
   font = f;
   setScale();
   fontTop = f ? f->paddingTop : 0;
   leftOffset = f ? -(f->paddingLeft * scale) : 0;
}

Flt TextDrawer::snapX(const Flt at)const
{
   if(!style || !style->pixelAlign || D.unitPerPixel.x <= 0) return at;
   const Flt hx = D.screenRect[2], pixels = (at + hx) * D.pixelPerUnit.x;
   // rounded half away from zero without a library call: pixel counts stay far below 2^31
   return Flt(Int(pixels + (pixels >= 0 ? 0.5f : -0.5f))) * D.unitPerPixel.x - hx;
}

void TextDrawer::begin(const TextStyle &s)
{
   style = &s;
   if(!baseFont) baseFont = s.activeFont();
   VI.end();                               // whatever was pending goes with its own state
   subPixel = baseFont && baseFont->subPixel;
   alignX = s.align.x * 0.5f - 0.5f;
   alignY = s.align.y * 0.5f + 0.5f;
   cursor = s.edit ? s.edit->cursor : -1;
   selection = s.edit ? s.edit->selection : -1;
   const Flt shade = SRGBToLinearTable[s.shade];
   SetFloats(FontParam(Sh.FontShade, "FontShade"), &shade, 1);
   useFont(font ? font : baseFont);
   TextStyleDrawing = true;
   imageParam = FontImage(subPixel);
   boundSheet = nullptr;
   const Bool gui = Renderer.guiTarget;
   if(subPixel)
   {
      savedBlend = SetAlphaMode(gui ? BlendChannelsGui : BlendChannels);
      VI.shader(Sh.FontSP[0][0]);
      VI.setType(VI_2D_TEX, VI_QUAD_IND);
   }
   else
   {
      savedBlend = gui ? SetAlphaMode(BlendObjectGui) : DisplayStates[0].alphaMode();
      VI.setType(VI_2D_FONT, VI_QUAD_IND);
   }
   savedShader = VI.technique;
}

void TextDrawer::setColor(const Color &c)
{
   color = c;
   if(ShaderParam *const p = FontParam(Sh.FontColor, "FontColor")) p->set(c);
   ShaderParam *const lum = Sh.FontLumCurrent ? Sh.FontLumCurrent : FontParam(Sh.FontLum, "FontLum");
   if(subPixel)
   {
      // Per channel: bright channels keep their coverage, dark ones thin it (see the font shader).
      const Flt v[3] = {std::min<Int>(c.r, 128) / 128.0f, std::min<Int>(c.g, 128) / 128.0f, std::min<Int>(c.b, 128) / 128.0f};
      SetFloats(lum, v, 3);
      SetDrawColor(c);                     // the blend constant the channels blend with
   }
   else
   {
      const Flt v = std::min<Int>(std::max({c.r, c.g, c.b}), 128) / 128.0f;
      SetFloats(lum, &v, 1);
   }
}

void TextDrawer::setShadow(const Byte s)
{
   shadow = s;
   const Flt v = s / 255.0f;
   SetFloats(FontParam(Sh.FontShadow, "FontShadow"), &v, 1);
}

void TextDrawer::end()
{
   VI.end();
   if(subPixel || Renderer.guiTarget) SetAlphaMode(savedBlend);
   TextStyleDrawing = false;
   boundSheet = nullptr;
   style = nullptr;
}

void TextDrawer::beforeObject()
{
   VI.end();                               // flushed, and the glyph technique dropped for the object's own
   if(subPixel) SetAlphaMode(Renderer.guiTarget ? BlendObjectGui : BlendOverObject);
}

void TextDrawer::afterObject()
{
   if(subPixel) SetAlphaMode(Renderer.guiTarget ? BlendChannelsGui : BlendChannels);
   VI.shader(savedShader);
   VI.setType(subPixel ? VI_2D_TEX : VI_2D_FONT, VI_QUAD_IND);
}

// Quads ---------------------------------------------------------------------------------------------

// One glyph quad at v, in VtxIndBuf::imageRect's and fontRect's corner order (top left, top right,
// bottom right, bottom left); the font layout's fifth float is the shade coordinate, above the box
// at the top and below it at the bottom. Each float is stored once, in place: a staging copy costs a
// stalled reload per quad. Returns the float after the quad.
static inline Flt *PutGlyph(Flt *const v, const Bool channels, const Flt x0, const Flt y1, const Flt x1, const Flt y0, const Flt (&tex)[4])
{
   const Flt u0 = tex[0], v0 = tex[1], u1 = tex[2], v1 = tex[3];
   if(channels)
   {
      v[0] = x0; v[1] = y1; v[2] = u0; v[3] = v0;    v[4] = x1; v[5] = y1; v[6] = u1; v[7] = v0;
      v[8] = x1; v[9] = y0; v[10] = u1; v[11] = v1;  v[12] = x0; v[13] = y0; v[14] = u0; v[15] = v1;
      return v + 16;
   }
   v[0] = x0;  v[1] = y1;  v[2] = u0;  v[3] = v0;  v[4] = 3.5f;   v[5] = x1;  v[6] = y1;  v[7] = u1;  v[8] = v0;  v[9] = 3.5f;
   v[10] = x1; v[11] = y0; v[12] = u1; v[13] = v1; v[14] = -1.5f; v[15] = x0; v[16] = y0; v[17] = u0; v[18] = v1; v[19] = -1.5f;
   return v + 20;
}

inline void TextDrawer::glyphQuad(const FontGlyph &g, const Flt x0, const Flt y1)
{
   // A glyph naming a sheet the font does not have draws nothing; its advance is kept by the caller.
   if(g.sheet >= font->sheets.elms()) return;
   const Image &sheet = font->sheets[g.sheet];
   if(&sheet != boundSheet)
   {
      VI.flush();                          // the batch so far reads the sheet bound now
      if(imageParam) imageParam->set(&sheet);
      boundSheet = &sheet;
   }
   if(Flt *const v = reinterpret_cast<Flt *>(VI.addVtx(4))) PutGlyph(v, subPixel, x0, y1, x0 + g.boxWidth * scale, y1 - g.boxHeight * scaleY, g.tex);
}

// The common stretch of a UTF-16 run: characters with a glyph on the bound sheet and nothing
// riding on them, away from the caret and the selection ends. A first pass finds where the
// stretch ends and how many quads it draws, so that its vertices are reserved at once; the second
// walks it with the state in locals. It stops before the first character that needs more (and
// returns false when it took none), leaving that to the full walk.
Bool TextDrawer::plainRun(Flt &px, Int &pos, Bool &gap, const FontGlyph *&pendingGlyph, const Int cursorAt, const Int lo, const Int hi)
{
   constexpr Int MostQuads = 4096;         // far below the ring's capacity
   const Font &f = *font;
   const UShort *const map = f.charMap;
   const FontGlyph *const glyphs = f.glyphs.data();
   const UInt count = UInt(f.glyphs.elms());
   const Int sheetCount = f.sheets.elms();

   const Char *end = text16;
   Int left = chars, p = pos, quads = 0;
   for(Char c; (c = *end) && left && quads < MostQuads; end++, p++)
   {
      if(p == cursorAt || p == lo || p == hi || TextRides(c) || TextRides(end[1])) break;
      const UInt i = map[UShort(c)];
      if(i >= count) break;
      if(c != u' ')
      {
         const Int sheet = glyphs[i].sheet;
         if(sheet >= sheetCount) break;
         const Image *const image = &f.sheets[sheet];
         if(image != boundSheet)
         {
            if(quads) break;               // the stretch ends before the next sheet
            VI.flush();
            if(imageParam) imageParam->set(image);
            boundSheet = image;
         }
         quads++;
      }
      if(left > 0) left--;
   }
   if(end == text16) return false;
   Flt *v = quads ? reinterpret_cast<Flt *>(VI.addVtx(quads * 4)) : nullptr;

   const Byte mode = spacing;
   const Flt sc = scale, sp = space, offset = leftOffset, yTop = top, sx = scale, sy = scaleY;
   const Int padTop = fontTop;
   const Bool channels = subPixel;
   // the pixel grid, read once for the stretch
   const Bool snap = style && style->pixelAlign && D.unitPerPixel.x > 0;
   const Flt hx = D.screenRect[2], perUnit = D.pixelPerUnit.x, perPixel = D.unitPerPixel.x;
   Char prev = prevChar;
   const FontGlyph *pg = pendingGlyph;
   Flt pen = px;
   Bool g2 = gap;
   const Short *const pairs = mode == SPACING_KERNED ? f.kernedPairs() : nullptr; // kerned pairs of low codes: one load each
   for(const Char *t = text16; t < end; t++)
   {
      const Char c = *t;
      const FontGlyph *const g = glyphs + map[UShort(c)];
      if(prev)
      {
         Int a;
         if(pairs && (UShort(prev) | UShort(c)) < 256)
         {
            a = pairs[UInt(UShort(prev)) << 8 | UShort(c)];
            if(a == FontPairUnknown) a = f.kernedPair(UShort(prev), UShort(c));
         }
         else a = f.pairAdvance(pg, prev, g, c, mode);
         pen += a * sc;
      }
      if(g2) pen += sp;
      prev = c; pg = g; g2 = true;
      if(c == u' ' || !v) continue;
      Flt x0 = pen + offset;
      if(snap) { const Flt pixels = (x0 + hx) * perUnit; x0 = Flt(Int(pixels + (pixels >= 0 ? 0.5f : -0.5f))) * perPixel - hx; }
      const Flt y1 = yTop + (padTop - g->top) * sy;
      v = PutGlyph(v, channels, x0, y1, x0 + g->boxWidth * sx, y1 - g->boxHeight * sy, g->tex);
   }
   text16 = end; chars = left; pos = p; prevChar = prev; pendingGlyph = pg; px = pen; gap = g2;
   return true;
}

void TextDrawer::drawImage(const Image &image, const Rect &box)
{
   beforeObject();
   DrawImageColor(image, style->imageColor, NoColor, box);
   afterObject();
}

Bool TextDrawer::drawEmoji(const Char c, const Char low, const Rect &box)
{
   const Image *const image = EmojiFind(MakeEmojiKey(c, low)).image();
   if(!image) return false;
   drawImage(*image, box);
   return true;
}

void TextDrawer::drawPanel(const Char8 *t8, const Char *t16, const TextPart *p, const Int count, const Int limit)
{
   if(!panel) return;
   const PanelImage &pi = *panel;
   TextWalker copy = *this;
   copy.text8 = t8;
   copy.text16 = t8 ? nullptr : t16;
   copy.piece = p;
   copy.pieces = p ? count : 0;
   copy.chars = limit;
   copy.prevChar = 0;
   const Flt content = copy.width(true);
   const Flt h = pi.minSize.y, s = h > 0 && size.y < h ? size.y / h : 1;
   Flt lb = pi.leftMiddle * s, rb = pi.rightMiddle * s, f = lb + content + rb;
   if(f < size.y) { const Flt d = (size.y - f) / 2; lb += d; rb += d; f = size.y; }
   Flt at = x;
   Flt after = at + f + space;
   if(spacing == SPACING_MONO)
   {
      const Flt cell = std::max(space, f);
      after = at + cell;
      at += (cell - f) / 2;
   }
   pi.draw(White, NoColor, Rect{{at, top - size.y}, {at + f, top}});
   panelRight = rb;
   frameEnd = spacing == SPACING_MONO ? after : at + f; // the cell is the frame's whole width in mono spacing
   x = at + lb;                            // the content starts inside the left border
   afterPanel = after;
}

// Lines ---------------------------------------------------------------------------------------------

void TextDrawer::drawLine(const TextStyle &s, const Flt ax, const Flt ay, const Char8 *t8, const Char *t16, const TextPart *p,
                          const Int count, const Int limit, const PanelImage *const open, const Int start, const Int nextStart)
{
   if(!font) return;
   style = &s;
   panel = open;
   text8 = t8;
   text16 = t8 ? nullptr : t16;
   piece = p;
   pieces = p ? count : 0;
   chars = limit;
   prevChar = 0;

   Flt lineW = 0;
   if(std::fabs(alignX) > AlignSlack)
   {
      TextWalker measure = *this;
      TextLine l;
      l.shadow = shadow; l.color = color; l.start = start; l.chars = limit; l.pieces = count; l.piece = p;
      l.font = font; l.panel = open; l.text8 = t8; l.text16 = t16;
      lineW = measure.widthOfLine(l);
   }
   Vec2 pen{ax + lineW * alignX, ay + size.y * alignY};
   if(s.pixelAlign && D.unitPerPixel.x > 0 && D.unitPerPixel.y > 0) D.screenAlignToPixel(pen);
   x = pen.x;
   top = pen.y;
   const Flt lineX = x;
   if(panel) { beforeObject(); drawPanel(text8, text16, piece, pieces, chars); afterObject(); }

   Flt px = x;                             // the pen, kept out of the object while the line is walked
   const Bool mono = spacing == SPACING_MONO;
   const Int lo = std::min(cursor, selection), hi = std::max(cursor, selection);
   Int  pos = start;
   Bool gap = false;                       // something precedes on this line: the next item starts one space on
   Bool closed = false;                    // the last item was a frame that closed: the pen is one space past it
   Bool caretFound = false, loFound = false, hiFound = false;
   Flt  caretX = 0, caretW = 0, loX = lineX, hiX = lineX;
   // The caret's width is asked for only at the caret: most characters pay nothing here.
   const auto mark = [&](const Flt at, const auto width) {
      if(pos == cursor) { caretFound = true; caretX = at; caretW = width(); }
      if(pos == lo) { loFound = true; loX = at; }
      if(pos == hi) { hiFound = true; hiX = at; }
   };
   const auto none = [] { return 0.0f; };
   const FontGlyph *pendingGlyph = nullptr; // the pending character's glyph, looked up once
   const auto take = [&]() { step(); pos++; if(chars > 0) chars--; };
   const auto flushPending = [&]() { if(prevChar) { px += font->advance(prevChar, 0, spacing) * scale; prevChar = 0; } };
   const auto skipRiders = [&](const Flt at) { while(chars && TextRides(current())) { mark(at, none); take(); } };

   for(;;)
   {
      if(!chars) break;
      const Char c = current();
      if(!c)
      {
         if(pieces <= 0) break;
         const TextPart &part = *piece;
         piece++;
         pieces--;
         switch(part.kind)
         {
            case TEXT_PART_TEXT:
               if(part.text().is()) { text8 = nullptr; text16 = part.text().data(); }
               continue;

            case TEXT_PART_IMAGE:
            {
               closed = false;
               text8 = nullptr; text16 = nullptr;
               flushPending();
               if(gap) px += space;
               const Image *const img = part.image().image();
               const Flt w = img && img->h > 0 ? Flt(img->w) / img->h * size.y : 0;
               const Flt cell = mono ? std::max(space, w) : w;
               mark(px, [&] { return img ? w : size.y / 2; });
               if(img)
               {
                  const Flt x0 = mono ? px + (cell - w) / 2 : px;
                  const Rect box{{x0, top - size.y}, {x0 + w, top}};
                  if(part.asGlyph && !subPixel)
                  {
                     // drawn through the font shader: tinted by the text colour and shadowed
                     if(img != boundSheet) { VI.flush(); if(imageParam) imageParam->set(img); boundSheet = img; }
                     VI.fontRect(box, Rect{{0, 0}, {1, 1}});
                  }
                  else drawImage(*img, box);
               }
               px += cell;
               pos++;
               if(chars > 0) chars--;
               gap = !mono;
               continue;
            }

            case TEXT_PART_COLOR:
            case TEXT_PART_COLOR_DEFAULT:
            {
               const Color c2 = part.kind == TEXT_PART_COLOR ? part.color() : s.color;
               if(!SameColor(c2, color)) { VI.flush(); setColor(c2); }
               continue;
            }

            case TEXT_PART_SHADOW:
            case TEXT_PART_SHADOW_DEFAULT:
            {
               const Byte s2 = part.kind == TEXT_PART_SHADOW ? part.shadow() : s.shadow;
               if(s2 != shadow) { VI.flush(); setShadow(s2); }
               continue;
            }

            case TEXT_PART_FONT:
            {
               flushPending();
               const Font *const f = part.font().get() ? part.font().get() : baseFont;
               if(f != font) useFont(f);
               continue;
            }

            case TEXT_PART_PANEL:
               flushPending();
               text8 = nullptr; text16 = nullptr;
               if(panel) { px = afterPanel; closed = true; }
               panel = part.panel().get();
               gap = false;
               if(panel) { closed = false; x = px; beforeObject(); drawPanel(text8, text16, piece, pieces, chars); afterObject(); px = x; }
               continue;

            default: continue;
         }
      }

      closed = false;
      if(text16 && !mono && plainRun(px, pos, gap, pendingGlyph, cursor, lo, hi)) continue;

      // Before each character: the pending one's advance against it, then the gap.
      const FontGlyph *const g = font->glyph(c);
      if(prevChar) px += font->ownPairAdvance(pendingGlyph, prevChar, g, c, spacing) * scale;
      if(gap) px += space;
      mark(px, [&] { return mono ? space : font->pairAdvance(g, c, nullptr, 0, spacing) * scale; });
      take();
      if(c == u' ') skipRiders(px);
      else if(g)
      {
         const Flt x0 = snapX(mono ? px + halfSpace - g->width * halfScale : px + leftOffset);
         const Flt y1 = top + (fontTop - g->top) * scaleY;
         glyphQuad(*g, x0, y1);
         // Combining marks centred on their base; those that stack go above one another.
         const Flt refX = x0 + g->width * halfScale;
         Flt refY = y1 + g->top * scaleY;
         Bool stacked = false;
         while(chars && TextRides(current()))
         {
            const Char m = current();
            mark(px, none);
            take();
            const FontGlyph *const mg = (CharFlag(m) & CHARF_LOW_SURR) ? nullptr : font->glyph(m);
            if(!mg) continue;
            const Bool stack = CharFlag(m) & CHARF_STACK;
            if(stack && !stacked) { refY += font->paddingBottom * scaleY; stacked = true; }
            glyphQuad(*mg, refX - mg->width * halfScale, refY - mg->top * scaleY);
            if(stack) refY += mg->boxHeight * scaleY;
         }
      }
      else
      {
         Char low = 0;
         if((CharFlag(c) & CHARF_HIGH_SURR) && chars && (CharFlag(current()) & CHARF_LOW_SURR)) { low = current(); mark(px, none); take(); }
         const Flt w = font->height * scale;   // a character without a glyph takes the font's height
         const Flt x0 = mono ? px + halfSpace - w / 2 : px;
         if(!drawEmoji(c, low, Rect{{x0, top - size.y}, {x0 + w, top}}))
         {
            const UInt fb = font->charMap8[1];
            if(fb < UInt(font->glyphs.elms()))
            {
               const FontGlyph &f = font->glyphs[Int(fb)];
               const Flt fx = snapX((mono ? px + halfSpace : px + w / 2) - f.width * halfScale);
               glyphQuad(f, fx, top + (fontTop - f.top) * scaleY);
            }
         }
         skipRiders(px);
      }
      prevChar = c;
      pendingGlyph = g;
      gap = true;
   }
   flushPending();
   if(closed) px = frameEnd;                // a frame closing the line: the space after it belongs to nothing, as in the measured width
   if(mono && gap) px += space;             // the last character's cell

   if(pos == cursor && nextStart != pos) { caretFound = true; caretX = px; caretW = size.y / 2; }

   // The selection band over this line's part of the span.
   if(cursor >= 0 && selection >= 0 && lo != hi && lo < pos && hi > start)
   {
      const Flt x0 = lo <= start || !loFound ? lineX : loX;
      const Flt x1 = hi >= pos || !hiFound ? px : hiX;
      const Flt band = s.lineSpacing * size.y, yMax = top + (band - size.y) / 2;
      Vec2 low{x1, yMax - band};
      if(s.pixelAlign && D.unitPerPixel.x > 0 && D.unitPerPixel.y > 0) D.screenAlignToPixel(low);
      beforeObject();
      Rect{{x0, low.y}, {x1, yMax}}.draw(s.selectionColor, true);
      afterObject();
   }

   if(caretFound && !Keyboard.caretHidden && App.active)
   {
      Rect r;
      if(s.edit && s.edit->overwrite && selection < 0)
      {
         Flt w = mono ? std::max(caretW, space) : caretW, x0 = caretX, x1 = caretX + w;
         const Flt least = 0.2f * size.y;
         if(w < least) { const Flt d = (least - w) / 2; x0 -= d; x1 += d; w = least; }
         r = Rect{{x0, top - size.y}, {x1, top}};
      }
      else
      {
         const Flt half = size.y / 22;
         r = Rect{{caretX - half, top - size.y}, {caretX + half, top}};
      }
      beforeObject();
      const AlphaMode previous = SetAlphaMode(BlendInvert);
      r.draw(White, true);
      SetAlphaMode(previous);
      afterObject();
   }
}

void TextDrawer::drawLines(const TextStyle &s, const Rect &rect, const CMemPtr<TextLine> lines)
{
   const Int n = lines.elms();
   if(n <= 0 || !baseFont) return;
   const Flt step = size.y * s.lineSpacing;
   if(!(step > 0)) return;
   Vec2 anchor{rect.min.x + (rect.max.x - rect.min.x) * (0.5f - s.align.x / 2), 0};
   const Flt b = rect.min.y + (n - 1) * step;
   anchor.y = (rect.max.y - b) * (0.5f - s.align.y / 2) + b;
   if(s.pixelAlign && D.unitPerPixel.x > 0 && D.unitPerPixel.y > 0) D.screenAlignToPixel(anchor);

   // The lines the clip band (else the screen) can show, paddings included.
   const Rect clip = D.clipOn ? D.clipRect : Rect{{D.screenRect[0], D.screenRect[1]}, {D.screenRect[2], D.screenRect[3]}};
   const Font &f0 = *(lines[0]->font ? lines[0]->font : baseFont);
   const Flt sy = f0.height ? size.y / f0.height : 0, topY = anchor.y + size.y * (s.align.y * 0.5f + 0.5f);
   const Flt firstF = (topY + f0.paddingTop * sy - clip.max.y) / step;
   const Flt lastF = std::ceil((topY - size.y - f0.paddingBottom * sy - clip.min.y) / step);
   const Int first = firstF <= 0 ? 0 : firstF >= n ? n : Int(firstF);
   const Int last = lastF >= n - 1 ? n - 1 : lastF < 0 ? -1 : Int(lastF);
   if(last < first) return;

   begin(s);
   const TextLine &l0 = *lines[first];
   useFont(l0.font ? l0.font : baseFont);
   setColor(l0.color);
   setShadow(l0.shadow);
   for(Int i = first; i <= last; i++)
   {
      const TextLine &l = *lines[i];
      if(!SameColor(l.color, color)) { VI.flush(); setColor(l.color); }
      if(l.shadow != shadow) { VI.flush(); setShadow(l.shadow); }
      const Font *const f = l.font ? l.font : baseFont;
      if(f != font) useFont(f);
      drawLine(s, anchor.x, anchor.y - i * step, l.text8, l.text16, l.piece, l.pieces, l.chars, l.panel, l.start,
               i + 1 < n ? lines[i + 1]->start : -1);
   }
   end();
}

} // namespace TG
