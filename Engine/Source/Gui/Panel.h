#pragma once
// Panel: a drawable frame style, not a GUI object. Over a rectangle it draws a drop shadow, a
// blurred backdrop, a centre (flat colour, tiled or stretched image, or a panel image), a top bar,
// a border (flat or image-textured) and decorative images around the rectangle. Windows and skins
// draw and measure their frames with one. Elements of the "Panel" cache, read from "GSTL" files.
// Sizes are GUI screen units, y up; drawing is main-thread only, inside the display's 2D pass.
#include "Graphics/Image/ImageCache.h"
#include "Gui/PanelImage.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

struct Cache;
struct File;
struct Str;
struct UID;

struct PanelPadding {                      // Panel::innerPadding's answer
   Rect padding;                           // left in min.x, bottom in min.y, right in max.x, top in max.y
   Bool scaled;                            // the rectangle is narrower or lower than the panel image's minSize
};

struct Panel {
   Bool     centerStretch;                 // the centre image is stretched over the rectangle, else tiled
   Bool     shadowShifted;                 // a full shadow moved by shadowOffset, else a ring around the rectangle
   Byte     shadowOpacity;                 // 0: no shadow
   Byte     imageMode;                     // top, bottom and side images: 0 fitted by aspect, 1 stretched, 2 tiled along the edge
   Color    centerColor;                   // alpha 0: no centre
   Color    barColor;                      // alpha 0: no bar
   Color    borderColor;                   // alpha 0: no border
   Color    imageColor;                    // alpha 0: no decorative images
   Color    blurColor;                     // zero: no blurred backdrop
   Flt      shadowSize, shadowOffset;      // the shadow frame's size; its shift right and down
   Flt      centerScale;                   // repeats of a tiled centre image per unit
   Flt      barHeight;
   Flt      borderSize;                    // outwards from the rectangle; negative: inwards
   Flt      imageMinScale;                 // the least a top or bottom image wider than the rectangle shrinks to; 1 never
   Flt      topHeight, bottomHeight, sideWidth, topCornerHeight, bottomCornerHeight;
   Flt      topOffset, bottomOffset;       // of the top and bottom images from the top and bottom edges
   Vec2     sideOffset;                    // x: from the left and right edges; y: from the middle
   Vec2     topCornerOffset;               // x: from the side edges; y: from the top edge
   Vec2     bottomCornerOffset;            // x: from the side edges; y: from the bottom edge
   ImagePtr centerImage, barImage, borderImage, topImage, bottomImage, sideImage, topCornerImage, bottomCornerImage;
   PanelImagePtr panelImage;               // set: draws the centre in place of the colour or image

   Panel();                                // the defaults
   virtual ~Panel() = default;
   Panel(const Panel &) = delete;
   Panel &operator=(const Panel &) = delete;

   virtual void draw(const Color &tint, const Rect &r)const; // every colour and the shadow opacity tinted
   virtual void draw(const Rect &r)const;                    // the stored colours

   void reset();                           // the defaults, the nine references released
   Bool load (const Str &name);            // a "GSTL" file from the paks, else the disk; false leaves the defaults
   Bool load (File &f, const Str &path);   // from the position; references resolved under path (the file's folder)

   Rect         extendedRect   (const Rect &r)const; // the bounds of everything draw paints for r
   PanelPadding innerPadding   (const Rect &r)const; // the client padding for r, its top at least barHeight
   Rect         topImageRect   (const Rect &r)const;
   Rect         bottomImageRect(const Rect &r)const; // flipped (min.y above max.y) when it shows the top image

private:
   struct Colors { Color center, bar, border, image, blur; Byte shadow; };

   void paint        (const Colors &c, Bool blur, const Rect &r)const;
   void paintBlur    (const Colors &c, const Rect &r)const;
   void paintShadow  (Byte opacity, const Rect &r)const;
   void paintCenter  (const Color &c, const Rect &r)const;
   void paintBar     (const Color &c, const Rect &r)const;
   void paintBorder  (const Color &c, const Rect &r)const;
   void paintImages  (const Color &c, const Rect &r)const;
   void paintEdgeImage(const Image &image, const Color &c, const Rect &rect, const Rect &panel)const; // top or bottom, by imageMode
   void paintSideImage(const Image &image, const Color &c, const Rect &rect)const;
};

// One counted reference into the "Panel" cache, or none. Every change takes the new element before
// it drops the held one.
struct PanelPtr {
   PanelPtr() = default;
   PanelPtr(const PanelPtr &p);
  ~PanelPtr() { clear(); }
   PanelPtr &operator=(const PanelPtr &p); // through Cache::incDecRef when the two differ

   PanelPtr &clear      ();
   PanelPtr &requireName(CChar *name, CChar *path = nullptr); // an empty name gives none
   PanelPtr &requireId  (const UID &id, CChar *path = nullptr); // the zero id gives none

   Bool   is        ()const { return _elm != nullptr; }
   explicit operator Bool()const { return is(); }
   Panel *get       ()const { return _elm; }
   Panel *operator->()const { return _elm; }
   Panel &operator* ()const { return *_elm; }
   Bool operator==(const PanelPtr &p)const { return _elm == p._elm; }

private:
   void replace(Ptr counted);

   Panel *_elm = nullptr;
};

extern Cache PanelCache;                   // "Panel"

// The product of two colour bytes, floor((a x b + 128) / 255).
constexpr Byte ColorByteMul(const Byte a, const Byte b) { return Byte((Int(a) * b + 128) / 255); }

} // namespace TG
