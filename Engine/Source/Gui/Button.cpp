/*
 * Carries a button through a frame. update gathers mouse, Enter key and touch state into the same
 * few flags, lets the mode turn them into the on state and at most one firing, and fire then plays
 * the sound and delivers the callback. draw reads the on and lit that update left behind, picks
 * the skin panel and colour from them, and paints panel, image, text and skin image in that order.
 * save writes a single format, while load also accepts the older layouts and starts from a cleared
 * button.
 */
#include "Gui/Button.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiRecord.h"
#include "Gui/GuiSkin.h"
#include "Gui/PanelImage.h"
#include "Gui/Tabs.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Gui/Window.h"
#include "Graphics/Display/Display.h"
#include "Graphics/Image/Image.h"
#include "Graphics/Renderer/Draw2D.h"
#include "Input/InputEvent.h"
#include "Input/Keyboard.h"
#include "Input/Mouse.h"
#include "Input/Touch.h"
#include "Misc/UID.h"

#include <cstring>
#include <utility>

namespace TG {

namespace {

constexpr Byte KeyEnter = 13;

// The sub-types that click: plain and image buttons and the window's bar buttons. Tabs, slide-bar
// and list parts stay silent.
Bool SubTypeClicks(Byte subType) { return subType == 0 || subType == 1 || (subType >= 19 && subType <= 21); }

} // namespace

Button::~Button() { clearButton(); }

// Resets only what Button itself adds, so the destructor can use it without going through
// GuiObj::del; del runs both.
void Button::clearButton()
{
   text.del();
   textRich.del();
   image.clear();
   skin.clear();
   mode = BUTTON_DEFAULT; sound = true; imageColor = Color{255, 255, 255, 255};
   textAlign = 0; textSize = 1;
   pushPending = false; on = false; vertical = false; focusable = true; snapToPixel = true; funcImmediate = false;
   subType = 0; lit = 0; funcUser = nullptr; func = nullptr;
}

void Button::del()
{
   GuiObj::del();
   clearButton();
}

// A window lays its bar out again when one of its bar buttons appears or goes; a tab row dresses
// its first and last visible tab apart, so a tab coming or going re-dresses them.
void Button::relayoutParent()
{
   GuiObj *const p = parent();
   if(!p) return;
   if(p->type == GO_TABS) { static_cast<Tabs *>(p)->refreshSubTypes(); return; }
   if(p->type != GO_WINDOW) return;
   Window &w = static_cast<Window &>(*p);
   if(this == &w.buttons[0] || this == &w.buttons[1] || this == &w.buttons[2]) w.setButtons();
}
// The parent hears of it only when visible really changed, so hiding a hidden button costs no new
// layout.
void Button::hide() { const Bool was = visible; GuiObj::hide(); if(was != visible) relayoutParent(); }
void Button::show() { const Bool was = visible; GuiObj::show(); if(was != visible) relayoutParent(); }

void Button::setEnabled(Bool enabled) { setDisabled(!enabled); }

void Button::setDisabled(Bool d)
{
   if(d == disabled) return;
   if(d) {
      // A toggle's on is its value and survives being disabled; in the other modes it only mirrors
      // a press, which ends here.
      if(mode != BUTTON_TOGGLE) on = false;
      kbClear();
   }
   disabled = d;
}

void Button::fire()
{
   // A continuous button fires on every update while held, so it would restart the click each
   // time.
   if(sound && mode != BUTTON_CONTINUOUS && SubTypeClicks(subType)) GUI.playClickSound();
   if(!func) return;
   // An immediate func runs inside update or set, both of which still use the button afterwards,
   // so it must exist when func returns.
   if(funcImmediate) func(funcUser);
   else GUI.queueCall(func, funcUser);
}

Button &Button::set(Bool o, Int setMode)
{
   // Setting the value a toggle already has is no change: set(true) twice calls func once.
   if(mode != BUTTON_TOGGLE || on == o) return *this;
   on = o;
   // on is stored first, so an immediate func already reads the new state.
   if(setMode != 1) fire();
   return *this;
}

void Button::update(const GuiPC &gpc)
{
   // The request is taken before the disabled test, so a push asked for while disabled is dropped
   // rather than firing once the button is enabled again.
   const Bool pending = pushPending;
   pushPending = false;
   if(disabled || !gpc.enabled) return;
   Bool held = false, pushed = false, released = false, over = false;
   if(GUI.ms == this) {
      const Byte b = Ms.button[0];
      over = true;
      pushed = b & BS_PUSHED;
      // A plain button is held only if the press began on it; the other modes also react when an
      // already pressed mouse slides onto them.
      held = (b & BS_ON) && (mode != BUTTON_DEFAULT || GUI.msPressed == this);
      // Both ends of the click must be here: a press begun elsewhere, or dragged off before
      // release, does not count.
      released = (b & BS_RELEASED) && GUI.msPressed == this;
   }
   if(GUI.kb == this) {
      if(Keyboard.k.key == KeyEnter && (Keyboard.k.flags & KM_FIRST)) {
         Keyboard.state[KeyEnter] &= BS_ON | BS_RESERVED; // taken: nothing after this button sees the press
         Keyboard.k = KeyEntry{};
         // One key press stands for a whole click, so modes that fire on push and the one that
         // fires on release both respond to it.
         held = pushed = released = true;
      }
      if(mode == BUTTON_CONTINUOUS && Keyboard.b(KeyEnter)) held = true;
   }
   // The flags are merged over the touches, so two fingers on the button in one update still fire
   // it once.
   for(Int i = TouchList.elms() - 1; i >= 0; i--) {
      const Touch &t = TouchList[i];
      if(t.touched != this) continue;
      const Bool isOn = t.state & BS_ON;
      if(!isOn) over = true;               // a pen hovering over it
      // touched can still name this button after the finger has moved off, so the present position
      // is tested, and only where the answer matters.
      const auto hit = [&] { return GUI.test(t.pos) == this; };
      if(isOn && (mode != BUTTON_DEFAULT || hit())) held = true;
      // For a scrolling touch the push is withheld until it is released over the button, so a
      // toggle does not flip as soon as the finger lands.
      if(t.scrolling) {
         if((t.state & BS_RELEASED) && hit()) pushed = released = true;
      } else {
         if(t.state & BS_PUSHED) pushed = true;
         if((t.state & BS_RELEASED) && hit()) released = true;
      }
   }
   Bool fires = false;
   switch(mode) {
      case BUTTON_DEFAULT   : fires = released || pending; on = held; break;
      // pushed is counted beside held so that a press which is already over by this update still
      // fires once.
      case BUTTON_CONTINUOUS: fires = held || pushed || pending; on = fires; break;
      case BUTTON_TOGGLE    : fires = pushed || pending; if(fires) on = !on; break;
      case BUTTON_IMMEDIATE : fires = pushed || pending; on = pushed || held || pending; break;
      default               : break;
   }
   // Comes after the switch so that func, when called at once, sees the updated on.
   if(fires) fire();
   if(over) lit = 1;
   else {
      lit -= GUI.highlightStep;
      // Written as a negated comparison so that a NaN ends up at 0 too, not just a negative value.
      if(!(lit >= 0)) lit = 0;
   }
}

// ---------------------------------------------------------------------------------------------
// text

const ButtonSkin &ButtonTextSkin(const GuiSkin &s, Byte subType)
{
   if(subType == 1) return s.imageButtonA.button;
   if(subType == 2) return s.list.button;
   // A tab whose sub-type changes within 8 to 17 keeps its text size and padding, so its measured
   // width stays the same.
   if(subType >= 8 && subType <= 17) return s.tabs.buttons[1];
   return s.button;
}

const GuiSkin *Button::activeSkin()const { return skin ? skin.get() : GUI.skin.get(); }

Flt Button::textWidth(Flt height, Bool withPadding)const
{
   if(!text.is() && !textRich.elms()) return 0;
   const GuiSkin *const s = activeSkin();
   if(!s) return 0;
   const ButtonSkin &t = ButtonTextSkin(*s, subType);
   if(!t.textStyle) return 0;
   if(height < 0) height = rect.max.y - rect.min.y;
   // The factors multiply: height 0.1, textSize 1 and a skin text size of 0.8 give text 0.08 high.
   const Flt textHeight = height * textSize * t.textSize;
   const TextStyle &from = *t.textStyle;
   TextStyle style;                        // the skin's style at the text's height
   style.spacing = from.spacing; style.pixelAlign = from.pixelAlign; style.shadow = from.shadow; style.shade = from.shade;
   style.color = from.color; style.align = from.align; style.space = from.space; style.lineSpacing = from.lineSpacing;
   style.font = from.font ? from.font : s->font.get();
   style.size = Vec2{textHeight, textHeight};
   if(!style.font) return 0;
   TextWalker walker;
   // A local list, because GuiTextLines is shared with drawing; only the widest width is wanted
   // from the split.
   Memc<TextLine> lines;
   Flt width = 0;
   SplitTextLines(walker, lines, style, 0, false, nullptr, text.is() ? text.data() : u"", textRich.data(), textRich.elms(), &width);
   // Padding scales with the button's height, not the text's, matching the inset in draw: height
   // 0.1 and padding 0.25 add 0.05 in total.
   if(withPadding) width += 2 * t.textPadding * height;
   return width;
}

// ---------------------------------------------------------------------------------------------
// drawing

namespace {

// Multiplies two bytes as fractions of 255, with 128 added for rounding: 255 leaves the other
// value unchanged, and 128 by 128 gives 16512 / 255 = 64.
Byte MulByte(Byte a, Byte b) { return Byte((UInt(a) * b + 128) / 255); }
Color Mul(const Color &a, const Color &b) { return Color{MulByte(a.r, b.r), MulByte(a.g, b.g), MulByte(a.b, b.b), MulByte(a.a, b.a)}; }

// Parts with empty text or a null image or panel count as nothing, which lets draw skip the line
// splitting.
Bool AnyShows(const Mems<TextPart> &parts)
{
   for(Int i = 0; i < parts.elms(); i++) {
      const TextPart &p = parts[i];
      if((p.kind == TEXT_PART_TEXT && p.text().is()) || (p.kind == TEXT_PART_IMAGE && p.image()) || (p.kind == TEXT_PART_PANEL && p.panel()))
         return true;
   }
   return false;
}

// An image without height counts as square, which avoids a division by zero.
Flt Aspect(const Image &i) { return i.h > 0 ? Flt(i.w) / i.h : 1; }

Rect Fit(const Rect &r, Flt aspect)
{
   Rect out;
   FitRect(out, aspect, r, FIT_INSIDE);
   return out;
}

} // namespace

void Button::draw(const GuiPC &gpc)
{
   if(!visible) return;
   const GuiSkin *const s = activeSkin();
   if(!s) return;
   Rect r{{rect.min.x + gpc.offset.x, rect.min.y + gpc.offset.y}, {rect.max.x + gpc.offset.x, rect.max.y + gpc.offset.y}};
   const ImageButtonSkin *part = nullptr;
   const ButtonSkin &b = GuiSkinButton(*s, subType, &part);
   const Bool enabled = gpc.enabled && !disabled;
   const PanelImage *const panel = (enabled ? (on ? b.pushed : b.normal) : (on ? b.pushedDisabled : b.disabled)).get();
   const Color c = enabled ? (on ? b.pushedColor : b.normalColor) : (on ? b.pushedDisabledColor : b.disabledColor);

   // A panel may paint beyond the button's rectangle, so the clip test uses the panel's extent;
   // otherwise its border would vanish while still partly in view.
   Rect extent = r;
   if(panel) panel->extendedRect(r, extent);
   if(extent.min.x > gpc.clip.max.x || extent.max.x < gpc.clip.min.x || extent.min.y > gpc.clip.max.y || extent.max.y < gpc.clip.min.y) return;
   D.clip(&gpc.clip);
   if(snapToPixel) {                       // moved, not resized: its left-top corner on the pixel grid
      // y grows upwards, so the top is max.y. Both corners move by the same amount, which keeps
      // the size exact.
      const Vec2 corner{r.min.x, r.max.y}, snapped = D.screenAlignToPixel(corner);
      const Vec2 d{snapped.x - corner.x, snapped.y - corner.y};
      r = Rect{{r.min.x + d.x, r.min.y + d.y}, {r.max.x + d.x, r.max.y + d.y}};
   }
   const Color &hl = s->colors[2];         // the highlight, added by the light
   // Scales a highlight channel by lit and clamps before the cast: 40 at lit 0.5 gives 20.5,
   // stored as 20.
   const auto lightened = [&](Byte v) { const Flt x = v * lit + 0.5f; return Byte(x <= 0 ? 0 : x >= 255 ? 255 : Int(x)); };
   const Color h{lightened(hl.r), lightened(hl.g), lightened(hl.b), 0};

   const ButtonSkin &t = ButtonTextSkin(*s, subType);
   const Bool hasText = text.is() || textRich.elms();
   const Flt height = rect.max.y - rect.min.y, textHeight = height * textSize * t.textSize;
   Rect textRect = r;
   if(hasText && t.textStyle) { const Flt pad = height * t.textPadding; textRect.min.x += pad; textRect.max.x -= pad; }

   if(panel) { if(vertical) panel->drawVertical(c, h, r); else panel->draw(c, h, r); }
   if(const Image *const img = image.image()) {
      Rect ir = r;
      // With a panel and text the image is an icon at the left of the text area, at full height;
      // with a panel alone it is fitted inside, and without a panel it is stretched over the
      // button.
      if(panel && hasText) {
         const Flt th = textRect.max.y - textRect.min.y;
         ir = Rect{{textRect.min.x, textRect.min.y}, {textRect.min.x + th * Aspect(*img), textRect.max.y}};
      } else if(panel) ir = Fit(r, Aspect(*img));
      DrawImageColor(*img, Mul(c, imageColor), h, ir);
   }
   if(hasText && t.textStyle) {
      const TextStyle &from = *t.textStyle;
      TextStyle style;
      style.spacing = from.spacing; style.pixelAlign = from.pixelAlign; style.shadow = from.shadow; style.shade = from.shade;
      style.imageColor = from.imageColor; style.selectionColor = from.selectionColor; style.space = from.space;
      style.lineSpacing = from.lineSpacing; style.edit = from.edit; style.font = from.font;
      // The text takes the state's colour as well, so it changes with the panel when pushed or
      // disabled.
      style.color = Mul(from.color, c);
      style.align = Vec2{textAlign, from.align.y};
      style.size = Vec2{textHeight, textHeight};
      // An edited text may be empty and still need its cursor or selection drawn.
      const Bool caret = style.edit && (style.edit->cursor >= 0 || style.edit->selection >= 0);
      if(text.is() || AnyShows(textRich) || caret) {
         TextDrawer drawer;
         SplitTextLines(drawer, GuiTextLines, style, textRect.max.x - textRect.min.x, false, nullptr, text.is() ? text.data() : u"",
                        textRich.data(), textRich.elms());
         if(GuiTextLines.elms()) drawer.drawLines(style, textRect, GuiTextLines);
      }
   }
   if(part && part->image) {
      const Image &img = *part->image.image();
      const Color xc = Mul(part->imageColor, c);
      const Flt w = r.max.x - r.min.x, rh = r.max.y - r.min.y;
      if(vertical) {
         // Turned a quarter, the image's proportions swap. For sub-type 1 the band lies along the
         // top: width 0.1 and aspect 0.5 make it 0.05 high.
         const Rect band = subType == 1 ? Rect{{r.min.x, r.max.y - w * Aspect(img)}, {r.max.x, r.max.y}} : Fit(r, 1 / Aspect(img));
         DrawImageRotatedColor(img, xc, band);
      } else {
         Rect band;
         if(subType == 1) {
            const Flt bw = rh * Aspect(img);
            // The band sits at the right edge; on a button narrower than the band it is centred
            // and sticks out on both sides, so 0 to 0.1 with a band of 0.2 gives -0.05 to 0.15.
            band = w >= bw ? Rect{{r.max.x - bw, r.min.y}, {r.max.x, r.max.y}}
                           : Rect{{(r.min.x + r.max.x - bw) / 2, r.min.y}, {(r.min.x + r.max.x + bw) / 2, r.max.y}};
         } else band = Fit(r, Aspect(img));
         DrawImageColor(img, xc, Color{0, 0, 0, 0}, band);
      }
   }
   if(GUI.kb == this && GUI.drawKbHighlight) GUI.drawKbHighlight(*this, r, s);
}

// ---------------------------------------------------------------------------------------------
// record

namespace {

CChar *PathOrNull(const Str &path) { return path.is() ? path.data() : nullptr; }

// Copied bytewise because the floats in the record sit at unaligned offsets.
Flt FltAt(const Byte *b) { Flt v; std::memcpy(&v, b, 4); return v; }

} // namespace

// The byte order here must match the version 8 branch of load. subType, vertical, snapToPixel,
// funcImmediate and the callback are not written, so their owner sets them again after a load.
Bool Button::save(File &f)const
{
   if(!GuiObj::save(f)) return false;
   Byte head[17];
   head[0] = 8;
   head[1] = mode;
   head[2] = sound;
   head[3] = imageColor.r; head[4] = imageColor.g; head[5] = imageColor.b; head[6] = imageColor.a;
   std::memcpy(head + 7, &textAlign, 4);   // little-endian host
   std::memcpy(head + 11, &textSize, 4);
   head[15] = on;
   head[16] = focusable;
   f.put(head, 17);
   f.putStr(text);
   PutTextParts(f, textRich);
   // A missing image or skin is written as an empty id, so load can count on two ids being there.
   f.putID16(image ? ImageCache.id(image.elm()) : UID{});
   f.putID16(skin ? GuiSkinCache.id(skin.get()) : UID{});
   return f.ok();
}

Bool Button::load(File &f, const Str &path)
{
   // Clearing first gives the fields that an older version lacks their defaults.
   del();
   Bool good = GuiObj::load(f);
   const UInt version = good ? f.getVarUInt() : 0;
   good = good && f.ok() && version <= 8;
   if(good) {
      Byte b[32];
      if(version >= 5) {
         // mode, (sound from 6), imageColor, textAlign, textSize, on, focusable
         const Int o = version >= 6 ? 2 : 1; // where imageColor starts
         // Version 5 has no sound byte, so it takes 15 bytes with the colour at 1; later versions
         // take 16 with the colour at 2.
         f.getZeroFill(b, o + 14);
         mode = b[0];
         if(version >= 6) sound = b[1] != 0;
         imageColor = Color{b[o], b[o + 1], b[o + 2], b[o + 3]};
         textAlign  = FltAt(b + o + 4);
         textSize   = FltAt(b + o + 8);
         on         = b[o + 12] != 0;
         focusable  = b[o + 13] != 0;
         if(version >= 7) f.getStr(text); else f.getStrLegacy(text);
         if(version == 8) good = GetTextParts(f, textRich, path);
         if(good) {
            if(version >= 6) {
               const UID imageId = f.getID16();
               // An id is looked up only if it was read whole.
               if(f.ok()) image.require(imageId, PathOrNull(path));
               const UID skinId = f.getID16();
               if(f.ok()) skin.requireId(skinId, PathOrNull(path));
            } else {
               Str use;
               Bool withFolder = false;
               const Str imageName = f.getResourceName();
               // Stored names may not be full paths or climb out of the data. withFolder tells
               // whether use is still relative to path or has already been joined with it.
               if(f.ok() && imageName.is() && GuiSafeFileName(imageName, path, use, withFolder))
                  image.requireName(use.data(), withFolder ? PathOrNull(path) : nullptr);
               const Str skinName = f.getResourceName();
               if(f.ok() && skinName.is() && GuiSafeFileName(skinName, path, use, withFolder))
                  skin.require(use.data(), withFolder ? PathOrNull(path) : nullptr);
            }
         }
      } else {
         if(version == 0) {
            f.getZeroFill(b, 32);           // a fixed text field, up to its first zero
            Int n = 0;
            while(n < 32 && b[n]) n++;
            for(Int i = 0; i < n; i++) text += Char(b[i]);
         }
         // mode, -, focusable, -, imageColor, textAlign, (textSize from 4), -, on
         const Int n = version == 4 ? 21 : 17;
         // on is the last byte of the block: b[20] in version 4, which has the extra textSize, and
         // b[16] before that.
         f.getZeroFill(b, n);
         mode       = b[0];
         focusable  = b[2] != 0;
         imageColor = Color{b[4], b[5], b[6], b[7]};
         textAlign  = FltAt(b + 8);
         textSize   = version == 4 ? FltAt(b + 12) : 1.0f;
         on         = b[n - 1] != 0;
         if(version <= 1) std::swap(imageColor.r, imageColor.b); // these stored blue first
         switch(version) {
            // The strings read without a target are no longer used, but must be consumed so that
            // the file stands at the end of this record.
            case 4: case 3: f.getStrFixedCount(text); f.getStrFixedCount(); f.getStrFixedCount(); break;
            case 2        : f.getStrFixedCount(text); f.getStrFixedCount(); break;
            case 1        : text = f.getStrRaw(); f.getStrRaw(); break;
            default       : f.getStr8Raw(); break;
         }
      }
   }
   // A rejected record leaves a default button, not a half-filled one.
   if(!good) { del(); return false; }
   type = GO_BUTTON;
   subType = 0;
   return f.ok();
}

} // namespace TG
