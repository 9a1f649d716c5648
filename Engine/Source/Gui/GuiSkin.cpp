/*
 * Reads GUI skins, the colors, sizes and resource references that controls are drawn with, from
 * versioned binary records and shares them through a reference-counted cache. The cache calls
 * LoadGuiSkin, which opens the file and has GuiSkin::load read the sub-skins one after another, so
 * the order of the calls is the file format. A loader that fails resets its own skin and returns
 * false, which makes the enclosing loaders do the same. GuiSkinPtr keeps the counts until
 * GuiSkinCacheClosed is set, and from then on it leaves the cache alone.
 */
#include "Gui/GuiSkin.h"

#include "File/Cache.h"
#include "File/Caches.h"
#include "File/File.h"
#include "Gui/GUI.h"
#include "Misc/Path.h"
#include "Misc/UID.h"

#include <cstring>

namespace TG {

Cache GuiSkinCache("Gui Skin");

namespace {

// Set once the cache's elements are gone at process end: a holder destroyed after that only
// forgets its pointer.
constinit Bool GuiSkinCacheClosed = false;

Bool LoadGuiSkin(const Ptr elm, const Str &name)
{
   GuiSkinCacheElm &e = *static_cast<GuiSkinCacheElm *>(elm);
   e.name = name;
   File f;
   // The paks are tried first and an ordinary file of that name second. When neither opens, the
   // element keeps its name and holds a default skin.
   if(!f.readFromPaks(name, nullptr, nullptr, false) && !f.readStd(name)) { e.skin.reset(); return false; }
   // The skin's own folder is handed down, so the resources it refers to can be looked up relative
   // to it.
   const Bool ok = e.skin.load(f, PathDirectory(name));
   f.del();
   return ok;
}

// Built after the cache in this module, so destroyed before it.
struct GuiSkinCacheSetup {
   GuiSkinCacheSetup() { GuiSkinCache.setType<GuiSkinCacheElm>(LoadGuiSkin); }
  // The flag is initialised at compile time and has no destructor, so holders destroyed later in
  // other modules can still read it.
  ~GuiSkinCacheSetup() { GuiSkinCacheClosed = true; }
} const Setup;

// ---------------------------------------------------------------------------------------------
// The codings of the records. A short read zero-fills and clears the file's ok flag; a reference
// read from a file that is no longer ok is left empty, as its record fails anyway.

Color GetColor(File &f) { Color c; f.getZeroFill(&c, 4); return c; }
// The four bytes are copied as they lie in the file, so the host must use the file's byte order.
Flt   GetFlt  (File &f) { Flt v;   f.getZeroFill(&v, 4); return v; }

// These overloads give one name to calls that the reference types spell differently, which lets
// the ReadName template serve them all.
void SetName(FontPtr       &p, CChar *n, CChar *path) { p.require(n, path); }
void SetName(TextStylePtr  &p, CChar *n, CChar *path) { p.requireName(n, path); }
void SetName(PanelPtr      &p, CChar *n, CChar *path) { p.requireName(n, path); }
void SetName(PanelImagePtr &p, CChar *n, CChar *path) { p.requireName(n, path); }
void SetName(ImagePtr      &p, CChar *n, CChar *path) { p.requireName(n, path); }

// The same bridge for lookups by id, used by ReadId; here too the method name depends on the
// reference type.
void SetId(FontPtr       &p, const UID &id, CChar *path) { p.require(id, path); }
void SetId(TextStylePtr  &p, const UID &id, CChar *path) { p.requireId(id, path); }
void SetId(PanelPtr      &p, const UID &id, CChar *path) { p.requireId(id, path); }
void SetId(PanelImagePtr &p, const UID &id, CChar *path) { p.require(id, path); }
void SetId(ImagePtr      &p, const UID &id, CChar *path) { p.require(id, path); }

CChar *PathOrNull(const Str &path) { return path.is() ? path.data() : nullptr; }

// The "name" coding: the name reaches its cache only when it stays inside the data.
template<typename P> void ReadName(File &f, const Str &path, P &ptr)
{
   // The name is consumed even when it is then refused, so the next field is read from the right
   // place. A refused name leaves the reference empty but the file ok, and the skin still loads
   // without that resource.
   const Str name = f.getResourceName();
   Str use;
   Bool withFolder = false;
   if(f.ok() && name.is() && GuiSafeFileName(name, path, use, withFolder))
      SetName(ptr, use.data(), withFolder ? PathOrNull(path) : nullptr);
   else ptr.clear();
}

// The "id" coding: a zero id is an empty reference.
template<typename P> void ReadId(File &f, const Str &path, P &ptr)
{
   const UID id = f.getID16();
   if(f.ok()) SetId(ptr, id, PathOrNull(path));
   else       ptr.clear();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Sub-skins. Each reset assigns a default-built value: the references are released through
// their caches by the assignment.

void ButtonSkin::reset() { *this = ButtonSkin{}; }

Bool ButtonSkin::load(File &f, const Str &path)
{
   // A failed read can also yield 0, which looks like a valid version, so the ok flag has to be
   // tested as well.
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   normalColor = GetColor(f); pushedColor = GetColor(f); disabledColor = GetColor(f); pushedDisabledColor = GetColor(f);
   textSize = GetFlt(f); textPadding = GetFlt(f);
   // The order in this list is the order in the file, and changing it would swap the images of
   // existing skins.
   for(PanelImagePtr *p : {&normal, &pushed, &disabled, &pushedDisabled}) ReadName(f, path, *p);
   ReadName(f, path, textStyle);
   // One test at the end is enough: after a short read the values are zeros, the references are
   // empty, and the flag stays cleared until it is seen here.
   if(!f.ok()) { reset(); return false; }
   return true;
}

void ImageButtonSkin::reset() { *this = ImageButtonSkin{}; }

Bool ImageButtonSkin::load(File &f, const Str &path)
{
   // The button is a complete record with a version of its own, placed between this record's
   // version and its color.
   if(f.getVarUInt() != 0 || !f.ok() || !button.load(f, path)) { reset(); return false; }
   imageColor = GetColor(f);
   ReadName(f, path, image);
   if(!f.ok()) { reset(); return false; }
   return true;
}

Bool ImageButtonSkin::loadWrapped(File &f, const Str &path)
{
   // Some places in the skin file put one more version in front of the record. Such a record
   // therefore begins with three zeros in a row: this one, the one load reads, and the button's.
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   return load(f, path);
}

void TextPanelSkin::reset() { *this = TextPanelSkin{}; }

Bool TextPanelSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f); padding = GetFlt(f);
   ReadName(f, path, textStyle);           // the style comes before the panel in the file
   ReadName(f, path, panel);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void ThreeImageSkin::reset() { *this = ThreeImageSkin{}; }

Bool ThreeImageSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f); disabledColor = GetColor(f);
   for(PanelImagePtr &p : images) ReadName(f, path, p);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void PanelImagePairSkin::reset() { *this = PanelImagePairSkin{}; }

Bool PanelImagePairSkin::load(File &f, const Str &path)
{
   const UInt version = f.getVarUInt();
   // Version 0 lacks the second size and refers to its images by name; version 1 stores the size
   // and refers to them by id.
   if(version > 1 || !f.ok()) { reset(); return false; }
   color0 = GetColor(f); color1 = GetColor(f); color2 = GetColor(f); size0 = GetFlt(f);
   if(version == 0)
   {
      // The older record has no such field, so it gets this fixed value.
      size1 = 0.043f;
      ReadName(f, path, panel); ReadName(f, path, image0); ReadName(f, path, image1);
   }
   else
   {
      size1 = GetFlt(f);
      ReadId(f, path, panel); ReadId(f, path, image0); ReadId(f, path, image1);
   }
   if(!f.ok()) { reset(); return false; }
   return true;
}

void ListSkin::reset() { *this = ListSkin{}; }

Bool ListSkin::load(File &f, const Str &path)
{
   const UInt version = f.getVarUInt();
   if(version > 1 || !f.ok()) { reset(); return false; }
   for(Color &c : selectionColors) c = GetColor(f);
   if(version == 0)
   {
      for(PanelImagePtr &p : images) ReadName(f, path, p);
      ReadName(f, path, textStyle);
      // The button comes last in both versions and carries its own version, independent of the one
      // of the list.
      if(!button.load(f, path)) { reset(); return false; }
      // Version 0 has no such image. Clearing it keeps a skin that is loaded a second time from
      // holding on to the image of the first load.
      image.clear();
   }
   else
   {
      for(PanelImagePtr &p : images) ReadId(f, path, p);
      ReadId(f, path, textStyle);
      // This reference exists only from version 1 on and stands before the button, not after it.
      ReadId(f, path, image);
      if(!button.load(f, path)) { reset(); return false; }
   }
   if(!f.ok()) { reset(); return false; }
   return true;
}

void LineSkin::reset() { *this = LineSkin{}; }

Bool LineSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f); highlightColor = GetColor(f);
   height = GetFlt(f); factor0 = GetFlt(f); factor1 = GetFlt(f);
   ReadName(f, path, image0); ReadName(f, path, image1); ReadName(f, path, textStyle);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void FlagTextSkin::reset() { *this = FlagTextSkin{}; }

Bool FlagTextSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   flag = f.getByte();
   color0 = GetColor(f); color1 = GetColor(f); factor = GetFlt(f);
   ReadName(f, path, image0); ReadName(f, path, image1); ReadName(f, path, textStyle);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void RegionSkin::reset() { *this = RegionSkin{}; }

Bool RegionSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f);
   ReadName(f, path, panel);
   // The button is an image button read without the extra leading version, so load is called here
   // and not loadWrapped.
   if(!f.ok() || !button.load(f, path)) { reset(); return false; }
   return true;
}

void SlideBarSkin::reset() { *this = SlideBarSkin{}; }

Bool SlideBarSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f);
   ReadName(f, path, background);
   // The three parts are read from left to right and the first failure stops the chain; the reset
   // then also drops the parts that had loaded.
   if(!f.ok() || !endA.load(f, path) || !middle.load(f, path) || !endB.load(f, path)) { reset(); return false; }
   return true;
}

void FlagThreeImageSkin::reset() { *this = FlagThreeImageSkin{}; }

Bool FlagThreeImageSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   flag = f.getByte();
   color0 = GetColor(f); color1 = GetColor(f); color2 = GetColor(f);
   f.getZeroFill(value, 4);
   for(PanelImagePtr &p : images) ReadName(f, path, p);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void TabsSkin::reset() { *this = TabsSkin{}; }

Bool TabsSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   for(ButtonSkin &b : buttons)
      if(!b.load(f, path)) { reset(); return false; }
   return true;
}

void FieldSkin::reset() { *this = FieldSkin{}; }

Bool FieldSkin::load(File &f, const Str &path)
{
   const UInt version = f.getVarUInt();
   // Each version changes the record a little: 0 has three colors and names, 1 has five colors and
   // ids, 2 adds a button at the end, and 3 adds the factor after the colors.
   if(version > 3 || !f.ok()) { reset(); return false; }
   if(version == 0)
   {
      // Version 0 kept one color where later versions keep two, so each of the first two stored
      // colors fills a pair and the third goes to color4 alone.
      color0 = color1 = GetColor(f);
      color2 = color3 = GetColor(f);
      color4 = GetColor(f);
   }
   else
   {
      color0 = GetColor(f); color1 = GetColor(f); color2 = GetColor(f); color3 = GetColor(f); color4 = GetColor(f);
   }
   // Versions 0 to 2 do not store the factor. Reading it for them would take four bytes from the
   // first reference and shift all that follows.
   factor = version == 3 ? GetFlt(f) : 0.8f;
   if(version == 0) { ReadName(f, path, image0); ReadName(f, path, image1); ReadName(f, path, textStyle); ReadName(f, path, image); }
   else             { ReadId  (f, path, image0); ReadId  (f, path, image1); ReadId  (f, path, textStyle); ReadId  (f, path, image); }
   if(!f.ok()) { reset(); return false; }
   // The flag was tested just before, so the button is not read from a file that has already
   // failed. Older versions get a default button in place of whatever was there.
   if(version >= 2) { if(!button.load(f, path)) { reset(); return false; } }
   else button.reset();
   return true;
}

void ColorPanelSkin::reset() { *this = ColorPanelSkin{}; }

Bool ColorPanelSkin::load(File &f, const Str &path)
{
   if(f.getVarUInt() != 0 || !f.ok()) { reset(); return false; }
   color = GetColor(f);
   // This record uses ids already in its version 0, unlike the other sub-skins, whose version 0
   // uses names.
   ReadId(f, path, panel);
   if(!f.ok()) { reset(); return false; }
   return true;
}

void WindowSkin::reset() { *this = WindowSkin{}; }

Bool WindowSkin::load(File &f, const Str &path)
{
   const UInt version = f.getVarUInt();
   if(version > 1 || !f.ok()) { reset(); return false; }
   normalColor = GetColor(f); activeColor = GetColor(f); textSize = GetFlt(f); textPadding = GetFlt(f);
   // The two arrays fix the file order of the panels and styles once, so the name and the id
   // branch below cannot drift apart.
   PanelPtr     *const panels[4] = {&normalPanel, &activePanel, &normalNoBarPanel, &activeNoBarPanel};
   TextStylePtr *const styles[2] = {&normalTextStyle, &activeTextStyle};
   if(version == 0)
   {
      // Version 0 has no offset, and a value left from an earlier load must not survive.
      buttonOffset = Vec2{0, 0};
      for(PanelPtr *p : panels) ReadName(f, path, *p);
      for(TextStylePtr *s : styles) ReadName(f, path, *s);
   }
   else
   {
      buttonOffset.x = GetFlt(f); buttonOffset.y = GetFlt(f);
      for(PanelPtr *p : panels) ReadId(f, path, *p);
      for(TextStylePtr *s : styles) ReadId(f, path, *s);
   }
   // The references have to be in order before the buttons are tried; each button then checks its
   // own version and reading.
   if(!f.ok()) { reset(); return false; }
   for(ImageButtonSkin &b : buttons)
      if(!b.load(f, path)) { reset(); return false; }
   return true;
}

// ---------------------------------------------------------------------------------------------
// GuiSkin

GuiSkin::GuiSkin() { reset(); }

// Gives the skin its built-in look: four fixed colors, no references, and default sub-skins. The
// constructor uses it for a new skin and load for a failed one, so both end in the same state.
void GuiSkin::reset()
{
   colors[0] = Color{128, 128, 128, 255};
   colors[1] = Color{0, 0, 0, 112};
   colors[2] = Color{20, 20, 20, 0};
   colors[3] = Color{86, 157, 229, 255};
   font.clear();
   textStyle.clear();
   button.reset(); threeImage.reset(); panelImagePair.reset(); imageButtonA.reset();
   description.reset(); inputMethod.reset(); list.reset(); line.reset(); flagText.reset();
   imageButtonB.reset(); region.reset(); slideBar.reset(); flagThreeImage.reset(); tabs.reset();
   text.clear();
   field.reset(); colorPanel.reset(); window.reset();
}

Bool GuiSkin::load(File &f, const Str &path)
{
   Byte magic[4];
   f.getZeroFill(magic, 4);
   const UInt version = f.getVarUInt();
   // Magic and version are judged together after both were read. A file shorter than four bytes
   // leaves zeros in magic and is turned down by the comparison.
   if(std::memcmp(magic, "GSKN", 4) || version > 2 || !f.ok()) { reset(); return false; }
   // The failure path always resets the whole skin, since earlier sub-skins may have loaded well
   // before a later one failed.
   const auto fail = [&] { reset(); return false; };

   for(Color &c : colors) c = GetColor(f);
   // The version of the whole file decides the coding of these two references only; the sub-skins
   // go by their own versions.
   if(version == 0) { ReadName(f, path, font); ReadName(f, path, textStyle); }
   else             { ReadId  (f, path, font); ReadId  (f, path, textStyle); }
   if(!f.ok()) return fail();

   // The file keeps list before panelImagePair, unlike the members.
   if(!button.load(f, path) || !threeImage.load(f, path) || !imageButtonA.loadWrapped(f, path)
   || !description.load(f, path) || !inputMethod.load(f, path) || !list.load(f, path)
   || !panelImagePair.load(f, path) || !line.load(f, path) || !flagText.load(f, path)) return fail();
   // Version 0 files have no second image button, so nothing may be read for it here.
   if(version >= 1 && !imageButtonB.loadWrapped(f, path)) return fail();
   if(!region.load(f, path) || !slideBar.load(f, path) || !flagThreeImage.load(f, path) || !tabs.load(f, path)) return fail();

   // The text record: a version, then the style's name.
   if(f.getVarUInt() != 0 || !f.ok()) return fail();
   // This style is always stored by name, also in files whose other references use ids.
   ReadName(f, path, text);
   if(!f.ok() || !field.load(f, path)) return fail();
   // Only version 2 files carry this record; for the others it is made up from the region further
   // down.
   if(version == 2 && !colorPanel.load(f, path)) return fail();
   if(!window.load(f, path)) return fail();

   // Files without a color panel borrow the region's panel and color, which is why this waits
   // until the region has been read.
   if(version <= 1)
   {
      colorPanel.panel = region.panel;     // shared, one more reference
      colorPanel.color = region.color;
   }
   // Nothing was read for this button in version 0, so defaults replace what an earlier load may
   // have left.
   if(version == 0) imageButtonB.reset();
   if(!f.ok()) return fail();
   return true;
}

GuiSkin GuiSkinDefault;

// Finds the skin of a button by its sub-type. The result is never null, and sub-types outside the
// known ones fall back to the plain button. If the caller passes image, it receives the image
// button that encloses the result, or null when there is none.
const ButtonSkin &GuiSkinButton(const GuiSkin &skin, const Int subType, const ImageButtonSkin **image)
{
   const ImageButtonSkin *ib = nullptr;
   const ButtonSkin *b = &skin.button;
   switch(subType)
   {
      case 1: ib = &skin.imageButtonA; break;
      case 2: b = &skin.list.button; break;
      case 3: ib = &skin.imageButtonB; break;
      case 4: ib = &skin.region.button; break;
      case 5: ib = &skin.slideBar.endA; break;
      case 6: ib = &skin.slideBar.middle; break;
      case 7: ib = &skin.slideBar.endB; break;
      case 18: ib = &skin.field.button; break;
      // Sub-types 19 to 21 map to window buttons 0 to 2, so 20 picks the middle one.
      case 19: case 20: case 21: ib = &skin.window.buttons[subType - 19]; break;
      default:
         // Sub-types 8 to 17 map to tab buttons 0 to 9: 10 gives the third button, with no image
         // skin. A value such as 0 or 22 keeps the plain button chosen above.
         if(subType >= 8 && subType <= 17) b = &skin.tabs.buttons[subType - 8];
         break;
   }
   if(ib) b = &ib->button;
   if(image) *image = ib;
   return *b;
}

// ---------------------------------------------------------------------------------------------
// GuiSkinPtr

GuiSkinPtr::GuiSkinPtr(const GuiSkinPtr &p)
{
   // Each holder owns one count, so a copy takes its own. Once the cache is closed the copy starts
   // empty.
   if(p._elm && !GuiSkinCacheClosed) GuiSkinCache.incRef(p._elm);
   _elm = GuiSkinCacheClosed ? nullptr : p._elm;
}

GuiSkinPtr &GuiSkinPtr::operator=(const GuiSkinPtr &p)
{
   // Both holders already have their own count on the same element, so nothing needs to change;
   // this covers self-assignment too.
   if(_elm == p._elm) return *this;
   if(GuiSkinCacheClosed) { _elm = nullptr; return *this; }
   GuiSkinCache.incDecRef(p._elm, _elm);
   _elm = p._elm;
   return *this;
}

// Takes over a reference that the caller has already counted, so no count is added here. The
// argument is the cache element, while _elm keeps the address of the skin inside it, and that
// address is what goes back to the cache.
void GuiSkinPtr::replace(const Ptr counted)
{
   GuiSkin *const old = _elm;
   // The new pointer is stored before the old reference is released, so code reached by the
   // release does not find the old skin here.
   _elm = counted ? &static_cast<GuiSkinCacheElm *>(counted)->skin : nullptr;
   if(old && !GuiSkinCacheClosed) GuiSkinCache.decRef(old);
   if(GuiSkinCacheClosed) _elm = nullptr;
}

GuiSkinPtr &GuiSkinPtr::clear() { replace(nullptr); return *this; }

GuiSkinPtr &GuiSkinPtr::require(CChar *name, CChar *path)
{
   // A null or empty name empties the holder, and so does a closed cache; the previous reference
   // is released in either case.
   replace(name && *name && !GuiSkinCacheClosed ? GuiSkinCache.require(name, path) : nullptr);
   return *this;
}

GuiSkinPtr &GuiSkinPtr::requireId(const UID &id, CChar *path)
{
   replace(id.is() && !GuiSkinCacheClosed ? GuiSkinCache.requireUID(id, path) : nullptr);
   return *this;
}

GuiSkinPtr &GuiSkinPtr::getId(const UID &id, CChar *path)
{
   Ptr got = nullptr;
   // Unlike requireId, this leaves the holder empty when the skin is missing, so a caller can test
   // for it.
   if(id.is() && !GuiSkinCacheClosed) {
      Char text[25];
      got = GuiSkinCache.get(id.asShortText(text), path);
      // The dummy arrives with a count as well, which has to be given back before the pointer is
      // dropped; otherwise the count would never fall again.
      if(got && GuiSkinCache.dummy(got)) { GuiSkinCache.decRef(got); got = nullptr; } // what a require left for a missing file
   }
   replace(got);
   return *this;
}

// ---------------------------------------------------------------------------------------------
// What the text styles ask of the GUI's current skin.

TextStyle *GuiSkinTextStyle() { return GUI.skin ? GUI.skin->textStyle.get() : nullptr; }

Font *GuiSkinFont()
{
   if(!GUI.skin) return nullptr;
   // The skin's own font wins, and the font of its text style is used only when there is none. The
   // result is null when neither exists, so callers have to check.
   if(Font *f = GUI.skin->font.get()) return f;
   const TextStyle *s = GUI.skin->textStyle.get();
   return s ? s->font : nullptr;
}

} // namespace TG
