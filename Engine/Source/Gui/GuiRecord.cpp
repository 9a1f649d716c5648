#include "Gui/GuiRecord.h"

#include "File/File.h"
#include "Gui/Font.h"
#include "Gui/PanelImage.h"
#include "Misc/UID.h"

namespace TG {

namespace {
CChar *PathOrNull(const Str &path) { return GuiPathOrNull(path); }
}

// Every piece a kind byte and its payload; counted kinds by the id of their cache element.
void PutTextParts(File &f, const Mems<TextPart> &parts)
{
   f.putVarUInt(0);
   f.putVarUInt(UInt(parts.elms()));
   for(Int i = 0; i < parts.elms(); i++) {
      const TextPart &p = parts[i];
      f.putByte(p.kind);
      switch(p.kind) {
         case TEXT_PART_TEXT  : f.putStr(p.text()); break;
         case TEXT_PART_IMAGE : f.putID16(p.image() ? ImageCache.id(p.image().elm()) : UID{}); break;
         case TEXT_PART_FONT  : f.putID16(p.font() ? FontCache.id(p.font().get()) : UID{}); break;
         case TEXT_PART_PANEL : f.putID16(p.panel() ? PanelImageCache.id(p.panel().get()) : UID{}); break;
         case TEXT_PART_COLOR : { const Color &c = p.color(); const Byte b[4] = {c.r, c.g, c.b, c.a}; f.put(b, 4); } break;
         case TEXT_PART_SHADOW: f.putByte(p.shadow()); break;
         default              : break;
      }
   }
}

// False for a record version other than 0, a kind of 9 or more, or a count the bytes left cannot
// hold (every piece takes at least its kind byte).
Bool GetTextParts(File &f, Mems<TextPart> &parts, const Str &path)
{
   parts.del();
   if(f.getVarUInt() != 0 || !f.ok()) return false;
   const UInt count = f.getVarUInt();
   if(!f.ok() || Long(count) > f.left()) return false;
   parts.setNum(Int(count));
   for(Int i = 0; i < parts.elms(); i++) {
      const Byte kind = f.getByte();
      if(!f.ok() || kind >= 9) return false;
      TextPart &p = parts[i];
      p.setKind(kind);
      switch(kind) {
         case TEXT_PART_TEXT  : f.getStr(p.text()); break;
         case TEXT_PART_IMAGE : { const UID id = f.getID16(); if(f.ok()) p.image().require(id, PathOrNull(path)); } break;
         case TEXT_PART_FONT  : { const UID id = f.getID16(); if(f.ok()) p.font().require(id, PathOrNull(path)); } break;
         case TEXT_PART_PANEL : { const UID id = f.getID16(); if(f.ok()) p.panel().require(id, PathOrNull(path)); } break;
         case TEXT_PART_COLOR : { Byte b[4]; f.getZeroFill(b, 4); p.color() = Color{b[0], b[1], b[2], b[3]}; } break;
         case TEXT_PART_SHADOW: p.shadow() = f.getByte(); break;
         default              : break;
      }
      if(!f.ok()) return false;
   }
   return true;
}

} // namespace TG
