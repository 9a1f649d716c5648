/*
 * Turns plain GUI records into byte buffers laid out for a chosen format version, so the same
 * fields can be written in older and newer layouts. The builders write into an in-memory File,
 * where the order of the put calls is itself the layout, and return the result through Take. Small
 * helpers write floats, ids and the string encodings that change between versions. Composite
 * elements nest: Window and Tabs append whole Button buffers, and a Button starts with an Object
 * buffer. Several element counts can be overridden separately from the elements that follow them.
 */
#include "GuiData.h"

#include "File/File.h"
#include "Graphics/Image/Image.h"
#include "Misc/Str.h"
#include "Misc/UID.h"

#include <cstring>
#include <utility>

namespace TG::GuiData {

namespace {

// Copies the whole File into a byte vector. Writing leaves the position at the end, so it has to
// go back to 0 before the read; an empty file skips the read and gives an empty vector.
Bytes Take(File &f)
{
   Bytes out(size_t(f.size()));
   f.setPos(0);
   if(!out.empty()) f.get(out.data(), Int(out.size()));
   return out;
}

// Starts a buffer that carries a header: exactly four magic bytes, without the string's
// terminator, then the version as a variable-length integer. It must run before any other write to
// the File.
void Begin(File &f, const char *magic, const std::uint32_t version)
{
   f.writeMemBlocks(65536);
   f.put(magic, 4);
   f.putVarUInt(version);
}

// Writes the bit pattern of the float rather than a converted number, so 1.0f goes out as
// 0x3F800000 and negative zero or NaN keep their bits.
void PutFloat(File &f, const float v)
{
   UInt bits;
   std::memcpy(&bits, &v, 4);
   f.putUInt(bits);
}

// No element count is written, so the array size N is part of the layout and changing it in a
// record shifts everything after it.
template<size_t N> void PutFloats(File &f, const std::array<float, N> &v) { for(float x : v) PutFloat(f, x); }

// Converts unit by unit without decoding UTF-16, so a surrogate pair is appended as two separate
// units.
Str ToStr(const std::u16string &s)
{
   Str out;
   for(char16_t c : s) out += Char(c);
   return out;
}

// The older length: a positive count of bytes stored with the sign bit as count - 1, a count of
// UTF-16 units as a plain positive number, which putVarInt writes from the negated stored length.
void PutStrLegacy(File &f, const std::u16string &name)
{
   // One unit above 255 makes the whole string wide, since the width is chosen per string and not
   // per character.
   bool wide = false;
   for(char16_t c : name) wide |= c > 255;
   const Int length = Int(name.size());
   // A narrow "abc" passes -3 and is followed by 3 bytes; a two-unit string with one unit above
   // 255 passes 2 and is followed by 4 bytes. An empty name passes 0 and writes no units.
   f.putVarInt(wide ? length : -length);
   for(char16_t c : name)
   {
      // The low byte goes first, and in the narrow case it is the whole character.
      f.putByte(Byte(c));
      if(wide) f.putByte(Byte(c >> 8));
   }
}

// Picks the name encoding shared by AtlasName and ImageAtlas, so both must be given the same
// version for their names to be stored alike.
void PutName(File &f, const std::uint32_t version, const std::u16string &name)
{
   if(version >= 2)      f.putStr(ToStr(name));
   else if(version == 1) PutStrLegacy(f, name);
   else                  f.putStrFixedCount(ToStr(name));
}

} // namespace

Bytes PanelImage(const std::uint32_t version, const PanelImageFields &p, const Bytes &image)
{
   File f;
   Begin(f, "PIMG", version);
   f.putByte(p.uniformColumns).putByte(p.extend).putByte(p.extendRelativeX).putByte(p.extendRelativeY);
   PutFloats(f, p.borders);
   PutFloat(f, p.top);
   PutFloat(f, p.bottom);
   PutFloats(f, p.texColumns);
   PutFloat(f, p.texTop);
   PutFloat(f, p.texBottom);
   PutFloats(f, p.minSize);
   PutFloats(f, p.extendSize);
   PutFloats(f, p.reserved);
   // Version 0 goes straight from the reserved floats to the image bytes.
   if(version >= 1) PutFloats(f, p.innerPadding);
   // The image is appended without a length, so it has to stay the last thing written.
   f.put(image.data(), Int(image.size()));
   return Take(f);
}

// Writes the bare name with no magic or version, so whoever reads the bytes must already know
// which version was used.
Bytes AtlasName(const std::uint32_t version, const std::u16string &name)
{
   File f;
   f.writeMemBlocks(256);
   PutName(f, version, name);
   return Take(f);
}

// Writes the part table, then the image count, then the images back to back with no lengths
// between them. A negative imageCount stores the real number of images; any other value replaces
// only the stored number, so 5 with two images writes a count of 5 and then two images.
Bytes ImageAtlas(const std::uint32_t version, const std::vector<AtlasPart> &parts, const std::vector<Bytes> &images,
                 const long long imageCount)
{
   File f;
   Begin(f, "IMGA", version);
   f.putVarUInt(UInt(parts.size()));
   for(const AtlasPart &p : parts)
   {
      f.putByte(p.index);
      if(version >= 1) f.putByte(p.flag);
      for(std::uint32_t v : p.area) f.putUInt(v);
      for(const auto &pair : p.extra) f.putUInt(pair[0]).putUInt(pair[1]);
      PutName(f, version, p.name);
   }
   const UInt count = imageCount >= 0 ? UInt(imageCount) : UInt(images.size());
   if(version == 0) f.putUInt(count);
   else             f.putVarUInt(count);
   for(const Bytes &b : images) f.put(b.data(), Int(b.size()));
   return Take(f);
}

Bytes Font(const std::uint32_t version, const FontFields &p)
{
   File f;
   Begin(f, "FONT", version);
   // From version 4 the paddings run left, top, right, bottom. Earlier versions put left and right
   // together after the height, add top and bottom from version 1, and have the sub-pixel byte
   // only from version 2.
   if(version >= 4) f.putByte(p.subPixel).putByte(p.height).putByte(p.paddingLeft).putByte(p.paddingTop).putByte(p.paddingRight).putByte(p.paddingBottom);
   else
   {
      if(version >= 2) f.putByte(p.subPixel);
      f.putByte(p.height).putByte(p.paddingLeft).putByte(p.paddingRight);
      if(version >= 1) f.putByte(p.paddingTop).putByte(p.paddingBottom);
   }
   // As with the atlas, a non-negative count overrides only the stored number; the loops below
   // still write every sheet and glyph in the vectors.
   const UInt sheets = p.sheetCount >= 0 ? UInt(p.sheetCount) : UInt(p.sheets.size());
   const UInt glyphs = p.glyphCount >= 0 ? UInt(p.glyphCount) : UInt(p.glyphs.size());
   // Glyphs and sheets are lambdas because their order in the file depends on the version, while
   // both counts keep their place.
   const auto putGlyphs = [&]() {
      if(version >= 3) f.putVarUInt(glyphs);
      else             f.putUInt(glyphs);
      for(const FontGlyphRec &g : p.glyphs)
      {
         f.putByte(Byte(g.chr)).putByte(Byte(g.chr >> 8)).putByte(g.sheet);
         if(version >= 5)
         {
            f.putByte(g.top).putByte(g.width).putByte(g.height).putByte(g.boxWidth).putByte(g.boxHeight);
            // Version 5 stores all left values and then all right values; the older layout below
            // interleaves them as left 0, right 0, left 1, right 1 and so on.
            for(std::uint8_t v : g.left)  f.putByte(v);
            for(std::uint8_t v : g.right) f.putByte(v);
         }
         else
         {
            if(version >= 3) f.putByte(g.top).putByte(g.width).putByte(g.height);
            else             f.putByte(g.width);
            for(int k = 0; k < 8; k++) f.putByte(g.left[size_t(k)]).putByte(g.right[size_t(k)]);
            // Versions 3 and 4 have two more bytes after the eight pairs; no record field feeds
            // them, so zeros keep the texture floats at the right offset.
            if(version >= 3) f.putByte(0).putByte(0);
         }
         PutFloats(f, g.tex);
      }
   };
   const auto putSheets = [&]() {
      for(const Bytes &s : p.sheets)
      {
         // From version 5 the first four bytes of a sheet are left out, so a 10-byte sheet writes
         // 6. A sheet shorter than four bytes is written whole, which also keeps the subtraction
         // from wrapping.
         const size_t skip = version >= 5 && s.size() >= 4 ? 4 : 0;
         f.put(s.data() + skip, Int(s.size() - skip));
      }
   };
   if(version >= 3) f.putVarUInt(sheets);
   else             f.putUInt(sheets);
   // The sheet count is already written, so version 5 puts the sheet data right after it, while
   // older versions place the glyph count and glyphs in between.
   if(version >= 5) { putSheets(); putGlyphs(); }
   else             { putGlyphs(); putSheets(); }
   return Take(f);
}

Bytes TextStyle(const std::uint32_t version, const TextStyleFields &p)
{
   File f;
   Begin(f, "TXDS", version);
   f.putByte(p.spacing).putByte(p.shadow);
   const auto &c = p.color;
   if(version >= 3)
   {
      f.putByte(p.shade).putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
      // Only version 4 has the selection colour; version 3 and those above 4 go straight on to the
      // alignment.
      if(version == 4) for(std::uint8_t v : p.selectionColor) f.putByte(v);
   }
   else
   {
      // Version 0 stores 0 in place of the shade, and a zero byte follows the shade slot in all
      // versions below 3.
      f.putByte(version == 0 ? 0 : p.shade).putByte(0);
      // Version 2 stores the channels in record order, while versions 0 and 1 swap the first and
      // third: 1, 2, 3, 4 is written as 3, 2, 1, 4.
      if(version == 2) f.putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
      else             f.putByte(c[2]).putByte(c[1]).putByte(c[0]).putByte(c[3]);
   }
   PutFloats(f, p.align);
   PutFloats(f, p.size);
   PutFloat(f, p.space);
   PutFloat(f, p.lineSpacing);
   const Str name = ToStr(p.font);
   if(version == 0)
   {
      // The length leaves out the terminator, and only the low byte of each unit is kept, so
      // version 0 can hold characters up to 255.
      f.putUInt(UInt(p.font.size()));
      for(char16_t u : p.font) f.putByte(Byte(u));
      f.putByte(0);                        // the stored terminator
   }
   else if(version < 4) f.putStrFixedCount(name);
   else                 f.putResourceName(name.data());
   return Take(f);
}

// Writes the settings in one of four version-dependent layouts, then one image reference per slot.
// Each branch also fills the slot order, so a change to a branch's references must be made in its
// order list.
Bytes Panel(const std::uint32_t version, const PanelFields &p)
{
   File f;
   Begin(f, "GSTL", version);
   // Versions up to 2 store the first and third channels swapped; this lambda keeps that rule in
   // one place for every branch.
   const auto color = [&](const std::array<std::uint8_t, 4> &c) {
      if(version <= 2) f.putByte(c[2]).putByte(c[1]).putByte(c[0]).putByte(c[3]);
      else             f.putByte(c[0]).putByte(c[1]).putByte(c[2]).putByte(c[3]);
   };
   const auto vec2 = [&](const float x, const float y) { PutFloat(f, x); PutFloat(f, y); };
   const auto unused = [&](const int n) { for(int i = 0; i < n; i++) f.putByte(0); };
   // Versions 2 to 6 store the centre of the corner, while the record holds its edge. Half the
   // height is added on both axes, so offset 10 with height 8 is written as 14.
   const auto cornerCentre = [&]() { vec2(p.topCornerOffset[0] + p.topCornerHeight / 2, p.topCornerOffset[1] + p.topCornerHeight / 2); };
   std::vector<PanelSlot> order;
   if(version >= 7)
   {
      f.putByte(p.centerStretch).putByte(p.shadowShifted).putByte(p.shadowOpacity);
      if(version >= 8) f.putByte(p.imageMode);
      for(const auto *c : {&p.centerColor, &p.barColor, &p.borderColor, &p.imageColor, &p.blurColor}) color(*c);
      // Version 7 and later store the offsets and border size exactly as the record holds them,
      // without the centring and negation used in the branches for versions 2 to 6.
      for(float v : {p.shadowSize, p.shadowOffset, p.centerScale, p.barHeight, p.borderSize, p.imageMinScale, p.topHeight,
                     p.bottomHeight, p.sideWidth, p.topCornerHeight, p.bottomCornerHeight, p.topOffset, p.bottomOffset}) PutFloat(f, v);
      PutFloats(f, p.sideOffset); PutFloats(f, p.topCornerOffset); PutFloats(f, p.bottomCornerOffset);
      order = {PANEL_CENTER, PANEL_BAR, PANEL_BORDER, PANEL_TOP, PANEL_BOTTOM, PANEL_SIDE, PANEL_TOP_CORNER, PANEL_BOTTOM_CORNER, PANEL_IMAGE};
   }
   else if(version >= 5)
   {
      f.putByte(p.centerStretch).putByte(p.barFromTop).putByte(p.shadowShifted).putByte(p.shadowOpacity);
      for(const auto *c : {&p.centerColor, &p.borderColor, &p.imageColor, &p.blurColor}) color(*c);
      // The border size changes sign in versions 2 to 6, so a record value of 2 is stored as -2.
      for(float v : {p.shadowSize, p.shadowOffset, -p.borderSize, p.centerScale, p.topHeight, p.bottomHeight, p.sideWidth,
                     p.topCornerHeight, p.bottomCornerHeight}) PutFloat(f, v);
      // The top edge moves down to its centre and the bottom edge moves up to its centre. With
      // height 4, a top offset of 10 becomes 12 and a bottom offset of 10 becomes 8.
      PutFloat(f, p.topOffset + p.topHeight / 2);
      PutFloat(f, p.bottomOffset - p.bottomHeight / 2);
      // Only x is shifted to the middle of the side; y is stored as it is.
      vec2(p.sideOffset[0] + p.sideWidth / 2, p.sideOffset[1]);
      cornerCentre();
      // The bottom corner adds half its height on x but subtracts it on y, because its vertical
      // offset is measured from the other edge.
      vec2(p.bottomCornerOffset[0] + p.bottomCornerHeight / 2, p.bottomCornerOffset[1] - p.bottomCornerHeight / 2);
      order = {PANEL_CENTER, PANEL_BORDER, PANEL_TOP, PANEL_BOTTOM, PANEL_SIDE, PANEL_TOP_CORNER, PANEL_BOTTOM_CORNER, PANEL_IMAGE};
   }
   else if(version >= 2)
   {
      f.putByte(p.centerStretch).putByte(p.shadowOpacity);
      for(const auto *c : {&p.centerColor, &p.borderColor, &p.blurColor}) color(*c);
      for(float v : {p.shadowFactor, p.shadowSize, -p.borderSize, p.centerScale, p.topCornerHeight, p.topHeight}) PutFloat(f, v);
      if(version == 4)
      {
         PutFloat(f, p.bottomHeight); PutFloat(f, p.sideWidth);
         cornerCentre();
         // Zero filler holds the place of four bytes that no record field supplies; without it the
         // floats that follow would be misplaced.
         unused(4);
         PutFloat(f, p.topOffset + p.topHeight / 2);
         unused(4);
         PutFloat(f, p.bottomOffset - p.bottomHeight / 2);
         vec2(p.sideOffset[0] + p.sideWidth / 2, p.sideOffset[1]);
         // The top comes before the centre here, unlike in versions 5 and up, so the order lists
         // can't be shared between branches.
         order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER, PANEL_BOTTOM, PANEL_SIDE};
      }
      else
      {
         cornerCentre();
         unused(4);
         PutFloat(f, p.topOffset + p.topHeight / 2);
         order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER};
      }
   }
   else
   {
      // The opacity comes before the stretch flag here, the reverse of versions 2 to 4.
      f.putByte(p.shadowOpacity).putByte(p.centerStretch);
      unused(2);
      color(p.centerColor); color(p.borderColor);
      if(version == 1) color(p.blurColor);
      for(float v : {p.centerScale, p.size, p.shadowSize, p.shadowFactor}) PutFloat(f, v);
      order = {PANEL_TOP, PANEL_CENTER, PANEL_BORDER, PANEL_TOP_CORNER};
   }
   // The references carry no slot number, so their position in the order list is the only thing
   // that ties each one to its slot.
   for(const PanelSlot s : order)
   {
      const std::u16string &name = p.names[size_t(s)];
      if(version >= 6)
      {
         // From version 6 the slot's 16-byte id replaces its name, so the names are ignored there
         // and the ids are ignored in earlier versions.
         UID id;
         std::memcpy(id.b, p.ids[size_t(s)].data(), 16);
         f.putID16(id);
      }
      else if(version == 5) f.putResourceName(ToStr(name).data());
      else if(version == 4) PutStrLegacy(f, name);
      else if(version >= 2) f.putStrFixedCount(ToStr(name));
      else
      {
         f.putUInt(UInt(name.size()));
         for(char16_t u : name) f.putByte(Byte(u));
         f.putByte(0);                     // the stored terminator
      }
   }
   return Take(f);
}

// Builds an RGBA image by calling pixel for each texel of every mip level, then saves it. Returns
// an empty buffer if creating, locking or saving fails.
Bytes Image(const int w, const int h, const PixelFunc pixel, const int mips)
{
   TG::Image image;
   if(!image.createEx(w, h, 1, IMAGE_R8G8B8A8, IMAGE_MEMORY, mips, 1, nullptr, 0)) return {};
   // The loop follows the mip count of the created image and not the argument. The coordinates
   // passed to pixel belong to the locked level, so for an 8 x 8 image level 1 asks for 0 to 3
   // only.
   for(int mip = 0; mip < image.mips; mip++)
   {
      if(!image.lock(LOCK_WRITE, mip)) return {};
      for(int y = 0; y < image.lockH; y++)
         for(int x = 0; x < image.lockW; x++)
         {
            const std::array<std::uint8_t, 4> c = pixel(x, y);
            // The first channel lands in the lowest byte: 1, 2, 3, 4 packs to 0x04030201.
            image.setPixel(x, y, UInt(c[0]) | UInt(c[1]) << 8 | UInt(c[2]) << 16 | UInt(c[3]) << 24);
         }
      image.unlock();
   }
   File f;
   f.writeMemBlocks(65536);
   return image.save(f) ? Take(f) : Bytes{};
}

} // namespace TG::GuiData

namespace TG::GuiData {

namespace {

// Writes the pieces that skin sections have in common. It holds only a reference, so its writes
// and direct puts to the same File advance one shared position and can be mixed freely.
struct SkinWriter {
   File &f;

   void color(const Rgba &c) { f.put(c.data(), 4); }
   void flt  (const float v) { PutFloat(f, v); }
   void name (const SkinRef &r) { f.putResourceName(ToStr(r.name).data()); }
   void id   (const SkinRef &r)
   {
      UID u;
      std::memcpy(u.b, r.id.data(), 16);
      f.putID16(u);
   }
   // Chooses between the two stored forms of a reference; callers pass a test on the version of
   // the section that owns it.
   void ref(const bool byId, const SkinRef &r) { byId ? id(r) : name(r); }

   // Writes the button's own version number, but that number does not alter the fields that
   // follow.
   void button(const ButtonSkinRec &b)
   {
      f.putVarUInt(b.version);
      for(const Rgba *c : {&b.normalColor, &b.pushedColor, &b.disabledColor, &b.pushedDisabledColor}) color(*c);
      flt(b.textSize); flt(b.textPadding);
      for(const SkinRef *r : {&b.normal, &b.pushed, &b.disabled, &b.pushedDisabled, &b.textStyle}) name(*r);
   }
   // Nests a complete button, with its own version, between this record's version and its image
   // fields.
   void imageButton(const ImageButtonSkinRec &b)
   {
      f.putVarUInt(b.version);
      button(b.button);
      color(b.imageColor);
      name(b.image);
   }
   // Some sections put one more version number in front of the image button; this adds it.
   void wrapped(const ImageButtonSkinRec &b) { f.putVarUInt(b.wrapVersion); imageButton(b); }
};

} // namespace

// Writes the skin sections in a fixed order, most of them led by their own version. A section's
// version decides its fields and whether it refers by name or id, independently of the file
// version, so sections of different ages can be combined.
Bytes Skin(const std::uint32_t version, const SkinFields &s)
{
   File f;
   Begin(f, "GSKN", version);
   SkinWriter w{f};
   for(const Rgba &c : s.colors) w.color(c);
   w.ref(version >= 1, s.font); w.ref(version >= 1, s.textStyle);
   w.button(s.button);

   f.putVarUInt(s.threeImage.version);
   w.color(s.threeImage.color); w.color(s.threeImage.disabledColor);
   for(const SkinRef &r : s.threeImage.images) w.name(r);

   w.wrapped(s.imageButtonA);
   for(const TextPanelSkinRec *t : {&s.description, &s.inputMethod})
   {
      f.putVarUInt(t->version);
      w.color(t->color); w.flt(t->padding);
      w.name(t->textStyle); w.name(t->panel);
   }

   const ListSkinRec &l = s.list;
   f.putVarUInt(l.version);
   for(const Rgba &c : l.selectionColors) w.color(c);
   for(const SkinRef &r : l.images) w.ref(l.version >= 1, r);
   w.ref(l.version >= 1, l.textStyle);
   // This image exists only from list version 1 and is stored by id alone, so it needs no name
   // form.
   if(l.version >= 1) w.id(l.image);
   w.button(l.button);

   const PanelImagePairSkinRec &p = s.panelImagePair;
   f.putVarUInt(p.version);
   for(const Rgba *c : {&p.color0, &p.color1, &p.color2}) w.color(*c);
   w.flt(p.size0);
   if(p.version >= 1) w.flt(p.size1);
   for(const SkinRef *r : {&p.panel, &p.image0, &p.image1}) w.ref(p.version >= 1, *r);

   const LineSkinRec &ln = s.line;
   f.putVarUInt(ln.version);
   w.color(ln.color); w.color(ln.highlightColor);
   for(const float v : {ln.height, ln.factor0, ln.factor1}) w.flt(v);
   for(const SkinRef *r : {&ln.image0, &ln.image1, &ln.textStyle}) w.name(*r);

   const FlagTextSkinRec &ft = s.flagText;
   f.putVarUInt(ft.version);
   f.putByte(ft.flag);
   w.color(ft.color0); w.color(ft.color1); w.flt(ft.factor);
   for(const SkinRef *r : {&ft.image0, &ft.image1, &ft.textStyle}) w.name(*r);

   if(version >= 1) w.wrapped(s.imageButtonB);

   f.putVarUInt(s.region.version);
   w.color(s.region.color); w.name(s.region.panel);
   w.imageButton(s.region.button);

   f.putVarUInt(s.slideBar.version);
   w.color(s.slideBar.color); w.name(s.slideBar.background);
   for(const ImageButtonSkinRec *b : {&s.slideBar.endA, &s.slideBar.middle, &s.slideBar.endB}) w.imageButton(*b);

   const FlagThreeImageSkinRec &fi = s.flagThreeImage;
   f.putVarUInt(fi.version);
   f.putByte(fi.flag);
   for(const Rgba *c : {&fi.color0, &fi.color1, &fi.color2}) w.color(*c);
   // Four raw bytes are copied as they stand, with no conversion.
   f.put(fi.value.data(), 4);
   for(const SkinRef &r : fi.images) w.name(r);

   f.putVarUInt(s.tabs.version);
   for(const ButtonSkinRec &b : s.tabs.buttons) w.button(b);

   f.putVarUInt(s.textVersion);
   w.name(s.text);

   const FieldSkinRec &fd = s.field;
   f.putVarUInt(fd.version);
   // Version 0 of this section stores only colours 0, 2 and 4; later versions store all five in
   // order.
   if(fd.version == 0) { w.color(fd.color0); w.color(fd.color2); w.color(fd.color4); }
   else for(const Rgba *c : {&fd.color0, &fd.color1, &fd.color2, &fd.color3, &fd.color4}) w.color(*c);
   // The factor belongs to version 3 alone, so a test with >= would shift the references of any
   // later version.
   if(fd.version == 3) w.flt(fd.factor);
   for(const SkinRef *r : {&fd.image0, &fd.image1, &fd.textStyle, &fd.image}) w.ref(fd.version >= 1, *r);
   if(fd.version >= 2) w.imageButton(fd.button);

   // Only file version 2 has this section, and its panel reference is always an id.
   if(version == 2)
   {
      f.putVarUInt(s.colorPanel.version);
      w.color(s.colorPanel.color); w.id(s.colorPanel.panel);
   }

   const WindowSkinRec &wn = s.window;
   f.putVarUInt(wn.version);
   w.color(wn.normalColor); w.color(wn.activeColor); w.flt(wn.textSize); w.flt(wn.textPadding);
   // The button offset sits between the floats and the references, so leaving it out for version 0
   // keeps the references adjacent to the padding.
   if(wn.version >= 1) { w.flt(wn.buttonOffset[0]); w.flt(wn.buttonOffset[1]); }
   for(const SkinRef *r : {&wn.normalPanel, &wn.activePanel, &wn.normalNoBarPanel, &wn.activeNoBarPanel,
                           &wn.normalTextStyle, &wn.activeTextStyle}) w.ref(wn.version >= 1, *r);
   for(const ImageButtonSkinRec &b : wn.buttons) w.imageButton(b);
   return Take(f);
}

// Writes the base record that Button, Text, Window and Tabs place at their start, without a magic.
// The description is the only part with a separate encoding per version; version 0 has none.
Bytes Object(const std::uint32_t version, const ObjectFields &p)
{
   File f;
   f.writeMemBlocks(65536);
   f.putVarUInt(version);
   // Before version 3 the byte means hidden, so a visible object stores 0 there and 1 from version
   // 3 on.
   f.putByte(version >= 3 ? p.visible : !p.visible).putByte(p.disabled);
   PutFloats(f, p.rect);
   if(version == 4)      f.putStr(ToStr(p.desc));
   else if(version == 3) PutStrLegacy(f, p.desc);
   else if(version == 2) f.putStrFixedCount(ToStr(p.desc));
   else if(version == 1)
   {
      // The units follow the count with no terminator, unlike in PutRawUnits.
      f.putUInt(UInt(p.desc.size()));
      for(char16_t c : p.desc) f.putU16(c);
   }
   return Take(f);
}

namespace {

void PutId(File &f, const std::array<std::uint8_t, 16> &id)
{
   UID u;
   std::memcpy(u.b, id.data(), 16);
   f.putID16(u);
}

// Writes a unit count, the units, and a zero unit that the count leaves out: "ab" gives a count of
// 2 followed by three 16-bit units.
void PutRawUnits(File &f, const std::u16string &s)
{
   f.putUInt(UInt(s.size()));
   for(char16_t c : s) f.putU16(c);
   f.putU16(0);
}

// The byte form of the same layout: the count leaves out the closing zero byte.
void PutRaw8(File &f, const std::string &s)
{
   f.putUInt(UInt(s.size()));
   f.put(s.data(), Int(s.size()));
   f.putByte(0);
}

// Writes tagged pieces whose payload depends on the kind. A count of 0xFFFFFFFF means the real
// number of pieces; any other value is stored as given, with all pieces still written.
void PutRich(File &f, const std::uint32_t version, const std::uint32_t count, const std::vector<RichPiece> &rich)
{
   f.putVarUInt(version);
   f.putVarUInt(count == 0xFFFFFFFF ? UInt(rich.size()) : count);
   for(const RichPiece &p : rich) {
      f.putByte(p.kind);
      switch(p.kind) {
         case 1: f.putStr(ToStr(p.text)); break;
         case 2: case 7: case 8: PutId(f, p.id); break;
         case 3: f.put(p.color.data(), 4); break;
         case 5: f.putByte(p.shadow); break;
         // The remaining kinds consist of the kind byte alone.
         default: break;
      }
   }
}

} // namespace

Bytes Button(const std::uint32_t version, const ButtonFields &b)
{
   // The base record is always written as version 4, whatever the button version, so the two
   // versions are independent.
   const Bytes object = Object(4, b.object);
   File f;
   f.writeMemBlocks(65536);
   f.put(object.data(), Int(object.size()));
   f.putVarUInt(version);
   Rgba color = b.imageColor;
   // Versions 0 and 1 store the first and third channels swapped. The swap works on a copy,
   // leaving the caller's record unchanged.
   if(version <= 1) std::swap(color[0], color[2]);
   if(version >= 5) {
      f.putByte(b.mode);
      if(version >= 6) f.putByte(b.sound);
      f.put(color.data(), 4);
      PutFloat(f, b.textAlign);
      PutFloat(f, b.textSize);
      f.putByte(b.on).putByte(b.focusable);
      if(version >= 7) f.putStr(ToStr(b.text)); else PutStrLegacy(f, b.text);
      // Rich pieces are written for version 8 only, between the text and the ids.
      if(version == 8) PutRich(f, b.richVersion, b.richCount, b.rich);
      if(version >= 6) { PutId(f, b.image); PutId(f, b.skin); }
      else { f.putResourceName(ToStr(b.imageName).data()); f.putResourceName(ToStr(b.skinName).data()); }
      return Take(f);
   }
   // Version 0 keeps the text in a fixed 32-byte field before the flags. At most 31 characters are
   // copied, so the last byte stays zero: a 40-character text keeps its first 31.
   if(version == 0) {
      char field[32] = {};
      for(size_t i = 0; i < b.text.size() && i < 31; i++) field[i] = char(b.text[i]);
      f.put(field, 32);
   }
   f.putByte(b.mode).putByte(0).putByte(b.focusable).putByte(0);
   f.put(color.data(), 4);
   PutFloat(f, b.textAlign);
   if(version == 4) PutFloat(f, b.textSize);
   f.putUInt(0);
   f.putByte(b.on);
   // The fixed strings fill slots that no record field supplies: two in versions 3 and 4, one in
   // the older ones. Version 0 writes no text here because it is already in the fixed field.
   switch(version) {
      case 4: case 3: f.putStrFixedCount(ToStr(b.text)); f.putStrFixedCount(Str("dropped")); f.putStrFixedCount(Str("too")); break;
      case 2        : f.putStrFixedCount(ToStr(b.text)); f.putStrFixedCount(Str("dropped")); break;
      case 1        : PutRawUnits(f, b.text); PutRawUnits(f, u"dropped"); break;
      default       : PutRaw8(f, "dropped"); break;
   }
   return Take(f);
}

Bytes Text(const std::uint32_t version, const TextFields &t)
{
   const Bytes object = Object(4, t.object);
   File f;
   f.writeMemBlocks(65536);
   f.put(object.data(), Int(object.size()));
   f.putVarUInt(version);
   if(version >= 2) f.putByte(t.wrap);
   // Fills entries that no record field describes with a predictable pattern, byte j of entry i
   // being i + j. With size 12, entry 1 holds 1 to 12.
   const auto dropped = [&](const int size) {
      for(std::uint32_t i = 0; i < t.droppedCount; i++)
         for(int j = 0; j < size; j++) f.putByte(std::uint8_t(i + j));
   };
   switch(version) {
      case 7: case 6:
         f.putStr(ToStr(t.text));
         if(version == 7) PutRich(f, t.richVersion, t.richCount, t.rich);
         PutId(f, t.style);
         PutId(f, t.skin);
         // Version 6 ends with the filler entries, which version 7 no longer has.
         if(version == 6) { f.putVarUInt(t.droppedCount); dropped(12); }
         break;
      case 5:
         PutStrLegacy(f, t.text);
         f.putResourceName(ToStr(t.styleName).data());
         f.putResourceName(ToStr(t.skinName).data());
         f.putVarUInt(t.droppedCount);
         dropped(12);
         break;
      case 4: case 3: case 2:
         f.putStrFixedCount(ToStr(t.text));
         f.putStrFixedCount(ToStr(t.styleName));
         f.putStrFixedCount(Str("dropped"));
         // Version 2 stops after the strings; version 3 uses entries of 17 bytes and version 4 of
         // 12, so the size must follow the version for the total length to fit the count.
         if(version >= 3) { f.putUInt(t.droppedCount); dropped(version == 4 ? 12 : 17); }
         break;
      case 1:
         PutRawUnits(f, t.text);
         PutRawUnits(f, t.styleName);
         PutRawUnits(f, u"dropped");
         break;
      default: {
         std::string text8, style8;
         // Each unit is cut to one byte, so only characters up to 255 keep their value.
         for(char16_t c : t.text) text8 += char(c);
         for(char16_t c : t.styleName) style8 += char(c);
         PutRaw8(f, text8);
         PutRaw8(f, style8);
         PutRaw8(f, "dropped");
      } break;
   }
   return Take(f);
}

Bytes Window(const std::uint32_t version, const WindowFields &w)
{
   const Bytes object = Object(4, w.object);
   File f;
   f.writeMemBlocks(65536);
   f.put(object.data(), Int(object.size()));
   f.putVarUInt(version);
   f.putByte(w.flags);
   if(version >= 3) f.putByte(w.resizeMask);
   f.putUInt(UInt(w.level));
   PutFloats(f, w.clientRect);
   f.putByte(w.barVisible).putByte(w.fadeState);
   PutFloat(f, w.fadeLevel);
   if(version >= 4) PutFloat(f, w.alpha);
   // The title encoding and the skin reference change at different versions: the skin becomes an
   // id at version 4, the title changes form at version 6.
   switch(version) {
      case 6 : f.putStr(ToStr(w.title)); PutId(f, w.skin); break;
      case 5 : case 4: PutStrLegacy(f, w.title); PutId(f, w.skin); break;
      case 3 : PutStrLegacy(f, w.title); f.putResourceName(ToStr(w.skinName).data()); break;
      case 2 : f.putStrFixedCount(ToStr(w.title)); f.putStrFixedCount(Str("dropped")); break;
      case 1 : PutRawUnits(f, w.title); PutRawUnits(f, u"dropped"); break;
      default: {
         std::string narrow;
         for(char16_t c : w.title) narrow += char(c);
         PutRaw8(f, narrow);
         PutRaw8(f, "dropped");
      } break;
   }
   // No button count is written, so a reader must know how many follow. Each is a full Button
   // buffer in buttonVersion, which need not match the window version.
   for(const ButtonFields &b : w.buttons) {
      const Bytes button = Button(w.buttonVersion, b);
      f.put(button.data(), Int(button.size()));
   }
   return Take(f);
}

Bytes Tabs(const std::uint32_t version, const TabsFields &t)
{
   const Bytes object = Object(4, t.object);
   File f;
   f.writeMemBlocks(65536);
   f.put(object.data(), Int(object.size()));
   f.putVarUInt(version);
   // The value 0xFFFFFFFF stands for the real number of tabs. Another value changes only the
   // stored count, while the loop at the end still writes every tab.
   const std::uint32_t count = t.tabCount == 0xFFFFFFFF ? std::uint32_t(t.tabs.size()) : t.tabCount;
   if(version == 0) {
      // Version 0 has a string before the settings and no skin name; later versions put the skin
      // name after the layout byte and store the count with variable length.
      f.putStrFixedCount(Str("dropped"));
      f.putByte(t.keepSelected).putByte(t.autoWidth);
      f.putUInt(UInt(t.selected));
      PutFloat(f, t.spacing);
      f.putByte(t.layout);
      f.putUInt(count);
   } else {
      f.putByte(t.keepSelected).putByte(t.autoWidth);
      f.putUInt(UInt(t.selected));
      PutFloat(f, t.spacing);
      f.putByte(t.layout);
      f.putResourceName(ToStr(t.skinName).data());
      f.putVarUInt(count);
   }
   for(const ButtonFields &b : t.tabs) {
      const Bytes tab = Button(t.tabVersion, b);
      f.put(tab.data(), Int(tab.size()));
   }
   return Take(f);
}

} // namespace TG::GuiData
