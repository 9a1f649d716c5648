/*
 * Draws a static label and reads and writes its record. Drawing resolves a style, splits the text
 * into lines and hands those to a TextDrawer, all within one call. Saving writes one layout, while
 * loading branches on the stored version and ends either with a complete label or with a cleared
 * one. The order of reads in each branch is the file format, so a changed field needs a new
 * version.
 */
#include "Gui/Text.h"

#include "File/Caches.h"
#include "File/File.h"
#include "Graphics/Display/Display.h"
#include "Gui/Font.h"
#include "Gui/GUI.h"
#include "Gui/GuiRecord.h"
#include "Gui/GuiSkin.h"
#include "Gui/TextDrawer.h"
#include "Gui/TextLine.h"
#include "Misc/UID.h"

namespace TG {

// Resets only what Text adds to GuiObj; del() clears the base part afterwards.
void Text::clearText()
{
   text.del();
   textRich.del();
   textStyle.clear();
   skin.clear();
   wrap = false;
}

void Text::del()
{
   clearText();
   GuiObj::del();
}

// The label's own skin is final: if it has no text style the result is null, without a second try
// at the manager's skin, and draw() then shows nothing.
const TextStyle *Text::activeStyle()const
{
   if(textStyle) return textStyle.get();
   const GuiSkin *const s = skin ? skin.get() : GUI.skin.get();
   return s ? s->text.get() : nullptr;
}

namespace {

// Whether a piece would show anything: characters, or an image or a panel image.
Bool Shows(const Mems<TextPart> &parts)
{
   // Colour, shadow and font pieces only change state, so a list of nothing else counts as empty.
   for(Int i = 0; i < parts.elms(); i++) {
      const TextPart &p = parts[i];
      if(p.kind == TEXT_PART_TEXT && p.text().is()) return true;
      if(p.kind == TEXT_PART_IMAGE && p.image()) return true;
      if(p.kind == TEXT_PART_PANEL && p.panel()) return true;
   }
   return false;
}

} // namespace

void Text::draw(const GuiPC &gpc)
{
   if(!visible || (!text.is() && !textRich.elms())) return;
   const TextStyle *const style = activeStyle();
   if(!style) return;
   const Rect r{{rect.min.x + gpc.offset.x, rect.min.y + gpc.offset.y}, {rect.max.x + gpc.offset.x, rect.max.y + gpc.offset.y}};
   // Set before drawing because drawLines() reads the clip rectangle to choose which lines to
   // walk.
   D.clip(&gpc.clip);
   const Bool caret = style->edit && (style->edit->cursor >= 0 || style->edit->selection >= 0);
   // A caret or selection keeps rich text without visible pieces going, since the caret still has
   // to be drawn.
   if(!text.is() && !Shows(textRich) && !caret) return;
   TextDrawer drawer;
   SplitTextLines(drawer, GuiTextLines, *style, r.max.x - r.min.x, wrap, nullptr, text.is() ? text.data() : u"", textRich.data(),
                  textRich.elms());
   if(GuiTextLines.elms()) drawer.drawLines(*style, r, GuiTextLines);
}

// ---------------------------------------------------------------------------------------------
// record

Bool Text::save(File &f)const
{
   if(!GuiObj::save(f)) return false;
   f.putVarUInt(7);
   f.putByte(wrap);
   f.putStr(text);
   PutTextParts(f, textRich);
   f.putID16(textStyle ? TextStyleCache.id(textStyle.get()) : UID{});
   f.putID16(skin ? GuiSkinCache.id(skin.get()) : UID{});
   return f.ok();
}

namespace {

// Records older versions carried and later ones dropped: the count is checked against the bytes
// left, and they go in one step.
Bool SkipRecords(File &f, UInt count, Int size)
{
   // Widened before multiplying, so a huge count cannot wrap round to a small size: 1000 records
   // of 12 bytes need 12000 bytes left, or the position stays put.
   if(!f.ok() || Long(count) * size > f.left()) return false;
   return f.setPos(f.pos() + Long(count) * size);
}

// A style or skin named in the record reaches its cache only when the name stays inside the data.
template<typename P> void RequireName(P &ptr, const Str &name, const Str &path)
{
   Str use;
   Bool withFolder = false;
   if(!name.is() || !GuiSafeFileName(name, path, use, withFolder)) return;
   CChar *const folder = withFolder ? GuiPathOrNull(path) : nullptr;
   if constexpr(requires { ptr.requireName(use.data(), folder); }) ptr.requireName(use.data(), folder);
   else ptr.require(use.data(), folder);
}

} // namespace

Bool Text::load(File &f, const Str &path)
{
   // Fields that a version lacks keep these defaults, such as wrap in versions 0 and 1.
   del();
   Bool good = GuiObj::load(f);
   const UInt version = good ? f.getVarUInt() : 0;
   good = good && f.ok() && version <= 7;
   if(good) {
      if(version >= 2) wrap = f.getByte() != 0;
      switch(version) {
         case 7: case 6: {
            f.getStr(text);
            if(version == 7) good = GetTextParts(f, textRich, path);
            // Leaves the switch with good false, so the check at the end clears the label.
            if(!good) break;
            const UID styleId = f.getID16();
            if(f.ok()) textStyle.requireId(styleId, GuiPathOrNull(path));
            const UID skinId = f.getID16();
            if(f.ok()) skin.requireId(skinId, GuiPathOrNull(path));
            if(version == 6) good = SkipRecords(f, f.getVarUInt(), 12);
         } break;
         case 5: {
            f.getStrLegacy(text);
            const Str styleName = f.getResourceName(), skinName = f.getResourceName();
            if(f.ok()) { RequireName(textStyle, styleName, path); RequireName(skin, skinName, path); }
            good = SkipRecords(f, f.getVarUInt(), 12);
         } break;
         case 4: case 3: case 2: {
            f.getStrFixedCount(text);
            const Str styleName = f.getStrFixedCount();
            // Read only to move past a stored string.
            f.getStrFixedCount();
            if(f.ok()) RequireName(textStyle, styleName, path);
            // Version 2 ends before this count; two version 3 records skip 34 bytes.
            if(version >= 3) good = SkipRecords(f, f.getUInt(), version == 4 ? 12 : 17);
         } break;
         case 1: {
            text = f.getStrRaw();
            const Str styleName = f.getStrRaw();
            f.getStrRaw();
            if(f.ok()) RequireName(textStyle, styleName, path);
         } break;
         // Only version 0 gets here, as versions above 7 were refused earlier.
         default: {
            text = Str(f.getStr8Raw());
            const Str styleName(f.getStr8Raw());
            f.getStr8Raw();
            if(f.ok()) RequireName(textStyle, styleName, path);
         } break;
      }
   }
   // Also catches reads that ran short in branches that never touch good.
   if(!good || !f.ok()) { del(); return false; }
   type = GO_TEXT;
   return true;
}

} // namespace TG
