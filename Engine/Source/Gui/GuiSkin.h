#pragma once
// GuiSkin: the look of the engine GUI in one resource. For every kind of control it holds the
// colours, panels, panel images, images, text styles and the font it is drawn with. Elements of
// the "Gui Skin" cache, read from "GSKN" files; read-only once loaded. A null skin or a null
// member means that part is not drawn or a built-in default holds. Sizes are GUI screen units
// unless a field is a factor. Main thread only.
#include "Graphics/Image/ImageCache.h"
#include "Gui/Font.h"
#include "Gui/GuiSkinPtr.h"
#include "Gui/Panel.h"
#include "Gui/PanelImage.h"
#include "Gui/TextStyle.h"
#include "Misc/Color.h"
#include "Misc/Str.h"
#include "Misc/Vec.h"

namespace TG {

struct Cache;
struct File;

// Every sub-skin: the constructor and reset give the defaults and release the references; load
// reads its record (its own version first) and on failure resets itself and returns false.
// Resource names inside a record are resolved against path, the skin file's folder.
struct ButtonSkin {
   Color normalColor{255, 255, 255, 255}, pushedColor{192, 192, 192, 255};
   Color disabledColor{255, 255, 255, 127}, pushedDisabledColor{192, 192, 192, 127};
   Flt   textSize = 0.85f;                 // label height, a factor of the button height
   Flt   textPadding = 0.15f;              // label side padding, a factor of the button height
   PanelImagePtr normal, pushed, disabled, pushedDisabled;
   TextStylePtr  textStyle;

   void reset();
   Bool load(File &f, const Str &path);
};

struct ImageButtonSkin {                   // a button that also shows an image tinted by imageColor
   ButtonSkin button;
   ImagePtr   image;
   Color      imageColor{255, 255, 255, 255};

   void reset();
   Bool load(File &f, const Str &path);
   Bool loadWrapped(File &f, const Str &path); // a version of its own in front of the record
};

struct TextPanelSkin {                     // a text box: the panel in color around the text, inset by padding
   Color        color{255, 255, 255, 255};
   Flt          padding = 0.01f;
   PanelPtr     panel;
   TextStylePtr textStyle;

   void reset();
   Bool load(File &f, const Str &path);
};

struct ThreeImageSkin {
   Color         color{255, 255, 255, 255}, disabledColor{255, 255, 255, 127};
   PanelImagePtr images[3];

   void reset();
   Bool load(File &f, const Str &path);
};

struct PanelImagePairSkin {
   Color    color0{255, 255, 255, 255}, color1{255, 255, 255, 255}, color2{255, 255, 255, 255};
   Flt      size0 = 0.01f, size1 = 0.043f;
   PanelPtr panel;
   ImagePtr image0, image1;

   void reset();
   Bool load(File &f, const Str &path);
};

struct ListSkin {
   Color         selectionColors[3]{{0, 108, 255, 56}, {0, 108, 255, 29}, {0, 108, 255, 56}};
   PanelImagePtr images[3];
   TextStylePtr  textStyle;
   ButtonSkin    button;
   ImagePtr      image;

   void reset();
   Bool load(File &f, const Str &path);
};

struct LineSkin {
   Color         color{255, 255, 255, 255}, highlightColor{0, 108, 255, 64};
   Flt           height = 0.055f;          // also the bar-button size of a window whose panel gives no bar
   Flt           factor0 = 0.9f, factor1 = 0.8f;
   PanelImagePtr image0, image1;
   TextStylePtr  textStyle;

   void reset();
   Bool load(File &f, const Str &path);
};

struct FlagTextSkin {
   Byte          flag = 0;
   Color         color0{255, 255, 255, 255}, color1{255, 255, 255, 255};
   Flt           factor = 0.8f;
   PanelImagePtr image0, image1;
   TextStylePtr  textStyle;

   void reset();
   Bool load(File &f, const Str &path);
};

struct RegionSkin {
   Color           color{255, 255, 255, 255};
   PanelPtr        panel;                  // decides the client clip of windows
   ImageButtonSkin button;

   void reset();
   Bool load(File &f, const Str &path);
};

struct SlideBarSkin {
   Color           color{255, 255, 255, 255};
   PanelImagePtr   background;
   ImageButtonSkin endA, middle, endB;

   void reset();
   Bool load(File &f, const Str &path);
};

struct FlagThreeImageSkin {
   Byte          flag = 0;
   Color         color0{255, 255, 255, 255}, color1{255, 255, 255, 255}, color2{255, 255, 255, 255};
   Byte          value[4]{};               // four bytes, kept as stored
   PanelImagePtr images[3];

   void reset();
   Bool load(File &f, const Str &path);
};

struct TabsSkin {
   ButtonSkin buttons[10];

   void reset();
   Bool load(File &f, const Str &path);
};

struct FieldSkin {
   Color           color0{255, 255, 255, 255}, color1{255, 255, 255, 255};
   Color           color2{255, 255, 255, 127}, color3{255, 255, 255, 127};
   Color           color4{0, 0, 0, 112};
   Flt             factor = 0.8f;
   PanelImagePtr   image0, image1;
   TextStylePtr    textStyle;
   ImagePtr        image;
   ImageButtonSkin button;

   void reset();
   Bool load(File &f, const Str &path);
};

struct ColorPanelSkin {
   Color    color{255, 255, 255, 255};
   PanelPtr panel;

   void reset();
   Bool load(File &f, const Str &path);
};

struct WindowSkin {
   Color           normalColor{255, 255, 255, 255}; // window panel tint while not active
   Color           activeColor{255, 255, 255, 255}; // while it is the GUI's keyboard window and the application is active
   Flt             textSize = 0.87f;       // title height, a factor of the bar height
   Flt             textPadding = 0.15f;    // title side padding, a factor of the bar height
   Vec2            buttonOffset{0, 0};     // of the bar buttons
   PanelPtr        normalPanel, activePanel;           // with a bar
   PanelPtr        normalNoBarPanel, activeNoBarPanel; // without
   TextStylePtr    normalTextStyle, activeTextStyle;
   ImageButtonSkin buttons[3];             // subType 19, 20 (maximize / restore), 21 (close)

   void reset();
   Bool load(File &f, const Str &path);
};

struct GuiSkin {
   Color              colors[4];           // [2] highlight added to a button under the pointer, [3] keyboard focus outline
   FontPtr            font;                // of text styles without a font
   TextStylePtr       textStyle;           // the default text style
   ButtonSkin         button;              // subType 0 and above 21
   ThreeImageSkin     threeImage;
   PanelImagePairSkin panelImagePair;
   ImageButtonSkin    imageButtonA;        // subType 1
   TextPanelSkin      description;         // tool-tip boxes
   TextPanelSkin      inputMethod;         // the input-method composition and candidate box
   ListSkin           list;                // its button: subType 2
   LineSkin           line;
   FlagTextSkin       flagText;
   ImageButtonSkin    imageButtonB;        // subType 3
   RegionSkin         region;              // its button: subType 4
   SlideBarSkin       slideBar;            // endA, middle, endB: subType 5, 6, 7
   FlagThreeImageSkin flagThreeImage;
   TabsSkin           tabs;                // subType 8 to 17: entry subType - 8
   TextStylePtr       text;                // of Text objects
   FieldSkin          field;               // its button: subType 18
   ColorPanelSkin     colorPanel;
   WindowSkin         window;              // its buttons: subType 19, 20, 21

   GuiSkin();                              // the defaults
   // The members go in reverse order, each releasing its references through its cache.
   ~GuiSkin() = default;
   GuiSkin(const GuiSkin &) = delete;
   GuiSkin &operator=(const GuiSkin &) = delete;

   void reset();                           // the defaults, every reference released
   Bool load(File &f, const Str &path);    // a "GSKN" file from the position; false leaves the defaults
};

struct GuiSkinCacheElm {                   // what the "Gui Skin" cache holds
   GuiSkin skin;                           // first: a GuiSkinPtr points at it and at the element alike
   Str     name;                           // the file it was read from
};

extern GuiSkin GuiSkinDefault;             // built in: constructed with the defaults before main, destroyed at exit

// The button look of a button subType, and its image part where the subType has one (1, 3 to 7,
// 18 to 21; null for the others).
const ButtonSkin &GuiSkinButton(const GuiSkin &skin, Int subType, const ImageButtonSkin **image = nullptr);

} // namespace TG
