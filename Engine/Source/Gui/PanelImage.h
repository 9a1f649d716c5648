#pragma once
// PanelImage: a nine-cell image drawn over any rectangle so that its corners keep their size, its
// edges stretch along one axis and its centre along both; the three rows may cut the texture at
// columns of their own, the frame shrinks in rectangles smaller than minSize, and the outer border
// may reach outside the rectangle. Elements of the "Panel Image" cache, read from "PIMG" files.
// Sizes are GUI screen units, y up; texture coordinates run from 0 (left, top) to 1 (right, bottom)
// of the image's used area. Drawing is main-thread only, inside the display's 2D pass.
#include "Graphics/Image/Image.h"
#include "Misc/Color.h"
#include "Misc/Shape.h"
#include "Misc/Vec.h"

namespace TG {

struct Cache;
struct File;
struct Str;
struct UID;

// The frame's lines over one rectangle: for each row (top, middle, bottom) its four column lines
// (outer left, inner left, inner right, outer right), and the four row lines from the panel's top.
// For draw, columns are x and rows y; for drawVertical, columns are y and rows x.
struct PanelImageLines {
   Flt  columns[3][4];
   Flt  rows[4];
   Flt  scale;                             // s: 1 when the frame is not scaled
};

struct PanelImage {
   Image image;
   Bool  uniformColumns;                   // every row uses the top row's columns: 16 vertices, else 20
   Bool  extend;                           // the outer border lies extendSize outside the rectangle
   Bool  extendRelativeX;                  // extendSize x is a fraction of the rectangle's width
   Bool  extendRelativeY;                  // extendSize y is a fraction of its height
   Flt   leftTop, rightTop, leftMiddle, rightMiddle, leftBottom, rightBottom; // column widths per row
   Flt   top, bottom;                      // row heights
   Flt   texLeftTop, texRightTop, texLeftMiddle, texRightMiddle, texLeftBottom, texRightBottom; // inner column u per row
   Flt   texTop, texBottom;                // inner row v
   Vec2  minSize;                          // the smallest rectangle at which the borders keep their size
   Vec2  extendSize;                       // outer reach beyond the rectangle
   Flt   reserved[4];                      // kept from the file; nothing reads them
   Flt   innerPadding[4];                  // of the content area: left, bottom, right, top

   PanelImage();                           // everything zero
   PanelImage(const PanelImage &) = delete;
   PanelImage &operator=(const PanelImage &) = delete;

   void draw        (const Color &color, const Color &colorAdd, const Rect &r)const;
   void drawVertical(const Color &color, const Color &colorAdd, const Rect &r)const; // a quarter turn: the top row along r's left side, the left column along its bottom
   Bool extendedRect(const Rect &r, Rect &out)const; // r grown by the outer reach; false and out = r without extend

   Flt             borderScale(Flt w, Flt h, Bool &scaled)const; // s of a w x h rectangle (h x w for drawVertical)
   PanelImageLines lines      (const Rect &r, Bool vertical)const;

   void del ();                            // the image deleted, every field zero
   Bool load(const Str &name);             // a "PIMG" file from the paks, else the disk; false leaves it empty
   Bool load(File &f);                     // from the File's position

private:
   void drawRect(const Color &color, const Color &colorAdd, const Rect &r, Bool vertical)const;
};

// One counted reference into the "Panel Image" cache, or none. Every change takes the new element
// before it drops the held one.
struct PanelImagePtr {
   PanelImagePtr() = default;
   PanelImagePtr(const PanelImagePtr &p);
  ~PanelImagePtr() { clear(); }
   PanelImagePtr &operator=(const PanelImagePtr &p); // through Cache::incDecRef when the two differ
   PanelImagePtr &operator=(PanelImage *elm);        // a live element of the cache, or null

   PanelImagePtr &clear      ();
   PanelImagePtr &require    (const UID &id, CChar *path = nullptr); // the zero id gives none
   PanelImagePtr &requireName(CChar *name, CChar *path = nullptr);   // an empty name gives none

   Bool        is        ()const { return _elm != nullptr; }
   explicit    operator Bool()const { return is(); }
   PanelImage *get       ()const { return _elm; }
   PanelImage *operator->()const { return _elm; }
   PanelImage &operator* ()const { return *_elm; }
   Bool operator==(const PanelImagePtr &p)const { return _elm == p._elm; }

private:
   void replace(Ptr counted);              // a counted element in place of the held one

   PanelImage *_elm = nullptr;
};

extern Cache PanelImageCache;              // "Panel Image"

} // namespace TG
