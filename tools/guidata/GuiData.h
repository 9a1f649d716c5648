#pragma once
// Writers of the engine GUI's data files from their fields, in the layout and string coding each
// version lays down: "PIMG" panel images (versions 0 and 1), "IMGA" image atlases (versions 0
// to 2), fonts, text styles, "GSTL" panels (versions 0 to 9) and "GSKN" skins (versions 0 to 2). Embedded images are whole image streams, magic included ("IMG" from ImageFile, "GFX" and
// the older "IMG" versions from the image fixture maker).
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace TG::GuiData {

using Bytes = std::vector<std::uint8_t>;

struct PanelImageFields {
   bool  uniformColumns = false, extend = false, extendRelativeX = false, extendRelativeY = false;
   std::array<float, 6> borders{};         // leftTop, rightTop, leftMiddle, rightMiddle, leftBottom, rightBottom
   float top = 0, bottom = 0;
   std::array<float, 6> texColumns{};      // texLeftTop .. texRightBottom, in the same order
   float texTop = 0, texBottom = 0;
   std::array<float, 2> minSize{}, extendSize{};
   std::array<float, 4> reserved{};
   std::array<float, 4> innerPadding{};    // version 1 only: left, bottom, right, top
};

// "PIMG", the version, the fields, then the image stream as given.
Bytes PanelImage(std::uint32_t version, const PanelImageFields &fields, const Bytes &image);

struct AtlasPart {
   std::uint8_t  index = 0, flag = 0;      // version 0 stores no flag
   std::array<std::uint32_t, 4> area{};
   std::array<std::array<std::uint32_t, 2>, 4> extra{};
   std::u16string name;
};

// "IMGA", the version, the part count and parts, then the image count (a varUInt, or in version 0 a
// raw 32-bit count) and the image streams. imageCount, when not negative, is written in place of
// the real count.
Bytes ImageAtlas(std::uint32_t version, const std::vector<AtlasPart> &parts, const std::vector<Bytes> &images,
                 long long imageCount = -1);

struct FontGlyphRec {                      // one glyph, written in the record form of the font's version
   std::uint16_t chr = 0;
   std::uint8_t  sheet = 0, top = 0, width = 0, height = 0, boxWidth = 0, boxHeight = 0;
   std::array<std::uint8_t, 8> left{}, right{};
   std::array<float, 4> tex{};
};

struct FontFields {
   std::uint8_t subPixel = 0, height = 0, paddingLeft = 0, paddingTop = 0, paddingRight = 0, paddingBottom = 0;
   std::vector<FontGlyphRec> glyphs;
   std::vector<Bytes> sheets;              // whole image streams, magic included: "IMG" for version 6, "GFX" below
   long long glyphCount = -1, sheetCount = -1; // when not negative, written in place of the real counts
};

// "FONT" versions 0 to 6: the header bytes in the version's order, the counts in its coding, the
// glyphs as 40-byte records (36 up to version 2) and the sheets (versions 5 and 6 without their magic).
Bytes Font(std::uint32_t version, const FontFields &fields);

struct TextStyleFields {
   std::uint8_t spacing = 2, shadow = 255, shade = 230;
   std::array<std::uint8_t, 4> color{255, 255, 255, 255}; // r, g, b, a
   std::array<std::uint8_t, 4> selectionColor{51, 153, 255, 64}; // version 4 only
   std::array<float, 2> align{}, size{0.08f, 0.08f};
   float space = 0.06f, lineSpacing = 1;
   std::u16string font;                    // the font's name in the version's coding
};

// "TXDS" versions 0 to 4: the version's fixed block, then the font name.
Bytes TextStyle(std::uint32_t version, const TextStyleFields &fields);

struct RasterOptions {
   int            pixelHeight = 32;        // FreeType's pixel size, and the font's height
   std::uint8_t   padding = 2;             // on every side of every glyph box: room for the shadow
   int            sheetSize = 512;         // square sheets, filled row by row
   std::uint32_t  version = 6;             // 6: IMG sheets holding (coverage, shadow); 5: GFX RGBA sheets holding them in green and alpha
   std::u16string chars;                   // empty: " " to "~"
   bool           textures = false;        // version 6: sheets stored as sampled 2D textures, which the GPU draws from; else system memory only
};

// A "FONT" file drawn from a TrueType or OpenType face through FreeType: each glyph's coverage and
// a soft shadow copy of it, its box, paddings, texture rectangle and the eight left and right band
// profiles of its ink. Empty with a message when the face cannot be read or a glyph does not fit.
Bytes RasterFont(const std::string &faceFile, const RasterOptions &options, std::string &error);

struct PanelFields {                       // a panel's fields as the engine holds them; the writer codes them per version
   std::uint8_t centerStretch = 0, shadowShifted = 0, shadowOpacity = 170, imageMode = 0;
   std::uint8_t barFromTop = 0;            // versions 5 and 6: the top image is the bar
   std::array<std::uint8_t, 4> centerColor{255, 255, 255, 255}, barColor{}, borderColor{255, 255, 255, 255},
                               imageColor{255, 255, 255, 255}, blurColor{}; // r, g, b, a as stored (BGRA orders them in 0 to 2)
   float shadowSize = 0.035f, shadowOffset = 0, centerScale = 1, barHeight = 0, borderSize = 0, imageMinScale = 1;
   float topHeight = 0.1f, bottomHeight = 0.1f, sideWidth = 0.1f, topCornerHeight = 0.1f, bottomCornerHeight = 0.1f;
   float topOffset = 0, bottomOffset = 0;
   std::array<float, 2> sideOffset{}, topCornerOffset{}, bottomCornerOffset{};
   float shadowFactor = 0;                 // versions 0 to 4: the stored shadow offset, a fraction of shadowSize
   float size = 0;                         // versions 0 and 1: the one size of border, top and top corner
   // References by slot: centre, bar, border, top, bottom, side, top corner, bottom corner, panel image.
   // Names for versions 0 to 5, ids (16 bytes, zero for none) for 6 to 9; each version writes its own slots in its order.
   std::array<std::u16string, 9> names;
   std::array<std::array<std::uint8_t, 16>, 9> ids{};
};
enum PanelSlot { PANEL_CENTER, PANEL_BAR, PANEL_BORDER, PANEL_TOP, PANEL_BOTTOM, PANEL_SIDE, PANEL_TOP_CORNER, PANEL_BOTTOM_CORNER, PANEL_IMAGE };

// "GSTL" versions 0 to 9: the version's block (100, 99, 88, 78, 54, 32 or 28 bytes) with the border
// negated and the offsets stored as image centres where the version does, then its references.
Bytes Panel(std::uint32_t version, const PanelFields &fields);

// "GSKN" GUI skins, versions 0 to 2. Every record carries its own version; a reference is written
// in its record version's coding: the resource-name coding (name, empty for none; a 24-character
// id text goes as its 16 bytes) or the id coding (id, zero for none).
using Rgba = std::array<std::uint8_t, 4>;
struct SkinRef {
   std::u16string name;
   std::array<std::uint8_t, 16> id{};
};
struct ButtonSkinRec {                     // version 0
   std::uint32_t version = 0;
   Rgba normalColor{255, 255, 255, 255}, pushedColor{192, 192, 192, 255}, disabledColor{255, 255, 255, 127},
        pushedDisabledColor{192, 192, 192, 127};
   float textSize = 0.85f, textPadding = 0.15f;
   SkinRef normal, pushed, disabled, pushedDisabled, textStyle;
};
struct ImageButtonSkinRec {                // version 0; the wrapped form adds wrapVersion in front
   std::uint32_t wrapVersion = 0, version = 0;
   ButtonSkinRec button;
   Rgba imageColor{255, 255, 255, 255};
   SkinRef image;
};
struct TextPanelSkinRec   { std::uint32_t version = 0; Rgba color{255, 255, 255, 255}; float padding = 0.01f; SkinRef textStyle, panel; };
struct ThreeImageSkinRec  { std::uint32_t version = 0; Rgba color{255, 255, 255, 255}, disabledColor{255, 255, 255, 127}; std::array<SkinRef, 3> images; };
struct ListSkinRec {                       // 0: names, no image; 1: ids
   std::uint32_t version = 1;
   std::array<Rgba, 3> selectionColors{Rgba{0, 108, 255, 56}, Rgba{0, 108, 255, 29}, Rgba{0, 108, 255, 56}};
   std::array<SkinRef, 3> images;
   SkinRef textStyle, image;
   ButtonSkinRec button;
};
struct PanelImagePairSkinRec {             // 0: names, no size1; 1: ids
   std::uint32_t version = 1;
   Rgba color0{255, 255, 255, 255}, color1{255, 255, 255, 255}, color2{255, 255, 255, 255};
   float size0 = 0.01f, size1 = 0.043f;
   SkinRef panel, image0, image1;
};
struct LineSkinRec {
   std::uint32_t version = 0;
   Rgba color{255, 255, 255, 255}, highlightColor{0, 108, 255, 64};
   float height = 0.055f, factor0 = 0.9f, factor1 = 0.8f;
   SkinRef image0, image1, textStyle;
};
struct FlagTextSkinRec {
   std::uint32_t version = 0;
   std::uint8_t flag = 0;
   Rgba color0{255, 255, 255, 255}, color1{255, 255, 255, 255};
   float factor = 0.8f;
   SkinRef image0, image1, textStyle;
};
struct RegionSkinRec   { std::uint32_t version = 0; Rgba color{255, 255, 255, 255}; SkinRef panel; ImageButtonSkinRec button; };
struct SlideBarSkinRec { std::uint32_t version = 0; Rgba color{255, 255, 255, 255}; SkinRef background; ImageButtonSkinRec endA, middle, endB; };
struct FlagThreeImageSkinRec {
   std::uint32_t version = 0;
   std::uint8_t flag = 0;
   Rgba color0{255, 255, 255, 255}, color1{255, 255, 255, 255}, color2{255, 255, 255, 255};
   std::array<std::uint8_t, 4> value{};
   std::array<SkinRef, 3> images;
};
struct TabsSkinRec { std::uint32_t version = 0; std::array<ButtonSkinRec, 10> buttons; };
struct FieldSkinRec {                      // 0: three colours (color0, color2, color4) and names; 1: five colours and ids;
   std::uint32_t version = 3;              // 2: 1 and the button; 3: with the factor too
   Rgba color0{255, 255, 255, 255}, color1{255, 255, 255, 255}, color2{255, 255, 255, 127}, color3{255, 255, 255, 127},
        color4{0, 0, 0, 112};
   float factor = 0.8f;
   SkinRef image0, image1, textStyle, image;
   ImageButtonSkinRec button;
};
struct ColorPanelSkinRec { std::uint32_t version = 0; Rgba color{255, 255, 255, 255}; SkinRef panel; };
struct WindowSkinRec {                     // 0: names, no buttonOffset; 1: ids
   std::uint32_t version = 1;
   Rgba normalColor{255, 255, 255, 255}, activeColor{255, 255, 255, 255};
   float textSize = 0.87f, textPadding = 0.15f;
   std::array<float, 2> buttonOffset{};
   SkinRef normalPanel, activePanel, normalNoBarPanel, activeNoBarPanel, normalTextStyle, activeTextStyle;
   std::array<ImageButtonSkinRec, 3> buttons;
};
struct SkinFields {
   std::array<Rgba, 4> colors{Rgba{128, 128, 128, 255}, Rgba{0, 0, 0, 112}, Rgba{20, 20, 20, 0}, Rgba{86, 157, 229, 255}};
   SkinRef font, textStyle;                // names in version 0, ids in 1 and 2
   ButtonSkinRec button;
   ThreeImageSkinRec threeImage;
   ImageButtonSkinRec imageButtonA;
   TextPanelSkinRec description, inputMethod;
   ListSkinRec list;
   PanelImagePairSkinRec panelImagePair;
   LineSkinRec line;
   FlagTextSkinRec flagText;
   ImageButtonSkinRec imageButtonB;        // versions 1 and 2
   RegionSkinRec region;
   SlideBarSkinRec slideBar;
   FlagThreeImageSkinRec flagThreeImage;
   TabsSkinRec tabs;
   std::uint32_t textVersion = 0;
   SkinRef text;
   FieldSkinRec field;
   ColorPanelSkinRec colorPanel;           // version 2
   WindowSkinRec window;
};

// "GSKN": the magic, the version and the records in the file's order (list before panelImagePair).
Bytes Skin(std::uint32_t version, const SkinFields &fields);

// The engine's own GUI data, each file with its path inside the engine pak: "Gui/shadow.img", the
// five pointer pictures ("Gui/drag.img", "Gui/resize_x.img", "Gui/resize_y.img", "Gui/resize_ru.img",
// "Gui/resize_rd.img") and the default skin under its id's name with its font (drawn from faceFile),
// text styles, panels and panel images, each under its own id's name. Empty with a message when
// the face cannot be drawn.
struct EngineFile {
   std::string path;
   Bytes       bytes;
};
std::vector<EngineFile> EngineGui(const std::string &faceFile, std::string &error);

// A name in each coding the atlas versions use: 2 the length-prefixed string, 1 the older length,
// 0 the 32-bit count.
Bytes AtlasName(std::uint32_t version, const std::u16string &name);

// A memory R8G8B8A8 image of w x h pixels, colour (r, g, b, a) of pixel (x, y) from pixel(x, y),
// as an "IMG" stream (empty when it cannot be made); mips above 1 make that many levels, each
// filled the same way.
using PixelFunc = std::array<std::uint8_t, 4> (*)(int x, int y);
Bytes Image(int w, int h, PixelFunc pixel, int mips = 1);

// The head every GUI object record begins with, versions 0 to 4: the version, the visible byte
// (versions 0-2 store "hidden", its negation), the disabled byte, the rectangle (min x, min y,
// max x, max y) and the description: 4 the length-prefixed string, 3 the older length, 2 the
// 32-bit count, 1 a 32-bit count of UTF-16 units, 0 none.
struct ObjectFields {
   bool visible = true, disabled = false;
   std::array<float, 4> rect{};
   std::u16string desc;
};
Bytes Object(std::uint32_t version, const ObjectFields &fields);

// A rich-text piece of a button record: kind, then its payload by kind (text 1; the id of an
// image 2, a font 7 or a panel image 8; colour 3; shadow 5).
struct RichPiece {
   std::uint8_t kind = 0;
   std::u16string text;
   std::array<std::uint8_t, 16> id{};
   Rgba color{};
   std::uint8_t shadow = 0;
};
// A button record (after an object record of version 4) of versions 0 to 8. Versions 0 to 4 carry
// the strings later versions dropped; versions 0 to 4 have no image or skin.
struct ButtonFields {
   ObjectFields object;
   std::uint8_t mode = 0;
   bool sound = true;                       // from version 6
   Rgba imageColor{255, 255, 255, 255};      // as the engine holds it: versions 0 and 1 store blue first
   float textAlign = 0, textSize = 1;       // textSize from version 4
   bool on = false, focusable = true;
   std::u16string text;                     // version 0: 8-bit, at most 31 characters
   std::uint32_t richVersion = 0;           // version 8
   std::vector<RichPiece> rich;
   std::uint32_t richCount = 0xFFFFFFFF;    // the count written; all: the pieces' number
   std::array<std::uint8_t, 16> image{}, skin{}; // versions 6 to 8
   std::u16string imageName, skinName;      // version 5
};
Bytes Button(std::uint32_t version, const ButtonFields &fields);

// A text label record (after an object record of version 4) of versions 0 to 7. droppedCount
// records of 12 bytes (versions 4 to 6) or 17 (version 3) follow where those versions had them.
struct TextFields {
   ObjectFields object;
   bool wrap = false;                       // from version 2
   std::u16string text;
   std::uint32_t richVersion = 0;           // version 7
   std::vector<RichPiece> rich;
   std::uint32_t richCount = 0xFFFFFFFF;
   std::array<std::uint8_t, 16> style{}, skin{}; // versions 6 and 7
   std::u16string styleName, skinName;      // the style's name in versions 0 to 5, the skin's in 5
   std::uint32_t droppedCount = 0;
};
Bytes Text(std::uint32_t version, const TextFields &fields);

// A tab row record (after an object record of version 4) of versions 0 and 1, each tab a button
// record of tabVersion. Version 0 begins with a dropped name and keeps no skin; version 1 names
// the skin. tabCount is the count written; all: the tabs' number.
struct TabsFields {
   ObjectFields object;
   bool keepSelected = false, autoWidth = false;
   std::int32_t selected = -1;
   float spacing = 0;
   std::uint8_t layout = 0;
   std::u16string skinName;                 // version 1
   std::uint32_t tabVersion = 8;
   std::vector<ButtonFields> tabs;
   std::uint32_t tabCount = 0xFFFFFFFF;
};
Bytes Tabs(std::uint32_t version, const TabsFields &fields);

// A window record (after an object record of version 4) of versions 0 to 6, with its three bar
// buttons as button records of buttonVersion. Versions 0 to 2 have no resizeMask, no alpha and no
// skin, and a second string after the title (8-bit with a 32-bit length, UTF-16 with a 32-bit
// length, the 32-bit count); 3 the older title length and the skin by name; 4 and 5 the older
// title length and the skin id; 6 the current title coding.
struct WindowFields {
   ObjectFields object;
   std::uint8_t flags = 1, resizeMask = 0x0F;
   std::int32_t level = 0;
   std::array<float, 4> clientRect{};
   bool barVisible = true;
   std::uint8_t fadeState = 0;
   float fadeLevel = 0, alpha = 1;
   std::u16string title;
   std::array<std::uint8_t, 16> skin{};     // versions 4 to 6
   std::u16string skinName;                 // version 3
   std::uint32_t buttonVersion = 8;
   ButtonFields buttons[3];
};
Bytes Window(std::uint32_t version, const WindowFields &fields);

} // namespace TG::GuiData
