#pragma once
// Window: the movable, resizable, fading container of the engine GUI. A title bar with up to three
// buttons sits above the client area whose children it updates and draws; windows stack among
// their siblings by level and draw at an opacity. The client rectangle lies in the same space as
// rect (the parent's client space); the children's rectangles are relative to the client area's
// left-top corner. Main thread only.
#include "Gui/Button.h"
#include "Gui/GuiObj.h"
#include "Gui/GuiSkinPtr.h"
#include "Gui/TextPart.h"
#include "Misc/Shape.h"
#include "Misc/Str.h"

namespace TG {

struct GuiSkin;
struct Panel;

enum WINDOW_FLAG : Byte {
   WIN_MOVABLE   = 1,                      // pointer dragging moves it
   WIN_RESIZABLE = 2,                      // edge and pinch resizing, the grab margin, kept inside a shrinking parent
};

enum WINDOW_EDGE : Byte {                  // resizeMask and resizeEdges bits
   WIN_EDGE_RIGHT = 1, WIN_EDGE_LEFT = 2, WIN_EDGE_TOP = 4, WIN_EDGE_BOTTOM = 8,
};

// What a rippling window's 'effect' points at; drawing hands its first 16 bytes to the effect.
struct WindowRipple {
   Vec4 params{0, 0, 0, 0};                // centre x and y in screen units, phase, amplitude
};

struct Window : GuiObjContainer {
   Byte           flags        = WIN_MOVABLE;
   Byte           resizeMask   = 0x0F;
   Str            title;
   Mems<TextPart> titleRich;               // drawn instead of title when it has pieces
   Button         buttons[3];              // sub-types 19 (no action), 20 (maximize toggle), 21 (close)
   CPtr           effect       = nullptr;  // a WindowRipple or any record starting with its float4; set: drawn rippling
   Bool           barVisible   = true;
   Byte           fadeState    = 0;        // 0 none, 1 fading in, 2 fading out
   Byte           resizeEdges  = 0;        // edges under the mouse or being resized
   Int            level        = 0;        // stacking among sibling windows of one layer, higher on top
   Flt            alpha        = 0;        // opacity when fully faded in; 0 draws it invisible
   Flt            fadeLevel    = 0;        // 0..1
   Flt            drawAlpha    = 0;        // fadeLevel x alpha, what drawing uses
   Flt            msHighlight  = 0;        // 1 while under the mouse, then falling by the manager's highlightStep
   Flt            kbHighlight  = 0;        // 1 while it holds the keyboard and the application is active, then falling
   Rect           clientRect   = {};
   GuiSkinPtr     skin;                    // null: the manager's

   Window();
  ~Window() override;

   void    del        () override;
   void    hide       () override;
   void    show       () override;
   void    setRect    (const Rect &r) override;
   void    move       (const Vec2 &delta) override;
   GuiObj *test       (const GuiPC &gpc, const Vec2 &pos, GuiObj *&window) override;
   void    nearest    (const GuiPC &gpc, GuiObjNearest &gon) override; // covers what was found below it, then its children and bar buttons
   void    update     (const GuiPC &gpc) override;
   void    draw       (const GuiPC &gpc) override; // inside the frame's 2D drawing
   Bool    save       (File &f)const override; // the object record, then version 6
   Bool    load       (File &f) override { return load(f, Str()); }
   Bool    load       (File &f, const Str &path); // versions 0 to 6; false clears it
   void    parentClientRectChanged(const Rect *oldRect, const Rect *newRect) override;

   // the window's own slots
   virtual void sizeLimits(Vec2 &minSize, Vec2 &maxSize)const;
   virtual Rect outerRect ()const;         // what the window's panel covers when drawn
   virtual void fadeIn    ();
   virtual void fadeOut   ();
   virtual void fadeToggle();
   virtual void fade      (Bool in);

   Window &setup         ();               // the window kind, the bar buttons' parent, sub-types and actions
   void    setButtons    ();               // the visible bar buttons laid out along the bar
   void    toggleMaximize();               // the masked edges to the parent's area, or back to half of it
   GuiPC   childContext  (const GuiPC &gpc)const;
   const GuiSkin *activeSkin()const;       // skin, else the manager's
   const Panel   *panel  (Bool active = false)const; // the skin's window panel for barVisible; null without

   // The area a window lives in: the screen without a parent or on a desktop, the client area of
   // any other container (tabs skipped), zero for a parent walk that finds nothing.
   Rect    parentArea    (Bool *hasParent = nullptr)const;

private:
   void    clearWindow   ();
   void    resizeRange   (Vec2 &lo, Vec2 &hi)const;
   void    hoverEdges    (const GuiPC &c, const Vec2 &ms);
   void    resizeByMouse (const Vec2 &ms, const Rect &area, Bool hasParent, const Vec2 &lo, const Vec2 &hi);
   void    moveByPointers(const Rect &area, Bool hasParent, const Vec2 &lo, const Vec2 &hi);
   void    updateHighlightsAndFade();
   void    updateChildren(const GuiPC &c, const GuiPC &gpc);
   void    drawContent   (const GuiPC &gpc, const GuiPC &c, const Rect &w, Bool active);
};

// How often the ripple effect's technique and parameter were looked up (once until released).
extern Int WindowRippleLookups;
// The display's shut-down forgets the looked-up effect: its technique goes with the device.
void WindowRippleRelease();

} // namespace TG
